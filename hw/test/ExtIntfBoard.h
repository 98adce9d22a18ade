// A programmed board for the modem-control interface's suites: the real ExtDevice in slot
// 1 and a ScriptedDevice in every other slot of the board's set.
#pragma once

#include "hw/BoardCtrl.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/ExtIntf.h"
#include "hw/test/HwTestBoard.h"

namespace Corvane {

class ExtIntfBoard : public HwTestBoard {
protected:
    // Programs a board of the model with the options and reloads the interface with them.
    ExtIntf* Program(int model, const char* options_text)
    {
        Model(model);
        devices.clear();
        made.clear();
        ScriptEveryDevice();
        board = BoardCtrl::Acquire(nullptr);
        options = MakeOptions(options_text);
        EXPECT_TRUE(board->ProgramDevices(options));
        ext = board->GetExtIntf();
        EXPECT_NE(nullptr, ext);
        if (ext) {
            EXPECT_TRUE(ext->Reload(options));
        }
        return ext;
    }
    // Sends an event to device 1 as device `sender` would.
    bool SendToExt(int event, EventBlock* block, int sender = DEV_TX_TXCTRL)
    {
        return board->SendEvent(event, sender, DEV_COMMON_EXT, block ? block->Data() : nullptr);
    }
    // Every event every scripted device received, as (device, event) in arrival order is
    // not kept across devices; this gives the total count of one event.
    int Received(int event) const
    {
        int n = 0;
        for (const auto& entry : devices)
            n += entry.second->Count(event);
        return n;
    }
    template <typename T>
    static T Read(const ReceivedEvent& e, Slot<T> slot)
    {
        return EventBlock::Read(e.block, slot);
    }
    template <typename T>
    static T* Read(const ReceivedEvent& e, PtrSlot<T> slot)
    {
        return EventBlock::Read(e.block, slot);
    }

    BoardCtrl* board = nullptr;
    Options* options = nullptr;
    ExtIntf* ext = nullptr;
};

constexpr char kTdmaOptions[] = "[OPTIONS_FILE]\nproduct_mode = dvbs2\n";
constexpr char kScpcOptions[] = "[OPTIONS_FILE]\nupstream_product_mode = corvane_scpc\n";

}  // namespace Corvane
