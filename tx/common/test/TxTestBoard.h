// The fixture of the transmit blocks' suites: a fresh simulated board (HwTestBoard) whose
// every device is a ScriptedDevice except the classes the suite installs with its block's
// register function, programmed, reloaded and started like the modem control does. The
// 100-microsecond pauses are recorded instead of slept.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hw/BoardCtrl.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/test/HwTestBoard.h"
#include "hw/Wait.h"

namespace Corvane {

constexpr const char* kScpcOptions = "[OPTIONS_FILE]\nupstream_product_mode = corvane_scpc\n";
constexpr const char* kTdmaOptions = "[OPTIONS_FILE]\nupstream_product_mode = corvane_tdma\n";

class TxTestBoard : public HwTestBoard {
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

    // Models: 103 Zenta (1), 128 Pellam (4), 139 Ostro (6). install registers the makers of
    // the block under test after the scripted ones. The journal starts empty afterwards.
    BoardCtrl* Program(int model, const char* options_text, const std::function<void()>& install,
                       const char* part_number = "ASSY-0039-01")
    {
        Model(model, part_number);
        for (const char* dir :
             {"/proc/fpga/pcibrd/", "/proc/fpga/brd/", "/proc/fpga/scpc/tx/", "/proc/fpga/tdma/tx/",
              "/proc/fpga/atdma/tx/", "/proc/fpga/pci/brd-ctrl/", "/proc/fpga/adrf6755/"})
            for (const char* sub :
                 {"", "common-control/", "common-status/", "dc-offset/", "iq-pattern-sel/",
                  "prog-dc-pattern/", "init-phase-inc/", "sym/", "demod-agc/", "agc/", "reserved/"})
                MakeDirs(std::string(dir) + sub);
        ScriptEveryDevice();
        install();
        board = BoardCtrl::Acquire(nullptr);
        EXPECT_TRUE(board->ProgramDevices(MakeOptions(options_text)));
        board->ReloadDevices();
        board->StartDevices();
        files.ClearJournal();
        return board;
    }

    // Sends the event to the device as the transmit control does.
    bool Send(int event, int receiver, EventBlock& block)
    {
        return board->SendEvent(event, DEV_TX_TXCTRL, receiver, block.Data());
    }

    // The journal as "path=text" lines, in write order.
    std::vector<std::string> Writes() const
    {
        std::vector<std::string> out;
        for (const auto& w : files.Journal())
            out.push_back(w.path + "=" + w.text);
        return out;
    }

    // The transmit control answers event 154 with the console mode.
    void SetCliMode(bool on)
    {
        devices.at(DEV_TX_TXCTRL)->On(E_Event_GetTxCLIEna, [on](void* data) {
            EventBlock::Write(data, Slots::kByte0, static_cast<uint8_t>(on));
        });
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
