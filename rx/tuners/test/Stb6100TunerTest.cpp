/*
 * Checks the STB6100 from its arithmetic up to the complete register sequence of a tuning request.
 * The two setting tests call Stb6100Band and ComputeStb6100 without a board. The others fill a
 * block with Request, send it through the board and compare the journal, the recorded waits, the
 * log and the success word. The lock register is a file whose content the test chooses, so a test
 * decides whether a tuning succeeds.
 */
#include "rx/tuners/Stb6100Tuner.h"

#include "runtime/test/LogCapture.h"
#include "rx/tuners/test/TunerTestBoard.h"

namespace Corvane {
namespace {

const std::string kDir = "/proc/st/stb6100/";

class Stb6100TunerTest : public TunerTestBoard {
protected:
    // A tuning request as the receive control sends it.
    void Request(EventBlock& block, uint32_t carrier, uint32_t tune, const char* mode,
                 uint32_t sr = 30000000, float roll_off = 0.2f)
    {
        // Request only fills the block and sends nothing, so that a test can preset the answer or
        // empty the journal before Send. The gain of 12 is the one the setting test uses, and it
        // appears as 0x3C, the 60 written to RSTB6100_G.
        block.Set(TuningRequest::kRxFrequency, carrier);
        block.Set(TuningRequest::kTuneFrequency, tune);
        block.Set(TuningRequest::kSymbolRate, sr);
        block.Set(TuningRequest::kBasebandGain, 12u);
        block.Set(TuningRequest::kModeText, mode);
        block.Set(TuningRequest::kRollOff, roll_off);
    }
};

// Both ends of a band are inclusive, and the gaps between bands answer 2, as do frequencies
// outside the range: 999,990,000 is still band 10, 1,000,000,000 is band 12, and 999,995,000
// between them is 2. A 2 therefore does not by itself tell a gap from a frequency the table
// covers.
TEST(Stb6100SettingTest, BandsByTuningFrequency)
{
    struct Case {
        uint32_t e, band;
    } cases[] = {
        {949999999, 2},   {950000000, 10},   {999990000, 10},   {999995000, 2},
        {1000000000, 12}, {1075000000, 12},  {1075005000, 2},   {1075010000, 0},
        {1200000000, 1},  {1369990000, 2},   {1370000000, 4},   {1529990000, 5},
        {1649990000, 6},  {1650000000, 8},   {1800000000, 10},  {1950000000, 12},
        {2150990000u, 12}, {2150990001u, 2}, {0, 2},
        // Every band's own ends, and the gaps between them.
        {1299990000, 1},  {1299990001, 2},   {1470000000, 5},   {1469995000, 2},
        {1530000000, 6},  {1529995000, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Stb6100Band(c.e), c.band) << c.e;
}

// ni and nf are the quotient by 13.5 MHz, or by 27 MHz above 1,325 MHz, with nine fractional bits
// rounded to nearest: 1,000 / 13.5 = 74.074, so ni is 74 and nf is 0.074 * 512 = 38. The
// oscillator is computed back from these, (74 + 38 / 512) * 13.5 MHz = 1,000,001,953.125 Hz, and
// so differs from the request. k is 0x38, plus 4 when half is set, plus the ninth bit of nf: 322
// with half gives 0x3D.
TEST(Stb6100SettingTest, DividersFilterAndLoopBandwidth)
{
    struct Case {
        uint32_t e, sr;
        float roll_off;
        bool low, half;
        uint32_t ni, nf, k, f, dlb;
        double lo;
    } cases[] = {
        {1000000000, 30000000, 0.2f, true, true, 74, 38, 0x3C, 0xC0 | 19, 220, 1000001953.125},
        {1200000000, 30000000, 0.0f, false, false, 88, 455, 0x39, 0xC0 | 11, 220,
         (88 + 455 / 512.0) * 13500000},
        // Above 1,325 MHz the reference is doubled again.
        {1325000001, 5000000, 0.2f, false, true, 49, 38, 0x3C, 0xC0, 220,
         (49 + 38 / 512.0) * 27000000},
        // The low band ends at 1,075 MHz.
        {1075000000, 30000000, 0.2f, true, true, 79, 322, 0x3D, 0xC0 | 19, 220,
         (79 + 322 / 512.0) * 13500000},
        {1075000001, 30000000, 0.2f, false, false, 79, 322, 0x39, 0xC0 | 19, 220,
         (79 + 322 / 512.0) * 13500000},
        // A negative filter code is 0: the 5 MHz corner.
        {1000000000, 1000000, 0.2f, true, true, 74, 38, 0x3C, 0xC0, 196, 1000001953.125},
        {1000000000, 4999999, 0.2f, true, true, 74, 38, 0x3C, 0xC0, 212, 1000001953.125},
        {1000000000, 3200000, 0.2f, true, true, 74, 38, 0x3C, 0xC0, 212, 1000001953.125},
        {1000000000, 3199999, 0.2f, true, true, 74, 38, 0x3C, 0xC0, 204, 1000001953.125},
        {1000000000, 1600000, 0.2f, true, true, 74, 38, 0x3C, 0xC0, 204, 1000001953.125},
        {1000000000, 1599999, 0.2f, true, true, 74, 38, 0x3C, 0xC0, 196, 1000001953.125},
        // A code with bit 7 set is the narrowest filter too.
        {1000000000, 165000000, 0.2f, true, true, 74, 38, 0x3C, 0xC0 | 0x7F, 220,
         1000001953.125},
        {1000000000, 170000000, 0.2f, true, true, 74, 38, 0x3C, 0xC0, 220, 1000001953.125},
        {1000000000, 200000000, 0.2f, true, true, 74, 38, 0x3C, 0xC0, 220, 1000001953.125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.e << " " << c.sr);
        Stb6100Setting s = ComputeStb6100(c.e, c.sr, 12, c.roll_off);
        EXPECT_EQ(s.low, c.low);
        EXPECT_EQ(s.half, c.half);
        EXPECT_EQ(s.ni, c.ni);
        EXPECT_EQ(s.nf, c.nf);
        EXPECT_EQ(s.k, c.k);
        EXPECT_EQ(s.f, c.f);
        EXPECT_EQ(s.dlb, c.dlb);
        EXPECT_EQ(s.g, 0x3Cu);
        EXPECT_DOUBLE_EQ(s.lo_hz, c.lo);
    }
}

TEST_F(Stb6100TunerTest, ProgramsCalibratesAndReadsTheLock)
{
    Program(128);
    // The lock value must be in place before the request reads it. 3 has bit 0 set and answers 1;
    // the 2 stored further down has it clear and answers 0, although the registers are written all
    // the same.
    ASSERT_TRUE(files.Store(kDir + "RSTB6100_LOCK", "3"));
    EventBlock block;
    Request(block, 1000000000, 1000000000, "dvbs2");
    LogCapture log;
    ASSERT_TRUE(Send(E_Event_ProgramTuner, DEV_RX1_STB6100, block));
    EXPECT_EQ(block.Get(TuningRequest::kSuccess), 1);  // bit 0 of the lock register
    // The whole sequence is compared, so a moved or repeated write fails. VCO begins as 0xE0 |
    // 0x10 for the low band | band 12 = 252, then loses bits 5 and 6 (156), and ends with these
    // back and bit 7 clear (124). F is 0xC0 | 19 = 211.
    EXPECT_EQ(Writes(kDir),
              (std::vector<std::string>{
                  "RSTB6100_LPEN=11", "RSTB6100_VCO=252", "RSTB6100_NI=74", "RSTB6100_NF=38",
                  "RSTB6100_K=60", "RSTB6100_G=60", "RSTB6100_F=211", "RSTB6100_DLB=220",
                  "RSTB6100_TEST1=143", "RSTB6100_FCCK=77", "RSTB6100_LPEN=235",
                  "RSTB6100_TEST3=222", "RSTB6100_LPEN=251", "RSTB6100_VCO=156", "RSTB6100_VCO=124",
                  "RSTB6100_NI=74", "RSTB6100_NF=38", "RSTB6100_K=60", "RSTB6100_G=60",
                  "RSTB6100_F=211", "RSTB6100_TEST1=143", "RSTB6100_FCCK=13"}));
    EXPECT_EQ(Waits(), (std::vector<unsigned>{5, 5}));
    // 40 us before each of the 22 writes, the 12 reads of the dump and the lock read.
    EXPECT_EQ(Micros(), std::vector<unsigned>(22 + 12 + 1, 40));
    EXPECT_TRUE(log.Has("0:mlband 1000000000\n"));
    EXPECT_TRUE(log.Has("0:vco[0x7c]"));
    EXPECT_TRUE(log.Has("0:lock[0x3]"));
    EXPECT_TRUE(log.HasPart("Programmed LO = 1000.0020 MHz  lpf = 24 MHz  nco = -1953 Hz"));

    EventBlock offset;
    ASSERT_TRUE(Send(E_Event_GetPgmOffset, DEV_RX1_STB6100, offset));
    // Carrier minus oscillator, 1,000,000,000 - 1,000,001,953.125, with the fraction kept; the log
    // line above shows it cut to whole Hz.
    EXPECT_DOUBLE_EQ(offset.Get(Slots::kDouble0), -1953.125);

    ASSERT_TRUE(files.Store(kDir + "RSTB6100_LOCK", "2"));
    Request(block, 1200000000, 1200000000, "scpc");
    files.ClearJournal();
    ASSERT_TRUE(Send(E_Event_ProgramTuner, DEV_RX1_STB6100, block));
    EXPECT_EQ(block.Get(TuningRequest::kSuccess), 0);
    // The bit lost from 455 (455 - 256 = 199) travels in RSTB6100_K.
    EXPECT_EQ(Writes(kDir).at(3), "RSTB6100_NF=199");  // 455, low byte
    EXPECT_EQ(Writes(kDir).at(1), "RSTB6100_VCO=225");  // 0xE0 | band 1
}

// A mode other than "dvbs2" or "scpc": 0, nothing after the first LPEN, the offset kept.
TEST_F(Stb6100TunerTest, RefusesAnUnknownMode)
{
    Program(128);
    for (const char* mode : {"dvb", static_cast<const char*>(nullptr)}) {
        files.ClearJournal();
        EventBlock block;
        Request(block, 1000000000, 1000000000, mode);
        // Starting from 7 shows that the refusal itself writes the 0.
        block.Set(TuningRequest::kSuccess, uint8_t{7});
        LogCapture log;
        ASSERT_TRUE(Send(E_Event_ProgramTuner, DEV_RX1_STB6100, block));
        EXPECT_EQ(block.Get(TuningRequest::kSuccess), 0);
        EXPECT_EQ(Writes(kDir), std::vector<std::string>{"RSTB6100_LPEN=11"});
        EXPECT_TRUE(log.HasPart("0:Incorrect mode "));
        EventBlock offset;
        Send(E_Event_GetPgmOffset, DEV_RX1_STB6100, offset);
        // No known mode has been sent in this test, so this offset belongs to the refused request:
        // it is computed and stored before the mode is turned down.
        EXPECT_DOUBLE_EQ(offset.Get(Slots::kDouble0), -1953.125);
    }
}

TEST_F(Stb6100TunerTest, OnlyOnPellam)
{
    Program(139);
    EventBlock block;
    Request(block, 1000000000, 1000000000, "dvbs2");
    EXPECT_FALSE(Send(E_Event_ProgramTuner, DEV_RX1_STB6100, block));
    // Program left the journal empty, so any register write of the refused request would show
    // here.
    EXPECT_TRUE(files.Journal().empty());
}

}  // namespace
}  // namespace Corvane
