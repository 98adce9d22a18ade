// MeshOtaStats and MeshDebugStats (declared in OOBMesh.h).
#include <cstdlib>
#include <cstring>
#include <new>

#include "console/Command.h"
#include "console/Session.h"
#include "messages/NmsNRDMeshDebugRequestMsg.h"
#include "messages/NmsNRDRemoteStatusMsg.h"
#include "oob/layer/OOBMesh.h"
#include "qos/NrdReportHook.h"
#include "runtime/Print.h"
#include "runtime/Tick.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace {

enum OtaParam : unsigned { kInrouteOverhead, kMeshInrouteOverhead };

const ParamDefinition kOtaParamDefinitions[] = {
    {"inroute_overhead", ParamValue::Integer(14)},
    {"mesh_inroute_overhead", ParamValue::Integer(16)},
};
// The Counter values index this table through GetValue and GetName, so the rows must stay in the
// order of that enum; a swapped row would report bytes under the wrong name.
const ParamDefinition kOtaStatDefinitions[] = {
    {"rx_reliable_byte", ParamValue::Unsigned(0)},   {"tx_reliable_byte", ParamValue::Unsigned(0)},
    {"rx_unreliable_byte", ParamValue::Unsigned(0)}, {"tx_unreliable_byte", ParamValue::Unsigned(0)},
    {"rx_oob_byte", ParamValue::Unsigned(0)},        {"tx_oob_byte", ParamValue::Unsigned(0)},
};

const char kOtaUsage[] = "ota stats|params\n";
const char kMeshDebugUsage[] = "Usage: meshdebug on hdlc\r\n       meshdebug off [hdlc]\r\n";

int OtaHandler(void* context, Console::Session* session, int argc, char** argv)
{
    if (Console::RefuseWriteBelowAdmin(session, argc, argv))
        return 0;
    static_cast<MeshOtaStats*>(context)->OtaCommand(session, argc, argv);
    return 0;
}

int MeshDebugHandler(void* context, Console::Session* session, int argc, char** argv)
{
    return static_cast<MeshDebugStats*>(context)->MeshDebugCommand(session, argc, argv);
}

// An HDLC address typed by the operator: a number from 1 to 0xFFFF; 0 otherwise.
uint16_t ParseHdlc(const char* text)
{
    // Base 0 lets strtol take decimal, hexadecimal and octal: "0x10" gives 16 and "010" gives 8.
    char* end = nullptr;
    long value = strtol(text, &end, 0);
    // Text after the number, as in "12a", is refused too. An overflowing number comes back from
    // strtol as LONG_MAX or LONG_MIN and fails the range test, so errno need not be read.
    if (end == text || *end != '\0' || value <= 0 || value > 0xFFFF)
        return 0;
    return static_cast<uint16_t>(value);
}

}  // namespace

// --- MeshOtaStats ---------------------------------------------------------------------

MeshOtaStats::MeshOtaStats()
    : m_params(2, m_param_values, kOtaParamDefinitions),
      m_stats(kCounterCount, m_stat_values, kOtaStatDefinitions)
{
    m_params.Reset();
    m_stats.Reset();
}

MeshOtaStats::~MeshOtaStats() = default;

// Going back to the defaults first keeps values of an earlier group from surviving a reload. A
// null group leaves the defaults in force, and the counters are untouched.
void MeshOtaStats::Reload(const Group* group)
{
    m_params.Reset();
    if (group)
        m_params.Load(group);
}

uint32_t MeshOtaStats::Value(Counter which) const
{
    return static_cast<uint32_t>(m_stats.GetValue(which)->GetUnsigned());
}

// A count below the overhead adds nothing rather than wrapping the counter.
void MeshOtaStats::Add(unsigned index, int64_t bytes)
{
    if (bytes <= 0)
        return;
    uint32_t value = static_cast<uint32_t>(m_stats.GetValue(index)->GetUnsigned());
    value += static_cast<uint32_t>(bytes);
    m_stats.SetValue(m_stats.GetName(index), ParamValue::Unsigned(value));
}

// With the default overhead of 16, a reliable message of 100 bytes adds 84 to tx_reliable_byte and
// 16 to tx_oob_byte. One of 10 bytes gives -6, which Add ignores, but the full 16 still goes to
// tx_oob_byte.
void MeshOtaStats::CountTx(uint32_t bytes, bool reliable)
{
    int64_t overhead = m_params.GetWord(kMeshInrouteOverhead);
    Add(reliable ? kTxReliable : kTxUnreliable, static_cast<int64_t>(bytes) - overhead);
    Add(kTxOob, overhead);
}

void MeshOtaStats::CountRx(uint32_t bytes, uint8_t kind)
{
    int64_t overhead = m_params.GetWord(kMeshInrouteOverhead);
    // The two top bits of kind clear mean reliable. The mask 0xF7 ignores bit 3, so 0xC0, 0xC1,
    // 0xC8 and 0xC9 count as unreliable. Another kind, such as 0x40 or 0xC2, adds no payload and
    // only its overhead is counted.
    if ((kind & 0xC0u) == 0)
        Add(kRxReliable, static_cast<int64_t>(bytes) - overhead);
    else if ((kind & 0xF7u) == 0xC0u || (kind & 0xF7u) == 0xC1u)
        Add(kRxUnreliable, static_cast<int64_t>(bytes) - overhead);
    Add(kRxOob, overhead);
}

void MeshOtaStats::FillStatus(NmsNRDRemoteStatusMsg* status, bool reset)
{
    if (status) {
        status->SetMeshBytes(NmsNRDRemoteStatusMsg::kMeshReliableRx, Value(kRxReliable));
        status->SetMeshBytes(NmsNRDRemoteStatusMsg::kMeshReliableTx, Value(kTxReliable));
        status->SetMeshBytes(NmsNRDRemoteStatusMsg::kMeshUnreliableRx, Value(kRxUnreliable));
        status->SetMeshBytes(NmsNRDRemoteStatusMsg::kMeshUnreliableTx, Value(kTxUnreliable));
        status->SetMeshBytes(NmsNRDRemoteStatusMsg::kMeshOutOfBandRx, Value(kRxOob));
        status->SetMeshBytes(NmsNRDRemoteStatusMsg::kMeshOutOfBandTx, Value(kTxOob));
    }
    // The reset comes after the copy, so status receives the totals up to this call. It does not
    // depend on status: with a null status the counters are cleared unreported.
    if (reset)
        m_stats.Reset();
}

void MeshOtaStats::OtaCommand(Writable* out, int argc, char** argv)
{
    const char* word = argc > 1 ? argv[1] : "";
    if (strcmp(word, "stats") == 0)
        m_stats.Command(out, argc - 2, argv + 2);
    else if (strcmp(word, "params") == 0)
        m_params.Command(out, argc - 2, argv + 2);
    else
        out->Printf("%s", kOtaUsage);
}

void MeshOtaStats::AddConsoleCommand(Console::CommandList& commands)
{
    commands.Add(Console::kMaskAnyLevel, OtaHandler, this, "ota", "mesh over-the-air statistics",
                 false);
}

// --- MeshDebugStats -------------------------------------------------------------------

MeshDebugStats::MeshDebugStats() : Periodic("MeshDebugStats") {}

MeshDebugStats::~MeshDebugStats()
{
    for (int i = 0; i < kSlots; ++i)
        delete m_slot[i];
}

// Enable looks here before it adds a slot, so an address is held by one slot at most. Freed slots
// leave gaps in the array, hence the null test.
MeshDebugStats::Slot* MeshDebugStats::FindSlot(uint16_t hdlc)
{
    for (Slot* slot : m_slot)
        if (slot && slot->hdlc == hdlc)
            return slot;
    return nullptr;
}

const MeshDebugStats::Slot* MeshDebugStats::Find(uint16_t hdlc) const
{
    return const_cast<MeshDebugStats*>(this)->FindSlot(hdlc);
}

// Returns the number of slots in use, or -1 when none could be added. A peer that already has a
// slot also gives the count, even if another requester holds it, so a caller has to read *status
// to learn whether its own request took effect.
int MeshDebugStats::Enable(uint16_t hdlc, uint32_t requester, uint32_t* status)
{
    uint32_t ignored = 0;
    if (!status)
        status = &ignored;
    if (Slot* slot = FindSlot(hdlc)) {
        *status = slot->requester == requester ? kMeshDebugDone : kMeshDebugOtherRequester;
        return m_count;
    }
    int free = -1;
    for (int i = 0; i < kSlots && free < 0; ++i)
        if (!m_slot[i])
            free = i;
    if (free < 0) {
        *status = kMeshDebugTooManyPeers;
        Print("Error: Cannot debug more than %d remotes at a time!\n", kSlots);
        return -1;
    }
    Slot* slot = new (std::nothrow) Slot;
    if (!slot) {
        *status = kMeshDebugInternalError;
        Print("Error: Failed to enable meshdebug on hdlc = %u\n", hdlc);
        return -1;
    }
    slot->hdlc = hdlc;
    slot->requester = requester;
    m_slot[free] = slot;
    ++m_count;
    *status = kMeshDebugDone;
    // The timer runs only for slots in use: the first one starts it and FreeSlot stops it with the
    // last. Without a timer manager the slot is still kept and counts, and the next Enable that
    // adds a slot tries the start again.
    if (!IsActive() && GetManager())
        Start(kReportPeriodMs);
    return m_count;
}

// The index must name a used slot, since m_count drops without a check; the callers test for null
// first.
void MeshDebugStats::FreeSlot(int index)
{
    delete m_slot[index];
    m_slot[index] = nullptr;
    --m_count;
    if (m_count == 0 && IsActive())
        Deactivate();
}

// Both keys must match, so one requester cannot end the debugging of another; without a match
// nothing changes and the current count is returned.
int MeshDebugStats::Disable(uint16_t hdlc, uint32_t requester)
{
    for (int i = 0; i < kSlots; ++i)
        if (m_slot[i] && m_slot[i]->hdlc == hdlc && m_slot[i]->requester == requester)
            FreeSlot(i);
    return m_count;
}

void MeshDebugStats::DisableAll()
{
    for (int i = 0; i < kSlots; ++i)
        if (m_slot[i])
            FreeSlot(i);
    if (IsActive())
        Deactivate();
}

// Traffic of a peer without a slot is not counted. An unsent burst raises only tx_attempts, so the
// difference between the two counters is the number that did not go out.
void MeshDebugStats::CountTx(uint16_t hdlc, bool sent)
{
    if (Slot* slot = FindSlot(hdlc)) {
        ++slot->tx_attempts;
        if (sent)
            ++slot->tx_bursts;
    }
}

void MeshDebugStats::CountRx(uint16_t hdlc, bool taken)
{
    if (Slot* slot = FindSlot(hdlc)) {
        ++slot->rx_bursts;
        if (!taken)
            ++slot->rx_dropped;
    }
}

void MeshDebugStats::OnTimeout(uint32_t)
{
    bool header = false;
    for (Slot* slot : m_slot) {
        if (!slot)
            continue;
        // Requester 0 is the console, as MeshDebugCommand passes it; a slot of another requester
        // is sent as a message of its own. The header is printed once per timeout, before the
        // first console row.
        if (slot->requester == 0) {
            if (!header) {
                Print("\nMeshDebugStats:\n\t%5s\t%-15s %-15s %-15s %-15s\n", "HDLC",
                      "Tx Attempts", "Tx Bursts", "Rx Bursts", "Rx Dropped");
                header = true;
            }
            Print("\t%5d\t%-15lu %-15lu %-15lu %-15lu\n", slot->hdlc,
                  static_cast<unsigned long>(slot->tx_attempts),
                  static_cast<unsigned long>(slot->tx_bursts),
                  static_cast<unsigned long>(slot->rx_bursts),
                  static_cast<unsigned long>(slot->rx_dropped));
        } else {
            NmsNRDMeshDebugStatsMsg report;
            report.SetDid(static_cast<int32_t>(m_did));
            report.SetRequester(static_cast<int32_t>(slot->requester));
            report.SetTick(GetTick());
            report.SetTxAttempts(slot->tx_attempts);
            report.SetTxBursts(slot->tx_bursts);
            report.SetRxBursts(slot->rx_bursts);
            report.SetRxDropped(slot->rx_dropped);
            QoS::SendNrdReport(&report);
        }
        // Clearing after either kind of report makes the next one cover only the time since this
        // timeout, not a running total.
        slot->tx_attempts = slot->tx_bursts = slot->rx_bursts = slot->rx_dropped = 0;
    }
}

int MeshDebugStats::MeshDebugCommand(Writable* out, int argc, char** argv)
{
    const char* word = argc > 1 ? argv[1] : "";
    if (strcmp(word, "off") == 0 && argc == 2) {
        DisableAll();
        return 0;
    }
    if ((strcmp(word, "on") == 0 || strcmp(word, "off") == 0) && argc == 3) {
        uint16_t hdlc = ParseHdlc(argv[2]);
        if (hdlc == 0) {
            out->Printf("Error: Invalid hdlc!\n");
            return -1;
        }
        // Only "on" and "off" get this far, so the second letter tells them apart. Requester 0
        // limits the removal to a slot enabled from the console.
        if (word[1] == 'f') {
            Disable(hdlc, 0);
            return 0;
        }
        uint32_t status = kMeshDebugDone;
        int result = Enable(hdlc, 0, &status);
        // Enable returns a count, not -1, in this case, so result alone would pass for success.
        if (status == kMeshDebugOtherRequester) {
            out->Printf("Error: Mesh debug on this hdlc already enabled by Sabretto\n");
            return -1;
        }
        return result < 0 ? -1 : 0;
    }
    out->Printf("%s", kMeshDebugUsage);
    return -1;
}

void MeshDebugStats::AddConsoleCommand(Console::CommandList& commands)
{
    commands.Add(Console::kMaskAdmin, MeshDebugHandler, this, "meshdebug",
                 "mesh debug statistics of peers", false);
}

}  // namespace Corvane
