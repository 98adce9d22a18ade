// The opportunistic-sending manager, its requesters and the NMS proxy.
#include "qos/OpportunisticSending.h"

#include <cstring>
#include <string>

#include "runtime/ByteOrder.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace OpportunisticSending {

namespace {

constexpr int kTraceLevel = 1;
constexpr uint32_t kControlWord = 0x7FE80000;
constexpr uint16_t kHdlcMarker = 0x8000;

const ParamDefinition kParams[Manager::kParamCount] = {
    {"opportunistic_sending_enabled", ParamValue::Integer(1)},
    {"active_sending_enabled", ParamValue::Integer(1)},
    {"large_message_supported", ParamValue::Integer(0)},
    {"max_depth_packets", ParamValue::Integer(32)},
};
const ParamDefinition kStats[Manager::kStatCount] = {
    {"num_active_requesters", ParamValue::Integer(0)},
    {"num_opportunistic_requesters", ParamValue::Integer(0)},
    {"num_inactive_requesters", ParamValue::Integer(0)},
    {"tx_active_packets", ParamValue::Integer(0)},
    {"tx_opportunistic_packets", ParamValue::Integer(0)},
    {"depth_active_packets", ParamValue::Integer(0)},
    {"depth_opportunistic_packets", ParamValue::Integer(0)},
    {"rejected_packets", ParamValue::Integer(0)},
    {"latest_active_demand", ParamValue::Integer(0)},
    {"burst_size", ParamValue::Integer(0)},
};
const ParamDefinition kOpStats[Requester::kStatCount] = {
    {"accepted_packets", ParamValue::Integer(0)},
    {"rejected_packets", ParamValue::Integer(0)},
};
const ParamDefinition kProxyStats[NmsProxy::kProxyCount] = {
    {"hdlc", ParamValue::Integer(0)},
    {"proxy_succeed", ParamValue::Integer(0)},
    {"proxy_fail_invalid_hdlc", ParamValue::Integer(0)},
    {"proxy_fail_insert_header", ParamValue::Integer(0)},
};

// The buffer's address as the traces show it, in full width.
unsigned long Address(const MssgBuf* buf)
{
    return (unsigned long)(uintptr_t)buf;
}

}  // namespace

Manager::Manager(const char* name)
    : m_name(name ? name : ""), m_params(kParamCount, m_param_values, kParams),
      m_stats(kStatCount, m_stat_values, kStats)
{
    m_params.Reset();
    m_stats.Reset();
}

Manager::~Manager()
{
    for (std::list<Requester*>* list : {&m_active, &m_opportunistic, &m_inactive})
        for (Requester* r : *list) {
            r->m_list = kNone;
            r->m_manager = nullptr;
        }
    m_opportunistic_queue.ReleaseAll();
    m_active_queue.ReleaseAll();
}

bool Manager::AcceptLargeMessage(MssgBuf*)
{
    return false;
}

bool Manager::Reload(const Group* group)
{
    m_params.Reset();
    if (group)
        m_params.Load(group);
    return true;
}

std::list<Requester*>& Manager::ListOf(ListId id)
{
    return id == kActiveList ? m_active : id == kOpportunisticList ? m_opportunistic : m_inactive;
}

void Manager::Take(Requester* requester)
{
    if (requester->m_list != kNone)
        ListOf(requester->m_list).erase(requester->m_node);
    requester->m_list = kNone;
}

void Manager::MoveTo(Requester* requester, ListId id)
{
    Take(requester);
    std::list<Requester*>& list = ListOf(id);
    requester->m_node = list.insert(list.end(), requester);
    requester->m_list = id;
    requester->m_joined = m_joins++;
}

bool Manager::AddRequester(Requester* requester)
{
    if (!requester)
        return false;
    if (requester->m_list == kNone)
        MoveTo(requester, kInactiveList);
    return true;
}

void Manager::Fill(MssgQueue* queue, ListId id)
{
    m_filling = queue;
    std::list<Requester*>& list = ListOf(id);
    bool large = m_params.GetWord(kLargeSupported) != 0;
    // Only the requesters listed now are asked: one that asks again while it builds its
    // message joins behind them and waits for the next filling.
    const uint64_t listed_before = m_joins;
    while (!list.empty() && list.front()->m_joined < listed_before) {
        Requester* requester = list.front();
        MoveTo(requester, kInactiveList);
        MssgBuf* buf = requester->CreateMessage(large ? -1 : m_room);
        if (!buf)
            continue;
        m_trace.PrintfLevel(kTraceLevel, "%s create %d bytes [Mssg 0x%0*lX]\n",
                            requester->GetName(), int(buf->m_length), int(sizeof(void*) * 2),
                            Address(buf));
        bool taken = buf->m_length <= uint32_t(m_room > 0 ? m_room : 0)
                         ? Enqueue(buf)
                         : large && AcceptLargeMessage(buf);
        if (taken) {
            requester->m_op_stats.Increment(Requester::kAccepted);
            continue;
        }
        requester->m_op_stats.Increment(Requester::kRejectedPackets);
        m_stats.Increment(kRejected);
        m_trace.PrintfLevel(kTraceLevel, "%s reject %d bytes [Mssg 0x%0*lX]\n", GetName(),
                            int(buf->m_length), int(sizeof(void*) * 2), Address(buf));
        MssgBuf::Release(buf, GetName());
    }
}

bool Manager::Enqueue(MssgBuf* buf)
{
    if (!buf || !m_filling)
        return false;
    if (long(m_filling->Count()) >= m_params.GetWord(kMaxDepth)) {
        m_trace.PrintfLevel(kTraceLevel,
                            "%s reject %d bytes [Mssg 0x%0*lX] because queue is full\n", GetName(),
                            int(buf->m_length), int(sizeof(void*) * 2), Address(buf));
        return false;
    }
    m_trace.PrintfLevel(kTraceLevel, "%s cache %d bytes [Mssg 0x%0*lX]\n", GetName(),
                        int(buf->m_length), int(sizeof(void*) * 2), Address(buf));
    return m_filling->Append(buf);
}

int Manager::GetFreeDepth() const
{
    if (!m_filling)
        return 0;
    long free = m_params.GetWord(kMaxDepth) - long(m_filling->Count());
    return free > 0 ? int(free) : 0;
}

MssgBuf* Manager::Return(MssgQueue* queue, ListId id, Stat counter, const char* how)
{
    if (queue->IsEmpty()) {
        // Most pulls find nobody listed: the filling would only name the queue.
        if (ListOf(id).empty())
            m_filling = queue;
        else
            Fill(queue, id);
    }
    MssgBuf* buf = queue->Take();
    if (!buf)
        return nullptr;
    m_stats.Increment(counter);
    m_trace.PrintfLevel(kTraceLevel, "%s return %d bytes [Mssg 0x%0*lX] for %s sending\n",
                        GetName(), int(buf->m_length), int(sizeof(void*) * 2), Address(buf), how);
    return buf;
}

MssgBuf* Manager::GetActiveMessage()
{
    return Return(&m_active_queue, kActiveList, kTxActive, "active");
}

MssgBuf* Manager::GetOpportunisticMessage()
{
    return Return(&m_opportunistic_queue, kOpportunisticList, kTxOpportunistic, "opportunistic");
}

int Manager::GetActiveDemand()
{
    int demand = int(m_active_queue.Count());
    for (Requester* r : m_active)
        demand += r->GetDemand(m_room);
    m_stat_values[kLatestDemand] = ParamValue::Integer(demand);
    return demand;
}

void Manager::UpdateCounters()
{
    m_stat_values[kNumActive] = ParamValue::Integer(long(m_active.size()));
    m_stat_values[kNumOpportunistic] = ParamValue::Integer(long(m_opportunistic.size()));
    m_stat_values[kNumInactive] = ParamValue::Integer(long(m_inactive.size()));
    m_stat_values[kDepthActive] = ParamValue::Integer(long(m_active_queue.Count()));
    m_stat_values[kDepthOpportunistic] = ParamValue::Integer(long(m_opportunistic_queue.Count()));
    m_stat_values[kBurstSize] = ParamValue::Integer(m_room);
}

ParamSet& Manager::GetStats()
{
    UpdateCounters();
    return m_stats;
}

void Manager::RequesterCommand(Writable* out, int argc, const char* const* argv)
{
    if (argc < 1) {
        out->Printf("Usage:\trequester list|name {subcmd}");
        return;
    }
    if (strcmp(argv[0], "list") == 0) {
        struct {
            std::list<Requester*>* list;
            const char* heading;
        } lists[] = {{&m_active, "Active Requester(s)\n"},
                     {&m_opportunistic, "Opportunistic Requester(s)\n"},
                     {&m_inactive, "Inactive Requester(s)\n"}};
        for (auto& l : lists) {
            if (l.list->empty())
                continue;
            out->Printf("%s", l.heading);
            for (Requester* r : *l.list)
                out->Printf("%10s\t%4u[Accepted]\t%4u[Rejected]\n", r->GetName(),
                            unsigned(r->m_op_stats.GetWord(Requester::kAccepted)),
                            unsigned(r->m_op_stats.GetWord(Requester::kRejectedPackets)));
        }
        return;
    }
    for (std::list<Requester*>* list : {&m_inactive, &m_opportunistic, &m_active})
        for (Requester* r : *list)
            if (strcmp(r->GetName(), argv[0]) == 0) {
                r->Command(out, argc - 1, argv + 1);
                return;
            }
    out->Printf("No requester %s\n", argv[0]);
}

void Manager::Command(Writable* out, int argc, const char* const* argv)
{
    const char* word = argc > 0 ? argv[0] : "";
    if (strcmp(word, "params") == 0) {
        m_params.Command(out, argc - 1, argv + 1);
    } else if (strcmp(word, "stats") == 0) {
        UpdateCounters();
        m_stats.Command(out, argc - 1, argv + 1);
    } else if (strcmp(word, "trace") == 0) {
        if (m_trace.FindMember(out))
            m_trace.RemoveMember(out);
        else
            m_trace.AddMember(kTraceLevel, out);
    } else if (strcmp(word, "requester") == 0) {
        RequesterCommand(out, argc - 1, argv + 1);
    } else {
        out->Printf("Usage:\tparams|stats|trace|requester");
    }
}

Requester::Requester(const char* name, Manager* manager)
    : m_op_stats(kStatCount, m_op_values, kOpStats), m_name(name ? name : ""), m_manager(manager)
{
    m_op_stats.Reset();
}

Requester::~Requester()
{
    if (m_manager)
        m_manager->Take(this);
}

bool Requester::Request(Manager::ListId list, Manager::Param enabled)
{
    if (!m_manager || m_list == Manager::kNone || m_manager->m_params.GetWord(enabled) == 0)
        return false;
    if (m_list != list)
        m_manager->MoveTo(this, list);
    return true;
}

bool Requester::RequestActive()
{
    return Request(Manager::kActiveList, Manager::kActiveEnabled);
}

bool Requester::RequestOpportunistic()
{
    return Request(Manager::kOpportunisticList, Manager::kOpportunisticEnabled);
}

void Requester::Deactivate()
{
    if (m_manager && m_list != Manager::kNone)
        m_manager->MoveTo(this, Manager::kInactiveList);
}

void Requester::Command(Writable* out, int argc, const char* const* argv)
{
    const char* word = argc > 0 ? argv[0] : "";
    ParamSet* table = nullptr;
    if (strcmp(word, "params") == 0) {
        table = GetParams();
    } else if (strcmp(word, "stats") == 0) {
        table = GetStats();
    } else if (strcmp(word, "op_stats") == 0) {
        table = &m_op_stats;
    } else {
        out->Printf("Usage:\t%s", GetUsage());
        return;
    }
    if (table)
        table->Command(out, argc - 1, argv + 1);
}

NmsProxy::NmsProxy(const char* name, Manager* manager)
    : Requester(name, manager), m_proxy(kProxyCount, m_proxy_values, kProxyStats)
{
    m_proxy.Reset();
    std::string usage = std::string(Requester::GetUsage()) + "|proxy_stats";
    m_usage = string(usage.c_str());
}

const char* NmsProxy::GetUsage()
{
    return m_usage.Text();
}

void NmsProxy::Command(Writable* out, int argc, const char* const* argv)
{
    if (argc > 0 && strcmp(argv[0], "proxy_stats") == 0) {
        m_proxy_values[kHdlc] = ParamValue::Integer(m_hdlc);
        m_proxy.Command(out, argc - 1, argv + 1);
        if (m_transec_up)
            out->Printf("Transec Up\n");
        return;
    }
    Requester::Command(out, argc, argv);
}

bool NmsProxy::Send(MssgBuf* buf)
{
    if (!buf)
        return false;
    if (m_hdlc == 0) {
        m_proxy.Increment(kFailInvalidHdlc);
        return false;
    }
    uint8_t* at = buf->InsertHeader(kHeaderBytes);
    if (!at) {
        m_proxy.Increment(kFailInsertHeader);
        return false;
    }
    StoreBe16(at, uint16_t(m_hdlc | kHdlcMarker));
    StoreBe32(at + 2, kControlWord);
    m_proxy.Increment(kSucceed);
    return true;
}

}  // namespace OpportunisticSending
}  // namespace Corvane
