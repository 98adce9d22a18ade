// The fixture of the tuner suites: a fresh simulated board (HwTestBoard) of a model whose
// devices are scripted except the tuners, programmed, reloaded and started as the modem
// control does, with the register directories of the three chips made. Pauses and waits
// are recorded instead of slept.
#pragma once

#include <string>
#include <vector>

#include "hw/BoardCtrl.h"
#include "hw/DeviceIds.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/test/HwTestBoard.h"
#include "hw/Wait.h"
#include "rx/tuners/TunerBlock.h"

namespace Corvane {

class TunerTestBoard : public HwTestBoard {
protected:
    void SetUp() override
    {
        HwTestBoard::SetUp();
        m_previous_micro = SetWaitMicrosecondsHook(RecordMicros);
        Micros().clear();
    }
    void TearDown() override
    {
        SetWaitMicrosecondsHook(m_previous_micro);
        HwTestBoard::TearDown();
    }

    // Models: 103 Zenta (1), 128 Pellam (4), 139 Ostro (6).
    BoardCtrl* Program(int model)
    {
        Model(model);
        for (const char* dir : {"/sys/bus/i2c/devices/0-0060/", "/proc/st/stb6100/",
                                "/proc/stv6111/rx1/"})
            MakeDirs(dir);
        ScriptEveryDevice();
        RegisterRxTuners();
        board = BoardCtrl::Acquire(nullptr);
        EXPECT_TRUE(board->ProgramDevices(MakeOptions("[OPTIONS_FILE]\nproduct_mode = dvbs2\n")));
        board->ReloadDevices();
        board->StartDevices();
        files.ClearJournal();
        Micros().clear();
        Waits().clear();
        return board;
    }

    // Sends the event as the receive control does.
    bool Send(int event, int receiver, EventBlock& block)
    {
        return board->SendEvent(event, DEV_RX1_RXCTRL, receiver, block.Data());
    }

    // The journal as "name=text" lines (names relative to dir), in write order.
    std::vector<std::string> Writes(const std::string& dir) const
    {
        std::vector<std::string> out;
        for (const auto& w : files.Journal())
            out.push_back((w.path.compare(0, dir.size(), dir) == 0 ? w.path.substr(dir.size())
                                                                   : w.path) +
                          "=" + w.text);
        return out;
    }

    static std::vector<unsigned>& Micros()
    {
        static std::vector<unsigned> waits;
        return waits;
    }
    static void RecordMicros(unsigned us) { Micros().push_back(us); }

    BoardCtrl* board = nullptr;

private:
    WaitMicrosecondsHook m_previous_micro = nullptr;
};

}  // namespace Corvane
