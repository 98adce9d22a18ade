// The pull engine and its per-VR pull layers.
#include "qos/PullEngine.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/Options.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace QoS {

namespace {

constexpr const char kEngineName[] = "PullDown Engine";
constexpr int32_t kUnlimitedAllowance = 2147483647;
constexpr int32_t kMinTickMs = 10;

const ParamDefinition kEngineParams[PullEngine::kParamCount] = {
    {"local_qos_control", ParamValue::Integer(0)},
    {"demand_request_vrid", ParamValue::Integer(1)},
    {"pushdown_restricted", ParamValue::Integer(1)},
    {"cross_share_enabled", ParamValue::Integer(1)},
    {"max_num_share_try", ParamValue::Integer(10)},
    {"ctrl_flush_timeout", ParamValue::Unsigned(200)},
    {"stats_flush_timeout", ParamValue::Integer(1000)},
    {"flush_frame_factor", ParamValue::Integer(2)},
};

const ParamDefinition kEngineStats[PullEngine::kStatCount] = {
    {"num_pulldown", ParamValue::Integer(0)},
    {"num_pushdown_during_pulldown", ParamValue::Integer(0)},
    {"latest_pushdown_during_pulldown_mssg_owner", ParamValue("")},
    {"num_pushdown_force_to_go", ParamValue::Integer(0)},
    {"latest_pushdown_force_togo_mssg_owner", ParamValue("")},
    {"num_pushdown_unrestricted_to_go", ParamValue::Integer(0)},
    {"latest_pushdown_unrestricted_togo_mssg_owner", ParamValue("")},
    {"num_pushdown_restricted_queued", ParamValue::Integer(0)},
    {"latest_pushdown_restricted_queued_mssg_owner", ParamValue("")},
    {"num_pushdown_failed", ParamValue::Integer(0)},
    {"pushdown_queue_depth", ParamValue::Integer(0)},
    {"tx_uncountable_bytes", ParamValue::Integer(0)},
    {"tx_num_active_mssg", ParamValue::Integer(0)},
    {"tx_num_from_pushdown_queue", ParamValue::Integer(0)},
    {"tx_num_opportunistic", ParamValue::Integer(0)},
    {"tx_num_waste", ParamValue::Integer(0)},
    {"tx_no_vrid_match", ParamValue::Integer(0)},
    {"ctrl_flush_count", ParamValue::Integer(0)},
    {"stats_flush_count", ParamValue::Integer(0)},
    {"slot_size", ParamValue::Integer(0)},
    {"default_vrid", ParamValue::Integer(-1)},
    {"free_vrid", ParamValue::Integer(-1)},
    {"share_disabled_by_timeplan", ParamValue::Integer(0)},
    {"num_non_zero_demand", ParamValue::Integer(0)},
    {"latest_non_zero_demand", ParamValue::Integer(0)},
};

const ParamDefinition kLayerParams[PullLayer::kParamCount] = {
    {"is_mesh", ParamValue::Integer(0)},
    {"devoted_inroute_id", ParamValue::Integer(0)},
};

const ParamDefinition kLayerStats[PullLayer::kStatCount] = {
    {"data_bps", ParamValue::Integer(0)},
    {"OTA_bps", ParamValue::Integer(0)},
    {"num_pulldown", ParamValue::Integer(0)},
    {"num_pulldown_empty", ParamValue::Integer(0)},
    {"num_cannot_pulldown", ParamValue::Integer(0)},
    {"is_idle", ParamValue::Integer(0)},
};

string LayerName(int32_t vr_id)
{
    return string::Format("PullLayer_VR%d", static_cast<int>(vr_id));
}

bool IsVrId(int32_t vr_id)
{
    return vr_id >= 0 && vr_id < PullEngine::kMaxVr;
}

}  // namespace

// --- pull layer --------------------------------------------------------------------------

PullLayer::PullLayer(int32_t vr_id, PullEngine* engine)
    : Unit(LayerName(vr_id).Text()), m_params(kParamCount, m_param_values, kLayerParams),
      m_stats(kStatCount, m_stat_values, kLayerStats), m_vr_id(vr_id), m_engine(engine)
{
    m_params.Reset();
    m_stats.Reset();
}

PullLayer::~PullLayer() = default;

int32_t PullLayer::Allocate(int32_t)
{
    if (!m_engine->PullFrom(this, true))
        return 0;
    return m_engine->m_slot_size != 0 ? m_engine->m_slot_size
                                      : static_cast<int32_t>(m_engine->m_taken_bytes);
}

ParamSet* PullLayer::GetStats()
{
    m_stat_values[kIsIdle] = ParamValue::Integer(m_idle ? 1 : 0);
    return &m_stats;
}

void PullLayer::PrintOwnStatus(Writable* sink)
{
    if (!sink)
        return;
    sink->Printf("%-4d %-9u %-8u %-8u [%-6s]\r\n", static_cast<int>(m_vr_id),
                 static_cast<unsigned>(GetStat(kNumPulldown)),
                 static_cast<unsigned>(GetStat(kDataBps)), static_cast<unsigned>(GetStat(kOtaBps)),
                 m_idle ? "IDLE" : "ACTIVE");
}

bool PullLayer::Configure(const Group* group)
{
    m_params.Reset();
    if (group)
        m_params.Load(group);
    return Unit::Configure(group);
}

bool PullLayer::IsCirEligible()
{
    return CirRate().IsLimited() && CirRate().GetRate() > 0;
}

void PullLayer::RefillRates()
{
    Unit::RefillRates();
    if (!m_idle && m_engine->IsControlOrScpc())
        Activate();
}

// --- engine: construction and lists ------------------------------------------------------

PullEngine::PullEngine(OpportunisticSending::Manager* manager)
    : Unit(kEngineName), Protocol(string(kEngineName)), Demand::Interface(string("Pull Engine")),
      Periodic(kEngineName), m_params(kParamCount, m_param_values, kEngineParams),
      m_stats(kStatCount, m_stat_values, kEngineStats), m_manager(manager)
{
    m_params.Reset();
    m_stats.Reset();
}

PullEngine::~PullEngine()
{
    Periodic::Deactivate();
    for (PullLayer* layer : m_all) {
        Unit::RemoveChild(layer);
        delete layer;
    }
    m_all.clear();
    m_active.clear();
    m_idle.clear();
    m_pushdown.ReleaseAll();
}

PullLayer* PullEngine::GetLayer(int32_t vr_id) const
{
    return IsVrId(vr_id) ? m_layers[vr_id] : nullptr;
}

bool PullEngine::IsControlOrScpc() const
{
    return m_scpc || Word(kLocalQosControl) != 0;
}

// Both move the layer's own list node to the end of the list (no node is freed or
// allocated per pull); the node's iterator stays valid across the splice.
void PullEngine::MoveToActive(PullLayer* layer)
{
    m_active.splice(m_active.end(), layer->m_on_active ? m_active : m_idle, layer->m_node);
    layer->m_on_active = true;
    layer->m_idle = false;
}

void PullEngine::MoveToIdle(PullLayer* layer)
{
    m_idle.splice(m_idle.end(), layer->m_on_active ? m_active : m_idle, layer->m_node);
    layer->m_on_active = false;
    layer->m_idle = true;
}

PullLayer* PullEngine::MakeLayer(int32_t vr_id)
{
    auto* layer = new PullLayer(vr_id, this);
    m_layers[vr_id] = layer;
    m_all.push_back(layer);
    layer->m_node = m_active.insert(m_active.end(), layer);
    layer->m_on_active = true;
    layer->m_idle = false;
    AddChild(layer);
    return layer;
}

void PullEngine::DeleteLayer(PullLayer* layer)
{
    if (m_current == layer)
        m_current = nullptr;
    m_layers[layer->m_vr_id] = nullptr;
    (layer->m_on_active ? m_active : m_idle).erase(layer->m_node);
    m_all.remove(layer);
    RemoveChild(layer);
    delete layer;
}

void PullEngine::ActivateVR(int32_t vr_id)
{
    PullLayer* layer = GetLayer(vr_id);
    if (layer && layer->m_idle)
        MoveToActive(layer);
}

void PullEngine::SetDefaultVR(int32_t vr_id)
{
    m_default_vr = vr_id;
    if (IsVrId(vr_id) && !m_layers[vr_id])
        MakeLayer(vr_id)->Configure(nullptr);
}

void PullEngine::SetMaxSlots(int32_t bytes)
{
    m_slot_size = bytes;
    if (m_manager)
        m_manager->SetRoom(bytes);
}

// --- pull --------------------------------------------------------------------------------

void PullEngine::Take(MssgBuf* buf)
{
    m_taken = buf;
    m_taken_bytes += buf->m_length;
}

void PullEngine::TakeActiveMessage()
{
    if (!m_manager)
        return;
    if (MssgBuf* buf = m_manager->GetActiveMessage()) {
        Take(buf);
        CountStat(kTxNumActiveMssg);
    }
}

void PullEngine::TakeFromPushdown()
{
    if (MssgBuf* buf = m_pushdown.Take()) {
        Take(buf);
        CountStat(kTxNumFromPushdownQueue);
    }
}

bool PullEngine::PullFrom(PullLayer* layer, bool forced)
{
    const uint16_t saved_vr = m_request.VrId();
    m_request.SetVrId(static_cast<uint16_t>(layer->m_vr_id));
    m_request.SetMesh(layer->IsMesh() ? 1 : 0);

    const bool control = IsControlOrScpc();
    GroupQoS::RateCtrl& mir = layer->MirRate();
    int32_t allowance;
    if (forced)
        allowance = layer->GetLimit();
    else if (m_share_disabled && !control)
        allowance = 1;
    else
        allowance = mir.IsLimited() ? mir.GetCredit() : kUnlimitedAllowance;
    bool may_send = allowance > 0;
    if (m_request.Mesh() && m_request.MeshPermit() == 0)
        may_send = false;
    const long devoted = layer->GetDevotedInroute();
    if (devoted != 0 && m_request.InrouteId() != devoted)
        may_send = false;

    bool delivered = false;
    if (!may_send) {
        layer->CountStat(PullLayer::kNumCannotPulldown);
    } else if (MssgBuf* buf = Protocol::PullDown(&m_request)) {
        Take(buf);
        delivered = true;
        layer->CountStat(PullLayer::kNumPulldown);
        m_current = layer;
        // Checked here: with nobody tracing, no variadic call per pull.
        if (!layer->Unit::GetTraceSet().IsEmpty())
            layer->Trace(5, "\n%s released %d bytes", layer->Unit::GetName(),
                         static_cast<int>(m_taken_bytes));
        if (!Unit::GetTraceSet().IsEmpty())
            Trace(7, "\n%s released %d bytes", layer->Unit::GetName(),
                  static_cast<int>(m_taken_bytes));
        MoveToActive(layer);
        const uint32_t ota = m_slot_size > 0 && static_cast<uint32_t>(m_slot_size) > m_taken_bytes
                                 ? static_cast<uint32_t>(m_slot_size)
                                 : m_taken_bytes;
        layer->m_data_bytes += m_taken_bytes;
        layer->m_ota_bytes += ota;
        if (!forced && mir.IsLimited())
            mir.Take(static_cast<int32_t>(ota > 0x7FFFFFFFu ? 0x7FFFFFFFu : ota));
    } else {
        layer->CountStat(PullLayer::kNumPulldownEmpty);
        const bool was_idle = layer->m_idle;
        MoveToIdle(layer);
        if (!was_idle && control)
            layer->Activate();
        if (m_reactivate)
            m_reactivate.Invoke(static_cast<uint16_t>(layer->m_vr_id));
    }
    m_request.SetVrId(saved_vr);
    return delivered;
}

void PullEngine::Share(std::list<PullLayer*>& list)
{
    long tries = Word(kMaxNumShareTry);
    if (tries > static_cast<long>(list.size()))
        tries = static_cast<long>(list.size());
    for (long i = 0; i < tries && !m_taken && !list.empty(); ++i) {
        PullLayer* layer = list.front();
        // Rotate first: the next pull starts with the layer after this one.
        list.splice(list.end(), list, list.begin());
        PullFrom(layer, false);
    }
}

MssgBuf* PullEngine::PullDown(PullRequest* request)
{
    CountStat(kNumPulldown);
    if (m_taken_bytes != 0)
        m_stat_values[kTxUncountableBytes] = ParamValue::Integer(
            m_stats.GetWord(kTxUncountableBytes) + static_cast<long>(m_taken_bytes));
    m_in_pull = false;
    m_taken_bytes = 0;
    m_taken = nullptr;
    m_current = nullptr;

    if (request) {
        m_request = *request;
    } else {
        // PullRequest::ForVr written in place: a temporary built byte by byte and copied
        // as one word stalls the load on the narrower stores, on every pull.
        m_request = PullRequest();
        m_request.SetMarker(1);
        m_request.SetReliableAllowed(1);
        m_request.SetVrId(static_cast<uint16_t>(m_default_vr));
    }
    const int32_t v = m_request.VrId();
    const bool control = IsControlOrScpc();

    // 1. Control messages first for the VR that reports the manager's demand.
    if (v == Word(kDemandRequestVrid) || control)
        TakeActiveMessage();
    // 2. Held pushed-down buffers, on the free or the default VR.
    if (!m_taken && !m_pushdown.IsEmpty() && (v == m_free_vr || v == m_default_vr || control))
        TakeFromPushdown();
    // 3. The VR named, or the GroupQoS allocation over all of them.
    if (!m_taken) {
        if (control) {
            SetAvailable(kControlBytes);
            RunGroups();
        } else if (v != m_free_vr) {
            if (PullLayer* layer = GetLayer(v))
                PullFrom(layer, false);
            else
                CountStat(kTxNoVridMatch);
        }
    }
    // 4. Whatever else is waiting.
    if (!m_taken)
        TakeActiveMessage();
    if (!m_taken && !m_pushdown.IsEmpty())
        TakeFromPushdown();
    // 5. The other VRs.
    const bool share = control || (!m_share_disabled &&
                                   (v == m_free_vr || Word(kCrossShareEnabled) != 0));
    if (!m_taken && share) {
        Share(m_active);
        if (!m_taken)
            Share(m_idle);
    }
    // 6. The default VR for a pull that names the free VR.
    if (!m_taken && v == m_free_vr)
        if (PullLayer* layer = GetLayer(m_default_vr))
            PullFrom(layer, false);
    // 7. The room nothing else used.
    if (!m_taken && m_manager)
        if (MssgBuf* buf = m_manager->GetOpportunisticMessage()) {
            Take(buf);
            CountStat(kTxNumOpportunistic);
        }

    if (!m_taken)
        CountStat(kTxNumWaste);
    MssgBuf* out = m_taken;
    m_in_pull = true;
    m_taken_bytes = 0;
    m_taken = nullptr;
    m_current = nullptr;
    return out;
}

// --- push --------------------------------------------------------------------------------

void PullEngine::NoteOwner(Stat which, const MssgBuf* buf)
{
    const char* owner = buf->m_allocated_by ? buf->m_allocated_by : "";
    const char* now = m_stat_values[which].GetText();
    if (!now || strcmp(now, owner) != 0)
        m_stat_values[which] = ParamValue(owner);
}

bool PullEngine::PassDown(MssgBuf* buf)
{
    const uint32_t length = buf->m_length;
    if (Protocol::PushDown(buf)) {
        m_taken_bytes += length;
        return true;
    }
    m_stats.Increment(kNumPushdownFailed);
    return false;
}

bool PullEngine::PushDown(MssgBuf* buf)
{
    if (!buf)
        return false;
    if (!m_in_pull) {
        m_stats.Increment(kNumPushdownDuringPulldown);
        NoteOwner(kLatestPushdownDuringPulldownOwner, buf);
        return PassDown(buf);
    }
    if (buf->m_flags & MssgBuf::kFlagForceToGo) {
        m_stats.Increment(kNumPushdownForceToGo);
        NoteOwner(kLatestPushdownForceToGoOwner, buf);
        return PassDown(buf);
    }
    if (m_params.GetWord(kPushdownRestricted) != 0) {
        m_stats.Increment(kNumPushdownRestrictedQueued);
        NoteOwner(kLatestPushdownRestrictedQueuedOwner, buf);
        return m_pushdown.Append(buf);
    }
    m_stats.Increment(kNumPushdownUnrestrictedToGo);
    NoteOwner(kLatestPushdownUnrestrictedToGoOwner, buf);
    return PassDown(buf);
}

// --- demand ------------------------------------------------------------------------------

int32_t PullEngine::GetDemand(uint32_t vr_id, uint8_t*, int32_t*, uint8_t*)
{
    if (static_cast<long>(vr_id) != m_params.GetWord(kDemandRequestVrid) || !m_manager)
        return 0;
    const int32_t demand = m_manager->GetActiveDemand();
    if (demand > 0) {
        m_stats.Increment(kNumNonZeroDemand);
        m_stat_values[kLatestNonZeroDemand] = ParamValue::Integer(demand);
    }
    return demand;
}

// --- tick and reload ---------------------------------------------------------------------

void PullEngine::Tick(uint32_t now)
{
    m_stats.Increment(kCtrlFlushCount);
    const uint32_t elapsed = now - m_last_rate_time;
    const bool period_end = elapsed > static_cast<uint32_t>(m_params.GetWord(kStatsFlushTimeout));
    if (period_end) {
        m_last_rate_time = now;
        m_stats.Increment(kStatsFlushCount);
    }
    for (PullLayer* layer : m_all) {
        layer->RefillRates();
        if (!period_end)
            continue;
        if (elapsed > 0) {
            layer->m_stat_values[PullLayer::kDataBps] =
                ParamValue::Integer(static_cast<long>(layer->m_data_bytes * 8000 / elapsed));
            layer->m_stat_values[PullLayer::kOtaBps] =
                ParamValue::Integer(static_cast<long>(layer->m_ota_bytes * 8000 / elapsed));
        }
        layer->m_data_bytes = 0;
        layer->m_ota_bytes = 0;
    }
}

void PullEngine::RestartTick()
{
    if (Periodic::GetManager() == nullptr)
        return;
    Periodic::Deactivate();
    Periodic::Start(static_cast<uint32_t>(m_params.GetWord(kCtrlFlushTimeout)));
}

void PullEngine::SetTickFrames(uint32_t frame_ms)
{
    m_frame_ms = frame_ms;
    const uint64_t t = uint64_t{frame_ms} * static_cast<uint64_t>(
                                               m_params.GetWord(kFlushFrameFactor) > 0
                                                   ? m_params.GetWord(kFlushFrameFactor)
                                                   : 0);
    if (t <= static_cast<uint64_t>(kMinTickMs) ||
        t == static_cast<uint64_t>(m_params.GetWord(kCtrlFlushTimeout)) || t > 0x7FFFFFFFu)
        return;
    m_param_values[kCtrlFlushTimeout] = ParamValue::Unsigned(static_cast<unsigned long>(t));
    if (m_params.GetWord(kStatsFlushTimeout) < static_cast<long>(t))
        m_param_values[kStatsFlushTimeout] = ParamValue::Integer(static_cast<long>(t));
    // The rate factor follows the new period, so the layers' credits stay per tick.
    m_rate_factor = static_cast<int32_t>(8000 / t);
    SetUnitBpsTree(m_rate_factor);
    RestartTick();
}

bool PullEngine::ReloadLayers(Options* options, const char* prefix)
{
    std::list<PullLayer*> leftovers(m_all);
    Dlist<Group*> groups;
    options->FindGroups(prefix, groups, true, true);
    for (Group* group : groups) {
        if (!group->FindKey("virtual_remote_id")) {
            Print("PullEngine::Reload - [%s] missing key virtual_remote_id\n", group->GetName());
            return false;
        }
        long vr = -1;
        GetOptionLong(group, "virtual_remote_id", &vr, -1);
        const int32_t id = vr < -0x7FFFFFFFL || vr > 0x7FFFFFFFL ? -1 : static_cast<int32_t>(vr);
        PullLayer* layer = GetLayer(id);
        if (IsVrId(id) && !layer)
            layer = MakeLayer(id);
        if (!layer || !layer->Configure(group)) {
            Print("PullEngine::Reload - Fail to update pull layer for VR %d\n",
                  static_cast<int>(id));
            return false;
        }
        leftovers.remove(layer);
    }
    for (PullLayer* layer : leftovers)
        DeleteLayer(layer);
    return true;
}

bool PullEngine::Reload(Options* options, const char* vr_prefix, const char* physical_group)
{
    if (!options)
        return false;
    m_params.Reset();
    m_params.LoadGroup(options, "PULL_ENGINE");
    long tick = static_cast<long>(m_frame_ms) * m_params.GetWord(kFlushFrameFactor);
    if (tick < kMinTickMs)
        tick = kMinTickMs;
    m_param_values[kCtrlFlushTimeout] = ParamValue::Unsigned(static_cast<unsigned long>(tick));
    m_rate_factor = static_cast<int32_t>(8000 / tick);
    if (m_params.GetWord(kStatsFlushTimeout) < tick)
        m_param_values[kStatsFlushTimeout] = ParamValue::Integer(tick);

    if (vr_prefix && !ReloadLayers(options, vr_prefix))
        return false;
    if (!Unit::Configure(physical_group ? options->GetGroup(physical_group) : nullptr)) {
        Print("PullEngine::Reload - Fail to reload Physical Remote QoS\n");
        return false;
    }
    const long demand_vr = m_params.GetWord(kDemandRequestVrid);
    if (!(demand_vr >= 0 && demand_vr < kMaxVr && m_layers[demand_vr])) {
        Print("PullEngine::Reload() - No VR found for demand_request_vrid = %d\n",
              static_cast<int>(demand_vr));
        if (!m_all.empty())
            m_param_values[kDemandRequestVrid] = ParamValue::Integer(m_all.back()->m_vr_id);
    }
    RestartTick();
    return true;
}

// --- status and console ------------------------------------------------------------------

ParamSet* PullEngine::GetStats()
{
    m_stat_values[kPushdownQueueDepth] = ParamValue::Integer(static_cast<long>(m_pushdown.Count()));
    m_stat_values[kSlotSize] = ParamValue::Integer(m_slot_size);
    m_stat_values[kDefaultVrid] = ParamValue::Integer(m_default_vr);
    m_stat_values[kFreeVrid] = ParamValue::Integer(m_free_vr);
    m_stat_values[kShareDisabledByTimeplan] = ParamValue::Integer(m_share_disabled ? 1 : 0);
    return &m_stats;
}

void PullEngine::PrintOwnStatus(Writable* sink)
{
    if (!sink)
        return;
    sink->Printf("Num VR   = %u\t%u [ACTIVE] %u [IDLE]\r\nPullDown = %u\r\n",
                 static_cast<unsigned>(m_all.size()), static_cast<unsigned>(m_active.size()),
                 static_cast<unsigned>(m_idle.size()),
                 static_cast<unsigned>(m_stats.GetWord(kNumPulldown)));
    sink->Printf("%-4s %-9s %-8s %-8s %-8s\r\n", "VRID", "PullDown", "DATA_BPS", "OTA_BPS",
                 "STATUS");
    for (PullLayer* layer : m_all)
        layer->PrintOwnStatus(sink);
}

const char* PullEngine::GetCommandList()
{
    static const std::string list = std::string(Unit::GetCommandList()) + "|reset|opmgr|vr {ID|*}";
    return list.c_str();
}

void PullEngine::Command(Writable* sink, int argc, const char* const* argv)
{
    if (!sink)
        return;
    if (argc < 1 || !argv || !argv[0]) {
        sink->Printf("Usage:\t%s", GetCommandList());
        return;
    }
    const char* word = argv[0];
    if (strcmp(word, "reset") == 0) {
        for (PullLayer* layer : m_all)
            layer->ResetStats();
    } else if (strcmp(word, "opmgr") == 0) {
        if (m_manager)
            m_manager->Command(sink, argc - 1, argv + 1);
    } else if (strcmp(word, "vr") == 0) {
        if (argc < 2)
            return;
        if (strcmp(argv[1], "*") == 0) {
            for (PullLayer* layer : m_all)
                layer->Unit::Command(sink, argc - 2, argv + 2);
            return;
        }
        if (!isdigit(static_cast<unsigned char>(argv[1][0])) && argv[1][0] != '-')
            return;
        const long id = strtol(argv[1], nullptr, 10);
        PullLayer* layer = id >= 0 && id < kMaxVr ? m_layers[id] : nullptr;
        if (!layer)
            sink->Printf("Invalid VR ID\n");
        else
            layer->Unit::Command(sink, argc - 2, argv + 2);
    } else {
        Unit::Command(sink, argc, argv);
    }
}

}  // namespace QoS
}  // namespace Corvane
