/*
 * Checks the Pellam calibration by loading small XML trees built in memory and comparing its
 * lookups with values worked out by hand. File() makes the XML, Loaded() turns it into a
 * calibration and Atten() asks for the attenuator pair at one frequency, so the attenuator tests
 * vary the mid-band pair, the power and the modulation. The algorithm has to be chosen after a
 * load, because loading puts it back. The last test goes through files at the board's paths
 * instead, where a temporary file competes with the installed one.
 */
#include "tx/calibration/PellamBoardCalibration.h"

#include <sys/stat.h>
#include <unistd.h>

#include "runtime/test/LogCapture.h"
#include "tx/calibration/test/CalibrationTestBoard.h"

namespace Corvane {
namespace {

// Frequencies are given in MHz and powers in dB, but the calibration keeps integers in units of 10
// kHz and hundredths of a dB: 1200.0 becomes 120000 and 5.0 becomes 500. The low half of a
// correction word is a signed phase, so 0xFFF0 in band 2 means -16. The third frequency record
// repeats 1000 MHz with a zero offset and must not replace the first.
std::string File(int atten1, int atten2, const char* ncr = "0x7000")
{
    return std::string("<pellam><board_info><ncr_pwm_dac>") + ncr +
           "</ncr_pwm_dac><mod_error>0.3</mod_error>"
           "<amp_phase_correction_band1>0x40010002</amp_phase_correction_band1>"
           "<amp_phase_correction_band2>0x3FF0FFF0</amp_phase_correction_band2>"
           "</board_info>"
           "<frequency_settings><frequency>1000</frequency><iq_offset>0x03FF0001</iq_offset></"
           "frequency_settings>"
           "<frequency_settings><frequency>1100</frequency><iq_offset>0x01FF0200</iq_offset></"
           "frequency_settings>"
           "<frequency_settings><frequency>1000</frequency><iq_offset>0</iq_offset></"
           "frequency_settings>"
           "<power_sweep><midband_attenuation_settings><atten1>" +
           std::to_string(atten1) + "</atten1><atten2>" + std::to_string(atten2) +
           "</atten2></midband_attenuation_settings>"
           "<frequency_settings><frequency>1200.0</frequency><power_delta>5.0</power_delta></"
           "frequency_settings>"
           "</power_sweep></pellam>";
}

class PellamBoardCalibrationTest : public CalibrationTestBoard {
protected:
    PellamBoardCalibration Loaded(int atten1, int atten2)
    {
        PellamBoardCalibration cal;
        TreeOptions tree = Tree(File(atten1, atten2));
        EXPECT_TRUE(cal.Load(&tree));
        return cal;
    }
    // The attenuators for a power at 1200 MHz (power_delta 500) with modulation 3 (no offset).
    std::pair<int, int> Atten(PellamBoardCalibration& cal, double dbm, int mod_code = 3)
    {
        // No expected pair contains -7, so a call that leaves the outputs unwritten shows up as a
        // mismatch.
        int a1 = -7, a2 = -7;
        cal.ComputeAtten(1200000000u, dbm, &a1, &a2, mod_code);
        return {a1, a2};
    }
};

TEST_F(PellamBoardCalibrationTest, TenBitOffsetsAndTheFirstRecordKept)
{
    PellamBoardCalibration cal = Loaded(0, 0);
    EXPECT_EQ(0x7000, cal.GetRefClockDac());
    short q = 0, i = 0;
    // The halves of iq_offset are signed 10-bit numbers, q high and i low: 0x03FF is -1, 0x01FF is
    // 511 and 0x0200 is -512. Had the repeated 1000 MHz record won, both results here would be 0.
    cal.ComputeCarrierSuppression(1000000000u, &q, &i);
    EXPECT_EQ(-1, q);
    EXPECT_EQ(1, i);
    cal.ComputeCarrierSuppression(1100000000u, &q, &i);
    EXPECT_EQ(511, q);
    EXPECT_EQ(-512, i);
    cal.ComputeCarrierSuppression(1050000000u, &q, &i);
    EXPECT_EQ(255, q);   // -1 + 5000 * 512 / 10000
    EXPECT_EQ(-255, i);  // 1 + 5000 * -513 / 10000, toward zero
}

// The gap between the record's power_delta and the target becomes half-dB steps, n = (500 - dbm *
// 100) / 50. Added steps go to atten1 up to 63 and spill into atten2; removed steps come out of
// atten2 first, then atten1, and neither goes below 0. From 60 and 5 with n 10 the sum of 75 ends
// as 63 + 12; from 20 and 4 with n -6, atten2 gives 4 and atten1 the other 2.
TEST_F(PellamBoardCalibrationTest, AlgorithmOneKeepsTheTotalOfSteps)
{
    struct Case {
        int mid1, mid2;
        double dbm;  // pd - target = 500 - dbm * 100
        int atten1, atten2;
    } cases[] = {
        {60, 5, 0.0, 63, 12},  // n 10, beyond 63
        {20, 4, 8.0, 18, 0},   // n -6, more than atten2 holds
        {20, 4, 7.0, 20, 0},   // n -4: atten2 takes it all
        {20, 4, 6.5, 20, 1},   // n -3
        {20, 4, 0.0, 30, 4},   // n 10: the mid-band atten2 kept
        {0, 0, 20.0, 0, 0},    // n -30: nothing to take away
        {53, 4, 0.0, 63, 4},   // n 10, exactly 63
    };
    for (const Case& c : cases) {
        // One number names the failing row: mid1 20 at 8.0 dBm prints as 20008.
        SCOPED_TRACE(c.mid1 * 1000 + c.dbm);
        PellamBoardCalibration cal = Loaded(c.mid1, c.mid2);
        EXPECT_EQ(std::make_pair(c.atten1, c.atten2), Atten(cal, c.dbm));
    }
}

// Y and Z bound the middle case, and a power equal to Z already belongs to case 3. The formulas
// meet there without a jump: at X = -2650 the middle one gives 20 + ((500 + 2650) * 2 - 2000) /
// 100 = 63, the atten1 of case 3.
TEST_F(PellamBoardCalibrationTest, AlgorithmTwoCases)
{
    // max power 10 dBm: ref 1000, Y 0; A = 20*50 + (500 - 1000) = 500, B 2650, a1 10, Z -2650.
    // Modulation 6 takes 3.75 dB off the power and the reference alike: ref 625, Y -375.
    struct Case {
        double dbm;
        const char* log;
        int atten1, atten2;
        int mod_code;
    } cases[] = {
        {2.0, "4:Case 1 \n", 10, 16, 3},         // (1000 - 200) / 50
        {-10.0, "4:Case 2 \n", 20 + 10, 20, 3},  // 20 + ((500 + 1000) * 2 - 2000) / 100
        {-26.5, "4:Case 3 \n", 63, 20, 3},       // X = Z: (1000 - 2650 + 2650) / 50
        {-40.0, "4:Case 3 \n", 63, 47, 3},       // (1000 - 2650 + 4000) / 50
        {2.0, "4:Case 1 \n", 10, 16, 6},         // X -175: (625 + 175) / 50
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dbm << " modulation " << c.mod_code);
        PellamBoardCalibration cal = Loaded(20, 4);
        cal.SetCalAlgo(true);
        cal.SetMaxPower(10.0);
        // A capture of its own for each row, so the case line cannot come from an earlier row.
        LogCapture log;
        EXPECT_EQ(std::make_pair(c.atten1, c.atten2), Atten(cal, c.dbm, c.mod_code));
        EXPECT_TRUE(log.Has(c.log)) << log.Text();
    }
}

TEST_F(PellamBoardCalibrationTest, LoadResetsTheSettersAndEmptyLookupsWriteNothing)
{
    PellamBoardCalibration empty;
    int a1 = -7, a2 = -7;
    // Without records a lookup leaves the caller's values alone, so a caller has to give the
    // outputs a meaning beforehand.
    empty.ComputeAtten(1200000000u, 0, &a1, &a2, 0);
    EXPECT_EQ(-7, a1);
    short q = 9, i = 9;
    empty.ComputeCarrierSuppression(1000000000u, &q, &i);
    EXPECT_EQ(9, q);
    PellamBoardCalibration cal = Loaded(20, 4);
    cal.SetCalAlgo(true);
    TreeOptions tree = Tree(File(20, 4));
    // Loading into the same object again drops the chosen algorithm: the 10 steps for 0 dBm go
    // onto atten1, 20 + 10, as algorithm 1 does.
    cal.Load(&tree);  // back to algorithm 1
    EXPECT_EQ(std::make_pair(30, 4), Atten(cal, 0.0));
}

TEST_F(PellamBoardCalibrationTest, ModErrorPhaseGainAndPrint)
{
    PellamBoardCalibration cal = Loaded(20, 4);
    EXPECT_FLOAT_EQ(2.0f, cal.GetModError(2));
    EXPECT_FLOAT_EQ(2.7f, cal.GetModError(0));
    EXPECT_FLOAT_EQ(-0.3f, cal.GetModError(5));
    struct Case {
        unsigned hz;
        // The first band still holds at 1124 MHz and the second starts at 1125 MHz. A band without
        // an entry in the file still writes both outputs.
        int band_phase;
    } cases[] = {{1000000000u, 2}, {1124000000u, 2}, {1125000000u, -16}, {1700000000u, 0}};
    for (const Case& c : cases) {
        int phase = 0, gain = 0;
        cal.ComputePhaseGainImbalance(c.hz, &phase, &gain);
        EXPECT_EQ(c.band_phase, phase) << c.hz;
        if (c.hz == 1700000000u) {
            EXPECT_EQ(0x4000, gain);  // band 5 missing: the default
        }
    }
    std::string text = cal.Print();
    EXPECT_EQ(0u, text.find("[CALIBRATION_DATA]\n\tncr_pwm_dac = 0x7000\n\t[FREQUENCY_SETTINGS]\n"
                            "\t\tfrequency = 100000\n\t\tq_offset = -1\n\t\ti_offset = 1\n"))
        << text;
    EXPECT_NE(std::string::npos,
              text.find("\t\t\t atten1 = 20\n\t\t\t atten2 = 4\n\t\t\t[FREQUENCY_SETTINGS]\n"
                        "\t\t\t\tfrequency = 120000\n\t\t\t\tpower_delta = 500\n"));
}

TEST_F(PellamBoardCalibrationTest, LoadMessages)
{
    // An absent section does not stop the load, and ncr_pwm_dac alone is enough for board_info. A
    // record that lacks its partner value does stop it: a frequency without iq_offset or
    // power_delta, or atten2 without atten1.
    struct Case {
        const char* xml;
        bool ok;
        const char* line;
    } cases[] = {
        {"<p/>", true, "0:\n WARNING: mod_error entry is not available\n"},
        {"<p><board_info/></p>", false, "0:Loading at m_ncr_pwm_dac failed\n"},
        {"<p><board_info><ncr_pwm_dac>1</ncr_pwm_dac></board_info></p>", true,
         "0:pellam_board_cal:"},
        {"<p><frequency_settings><frequency>1</frequency></frequency_settings></p>", false,
         "0:Loading IQOffsetFrequencyRecord failed\n"},
        {"<p><power_sweep><midband_attenuation_settings><atten2>1</atten2>"
         "</midband_attenuation_settings></power_sweep></p>",
         false, "0:Loading atten1 failed\n"},
        {"<p><power_sweep><frequency_settings><frequency>1</frequency></frequency_settings>"
         "</power_sweep></p>",
         false, "0:Loading PowerFrequencyRecord failed\n"},
    };
    for (const Case& c : cases) {
        PellamBoardCalibration cal;
        TreeOptions tree = Tree(c.xml);
        LogCapture log;
        EXPECT_EQ(c.ok, cal.Load(&tree)) << c.xml;
        EXPECT_TRUE(log.HasPart(c.line)) << log.Text();
    }
}

// The commissioning file in /tmp is taken only when it is the program's own private file.
TEST_F(PellamBoardCalibrationTest, TemporaryFileOnlyWhenPrivate)
{
    // The two files differ in the DAC value, so the loaded value tells which one was taken.
    std::string installed = BoardFile(PellamBoardCalibration::kPath, File(1, 1, "0x1111"));
    std::string temporary = BoardFile(PellamBoardCalibration::kOverridePath, File(1, 1, "0x2222"));
    struct Case {
        mode_t mode;
        bool link;
        uint16_t dac;
    } cases[] = {
        {0600, false, 0x2222}, {0644, false, 0x2222}, {0622, false, 0x1111},
        {0660, false, 0x1111}, {0600, true, 0x1111},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The name must be free first, since symlink() fails on a path that exists.
        unlink(temporary.c_str());
        if (c.link) {
            std::string target = BoardFile("/tmp/elsewhere.xml", File(1, 1, "0x2222"));
            ASSERT_EQ(0, symlink(target.c_str(), temporary.c_str()));
        } else {
            BoardFile(PellamBoardCalibration::kOverridePath, File(1, 1, "0x2222"));
            // The mode is set explicitly because the mode of a newly created file depends on the
            // umask.
            ASSERT_EQ(0, chmod(temporary.c_str(), c.mode));
        }
        PellamBoardCalibration cal;
        LogCapture log;
        EXPECT_TRUE(cal.Load());
        EXPECT_EQ(c.dac, cal.GetRefClockDac());
        // Passing over the temporary file is never silent here: the message must appear in exactly
        // the rows that end with the installed value.
        EXPECT_EQ(c.dac == 0x1111, log.HasPart("ignored")) << log.Text();
    }
    unlink(temporary.c_str());
    unlink(installed.c_str());
    PellamBoardCalibration none;
    LogCapture log;
    // With both files gone, Load reports failure instead of going on with defaults.
    EXPECT_FALSE(none.Load());
    EXPECT_TRUE(log.HasPart("0:Failed to load calibration file: ")) << log.Text();
}

}  // namespace
}  // namespace Corvane
