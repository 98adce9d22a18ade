/*
 * Exercises the driver's port functions on simulated chips, comparing the status a call returns
 * with the register values and accesses seen on the chip's side. A bench pairs a device with its
 * chip: a test loads it with that chip's CPU port, presets registers or failures, calls the driver
 * and then looks at the chip. Driver calls take logical ports while the chip is inspected by
 * hardware port, and on 0x048 the two differ for logical 4 and 5. Which register holds a field,
 * and whether it exists, depends on the chip family, so several tests repeat one call on different
 * chips.
 */
#include "switch/driver/SwitchPort.h"

#include <gtest/gtest.h>

#include "switch/driver/SwitchPortCtrl.h"
#include "switch/driver/test/SwitchChips.h"
#include "switch/driver/test/SwitchTestBench.h"

using namespace Corvane;

namespace {

// On this chip logical ports 0 to 3 have the same hardware number, while 4 and 5 are hardware 9
// and 10. Port 4 or 5 therefore shows whether a function converts its port number; port 0 to 3
// cannot.
class Port048 : public ::testing::Test {
protected:
    Port048() : bench(SmiPersonality::Chip048(1)) {}
    // Loading happens here and not in the constructor because ASSERT macros return from a void
    // function; a fatal failure here also makes gtest skip the test body.
    void SetUp() override { ASSERT_EQ(SW_OK, bench.Load(10)); }
    void TearDown() override { bench.ExpectClean(); }
    SwitchDevice* d() { return &bench.device; }
    SwitchBench bench;
};

TEST_F(Port048, ForwardMapInHardwareOrder)
{
    // Seven entries are one more than the chip has ports, so the count itself is refused. A null
    // list is refused even with a count of 0, although a count of 0 with a real list is valid and
    // clears the map below. The log is not cleared first, so the check also relies on the load
    // leaving it empty.
    const uint32_t all[7] = {0, 1, 2, 3, 4, 5, 0};
    EXPECT_EQ(SW_BAD_PARAM, SwDrvPortSetForwardMap(d(), 0, all, 7));
    EXPECT_EQ(SW_BAD_PARAM, SwDrvPortSetForwardMap(d(), 0, nullptr, 0));
    EXPECT_TRUE(bench.chip.Log().empty());

    // The top four bits of port register 6 hold part of the default database, so a change of the
    // forward map has to keep them.
    bench.chip.SetPort(9, 6, 0xF000);
    const uint32_t list[] = {5, 0, 3, 9};  // 9 has no hardware port: adds nothing
    ASSERT_EQ(SW_OK, SwDrvPortSetForwardMap(d(), 4, list, 4));
    // Logical 5, 0 and 3 become hardware bits 10, 0 and 3: 0x400 + 0x001 + 0x008 = 0x409. The
    // register is that of hardware port 9, which is logical 4.
    EXPECT_EQ(0xF000 | 0x409, bench.chip.Port(9, 6));
    uint32_t out[6] = {};
    uint32_t count = 0;
    ASSERT_EQ(SW_OK, SwDrvPortGetForwardMap(d(), 4, out, &count));
    // The list comes back in ascending port order, not in the order it was given, because the
    // register keeps only a bit per port.
    EXPECT_EQ((std::vector<uint32_t>{0, 3, 5}), std::vector<uint32_t>(out, out + count));
    ASSERT_EQ(SW_OK, SwDrvPortSetForwardMap(d(), 4, list, 0));
    EXPECT_EQ(0xF000, bench.chip.Port(9, 6));
    // Bits of hardware ports the chip does not have are not listed.
    bench.chip.SetPort(9, 6, 0x07F0);
    // 0x07F0 has bits 4 to 10 set, but only 9 and 10 belong to existing ports, which gives logical
    // 4 and 5.
    ASSERT_EQ(SW_OK, SwDrvPortGetForwardMap(d(), 4, out, &count));
    EXPECT_EQ((std::vector<uint32_t>{4, 5}), std::vector<uint32_t>(out, out + count));
}

TEST_F(Port048, DefaultVidAndDatabase)
{
    // A VID is cut to its low 12 bits and not refused, so 0x1005 is stored as 0x005. The database
    // number below is range-checked instead.
    ASSERT_EQ(SW_OK, SwDrvPortSetDefaultVid(d(), 1, 0x1005));
    EXPECT_EQ(0x0005, bench.chip.Port(1, 7));
    // The 12-bit number is split: the low four bits go to bits 12 to 15 of register 6, the upper
    // eight to the low byte of register 5. 4095 fills both parts.
    ASSERT_EQ(SW_OK, SwDrvPortSetDefaultDb(d(), 1, 4095));
    EXPECT_EQ(0x00FF, bench.chip.Port(1, 5));
    EXPECT_EQ(0xF000, bench.chip.Port(1, 6));
    uint32_t db = 0;
    ASSERT_EQ(SW_OK, SwDrvPortGetDefaultDb(d(), 1, &db));
    EXPECT_EQ(4095u, db);
    bench.chip.ClearLog();
    EXPECT_EQ(SW_BAD_PARAM, SwDrvPortSetDefaultDb(d(), 1, 4096));
    EXPECT_TRUE(bench.chip.Log().empty());
}

// A failing access of the high part is reported, not taken as success with a wrong number.
TEST_F(Port048, DefaultDatabaseReportsItsFirstFailure)
{
    // The failure is set by bus address, which on this chip is 16 plus the hardware port, so 17 is
    // port 1. Register 5 takes the high part and is written first; when that fails, register 6
    // must stay unwritten.
    bench.chip.FailWrites(17, 5);
    EXPECT_EQ(SW_FAIL, SwDrvPortSetDefaultDb(d(), 1, 0x123));
    EXPECT_EQ(0u, bench.chip.CountAccesses(SmiOp::Write, 17, 6));
    bench.chip.ClearFailures();
    bench.chip.SetPort(1, 5, 0x0012);
    bench.chip.SetPort(1, 6, 0x3000);
    bench.chip.FailReads(17, 5);
    // The starting value 77 shows that a failed read leaves the caller's variable alone.
    uint32_t db = 77;
    EXPECT_EQ(SW_FAIL, SwDrvPortGetDefaultDb(d(), 1, &db));
    EXPECT_EQ(77u, db);
}

TEST(SwitchPort, FamilyPlacedFields)
{
    SwitchBench c065(SmiPersonality::Chip065()), c083(SmiPersonality::Chip083()),
        c048(SmiPersonality::Chip048(1));
    ASSERT_EQ(SW_OK, c065.Load(5));
    ASSERT_EQ(SW_OK, c083.Load(9));
    ASSERT_EQ(SW_OK, c048.Load(10));

    // 0x065 has six database bits, both parts in register 6: for 63 the low four give 0xF000 and
    // the upper two, at bits 6 and 7, give 0x00C0. 0x083 has just the four low bits, hence its
    // limit of 15.
    ASSERT_EQ(SW_OK, SwDrvPortSetDefaultDb(&c065.device, 0, 63));
    EXPECT_EQ(0xF0C0, c065.chip.Port(0, 6));
    EXPECT_EQ(SW_BAD_PARAM, SwDrvPortSetDefaultDb(&c065.device, 0, 64));
    EXPECT_EQ(SW_BAD_PARAM, SwDrvPortSetDefaultDb(&c083.device, 0, 16));
    ASSERT_EQ(SW_OK, SwDrvPortSetDefaultDb(&c083.device, 0, 15));
    EXPECT_EQ(0xF000, c083.chip.Port(0, 6));
    for (SwitchBench* b : {&c065, &c083}) {
        uint32_t db = 0;
        ASSERT_EQ(SW_OK, SwDrvPortGetDefaultDb(&b->device, 0, &db));
        EXPECT_EQ(b == &c065 ? 63u : 15u, db);
    }

    // VLAN mode: port register 6 on 0x083, 8 on the others.
    for (SwitchBench* b : {&c065, &c083, &c048}) {
        ASSERT_EQ(SW_OK, SwDrvPortSetVlanMode(&b->device, 1, 2));
        uint8_t reg = b == &c083 ? 6 : 8;
        // Mode 2 sits in bits 10 and 11 as 0x0800. Starting from 0xF3FF, where those two bits are
        // the only clear ones, the result 0xFBFF proves the rest is kept.
        EXPECT_EQ(0x0800, b->chip.Port(1, reg));
        // The two mode bits alone change; the mode reads back from them.
        b->chip.SetPort(1, reg, 0xF3FF);
        ASSERT_EQ(SW_OK, SwDrvPortSetVlanMode(&b->device, 1, 2));
        EXPECT_EQ(0xFBFF, b->chip.Port(1, reg));
        uint32_t mode = 0;
        ASSERT_EQ(SW_OK, SwDrvPortGetVlanMode(&b->device, 1, &mode));
        EXPECT_EQ(2u, mode);
        b->chip.SetPort(1, reg, 0x0400);
        ASSERT_EQ(SW_OK, SwDrvPortGetVlanMode(&b->device, 1, &mode));
        EXPECT_EQ(1u, mode);
        EXPECT_EQ(SW_BAD_PARAM, SwDrvPortSetVlanMode(&b->device, 1, 4));
        EXPECT_EQ(SW_BAD_PARAM, SwDrvPortSetVlanMode(&b->device, 11, 1));
        // The last value of the loop, 3, is what stays in bits 12 and 13 of register 4, hence
        // 0x3000. A mode of 4 gives SW_FAIL here, unlike the VLAN mode, which answers
        // SW_BAD_PARAM.
        for (uint32_t mode = 0; mode < 4; ++mode)
            EXPECT_EQ(SW_OK, SwDrvPortSetMode(&b->device, 2, mode));
        EXPECT_EQ(0x3000, b->chip.Port(2, 4));
        EXPECT_EQ(SW_FAIL, SwDrvPortSetMode(&b->device, 2, 4));
        uint32_t flag = 0;
        // Each of these two flags exists on just one of the three chips. Their register bits are
        // checked after the loop, on the chip that accepted them.
        EXPECT_EQ(b == &c083 ? SW_OK : SW_NOT_SUPPORTED, SwDrvPortSetReg7Bit13(&b->device, 0, 1));
        EXPECT_EQ(b == &c065 ? SW_OK : SW_NOT_SUPPORTED, SwDrvPortSetReg6Bit8(&b->device, 0, 1));
        EXPECT_EQ(SW_BAD_PARAM, SwDrvPortGetState(&b->device, 0, nullptr));
        // The state is cut to two bits: 7 is accepted and reads back as 3.
        ASSERT_EQ(SW_OK, SwDrvPortSetState(&b->device, 3, 7));
        ASSERT_EQ(SW_OK, SwDrvPortGetState(&b->device, 3, &flag));
        EXPECT_EQ(3u, flag);
        EXPECT_EQ(SW_BAD_PARAM, SwDrvPortSetState(&b->device, 12, 3));  // no such port
        b->ExpectClean();
    }
    EXPECT_EQ(0x2000, c083.chip.Port(0, 7));
    // Masked because this register still holds the database bits 0xF0C0 written at the start of
    // the test.
    EXPECT_EQ(0x0100, c065.chip.Port(0, 6) & 0x0100);
}

// On these chips the field is accepted only from a certain port upward: port 5 alone on the first,
// ports 4 and 5 on the second. Port 5 is accepted on both, so one register check serves both
// cases.
TEST(SwitchPortCtrl, PortRuleAAndPort255)
{
    struct Case {
        uint16_t identifier;
        uint8_t cpu;
        uint32_t firstAccepted;
    } cases[] = {{0xF911, 5, 5}, {0x0601, 4, 4}};
    for (const Case& c : cases) {
        SwitchBench bench(ChipWith(c.identifier, false, 0x3F));
        ASSERT_EQ(SW_OK, bench.Load(c.cpu));
        for (uint32_t port = 0; port < 6; ++port) {
            int expected = port < c.firstAccepted ? SW_NOT_SUPPORTED : SW_OK;
            EXPECT_EQ(expected, SwDrvPortSetReg4Bit11(&bench.device, port, 1))
                << std::hex << c.identifier << " " << port;
            uint32_t out = 0;
            EXPECT_EQ(expected, SwDrvPortGetReg4Bit11(&bench.device, port, &out));
        }
        EXPECT_EQ(0x0800, bench.chip.Port(5, 4));
        EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvPortSetReg4Bit11(&bench.device, 255, 1));
        bench.ExpectClean();
    }
    SwitchBench bench(SmiPersonality::Chip048(1));
    ASSERT_EQ(SW_OK, bench.Load(10));
    // The refusal of 255 looks at the logical number the caller passed. Port 6 also turns into 255
    // when converted, but only after that check, so it gets the different status SW_BAD_PARAM.
    // Neither call may reach the chip.
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvPortSetReg4Bit2(&bench.device, 255, 1));
    EXPECT_EQ(SW_BAD_PARAM,
              SwDrvPortSetReg4Bit2(&bench.device, 6, 1));  // reaches the register layer as 255
    EXPECT_TRUE(bench.chip.Log().empty());
}

// What is allowed depends on both value and port: 1 and 3 are refused on the ordinary port 2,
// which takes 2, while the CPU port 5 takes 3 and 0. A value beyond the two bits gives SW_FAIL,
// and family 0x048 refuses even 0.
TEST(SwitchPortCtrl, Reg4Bits8ByValueAndCpuPort)
{
    SwitchBench bench(SmiPersonality::Chip065());
    ASSERT_EQ(SW_OK, bench.Load(5));
    SwitchDevice* d = &bench.device;
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvPortSetReg4Bits8(d, 2, 3));
    EXPECT_EQ(SW_OK, SwDrvPortSetReg4Bits8(d, 5, 3));
    EXPECT_EQ(0x0300, bench.chip.Port(5, 4));
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvPortSetReg4Bits8(d, 2, 1));
    EXPECT_EQ(SW_OK, SwDrvPortSetReg4Bits8(d, 2, 2));
    EXPECT_EQ(SW_FAIL, SwDrvPortSetReg4Bits8(d, 2, 4));
    EXPECT_EQ(SW_OK, SwDrvPortSetReg4Bits8(d, 5, 0));
    EXPECT_EQ(0x0000, bench.chip.Port(5, 4));
    bench.ExpectClean();
    SwitchBench newer(SmiPersonality::Chip048(1));
    ASSERT_EQ(SW_OK, newer.Load(10));
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvPortSetReg4Bits8(&newer.device, 5, 0));
}

TEST_F(Port048, CodedFieldsTrunkAndRanges)
{
    // Register bits for the codes 0 to 3, which are not stored as they are: code 1 is stored as 3,
    // so register 13 gets 3 << 10 = 0x0C00, and register 10 gets 3 << 12 = 0x3000.
    const uint16_t stored[] = {0, 3, 1, 2};
    for (uint32_t code = 0; code < 4; ++code) {
        ASSERT_EQ(SW_OK, SwDrvPortSetCode13Bits10(d(), 0, code));
        EXPECT_EQ(stored[code] << 10, bench.chip.Port(0, 13));
        // 9 is no valid code, so a getter that left the variable untouched would be noticed.
        uint32_t out = 9;
        ASSERT_EQ(SW_OK, SwDrvPortGetCode13Bits10(d(), 0, &out));
        EXPECT_EQ(code, out);
        ASSERT_EQ(SW_OK, SwDrvPortSetCode10Bits12(d(), 1, code));
        EXPECT_EQ(stored[code] << 12, bench.chip.Port(1, 10));
    }
    EXPECT_EQ(SW_BAD_PARAM, SwDrvPortSetCode13Bits14(d(), 0, 4));

    bench.chip.ClearLog();
    EXPECT_EQ(SW_BAD_PARAM, SwDrvPortSetTrunk(d(), 2, 1, 16));
    EXPECT_TRUE(bench.chip.Log().empty());
    // Bit 14 enables the trunk and bits 8 to 11 hold its number: 0x4000 + 0x0500.
    ASSERT_EQ(SW_OK, SwDrvPortSetTrunk(d(), 2, 1, 5));
    EXPECT_EQ(0x4500, bench.chip.Port(2, 5));
    uint32_t enable = 0, id = 0;
    ASSERT_EQ(SW_OK, SwDrvPortGetTrunk(d(), 2, &enable, &id));
    EXPECT_EQ(1u, enable);
    EXPECT_EQ(5u, id);
    // Disabling clears the enable bit only; the number 5 stays in the register although 0 is
    // passed.
    ASSERT_EQ(SW_OK, SwDrvPortSetTrunk(d(), 2, 0, 0));
    EXPECT_EQ(0x0500, bench.chip.Port(2, 5));

    EXPECT_EQ(SW_BAD_PARAM, SwDrvPortSetReg8Bits12(d(), 0, 3));
    EXPECT_EQ(SW_BAD_PARAM, SwDrvPortSetReg2High(d(), 0, 256));
    ASSERT_EQ(SW_OK, SwDrvPortSetReg2High(d(), 0, 0xAB));
    EXPECT_EQ(0xAB00, bench.chip.Port(0, 2));
    EXPECT_EQ(SW_BAD_PARAM, SwDrvPortSetReg4Bits8B(d(), 0, 4));
    ASSERT_EQ(SW_OK, SwDrvPortSetReg15(d(), 3, 0xFFFF));
    EXPECT_EQ(0xFFFF, bench.chip.Port(3, 15));
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvPortSetCpuDest(d(), 0, 1));
    // The second location of a two-place field (0x048 keeps it in port register 8 bit 6).
    ASSERT_EQ(SW_OK, SwDrvPortSetReg4Bit8Or8Bit6(d(), 0, 1));
    EXPECT_EQ(0x0040, bench.chip.Port(0, 8));

    // Bit 15 is cleared by the set and put back by the read, so this getter writes to the chip:
    // 0xFFFF becomes 0x7F12, then 0xFF12. Bit 12 stays set on this family.
    bench.chip.SetPort(3, 12, 0xFFFF);
    ASSERT_EQ(SW_OK, SwDrvPortSetReg12Low(d(), 3, 0x12));
    EXPECT_EQ(0x7F12, bench.chip.Port(3, 12));
    uint32_t low = 0;
    ASSERT_EQ(SW_OK, SwDrvPortGetReg12Low(d(), 3, &low));
    EXPECT_EQ(0x12u, low);
    EXPECT_EQ(0xFF12, bench.chip.Port(3, 12));

    uint32_t raw = 0;
    // The raw functions convert the logical port too, 5 to hardware 10, but report a port without
    // hardware as SW_FAIL.
    EXPECT_EQ(SW_FAIL, SwDrvReadPortRegRaw(d(), 6, 0, &raw));
    ASSERT_EQ(SW_OK, SwDrvWritePortRegRaw(d(), 5, 20, 0x4321));
    EXPECT_EQ(0x4321, bench.chip.Port(10, 20));
}

// Register 12's low byte on a chip of the families that keep bit 12 beside it: a set clears
// bits 15 and 12, the B read sets bit 12 and clears bit 15 first, the plain read sets bit 15.
TEST(SwitchPortCtrl, Reg12LowWithBit12)
{
    const ChipRow* row = nullptr;
    for (const ChipRow& r : kChipRows)
        if (r.deviceId == 0x171)  // family 0x2000000
            row = &r;
    ASSERT_NE(nullptr, row);
    SwitchBench bench(ChipOf(*row, 0));
    ASSERT_EQ(SW_OK, bench.Load(CpuPortOf(*row)));
    SwitchDevice* d = &bench.device;
    bench.chip.SetPort(3, 12, 0xFFFF);
    EXPECT_EQ(SW_BAD_PARAM, SwDrvPortSetReg12Low(d, 3, 256));
    ASSERT_EQ(SW_OK, SwDrvPortSetReg12Low(d, 3, 0x12));
    EXPECT_EQ(0x6F12, bench.chip.Port(3, 12));
    // Bits 15 and 12 start opposite to what the B read leaves, so both changes are visible: 0x8034
    // becomes 0x1034. The plain read then adds bit 15 and keeps bit 12, giving 0x9034.
    bench.chip.SetPort(3, 12, 0x8034);
    uint32_t low = 0;
    ASSERT_EQ(SW_OK, SwDrvPortGetReg12LowB(d, 3, &low));
    EXPECT_EQ(0x34u, low);
    EXPECT_EQ(0x1034, bench.chip.Port(3, 12));
    ASSERT_EQ(SW_OK, SwDrvPortGetReg12Low(d, 3, &low));
    EXPECT_EQ(0x34u, low);
    EXPECT_EQ(0x9034, bench.chip.Port(3, 12));
    EXPECT_EQ(SW_BAD_PARAM, SwDrvPortGetReg12LowB(d, 3, nullptr));
    bench.ExpectClean();

    SwitchBench other(SmiPersonality::Chip048(1));  // the B read is not on this family
    ASSERT_EQ(SW_OK, other.Load(10));
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvPortGetReg12LowB(&other.device, 3, &low));
    other.ExpectClean();
}

TEST(SwitchPortCtrl, OlderCodedFieldAndCpuDest)
{
    SwitchBench older(ChipWith(0x0930, true, 0x7FF));  // family 0x800
    ASSERT_EQ(SW_OK, older.Load(10));
    // This family accepts code 1 but not 2, and keeps it in bit 14 of register 8 rather than in
    // register 13.
    EXPECT_EQ(SW_BAD_PARAM, SwDrvPortSetCode13Bits10(&older.device, 0, 2));
    ASSERT_EQ(SW_OK, SwDrvPortSetCode13Bits10(&older.device, 0, 1));
    EXPECT_EQ(0x4000, older.chip.Port(0, 8));
    older.ExpectClean();

    SwitchBench cpuDest(ChipWith(0x1A10, true, 0x3F));  // family 0x400
    ASSERT_EQ(SW_OK, cpuDest.Load(5, true));
    for (uint8_t port = 0; port < 6; ++port)
        EXPECT_EQ(5,
                  cpuDest.chip.Port(port, 8) & 0xF);  // the load pointed every port at the CPU port
    uint32_t dest = 0;
    ASSERT_EQ(SW_OK, SwDrvPortGetCpuDest(&cpuDest.device, 2, &dest));
    EXPECT_EQ(5u, dest);
    // The chip has ports 0 to 5, so 6 is no possible destination.
    EXPECT_EQ(SW_BAD_PARAM, SwDrvPortSetCpuDest(&cpuDest.device, 2, 6));
    cpuDest.ExpectClean();
}

TEST(SwitchPortCtrl, BitWrittenWhileThePortIsDisabled)
{
    SwitchBench bench(SmiPersonality::Chip083());
    ASSERT_EQ(SW_OK, bench.Load(9));
    bench.chip.SetPort(2, 4, 0x0003);
    ASSERT_EQ(SW_OK, SwDrvPortSetReg1Bits6OrReg4Bit15(&bench.device, 2, 1));
    // State 3 is first cleared to 0, then bit 15 is set while the port is disabled, and last the
    // saved state returns: 0x0000, 0x8000, 0x8003. Setting the bit together with the old state
    // would break the rule this test guards.
    EXPECT_EQ((std::vector<SmiWrite>{W(18, 4, 0x0000), W(18, 4, 0x8000), W(18, 4, 0x8003)}),
              bench.chip.Writes());
    bench.chip.ClearLog();
    // By the sixth access the bit itself is already written; the call must still report that the
    // last step failed.
    bench.chip.FailAccess(6);  // the write that restores the state
    EXPECT_EQ(SW_FAIL, SwDrvPortSetReg1Bits6OrReg4Bit15(&bench.device, 2, 0));
    bench.ExpectClean();
}

}  // namespace
