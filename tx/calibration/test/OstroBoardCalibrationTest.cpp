/*
 * Exercises OstroBoardCalibration on a small calibration tree: step selection, record lookup per
 * band, modulation offsets, I/Q and phase/gain lookup, and the message of each failing load stage.
 * File() builds the tree and Loaded() hands each test its own loaded object, so the expected
 * numbers trace back to the values in File().
 */
#include "tx/calibration/OstroBoardCalibration.h"

#include "runtime/test/LogCapture.h"
#include "tx/calibration/test/CalibrationTestBoard.h"

namespace Corvane {
namespace {

// One attenuation record. The step values are nominal unless bit1 replaces the 1 dB one, and the
// power is what the tests use to tell records apart.
std::string Record(const char* mhz, int band, const char* power, const char* bit1 = "1.0")
{
    return std::string("<frequency_settings><frequency>") + mhz + "</frequency><frequency_band>" +
           std::to_string(band) +
           "</frequency_band><initial_atten>3</initial_atten>"
           "<power_in_dbm_at_tx>" +
           power + "</power_in_dbm_at_tx><atten1-1dB>" + bit1 +
           "</atten1-1dB><atten1-2dB>2.0</atten1-2dB><atten1-4dB>4.0</atten1-4dB>"
           "<atten1-8dB>8.0</atten1-8dB><atten1-16dB>16.0</atten1-16dB><atten1-32dB>32.0</"
           "atten1-32dB>"
           "</frequency_settings>";
}

// Holds a repeated frequency in both sections, because the rules differ: the later 1200 MHz
// attenuation record wins, but the first 1100 MHz csis record does.
std::string File()
{
    return "<ostro><calibration_version>2</calibration_version>"
           "<board_info><model_number>139</model_number><serial_number>5</serial_number>"
           "<ncr_pwm_dac>0x7F00</ncr_pwm_dac></board_info><attenuation_settings>" +
           Record("1000.0", 1, "20.0") + Record("1200.0", 1, "10.0", "3.0") +
           Record("1200.0", 1, "12.0") +  // replaces the one before
           Record("1500.0", 2, "5.0") +
           "</attenuation_settings><csis_setting>"
           "<frequency_settings><frequency>1000</frequency><iq_offset>0x03FF0001</iq_offset>"
           "<amp_phase_correction>0x40000010</amp_phase_correction></frequency_settings>"
           "<frequency_settings><frequency>1100</frequency><iq_offset>0x00100020</iq_offset>"
           "<amp_phase_correction>0x3F000020</amp_phase_correction></frequency_settings>"
           "<frequency_settings><frequency>1100</frequency><iq_offset>0</iq_offset>"
           "<amp_phase_correction>0</amp_phase_correction></frequency_settings>"
           "</csis_setting></ostro>";
}

class OstroBoardCalibrationTest : public CalibrationTestBoard {
protected:
    OstroBoardCalibration Loaded()
    {
        OstroBoardCalibration cal;
        TreeOptions tree = Tree(File());
        LogCapture log;
        EXPECT_TRUE(cal.Load(&tree));
        EXPECT_TRUE(log.HasPart(" Cal file loaded\n")) << log.Text();
        return cal;
    }
};

TEST_F(OstroBoardCalibrationTest, SelectsTheClosestStepAndHalfStep)
{
    // Power 10.0 here and a request of 10.0 - d below make d the attenuation asked for.
    OstroFrequencyRecord nominal;
    nominal.power_at_tx = 10.0;
    struct Case {
        double d;
        int steps;
        // A remainder of 0.3 sets the half step after 5 steps, but 0.3 alone gives nothing, and a
        // remainder of 0.25 leaves it off. At 0.75 one full step is chosen instead. A request of
        // 100 ends at 47 steps plus the half step, and negative requests give none.
        bool half;
    } cases[] = {{5.3, 5, true},  {5.25, 5, false}, {0.3, 0, false},  {100, 47, true},
                 {0.0, 0, false}, {-2.0, 0, false}, {0.75, 1, false}, {1.5, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        // Start values that differ from the expected ones wherever possible, so an output left
        // unwritten shows up.
        int steps = -1;
        bool half = true;
        OstroBoardCalibration::SelectAtten(nominal, 10.0 - c.d, &steps, &half);
        EXPECT_EQ(c.steps, steps);
        EXPECT_EQ(c.half, half);
    }
}

TEST_F(OstroBoardCalibrationTest, RecordsPerBandClampedAndInterpolated)
{
    OstroBoardCalibration cal = Loaded();
    EXPECT_EQ(0x7F00, cal.GetRefClockDac());
    OstroFrequencyRecord r;
    ASSERT_TRUE(cal.RecordAt(1, 1200.0, &r));
    EXPECT_DOUBLE_EQ(12.0, r.power_at_tx);  // the later record of 1200 MHz
    ASSERT_TRUE(cal.RecordAt(1, 1100.0, &r));
    // Midway between 20.0 at 1000 MHz and 12.0 at 1200 MHz. The replaced 1200 MHz record, with
    // 10.0, would have given 15.0.
    EXPECT_DOUBLE_EQ(16.0, r.power_at_tx);
    // The looked-up record does not carry the band number it was found under.
    EXPECT_EQ(0, r.band);
    EXPECT_EQ(3, r.initial_atten);
    // Beyond either end the nearest record is used as it is; the line is not extended.
    ASSERT_TRUE(cal.RecordAt(1, 3000.0, &r));
    EXPECT_DOUBLE_EQ(12.0, r.power_at_tx);
    ASSERT_TRUE(cal.RecordAt(1, 100.0, &r));
    EXPECT_DOUBLE_EQ(20.0, r.power_at_tx);
    // A band without records makes the lookup fail.
    EXPECT_FALSE(cal.RecordAt(7, 1000.0, &r));
}

// The frequency is exactly that of the 1000 MHz record, so every row starts from 20.0 and the
// differences come from the power and the modulation code. Code 3 shifts nothing, code 2 raises
// the target by 1.07 and code 6 lowers it by 3.75.
TEST_F(OstroBoardCalibrationTest, ComputeAttenWithModulationOffsets)
{
    OstroBoardCalibration cal = Loaded();
    struct Case {
        double dbm;
        int mod;
        int steps;
        bool half;
    } cases[] = {
        {14.7, 3, 5, true},    // 20 - 14.7 = 5.3
        {12.93, 2, 6, false},  // target 14.0: d 6.0
        {14.0, 6, 10, false},  // target 10.25: d 9.75 -> 10 (tie goes to the larger count)
        {25.0, 3, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dbm);
        int steps = -1;
        bool half = true;
        cal.ComputeAtten(1000000000.0, c.dbm, &steps, &half, c.mod, 1);
        EXPECT_EQ(c.steps, steps);
        EXPECT_EQ(c.half, half);
    }
    int steps = -1;
    bool half = true;
    cal.ComputeAtten(1000000000.0, 0.0, &steps, &half, 0, 9);  // no band 9: nothing written
    EXPECT_EQ(-1, steps);
}

TEST_F(OstroBoardCalibrationTest, CarrierSuppressionAndPhaseGain)
{
    OstroBoardCalibration cal = Loaded();
    short q = 0, i = 0;
    cal.ComputeCarrierSuppression(1000000000u, &q, &i);
    // The stored half word is 0x03FF, which reads as -1 the way a ten-bit signed field does; as a
    // 16-bit value it would be 1023.
    EXPECT_EQ(-1, q);
    EXPECT_EQ(1, i);
    cal.ComputeCarrierSuppression(1050000000u, &q, &i);
    // The step of 8.5 is cut to 8 before -1 is added.
    EXPECT_EQ(7, q);   // -1 + 5000 * 17 / 10000
    EXPECT_EQ(16, i);  // 1 + 5000 * 31 / 10000
    int phase = 0, gain = 0;
    cal.ComputePhaseGainImbalance(1100000000u, &phase, &gain);
    EXPECT_EQ(0x20, phase);  // the first 1100 MHz record
    EXPECT_EQ(0x3F00, gain);
    // Above the last csis record its values still apply.
    cal.ComputePhaseGainImbalance(2000000000u, &phase, &gain);
    EXPECT_EQ(0x20, phase);
    EXPECT_EQ("", cal.Print());
}

TEST_F(OstroBoardCalibrationTest, LoadMessages)
{
    // Each row gets past the stages of the rows before it and fails at the next one, which also
    // fixes the order of the stages. The third row shows that a missing board_info is accepted,
    // and the last that an empty attenuation_settings is.
    struct Case {
        std::string xml;
        const char* line;
    } cases[] = {
        {"<o/>", "0:Loading at version failed\n"},
        {"<o><calibration_version>1</calibration_version><board_info/></o>",
         "0:Loading at model number failed\n"},
        {"<o><calibration_version>1</calibration_version></o>",
         "0:Loading at attenuation settings failed\n"},
        {"<o><calibration_version>1</calibration_version><attenuation_settings>"
         "<frequency_settings><frequency>1</frequency><frequency_band>1</frequency_band>"
         "<initial_atten>1</initial_atten><power_in_dbm_at_tx>1</power_in_dbm_at_tx>"
         "</frequency_settings></attenuation_settings></o>",
         "0:ostro_board_cal:"},
        {"<o><calibration_version>1</calibration_version><attenuation_settings/>"
         "<csis_setting><frequency_settings><frequency>1</frequency></frequency_settings>"
         "</csis_setting></o>",
         "0:Failed to load iq dc offset\n"},
    };
    for (const Case& c : cases) {
        OstroBoardCalibration cal;
        TreeOptions tree = Tree(c.xml);
        LogCapture log;
        EXPECT_FALSE(cal.Load(&tree)) << c.xml;
        // Matches part of the log only, so the row for the incomplete attenuation record needs
        // just the start of its line.
        EXPECT_TRUE(log.HasPart(c.line)) << log.Text();
    }
}

TEST_F(OstroBoardCalibrationTest, LoadsTheFactoryFile)
{
    // Must run before BoardFile() writes the file, as it checks that Load() fails without one.
    OstroBoardCalibration missing;
    EXPECT_FALSE(missing.Load());
    BoardFile(OstroBoardCalibration::kPath, File());
    OstroBoardCalibration cal;
    EXPECT_TRUE(cal.Load());
    EXPECT_EQ(0x7F00, cal.GetRefClockDac());
}

}  // namespace
}  // namespace Corvane
