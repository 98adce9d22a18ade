/*
 * Checks the STV6111 from the synthesizer arithmetic to the files of its driver. ComputeStv6111 is
 * tested alone over its limits and charge-pump steps. The board tests tune through Tune, then look
 * at the answer words, the journal and the offset that a separate event reads back from the
 * control. The last two tests go around the board: one uses a configuration object directly, the
 * other a device whose creation fails.
 */
#include "rx/tuners/Stv6111Tuner.h"

#include "runtime/test/LogCapture.h"
#include "rx/tuners/test/TunerTestBoard.h"

namespace Corvane {
namespace {

const std::string kDir = "/proc/stv6111/rx1/";

class Stv6111TunerTest : public TunerTestBoard {
protected:
    // Sets each request word again on every call, which a reused block needs: a successful tuning
    // replaces the Hz in kTuneFrequency with kHz. The result only says that the event was handled;
    // whether the tuner was programmed is in kSuccess.
    bool Tune(EventBlock& block, uint32_t carrier, uint32_t tune, uint32_t sr = 30000000)
    {
        block.Set(TuningRequest::kRxFrequency, carrier);
        block.Set(TuningRequest::kTuneFrequency, tune);
        block.Set(TuningRequest::kSymbolRate, sr);
        block.Set(TuningRequest::kRollOff, 0.2f);
        block.Set(TuningRequest::kModeText, "dvbs2");
        return Send(E_Event_ProgramStv6111, DEV_RX1_STV6111, block);
    }
};

// The VCO is the tuning frequency times the divider, and n and f are its quotient by 13.5 MHz with
// 18 fractional bits: 1,000 MHz * 4 / 13.5 MHz = 296.2963, so n is 296 and f is 0.2963 * 262,144 =
// 77,672. Some fractions carry single-precision rounding: for 1,300 MHz exact arithmetic gives
// 48,545 where the row has 48,544, so a change of the floating-point type or of the order of
// operations can break rows.
TEST(Stv6111SettingTest, RangesDividerChargePumpAndFraction)
{
    struct Case {
        uint32_t e, sr;
        bool freq_ok, sr_ok;
        uint32_t divider, filter, icp, n, f;
    } cases[] = {
        {1000000000, 30000000, true, true, 4, 18, 5, 296, 77672},
        {949999999, 30000000, false, true, 0, 0, 0, 0, 0},
        {2150000001u, 30000000, false, true, 0, 0, 0, 0, 0},
        {1000000000, 999999, true, false, 4, 0, 0, 0, 0},
        {1000000000, 45000001, true, false, 4, 0, 0, 0, 0},
        // A negative filter code is 0.
        {1000000000, 1000000, true, true, 4, 0, 5, 296, 77672},
        {1000000000, 45000000, true, true, 4, 30, 5, 296, 77672},
        {950000000, 30000000, true, true, 4, 18, 5, 281, 126216},
        {1300000000, 30000000, true, true, 4, 18, 7, 385, 48544},
        {1300000001, 30000000, true, true, 2, 18, 0, 192, 155344},
        {2150000000u, 30000000, true, true, 2, 18, 6, 318, 135928},
        // Charge-pump steps by VCO frequency (kHz).
        {1349999999, 30000000, true, true, 2, 18, 0, 199, 262108},
        {1350000000, 30000000, true, true, 2, 18, 1, 200, 0},
        {1475000000, 30000000, true, true, 2, 18, 2, 218, 135928},
        {1650000000, 30000000, true, true, 2, 18, 3, 244, 116508},
        {1750000000, 30000000, true, true, 2, 18, 4, 259, 67960},
        {1850000000, 30000000, true, true, 2, 18, 5, 274, 19416},
        {2100000000, 30000000, true, true, 2, 18, 6, 311, 29128},
        {1200000000, 30000000, true, true, 4, 18, 7, 355, 145632},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.e);
        Stv6111Setting s = ComputeStv6111(c.e, c.sr, 0.2f);
        EXPECT_EQ(s.frequency_ok, c.freq_ok);
        EXPECT_EQ(s.symbol_rate_ok, c.sr_ok);
        // The remaining columns of a refused row are placeholders and are not compared.
        if (!s.frequency_ok || !s.symbol_rate_ok)
            continue;
        EXPECT_EQ(s.divider, c.divider);
        EXPECT_EQ(s.filter, c.filter);
        EXPECT_EQ(s.icp, c.icp);
        EXPECT_EQ(s.n, c.n);
        EXPECT_EQ(s.f, c.f);
    }
    // The VCO never falls below 2.6 GHz inside the range, so the all-ones pump is never
    // reached; 2.6 GHz exactly is step 0.
    EXPECT_EQ(ComputeStv6111(1300000001, 30000000, 0.2f).vco_khz, 2600000.0f);
}

TEST_F(Stv6111TunerTest, ProgramsThePllAndAnswersTheOffset)
{
    Program(139);
    ASSERT_TRUE(files.Store(kDir + "RSTV6111_CTRL1", "100"));
    EventBlock block;
    ASSERT_TRUE(Tune(block, 999998762, 1000000000));
    EXPECT_EQ(block.Get(TuningRequest::kSuccess), 1);
    EXPECT_EQ(block.Get(TuningRequest::kTuneFrequency), 1000000u);  // kHz
    // The 18 bits are spread over three fields of 7, 8 and 3 bits: 77,672 becomes F_L 104, F_M 94
    // and F_H 2. In the same way n = 296 is written as 40 in the low byte and 1 above it.
    uint32_t f = 77672;
    EXPECT_EQ(Writes(kDir),
              (std::vector<std::string>{
                  "RSTV6111_CTRL1=100", "RSTV6111_CTRL2=65", "RSTV6111_CTRL3=143",
                  "RSTV6111_CTRL11=17", "RSTV6111_TEST1=0", "RSTV6111_TEST2=0",
                  "RSTV6111_TEST3=0", "RSTV6111_TEST4=0", "RSTV6111_TEST5=128",
                  "FSTV6111_N_LSB=40", "FSTV6111_N_MSB=1",
                  "FSTV6111_F_L=" + std::to_string(f & 0x7F),
                  "FSTV6111_F_M=" + std::to_string((f >> 7) & 0xFF),
                  "FSTV6111_F_H=" + std::to_string(f >> 15), "FSTV6111_PLL_ICP=5",
                  "FSTV6111_BB_FILT_SEL=18", "FSTV6111_LO_DIV=1", "FSTV6111_LNA_AGC_REF=2",
                  "FSTV6111_TCAL=1", "FSTV6111_VCO_CAL_START=1", "FSTV6111_BB_CAL_START=1",
                  "FSTV6111_ID=5"}));
    // The local oscillator is 999,999,996.185 Hz: the offset truncates toward zero.
    EventBlock offset;
    // 999,998,762 - 999,999,996.185 is -1,234.185, and the second request gives +1,234.815. The
    // two signs together pin truncation: rounding down would give -1,235 for the first, and
    // rounding to nearest 1,235 for the second.
    ASSERT_TRUE(Send(E_Event_GetStv6111Frequency, DEV_RX1_STV6111, offset));
    EXPECT_EQ(offset.Get(Slots::kDouble0), -1234.0);
    ASSERT_TRUE(Tune(block, 1000001231, 1000000000));
    Send(E_Event_GetStv6111Frequency, DEV_RX1_STV6111, offset);
    EXPECT_EQ(offset.Get(Slots::kDouble0), 1234.0);
    // Divider 2 writes LO_DIV 0.
    files.ClearJournal();
    ASSERT_TRUE(Tune(block, 1500000000, 1500000000));
    // 1,500 MHz lies above the 1,300 MHz limit of divider 4.
    EXPECT_EQ(files.WritesTo(kDir + "FSTV6111_LO_DIV"), std::vector<std::string>{"0"});
}

TEST_F(Stv6111TunerTest, RefusesOutOfRangeRequests)
{
    Program(139);
    struct Case {
        uint32_t e, sr;
        const char* line;
    } cases[] = {
        {949999999, 30000000, "1:Desired freq out of range!\n"},
        {2150000001u, 30000000, "1:Desired freq out of range!\n"},
        {1000000000, 999999, "1:symRate out of range!\n"},
        {1000000000, 45000001, "1:symRate out of range!\n"},
    };
    // The limits themselves are accepted, so the cases lie one unit outside them. kSuccess starts
    // at 1 to show that the refusal clears it.
    for (const Case& c : cases) {
        EventBlock block;
        block.Set(TuningRequest::kSuccess, uint8_t{1});
        LogCapture log;
        ASSERT_TRUE(Tune(block, c.e, c.e, c.sr));
        EXPECT_EQ(block.Get(TuningRequest::kSuccess), 0) << c.e;
        EXPECT_TRUE(log.Has(c.line)) << log.Text();
        // Still in Hz: the range check comes before the word is turned into kHz.
        EXPECT_EQ(block.Get(TuningRequest::kTuneFrequency), c.e);
        // The journal is not emptied between cases, so this covers the earlier refusals too.
        EXPECT_TRUE(files.Journal().empty());
    }
}

TEST_F(Stv6111TunerTest, Ctrl3AndTheRegisterDump)
{
    Program(139);
    EventBlock block;
    ASSERT_TRUE(Send(E_Event_SetStv6111Ctrl3, DEV_RX1_STV6111, block));
    EXPECT_EQ(files.WritesTo(kDir + "RSTV6111_CTRL3"), std::vector<std::string>{"175"});
    ASSERT_TRUE(Send(E_Event_GetStv6111Ctrl3, DEV_RX1_STV6111, block));
    // 175 is 0xAF, and its low five bits are 15. The read finds the value that the event before it
    // wrote.
    EXPECT_EQ(block.Get(Slots::kWord0), 175u & 0x1F);

    // The dump prints values in hexadecimal, hence af for 175, and leaves out entries that were
    // not written, so CTRL3 has to be written first.
    LogCapture log;
    board->DumpDevice(DEV_RX1_STV6111);
    EXPECT_TRUE(log.Has("1:name RSTV6111_CTRL3 && val =af \n")) << log.Text();
    EXPECT_FALSE(log.HasPart("RSTV6111_CTRL4"));  // never written

    // The same device id with 0x30 set selects the second receiver's directory.
    OstroStv6111Config second(0x30 | DEV_RX1_STV6111);
    EXPECT_STREQ(second.GetPath(), "/proc/stv6111/rx2/");
}

// The configuration reaches its first entry by index and by name; an unknown name is no
// entry at all.
TEST_F(Stv6111TunerTest, FirstEntryAndUnknownNames)
{
    Program(139);
    OstroStv6111Config config(DEV_RX1_STV6111);
    // Index 0 is a valid entry, so a check that takes 0 for "not found" would fail here; only -1
    // means that. The name comes from the table, which keeps the test independent of which entry
    // stands first.
    const char* first = OstroStv6111Config::NameOf(0);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(files.Store(kDir + first, "100"));
    // Emptied after the preparation, so that the check below speaks only for the read and the
    // refused write.
    files.ClearJournal();
    uint32_t value = 0;
    EXPECT_TRUE(config.Read(0, &value));
    EXPECT_EQ(value, 100u);
    EXPECT_EQ(OstroStv6111Config::IndexOf("RSTV6111_NO_SUCH"), -1);
    EXPECT_FALSE(config.Write("RSTV6111_NO_SUCH", 5));
    EXPECT_TRUE(files.Journal().empty());
    EXPECT_TRUE(config.Write(first, 7));
    EXPECT_EQ(files.WritesTo(kDir + first), std::vector<std::string>{"7"});
}

// Off the Ostro board the device has no configuration: tuning answers false and writes
// nothing.
TEST_F(Stv6111TunerTest, WithoutAConfigurationTuningFails)
{
    Program(128);
    Stv6111Device device(board, DEV_RX1_STV6111, 4);
    EXPECT_FALSE(device.Create(MakeOptions("")));
    // Init and the event follow although Create failed: a device left without its configuration
    // must still answer a request, with false, instead of using the absent one.
    device.Init();
    EventBlock block;
    block.Set(TuningRequest::kRxFrequency, 1000000000u);
    block.Set(TuningRequest::kTuneFrequency, 1000000000u);
    block.Set(TuningRequest::kSymbolRate, 30000000u);
    EXPECT_FALSE(device.HandleEvent(E_Event_ProgramStv6111, block.Data()));
    EXPECT_TRUE(files.Journal().empty());
}

}  // namespace
}  // namespace Corvane
