/*
 * Keeps decoded SI tables in three sets and answers look-ups by version from the current and
 * previous ones. A body passes through a Process method, which decodes it into a local message, to
 * a File method, which filters it by group and version and stores it; TryComplete then switches
 * the roles once three tables agree. The roles are indices into m_sets, so a switch copies no
 * table. SetInrouteGroup has to come first, because the initial group matches no table. Filing
 * does not update the slot maximum; that takes a separate call of ComputeMaxSlots.
 */
#include "oob/tables/SiParser.h"

#include "messages/FctRcsMsg.h"
#include "messages/SctRcsMsg.h"
#include "messages/TctRcsMsg.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {

SiParser::SiParser()
{
    ClearAll();
    // Clearing a set leaves its flag alone, so the flag is raised here once and afterwards moved
    // by TryComplete.
    m_sets[m_current].current = true;
}

void SiParser::SetInrouteGroup(int32_t id)
{
    PrintLevel(0, "SiParser Inroute Group ID changed to %d [%d]\n", id, m_inroute_group);
    m_inroute_group = id;
}

bool SiParser::IsOurs(const SiTableHeader& table) const
{
    // Compared in 64 bits so that the initial group of -1 does not equal an unsigned id of
    // 0xFFFFFFFF.
    return static_cast<int64_t>(table.GetInrouteGroupId()) == m_inroute_group;
}

bool SiParser::CurrentHas(const SiTableHeader& current, const SiTableHeader& table) const
{
    // The version alone does not decide. After a change from group 1 to group 2 the current tables
    // still carry group 1, so a group 2 table with the same version number fails the last test and
    // is filed as new.
    return table.GetVersion() == m_si_version && current.GetVersion() == table.GetVersion() &&
           current.GetInrouteGroupId() == table.GetInrouteGroupId();
}

bool SiParser::ProcessSct(const void* body, uint32_t length)
{
    SctRcsMsg message;
    if (!message.Decode(body, length)) {
        PrintLevel(0, "Failed to decode SCT RCS message \n");
        return false;
    }
    FileSct(message.GetTable());
    return true;
}

bool SiParser::ProcessFct(const void* body, uint32_t length)
{
    FctRcsMsg message;
    if (!message.Decode(body, length)) {
        PrintLevel(0, "Failed to decode FCT RCS message \n");
        return false;
    }
    FileFct(message.GetTable());
    return true;
}

bool SiParser::ProcessTct(const void* body, uint32_t length)
{
    TctRcsMsg message;
    if (!message.Decode(body, length)) {
        PrintLevel(0, "Failed to decode TCT RCS message \n");
        return false;
    }
    FileTct(message.GetTable());
    return true;
}

void SiParser::FileSct(const SctRcs& table)
{
    if (!IsOurs(table))
        return;
    if (CurrentHas(m_sets[m_current].sct, table)) {
        // Roles and version stay as they are, and a half-assembled pending set is not disturbed.
        m_sets[m_current].sct = table;
        return;
    }
    m_sets[m_pending].sct = table;
    TryComplete();
}

void SiParser::FileFct(const FctRcs& table)
{
    if (!IsOurs(table) || CurrentHas(m_sets[m_current].fct, table))
        return;
    m_sets[m_pending].fct = table;
    TryComplete();
}

void SiParser::FileTct(const TctRcs& table)
{
    if (!IsOurs(table) || CurrentHas(m_sets[m_current].tct, table))
        return;
    m_sets[m_pending].tct = table;
    TryComplete();
}

void SiParser::TryComplete()
{
    const Set& pending = m_sets[m_pending];
    const uint8_t version = pending.sct.GetVersion();
    const uint32_t group = pending.sct.GetInrouteGroupId();
    if (pending.tct.GetVersion() != version || pending.fct.GetVersion() != version ||
        pending.tct.GetInrouteGroupId() != group || pending.fct.GetInrouteGroupId() != group)
        return;
    // Starting from previous 0, current 1, pending 2, the first switch gives 1, 2, 0 and the
    // second 2, 0, 1. The old previous index is saved first because the next assignments overwrite
    // it.
    const int old_previous = m_previous;
    m_sets[m_current].current = false;
    m_sets[m_pending].current = true;
    m_previous = m_current;
    m_current = m_pending;
    m_pending = old_previous;
    // Without this, tables left over from the set's earlier use could count towards the next
    // version.
    m_sets[m_pending].Clear();
    m_si_version = version;
}

// The result points into a set, not to a copy. A pointer into the current set survives one switch,
// as that set becomes previous; the second switch clears the table under it. The pending set is
// not searched.
const SctRcs* SiParser::FindSct(uint32_t version) const
{
    if (m_sets[m_current].sct.GetVersion() == version)
        return &m_sets[m_current].sct;
    if (m_sets[m_previous].sct.GetVersion() == version)
        return &m_sets[m_previous].sct;
    return nullptr;
}

const FctRcs* SiParser::FindFct(uint32_t version) const
{
    if (m_sets[m_current].fct.GetVersion() == version)
        return &m_sets[m_current].fct;
    if (m_sets[m_previous].fct.GetVersion() == version)
        return &m_sets[m_previous].fct;
    return nullptr;
}

const TctRcs* SiParser::FindTct(uint32_t version) const
{
    if (m_sets[m_current].tct.GetVersion() == version)
        return &m_sets[m_current].tct;
    if (m_sets[m_previous].tct.GetVersion() == version)
        return &m_sets[m_previous].tct;
    return nullptr;
}

void SiParser::ClearAll()
{
    m_sets[m_pending].Clear();
    m_sets[m_previous].Clear();
    m_sets[m_current].Clear();
}

void SiParser::ComputeMaxSlots()
{
    const Set& set = m_sets[m_current];
    uint32_t best = 0;
    uint32_t best_duration = 0;
    for (uint16_t frame_id : set.sct.GetFrameIds()) {
        const FctRcs::Frame* frame = set.fct.FindFrame(frame_id);
        if (!frame)
            continue;
        uint64_t slots = 0;
        uint32_t duration = 0;
        for (const FctRcs::SlotEntry& entry : frame->entries) {
            // A repeat count of 0 still means one slot: entries with counts 3 and 0 make 4 + 1 =
            // 5. The 64-bit sum keeps large counts from wrapping to a small number that would pass
            // the limit below.
            slots += static_cast<uint64_t>(entry.repeat_count) + 1;
            const TctRcs::Entry* timeslot = set.tct.FindEntry(entry.timeslot_id);
            // With several TDMA entries the last one sets the frame's duration; with none it stays
            // 0.
            if (timeslot && timeslot->upstream_mode_type == TctRcs::kTdma)
                duration = timeslot->timeslot_duration;
        }
        if (slots > kMaxFrameSlots) {
            PrintLevel(0, "max_slots = %d\n", static_cast<int>(slots));
            continue;
        }
        if (slots > best) {
            best = static_cast<uint32_t>(slots);
            best_duration = duration;
        }
    }
    if (best == m_max_slots)
        return;
    // Both values are stored before the call, so a callback that reads them back sees the new
    // ones.
    m_slot_duration = best_duration;
    m_max_slots = best;
    m_max_slots_callback.Invoke(best);
}

void SiParser::DumpSct(Writable& out) const
{
    out.Printf("\r\n");
    CurrentSct().Dump(out);
}

void SiParser::DumpFct(Writable& out) const
{
    out.Printf("\r\n");
    CurrentFct().Dump(out);
}

void SiParser::DumpTct(Writable& out) const
{
    out.Printf("\r\n");
    CurrentTct().Dump(out);
}

void SiParser::DumpVersions(Writable& out) const
{
    const SctRcs& current = m_sets[m_current].sct;
    const SctRcs& previous = m_sets[m_previous].sct;
    out.Printf("\r\n");
    out.Printf("Current Si Version  0x[%x] valid from btp seq num  0x[%x]  ncr base   %llu  \r\n",
               current.GetVersion(), current.GetSequenceNumber(),
               static_cast<unsigned long long>(current.GetNcrTicks()));
    out.Printf("Previous Si Version 0x[%x] valid from btp seq num  0x[%x]  ncr base   %llu  \r\n",
               previous.GetVersion(), previous.GetSequenceNumber(),
               static_cast<unsigned long long>(previous.GetNcrTicks()));
}

}  // namespace Corvane
