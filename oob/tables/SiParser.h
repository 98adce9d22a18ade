// SiParser: collects the hub's SI tables (SCT, FCT, TCT) of the remote's inroute group and
// assembles them into complete sets of one SI version.
//
// Three sets rotate through three roles: the current set (complete, in use), the previous
// set (the one before it, for timeplans still naming the old version) and the pending set
// (being assembled). A table of another inroute group is decoded and dropped. A table of
// the version in use refreshes nothing but the current SCT (its NCR and sequence number
// move on every superframe); any other table goes into the pending set, and once the
// pending SCT, FCT and TCT carry one version and one group the pending set becomes current,
// the current one previous, and the old previous set is cleared to become pending.
//
// ComputeMaxSlots finds the largest number of timeslots of a frame of the current set
// (frames of more than 2048 slots are reported and ignored) and calls the installed
// callback when that number changes.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "oob/FctRcs.h"
#include "oob/SctRcs.h"
#include "oob/TctRcs.h"
#include "runtime/Callback.h"

namespace Corvane {

class Writable;

class SiParser {
public:
    // The largest frame the parser takes, in timeslots.
    enum : uint32_t { kMaxFrameSlots = 2048 };

    SiParser();

    void SetInrouteGroup(int32_t id);
    int32_t GetInrouteGroup() const { return m_inroute_group; }
    int32_t GetSiVersion() const { return m_si_version; }

    // Decodes one table body and files it. False (logged) when the body does not decode;
    // true otherwise, also when the table is of another group.
    bool ProcessSct(const void* body, uint32_t length);
    bool ProcessFct(const void* body, uint32_t length);
    bool ProcessTct(const void* body, uint32_t length);

    // The table of that version: the current set's, else the previous set's, else null.
    const SctRcs* FindSct(uint32_t version) const;
    const FctRcs* FindFct(uint32_t version) const;
    const TctRcs* FindTct(uint32_t version) const;

    // The current set's tables.
    const SctRcs& CurrentSct() const { return m_sets[m_current].sct; }
    const FctRcs& CurrentFct() const { return m_sets[m_current].fct; }
    const TctRcs& CurrentTct() const { return m_sets[m_current].tct; }

    // Clears the tables of all three sets; the roles stay.
    void ClearAll();

    void ComputeMaxSlots();
    uint32_t GetMaxSlots() const { return m_max_slots; }
    uint32_t GetSlotDuration() const { return m_slot_duration; }
    // Replaces the callback told of a new maximum (the old one is released).
    void SetMaxSlotsCallback(CallbackBuffer1<uint32_t>* callback)
    {
        m_max_slots_callback = callback;
    }

    void DumpSct(Writable& out) const;
    void DumpFct(Writable& out) const;
    void DumpTct(Writable& out) const;
    void DumpVersions(Writable& out) const;

private:
    struct Set {
        SctRcs sct;
        TctRcs tct;
        FctRcs fct;
        bool current = false;
        void Clear()
        {
            sct.Clear();
            tct.Clear();
            fct.Clear();
        }
    };

    bool IsOurs(const SiTableHeader& table) const;
    // True when the current set's table of this kind already carries the version in use.
    bool CurrentHas(const SiTableHeader& current, const SiTableHeader& table) const;
    void FileSct(const SctRcs& table);
    void FileFct(const FctRcs& table);
    void FileTct(const TctRcs& table);
    // Makes the pending set current when its three tables agree.
    void TryComplete();

    Set m_sets[3];
    int m_previous = 0;
    int m_current = 1;
    int m_pending = 2;
    int32_t m_inroute_group = -1;
    int32_t m_si_version = -1;
    uint32_t m_max_slots = 0;
    uint32_t m_slot_duration = 0;
    CallbackRef<CallbackBuffer1<uint32_t>> m_max_slots_callback;
};

}  // namespace Corvane
