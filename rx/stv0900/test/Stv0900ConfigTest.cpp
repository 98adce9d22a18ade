#include "rx/stv0900/Stv0900Config.h"

#include <gtest/gtest.h>

#include <memory>

#include "hw/DeviceIds.h"
#include "runtime/test/LogCapture.h"
#include "rx/stv0900/Stv0900Names.h"
#include "rx/stv0900/test/StvTestBoard.h"

namespace Corvane {
namespace {

using Writes = std::vector<std::pair<std::string, uint32_t>>;

class Stv0900ConfigTest : public StvTestBoard {
protected:
    Stv0900Config config{DEV_RX1_STV0900, kPellamDir};
};

TEST_F(Stv0900ConfigTest, DirectoriesByBoardFamilyAndDevice)
{
    const struct {
        int board, id;
        const char* chip;
        const char* marker;
    } cases[] = {
        {4, 43, "/proc/st/stv0900/", ""},
        {6, 43, "/proc/stv0900/rx1/", "/proc/stv0900/aa/"},
        {6, 59, "/proc/stv0900/rx2/", "/proc/stv0900/aa/"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Stv0900Config> made(Stv0900Config::ForBoard(c.board, c.id));
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(made->GetPath(), c.chip);
        EXPECT_STREQ(made->GetMarkerDirectory(), c.marker);
    }
    for (int board : {0, 1, 2, 5})
        EXPECT_EQ(Stv0900Config::ForBoard(board, 43), nullptr) << board;
}

TEST_F(Stv0900ConfigTest, MultiByteValuesSplitAndJoinMostSignificantFirst)
{
    config.SetCarrierLimits(0x0F00);
    config.SetSymbolRateInit(0x1234B60);
    config.SetSymbolRateLimits(0x18B7A, 0x7FF0);
    config.SetCarrierFrequency(0xABCDEF12);
    EXPECT_EQ(ChipWrites(), (Writes{
                                {"FSTV0900_P1_CFR_UP1", 0x0F},
                                {"FSTV0900_P1_CFR_UP0", 0x00},
                                {"FSTV0900_P1_CFR_LOW1", 0xF1},
                                {"FSTV0900_P1_CFR_LOW0", 0x00},
                                {"RSTV0900_P1_SFRINIT1", 0x4B},
                                {"RSTV0900_P1_SFRINIT0", 0x60},
                                {"RSTV0900_P1_SFRUP1", 0x8B},
                                {"RSTV0900_P1_SFRUP0", 0x7A},
                                {"RSTV0900_P1_SFRLOW1", 0x7F},
                                {"RSTV0900_P1_SFRLOW0", 0xF0},
                                {"RSTV0900_P1_CFR2", 0xCD},
                                {"RSTV0900_P1_CFR1", 0xEF},
                                {"RSTV0900_P1_CFR0", 0x12},
                            }));

    Preset("FSTV0900_P1_SYMB_FREQ3", 0x12);
    Preset("FSTV0900_P1_SYMB_FREQ2", 0x34);
    Preset("FSTV0900_P1_SYMB_FREQ1", 0x56);
    Preset("FSTV0900_P1_SYMB_FREQ0", 0x78);
    Preset("FSTV0900_P1_CAR_FREQ2", 0xFE);
    Preset("FSTV0900_P1_CAR_FREQ1", 0x01);
    Preset("FSTV0900_P1_CAR_FREQ0", 0x02);
    Preset("FSTV0900_P1_CAR_FREQ21", 0x80);
    Preset("FSTV0900_P1_NOSPLHT_NORMED1", 0x33);
    Preset("FSTV0900_P1_NOSPLHT_NORMED0", 0x2C);
    Preset("FSTV0900_P1_AGC2_INTEGRATOR1", 0x1FF);
    Preset("FSTV0900_P1_AGC2_INTEGRATOR0", 0x102);
    Preset("FSTV0900_P1_DEMOD_LOCKTIME3", 1);
    Preset("FSTV0900_P1_DEMOD_LOCKTIME0", 7);
    EXPECT_EQ(config.GetSymbolFrequency(), 0x12345678u);
    EXPECT_EQ(config.GetCarrierFrequency(), 0xFE0102u);
    EXPECT_EQ(config.GetCarrierFrequency2(), 0x8000u);
    EXPECT_EQ(config.GetNoiseValue(), 13100u);
    EXPECT_EQ(config.GetAgc2Integrator(), 0xFF02u);
    EXPECT_EQ(config.GetDemodLockTime(), 0x01000007u);
    EXPECT_EQ(config.GetAgcIqValue(), 0u);  // nothing there: every read starts at 0
}

TEST_F(Stv0900ConfigTest, FullLockStopsAtTheFirstZero)
{
    const struct {
        uint32_t lock, delin, vit, line;
        bool s2, s1;
    } cases[] = {
        {1, 1, 0, 1, true, false},  {1, 0, 1, 1, false, true}, {0, 1, 1, 1, false, false},
        {1, 1, 1, 0, false, false}, {2, 3, 4, 5, true, true},
    };
    for (const auto& c : cases) {
        Preset("FSTV0900_P1_LOCK_DEFINITIF", c.lock);
        Preset("FSTV0900_P1_PKTDELIN_LOCK", c.delin);
        Preset("FSTV0900_P1_LOCKEDVIT", c.vit);
        Preset("FSTV0900_P1_TSFIFO_LINEOK", c.line);
        EXPECT_EQ(config.GetFullLockS2(), c.s2);
        EXPECT_EQ(config.GetFullLockS1(), c.s1);
    }
}

TEST_F(Stv0900ConfigTest, ModcodDisableAgcReferenceAndTsSerial)
{
    config.SetModcodDisable(25, 15);
    config.SetModcodDisable(23, 15);
    config.SetModcodDisable(-1, 15);
    EXPECT_TRUE(files.Journal().empty());
    config.SetModcodDisable(0, 0);
    config.SetModcodDisable(22, 15);
    config.SetAgc2Reference(0.05f, -1);
    config.SetAgc2Reference(0.35f, -1);
    config.SetAgc2Reference(0.05f, 80);
    config.SetAgc2Reference(0.35f, 0);
    config.SetTsSerial(2);
    config.SetTsSerial(1);
    EXPECT_EQ(ChipWrites(), (Writes{
                                {"FSTV0900_P1_DIS_DUMMYPL", 15},
                                {"FSTV0900_P1_DIS_QP_1_4", 0},
                                {"FSTV0900_P1_DIS_16PSK_9_10", 15},
                                {"RSTV0900_P1_AGC2REF", 0x48},
                                {"RSTV0900_P1_AGC2REF", 0x38},
                                {"RSTV0900_P1_AGC2REF", 80},
                                {"RSTV0900_P1_AGC2REF", 0},
                                {"FSTV0900_P1_TSFIFO_SERIAL", 1},
                            }));
}

TEST_F(Stv0900ConfigTest, ResetLinesMarkerAndTunerWordUseTheirOwnDirectories)
{
    Stv0900Config second(DEV_RX2_STV0900, kPellamDir);
    Stv0900Config other(44, kPellamDir);
    Stv0900Config marked(DEV_RX1_STV0900, kPellamDir, "/proc/stv0900/aa/");
    MakeDirs("/proc/stv0900/aa/");
    config.SetChipReset(0);
    second.SetChipReset(1);
    other.SetChipReset(1);
    config.TriggerMarker();  // no marker directory: nothing
    marked.TriggerMarker();
    EXPECT_EQ(files.WritesTo("/proc/fpga/pci/brd-ctrl/common-control/stv-resetb"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(files.WritesTo("/proc/fpga/pci/brd-ctrl/common-control/stv2-resetb"),
              std::vector<std::string>{"1"});
    EXPECT_EQ(files.WritesTo("/proc/stv0900/aa/aa"), std::vector<std::string>{"1"});
    EXPECT_EQ(files.Journal().size(), 3u);

    // The tuner answers its control word; only the low five bits count.
    files.ClearJournal();
    struct TunerEcho : ChipModel {
        const char* Directory() const override { return "/proc/stv6111/rx1/"; }
        void AfterWrite(SimulatedValueFiles& f, const std::string& path,
                        const std::string&) override
        {
            f.Store(path, "123");
        }
    } tuner;
    files.AddModel(&tuner);
    EXPECT_EQ(config.ReadTunerControl3(), 123u & 0x1F);
    files.RemoveModel(&tuner);
    EXPECT_EQ(WritesOf("RSTV0900_P1_I2CRPT"), (std::vector<uint32_t>{0xC0, 0x00}));
    EXPECT_EQ(files.WritesTo("/proc/stv6111/rx1/RSTV6111_CTRL3"), std::vector<std::string>{"175"});
}

TEST_F(Stv0900ConfigTest, AnUnknownNameIsLoggedAndTouchesNothing)
{
    LogCapture log;
    config.Write("RSTV0900_NO_SUCH", 1);
    EXPECT_EQ(config.Read("FSTV0900_P1_TSFIFO_SYNC_MODE"), 0u);
    EXPECT_TRUE(files.Journal().empty());
    EXPECT_TRUE(log.HasPart("no register RSTV0900_NO_SUCH"));
}

// The first register of the list is one like the others.
TEST_F(Stv0900ConfigTest, TheFirstRegisterIsWritten)
{
    ASSERT_EQ(0, StvIndexOf("RSTV0900_MID"));
    LogCapture log;
    config.Write("RSTV0900_MID", 0x42);
    EXPECT_EQ(WritesOf("RSTV0900_MID"), std::vector<uint32_t>{0x42});
    EXPECT_FALSE(log.HasPart("no register"));
}

TEST_F(Stv0900ConfigTest, DumpPrintsOnlyWrittenEntries)
{
    config.Write("RSTV0900_P1_DMDISTATE", 0x5C);
    LogCapture log;
    config.DumpRegisters();
    EXPECT_TRUE(log.HasPart("name dmd/RSTV0900_P1_DMDISTATE && val =5c"));
    EXPECT_FALSE(log.HasPart("FSTV0900_MRELEASE"));
}

}  // namespace
}  // namespace Corvane
