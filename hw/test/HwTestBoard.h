// The fixture of hw's suites: a fresh simulated board of a given model (its own system root
// with a board-information tree, the simulated value files with their journal installed),
// the process-wide registries of hw back at their start, and a scriptable device that
// records every event it is sent.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "config/BoardIdentity.h"
#include "config/Options.h"
#include "hw/BoardCtrl.h"
#include "hw/Device.h"
#include "hw/DeviceFactory.h"
#include "hw/EventBlock.h"
#include "hw/EventMgr.h"
#include "hw/RxOnlyMode.h"
#include "hw/TxDisableOwners.h"
#include "hw/TxMuteOwners.h"
#include "hw/ValueFile.h"
#include "hw/Wait.h"
#include "runtime/test/TempDir.h"

namespace Corvane {

// One event a ScriptedDevice received: its id and a copy of the block as it arrived.
struct ReceivedEvent {
    int event;
    bool had_data;
    uint8_t block[EventBlock::kSize];
};

// A device whose handlers are lambdas given per event id; every event it is sent is
// recorded, handled or not. An event without a handler answers false (a failed send).
class ScriptedDevice : public Device {
public:
    using Handler = std::function<void(void* data)>;

    ScriptedDevice(BoardCtrl* owner, int id, int board_type) : Device(owner, id, board_type) {}

    void On(int event, Handler handler) { m_handlers[event] = std::move(handler); }

    bool Create(Options*) override { return Step("Create"); }
    bool Reload() override { return Step("Reload") && m_reload_result; }
    bool Start() override { return Step("Start"); }
    bool Init() override { return Step("Init"); }
    bool Subscribe() override { return Step("Subscribe"); }
    bool ActivateTimer() override { return Step("ActivateTimer"); }
    void DumpRegisters() override { Step("DumpRegisters"); }
    bool HandleEvent(int event, void* data) override
    {
        ReceivedEvent received{event, data != nullptr, {}};
        if (data)
            memcpy(received.block, data, EventBlock::kSize);
        events.push_back(received);
        auto it = m_handlers.find(event);
        if (it == m_handlers.end())
            return false;
        it->second(data);
        return true;
    }

    // The ids of the events received, in order.
    std::vector<int> EventIds() const
    {
        std::vector<int> ids;
        for (const ReceivedEvent& e : events)
            ids.push_back(e.event);
        return ids;
    }
    int Count(int event) const
    {
        int n = 0;
        for (const ReceivedEvent& e : events)
            n += e.event == event;
        return n;
    }

    std::vector<ReceivedEvent> events;
    std::vector<std::string> steps;
    bool m_reload_result = true;

private:
    bool Step(const char* name)
    {
        steps.push_back(name);
        return true;
    }

    std::map<int, Handler> m_handlers;
};

// Registers ScriptedDevice for every class of the device table but ExtDevice; each one made
// is kept in devices (the last per id) and, when made is given, counted there. The maps
// must outlive the registrations.
inline void ScriptEveryDeviceClass(std::map<int, ScriptedDevice*>& devices,
                                   std::map<int, int>* made = nullptr)
{
    for (int id = 1; id < kDeviceSlots; ++id) {
        const char* name = DeviceClassName(id);
        if (!name[0] || std::string(name) == "ExtDevice")
            continue;
        RegisterDeviceMaker(name, [&devices, made](BoardCtrl* owner, int device_id, int type) {
            auto device = std::make_unique<ScriptedDevice>(owner, device_id, type);
            devices[device_id] = device.get();
            if (made)
                ++(*made)[device_id];
            return std::unique_ptr<Device>(std::move(device));
        });
    }
}

class HwTestBoard : public testing::Test {
protected:
    void SetUp() override
    {
        m_root = m_dir.Path();
        ASSERT_FALSE(m_root.empty());
        setenv("SORVIK_SYSROOT", m_root.c_str(), 1);
        m_previous_files = SetValueFiles(&files);
        m_previous_wait = SetWaitHook(RecordWait);
        Waits().clear();
        ResetDeviceMakers();
        ResetSendEventFailures();
        TxMuteOwners::ResetForTest();
        ResetTxDisableOwners();
        RxOnlyMode::Instance().ResetForTest();
        Model(128);
    }

    void TearDown() override
    {
        while (BoardCtrl* board = BoardCtrl::Instance())
            board->Release();
        ResetDeviceMakers();
        RxOnlyMode::Instance().ResetForTest();
        SetWaitHook(m_previous_wait);
        SetValueFiles(m_previous_files);
        unsetenv("SORVIK_SYSROOT");
    }

    // Makes the board a model (103: family 1, 128: family 4, 139: family 6, 129: family 1)
    // and loads its identity.
    void Model(int model, const char* part_number = "ASSY-0039-01")
    {
        MakeDirs("/proc/board_info/");
        Item("assembly_part_number", part_number);
        Item("board_revision", "3");
        Item("cpu_type", "ixp425");
        Item("model_number", std::to_string(model));
        Item("serial_number", "41234");
        ASSERT_TRUE(LoadBoardIdentity());
    }

    void Item(const std::string& name, const std::string& text)
    {
        ASSERT_TRUE(files.Store("/proc/board_info/" + name, text));
    }

    // Every directory of a board path.
    void MakeDirs(const std::string& path)
    {
        std::string host = m_root;
        for (size_t at = 1; at < path.size(); ++at)
            if (path[at] == '/')
                mkdir((host + path.substr(0, at)).c_str(), 0755);
    }

    // Options from text; they live as long as the test.
    Options* MakeOptions(const char* text)
    {
        m_options.emplace_back(new Options());
        EXPECT_TRUE(m_options.back()->Parse(text, true));
        return m_options.back().get();
    }

    // Registers ScriptedDevice for every class of the table; each one made is kept in
    // devices (by id) so a test can script and inspect it.
    void ScriptEveryDevice() { ScriptEveryDeviceClass(devices, &made); }

    static std::vector<unsigned>& Waits()
    {
        static std::vector<unsigned> waits;
        return waits;
    }
    static void RecordWait(unsigned ms) { Waits().push_back(ms); }

    TempDir m_dir;
    std::string m_root;
    SimulatedValueFiles files;
    std::map<int, ScriptedDevice*> devices;  // the last one made per id
    std::map<int, int> made;                 // how many were made per id

private:
    ValueFiles* m_previous_files = nullptr;
    WaitHook m_previous_wait = nullptr;
    std::vector<std::unique_ptr<Options>> m_options;
};

}  // namespace Corvane
