/*
 * Checks the Zenta calibration against one fixed XML file with two low-band records and one
 * high-band record, plus small broken trees for the failures. The tests build on each other's
 * ground: first the records and their offsets, then the attenuator table and the part number
 * adjustment, then power against ALC word, and at last the two computations that join them. Powers
 * and attenuations are integers in hundredths of a dB. Some calls read the ALC word an earlier
 * call left in the object, so their order within a test matters.
 */
#include "tx/calibration/ZentaBoardCalibration.h"

#include "runtime/test/LogCapture.h"
#include "tx/calibration/test/CalibrationTestBoard.h"

namespace Corvane {
namespace {

// Two low-band records (1000 and 1100 MHz) and one high-band record.
const char kFile[] = R"(<cal>
  <board_info>
    <reference_clock_dac>0x7abc</reference_clock_dac>
    <freq_band_crossover>1500000000</freq_band_crossover>
    <phase_amp_comp_band2>0x3ff0fff0</phase_amp_comp_band2>
  </board_info>
  <frequency_settings>
    <frequency>1000</frequency>
    <iq_offset>0xfffe0003</iq_offset>
    <power_settings><power>-10.0</power><alcdac>1000</alcdac></power_settings>
    <power_settings><power>0.0</power><alcdac>2000</alcdac></power_settings>
    <power_settings><power>5.0</power><alcdac>0xBB8</alcdac></power_settings>
  </frequency_settings>
  <frequency_settings>
    <frequency>1100</frequency>
    <iq_offset>0x000A0005</iq_offset>
    <power_settings><power>-8.0</power><alcdac>1200</alcdac></power_settings>
    <power_settings><power>2.0</power><alcdac>2200</alcdac></power_settings>
    <power_settings><power>7.0</power><alcdac>3200</alcdac></power_settings>
    <attenuation_settings><atten6>16.0</atten6></attenuation_settings>
  </frequency_settings>
  <frequency_settings>
    <frequency_band>2</frequency_band>
    <frequency>1600</frequency>
    <iq_offset>7</iq_offset>
    <power_settings><power>1.0</power><alcdac>500</alcdac></power_settings>
  </frequency_settings>
  <frequency_settings>
    <frequency>1000</frequency>
    <iq_offset>0x00010001</iq_offset>
  </frequency_settings>
</cal>)";

class ZentaBoardCalibrationTest : public CalibrationTestBoard {
protected:
    void SetUp() override
    {
        CalibrationTestBoard::SetUp();
        // This part number gets no power adjustment, so a test that sets no other part sees the
        // plain table values.
        Model(103, "ASSY-0040-01");
    }
    ZentaBoardCalibration Loaded()
    {
        ZentaBoardCalibration cal;
        TreeOptions tree = Tree(kFile);
        EXPECT_TRUE(cal.Load(&tree));
        return cal;
    }
};

TEST_F(ZentaBoardCalibrationTest, LoadsRecordsInTheirBandsFirstOneKept)
{
    ZentaBoardCalibration cal = Loaded();
    EXPECT_EQ(0x7abc, cal.GetRefClockDac());
    EXPECT_EQ(1500000000, cal.GetFreqBandCrossover());
    int q = 99, i = 99;
    // The halves of iq_offset are signed 16-bit numbers, q high and i low: 0xfffe0003 gives -2 and
    // 3. The later 1000 MHz record would have given 1 and 1.
    cal.ComputeCarrierSuppression(1000000000u, &q, &i, false);
    EXPECT_EQ(-2, q);  // the first 1000 MHz record
    EXPECT_EQ(3, i);
    cal.ComputeCarrierSuppression(1050000000u, &q, &i, false);
    EXPECT_EQ(4, q);  // -2 + 50 * 12 / 100
    EXPECT_EQ(4, i);
    cal.ComputeCarrierSuppression(2000000000u, &q, &i, false);  // clamped: the last record
    EXPECT_EQ(10, q);
    // The last argument picks the band, and the frequency does not override it: 900 MHz with the
    // high band asked for still uses the 1600 MHz record.
    cal.ComputeCarrierSuppression(900000000u, &q, &i, true);  // the high band's only record
    EXPECT_EQ(0, q);
    EXPECT_EQ(7, i);
    // The high band is printed before the low one, although the file has it later. Frequencies are
    // kept in units of 100 kHz, so 1600 MHz prints as 16000.
    std::string text = cal.Print();
    EXPECT_EQ(
        0u,
        text.find("[CALIBRATION_DATA]\n\tref_clock_dac = 0x7abc\n[FREQUENCY_SETTINGS]\n"
                  "\tfrequency = 16000\n\tq_offset = 0\n\ti_offset = 7\n\t[POWER_SETTINGS]\n"
                  "\t\tpower = 100\n\t\talcdac = 500\n[FREQUENCY_SETTINGS]\n\tfrequency = 10000\n"))
        << text;
}

// The 1000 MHz record has no attenuation settings, so the default table answers, with 50
// hundredths for each step of the code. A wanted value goes to the nearest code, a tie going up:
// 24 gives 0, 25 gives 1, 74 gives 1 and 75 gives 2. Beyond 3150 the code stays at 63.
TEST_F(ZentaBoardCalibrationTest, DefaultAttenuationTableLookups)
{
    ZentaBoardCalibration cal = Loaded();
    struct Case {
        int wanted, code;
    } cases[] = {{20, 0}, {24, 0},  {25, 1},    {30, 1},   {74, 1},
                 {75, 2}, {300, 6}, {3150, 63}, {5000, 63}};
    for (const Case& c : cases)
        EXPECT_EQ(c.code, cal.LookupAttenCode(1000000000u, false, c.wanted)) << c.wanted;
    EXPECT_EQ(50, cal.AttenForCode(1000000000u, false, 1));
    EXPECT_EQ(3150, cal.AttenForCode(1000000000u, false, 63));
    EXPECT_EQ(0, cal.AttenForCode(1000000000u, false, 0));
    // The code's bits add up: 6 is 4 + 2, thus 200 + 100.
    EXPECT_EQ(300, cal.AttenForCode(1000000000u, false, 6));
    EXPECT_FLOAT_EQ(31.5f, cal.InterpolateFloatAtFrequency(1000000000u, false));
    // atten6 16.0 without atten_all: code 63 is 1600 + 1550.
    EXPECT_FLOAT_EQ(31.5f, cal.InterpolateFloatAtFrequency(1100000000u, false));
}

// Only a part number with the ASSY- prefix and 0039 or 039 moves the value, by 100 and for
// modulations 8 and 0 but not 2.
TEST_F(ZentaBoardCalibrationTest, PartNumberAdjustment)
{
    struct Case {
        const char* part;
        int mod;
        int adjusted;
    } cases[] = {
        {"ASSY-0039-01", 8, 400}, {"ASSY-039-01", 0, 400}, {"ASSY-0039-01", 2, 300},
        {"ASSY-0040-01", 8, 300}, {"0039-01", 8, 300},
    };
    for (const Case& c : cases) {
        Model(103, c.part);
        EXPECT_EQ(c.adjusted, ZentaBoardCalibration::AdjustForPartNumber(c.mod, true, 300))
            << c.part;
        // The other direction subtracts the same 100: where 300 became 400 it now becomes 200, and
        // an unadjusted 300 stays 300.
        EXPECT_EQ(600 - c.adjusted, ZentaBoardCalibration::AdjustForPartNumber(c.mod, false, 300));
    }
    Model(103, "ASSY-0039-01");
    ZentaBoardCalibration cal = Loaded();
    // LookupPowerSetting applies the adjustment before the table lookup, so 300 with modulation 8
    // must match a plain lookup of 400. Modulation 2 leaves 300, which is code 6.
    EXPECT_EQ(cal.LookupAttenCode(1000000000u, false, 400),
              cal.LookupPowerSetting(1000000000u, false, 300, 8));
    EXPECT_EQ(6, cal.LookupPowerSetting(1000000000u, false, 300, 2));
}

TEST_F(ZentaBoardCalibrationTest, PowerAndAlcAlongBothAxes)
{
    ZentaBoardCalibration cal = Loaded();
    // At 1000 MHz: the record's own line; below its lowest power the line goes on.
    EXPECT_EQ(2000, cal.InterpolateAtFrequency(1000000000u, 0, false));
    EXPECT_EQ(1500, cal.InterpolateAtFrequency(1000000000u, -500, false));
    // The first segment rises by 1000 words over 1000 hundredths, so 500 below the lowest power
    // takes 500 off the word 1000.
    EXPECT_EQ(500, cal.InterpolateAtFrequency(1000000000u, -1500, false));
    // Half way to 1100 MHz: A1 = -900, B1 = 1100, A2 = 100, B2 = 2100.
    EXPECT_EQ(1600, cal.InterpolateAtFrequency(1050000000u, -400, false));
    // The inverse lookup must lead back to the power just used.
    EXPECT_EQ(-400, cal.PowerForAlcDac(1050000000u, 1600, false));
    int max = 0, min = 0;
    // The limits are interpolated too: (500 + 700) / 2 = 600 at the top.
    cal.GetBracketingValues(1050000000u, false, &max, &min);
    EXPECT_EQ(600, max);
    EXPECT_EQ(-900, min);
    EXPECT_EQ(-900, cal.GetMinPowerAtFrequency(1050000000u, false, 0));
    // FindAlcDac gives the word that belongs to the lowest power at this frequency.
    EXPECT_EQ(1100, cal.FindAlcDac(1050000000u, false));
    // One record, one power: that record's value everywhere.
    EXPECT_EQ(500, cal.InterpolateAtFrequency(1900000000u, 300, true));
    EXPECT_EQ(500, cal.FindAlcDac(100000000u, true));
}

TEST_F(ZentaBoardCalibrationTest, ComputeAttenRunsTheAlcWithinItsRange)
{
    ZentaBoardCalibration cal = Loaded();
    // Without an initial attenuation the ALC alone has to reach the target while it can.
    cal.SetInitAtten(0);
    int alc = -1, atten = -1;
    // Above the ALC's reach: the ALC at its highest power, the attenuator does nothing.
    cal.ComputeAtten(1000000000u, 9.0, &alc, &atten, false, false, 2);
    EXPECT_EQ(3000, alc);
    EXPECT_EQ(0, atten);
    // Inside: the ALC at the target.
    cal.ComputeAtten(1000000000u, 0.0, &alc, &atten, false, false, 2);
    EXPECT_EQ(2000, alc);
    EXPECT_EQ(0, atten);
    // Below the lowest power: the ALC at its lowest, the difference attenuated (3.00 dB:
    // between codes 4 and 8: r = 64 + (300-200)*(128-64)/(400-200) = 96 -> 6).
    cal.ComputeAtten(1000000000u, -13.0, &alc, &atten, false, false, 2);
    // The lowest power is -1000 and the target -1300, which leaves 300 for the attenuator.
    EXPECT_EQ(1000, alc);
    EXPECT_EQ(6, atten);
    EXPECT_EQ(0xA000, cal.GetLastAlcDac());  // ComputeAtten keeps the last word
    // Holding the ALC: its word is kept, only the code is computed.
    cal.ComputeAtten(1000000000u, -13.0, &alc, &atten, true, false, 2);
    EXPECT_EQ(0xA000, alc);
}

// The initial attenuation is added to the target to get the ALC power, and the attenuation the
// chosen code really gives then sets the final ALC word. Unlike ComputeAtten, this method stores
// that word, and the held call at the end depends on it.
TEST_F(ZentaBoardCalibrationTest, ComputeAlcAttenReplacesTheWantedStepByTheReal)
{
    ZentaBoardCalibration cal = Loaded();
    cal.SetInitAtten(2);  // 200 hundredths
    int alc = -1, atten = -1;
    cal.ComputeAlcAtten(1000000000u, -1.0, &alc, &atten, false, false);
    // l = -100 + 200 = 100, inside: attenuation 200 -> code 4 (exactly 200): ALC power 100.
    EXPECT_EQ(4, atten);
    // Power 100 lies a fifth of the way from 0 to 500, so the word is 2000 + 1000 / 5.
    EXPECT_EQ(2200, alc);
    EXPECT_EQ(2200, cal.GetLastAlcDac());
    // The target with the initial attenuation is 1100, beyond the highest power of 500, so the ALC
    // stops at its top word and the attenuator gives way to 0.
    cal.ComputeAlcAtten(1000000000u, 9.0, &alc, &atten, false, false);
    EXPECT_EQ(0, atten);  // max(0, 500 - 900)
    EXPECT_EQ(3000, alc);
    // This relies on the word 3000 stored by the previous call. Between codes 8 and 16 the 500
    // wanted gives 128 + (500 - 400) * (256 - 128) / (800 - 400) = 160, and 160 / 16 is 10.
    cal.ComputeAlcAtten(1000000000u, 0.0, &alc, &atten, true, false);
    EXPECT_EQ(3000, alc);  // held
    EXPECT_EQ(10, atten);  // p = 500 at word 3000: 5.00 dB wanted, between codes 8 and 16
}

TEST_F(ZentaBoardCalibrationTest, PhaseGainBands)
{
    ZentaBoardCalibration fresh;
    // Starting from 1 shows that the defaults are really written.
    int phase = 1, gain = 1;
    fresh.ComputePhaseGainImbalance(1500000000u, &phase, &gain);  // before a load: defaults
    EXPECT_EQ(0, phase);
    EXPECT_EQ(0x4000, gain);
    ZentaBoardCalibration cal = Loaded();
    // The nearest band centre, a tie going up.
    struct Case {
        unsigned hz;
        int phase;
        int band;
    } cases[] = {{1050000000u, -16, 1}, {1049999999u, 0, 0}, {1149999999u, -16, 1},
                 {1150000000u, 0, 2},   {999000000u, 0, 0},  {2500000000u, 0, 10},
                 {1649999999u, 0, 6},   {1650000000u, 0, 7}};
    for (const Case& c : cases) {
        LogCapture log;
        cal.ComputePhaseGainImbalance(c.hz, &phase, &gain);
        EXPECT_EQ(c.phase, phase) << c.hz;
        EXPECT_TRUE(log.HasPart("Band = " + std::to_string(c.band) + " ")) << log.Text();
    }
    LogCapture log;
    cal.ComputePhaseGainImbalance(1050000000u, &phase, &gain);
    EXPECT_EQ(0x3ff0, gain);
    // The negative phase is logged sign-extended to 32 bits, -16 as 0xFFFFFFF0.
    EXPECT_TRUE(log.Has("0:Band = 1 phase =0xFFFFFFF0 gain = 0x00003FF0\n")) << log.Text();
}

// Here an empty root is already a failure, since the reference clock DAC is required. A frequency
// without its iq_offset and a power without its alcdac fail the load as well.
TEST_F(ZentaBoardCalibrationTest, LoadFailures)
{
    struct Case {
        const char* xml;
        const char* line;
    } cases[] = {
        {"<c/>", "0:zenta_board_cal:"},
        {"<c><board_info/></c>", "0:zenta_board_cal:"},
        {"<c><board_info><reference_clock_dac>1</reference_clock_dac></board_info>"
         "<frequency_settings><frequency>1</frequency></frequency_settings></c>",
         "0:\nchild not true zenta_board_cal:"},
        {"<c><board_info><reference_clock_dac>1</reference_clock_dac></board_info>"
         "<frequency_settings><frequency>1</frequency><iq_offset>1</iq_offset>"
         "<power_settings><power>1</power></power_settings></frequency_settings></c>",
         "0:zenta_board_cal:"},
    };
    for (const Case& c : cases) {
        ZentaBoardCalibration cal;
        TreeOptions tree = Tree(c.xml);
        LogCapture log;
        EXPECT_FALSE(cal.Load(&tree)) << c.xml;
        EXPECT_TRUE(log.HasPart(c.line)) << log.Text();
    }
}

TEST_F(ZentaBoardCalibrationTest, LoadsTheInstalledFile)
{
    ZentaBoardCalibration missing;
    {
        LogCapture log;
        EXPECT_FALSE(missing.Load());
        EXPECT_TRUE(log.HasPart("0:Failed to load calibration file: ")) << log.Text();
    }
    BoardFile(ZentaBoardCalibration::kPath, kFile);
    ZentaBoardCalibration cal;
    LogCapture log;
    EXPECT_TRUE(cal.Load());
    EXPECT_TRUE(log.Has("0:Loaded board Calibration\n")) << log.Text();
    EXPECT_EQ(0x7abc, cal.GetRefClockDac());
}

}  // namespace
}  // namespace Corvane
