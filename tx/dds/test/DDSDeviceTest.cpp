#include "tx/dds/DDSDevice.h"

#include "runtime/test/LogCapture.h"
#include "tx/common/test/TxTestBoard.h"

namespace Corvane {
namespace {

class DDSDeviceTest : public TxTestBoard {
protected:
    void Board(int model, const char* options) { Program(model, options, RegisterDdsBlock); }
};

TEST_F(DDSDeviceTest, ZentaProgramsTheTransmitWordInsideTheEnableHandshake)
{
    Board(103, kTdmaOptions);
    files.Store("/proc/fpga/pcibrd/common-status/tx-dds-pll-lck", "1");
    EventBlock block;
    block.Set(Slots::kWord2, 2u);
    block.Set(Slots::kWord4, 5000000u);
    LogCapture log;
    ASSERT_TRUE(Send(E_Event_ProgramDDS, DEV_TX_DDS, block));
    EXPECT_EQ(10000000u, block.Get(Slots::kWord0));
    std::vector<std::string> expected = {
        "/proc/fpga/pcibrd/common-control/tx-dds-int-rst-en=0",
        "/proc/fpga/pcibrd/common-control/tx-dds-en=0",
        "/proc/fpga/pcibrd/dds-freq-word-tx=107374182",
        "/proc/fpga/pcibrd/common-control/tx-dds-en=1",
        "/proc/fpga/pcibrd/common-control/tx-dds-int-rst-en=0",
        "/proc/fpga/pcibrd/common-control/tx-dds-int-rst-en=1",
    };
    EXPECT_EQ(expected, Writes());
    EXPECT_EQ(std::vector<unsigned>{1}, Waits());
    EXPECT_FALSE(log.HasPart("not locked")) << log.Text();
}

TEST_F(DDSDeviceTest, ZentaReportsAnUnlockedOrUnreadablePll)
{
    Board(103, kTdmaOptions);
    EventBlock block;
    LogCapture log;
    Send(E_Event_ProgramDDS, DEV_TX_DDS, block);  // no lock file at all
    EXPECT_TRUE(log.Has("0:16 DDS PLL is not locked\n")) << log.Text();
    // A rate of 0 gives a word of 0.
    EXPECT_EQ(std::vector<std::string>{"0"}, files.WritesTo("/proc/fpga/pcibrd/dds-freq-word-tx"));
}

TEST_F(DDSDeviceTest, SymbolClockWordPerFamilyAndMode)
{
    struct Case {
        int model;
        const char* options;
        uint32_t rate;
        std::vector<std::string> writes;
    } cases[] = {
        {103, kScpcOptions, 1000000, {"/proc/fpga/scpc/tx/sym-dds-phase=2485513"}},
        {103, kTdmaOptions, 1000000, {"/proc/fpga/pcibrd/dds-freq-word-tx=2485513"}},
        {128, kScpcOptions, 1000000, {"/proc/fpga/scpc/tx/sym-dds-phase=2485513"}},
        {128, kTdmaOptions, 1000000, {}},
        {139, kScpcOptions, 5000000, {"/proc/fpga/scpc/tx/sym-dds-phase=12427567"}},
        {139,
         kTdmaOptions,
         5000000,
         {"/proc/fpga/tdma/tx/sym-dds-phase-lsb=41263",
          "/proc/fpga/tdma/tx/sym-dds-phase-msb=189"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        SCOPED_TRACE(c.options);
        Board(c.model, c.options);
        EventBlock block;
        block.Set(Slots::kWord0, c.rate);
        LogCapture log;
        ASSERT_TRUE(Send(E_Event_ProgramFixedDDS, DEV_TX_DDS, block));
        EXPECT_EQ(c.writes, Writes());
        EXPECT_EQ(c.writes.empty(), log.Has("0:Unknown DDS Device\n")) << log.Text();
        board->Release();
    }
}

TEST_F(DDSDeviceTest, OstroTdmaKeepsTwelveBitsOfTheHighHalf)
{
    Board(139, kTdmaOptions);
    EventBlock block;
    block.Set(Slots::kWord0, 0xF1234567u);
    ASSERT_TRUE(Send(E_Event_ProgramFixedDDSWord, DEV_TX_DDS, block));
    std::vector<std::string> expected = {"/proc/fpga/tdma/tx/sym-dds-phase-lsb=17767",
                                         "/proc/fpga/tdma/tx/sym-dds-phase-msb=291"};
    EXPECT_EQ(expected, Writes());
}

TEST_F(DDSDeviceTest, ClockQueryAndUnknownEvents)
{
    for (int model : {103, 128, 139}) {
        Board(model, kTdmaOptions);
        EventBlock block;
        ASSERT_TRUE(Send(132, DEV_TX_DDS, block));
        EXPECT_EQ(108000000u, block.Get(Slots::kWord0));
        EXPECT_FALSE(Send(100, DEV_TX_DDS, block));
        board->Release();
    }
}

TEST_F(DDSDeviceTest, ZentaReceiveInstanceUsesItsOwnFiles)
{
    Board(103, kTdmaOptions);
    DDSDevice rx(board, DEV_RX1_DDS, 1);
    ASSERT_TRUE(rx.Create(MakeOptions("")));
    rx.Init();
    EventBlock block;
    block.Set(Slots::kWord2, 1u);
    block.Set(Slots::kWord4, 0u);
    LogCapture log;
    ASSERT_TRUE(rx.HandleEvent(E_Event_ProgramDDS, block.Data()));
    EXPECT_EQ(std::vector<std::string>{"0"}, files.WritesTo("/proc/fpga/brd/dds-freq-word-rx"));
    EXPECT_EQ(std::vector<std::string>({"0", "1"}),
              files.WritesTo("/proc/fpga/brd/common-control/rx-dds-en"));
    EXPECT_TRUE(log.Has("0:38 DDS PLL is not locked\n")) << log.Text();
}

// The Zenta configuration's directory by instance and mode: the transmit DDS always, the
// receive ones (ids 38 and 54) only outside SCPC; without a directory neither the word nor
// the enable goes anywhere, and no PLL is reported.
TEST_F(DDSDeviceTest, ZentaDirectoryByInstanceAndMode)
{
    Board(103, kTdmaOptions);
    struct Case {
        int id, mode;
        const char* path;
    } cases[] = {
        {DEV_TX_DDS, 0, "/proc/fpga/pcibrd/"},
        {DEV_RX1_DDS, 0, "/proc/fpga/brd/"},
        {54, 0, "/proc/fpga/pcibrd/"},
        {DEV_RX1_DDS, 1, ""},
        {54, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " mode " << c.mode);
        ZentaDDSConfig config(c.id, c.mode);
        EXPECT_STREQ(c.path, config.GetPath());
        if (c.id == DEV_TX_DDS)
            continue;
        files.ClearJournal();
        LogCapture log;
        config.SetPhaseWord(5);
        config.EnableDDS(true);
        if (c.path[0])
            EXPECT_EQ(std::vector<std::string>{"5"},
                      files.WritesTo(std::string(c.path) + "dds-freq-word-rx"));
        else
            EXPECT_TRUE(files.Journal().empty());
        EXPECT_EQ(c.path[0] != 0, log.HasPart("DDS PLL is not locked"));
        EXPECT_FALSE(log.HasPart("Unknown DDS Device"));
    }
}

TEST_F(DDSDeviceTest, CreateFailsWithoutAFamilyConfiguration)
{
    Board(103, kTdmaOptions);
    DDSDevice other(board, DEV_TX_DDS, 2);
    EXPECT_FALSE(other.Create(MakeOptions("")));
}

}  // namespace
}  // namespace Corvane
