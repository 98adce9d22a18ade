#include "qos/core/DistributorCore.h"

#include <cstring>

#include "config/GlobalParams.h"
#include "net/core/PullRequest.h"
#include "qos/core/PacketIdMgr.h"
#include "qos/core/SegmentHeader.h"
#include "runtime/HexDump.h"
#include "runtime/Print.h"
#include "runtime/Tick.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace QoS {
namespace Distributor {

namespace {

constexpr int kTypes = 4;

// Parameter tables per type: PP, REMOTE, GENERIC, MULTICAST.
const ParamDefinition kParamDefinitions[kTypes][Core::kParamCount] = {
    {{"flush_timeout", ParamValue::Integer(100)},
     {"reliable_scale_factor", ParamValue::Real(1.05)},
     {"unreliable_scale_factor", ParamValue::Real(1.0)},
     {"notify_byte_threshhold", ParamValue::Integer(1600)}},
    {{"flush_timeout", ParamValue::Integer(100)},
     {"reliable_scale_factor", ParamValue::Real(1.05)},
     {"unreliable_scale_factor", ParamValue::Real(1.0)},
     {"notify_byte_threshhold", ParamValue::Integer(1600)}},
    {{"flush_timeout", ParamValue::Integer(1000)},
     {"reliable_scale_factor", ParamValue::Real(1.0)},
     {"unreliable_scale_factor", ParamValue::Real(1.0)},
     {"notify_byte_threshhold", ParamValue::Integer(1600)}},
    {{"flush_timeout", ParamValue::Integer(1000)},
     {"reliable_scale_factor", ParamValue::Real(1.0)},
     {"unreliable_scale_factor", ParamValue::Real(1.0)},
     {"notify_byte_threshhold", ParamValue::Integer(1600)}},
};

const ParamDefinition kChopDefinitions[kTypes][Core::kChopParamCount] = {
    {{"tx_passthru", ParamValue::Integer(1)},
     {"rx_passthru", ParamValue::Integer(0)},
     {"max_efficiency", ParamValue::Integer(0)}},
    {{"tx_passthru", ParamValue::Integer(0)},
     {"rx_passthru", ParamValue::Integer(1)},
     {"max_efficiency", ParamValue::Integer(1)}},
    {{"tx_passthru", ParamValue::Integer(1)},
     {"rx_passthru", ParamValue::Integer(1)},
     {"max_efficiency", ParamValue::Integer(0)}},
    {{"tx_passthru", ParamValue::Integer(1)},
     {"rx_passthru", ParamValue::Integer(1)},
     {"max_efficiency", ParamValue::Integer(0)}},
};

const ParamDefinition kStatDefinitions[Core::kStatCount] = {
    {"depth_demand", ParamValue::Integer(0)},
    {"rate_demand", ParamValue::Integer(0)},
    {"payload_size", ParamValue::Integer(0)},
    {"num_pushup", ParamValue::Integer(0)},
    {"num_pulldown", ParamValue::Integer(0)},
    {"num_empty", ParamValue::Integer(0)},
    {"num_sl_out_of_limit", ParamValue::Integer(0)},
    {"num_sl_rejoin", ParamValue::Integer(0)},
    {"num_pushdown_no_sl_accept", ParamValue::Integer(0)},
};

const ParamDefinition kChopStatDefinitions[Core::kChopStatCount] = {
    {"tx_efficiency", ParamValue::Integer(0)},
    {"tx_passthru_packet", ParamValue::Integer(0)},
    {"tx_payload_size_packet", ParamValue::Integer(0)},
    {"tx_partial_packet", ParamValue::Integer(0)},
    {"tx_drop_invalid_size", ParamValue::Integer(0)},
    {"rx_passthru_packet", ParamValue::Integer(0)},
    {"rx_chopped", ParamValue::Integer(0)},
    {"rx_no_chop", ParamValue::Integer(0)},
    {"rx_fail_push_up", ParamValue::Integer(0)},
    {"rx_no_assembler_found", ParamValue::Integer(0)},
};

constexpr const char* kNoAssemblerOwner = "Distributor::Core::PushUp - No Assembler";

uint32_t TableType(uint32_t type)
{
    return type < kTypes ? type : Core::kPpDistributor;
}

const char* VRTypeName(uint32_t type)
{
    switch (type) {
    case Core::kPpDistributor:
        return "DOWNSTREAM_VR";
    case Core::kRemoteDistributor:
        return "UPSTREAM_VR";
    case Core::kMulticastDistributor:
        return "MULTICAST_VR";
    default:
        return "";
    }
}

string CoreName(uint32_t type, uint32_t vr_id)
{
    return string::Format("%s_VR%u", Core::TypeName(type), vr_id);
}

}  // namespace

const char* Core::TypeName(uint32_t type)
{
    switch (type) {
    case kPpDistributor:
        return "PP_DISTRIBUTOR";
    case kRemoteDistributor:
        return "REMOTE_DISTRIBUTOR";
    case kGenericDistributor:
        return "GENERIC_DISTRIBUTOR";
    case kMulticastDistributor:
        return "MULTICAST_DISTRIBUTOR";
    default:
        return "INVALID_DISTRIBUTOR";
    }
}

Core::Core(PacketIdMgr* ids, uint32_t type, uint32_t vr_id, bool mesh)
    : Unit(CoreName(type, vr_id).Text()),
      Protocol(CoreName(type, vr_id)), Demand::Interface(CoreName(type, vr_id)),
      Periodic(CoreName(type, vr_id).Text()),
      m_params(kParamCount, m_param_values, kParamDefinitions[TableType(type)]),
      m_stats(kStatCount, m_stat_values, kStatDefinitions),
      m_chop_params(kChopParamCount, m_chop_param_values, kChopDefinitions[TableType(type)]),
      m_chop_stats(kChopStatCount, m_chop_stat_values, kChopStatDefinitions), m_ids(ids),
      m_type(type), m_vr_id(vr_id), m_mesh(mesh), m_name(CoreName(type, vr_id)),
      m_segment_overhead(type == kPpDistributor || type == kMulticastDistributor ? 9 : 0)
{
    m_params.Reset();
    m_stats.Reset();
    m_chop_params.Reset();
    m_chop_stats.Reset();
    m_cbwfq.reset(new GroupQoS::PriorityGroup(this, 0));
    m_cbwfq->SetName("CBWFQ");
    m_besteffort.reset(new GroupQoS::PriorityGroup(this, 0));
    m_besteffort->SetName("BESTEFFORT");
}

Core::~Core()
{
    Periodic::Deactivate();
    for (ServiceLevel*& level : m_levels) {
        if (!level)
            continue;
        m_cbwfq->RemoveRequester(level);
        m_besteffort->RemoveRequester(level);
        Unit::RemoveChild(level);
        delete level;
        level = nullptr;
    }
    m_active.Clear();
    m_pull_order.Clear();
}

const char* Core::GetName() const
{
    return Unit::GetName();
}

void Core::SetName(const char* name)
{
    Unit::SetName(name);
}

void Core::SetTimerManager(Timer::Manager* manager)
{
    m_timers = manager;
    Periodic::SetManager(manager);
}

// --- service levels ----------------------------------------------------------------------

ServiceLevel* Core::GetServiceLevel(int index) const
{
    return index >= 0 && index < kServiceLevels ? m_levels[index] : nullptr;
}

ServiceLevel* Core::GetOrCreateServiceLevel(int index)
{
    if (index < 0 || index >= kServiceLevels)
        return nullptr;
    if (!m_levels[index]) {
        m_levels[index] = new (std::nothrow) ServiceLevel(index, this, m_ids);
        if (!m_levels[index])
            return nullptr;
        m_levels[index]->SetDepthQuery(m_depth_query.Get());
    }
    ServiceLevel* level = m_levels[index];
    if (!m_active.Find(level))
        m_active.AddTail(level);
    return level;
}

void Core::RemoveServiceLevel(ServiceLevel* level)
{
    if (!level)
        return;
    const int index = level->GetIndex();
    if (index >= 0 && index < kServiceLevels && m_levels[index] == level) {
        m_levels[index] = nullptr;
        m_active.Remove(m_active.Find(level));
    }
    RemoveChild(level);
    delete level;
}

bool Core::HasRoom(int sl_index)
{
    ServiceLevel* level = GetServiceLevel(sl_index);
    return level && level->HasRoom();
}

void Core::NotifyQueueAvailable(unsigned sl_index)
{
    if (m_queue_available)
        m_queue_available.Invoke(sl_index);
}

void Core::NoteOutOfLimit()
{
    m_out_of_limit = true;
    Count(kNumSlOutOfLimit);
}

void Core::RequestRejoin()
{
    if (m_rejoin)
        return;
    m_rejoin = true;
    Count(kNumSlRejoin);
}

void Core::ClearReliableServiceLevels()
{
    for (ServiceLevel* level : m_active)
        if (level->IsReliableOnly())
            level->ClearAll();
}

void Core::ResetServiceLevels()
{
    for (ServiceLevel* level : m_active)
        level->GetStats()->Reset();
}

void Core::SetDepthQuery(Demand::DepthQueryCallback* query)
{
    m_depth_query = query;
    for (ServiceLevel* level : m_active)
        level->SetDepthQuery(query);
}

void Core::SetDataRate(uint32_t bps)
{
    m_data_rate = bps;
    if (bps == 0)
        return;
    for (ServiceLevel* level : m_levels)
        if (level)
            level->SetDataRate(bps);
}

void Core::SetPayloadSize(uint32_t bytes)
{
    const uint32_t previous = m_payload_size;
    m_payload_size = bytes;
    m_stat_values[kPayloadSize] = ParamValue::Integer(static_cast<long>(bytes));
    if (bytes == previous)
        return;
    for (ServiceLevel* level : m_active) {
        level->ClearChoppers();
        if (bytes != 0)
            level->DispatchToChoppers();
    }
}

// --- GroupQoS tree -----------------------------------------------------------------------

bool Core::AddChild(GroupQoS::Unit* child)
{
    if (!child || child->GetUnitType() != ServiceLevel::kUnitType) {
        Print("%s Can not accept child %s who is not service level type\n", GetName(),
              child ? child->GetName() : "X");
        return false;
    }
    const bool accepted = Unit::AddChild(child);
    GroupQoS::PriorityGroup* found = FindGroup(child->GetPriority());
    const ParamValue* type = child->GetParams() ? child->GetParams()->GetValue("type") : nullptr;
    const char* text = type ? type->GetText() : nullptr;
    GroupQoS::PriorityGroup* selected = nullptr;
    if (text && strcmp(text, "cost_based") == 0)
        selected = m_cbwfq.get();
    if (text && strcmp(text, "best_effort") == 0)
        selected = m_besteffort.get();
    if (accepted && selected) {
        if (found)
            found->RemoveRequester(child);
        if (selected->AddRequester(child))
            child->SetGroup(selected);
    }
    return accepted;
}

void Core::RemoveChild(GroupQoS::Unit* child)
{
    m_cbwfq->RemoveRequester(child);
    m_besteffort->RemoveRequester(child);
    Unit::RemoveChild(child);
}

// --- reload ------------------------------------------------------------------------------

Group* Core::FindVrGroup(Options* options, bool* failed)
{
    *failed = false;
    if (m_type == kGenericDistributor)
        return options->GetGroup("QoS");
    Dlist<Group*> groups;
    options->FindGroups(VRTypeName(m_type), groups, true, false);
    for (Group* group : groups) {
        unsigned long vr = 0;
        if (!group->FindKey("virtual_remote_id")) {
            Print("%s Reload Fail: required key virtual_remote_id missing from group [%s]\n",
                  GetName(), group->GetName());
            *failed = true;
            return nullptr;
        }
        GetOptionULong(group, "virtual_remote_id", &vr, 0);
        if (vr == m_vr_id)
            return group;
    }
    return nullptr;
}

bool Core::ServiceLevelsComplete(Options* options)
{
    Dlist<Group*> groups;
    options->FindGroups("SERVICE_LEVEL", groups, true, false);
    for (Group* group : groups) {
        unsigned long vr = 0;
        GetOptionULong(group, "virtual_remote_id", &vr, 0);
        if (vr == m_vr_id && !group->FindKey("service_level_id")) {
            Print("%s Reload Fail: required key service_level_id missing from group [%s]\n",
                  GetName(), group->GetName());
            return false;
        }
    }
    return true;
}

bool Core::ReloadServiceLevels(Options* options, Dlist<ServiceLevel*>& leftovers)
{
    Dlist<Group*> groups;
    options->FindGroups("SERVICE_LEVEL", groups, true, false);
    const int32_t tick = static_cast<int32_t>(m_params.GetWord(kFlushTimeout));
    for (Group* group : groups) {
        unsigned long vr = 0;
        GetOptionULong(group, "virtual_remote_id", &vr, 0);
        if (vr != m_vr_id)
            continue;
        if (!group->FindKey("service_level_id"))
            return false;  // ServiceLevelsComplete has told it
        long index = -1;
        GetOptionLong(group, "service_level_id", &index, -1);
        ServiceLevel* level = GetOrCreateServiceLevel(static_cast<int>(index));
        if (!level)
            continue;
        leftovers.Remove(leftovers.Find(level));
        level->Reload(group, tick);
    }
    return true;
}

bool Core::Reload(Options* options)
{
    if (!options) {
        Print("%s Reload Fail: Invalid type null options pointers\n", GetName());
        return false;
    }
    if (m_type > kMulticastDistributor) {
        Print("%s Reload Fail: Invalid type %u\n", GetName(), m_type);
        return false;
    }
    // Chop parameters and the payload size.
    m_chop_params.Reset();
    const char* chop_group =
        m_type == kMulticastDistributor ? "MULTICAST_DISTRIBUTOR_CHOPPER" : "DISTRIBUTOR_CHOPPER";
    long payload = 0;
    if (Group* group = options->GetGroup(chop_group)) {
        m_chop_params.Load(group);
        GetOptionLong(group, "payload_size", &payload, 0);
    }
    if (m_type == kRemoteDistributor) {
        m_chop_param_values[kTxPassthru] = ParamValue::Integer(0);
        if (m_mesh)
            m_chop_param_values[kRxPassthru] = ParamValue::Integer(0);
    } else if (!IsTxPassthru() && payload == 0) {
        Print("%s Reload Fail: chop params payload size not set!\n", GetName());
        return false;
    } else {
        SetPayloadSize(IsTxPassthru() ? 0 : static_cast<uint32_t>(payload));
    }
    if (m_type == kMulticastDistributor && !m_ids)
        return true;

    // The VR group and the distributor's own parameters.
    bool failed = false;
    Group* vr_group = FindVrGroup(options, &failed);
    if (failed)
        return false;
    // Checked before anything changes: a level reloaded before the faulty one may already
    // have freed its emptied priority group, which the pull order of the old configuration
    // still names.
    if (!ServiceLevelsComplete(options))
        return false;
    m_params.Reset();
    if (vr_group)
        m_params.Load(vr_group);
    if ((!vr_group || !vr_group->FindKey("flush_timeout")) &&
        (m_type == kPpDistributor || m_type == kMulticastDistributor)) {
        ParamSet* global = GetGlobalParams().FindSet("GLOBAL");
        long pp = global ? global->GetInteger("pp_distributor_flush_timeout") : 0;
        if (pp != 0)
            m_param_values[kFlushTimeout] = ParamValue::Integer(pp);
    }
    if (m_params.GetWord(kFlushTimeout) < 1)
        m_param_values[kFlushTimeout] = ParamValue::Integer(1);
    const int32_t tick = static_cast<int32_t>(m_params.GetWord(kFlushTimeout));
    m_unit_bps = 8000 / tick;

    // Service levels: those configured are kept or made and reloaded; the rest go, except
    // VR 0's service level 0, which is kept and reloaded with its defaults.
    m_active.Clear();
    Dlist<ServiceLevel*> leftovers;
    for (ServiceLevel* level : m_levels)
        if (level)
            leftovers.AddTail(level);
    if (!ReloadServiceLevels(options, leftovers))
        return false;
    for (ServiceLevel* level : leftovers)
        if (!(m_vr_id == 0 && level->GetIndex() == 0))
            RemoveServiceLevel(level);
    if (m_vr_id == 0 && (!m_levels[0] || !m_active.Find(m_levels[0]))) {
        // Made or kept, service level 0 is listed as active and takes its defaults.
        if (ServiceLevel* level = GetOrCreateServiceLevel(0))
            level->Reload(nullptr, tick);
    }
    if (m_data_rate != 0)
        for (ServiceLevel* level : m_levels)
            if (level)
                level->SetDataRate(m_data_rate);

    Periodic::Deactivate();
    const bool configured = Configure(vr_group);
    if (configured && GetManager())
        Periodic::Start(static_cast<uint32_t>(tick));
    SetUnitBpsTree(m_unit_bps);
    SetName(m_name.Text());

    m_pull_order.Clear();
    if (configured) {
        for (GroupQoS::PriorityGroup* group : GetGroups())
            m_pull_order.AddTail(group);
        m_pull_order.AddTail(m_cbwfq.get());
        m_pull_order.AddTail(m_besteffort.get());
    }
    return configured;
}

// --- packet path -------------------------------------------------------------------------

void Core::Dump(const char* what, int32_t* count, int32_t size, const MssgBuf* buf)
{
    if (*count <= 0 && *count != -1)
        return;
    PrintLevel(1, "%s", what);
    int64_t n = size < static_cast<int64_t>(buf->m_length) ? size : buf->m_length;
    if (n < 0)
        n = 0;
    HexDumpToTrace(buf->Data(), static_cast<size_t>(n));
    if (*count > 0)
        --*count;
}

bool Core::CanPushDown(MssgBuf* buf)
{
    if (!buf)
        return false;
    ServiceLevel* level = GetServiceLevel(static_cast<int>(buf->m_key));
    if (!level)
        level = m_levels[0];
    return level && level->CanPushDown(buf);
}

bool Core::PushDown(MssgBuf* buf)
{
    if (!buf)
        return false;
    Dump("PushDown\n", &m_down_dump_count, m_down_dump_size, buf);
    ServiceLevel* level = GetServiceLevel(static_cast<int>(buf->m_key));
    if (!level)
        level = m_levels[0];
    if (!level) {
        Count(kNumPushdownNoSlAccept);
        MssgBuf::Release(buf, kOwner);
        return true;
    }
    if (!level->Push(buf))
        return false;
    if (m_empty) {
        m_empty = false;
        if (m_data_available)
            m_data_available.Invoke(static_cast<uint16_t>(m_vr_id));
        if (m_lower)
            m_lower->PullDownNeeded();
    }
    return true;
}

MssgBuf* Core::DropInvalidSegment(MssgBuf* buf)
{
    CountChop(kTxDropInvalidSize);
    MssgBuf::Release(buf, kOwner);
    return nullptr;
}

MssgBuf* Core::CheckSegment(MssgBuf* buf)
{
    if (IsTxPassthru()) {
        CountChop(kTxPassthruPacket);
        return buf;
    }
    const uint32_t length = buf->m_length;
    const uint32_t p = m_payload_size;
    if (length > p)
        return DropInvalidSegment(buf);
    if (length < p) {
        CountChop(kTxPartialPacket);
        if (m_type == kRemoteDistributor && p - length > 2)
            AppendPadding(buf);
    } else {
        CountChop(kTxPayloadSizePacket);
    }
    if (m_type == kRemoteDistributor) {
        m_used_bytes += length;
        m_offered_bytes += p;
    }
    return buf;
}

MssgBuf* Core::PullDown(PullRequest* request)
{
    Count(kNumPulldown);
    if (IsTraceOn())
        Trace(7, "\n\n------------- %s PullDown tick(%u) -------------", GetName(), GetTick());
    m_out_of_limit = false;
    m_rejoin = false;
    m_pulled = nullptr;
    m_pull_flags[0] = request && request->ReliableAllowed() == 0 ? 1 : 0;
    m_pull_flags[1] = m_chop_param_values[kMaxEfficiency].GetWord() && m_full_count > 0 ? 1 : 0;
    for (GroupQoS::PriorityGroup* group : m_pull_order) {
        group->Run();
        if (m_pulled)
            break;
    }
    MssgBuf* buf = m_pulled;
    m_pulled = nullptr;
    if (!buf) {
        if (!m_out_of_limit) {
            if (IsTraceOn())
                Trace(7, "\n\n%s becomes empty ...\n", GetName());
            m_empty = true;
            Count(kNumEmpty);
        }
    } else {
        buf = CheckSegment(buf);
    }
    if (m_rejoin)
        for (ServiceLevel* level : m_active)
            level->Activate();
    return buf;
}

Assembler* Core::GetAssembler(uint16_t key)
{
    auto it = m_assemblers.find(key);
    if (it != m_assemblers.end())
        return it->second.get();
    Assembler* assembler = new (std::nothrow) Assembler();
    if (!assembler)
        return nullptr;
    m_assemblers[key].reset(assembler);
    return assembler;
}

bool Core::PushUp(MssgBuf* buf)
{
    Count(kNumPushup);
    if (!buf)
        return false;
    Dump("PushUp\n", &m_up_dump_count, m_up_dump_size, buf);
    if (IsRxPassthru() && buf->m_dist_key == 0) {
        CountChop(kRxPassthruPacket);
        return m_upper ? m_upper->PushUp(buf) : false;
    }
    Assembler* assembler = GetAssembler(static_cast<uint16_t>(buf->m_dist_key));
    if (!assembler) {
        MssgBuf::Release(buf, kNoAssemblerOwner);
        CountChop(kRxNoAssemblerFound);
        return true;
    }
    assembler->Process(buf, this);
    return true;
}

// --- tick --------------------------------------------------------------------------------

void Core::Tick(uint32_t now)
{
    if (!GetTraceSet().IsEmpty() || !m_trace_set.IsEmpty()) {
        ++m_trace_ticks;
        const long flush = m_params.GetWord(kFlushTimeout);
        const long span =
            (m_type == kPpDistributor || m_type == kMulticastDistributor) ? 10000 : 1000;
        const long limit = flush > 0 ? span / flush : span;
        // Reaching or passing the limit ends the trace; the limit may be 0.
        if (static_cast<long>(m_trace_ticks) >= limit) {
            GetTraceSet().Clear();
            m_trace_set.Clear();
            m_trace_ticks = 0;
        }
    }
    if (m_type == kRemoteDistributor && m_payload_size != 0 && m_offered_bytes != 0) {
        m_chop_stat_values[kTxEfficiency] =
            ParamValue::Integer(static_cast<long>(uint64_t{m_used_bytes} * 100 / m_offered_bytes));
        m_used_bytes = 0;
        m_offered_bytes = 0;
    }
    const uint32_t elapsed = m_ticked ? now - m_last_tick : 0;
    m_full_count = 0;
    for (ServiceLevel* level : m_active) {
        if (elapsed != 0)
            level->Flush(elapsed);
        if (!IsTxPassthru() && level->HasFullChopper())
            ++m_full_count;
    }
    if (!IsRxPassthru())
        for (auto& entry : m_assemblers)
            entry.second->Age(elapsed);
    m_last_tick = now;
    m_ticked = true;
}

}  // namespace Distributor
}  // namespace QoS
}  // namespace Corvane
