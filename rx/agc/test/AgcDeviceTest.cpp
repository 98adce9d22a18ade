#include "rx/agc/AgcDevice.h"

#include <string>
#include <vector>

#include "hw/BoardCtrl.h"
#include "hw/DeviceIds.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/test/HwTestBoard.h"

namespace Corvane {
namespace {

using Lines = std::vector<std::string>;

const char* const kSubdirs[] = {"agc-control/",   "agc/",          "fe-agc-control/",
                                "fe-min-max-atten/", "diag-ad-ctrl2/", "ddc-agc/",
                                "ddc-agc-control/", "ddc-agc-dac/"};

// A fresh board of a model whose devices are scripted except the two AGC devices,
// programmed, reloaded and started as the modem control does.
class AgcDeviceTest : public HwTestBoard {
protected:
    void MakeRegisterDirs(const std::string& dir)
    {
        for (const char* sub : kSubdirs)
            MakeDirs(dir + sub);
    }

    BoardCtrl* Program(int model)
    {
        Model(model);
        MakeRegisterDirs("/proc/fpga/pcibrd/");
        ScriptEveryDevice();
        RegisterRxAgc();
        board = BoardCtrl::Acquire(nullptr);
        EXPECT_TRUE(board->ProgramDevices(MakeOptions("[OPTIONS_FILE]\nproduct_mode = dvbs2\n")));
        board->ReloadDevices();
        board->StartDevices();
        files.ClearJournal();
        return board;
    }

    bool Send(int event, int receiver, EventBlock& block)
    {
        return board->SendEvent(event, DEV_RX1_RXCTRL, receiver, block.Data());
    }

    // The journal as "name=text" lines, names relative to dir.
    Lines Writes(const std::string& dir = "/proc/fpga/pcibrd/") const
    {
        Lines out;
        for (const auto& w : files.Journal())
            out.push_back((w.path.compare(0, dir.size(), dir) == 0 ? w.path.substr(dir.size())
                                                                   : w.path) +
                          "=" + w.text);
        return out;
    }

    BoardCtrl* board = nullptr;
};

// Every operation with a distinct value, per loop: each loop writes only its own files, in
// the order of the calls; an id without a loop writes nothing.
TEST_F(AgcDeviceTest, EachLoopWritesItsOwnFiles)
{
    Model(103);
    MakeRegisterDirs("/proc/fpga/pcibrd/");
    MakeRegisterDirs("/proc/fpga/brd/");
    struct Case {
        int id;
        const char* dir;
        Lines writes;
    } cases[] = {
        {DEV_RX1_AGC, "/proc/fpga/pcibrd/",
         {"agc-gain-init=1", "agc/loop-gain=2", "agc/sense=3", "agc/magnitude-threshold=4",
          "agc/en=7", "agc/en=255"}},
        {DEV_RX1_AGCFE, "/proc/fpga/pcibrd/",
         {"fe-agc-control/fe-agc-loop-gain=2", "diag-ad-ctrl2/fe-gain-thres=4",
          "fe-min-max-atten/min=5", "fe-min-max-atten/max=6", "fe-agc-control/agc-fe-en=7",
          "fe-agc-control/agc-fe-en=255", "fe-agc-control/agc-fe-mode=8"}},
        {DEV_RX2_AGC, "/proc/fpga/pcibrd/",
         {"agc-gain-init=1", "agc-control/loop-gain=2", "agc-control/sense=3",
          "agc-control/magnitude-threshold=4", "agc-control/en=7", "agc-control/en=255"}},
        {DEV_RX2_AGCFE, "/proc/fpga/pcibrd/", {}},
        {DEV_RX1_SYNTH, "/proc/fpga/pcibrd/", {}},
        {2, "/proc/fpga/brd/", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        files.ClearJournal();
        ZentaAgcConfig config(c.id);
        EXPECT_STREQ(config.GetPath(), c.dir);
        config.SetGainInit(1);
        config.SetLoopGain(2);
        config.SetSense(3);
        config.SetThreshold(4);
        config.SetAttenLimits(5, 6);
        config.SetEnable(7);
        config.SetEnable(0x1FF);  // the low byte only
        config.SetMode(8);
        EXPECT_EQ(config.GetDacData(), 0u);
        EXPECT_EQ(Writes(c.dir), c.writes);
    }
}

// The generic access reaches every file of the table, the ddc-agc ones included.
TEST_F(AgcDeviceTest, RegistersByIndex)
{
    Model(103);
    MakeRegisterDirs("/proc/fpga/brd/");
    ZentaAgcConfig config(2);
    EXPECT_TRUE(config.Write(0, 11));
    EXPECT_TRUE(config.Write(15, 12));
    EXPECT_TRUE(config.Write(ZentaAgcConfig::kRegisters - 1, 13));
    EXPECT_FALSE(config.Write(ZentaAgcConfig::kRegisters, 14));
    EXPECT_FALSE(config.Write(-1, 15));
    EXPECT_EQ(Writes("/proc/fpga/brd/"),
              (Lines{"agc-gain-init=11", "ddc-agc/init-gain=12", "ddc-agc-dac/agc-dac-data=13"}));
    uint32_t value = 0;
    EXPECT_TRUE(config.Read(20, &value));
    EXPECT_EQ(value, 13u);
    EXPECT_TRUE(config.Read(0, &value));
    EXPECT_EQ(value, 11u);
    EXPECT_FALSE(config.Read(ZentaAgcConfig::kRegisters, &value));
    EXPECT_FALSE(config.Read(-1, &value));
}

// The loop parameters as the receive control sends them: the parameters a loop lacks are
// dropped.
TEST_F(AgcDeviceTest, ParamsEventDropsWhatTheLoopLacks)
{
    Program(103);
    struct Case {
        int device;
        uint32_t params[6];
        Lines writes;
    } cases[] = {
        {DEV_RX1_AGCFE,
         {0, 4, 0, 700, 10, 200},
         {"fe-agc-control/fe-agc-loop-gain=4", "diag-ad-ctrl2/fe-gain-thres=700",
          "fe-min-max-atten/min=10", "fe-min-max-atten/max=200"}},
        {DEV_RX1_AGC,
         {32768, 11, 0, 896, 0, 0},
         {"agc-gain-init=32768", "agc/loop-gain=11", "agc/sense=0",
          "agc/magnitude-threshold=896"}},
        // Each value from its own slot.
        {DEV_RX1_AGC,
         {1, 2, 3, 4, 5, 6},
         {"agc-gain-init=1", "agc/loop-gain=2", "agc/sense=3", "agc/magnitude-threshold=4"}},
        {DEV_RX1_AGCFE,
         {1, 2, 3, 4, 5, 6},
         {"fe-agc-control/fe-agc-loop-gain=2", "diag-ad-ctrl2/fe-gain-thres=4",
          "fe-min-max-atten/min=5", "fe-min-max-atten/max=6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        files.ClearJournal();
        EventBlock block;
        using namespace AgcParamsEvent;
        block.Set(kGainInit, c.params[0]);
        block.Set(kLoopGain, c.params[1]);
        block.Set(kSense, c.params[2]);
        block.Set(kThreshold, c.params[3]);
        block.Set(kAttenMin, c.params[4]);
        block.Set(kAttenMax, c.params[5]);
        // The words between the values are not parameters.
        for (size_t odd = 4; odd < 48; odd += 8)
            block.Set(Slot<uint32_t>{odd}, 0xDEADu);
        ASSERT_TRUE(Send(E_Event_SetAGCParams, c.device, block));
        EXPECT_EQ(Writes(), c.writes);
    }
}

// Enable and mode take the first byte of the block only; the DAC query answers 0.
TEST_F(AgcDeviceTest, FlagsReadTheFirstByteOnly)
{
    Program(103);
    struct Case {
        int event;
        int device;
        uint8_t first;
        Lines writes;
    } cases[] = {
        {E_Event_SetEnable, DEV_RX1_AGC, 1, {"agc/en=1"}},
        {E_Event_SetEnable, DEV_RX1_AGC, 0, {"agc/en=0"}},
        {E_Event_SetEnable, DEV_RX1_AGCFE, 1, {"fe-agc-control/agc-fe-en=1"}},
        {E_Event_SetDACMode, DEV_RX1_AGCFE, 2, {"fe-agc-control/agc-fe-mode=2"}},
        {E_Event_SetDACMode, DEV_RX1_AGC, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.event << " to " << c.device);
        files.ClearJournal();
        EventBlock block;
        block.Set(Slots::kByte0, c.first);
        for (size_t at = 1; at < 8; ++at)
            block.Set(Slot<uint8_t>{at}, uint8_t{0xFF});
        ASSERT_TRUE(Send(c.event, c.device, block));
        EXPECT_EQ(Writes(), c.writes);
    }

    for (int device : {DEV_RX1_AGC, DEV_RX1_AGCFE}) {
        EventBlock block;
        block.Set(Slots::kWord0, 7u);
        ASSERT_TRUE(Send(E_Event_GetDdcAgcDacData, device, block));
        EXPECT_EQ(block.Get(Slots::kWord0), 0u) << device;
    }
    EventBlock other;
    EXPECT_FALSE(Send(E_Event_ProgramTuner, DEV_RX1_AGC, other));  // not an AGC event
}

// Pellam and Ostro: the devices have only their control; every AGC event is answered and
// does nothing.
TEST_F(AgcDeviceTest, BoardsWithoutTheLoops)
{
    for (int model : {128, 139}) {
        SCOPED_TRACE(model);
        Program(model);
        for (int device : {DEV_RX1_AGC, DEV_RX1_AGCFE}) {
            EventBlock params;
            params.Set(AgcParamsEvent::kLoopGain, 4u);
            EXPECT_TRUE(Send(E_Event_SetAGCParams, device, params));
            EventBlock flag;
            flag.Set(Slots::kByte0, uint8_t{1});
            EXPECT_TRUE(Send(E_Event_SetEnable, device, flag));
            EXPECT_TRUE(Send(E_Event_SetDACMode, device, flag));
            EventBlock dac;
            dac.Set(Slots::kWord0, 7u);
            EXPECT_TRUE(Send(E_Event_GetDdcAgcDacData, device, dac));
            EXPECT_EQ(dac.Get(Slots::kWord0), 7u);
        }
        EXPECT_TRUE(files.Journal().empty());
        board->Release();
    }
}

// Create fails without the registers, but Reload and Start still succeed so that the
// board's reload goes on past the AGC devices; without options Reload fails.
TEST_F(AgcDeviceTest, LifeCyclePerBoardFamily)
{
    struct Case {
        int board_type;
        bool created;
    } cases[] = {{1, true}, {4, false}, {6, false}};
    Options* options = MakeOptions("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board_type);
        AgcDevice device(nullptr, DEV_RX1_AGCFE, c.board_type);
        EXPECT_EQ(device.Create(options), c.created);
        EXPECT_TRUE(device.Init());
        EXPECT_TRUE(device.Subscribe());
        EXPECT_TRUE(device.Reload());
        EXPECT_TRUE(device.Start());
        EXPECT_EQ(device.GetControl()->GetConfig() != nullptr, c.created);
    }
    AgcDevice bare(nullptr, DEV_RX1_AGC, 1);
    EXPECT_FALSE(bare.Reload());
    EXPECT_FALSE(bare.Start());
    EXPECT_TRUE(bare.Create(nullptr));
    EXPECT_FALSE(bare.Reload());
}

}  // namespace
}  // namespace Corvane
