/*
 * Tests the driver's rate limiting on simulated chips, for two register generations that share no
 * functions. In generation A a resource belongs to a port, and its words are addressed by port,
 * resource and word; entries come in two styles, chosen by chip family. In generation B resources
 * are numbered for the whole chip, and ports join one through a bitmap in their port register 9,
 * so rewriting a resource also involves the state of its ports. Tests load a bench, set an entry
 * through the driver, compare the stored words and mostly read the entry back.
 */
#include "switch/driver/SwitchRate.h"

#include <gtest/gtest.h>

#include "switch/driver/SwitchPort.h"
#include "switch/driver/test/SwitchTestBench.h"

using namespace Corvane;

namespace {

TEST(SwitchRate, InitialisationOfBothGenerations)
{
    SwitchBench a(SmiPersonality::Chip048(1));
    ASSERT_EQ(SW_OK, a.Load(10));
    // A leftover value in a resource word, which the initialisation has to clear with a single
    // clear command.
    a.chip.SetRateA(3, 1, 2, 0x5555);
    ASSERT_EQ(SW_OK, SwDrvRateInitA(&a.device));
    EXPECT_EQ(1, a.chip.RateClears());
    EXPECT_EQ(0, a.chip.RateA(3, 1, 2));
    EXPECT_EQ(0x0004, a.chip.RateA(15, 0, 1));
    // The mode takes the low three bits of this word: 0x1238 with mode 5 becomes 0x123D, the other
    // bits kept. Mode 8 needs a fourth bit and is refused.
    a.chip.SetRateA(15, 0, 1, 0x1238);
    ASSERT_EQ(SW_OK, SwDrvRateSetModeA(&a.device, 5));
    EXPECT_EQ(0x123D, a.chip.RateA(15, 0, 1));
    EXPECT_EQ(SW_BAD_PARAM, SwDrvRateSetModeA(&a.device, 8));
    SwRateTableEntryA entry{0, 0, 0, 0};
    // An unknown table operation is reported as SW_FAIL, not as SW_BAD_PARAM.
    EXPECT_EQ(SW_FAIL, SwDrvRateTableOpA(&a.device, 5, &entry));
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvRateInitB(&a.device));
    a.ExpectClean();

    SwitchBench b(SmiPersonality::Chip065());
    ASSERT_EQ(SW_OK, b.Load(5));
    for (uint8_t port = 0; port < 6; ++port)
        b.chip.SetPort(port, 9, 0xFFFF);
    ASSERT_EQ(SW_OK, SwDrvRateInitB(&b.device));
    // Initialisation removes each port from the twelve resources by clearing bits 0 to 11 of
    // register 9; the top four bits are kept.
    for (uint8_t port = 0; port < 6; ++port)
        EXPECT_EQ(0xF000, b.chip.Port(port, 9));
    EXPECT_EQ(0x0007, b.chip.RateB(15, 1));
    EXPECT_EQ(1, b.chip.RateClears());
    b.ExpectClean();

    // This chip refuses the generation A initialisation, and must do so before touching the bus.
    SwitchBench none(SmiPersonality::Chip083());
    ASSERT_EQ(SW_OK, none.Load(9));
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvRateInitA(&none.device));
    EXPECT_TRUE(none.chip.Log().empty());
}

TEST(SwitchRate, Style2RatesAsCountsOfUnits)
{
    // The unit depends on the rate, and the code tells which one is used: 640 is 10 units of 64
    // with code 61, 5000 is 40 units of 125 with code 31, and 20000 is 20 units of 1000 with code
    // 4. A rate off the permitted steps is refused, not rounded: 1500 would be 12 units of 125 but
    // is no multiple of 1000. The row for 9000 expects a count of 71, not 72, and still reads back
    // as 9000.
    struct Case {
        uint32_t rate;
        int status;
        uint16_t count;
        uint16_t code;
        uint32_t readBack;
    } cases[] = {
        {640, SW_OK, 10, 61, 640},       {64, SW_OK, 1, 61, 64},
        {960, SW_OK, 15, 61, 960},       {100, SW_BAD_PARAM, 0, 0, 0},
        {0, SW_BAD_PARAM, 0, 0, 0},      {5000, SW_OK, 40, 31, 5000},
        {1000, SW_OK, 8, 31, 1000},      {1500, SW_BAD_PARAM, 0, 0, 0},
        {9000, SW_OK, 71, 31, 9000},     {20000, SW_OK, 20, 4, 20000},
        {99000, SW_OK, 99, 4, 99000},    {155000, SW_BAD_PARAM, 0, 0, 0},
        {200000, SW_OK, 200, 4, 200000}, {210000, SW_BAD_PARAM, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        // A new bench for each row, so that words left by an earlier rate cannot make a later one
        // pass.
        SwitchBench bench(SmiPersonality::Chip048(1));
        ASSERT_EQ(SW_OK, bench.Load(10));
        RateEntryA2 entry{};
        entry.rate = c.rate;
        EXPECT_EQ(c.status, SwDrvRateSetA2(&bench.device, 4, 1, &entry));
        if (c.status != SW_OK) {
            EXPECT_TRUE(bench.chip.Log().empty());
            continue;
        }
        // Command 2 for (hardware 9, resource 1), then words 0 to 7 in order.
        std::vector<SmiWrite> writes = bench.chip.Writes();
        // One clear command, then two writes for each of the eight words, its data before its
        // command: 1 + 8 * 2 = 17. The last write is thus the command for word 7.
        ASSERT_EQ(17u, writes.size());
        // The command carries the hardware port from bit 8, the resource from bit 5 and the word
        // in the low bits. Logical 4 is hardware 9, so this one is 0xA920 and the last is 0xB927.
        EXPECT_EQ(W(28, 9, 0xA000 | (9 << 8) | (1 << 5)), writes[0]);
        EXPECT_EQ(W(28, 9, 0xB000 | (9 << 8) | (1 << 5) | 7), writes[16]);
        EXPECT_EQ(c.code, bench.chip.RateA(9, 1, 1));
        EXPECT_EQ(c.count, bench.chip.RateA(9, 1, 2));
        EXPECT_EQ(0x0000, bench.chip.RateA(9, 1, 3));  // increment 0x200000
        // The increment is split after its low 12 bits: 0x200000 >> 12 = 0x200 goes here. The
        // 24-bit limit is split into 16 bits in word 5 and 8 in word 6. The test sets neither in
        // the entry.
        EXPECT_EQ(0x0200, bench.chip.RateA(9, 1, 4));
        EXPECT_EQ(0xFFFF, bench.chip.RateA(9, 1, 5));  // limit 0xFFFFFF
        EXPECT_EQ(0x00FF, bench.chip.RateA(9, 1, 6));
        RateEntryA2 back{};
        ASSERT_EQ(SW_OK, SwDrvRateGetA2(&bench.device, 4, 1, &back));
        EXPECT_EQ(c.readBack, back.rate);
        EXPECT_EQ(0xFFFFFFu, back.limit);
        EXPECT_EQ(0x200000u, back.increment);
        bench.ExpectClean();
    }
}

TEST(SwitchRate, Style2FieldChecks)
{
    SwitchBench bench(SmiPersonality::Chip048(1));
    ASSERT_EQ(SW_OK, bench.Load(10));
    RateEntryA2 entry{};
    entry.rate = 640;
    entry.w0value = 0x0041;  // bit 6 moves to bit 7
    entry.w6bit14 = 2;       // written as 0
    entry.w7bit15 = 1;
    ASSERT_EQ(SW_OK, SwDrvRateSetA2(&bench.device, 0, 0, &entry));
    EXPECT_EQ(0x0081, bench.chip.RateA(0, 0, 0));
    // Only the upper limit byte is present, so the out-of-range w6bit14 left no trace.
    EXPECT_EQ(0x00FF, bench.chip.RateA(0, 0, 6));
    EXPECT_EQ(0x8000, bench.chip.RateA(0, 0, 7));
    bench.chip.ClearLog();
    // The range of w6bit14 is checked only when w6bit12 is set; without it the same 2 was accepted
    // above.
    entry.w6bit12 = 1;  // now w6bit14 = 2 is refused
    EXPECT_EQ(SW_BAD_PARAM, SwDrvRateSetA2(&bench.device, 0, 0, &entry));
    entry = RateEntryA2{};
    entry.rate = 640;
    entry.w6bit11 = 1;  // not on family 0x80000
    EXPECT_EQ(SW_BAD_PARAM, SwDrvRateSetA2(&bench.device, 0, 0, &entry));
    // Cleared again so that the next two refusals come from the resource and the port, not from
    // this field.
    entry.w6bit11 = 0;
    EXPECT_EQ(SW_BAD_PARAM, SwDrvRateSetA2(&bench.device, 0, 2, &entry));  // resources 0 and 1 only
    EXPECT_EQ(SW_BAD_PARAM, SwDrvRateSetA2(&bench.device, 6, 0, &entry));
    EXPECT_TRUE(bench.chip.Log().empty());
    bench.ExpectClean();
}

TEST(SwitchRate, Style1IncrementAndClass)
{
    // The increment is rate / (8 * h), with the smallest h of 1, 4 and 16 that keeps it within 16
    // bits. 0x80000 / 8 = 0x10000 is one too many, so h = 4 gives 0x4000. For h = 16, 0x7FFFF0 /
    // 128 rounds down to 0xFFFF and reads back as 0xFFFF * 128 = 0x7FFF80, while 0x800000 / 128 =
    // 0x10000 no longer fits.
    struct Case {
        uint32_t rate;
        int status;
        uint16_t word3, word4, word7;
        uint32_t readBack;
    } cases[] = {
        {0x80000, SW_OK, 0x0008, 0x0004, 0x00A0, 0x80000},    // h = 4: class 2, increment 0x4000
        {0x7FFF8, SW_OK, 0xFFF8, 0x000F, 0x00B0, 0x7FFF8},    // h = 1: increment 0xFFFF
        {0x7FFFF0, SW_OK, 0xFFF8, 0x000F, 0x0080, 0x7FFF80},  // h = 16: class 0, rounded down
        {0x800000, SW_BAD_PARAM, 0, 0, 0, 0},                 // too large even for h = 16
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        SwitchBench bench(ChipWith(0x3750, true, 0x7F));  // family 0x800000
        ASSERT_EQ(SW_OK, bench.Load(6));
        RateEntryA1 entry{};
        entry.enable = 1;
        entry.rate = c.rate;
        EXPECT_EQ(c.status, SwDrvRateSetA1(&bench.device, 2, 1, &entry));
        if (c.status != SW_OK)
            continue;
        // Word 3 holds the low 12 bits of the increment above a fixed 8 and word 4 the rest, so
        // 0xFFFF gives 0xFFF8 and 0x000F. The class is in bits 4 and 5 of word 7.
        EXPECT_EQ(c.word3, bench.chip.RateA(2, 1, 3));
        EXPECT_EQ(c.word4, bench.chip.RateA(2, 1, 4));
        EXPECT_EQ(0xFFFF, bench.chip.RateA(2, 1, 5));
        EXPECT_EQ(0x2000, bench.chip.RateA(2, 1, 6));
        EXPECT_EQ(c.word7, bench.chip.RateA(2, 1, 7));
        RateEntryA1 back{};
        ASSERT_EQ(SW_OK, SwDrvRateGetA1(&bench.device, 2, 1, &back));
        EXPECT_EQ(c.readBack, back.rate);
        EXPECT_EQ(1u, back.custom);
        bench.ExpectClean();
    }
    SwitchBench bench(ChipWith(0x3750, true, 0x7F));
    ASSERT_EQ(SW_OK, bench.Load(6));
    RateEntryA1 off{};
    ASSERT_EQ(SW_OK, SwDrvRateSetA1(&bench.device, 0, 0, &off));
    // Only the fixed 8 remains, with an increment of 0.
    EXPECT_EQ(0x0008, bench.chip.RateA(0, 0, 3));
    RateEntryA1 back{};
    // Preset to 1 so that the 0 expected below has to come from the getter.
    back.enable = 1;
    ASSERT_EQ(SW_OK, SwDrvRateGetA1(&bench.device, 0, 0, &back));
    EXPECT_EQ(0u, back.enable);
    SwitchBench a(SmiPersonality::Chip048(1));
    ASSERT_EQ(SW_OK, a.Load(10));
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvRateSetA1(&a.device, 0, 0, &off));
}

// Ports 0, 1 and 2 start in three different non-zero states. A rewrite that restored a fixed
// state, or mixed up two ports, would therefore be caught.
class RateB : public ::testing::Test {
protected:
    RateB() : bench(SmiPersonality::Chip065()) {}
    void SetUp() override
    {
        ASSERT_EQ(SW_OK, bench.Load(5));
        bench.chip.SetPort(0, 4, 0x0003);
        bench.chip.SetPort(1, 4, 0x0002);
        bench.chip.SetPort(2, 4, 0x0001);
    }
    void TearDown() override { bench.ExpectClean(); }
    SwitchBench bench;
};

TEST_F(RateB, SetPortsWritesTheResourceAndRestoresThePorts)
{
    RateEntryB entry{};
    entry.rate = 64000;
    entry.w6bit12 = 1;
    entry.w6bit14 = 1;
    // Bit 12 of register 9 is chosen per port, so port 1 ends with 0x1004 and port 0 with 0x0004,
    // where bit 2 stands for resource 2. Port 2 is outside the mask and keeps 0.
    entry.portBit12[1] = 1;
    ASSERT_EQ(SW_OK, SwDrvRateSetPortsB(&bench.device, 2, 0x3, &entry));
    EXPECT_EQ(0x0004, bench.chip.Port(0, 9));
    EXPECT_EQ(0x1004, bench.chip.Port(1, 9));
    EXPECT_EQ(0x0000, bench.chip.Port(2, 9));
    EXPECT_EQ(0x0003, bench.chip.Port(0, 4));
    EXPECT_EQ(0x0002, bench.chip.Port(1, 4));
    EXPECT_EQ(7, bench.chip.RateB(2, 15));
    EXPECT_EQ(174, bench.chip.RateB(2, 1));
    EXPECT_EQ(1000, bench.chip.RateB(2, 2));
    EXPECT_EQ(0xFFF0, bench.chip.RateB(2, 5));
    // Both ports went through state 0 while the words were written.
    size_t disabled = 0;
    // On this chip ports 0 and 1 answer at bus addresses 8 and 9, and the state is in the low two
    // bits of register 4. Exactly two such writes means each port was disabled once; the restoring
    // writes have non-zero states and do not count.
    for (const SmiWrite& w : bench.chip.Writes())
        disabled += (w.first.first == 8 || w.first.first == 9) && w.first.second == 4 &&
                    (w.second & 3) == 0;
    EXPECT_EQ(2u, disabled);

    RateEntryB back{};
    ASSERT_EQ(SW_OK, SwDrvRateGetB(&bench.device, 2, &back));
    EXPECT_EQ(64000u, back.rate);
    EXPECT_EQ(1u, back.w6bit14);
    EXPECT_EQ(1u, back.portBit12[1]);
    EXPECT_EQ(0u, back.portBit12[0]);
    uint32_t ports = 0;
    ASSERT_EQ(SW_OK, SwDrvRateGetPortsB(&bench.device, 2, &ports));
    EXPECT_EQ(0x3u, ports);
    // 0x24 is ports 2 and 5. Reading back exactly this mask shows that ports 0 and 1 were taken
    // off the resource, not just new ones added.
    ASSERT_EQ(SW_OK, SwDrvRateMovePortsB(&bench.device, 2, 0x24));
    ASSERT_EQ(SW_OK, SwDrvRateGetPortsB(&bench.device, 2, &ports));
    EXPECT_EQ(0x24u, ports);
    ASSERT_EQ(SW_OK, SwDrvRateClearPortsB(&bench.device, 2));
    // A resource without ports is reported as a failure, not as an empty mask.
    EXPECT_EQ(SW_FAIL, SwDrvRateGetPortsB(&bench.device, 2, &ports));
}

TEST_F(RateB, UnusedResourceAndBadArgumentsChangeNothing)
{
    RateEntryB entry{};
    entry.rate = 64000;
    // A resource that no port uses cannot be set. Finding that out takes reads, so only the
    // absence of writes is checked; the bad arguments below must be refused before any access at
    // all.
    EXPECT_EQ(SW_FAIL, SwDrvRateSetB(&bench.device, 3, &entry));
    EXPECT_TRUE(bench.chip.Writes().empty());
    bench.chip.ClearLog();
    entry.rate = 1500;  // not a multiple of 1000
    EXPECT_EQ(SW_BAD_PARAM, SwDrvRateSetB(&bench.device, 3, &entry));
    EXPECT_EQ(SW_BAD_PARAM, SwDrvRateSetPortsB(&bench.device, 3, 0x1, &entry));
    entry.rate = 640;
    // An empty mask is refused, as are bit 6 on a chip with ports 0 to 5, resource 12 where 11 is
    // the last, and code 3.
    EXPECT_EQ(SW_BAD_PARAM, SwDrvRateSetPortsB(&bench.device, 3, 0, &entry));
    EXPECT_EQ(SW_BAD_PARAM, SwDrvRateSetPortsB(&bench.device, 3, 0x40, &entry));
    EXPECT_EQ(SW_BAD_PARAM, SwDrvRateSetPortsB(&bench.device, 12, 0x1, &entry));
    entry.w0code = 3;
    EXPECT_EQ(SW_BAD_PARAM, SwDrvRateSetPortsB(&bench.device, 3, 0x1, &entry));
    EXPECT_TRUE(bench.chip.Log().empty());
}

// A register failure in the middle of a rewrite still gives the ports their states back.
TEST_F(RateB, FailedRewriteRestoresThePorts)
{
    RateEntryB entry{};
    entry.rate = 64000;
    // Gives resource 1 its ports first; without them the rewrite would fail before it disabled
    // anything, and there would be no state to restore.
    ASSERT_EQ(SW_OK, SwDrvRateSetPortsB(&bench.device, 1, 0x3, &entry));
    bench.chip.FailWrites(14, 10);
    EXPECT_EQ(SW_FAIL, SwDrvRateSetB(&bench.device, 1, &entry));
    EXPECT_EQ(0x0003, bench.chip.Port(0, 4));
    EXPECT_EQ(0x0002, bench.chip.Port(1, 4));
}

TEST(SwitchRate, ClearAndDumpResources)
{
    SwitchBench a(SmiPersonality::Chip048(1));
    ASSERT_EQ(SW_OK, a.Load(10));
    for (unsigned reg = 0; reg < 8; ++reg)
        a.chip.SetRateA(10, 1, reg, static_cast<uint16_t>(0x100 + reg));
    uint16_t words[16] = {};
    // Three words are asked for, so the fourth element must keep its 0. The largest count is the
    // 16 words of the array; 17 is refused.
    ASSERT_EQ(SW_OK, SwDrvRateDumpA(&a.device, 10, 1, 3, words));  // hardware port, not converted
    EXPECT_EQ((std::vector<uint16_t>{0x100, 0x101, 0x102, 0}),
              std::vector<uint16_t>(words, words + 4));
    EXPECT_EQ(SW_BAD_PARAM, SwDrvRateDumpA(&a.device, 10, 1, 17, words));
    ASSERT_EQ(SW_OK, SwDrvRateClearA(&a.device, 5, 1));  // logical 5 = hardware 10
    for (unsigned reg = 0; reg < 8; ++reg)
        EXPECT_EQ(0, a.chip.RateA(10, 1, reg));
    a.ExpectClean();

    SwitchBench b(SmiPersonality::Chip065());
    ASSERT_EQ(SW_OK, b.Load(5));
    b.chip.SetRateB(4, 2, 0xCAFE);
    // The buffer still holds 0x102 at index 2 from the dump above, so 0xCAFE can only come from
    // this one.
    ASSERT_EQ(SW_OK, SwDrvRateDumpB(&b.device, 4, 3, words));
    EXPECT_EQ(0xCAFE, words[2]);
    b.chip.SetRateB(15, 1, 0x00F0);
    ASSERT_EQ(SW_OK, SwDrvRateSetModeB(&b.device, 2));
    EXPECT_EQ(0x00F2, b.chip.RateB(15, 1));
    // One register serves both getters: the low 12 bits are the resource map, 0x123, and bit 12 is
    // read separately as 1.
    b.chip.SetPort(3, 9, 0xF123);
    uint32_t map = 0;
    ASSERT_EQ(SW_OK, SwDrvRateGetPortMapB(&b.device, 3, &map));
    EXPECT_EQ(0x123u, map);
    ASSERT_EQ(SW_OK, SwDrvRateGetPortBit12B(&b.device, 3, &map));
    EXPECT_EQ(1u, map);
    EXPECT_EQ(SW_BAD_PARAM, SwDrvRateGetPortMapB(&b.device, 6, &map));
    b.ExpectClean();
}

// Word 0 of a generation B resource: the code nibble, bits 4 to 10 (at most 15 on the narrow
// family, 127 on the other) and bit 15, which the narrow family refuses and which otherwise
// writes bits 4 to 10 as 0.
TEST(SwitchRate, GenerationBWordZeroChecks)
{
    // Codes 0, 1 and 2 are stored as the nibbles 1, 2 and 6. With 127 in bits 4 to 10, code 0
    // gives 0x07F0 + 1 = 0x07F1; with bit 15 set, code 2 gives 0x8006 and the 99 is dropped.
    struct Case {
        bool narrow;
        uint32_t bit15, bits4to10, code;
        int status;
        uint16_t word0;
    };
    const Case cases[] = {
        {false, 0, 127, 0, SW_OK, 0x07F1}, {false, 0, 128, 0, SW_BAD_PARAM, 0},
        {false, 1, 99, 2, SW_OK, 0x8006},  {false, 0, 5, 1, SW_OK, 0x0052},
        {false, 2, 0, 0, SW_BAD_PARAM, 0}, {false, 0, 0, 3, SW_BAD_PARAM, 0},
        {true, 0, 15, 0, SW_OK, 0x00F1},   {true, 0, 16, 0, SW_BAD_PARAM, 0},
        {true, 1, 0, 0, SW_BAD_PARAM, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.narrow << " " << c.bit15 << " " << c.bits4to10 << " " << c.code);
        SwitchBench bench(c.narrow ? ChipWith(0x0310, false, 0x31) : SmiPersonality::Chip065());
        ASSERT_EQ(SW_OK, bench.Load(c.narrow ? 0 : 5));
        RateEntryB entry{};
        entry.rate = 64000;
        entry.w0bit15 = c.bit15;
        entry.w0bits4to10 = c.bits4to10;
        entry.w0code = c.code;
        // The load may have written to the chip, and the check for refused rows below must see
        // only this call.
        bench.chip.ClearLog();
        EXPECT_EQ(c.status, SwDrvRateSetPortsB(&bench.device, 1, 0x1, &entry));
        if (c.status != SW_OK) {
            EXPECT_TRUE(bench.chip.Writes().empty());
            continue;
        }
        EXPECT_EQ(c.word0, bench.chip.RateB(1, 0));
        RateEntryB back{};
        ASSERT_EQ(SW_OK, SwDrvRateGetB(&bench.device, 1, &back));
        EXPECT_EQ(c.bit15, back.w0bit15);
        // The dropped value reads back as 0, so an entry with bit 15 set does not survive a round
        // trip unchanged.
        EXPECT_EQ(c.bit15 ? 0u : c.bits4to10, back.w0bits4to10);
        EXPECT_EQ(c.code, back.w0code);
        bench.ExpectClean();
    }
}

TEST(SwitchRate, GenerationBResourceRanges)
{
    SwitchBench b031(ChipWith(0x0310, false, 0x31));
    ASSERT_EQ(SW_OK, b031.Load(0));
    // The narrow family has resources 0 to 2, the other 0 to 11, matching the twelve map bits of
    // register 9. Clearing a resource that has no ports still succeeds, so the status depends on
    // the range alone.
    for (uint32_t resource = 0; resource < 4; ++resource)
        EXPECT_EQ(resource < 3 ? SW_OK : SW_BAD_PARAM,
                  SwDrvRateClearPortsB(&b031.device, resource));
    SwitchBench b065(SmiPersonality::Chip065());
    ASSERT_EQ(SW_OK, b065.Load(5));
    EXPECT_EQ(SW_OK, SwDrvRateClearPortsB(&b065.device, 11));
    EXPECT_EQ(SW_BAD_PARAM, SwDrvRateClearPortsB(&b065.device, 12));
}

}  // namespace
