/*
 * Checks the MAX2112 in two stages: the arithmetic of ComputeMax2112 alone, then the attribute
 * files written on a simulated board. The board tests run Program for a model, send an EventBlock
 * and compare its answer words and the write journal. Program empties that journal at its end, so
 * it holds what the test itself caused. The power-up test drives a configuration directly instead.
 */
#include "rx/tuners/Max2112Tuner.h"

#include "rx/tuners/test/TunerTestBoard.h"

namespace Corvane {
namespace {

using Max2112TunerTest = TunerTestBoard;

// n and frac are the frequency divided by the 20 MHz reference, with 20 fractional bits rounded
// down: 2,150 MHz is 107.5 references, so n is 107 and frac is 0.5 * 1,048,576 = 524,288. For 36
// MHz the filter code is 12 plus 32,000 / 290 kHz rounded up, 12 + 111 = 123; below 4 MHz it stays
// 12.
TEST(Max2112SettingTest, DividersBandAndFilter)
{
    struct Case {
        uint32_t f, b;
        uint32_t n, frac, programmed, pll, lpf;
    } cases[] = {
        {1000000000, 4000000, 50, 0, 1000000000, 192, 12},
        {2150000000u, 36000000, 107, 524288, 2150000000u, 64, 123},
        // The band follows the programmed frequency, truncated.
        {1125000000, 4000000, 56, 262144, 1125000000, 192, 12},
        {1125000019, 4000000, 56, 262144, 1125000000, 192, 12},
        {1125000020, 4000000, 56, 262145, 1125000019, 64, 12},
        // One filter step per 290 kHz above 4 MHz, rounded up.
        {1000000000, 4000001, 50, 0, 1000000000, 192, 13},
        {1000000000, 4290000, 50, 0, 1000000000, 192, 13},
        {1000000000, 4290001, 50, 0, 1000000000, 192, 14},
        {1000000000, 0, 50, 0, 1000000000, 192, 12},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 214, 784717, 4294967288u, 64, 14809},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        Max2112Setting s = ComputeMax2112(c.f, c.b, ZentaMax2112Config::kReferenceHz);
        EXPECT_EQ(s.n, c.n);
        EXPECT_EQ(s.f, c.frac);
        EXPECT_EQ(s.programmed, c.programmed);
        EXPECT_EQ(s.pll_config, c.pll);
        EXPECT_EQ(s.lpf, c.lpf);
    }
}

TEST_F(Max2112TunerTest, ProgramsTheAttributesInOrder)
{
    Program(103);
    EventBlock block;
    block.Set(Max2112Request::kFrequency, 2150000000u);
    block.Set(Max2112Request::kBandwidth, 36000000u);
    ASSERT_TRUE(Send(E_Event_ProgramTuner, DEV_RX1_SYNTH, block));
    EXPECT_EQ(block.Get(Max2112Request::kProgrammed), 2150000000u);
    EXPECT_EQ(Writes("/sys/bus/i2c/devices/0-0060/"),
              (std::vector<std::string>{"pll_config=64", "ndivider=107", "baseband_gain=11",
                                        "baseband_lpf_3db=123", "nsynthesizer_mode=1", "cdrd=1",
                                        "vco_control=204", "test_modes=8",
                                        "ndivider_frac_ratio=524288", "charge_pump=1"}));
    // Integer mode when there is no fraction.
    files.ClearJournal();
    // 1,000 MHz is exactly 50 references, which leaves no fraction. The journal was emptied first
    // so that indexes 4 and 0 below count from this request's writes.
    block.Set(Max2112Request::kFrequency, 1000000000u);
    block.Set(Max2112Request::kBandwidth, 4000000u);
    ASSERT_TRUE(Send(E_Event_ProgramTuner, DEV_RX1_SYNTH, block));
    EXPECT_EQ(Writes("/sys/bus/i2c/devices/0-0060/").at(4), "nsynthesizer_mode=0");
    EXPECT_EQ(Writes("/sys/bus/i2c/devices/0-0060/").at(0), "pll_config=192");

    EventBlock other;
    EXPECT_FALSE(Send(E_Event_GetPgmOffset, DEV_RX1_SYNTH, other));  // not its event
}

// Pellam: no configuration, an event does nothing and fails. Ostro: only the control,
// everything answered true and nothing written.
TEST_F(Max2112TunerTest, BoardsWithoutTheChip)
{
    struct Case {
        int model;
        bool answered;
    } cases[] = {{128, false}, {139, true}};
    for (const Case& c : cases) {
        Program(c.model);
        EventBlock block;
        block.Set(Max2112Request::kFrequency, 1000000000u);
        EXPECT_EQ(Send(E_Event_ProgramTuner, DEV_RX1_SYNTH, block), c.answered) << c.model;
        // The return value differs between the two boards, so the unanswered word and the empty
        // journal are what show that nothing was programmed.
        EXPECT_EQ(block.Get(Max2112Request::kProgrammed), 0u);
        EXPECT_TRUE(files.Journal().empty());
        board->Release();
    }
}

// PowerUp keeps the gain found in the file and adds bit 4: 5 | 16 = 21. The id with 0x30 set
// selects 0-0061, a directory that has to be made here because Program is not used.
TEST_F(Max2112TunerTest, PowerUpSetsTheGainBit)
{
    Model(103);
    MakeDirs("/sys/bus/i2c/devices/0-0061/");
    ASSERT_TRUE(files.Store("/sys/bus/i2c/devices/0-0061/baseband_gain", "5"));
    ZentaMax2112Config config(0x30 | DEV_RX1_SYNTH);
    EXPECT_STREQ(config.GetPath(), "/sys/bus/i2c/devices/0-0061/");
    config.PowerUp();
    EXPECT_EQ(Writes("/sys/bus/i2c/devices/0-0061/"),
              (std::vector<std::string>{"shutdown=63", "baseband_gain=21"}));
}

}  // namespace
}  // namespace Corvane
