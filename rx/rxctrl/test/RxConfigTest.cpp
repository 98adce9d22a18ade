/*
 * Checks the values, order and number of register writes made by three receiver configurations,
 * and the answers of their getters, against an in-memory set of /proc files. A test calls a
 * configuration method, and the file store records the resulting writes in a journal. The
 * fixture's Writes turns that journal into short "register=value" texts to compare with an exact
 * list. Preset puts a register value in place without a journal entry, so a test can feed the
 * getters and still count the writes of the code under test. Tests with several steps clear the
 * journal before each one, because entries accumulate.
 */
#include "rx/rxctrl/RxConfig.h"

#include <gtest/gtest.h>

#include <set>

#include "hw/DeviceIds.h"
#include "hw/test/HwTestBoard.h"
#include "runtime/test/LogCapture.h"

namespace Corvane {
namespace {

using Texts = std::vector<std::string>;

class RxConfigTest : public HwTestBoard {
protected:
    // The trailing slash matters: register names are appended directly, and Writes compares and
    // strips this text as a prefix.
    static constexpr const char* kDemod = "/proc/fpga/dvbs2/demod/";
    static constexpr const char* kBrdCtrl = "/proc/fpga/pci/brd-ctrl/";

    void SetUp() override
    {
        HwTestBoard::SetUp();
        // Every subdirectory is made under every base directory, more than any one family uses,
        // because a write into a missing directory does nothing and its journal entry would be
        // absent.
        for (const char* dir :
             {"/proc/fpga/dvbs2/demod/", "/proc/fpga/dvbs2/dec/", "/proc/fpga/pcibrd/",
              "/proc/fpga/dvbs2/rx1/", "/proc/fpga/dvbs2/rx2/", "/proc/fpga/pci/brd-ctrl/"})
            for (const char* sub :
                 {"", "globalCrtl/", "globalStat/", "tr/", "rifXgc/", "rif/", "cr/", "afc/", "dec/",
                  "qe/", "bgc/", "equ/", "rx/", "common-control/", "ncr-ref-clk-phase-inc/",
                  "ncr-ref-clk-init/"})
                MakeDirs(std::string(dir) + sub);
    }
    // The journal as "file=value" under a directory, in order.
    Texts Writes(const std::string& dir)
    {
        Texts out;
        for (const auto& r : files.Journal())
            if (r.path.compare(0, dir.size(), dir) == 0)
                out.push_back(r.path.substr(dir.size()) + "=" + r.text);
        return out;
    }
    // Store leaves no journal entry, which ReadsAnswerTheFileOrZero relies on when it expects an
    // empty journal after its presets. ASSERT_TRUE needs a void function and returns only from
    // this helper; the calling test is marked failed but runs on.
    void Preset(const std::string& path, uint32_t value)
    {
        ASSERT_TRUE(files.Store(path, std::to_string(value)));
    }
};

TEST_F(RxConfigTest, TablesAndDirectoriesOfEachFamily)
{
    ZentaRxConfig zenta;
    PellamRxConfig pellam;
    OstroRxConfig ostro1(DEV_RX1_RXCTRL), ostro2(DEV_RX2_RXCTRL);
    // An empty string marks a directory slot that the family does not use.
    const struct {
        RxConfig* config;
        size_t entries;
        const char* dirs[3];
    } cases[] = {
        {&zenta, 93, {"/proc/fpga/dvbs2/demod/", "/proc/fpga/dvbs2/dec/", "/proc/fpga/pcibrd/"}},
        {&pellam, 10, {"/proc/fpga/pci/brd-ctrl/", "/proc/fpga/dvbs2/rx1/", ""}},
        {&ostro1, 8, {"/proc/fpga/pci/brd-ctrl/", "/proc/fpga/dvbs2/rx1/", ""}},
        {&ostro2, 8, {"/proc/fpga/pci/brd-ctrl/", "/proc/fpga/dvbs2/rx2/", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.config->EntryCount(), c.entries);
        EXPECT_STREQ(c.config->GetPath(), c.dirs[0]);
        std::set<std::string> names;
        // insert reports false for a name already in the set, so a duplicate register name within
        // one table fails here.
        for (size_t i = 0; i < c.config->EntryCount(); ++i)
            EXPECT_TRUE(names.insert(c.config->EntryAt(i)->GetName()).second);
        for (int d = 0; d < 3; ++d)
            EXPECT_STREQ(c.config->GetDirectory(d), c.dirs[d]);
        // The entry count is the first index past the table, and it must give null.
        EXPECT_EQ(c.config->EntryAt(c.entries), nullptr);
    }
    // By index: under any of the family's directories; outside the table or a missing
    // directory does nothing.
    EXPECT_TRUE(pellam.WriteIndex(6, 1, 5));
    EXPECT_EQ(files.Load("/proc/fpga/dvbs2/rx1/ncr-lock"), "5");
    uint32_t value = 9;
    EXPECT_TRUE(pellam.ReadIndex(6, 1, &value));
    EXPECT_EQ(value, 5u);
    // Slot 2 is the empty directory of this family, so the write is refused even though index 6 is
    // valid.
    EXPECT_FALSE(pellam.WriteIndex(6, 2, 1));
    // The table has 10 entries, so 9 is the last valid index.
    EXPECT_FALSE(pellam.WriteIndex(10, 0, 1));
    EXPECT_FALSE(pellam.ReadIndex(99, 0, &value));
    // A failed read overwrites the result with 0; it held 5 from the read before.
    EXPECT_EQ(value, 0u);
    // Only the first WriteIndex counts: the two refused writes and the reads leave no journal
    // entry.
    EXPECT_EQ(files.Journal().size(), 1u);
}

TEST_F(RxConfigTest, TrackingModeNarrowsTheTimingLoopUntilK2IsSmall)
{
    ZentaRxConfig zenta;
    files.ClearJournal();
    zenta.SetAcquistionMode();
    // Acquisition: the amplitude loops off, the timing loop wide.
    EXPECT_EQ(Writes(kDemod),
              (Texts{"qe/dcOffsetEna=1", "qe/ampImbEna=0", "qe/phaImbEna=1", "qe/dcEstEna=1",
                     "qe/ampEstEna=0", "qe/phaEstEna=1", "cr/freqTrackInhibit=1",
                     "cr/afcTrackMode=0", "cr/afcLtTrackMode=0", "cr/afcLockRecover=1",
                     "tr/loopK1Coef=253", "tr/loopK2Coef=80", "rifXgc/loopGain=2"}));
    // Each call halves K1 and quarters K2, rounding down: 253, 126, 63, 31 and 80, 20, 5, 1. Once
    // K2 is 3 or less both stay, so the fourth call makes 11 writes instead of 13.
    const struct {
        std::string k1, k2;
        size_t writes;
    } steps[] = {{"126", "20", 13}, {"63", "5", 13}, {"31", "1", 13}, {"31", "1", 11}};
    for (const auto& step : steps) {
        files.ClearJournal();
        zenta.SetTrackingMode();
        EXPECT_EQ(files.Load(std::string(kDemod) + "tr/loopK1Coef"), step.k1);
        EXPECT_EQ(files.Load(std::string(kDemod) + "tr/loopK2Coef"), step.k2);
        Texts writes = Writes(kDemod);
        EXPECT_EQ(writes.size(), step.writes);
        EXPECT_EQ(writes.front(), "qe/dcOffsetEna=1");
        EXPECT_EQ(writes.back(), "rifXgc/loopGain=10");
    }
    // The fourth call changed neither coefficient.
    EXPECT_TRUE(files.WritesTo(std::string(kDemod) + "tr/loopK1Coef").empty());
    // 3 is small enough already; 4 is not.
    for (uint32_t k2 : {3u, 4u}) {
        // The preset takes effect because SetTrackingMode works from the coefficient in the
        // register file, not from a remembered value. From 4 it goes to 4 / 4 = 1, while 3 is left
        // alone.
        Preset(std::string(kDemod) + "tr/loopK2Coef", k2);
        zenta.SetTrackingMode();
        EXPECT_EQ(files.Load(std::string(kDemod) + "tr/loopK2Coef"), k2 == 3 ? "3" : "1");
    }
}

TEST_F(RxConfigTest, ComputedWritesOfTheZentaDemodulator)
{
    ZentaRxConfig zenta;
    LogCapture log;
    // The filter mode 0x1FF reaches the register as 255. Negative coefficients appear as unsigned
    // 32-bit words: 4294967294 is -2 and 4294967211 is -85.
    zenta.SetDecimation(0x1FF, 3, 1, 1000000.0, 500000.0, 8000000.0);
    EXPECT_EQ(Writes(kDemod),
              (Texts{"dec/FilterMode=255", "dec/cicShift=3", "dec/log2Factor=1",
                     "dec/cicCoef0=4294967294", "dec/cicCoef1=20", "dec/cicCoef2=4294967211",
                     "cr/autoFreqLoopG=5", "reserved1=0", "afc/pilotStepEna=2048",
                     "afc/pilotStepDis=256", "afc/maxMod=5"}));
    // Outside rows 0 to 4 (the caller's -1 above fs/2.5): no compensation, row 0.
    for (int factor : {-1, 5}) {
        files.ClearJournal();
        zenta.SetDecimation(0, 0, factor, 1000000.0, 0.0, 0.0);
        Texts writes = Writes(kDemod);
        ASSERT_EQ(writes.size(), 11u);
        EXPECT_EQ(writes[3], "dec/cicCoef0=0");
        EXPECT_EQ(writes[5], "dec/cicCoef2=0");
        EXPECT_EQ(writes[6], "cr/autoFreqLoopG=2147483648");  // log of 0: clamped, not undefined
        // The zero rate would give an infinite step, which is held at the largest signed 32-bit
        // value. The loop gain above ends at the other limit, as 2147483648 is the word of the
        // smallest one.
        EXPECT_EQ(writes[8], "afc/pilotStepEna=2147483647");
    }
    // The level is scaled by 512 and cut to an integer: 0.35 gives 179.2, so 179, and -0.5 gives
    // -256, written as 4294967040. An override of 0.0 leaves the level in force; 0.5 replaces it
    // and gives 256.
    const struct {
        double level, override_level;
        const char* text;
    } targets[] = {
        {0.35, 0.0, "rifXgc/target=179"},
        {0.35, 0.5, "rifXgc/target=256"},
        {-0.5, 0.0, "rifXgc/target=4294967040"},
    };
    for (const auto& t : targets) {
        files.ClearJournal();
        zenta.SetXgcTarget(t.level, t.override_level);
        EXPECT_EQ(Writes(kDemod), Texts{t.text});
    }
    // -1 selects the default of 51. Other values keep their low 8 bits, so 300 becomes 300 - 256 =
    // 44.
    const struct {
        int coarse;
        const char* text;
    } bgc[] = {
        {-1, "bgc/coarseTarget=51"}, {300, "bgc/coarseTarget=44"}, {7, "bgc/coarseTarget=7"}};
    for (const auto& b : bgc) {
        files.ClearJournal();
        zenta.InitBgc(0.25, b.coarse);
        Texts writes = Writes(kDemod);
        ASSERT_EQ(writes.size(), 11u);
        EXPECT_EQ(writes[0], b.text);
        // The fine target uses the same scale of 512: 0.25 x 512 = 128.
        EXPECT_EQ(writes[1], "bgc/fineTarget=128");
        // The comma belongs to the register name, and the name must match exactly.
        EXPECT_EQ(writes[7], "qe/phaseEstTC,=10");
        EXPECT_EQ(writes[10], "pl_descSeed=131072");
    }
    files.ClearJournal();
    // Frequencies are fractions scaled by 2^27 and rounded: 0.01 gives 1342177, 0.0001 gives
    // 13422, and -0.01 wraps to 4293625119. The coarse offset is -1000 / 100000 = -0.01, hence the
    // same word as the sweep start.
    zenta.SetFrequencySweep(-0.01, 0.01, 0.0001, -1000.0, 100000.0);
    EXPECT_EQ(Writes(kDemod), (Texts{"cr/sweepStartFreq=4293625119", "cr/sweepStopFreq=1342177",
                                     "cr/sweepStepFreq=13422", "rif_ifBCoarseFreqOffset=4293625119",
                                     "cr/dwellTime=10000"}));
    files.ClearJournal();
    zenta.SetSampleRate(4.0, 1);
    EXPECT_EQ(Writes(kDemod), (Texts{"tr/sampleRate=65536", "tr/sampleRateRec=2048"}));
    files.ClearJournal();
    zenta.InitCarrierRecovery(0x101, 64);
    Texts writes = Writes(kDemod);
    ASSERT_EQ(writes.size(), 12u);
    EXPECT_EQ(writes[3], "cr/inverSpec=0");
    EXPECT_EQ(writes[10], "cnirWinSize=64");
    // The capture was set up before the first write, so this covers all the calls of the test.
    EXPECT_FALSE(log.HasPart("no register"));
}

TEST_F(RxConfigTest, DecoderStartAndModcodMask)
{
    ZentaRxConfig zenta;
    zenta.StartDecoder();
    // The mask is split into bytes, lowest first: 0x78 = 120, 0x56 = 86, 0x34 = 52, 0x12 = 18.
    zenta.SetModCodMask(0x12345678);
    EXPECT_EQ(Writes("/proc/fpga/dvbs2/dec/"),
              (Texts{"softReset=0", "softReset=1", "itdyn=1", "itStop=1", "scramb=1",
                     "modCodMask07_00=120", "modCodMask15_08=86", "modCodMask23_16=52",
                     "modCodMask31_24=18"}));
    EXPECT_EQ(Waits(), std::vector<unsigned>{1});
}

TEST_F(RxConfigTest, ReadsAnswerTheFileOrZero)
{
    ZentaRxConfig zenta;
    PellamRxConfig pellam;
    OstroRxConfig ostro1(DEV_RX1_RXCTRL), ostro2(DEV_RX2_RXCTRL);
    // Nothing there: reads are 0 (false), so the Zenta demodulator reads as not in reset.
    EXPECT_EQ(zenta.GetModCod(), 0u);
    EXPECT_FALSE(zenta.IsPlFrameInSync());
    // Zenta inverts its reset register, so a missing file means on. Pellam reads a register where
    // 1 means on, so the same absence means off.
    EXPECT_TRUE(zenta.IsRxOn());
    EXPECT_FALSE(pellam.IsRxOn());
    EXPECT_FALSE(pellam.GetNcrLock());
    EXPECT_EQ(pellam.GetNcrDac(), 0u);

    Preset(std::string(kDemod) + "globalStat/plFrameInSync,", 1);
    Preset(std::string(kDemod) + "globalCrtl/swReset", 1);
    Preset(std::string(kDemod) + "rifXgc/loopGainStat", 1024);
    // The two counts differ so that a read from the other family's directory would show.
    Preset("/proc/fpga/pcibrd/demod-unlock-count", 4);
    Preset("/proc/fpga/pci/brd-ctrl/demod-unlock-count", 5);
    Preset("/proc/fpga/pci/brd-ctrl/common-control/stv-resetb", 1);
    Preset("/proc/fpga/pci/brd-ctrl/common-control/stv2-resetb", 1);
    Preset("/proc/fpga/dvbs2/rx1/ncr-dac", 300);
    Preset("/proc/fpga/dvbs2/rx2/ncr-lock", 1);
    EXPECT_TRUE(zenta.IsPlFrameInSync());
    EXPECT_FALSE(zenta.IsRxOn());
    EXPECT_FLOAT_EQ(zenta.GetXgcGain(), 48.17f);
    EXPECT_EQ(zenta.GetDemodUnlockCount(), 4u);
    EXPECT_EQ(pellam.GetDemodUnlockCount(), 5u);
    EXPECT_EQ(ostro1.GetDemodUnlockCount(), 0u);  // the base: Ostro counts per receiver
    EXPECT_TRUE(pellam.IsRxOn());
    EXPECT_FALSE(ostro1.IsRxOn());  // stv1-resetb, not stv-resetb
    EXPECT_TRUE(ostro2.IsRxOn());
    EXPECT_EQ(pellam.GetNcrDac(), 300u);
    EXPECT_TRUE(ostro2.GetNcrLock());
    EXPECT_FALSE(ostro1.GetNcrLock());
    // Base answers of what a family lacks.
    EXPECT_EQ(pellam.GetModCod(), 1u);
    EXPECT_FLOAT_EQ(ostro1.GetXgcGain(), 1.0f);
    // Getters must not write, and the presets are not journaled.
    EXPECT_TRUE(files.Journal().empty());
}

TEST_F(RxConfigTest, OstroCountsUnlocksPerReceiver)
{
    OstroRxConfig ostro(DEV_RX1_RXCTRL);
    // Here demod-unlock-count is a directory with one file per receiver, whereas Pellam reads a
    // plain file of that name. One object answers for both receivers, whichever it was built for.
    MakeDirs("/proc/fpga/pci/brd-ctrl/demod-unlock-count/");
    Preset("/proc/fpga/pci/brd-ctrl/demod-unlock-count/rx1", 6);
    Preset("/proc/fpga/pci/brd-ctrl/demod-unlock-count/rx2", 7);
    EXPECT_EQ(ostro.GetDemodUnlockCountRx1(), 6u);
    EXPECT_EQ(ostro.GetDemodUnlockCountRx2(), 7u);
    EXPECT_EQ(ostro.GetDemodUnlockCount(), 0u);
}

TEST_F(RxConfigTest, BoardLevelWritesOfPellamAndOstro)
{
    PellamRxConfig pellam;
    OstroRxConfig ostro(DEV_RX1_RXCTRL);
    pellam.InitNcrRefClock();
    pellam.InitPowerDetect();
    pellam.SetPowerDetect(3);
    ostro.InitNcrRefClock();
    ostro.InitPowerDetect();
    ostro.SetPowerDetect(2);
    // The journal keeps call order across both objects: the Pellam writes come first, ending with
    // its level 3, and the last two entries are Ostro's, which uses a different level register.
    EXPECT_EQ(Writes(kBrdCtrl),
              (Texts{"ncr-ref-clk-phase-inc/msb=4", "ncr-ref-clk-phase-inc/lsb=36700",
                     "ncr-ref-clk-init/din=32768", "ncr-ref-clk-init/rt-n=0",
                     "common-control/ext-pwr-det-en=1", "ext-pwr-det=0", "ext-pwr-det=3",
                     "ext-pwr-det-a=2", "common-control/ext-pwr-det-en=1"}));
}

}  // namespace
}  // namespace Corvane
