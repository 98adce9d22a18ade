// Test controls for the suites of the layers above the hardware (out-of-band layers, stack
// managers): every device slot of a board but the modem-control interface's (ExtDevice) is
// filled by a TableControl, registered in the device registry (hw/DeviceFactory.h). All of
// them share one AnswerTable:
// - a row answers one query event from a value (a byte flag or a 32-bit word in word 0) and
//   names the event, if any, that sets the value (35 SetFSD sets what 222 GetFSD answers);
// - TdmaAnswerRows gives the rows a TDMA remote asks: NCR lock 131, FSD 222/35, timing word
//   399/400 and modulus 401/402, ground delay 8, BTP counters 40 and 41, flags 51
//   (spectrum inversion), 154/155 (console mode), 158 (console mobile mute); further rows
//   (AddRow) or handlers (On) extend it, e.g. for other return modes;
// - every event any control receives is journaled (device, event, the block as it
//   arrived and as it was answered), answered or not; an event with neither row nor
//   handler is handled with its block untouched (all zero) unless `strict` is set, when
//   it fails like an event of a device without that handler.
// SendModemLocked / SendModemUnlocked deliver events 177 / 173 to the interface as the
// receive control does.
//
// Main thread only; the table must outlive the controls it answers for.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hw/BoardCtrl.h"
#include "hw/Device.h"
#include "hw/DeviceFactory.h"
#include "hw/DeviceIds.h"
#include "hw/EventBlock.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"

namespace Corvane {

// Where a row's value travels in the block.
enum class AnswerWidth { kByte, kWord };

struct AnswerRow {
    int query;      // the event answered
    int setter;     // the event whose word 0 (or byte 0) replaces the value; 0 for none
    AnswerWidth width;
    uint32_t value;  // the value at the start
};

// The queries of a TDMA remote's out-of-band layer, with a locked NCR and the 125 ms
// timing modulus.
inline std::vector<AnswerRow> TdmaAnswerRows()
{
    return {
        {E_Event_GetNCRLockStatus, 0, AnswerWidth::kByte, 1},
        {E_Event_GetFSD, E_Event_SetFSD, AnswerWidth::kWord, 0},
        {E_Event_GetTdmaTimingWord, E_Event_SetTdmaTimingWord, AnswerWidth::kWord, 0},
        {E_Event_GetTdmaTimingModulus, E_Event_SetTdmaTimingModulus, AnswerWidth::kWord,
         3375000},
        {E_Event_RxGetGndDelay, 0, AnswerWidth::kWord, 0},
        {E_Event_GetMismatchedBTPCnt, 0, AnswerWidth::kWord, 0},
        {E_Event_GetMsBTPCnt, 0, AnswerWidth::kWord, 0},
        {E_Event_IsSpecInv, 0, AnswerWidth::kByte, 0},
        {E_Event_GetTxCLIEna, E_Event_SetTxCLIEna, AnswerWidth::kByte, 0},
        {E_Event_GetTxCLIMobileMuteEna, 0, AnswerWidth::kByte, 0},
    };
}

// One event a control received.
struct JournalEntry {
    int device;
    int event;
    bool had_data;
    uint8_t sent[EventBlock::kSize];      // the block as it arrived
    uint8_t answered[EventBlock::kSize];  // the block as the control left it
};

class AnswerTable {
public:
    using Handler = std::function<void(int device, void* data)>;

    explicit AnswerTable(std::vector<AnswerRow> rows = TdmaAnswerRows())
    {
        for (const AnswerRow& row : rows)
            AddRow(row);
    }

    // Adds or replaces the row of row.query.
    void AddRow(const AnswerRow& row)
    {
        m_rows[row.query] = row;
        if (row.setter)
            m_setters[row.setter] = row.query;
    }
    // A handler for an event; it takes precedence over a row of the same event.
    void On(int event, Handler handler) { m_handlers[event] = std::move(handler); }

    // The value a query (or its setter) answers now.
    void Set(int event, uint32_t value) { Row(event).value = value; }
    uint32_t Value(int event) { return Row(event).value; }

    // Journals the event and answers it. False only for an unanswered event when strict.
    bool Handle(int device, int event, void* data)
    {
        JournalEntry entry{device, event, data != nullptr, {}, {}};
        if (data)
            memcpy(entry.sent, data, EventBlock::kSize);
        bool handled = Answer(device, event, data);
        if (data)
            memcpy(entry.answered, data, EventBlock::kSize);
        journal.push_back(entry);
        return handled;
    }

    // How many times the event arrived.
    int Count(int event) const
    {
        int n = 0;
        for (const JournalEntry& e : journal)
            n += e.event == event;
        return n;
    }
    // Word 0 of the event's block as it arrived, for every arrival.
    std::vector<uint32_t> Told(int event) const
    {
        std::vector<uint32_t> words;
        for (const JournalEntry& e : journal)
            if (e.event == event)
                words.push_back(EventBlock::Read(e.sent, Slots::kWord0));
        return words;
    }
    // The ids of the events received, in order, leaving out those in `skip`.
    std::vector<int> EventIds(const std::vector<int>& skip = {}) const
    {
        std::vector<int> ids;
        for (const JournalEntry& e : journal) {
            bool skipped = false;
            for (int s : skip)
                skipped = skipped || s == e.event;
            if (!skipped)
                ids.push_back(e.event);
        }
        return ids;
    }

    std::vector<JournalEntry> journal;
    bool strict = false;

private:
    AnswerRow& Row(int event)
    {
        auto setter = m_setters.find(event);
        int query = setter == m_setters.end() ? event : setter->second;
        auto it = m_rows.find(query);
        if (it == m_rows.end())
            it = m_rows.emplace(query, AnswerRow{query, 0, AnswerWidth::kWord, 0}).first;
        return it->second;
    }

    bool Answer(int device, int event, void* data)
    {
        auto handler = m_handlers.find(event);
        if (handler != m_handlers.end()) {
            handler->second(device, data);
            return true;
        }
        auto setter = m_setters.find(event);
        if (setter != m_setters.end()) {
            AnswerRow& row = m_rows[setter->second];
            if (data)
                row.value = row.width == AnswerWidth::kByte
                                ? EventBlock::Read(data, Slots::kByte0)
                                : EventBlock::Read(data, Slots::kWord0);
            return true;
        }
        auto row = m_rows.find(event);
        if (row != m_rows.end()) {
            if (data) {
                if (row->second.width == AnswerWidth::kByte)
                    EventBlock::Write(data, Slots::kByte0, uint8_t(row->second.value));
                else
                    EventBlock::Write(data, Slots::kWord0, row->second.value);
            }
            return true;
        }
        return !strict;
    }

    std::map<int, AnswerRow> m_rows;
    std::map<int, int> m_setters;  // setter event -> query event
    std::map<int, Handler> m_handlers;
};

// A device whose every event goes to the shared table.
class TableControl : public Device {
public:
    TableControl(BoardCtrl* owner, int id, int board_type, AnswerTable* table)
        : Device(owner, id, board_type), m_table(table)
    {}

    bool Create(Options*) override { return true; }
    bool Reload() override { return true; }
    bool Start() override { return true; }
    bool Init() override { return true; }
    bool Subscribe() override { return true; }
    bool HandleEvent(int event, void* data) override
    {
        return m_table->Handle(GetDeviceId(), event, data);
    }

private:
    AnswerTable* m_table;
};

// Registers TableControl as the maker of every device class of the table but ExtDevice.
inline void RegisterTableControls(AnswerTable* table)
{
    for (int id = 1; id < kDeviceSlots; ++id) {
        const char* name = DeviceClassName(id);
        if (!name[0] || std::string(name) == "ExtDevice")
            continue;
        RegisterDeviceMaker(name, [table](BoardCtrl* owner, int device_id, int type) {
            return std::unique_ptr<Device>(
                std::make_unique<TableControl>(owner, device_id, type, table));
        });
    }
}

// The receive control's lock notifications to the modem-control interface.
inline bool SendModemLocked(BoardCtrl* board)
{
    EventBlock block;
    return board->SendEvent(E_Event_ModemIsLocked, DEV_RX1_RXCTRL, DEV_COMMON_EXT, block.Data());
}
inline bool SendModemUnlocked(BoardCtrl* board)
{
    EventBlock block;
    return board->SendEvent(E_Event_ModemIsUnlocked, DEV_RX1_RXCTRL, DEV_COMMON_EXT,
                            block.Data());
}

}  // namespace Corvane
