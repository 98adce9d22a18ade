#include "tx/expbrd/ExpDevice.h"

#include "tx/common/test/TxTestBoard.h"

namespace Corvane {
namespace {

class ExpDeviceTest : public TxTestBoard {
protected:
    void Board(const char* options = kTdmaOptions) { Program(103, options, RegisterExpBlock); }
    bool SendByte(int event, int device, uint8_t byte)
    {
        EventBlock block;
        block.Set(Slots::kByte0, byte);
        return Send(event, device, block);
    }
};

TEST_F(ExpDeviceTest, StartWritesTheAgcLimitsOfEachInstance)
{
    Model(103);
    ScriptEveryDevice();
    RegisterExpBlock();
    board = BoardCtrl::Acquire(nullptr);
    ASSERT_TRUE(
        board->ProgramDevices(MakeOptions("[MODEM_PARAMETERS]\ndemod1_agc_min_val = 2000\n")));
    for (const char* dir : {"/proc/fpga/pcibrd/demod-agc/", "/proc/fpga/brd/demod-agc/"})
        MakeDirs(dir);
    board->ReloadDevices();
    board->StartDevices();
    // 23 and 40 share the PCI directory; 39 has its own.
    EXPECT_EQ(std::vector<std::string>({"2000", "2000"}),
              files.WritesTo("/proc/fpga/pcibrd/demod-agc/min-val"));
    EXPECT_EQ(std::vector<std::string>({"65535", "65535"}),
              files.WritesTo("/proc/fpga/pcibrd/demod-agc/max-val"));
    EXPECT_EQ(std::vector<std::string>{"65535"},
              files.WritesTo("/proc/fpga/brd/demod-agc/max-val"));
}

TEST_F(ExpDeviceTest, AgcDacWordFromTheOptions)
{
    struct Case {
        const char* options;
        const char* written;
    } cases[] = {
        {"", "16384"},
        {"[MODEM_PARAMETERS]\nagc_dac_value = 300000\n", "37856"},
        {"[MODEM_PARAMETERS]\nagc_dac_value = 524287\n", "262143"},  // 18 bits kept
    };
    for (const Case& c : cases) {
        Board(c.options);
        EventBlock block;
        block.Set(Slots::kWord0, 99u);  // not read
        ASSERT_TRUE(Send(E_Event_SetDemodAgcDacData, DEV_RX1_EXPBRD, block));
        EXPECT_EQ(std::vector<std::string>{c.written},
                  files.WritesTo("/proc/fpga/brd/demod-agc-dac-data"));
        board->Release();
    }
}

TEST_F(ExpDeviceTest, AgcEnableKeepsBitZeroUnlessTheLoopIsOpen)
{
    Board();
    ASSERT_TRUE(SendByte(E_Event_SetAgcCtrlEnable, DEV_RX1_EXPBRD, 3));
    EXPECT_EQ(std::vector<std::string>{"1"}, files.WritesTo("/proc/fpga/brd/agc/en"));
    board->Release();
    Board("[MODEM_PARAMETERS]\nopen_agc_loop = 1\n");
    ASSERT_TRUE(SendByte(E_Event_SetAgcCtrlEnable, DEV_RX1_EXPBRD, 3));
    // The flag survives a reload without the option.
    ExpCtrl* ctrl = static_cast<ExpCtrl*>(
        static_cast<ControlDevice*>(board->GetDevice(DEV_RX1_EXPBRD))->GetControl());
    ctrl->Reload(MakeOptions(""));
    ASSERT_TRUE(SendByte(E_Event_SetAgcCtrlEnable, DEV_RX1_EXPBRD, 1));
    EXPECT_EQ(std::vector<std::string>({"0", "0"}), files.WritesTo("/proc/fpga/brd/agc/en"));
}

TEST_F(ExpDeviceTest, RegistersOfTheOtherEvents)
{
    Board();
    files.Store("/proc/fpga/pcibrd/ncr-lock", "7");
    files.Store("/proc/fpga/brd/ref-clk-data", "33000");
    EventBlock lock;
    ASSERT_TRUE(Send(E_Event_GetNCRLockStatus, DEV_RX1_EXPPCI, lock));
    EXPECT_EQ(1, lock.Get(Slots::kByte0));
    EventBlock ref;
    ASSERT_TRUE(Send(E_Event_GetRefClkDacData, DEV_RX1_EXPBRD, ref));
    EXPECT_EQ(33000u, ref.Get(Slots::kWord0));
    SendByte(E_Event_SetCmnCtrlTxBandSel, DEV_TX_EXPBRD, 1);
    SendByte(E_Event_SetBucPaGatingEn, DEV_TX_EXPBRD, 1);
    EventBlock volts;
    volts.Set(Slots::kWord0, 0x12345u);
    Send(E_Event_SetExtPwrVolt1, DEV_RX1_EXPPCI, volts);
    std::vector<std::string> expected = {"/proc/fpga/pcibrd/common-control/tx-band-sel=1",
                                         "/proc/fpga/pcibrd/common-control/buc-pa-gating-en=1",
                                         "/proc/fpga/pcibrd/ext-pwr-volt1=74565"};
    EXPECT_EQ(expected, Writes());
    files.Store("/proc/fpga/pcibrd/ncr-lock", "0");
    ASSERT_TRUE(Send(E_Event_GetNCRLockStatus, DEV_RX1_EXPPCI, lock));
    EXPECT_EQ(0, lock.Get(Slots::kByte0));
}

// Ids 16 to 31 and every id ending in 8 use the PCI board's directory, ids ending in 7 the
// board's own; the rest have none.
TEST_F(ExpDeviceTest, EachInstanceHasItsDirectory)
{
    struct Case {
        int id;
        const char* path;
    } cases[] = {{16, "/proc/fpga/pcibrd/"},
                 {31, "/proc/fpga/pcibrd/"},
                 {40, "/proc/fpga/pcibrd/"},
                 {39, "/proc/fpga/brd/"},
                 {7, "/proc/fpga/brd/"},
                 {15, ""},
                 {32, ""}};
    for (const Case& c : cases)
        EXPECT_STREQ(c.path, ZentaExpConfig(c.id).GetPath()) << c.id;
}

TEST_F(ExpDeviceTest, OnlyTheZentaBoardHasTheBlock)
{
    Board();
    ExpDevice other(board, DEV_TX_EXPBRD, 4);
    EXPECT_FALSE(other.Create(MakeOptions("")));
    ExpDevice zenta(board, DEV_TX_EXPBRD, 1);
    EXPECT_TRUE(zenta.Create(MakeOptions("")));
}

}  // namespace
}  // namespace Corvane
