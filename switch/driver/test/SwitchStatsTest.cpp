/*
 * Checks the driver's reading and clearing of counters, both those of the statistics unit behind
 * global registers 29 to 31 and those held in port registers. Tests preset counters in the
 * simulated chip, call the driver, and compare the values returned with the presets and the
 * command words with the expected encoding. The count mode shares register 29 with the commands,
 * so it is checked across them. Failure cases make chosen registers unreadable or keep the unit
 * busy, then check the bench for anything left behind.
 */
#include "switch/driver/SwitchStats.h"

#include <gtest/gtest.h>

#include <vector>

#include "switch/driver/SwitchFrame.h"
#include "switch/driver/test/SwitchTestBench.h"

using namespace Corvane;

namespace {

// Number, within the global block, of the register that takes the statistics commands and holds
// the count mode in bits 10 and 11.
constexpr uint8_t kStats = 29;

// Counter i of hardware port h, distinct across ports and using both halves.
uint32_t Pattern(unsigned h, unsigned i)
{
    // Port 2, counter 14 gives 0x030FA00E. Neither half is ever zero, so a lost or swapped half
    // shows up, and the port and counter can be read from a wrong value.
    return (h + 1) << 24 | (i + 1) << 16 | (0xA000 + i);
}

void Preset(SmiChip& chip, unsigned counters)
{
    // All 16 hardware ports are filled, so reading the wrong port yields that port's pattern
    // instead of a zero.
    for (unsigned h = 0; h < 16; ++h)
        for (unsigned i = 0; i < counters; ++i)
            chip.SetStatsCounter(h, i, Pattern(h, i));
}

// The command words written to global 29, in order.
std::vector<uint16_t> Commands(const SmiChip& chip)
{
    std::vector<uint16_t> words;
    // Each logged write is an (address, register) pair with its value. Filtering on both leaves
    // out writes to other registers, such as those made around a command.
    for (const SmiWrite& w : chip.Writes())
        if (w.first.first == chip.GlobalAddr() && w.first.second == kStats)
            words.push_back(w.second);
    return words;
}

using ReadAll = int (*)(SwitchDevice*, uint32_t, uint32_t*);

// One chip with the reading function it supports. The capture word is 0xD000 plus a port field:
// hardware port 1 goes in unchanged on most rows, giving 0xD001, while 0x065 takes port + 1 from
// bit 5 up, so (1 + 1) << 5 gives 0xD040.
struct AllCase {
    const char* name;
    SmiPersonality chip;
    uint8_t cpuPort;
    ReadAll read;
    unsigned counters;
    uint16_t captureWord;  // for logical port 1
};

TEST(SwitchStats, AllCountersOfAPortFromTheCaptureBank)
{
    const AllCase cases[] = {
        {"048", SmiPersonality::Chip048(1), 5, SwDrvStatsGetPortAll, 32, 0xD001},
        {"04A", SmiPersonality::Chip04A(), 8, SwDrvStatsGetPortAll, 32, 0xD001},
        {"065", SmiPersonality::Chip065(), 5, SwDrvStatsGetPortAll, 32, 0xD040},
        {"083", SmiPersonality::Chip083(), 8, SwDrvStatsGetPortAllC, 39, 0xD001},
    };
    for (const AllCase& c : cases) {
        SCOPED_TRACE(c.name);
        SwitchBench bench(c.chip);
        ASSERT_EQ(SW_OK, bench.Load(c.cpuPort));
        Preset(bench.chip, SmiChip::kStatsMax);
        EXPECT_EQ(c.counters, SwDrvStatsCounterCount(&bench.device));

        // One element longer than the largest bank, so that the element just past the counters
        // exists and can show an overrun.
        std::vector<uint32_t> values(SmiChip::kStatsMax + 1, 0xDEADBEEF);
        ASSERT_EQ(SW_OK, c.read(&bench.device, 1, values.data()));
        // The chip keeps counters by hardware port while the driver is asked by logical port, so
        // the expected pattern needs the translated number.
        const unsigned hw = SwDrvLogicalToHwPort(bench.device.validPortVec, 1);
        for (unsigned i = 0; i < c.counters; ++i)
            EXPECT_EQ(Pattern(hw, i), values[i]) << i;
        EXPECT_EQ(0xDEADBEEF, values[c.counters]);  // nothing beyond the bank

        std::vector<uint16_t> words = Commands(bench.chip);
        // One capture is followed by one read command per counter. For 32 counters that makes 33
        // words ending in 0xC01F; for 39 the last is 0xC026.
        ASSERT_EQ(1 + c.counters, words.size());
        EXPECT_EQ(c.captureWord, words[0]);
        EXPECT_EQ(0xC000 + c.counters - 1, words.back());
        bench.ExpectClean();
    }
}

TEST(SwitchStats, OneCounterCapturedOrReadDirectly)
{
    SwitchBench bench(SmiPersonality::Chip065());
    ASSERT_EQ(SW_OK, bench.Load(5));
    Preset(bench.chip, 32);
    uint32_t value = 0;
    // The capture for port 2 is 0xD000 + (3 << 5) = 0xD060, and the captured counter 14 is then
    // read with 0xC00E, which names no port.
    ASSERT_EQ(SW_OK, SwDrvStatsGetPortCounter(&bench.device, 2, 14, &value));
    EXPECT_EQ(Pattern(2, 14), value);
    EXPECT_EQ((std::vector<uint16_t>{0xD060, 0xC00E}), Commands(bench.chip));

    bench.chip.ClearLog();
    // The direct read skips the capture and puts port and counter in one command: 0xC000 + (4 <<
    // 5) + 30 = 0xC09E.
    ASSERT_EQ(SW_OK, SwDrvStatsReadPortCounter(&bench.device, 3, 30, &value));
    EXPECT_EQ(Pattern(3, 30), value);
    EXPECT_EQ((std::vector<uint16_t>{0xC09E}), Commands(bench.chip));

    // Ports without a hardware port and chips without the operation.
    EXPECT_EQ(SW_BAD_PARAM, SwDrvStatsGetPortCounter(&bench.device, 6, 0, &value));
    // Reading all counters needs an output array, so null is a bad parameter, while the unknown
    // operation 5 in the next call is a plain failure.
    EXPECT_EQ(SW_BAD_PARAM, SwDrvStatsCommand(&bench.device, kSwStatsReadAll, 0, 0, nullptr));
    EXPECT_EQ(SW_FAIL, SwDrvStatsCommand(&bench.device, 5, 0, 0, &value));
    bench.ExpectClean();

    SwitchBench b083(SmiPersonality::Chip083());
    ASSERT_EQ(SW_OK, b083.Load(8));
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvStatsGetPortCounter(&b083.device, 0, 0, &value));
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvStatsReadPortCounter(&b083.device, 0, 0, &value));
    // The null output is deliberate: support is checked before the pointer, so the answer is not
    // supported rather than bad parameter, and the chip is not accessed.
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvStatsGetCountMode(&b083.device, nullptr));
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvGetPortCounters4(&b083.device, 0, nullptr));
    EXPECT_TRUE(b083.chip.Log().empty());
}

TEST(SwitchStats, FlushAllOrOnePort)
{
    SwitchBench bench(SmiPersonality::Chip065());
    ASSERT_EQ(SW_OK, bench.Load(5));
    Preset(bench.chip, 32);
    // The port field is again port + 1, so port 2 gives 0xA060. Ports 1 and 3 are checked as well
    // because a field off by one would clear a neighbour.
    ASSERT_EQ(SW_OK, SwDrvStatsFlushPort(&bench.device, 2));
    EXPECT_EQ((std::vector<uint16_t>{0xA060}), Commands(bench.chip));
    EXPECT_EQ(0u, bench.chip.StatsCounter(2, 5));
    EXPECT_EQ(Pattern(1, 5), bench.chip.StatsCounter(1, 5));
    EXPECT_EQ(Pattern(3, 5), bench.chip.StatsCounter(3, 5));

    ASSERT_EQ(SW_OK, SwDrvStatsFlushAll(&bench.device));
    for (unsigned h = 0; h < 6; ++h)
        EXPECT_EQ(0u, bench.chip.StatsCounter(h, 0)) << h;
    EXPECT_EQ(0x9000, Commands(bench.chip).back());

    // The 0x083 family flushes as well (its port field is the plain hardware port).
    SwitchBench b083(SmiPersonality::Chip083());
    ASSERT_EQ(SW_OK, b083.Load(8));
    Preset(b083.chip, 39);
    ASSERT_EQ(SW_OK, SwDrvStatsFlushAll(&b083.device));
    // Counter 38 is the last of the 39 on this chip, so the flush is seen to reach the end of the
    // bank.
    EXPECT_EQ(0u, b083.chip.StatsCounter(4, 38));
    bench.ExpectClean();
    b083.ExpectClean();
}

TEST(SwitchStats, CountModeIsKeptByEveryCommand)
{
    SwitchBench bench(SmiPersonality::Chip048(1));
    ASSERT_EQ(SW_OK, bench.Load(5));
    EXPECT_EQ(SW_BAD_PARAM, SwDrvStatsSetCountMode(&bench.device, 3));
    EXPECT_EQ(SW_BAD_PARAM, SwDrvStatsGetCountMode(&bench.device, nullptr));
    // Mode 0 is not stored as zero: it appears as 0x0400 within the bits 0x0C00, and the getter
    // turns it back into 0.
    ASSERT_EQ(SW_OK, SwDrvStatsSetCountMode(&bench.device, 0));
    EXPECT_EQ(0x0400, bench.chip.Global(kStats) & 0x0C00);
    uint32_t mode = 9;
    ASSERT_EQ(SW_OK, SwDrvStatsGetCountMode(&bench.device, &mode));
    EXPECT_EQ(0u, mode);

    // From here on the log holds only commands issued after the mode was set. Each of them must
    // carry the mode bits, because writing a command replaces the whole register and would
    // otherwise change the mode.
    bench.chip.ClearLog();
    uint32_t values[32];
    ASSERT_EQ(SW_OK, SwDrvStatsGetPortAll(&bench.device, 0, values));
    ASSERT_EQ(SW_OK, SwDrvStatsFlushPort(&bench.device, 0));
    ASSERT_EQ(SW_OK, SwDrvStatsFlushAll(&bench.device));
    for (uint16_t word : Commands(bench.chip))
        EXPECT_EQ(0x0400, word & 0x0C00) << std::hex << word;
    EXPECT_EQ(0x0400, bench.chip.Global(kStats) & 0x0C00);

    ASSERT_EQ(SW_OK, SwDrvStatsSetCountMode(&bench.device, 2));
    ASSERT_EQ(SW_OK, SwDrvStatsGetCountMode(&bench.device, &mode));
    EXPECT_EQ(2u, mode);
    bench.ExpectClean();
}

TEST(SwitchStats, AFailedAccessEndsTheCommandAndGivesTheSemaphoreBack)
{
    SwitchBench bench(SmiPersonality::Chip048(1));
    ASSERT_EQ(SW_OK, bench.Load(5));
    const uint8_t global = bench.chip.GlobalAddr();
    // Register 29 is read to wait for the unit, 30 and 31 for the two halves of the value. The
    // output must stay untouched even if one half was already read.
    for (uint8_t reg : {uint8_t(29), uint8_t(30), uint8_t(31)}) {
        SCOPED_TRACE(int(reg));
        bench.chip.ClearFailures();
        bench.chip.FailReads(global, reg);
        uint32_t value = 0x1234;
        EXPECT_EQ(SW_FAIL, SwDrvStatsGetPortCounter(&bench.device, 0, 0, &value));
        EXPECT_EQ(0x1234u, value);
        // Checked inside the loop, so that anything left held after a failure is traced to the
        // register that caused it.
        bench.ExpectClean();
    }
    // A unit that stays busy: the wait gives up.
    bench.chip.ClearFailures();
    bench.chip.SetBusy(global, kStats, SmiChip::kForever);
    uint32_t value = 0;
    EXPECT_EQ(SW_FAIL, SwDrvStatsGetPortCounter(&bench.device, 0, 0, &value));
    bench.ExpectClean();
}

TEST(SwitchStats, PortRegisterCountersByMode)
{
    SwitchBench bench(SmiPersonality::Chip083());
    ASSERT_EQ(SW_OK, bench.Load(8));
    const uint8_t global = bench.chip.GlobalAddr();
    // Bit 8 starts clear, which selects the first set of counters, the 0x100 values. The other bit
    // in the word shows that later mode changes keep the rest of the register.
    bench.chip.SetGlobal(4, 0x4000);
    const unsigned hw = SwDrvLogicalToHwPort(bench.device.validPortVec, 2);
    for (unsigned i = 0; i < 4; ++i) {
        bench.chip.SetPortCounter(hw, 0, i, static_cast<uint16_t>(0x100 + i));
        bench.chip.SetPortCounter(hw, 1, i, static_cast<uint16_t>(0x200 + i));
    }
    SwitchPortCounters c{};
    ASSERT_EQ(SW_OK, SwDrvGetPortCounters(&bench.device, 2, &c));
    EXPECT_EQ(0x100, c.counter16);
    EXPECT_EQ(0x101, c.counter17);
    EXPECT_EQ(0, c.counter18);  // only families 0x00060000 / family2 have it

    // The mode change clears the counters.
    ASSERT_EQ(SW_OK, SwDrvSetCounterMode(&bench.device, 3));
    EXPECT_EQ(0x4100, bench.chip.Global(4));
    // Mode 3 selects the second set, preset to 0x200 and up, so a zero here proves that the
    // counters were cleared and not merely switched.
    ASSERT_EQ(SW_OK, SwDrvGetPortCounters(&bench.device, 2, &c));
    EXPECT_EQ(0, c.counter16);

    bench.chip.SetPortCounter(hw, 1, 0, 7);
    ASSERT_EQ(SW_OK, SwDrvClearPortCounters(&bench.device));
    EXPECT_EQ(0x4100, bench.chip.Global(4));  // left as found
    EXPECT_EQ(0, bench.chip.PortCounter(hw, 1, 0));
    std::vector<uint16_t> toggles;
    for (const SmiWrite& w : bench.chip.Writes())
        if (w.first == std::make_pair(global, uint8_t(4)))
            toggles.push_back(w.second);
    // The first word comes from setting mode 3. The other two are the clear, which flips bit 8 and
    // puts it back, since a change of mode is what clears the counters.
    EXPECT_EQ((std::vector<uint16_t>{0x4100, 0x4000, 0x4100}), toggles);

    // Both operations must read global 4 before changing it, so an unreadable register fails them.
    bench.chip.FailReads(global, 4);
    EXPECT_EQ(SW_FAIL, SwDrvClearPortCounters(&bench.device));
    EXPECT_EQ(SW_FAIL, SwDrvSetCounterMode(&bench.device, 0));
    bench.chip.ClearFailures();
    bench.chip.FailReads(bench.chip.PortAddr(static_cast<uint8_t>(hw)), 17);
    EXPECT_EQ(SW_FAIL, SwDrvGetPortCounters(&bench.device, 2, &c));
    EXPECT_EQ(SW_BAD_PARAM, SwDrvGetPortCounters(&bench.device, 2, nullptr));
    bench.ExpectClean();
}

TEST(SwitchStats, FourPortRegisterCountersInOneBatch)
{
    SwitchBench bench(SmiPersonality::Chip048(1));
    ASSERT_EQ(SW_OK, bench.Load(5));
    // Registers 16 to 19 hold 0x60 to 0x63, so each counter's index is its register number minus
    // 16.
    for (uint8_t r = 16; r < 20; ++r)
        bench.chip.SetPort(1, r, static_cast<uint16_t>(0x50 + r));
    SwitchPortCounters4 c{};
    ASSERT_EQ(SW_OK, SwDrvGetPortCounters4(&bench.device, 1, &c));
    EXPECT_EQ(0x60, c.counter[0]);
    EXPECT_EQ(0x63, c.counter[3]);
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvGetPortCounters(&bench.device, 1, nullptr));
    // Failing the last of the four registers shows that three good reads are not enough for
    // success.
    bench.chip.FailReads(bench.chip.PortAddr(1), 19);
    EXPECT_EQ(SW_FAIL, SwDrvGetPortCounters4(&bench.device, 1, &c));
    bench.ExpectClean();
}

}  // namespace
