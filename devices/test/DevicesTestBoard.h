// The board devices' fixture: a fresh simulated board whose every device is a
// ScriptedDevice except the classes RegisterBoardDevices installs, programmed, reloaded and
// started as the modem control does; device 1 is scripted too, so that a test answers the
// modem control's events, unless the test asks for the real modem control. The journal
// starts empty.
#pragma once

#include <string>
#include <vector>

#include "devices/BoardDevices.h"
#include "hw/DeviceIds.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/ExtIntfLinks.h"
#include "hw/test/HwTestBoard.h"

namespace Corvane {

constexpr const char* kScpc = "[OPTIONS_FILE]\nupstream_product_mode = corvane_scpc\n";
constexpr const char* kTdma = "[OPTIONS_FILE]\nupstream_product_mode = corvane_tdma\n";

class DevicesTestBoard : public HwTestBoard {
protected:
    void TearDown() override
    {
        RegisterAntennaCtrlMaker(nullptr);
        HwTestBoard::TearDown();
    }

    // Models: 103 (family 1), 128 (4), 139 (6), 132 (1), 146 (6).
    // serial: the unit's serial number when given; real_modem: keep the real ExtDevice in
    // slot 1 (modem stays null).
    BoardCtrl* Program(int model, const char* options = kTdma, const char* serial = nullptr,
                       bool real_modem = false)
    {
        if (model == 146)
            Item("sub_functional_id", "1");
        Model(model);
        if (serial) {
            Item("serial_number", serial);
            EXPECT_TRUE(LoadBoardIdentity());
        }
        for (const char* dir : {"/proc/fpga/fan/", "/proc/fpga/hdlc/", "/proc/fpga/txpower/",
                                "/proc/fpga/pll/tx/", "/proc/fpga/pll/rx1/", "/proc/fpga/odu/",
                                "/proc/fpga/crypt/tx/", "/proc/fpga/crypt/rx1/", "/proc/cpld/tx/",
                                "/proc/cpld/rx/", "/proc/cpld/misc1/tx-pll/", "/proc/cpld/misc2/",
                                "/proc/cpld/led/front/", "/sys/bus/i2c/devices/0-0008/"})
            MakeDirs(dir);
        ScriptEveryDevice();
        RegisterBoardDevices();
        board = BoardCtrl::Acquire(nullptr);
        EXPECT_TRUE(board->ProgramDevices(MakeOptions(options)));
        modem = nullptr;
        if (!real_modem) {
            auto ext =
                std::make_unique<ScriptedDevice>(board, DEV_COMMON_EXT, board->GetBoardType());
            modem = ext.get();
            board->SetDevice(DEV_COMMON_EXT, std::move(ext));
        }
        board->ReloadDevices();
        board->StartDevices();
        files.ClearJournal();
        return board;
    }

    bool Send(int event, int receiver, EventBlock& block)
    {
        return board->SendEvent(event, DEV_COMMON_EXT, receiver, block.Data());
    }

    std::vector<std::string> Writes() const
    {
        std::vector<std::string> out;
        for (const auto& w : files.Journal())
            out.push_back(w.path + "=" + w.text);
        return out;
    }

    std::string Read(const std::string& path)
    {
        char buffer[64] = {};
        int n = files.Read(path.c_str(), buffer, sizeof buffer - 1);
        return n < 0 ? "(none)" : std::string(buffer, n);
    }

    BoardCtrl* board = nullptr;
    ScriptedDevice* modem = nullptr;
};

}  // namespace Corvane
