// The fixture of the tests that run a satellite-side or recovery stack manager: the control
// tests' board, a fake event-loop clock and tick, the board's var/run as working directory
// and the simulated FPGA as the character devices (its receive and transmit nodes named in
// the options).
#pragma once

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "config/GlobalParams.h"
#include "control/test/ControlFixture.h"
#include "hw/BoardCtrl.h"
#include "hw/DeviceFactory.h"
#include "hw/EventLayouts.h"
#include "hw/MdmCtrl.h"
#include "hw/TxMuteOwners.h"
#include "hw/test/HwTestBoard.h"
#include "runtime/EventLoop.h"
#include "runtime/TimeKeeper.h"
#include "runtime/test/FakeTick.h"
#include "sim/fpga/SimulatedFpgaBoard.h"

namespace Corvane {
namespace testing_support {

inline timeval StackTestClock()
{
    return {5000, 0};
}

class SimulatedStackTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        m_old_clock = SetEventLoopClock(StackTestClock);
        ASSERT_NE(nullptr, getcwd(m_cwd, sizeof m_cwd));
        ASSERT_EQ(0, chdir(BoardPath("var/run").c_str()));
        ASSERT_TRUE(InstallSimulatedFpgaBoard());
        m_options.SetValue("TX", "device_name", "tx");
        m_options.SetValue("RX1", "device_name", "rx1");
    }
    void TearDown() override
    {
        ResetSimulatedFpgaBoard();
        ASSERT_EQ(0, chdir(m_cwd));
        GetGlobalParams().ResetAll();
        SetEventLoopClock(m_old_clock);
        MainEventLoop()->m_stop = 0;
        ControlTest::TearDown();
    }

    FakeTick m_tick{1000};
    TimeKeeper m_keeper;
    Options m_options;
    EventLoopClockFn m_old_clock = nullptr;
    char m_cwd[PATH_MAX];
};

// A remote stack's board: the BSP version, the FPGA load script (which does nothing), the
// BTP sync-message offset file the TDMA layer's reload writes, the folders where the remote
// lock keeps its files, a UDP MNC socket on a free loopback port and the LAN and satellite
// addresses.
class RemoteStackTest : public SimulatedStackTest {
protected:
    void SetUp() override
    {
        SimulatedStackTest::SetUp();
        for (const char* dir : {"pkg", "pkg/board-bsp", "proc", "proc/fpga", "proc/fpga/pci",
                                "proc/fpga/pci/btp", "bin", "lib", "lib/modules", "usr",
                                "usr/sbin"})
            mkdir(BoardPath(dir).c_str(), 0755);  // some exist on the simulated board
        WriteBoardFile("pkg/board-bsp/version", "bsp 2.6.1\n");
        WriteBoardFile("proc/fpga/pci/btp/sync-msg-word-offset", "");
        std::string script = WriteBoardFile("usr/sbin/load_fpgas_remote.sh", "#!/bin/sh\n");
        ASSERT_EQ(0, chmod(script.c_str(), 0755));
        m_options.SetValue("UDP_MNC", "listen_sockaddr", "INET;127.0.0.1;0");
        m_options.SetValue("ETH0", "address", "192.168.0.1");
        m_options.SetValue("ETH0", "netmask", "255.255.255.0");
        m_options.SetValue("SAT0", "address", "10.20.0.1");
        m_options.SetValue("SAT0", "netmask", "255.255.255.0");
    }
};

// A board of scripted devices behind the process-wide modem control.
class ScriptedModem {
public:
    explicit ScriptedModem(const char* product_mode)
    {
        ScriptEveryDeviceClass(devices);
        options.SetValue("OPTIONS_FILE", "product_mode", product_mode);
        board = BoardCtrl::Acquire(nullptr);
        board->ProgramDevices(&options);
        modem = MdmCtrl::Acquire();
        modem->SetExtIntf(board->GetExtIntf());
    }
    ~ScriptedModem()
    {
        modem->SetExtIntf(nullptr);
        modem->Release();
        while (BoardCtrl* owner = BoardCtrl::Instance())
            owner->Release();
        ResetDeviceMakers();
        TxMuteOwners::ResetForTest();
    }
    ExtIntf* Ext() const { return board->GetExtIntf(); }
    // The words of one event that a device received, first word each.
    std::vector<uint32_t> Words(int device, int event) const
    {
        std::vector<uint32_t> words;
        auto it = devices.find(device);
        if (it == devices.end())
            return words;
        for (const ReceivedEvent& e : it->second->events)
            if (e.event == event && e.had_data)
                words.push_back(EventBlock::Read(const_cast<uint8_t*>(e.block), Slots::kWord0));
        return words;
    }
    void Clear()
    {
        for (auto& entry : devices)
            entry.second->events.clear();
    }

    Options options;
    BoardCtrl* board = nullptr;
    MdmCtrl* modem = nullptr;
    std::map<int, ScriptedDevice*> devices;
};

}  // namespace testing_support
}  // namespace Corvane
