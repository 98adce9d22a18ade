// The reporting face of the distributor core: transmit demand, the NMS statistics entries,
// the status printouts and the console command.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qos/core/DistributorCore.h"
#include "qos/core/PacketIdMgr.h"
#include "qos/core/QoSRandom.h"
#include "runtime/Saturate.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace QoS {
namespace Distributor {

namespace {

constexpr int kDemandTraceLevel = 5;
constexpr const char kOwnCommands[] =
    "active|reset|demand|chop|assembler|pkt_id_mgr|sl {ID|*|dumpb {up|down} <count> <size>}";

// x / unit, rounded up.
uint32_t CeilDiv(uint64_t x, uint32_t unit)
{
    // Dividing first and correcting afterwards avoids x + unit - 1, which could wrap for x near
    // 2^64. With x = 2500 and unit = 1000, q is 2, and 2 * 1000 is below 2500, so the answer is 3;
    // x = 2000 stays at 2. unit must not be 0, which DemandUnit ensures for its callers.
    uint64_t q = x / unit;
    if (uint64_t{unit} * q < x)
        ++q;
    return q > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(q);
}

const char* FlagText(const uint8_t* flag_a)
{
    return flag_a ? "Y" : "N";
}

// A decimal word that starts with a digit, into *value (saturated at 2^32 - 1).
bool ParseId(const char* word, uint32_t* value)
{
    // Requiring a leading digit rejects signs, blanks and the empty word. This matters because
    // strtoull would accept "-1" and turn it into a huge unsigned value.
    if (!word || !isdigit(static_cast<unsigned char>(word[0])))
        return false;
    // Parsing stops at the first character that is not a digit, so "12ab" gives 12.
    unsigned long long v = strtoull(word, nullptr, 10);
    *value = v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    return true;
}

}  // namespace

// --- demand ------------------------------------------------------------------------------

bool Core::DemandUnit(uint32_t* unit) const
{
    // A remote distributor counts demand in payloads of m_payload_size bytes, the others in single
    // bytes. A payload size of 0 gives no unit: returning false makes the callers report 0 instead
    // of dividing by zero.
    if (m_type == kRemoteDistributor) {
        if (m_payload_size == 0)
            return false;
        *unit = m_payload_size;
    } else {
        *unit = 1;
    }
    return true;
}

// The result is the larger of the depth and rate demands, not their sum, and the real-time part is
// compared separately. Depth 8 and rate 5 give 8, while their real-time parts 1 and 3 give 3.
int32_t Core::GetDemand(uint32_t vr_id, uint8_t* flag_a, int32_t* realtime, uint8_t* flag_b)
{
    if (vr_id != m_vr_id)
        return 0;
    const int32_t period = GetPeriod();
    int32_t rt_depth = 0;
    int32_t rt_rate = 0;
    // Both functions run even if the first result is already the larger, because each also records
    // its own statistic. The unsigned casts let a demand above 2^31 - 1, negative as int32_t,
    // still win the comparison.
    const uint32_t depth =
        static_cast<uint32_t>(GetDepthDemand(period, flag_a, &rt_depth, flag_b));
    const uint32_t rate = static_cast<uint32_t>(GetRateDemand(period, flag_a, &rt_rate, flag_b));
    if (realtime)
        *realtime = static_cast<int32_t>(
            std::max(static_cast<uint32_t>(rt_depth), static_cast<uint32_t>(rt_rate)));
    return static_cast<int32_t>(std::max(depth, rate));
}

// Levels are summed in bytes in 64 bits and rounded up once at the end. With a unit of 1000,
// levels of 300 and 600 bytes give 900 and so 1 unit, where rounding each level would give 2.
int32_t Core::GetDepthDemand(int32_t period_ms, uint8_t* flag_a, int32_t* realtime,
                             uint8_t* flag_b)
{
    uint32_t unit = 1;
    if (!DemandUnit(&unit))
        return 0;
    // With m_empty set no level is asked, so the optional outputs are zeroed here. GetRateDemand
    // has no such shortcut, so GetDemand can still be above 0.
    if (m_empty) {
        if (flag_a)
            *flag_a = 0;
        if (realtime)
            *realtime = 0;
        if (flag_b)
            *flag_b = 0;
        return 0;
    }
    const bool tracing = !m_trace_set.IsEmpty();
    uint64_t total = 0;
    uint64_t total_rt = 0;
    for (ServiceLevel* level : m_active) {
        int32_t rt = 0;
        const uint32_t d = level->ComputeDepthDemand(period_ms, &rt, flag_a, flag_b);
        total += d;
        // Going through uint32_t keeps a value with its top bit set positive; adding it as signed
        // would sign-extend it and pull the 64-bit sum down.
        total_rt += static_cast<uint32_t>(rt);
        if (tracing)
            m_trace_set.PrintfLevel(kDemandTraceLevel,
                                    "%s Depth Demand %d [Bytes] RT %d [Bytes] FLAG [%s] for %d "
                                    "msec\n",
                                    level->GetName(), static_cast<int>(d), static_cast<int>(rt),
                                    FlagText(flag_a), static_cast<int>(period_ms));
    }
    if (realtime)
        *realtime = static_cast<int32_t>(CeilDiv(total_rt, unit));
    const uint32_t result = CeilDiv(total, unit);
    m_stat_values[kDepthDemand] = ParamValue::Integer(static_cast<long>(result));
    if (tracing)
        m_trace_set.PrintfLevel(kDemandTraceLevel,
                                "%s Depth Demand %d [Bytes] RT %d [Bytes] FLAG [%s]\n\n",
                                GetName(), static_cast<int>(total), static_cast<int>(total_rt),
                                FlagText(flag_a));
    return static_cast<int32_t>(result);
}

// Works like GetDepthDemand, but scales each level's bytes by the factor for its kind before
// summing. A level of 1000 bytes at factor 1.5 adds 1500, which alone makes 2 units of 1000.
int32_t Core::GetRateDemand(int32_t period_ms, uint8_t* flag_a, int32_t* realtime,
                            uint8_t* flag_b)
{
    uint32_t unit = 1;
    if (!DemandUnit(&unit))
        return 0;
    const bool tracing = !m_trace_set.IsEmpty();
    const double reliable = m_params.GetValue(kReliableScaleFactor)->GetReal();
    const double unreliable = m_params.GetValue(kUnreliableScaleFactor)->GetReal();
    uint64_t total = 0;
    uint64_t total_rt = 0;
    for (ServiceLevel* level : m_active) {
        int32_t rt = 0;
        const uint32_t r = level->ComputeRateDemand(period_ms, &rt, flag_a, flag_b);
        const double factor = level->IsReliableOnly() ? reliable : unreliable;
        // A negative or huge factor must not make the conversion undefined.
        total += SaturatingCast<uint32_t>(static_cast<double>(r) * factor);
        total_rt += SaturatingCast<uint32_t>(static_cast<double>(static_cast<uint32_t>(rt)) *
                                             factor);
        if (tracing)
            m_trace_set.PrintfLevel(kDemandTraceLevel,
                                    "%s Rate Demand %u [Bytes] RT %u [Bytes] FLAG [%s] for %u "
                                    "msec\n",
                                    level->GetName(), r, static_cast<uint32_t>(rt),
                                    FlagText(flag_a), static_cast<uint32_t>(period_ms));
    }
    if (realtime)
        *realtime = static_cast<int32_t>(CeilDiv(total_rt, unit));
    const uint32_t result = CeilDiv(total, unit);
    m_stat_values[kRateDemand] = ParamValue::Integer(static_cast<long>(result));
    if (tracing)
        m_trace_set.PrintfLevel(kDemandTraceLevel,
                                "%s Rate Demand %u [Bytes] RT %u [Bytes] FLAG [%s]\n\n",
                                GetName(), static_cast<uint32_t>(total),
                                static_cast<uint32_t>(total_rt), FlagText(flag_a));
    return static_cast<int32_t>(result);
}

// --- NMS statistics ----------------------------------------------------------------------

void Core::CollectStats(NMSRemoteSLStats* record)
{
    if (!record)
        return;
    const int n = m_active.Count();
    // Moves one randomly picked level to the head, so that a different level can come first in the
    // record on each call: with A, B, C and k = 2 the list becomes C, A, B. The test on n avoids a
    // modulo by zero. The new order remains in m_active, and the move is finished before the loop
    // below iterates.
    if (n >= 1) {
        int k = QoS::Random() % n;
        auto* node = m_active.First();
        while (k-- > 0)
            node = m_active.Next(node);
        m_active.LinkHead(node);
    }
    for (ServiceLevel* level : m_active)
        if (NMSSLStats* entry = level->GetNmsSlStats())
            record->Add(entry);
}

// --- printouts ---------------------------------------------------------------------------

void Core::PrintStatus(const char* indent, Writable* sink)
{
    Unit::PrintStatus(indent, sink);
    std::string deeper = std::string(indent ? indent : "") + " ";
    m_cbwfq->PrintStatus(deeper.c_str(), sink);
    m_besteffort->PrintStatus(deeper.c_str(), sink);
}

void Core::PrintOwnStatus(Writable* sink)
{
    PrintServiceLevels(sink, false);
}

void Core::PrintServiceLevels(Writable* sink, bool active_only)
{
    if (!sink)
        return;
    // The header and the group titles wait for the first level that passes the filter, so nothing
    // is written when none does. header lives outside the lambda and lasts across groups, while
    // title starts afresh for each group.
    bool header = false;
    auto print_group = [&](GroupQoS::PriorityGroup* group) {
        bool title = false;
        for (GroupQoS::Requester* requester : group->GetRequesters()) {
            // A group holds plain Requester pointers; the cast gives null for one that is not a
            // service level, and it is skipped.
            auto* level = dynamic_cast<ServiceLevel*>(requester);
            if (!level || (active_only && level->GetStat(ServiceLevel::kTxBytes) == 0))
                continue;
            if (!header) {
                sink->Printf("%-15s %-6s %-10s %-9s %-10s %-8s %-8s %-7s %-8s %-4s\r\n",
                             "Serv Lvl Name", "SL-Id", "DepthBytes", "DepthPkts", "TxBytes",
                             "TxPkts", "DropPkts", "RjtPkts", "Bps", "Pps");
                header = true;
            }
            if (!title) {
                sink->Printf("\n[%-12s]\n", group->GetName());
                title = true;
            }
            level->PrintOwnStatus(sink);
        }
    };
    for (GroupQoS::PriorityGroup* group : GetGroups())
        print_group(group);
    for (GroupQoS::PriorityGroup* group : {m_cbwfq.get(), m_besteffort.get()})
        if (group->GetRequesterCount() > 0)
            print_group(group);
}

// --- console -----------------------------------------------------------------------------

const char* Core::GetCommandList()
{
    // Built on the first call and not changed afterwards, so the returned pointer stays valid for
    // the callers that print it.
    static const std::string list = std::string(kOwnCommands) + "|" + Unit::GetCommandList();
    return list.c_str();
}

void Core::AssemblerCommand(Writable* sink, int argc, const char* const* argv)
{
    uint32_t id = 0;
    if (argc >= 2 && strcmp(argv[1], "list") == 0) {
        sink->Printf("Total %u assemblers based on SRC HDLC: ",
                     static_cast<unsigned>(m_assemblers.size()));
        for (const auto& entry : m_assemblers)
            sink->Printf("[%u] ", static_cast<unsigned>(entry.first));
        sink->Printf("\n");
    } else if (argc >= 2 && ParseId(argv[1], &id)) {
        // The map has 16-bit keys. Without the range test the cast would turn 65537 into 1 and
        // reach the wrong assembler.
        auto found = id <= 0xFFFF ? m_assemblers.find(static_cast<uint16_t>(id))
                                  : m_assemblers.end();
        if (found == m_assemblers.end())
            sink->Printf("Invalid assembler ID %u\n", id);
        else
            found->second->Command(sink, argc - 2, argv + 2);
    } else {
        sink->Printf("Usage:\tlist|{ID <Command>}");
    }
}

// "*" reaches the levels in m_active, while a number picks from m_levels whether the level is
// active or not. A missing or non-numeric ID ends silently; a number out of range or an empty slot
// gets the message.
void Core::ServiceLevelCommand(Writable* sink, int argc, const char* const* argv)
{
    if (argc < 2)
        return;
    if (strcmp(argv[1], "*") == 0) {
        for (ServiceLevel* level : m_active)
            level->Command(sink, argc - 2, argv + 2);
        return;
    }
    uint32_t id = 0;
    if (!ParseId(argv[1], &id))
        return;
    ServiceLevel* level = id < kServiceLevels ? m_levels[id] : nullptr;
    if (!level)
        sink->Printf("Invalid Service Level ID\n");
    else
        level->Command(sink, argc - 2, argv + 2);
}

// Expects four words including the command: "dumpb up 10 64" sets the up count to 10 and the up
// size to 64. A word that is not a number reads as 0, and a direction other than up or down
// changes nothing.
void Core::DumpCommand(Writable* sink, int argc, const char* const* argv)
{
    if (argc != 4) {
        sink->Printf("Usage:\t%s", GetCommandList());
        return;
    }
    const int32_t count = static_cast<int32_t>(strtol(argv[2], nullptr, 10));
    const int32_t size = static_cast<int32_t>(strtol(argv[3], nullptr, 10));
    if (strcmp(argv[1], "up") == 0) {
        m_up_dump_count = count;
        m_up_dump_size = size;
    } else if (strcmp(argv[1], "down") == 0) {
        m_down_dump_count = count;
        m_down_dump_size = size;
    }
}

// The handlers in this class get argv whole, with the command word at argv[0]. Member objects get
// it shifted past the words already used, two for chop and one for pkt_id_mgr. An unknown word
// goes to Unit::Command unshifted.
void Core::Command(Writable* sink, int argc, const char* const* argv)
{
    if (!sink)
        return;
    if (argc < 1 || !argv || !argv[0]) {
        sink->Printf("Usage:\t%s", GetCommandList());
        return;
    }
    const char* word = argv[0];
    if (strcmp(word, "active") == 0) {
        PrintActiveServiceLevels(sink);
    } else if (strcmp(word, "reset") == 0) {
        ResetServiceLevels();
    } else if (strcmp(word, "demand") == 0) {
        // Computes nothing now: the sink joins at the level the demand functions trace at, so
        // lines appear when those next run.
        m_trace_set.AddMember(kDemandTraceLevel, sink);
    } else if (strcmp(word, "chop") == 0) {
        if (argc >= 2 && strcmp(argv[1], "params") == 0)
            m_chop_params.Command(sink, argc - 2, argv + 2);
        else if (argc >= 2 && strcmp(argv[1], "stats") == 0)
            m_chop_stats.Command(sink, argc - 2, argv + 2);
        else
            sink->Printf("Usage:\tparams|stats");
    } else if (strcmp(word, "assembler") == 0) {
        AssemblerCommand(sink, argc, argv);
    } else if (strcmp(word, "pkt_id_mgr") == 0) {
        if (m_ids)
            m_ids->Command(sink, argc - 1, argv + 1);
    } else if (strcmp(word, "sl") == 0) {
        ServiceLevelCommand(sink, argc, argv);
    } else if (strcmp(word, "dumpb") == 0) {
        DumpCommand(sink, argc, argv);
    } else {
        Unit::Command(sink, argc, argv);
    }
}

}  // namespace Distributor
}  // namespace QoS
}  // namespace Corvane
