// OOB::ScpcRtnRemote: construction, options, the transmit path, the link-maintenance
// message and the state steps, the periodic hooks and the "scpc" console command. The
// corrections are in ScpcRtnCorrections.cpp.
#include "oob/layer/ScpcRtnRemote.h"

#include <cstring>

#include "config/BoardIdentity.h"
#include "config/Options.h"
#include "console/Command.h"
#include "console/Manager.h"
#include "console/Session.h"
#include "hw/ExtIntf.h"
#include "hw/TxMuteOwners.h"
#include "link/core/LLState.h"
#include "link/core/LinkLayer.h"
#include "messages/LinkMaintenanceMsg_14_0.h"
#include "messages/MssgBuf.h"
#include "net/core/DeviceShim.h"
#include "oob/AcqTrace.h"
#include "oob/RemoteAcquisitionState.h"
#include "oob/layer/RemoteStack.h"
#include "crypto/TransecLayer.h"
#include "runtime/ByteOrder.h"
#include "runtime/EventReport.h"
#include "runtime/Print.h"
#include "runtime/Saturate.h"
#include "runtime/Tick.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace OOB {

namespace {

const char kOwner[] = "remote-oob";
constexpr uint32_t kScpcMask = 0xEFFFFFFEu;
constexpr uint32_t kDemandWordSize = 2;
constexpr uint32_t kMinFreqInterval = 250;
constexpr uint32_t kMinPowerInterval = 32;
constexpr uint32_t kMaxIntervalFamily1 = 2240;
constexpr uint32_t kMaxInterval = 2486;
constexpr int kFamilyZenta = 1;
constexpr int kHubEvent = 11;
constexpr uint32_t kUnlockTickMs = 250;

// Mode mismatch is told once per process.
bool s_mode_change_told = false;
// The first detection may wait for the LFO even before a wait was asked for.
bool s_first_time_flag = true;

int ScpcHandler(void* context, Console::Session* session, int argc, char** argv)
{
    static_cast<ScpcRtnRemote*>(context)->ScpcCommand(session, argc, argv);
    return 0;
}

// The interval (ms) limited to [minimum, maximum].
uint32_t ClampInterval(int value, uint32_t minimum, uint32_t maximum)
{
    if (value < static_cast<int>(minimum))
        return minimum;
    if (static_cast<uint32_t>(value) > maximum)
        return maximum;
    return static_cast<uint32_t>(value);
}

}  // namespace

// The interval in units of 4096 periods of the step clock; the word has 16 bits, so the
// longest intervals saturate instead of wrapping to a short one.
static uint16_t IntervalWord(uint32_t interval_ms)
{
    uint64_t word = (static_cast<uint64_t>(interval_ms) * 108000u) >> 12;
    return word > 0xFFFFu ? uint16_t{0xFFFF} : static_cast<uint16_t>(word);
}

ScpcRtnRemote::ScpcRtnRemote()
{
    Construct();
}

ScpcRtnRemote::ScpcRtnRemote(uint32_t* state_word, Demand::Scheduler* demand,
                             Router::MulticastFilter* filter)
    : Remote(state_word, demand, filter)
{
    Construct();
}

void ScpcRtnRemote::Construct()
{
    s_return_mode = kReturnScpc;
    m_burst_payload_bytes = 85;
    m_init_power_dbm = kNoPower;
    m_step_factor = static_cast<double>(kStepClockHz) / static_cast<double>(1u << 28);
}

ScpcRtnRemote::~ScpcRtnRemote()
{
    if (m_scpc_command) {
        Console::RootCommand()->RemoveChild(m_scpc_command);
        delete m_scpc_command;
    }
}

void ScpcRtnRemote::ResetScpcProcessState()
{
    SetAcqTrace(kTraceScpcUcp, false);
    s_mode_change_told = false;
    s_first_time_flag = true;
    ResetLfoState();
}

bool ScpcRtnRemote::Init()
{
    if (!m_scpc_command)
        m_scpc_command = Console::AddCommand(kScpcMask, ScpcHandler, this, "scpc",
                                             "SCPC Remote Stats", false);
    return Remote::Init();
}

bool ScpcRtnRemote::Reload(Options* options, uint32_t burst_payload_bytes)
{
    if (!Remote::Reload(options, burst_payload_bytes))
        return false;
    const Group* oob = options ? options->FindGroup("OOB", false) : nullptr;
    const Group* ucp = options ? options->FindGroup("UCP", false) : nullptr;
    const Group* lfc = options ? options->FindGroup("LOCAL_FREQ_CTRL", false) : nullptr;
    const Group* modem = options ? options->FindGroup("MODEM_PARAMETERS", false) : nullptr;

    unsigned count = 60;
    GetOptionUInt(oob, "ucp_out_of_network_count", &count, 60);
    params.SetValue("ucp_out_of_network_count", ParamValue::Integer(count));
    GetOptionDouble(ucp, "max_power_level_in_db", &m_max_power, 7.0);
    GetOptionDouble(ucp, "min_power_level_in_db", &m_min_power, -35.0);
    GetOptionBool(ucp, "enable", &m_ucp_enabled, true);
    unsigned lfo_timeout = 6;
    GetOptionUInt(lfc, "tx_freq_lfo_correction_timeout", &lfo_timeout, 6);
    m_lfo_timeout = lfo_timeout;

    uint32_t maximum = GetPlatformFamily() == kFamilyZenta ? kMaxIntervalFamily1 : kMaxInterval;
    int interval = 0;
    GetOptionInt(ucp, "freq_corr_step_interval", &interval, 0);
    uint32_t freq_interval = ClampInterval(interval, kMinFreqInterval, maximum);
    params.SetValue("freq_corr_step_interval", ParamValue::Integer(freq_interval));
    m_freq_interval_word = IntervalWord(freq_interval);
    GetOptionInt(ucp, "power_corr_step_interval", &interval, 0);
    uint32_t power_interval = ClampInterval(interval, kMinPowerInterval, maximum);
    params.SetValue("power_corr_step_interval", ParamValue::Integer(power_interval));
    m_power_interval_word = IntervalWord(power_interval);
    params.SetValue("power_corr_step_amt", ParamValue::Real(0.5));
    m_step_factor = static_cast<double>(m_step_clock_hz) / static_cast<double>(1u << 28);

    GetOptionDouble(ucp, "freq_corr_step_size_df", &m_step_size_df_opt, -1.0);
    GetOptionDouble(ucp, "freq_corr_lfo_limit", &m_lfo_limit_opt, -1.0);
    GetOptionDouble(ucp, "freq_corr_lfo_upper_thresh", &m_lfo_upper_thresh_opt, -1.0);
    GetOptionBool(modem, "tx_specinv", &m_tx_specinv, false);
    m_spec_sign = m_tx_specinv ? -1 : 1;

    long limit = Param("keepalive_timeout") / 100;
    m_keepalive_limit = limit < 1 ? 1u : static_cast<uint32_t>(limit);
    Mute();
    return true;
}

// ---- Transmit path ----

void ScpcRtnRemote::AddStat(Stat stat, unsigned long amount)
{
    const ParamValue* value = stats.GetValue(stat);
    if (!value)
        return;
    if (value->GetType() == kParamUnsigned)
        stats.SetValueAt(stat, ParamValue::Unsigned(value->GetUnsigned() + amount));
    else
        stats.SetValueAt(stat,
                         ParamValue::Integer(value->GetInteger() + static_cast<long>(amount)));
}

void ScpcRtnRemote::AppendDemandWord(MssgBuf* buf)
{
    if (uint8_t* header = buf->InsertHeader(kDemandWordSize))
        StoreBe16(header, DemandWord());
}

ScpcRtnRemote::SendResult ScpcRtnRemote::SendDown(MssgBuf* buf)
{
    if (buf->m_offset < kDemandWordSize)
        return kNotTaken;
    AppendDemandWord(buf);
    if (m_transec && !m_transec->InsertPrefix(buf)) {
        PrintLevel(0, "TransecLayer:InsertPrefix failed\n");
        MssgBuf::Release(buf, kOwner);
        return kDropped;
    }
    if (!m_lower || !m_lower->PushDown(buf))
        MssgBuf::Release(buf, "OOB");
    return kSent;
}

bool ScpcRtnRemote::PushDown(MssgBuf* buf)
{
    bool taken = false;
    if (GetRemoteState() == kStateInNetwork) {
        uint32_t length = buf->m_length;
        SendResult result = SendDown(buf);
        // A dropped buffer is gone: reporting it as not taken would make the caller
        // release it a second time.
        taken = result != kNotTaken;
        if (result == kSent) {
            AddStat(kStatTxBytes, length);
            Count(kStatTxPackets);
        }
    }
    Count(kStatTxAttempts);
    return taken;
}

MssgBuf* ScpcRtnRemote::PullDown(PullRequest* request)
{
    Count(kStatTxAttempts);
    int state = GetRemoteState();
    MssgBuf* buf = nullptr;
    if (state == kStateInNetwork && m_upper)
        buf = m_upper->PullDown(request);
    if (!buf && (state == kStateDetected || state == kStateInNetwork) && m_keepalive_pending) {
        m_keepalive_pending = false;
        buf = BuildControlPacket(static_cast<Filler>(&ScpcRtnRemote::FillKeepAlive), kKeepAliveCode);
        if (buf) {
            buf->m_flags |= MssgBuf::kFlagClearText;
            Count(kStatKeepaliveSent);
        }
    }
    if (!buf)
        return nullptr;
    if (buf->m_offset < kDemandWordSize) {
        MssgBuf::Release(buf, kOwner);
        return nullptr;
    }
    AppendDemandWord(buf);
    if (m_transec && !m_transec->InsertPrefix(buf)) {
        PrintLevel(0, "TransecLayer:InsertPrefix failed\n");
        MssgBuf::Release(buf, kOwner);
        return nullptr;
    }
    m_data_sent = true;
    Count(kStatTxPackets);
    AddStat(kStatTxBytes, buf->m_length);
    return buf;
}

uint32_t ScpcRtnRemote::FillKeepAlive(uint8_t* area, uint32_t room)
{
    if (room < 5)
        return 0;
    ++m_keepalive_seq;
    StoreBe32(area, m_keepalive_seq);
    return 4;
}

// ---- State ----

void ScpcRtnRemote::ChangeState(int state)
{
    SetRemoteState(state);
    SetRemoteAcquisitionState(state);
    if (CallbackBuffer1<int>* callback = m_state_callback.Get())
        callback->Invoke(state);
    if (m_stack)
        m_stack->SetPowerNetworkUp(state == kStateInNetwork);
    if (DeviceShim* shim = GetLowerShim())
        shim->SetNetworkState(state);
}

void ScpcRtnRemote::Mute()
{
    ExtIntf* ext = GetExt();
    if (TxMuteOwners* owners = ext ? ext->GetMuteOwners() : nullptr)
        owners->Mute(m_mute_owner);
    m_muted = true;
}

void ScpcRtnRemote::Unmute()
{
    ExtIntf* ext = GetExt();
    if (TxMuteOwners* owners = ext ? ext->GetMuteOwners() : nullptr)
        owners->Unmute(m_mute_owner);
    m_muted = false;
}

void ScpcRtnRemote::GoSweeping()
{
    Mute();
    OnNetworkDown();
    ChangeState(kStateSweeping);
}

// The snapshot of the assigned carrier, the transmit control's frame record and the
// frequency limits.
void ScpcRtnRemote::UpdateCarrier()
{
    UpdateCarrierSnapshot();
    m_frame_info = ScpcFrameInfo();
    m_frame_info.carrier_id = static_cast<int32_t>(m_carrier_snapshot.frame_id);
    m_frame_info.frequency_hz = m_carrier_snapshot.centre_frequency;
    m_frame_info.frame_length_ms = SaturatingCast<uint32_t>(m_carrier_snapshot.frame_duration);
    m_frame_info.symbol_rate = m_carrier_snapshot.symbol_rate;
    m_frame_info.fec_code = m_carrier_snapshot.modcod;
    m_frame_info.spreading_factor = m_carrier_snapshot.spreading_factor;
    m_frame_info.modulation = m_carrier_snapshot.modulation;
    if (ExtIntf* ext = GetExt())
        ext->ScpcUpdateFrameInfo(&m_frame_info, false);
    ComputeFreqLimits();
}

void ScpcRtnRemote::ApplyCarrierPower()
{
    if (ExtIntf* ext = GetExt()) {
        ext->SetScpcMaxPower(m_assigned_max_power);
        ext->SetTxPowerLevel(m_init_power, true);
    }
}

void ScpcRtnRemote::OnSiReceived()
{
    UpdateCarrier();
    if (StatValue(kStatSiAllocated) == 0 || StatValue(kStatLmAllocated) == 0 ||
        m_init_power_dbm == kNoPower)
        return;
    int state = GetRemoteState();
    if (state == kStateOutOfNetwork) {
        PrintLevel(1, "Received SI Table, Moving To STATE_SWEEPING\n");
        ChangeState(kStateSweeping);
        return;
    }
    if (state != kStateInNetwork) {
        UpdateRemoteStateToDetected(true);
        return;
    }
    m_init_power_dbm = kNoPower;
    Mute();
    m_cumulative_fo = 0;
    m_reset_lfo_ref = true;
    UpdateCarrier();
    ApplyCarrierPower();
    Unmute();
}

void ScpcRtnRemote::UpdateRemoteStateToDetected(bool changed)
{
    if (!changed && GetRemoteState() == kStateDetected) {
        if (m_muted)
            Unmute();
        return;
    }
    ExtIntf* ext = GetExt();
    bool lfo_available = ext && ext->IsLfoAvailable();
    PrintLevel(0,
               "ScpcRtnRemote::UpdateRemoteStateToDetected::carrier_changed_info:%d "
               "lfo_available:%d m_wait_on_lfo:%d first_time_flag:%d\n",
               changed, lfo_available, m_wait_on_lfo, s_first_time_flag);
    if (!lfo_available && (m_wait_on_lfo || s_first_time_flag)) {
        PrintLevel(1, "Waiting for LFO\n");
        m_wait_on_lfo = true;
        m_carrier_changed_pending |= changed;
        s_first_time_flag = false;
        return;
    }
    PrintLevel(1, "Moving to STATE_DETECTED, Waiting for Network Status\n");
    bool apply_carrier = changed || m_carrier_changed_pending;
    m_wait_on_lfo = false;
    m_carrier_changed_pending = false;
    s_first_time_flag = false;
    ChangeState(kStateDetected);
    Mute();
    m_cumulative_fo = 0;
    m_reset_lfo_ref = true;
    if (apply_carrier) {
        UpdateCarrier();
        if (ext)
            ext->ScpcApplyTxFrequency(true);
    }
    ApplyCarrierPower();
    Unmute();
}

void ScpcRtnRemote::EnterNetwork(bool changed)
{
    if (changed) {
        Mute();
        m_cumulative_fo = 0;
        m_reset_lfo_ref = true;
        UpdateCarrier();
        ApplyCarrierPower();
        Unmute();
    }
    if (GetRemoteState() == kStateInNetwork)
        return;
    PrintLevel(1, "\nACQ!: In Network\n");
    ChangeState(kStateInNetwork);
    Unmute();
    SaveOptionsBackup();
}

// ---- Link maintenance ----

bool ScpcRtnRemote::ReadAuthorisation(const LinkMaintenanceMsg_14_0& message, bool* in_network)
{
    uint32_t carrier = 0;
    uint16_t hdlc = 0;
    int32_t init_power = 0;
    int32_t max_power = 0;
    bool rf_power = false;
    if (!message.FindLinkAuthorization(GetDid(), &carrier, &hdlc, &init_power, &max_power,
                                       in_network, &rf_power)) {
        PrintLevel(0, "Error in reading inroute and hdlc for DID: %d\n", GetDid());
        return false;
    }
    // The change test compares with the values in force, in whole tenths.
    int32_t previous_max = SaturatingCast<int32_t>(m_assigned_max_power * 10.0);
    int32_t previous_init = SaturatingCast<int32_t>(m_init_power * 10.0);
    m_assigned_max_power = static_cast<float>(max_power / 10.0);
    if (m_lm_trace)
        message.Print();
    if (carrier == 0 || hdlc == 0) {
        PrintLevel(0, "Error: inroute id %d hdlc %d\n", static_cast<int>(carrier),
                   static_cast<int>(hdlc));
        return false;
    }
    if (!SelectSi(message))
        return false;
    // A carrier of another access mode (a TDMA inroute) is not one this remote can join.
    if (!IsScpcCarrier(carrier)) {
        if (GetRemoteState() != kStateSweeping)
            GoSweeping();
        PrintLevel(1, "Moving to STATE_SWEEPING, carrier %u is not an SCPC carrier\n",
                   static_cast<unsigned>(carrier));
        return false;
    }

    if (hdlc != m_assigned_address) {
        SetAssignedAddress(hdlc);
        if (CallbackBuffer1<uint16_t>* callback = m_address_callback.Get())
            callback->Invoke(m_assigned_address);
    }

    bool changed = false;
    bool same = carrier == m_snapshot_frame && previous_max == max_power &&
                previous_init == init_power;
    if (!same) {
        m_assigned_inroute = static_cast<uint16_t>(carrier);
        m_snapshot_frame = carrier;
        m_init_power_dbm = kNoPower;
        changed = true;
        if (GetRemoteState() != kStateInNetwork) {
            GoSweeping();
            PrintLevel(1, "Moving to STATE_SWEEPING, Change in Carrier info\n");
        } else {
            PrintLevel(1, "Change in Carrier info\n");
        }
    }
    if (!same || m_init_power_dbm == kNoPower) {
        double power = init_power / 10.0;
        if (power < m_min_power || power > m_max_power) {
            PrintLevel(1, "Waiting for Valid Initial tx power\n");
            return false;
        }
        m_init_power = static_cast<float>(power);
        m_init_power_dbm = SaturatingCast<int32_t>(power);
    }
    if (!*in_network) {
        stats.SetValue("network_status", ParamValue::Integer(0));
        UpdateRemoteStateToDetected(changed);
    } else {
        stats.SetValue("network_status", ParamValue::Integer(1));
        EnterNetwork(changed);
    }
    return true;
}

bool ScpcRtnRemote::IsScpcCarrier(uint32_t carrier)
{
    SiParser& si = GetSiParser();
    const FctRcs* fct = si.FindFct(m_snapshot_si_version);
    const TctRcs* tct = si.FindTct(m_snapshot_si_version);
    const FctRcs::Frame* frame = fct ? fct->FindFrame(static_cast<uint16_t>(carrier)) : nullptr;
    if (!frame || frame->entries.empty() || !tct)
        return false;
    const TctRcs::Entry* slot = tct->FindEntry(frame->entries[0].timeslot_id);
    return slot && slot->upstream_mode_type == TctRcs::kScpc;
}

bool ScpcRtnRemote::SelectSi(const LinkMaintenanceMsg_14_0& message)
{
    uint32_t version = message.GetSctVersion();
    if (version != message.GetFctVersion() || version != message.GetTctVersion()) {
        PrintLevel(0, "LM Msg Error si_version not matching\n");
        return false;
    }
    if (StatValue(kStatSiAllocated) != 0 && version == m_snapshot_si_version)
        return true;
    SiParser& si = GetSiParser();
    si.SetInrouteGroup(message.GetInrouteGroup());
    m_snapshot_si_version = version;
    if (!si.FindSct(version) || !si.FindFct(version) || !si.FindTct(version)) {
        ChangeState(kStateSweeping);
        PrintLevel(1, "Moving to STATE_SWEEPING, SI is not allocated\n");
        return false;
    }
    stats.SetValue("si_allocated", ParamValue::Integer(1));
    OnSiReceived();
    return true;
}

void ScpcRtnRemote::ApplyUcp(const LinkMaintenanceMsg_14_0& message)
{
    int16_t power_offset = 0;
    int32_t frequency_offset = 0;
    if (!message.FindUcpInfo(GetDid(), &power_offset, &frequency_offset))
        return;
    m_ucp_received = true;
    if (IsAcqTraceOn(kTraceScpcUcp)) {
        uint32_t tick = GetTick();
        Console::Print("UCP!: FO(%+6d), PO(%+5.1f) <%06u.%03u>\n", frequency_offset,
                       power_offset / 10.0, tick / 1000, tick % 1000);
    }
    if (!m_ucp_enabled)
        return;
    if (s_power_ucp_enabled)
        CorrectPower(power_offset);
    if (!s_freq_ucp_enabled)
        return;
    ExtIntf* ext = GetExt();
    if (ext && ext->ScpcGetFreqOcs()) {
        m_freq_pending = true;
    } else if (m_freq_pending) {
        m_freq_pending = false;
    } else {
        double offset = m_tx_specinv ? -static_cast<double>(frequency_offset)
                                     : static_cast<double>(frequency_offset);
        CorrectFrequency(offset, kCorrectionUcp);
    }
}

bool ScpcRtnRemote::ProcessLinkMaintenanceMsg(const uint8_t* body, uint32_t length)
{
    ExtIntf* ext = GetExt();
    if (!IsNetKeyValid()) {
        PrintLevel(0, "ERROR LM Message netkey is not valid\n");
        return false;
    }
    if (ext && ext->GetTxCliEnabled()) {
        PrintLevel(3, "%s: Modem in CLI Mode, Ignoring LMM\n", "ProcessLinkMaintenanceMsg");
        return false;
    }
    LinkMaintenanceMsg_14_0 message;
    if (!message.Decode(body, length)) {
        ReportEvent(0, kHubEvent, "ERROR Decoding LM Message");
        PrintLevel(0, "ERROR Decoding LM Message\n");
        return false;
    }
    if (!m_first_lm_seen) {
        if (ext) {
            ext->SetTimeSyncLfo();
            ext->NotifyStv0900();
        }
        m_first_lm_seen = true;
    }
    stats.SetValue("lm_stale_count", ParamValue::Integer(0));
    bool authorised = message.HasLinkAuthorization(GetDid());
    stats.SetValue("lm_allocated", ParamValue::Integer(authorised ? 1 : 0));
    if (!authorised) {
        GoSweeping();
        m_snapshot_frame = 0;
        m_assigned_inroute = 0;
        PrintLevel(1, "Received LM msg but DID is not available %d\n", 0);
        SetAssignedAddress(0);
        if (CallbackBuffer1<uint16_t>* callback = m_address_callback.Get())
            callback->Invoke(0);
        return false;
    }
    bool in_network = false;
    if (!ReadAuthorisation(message, &in_network))
        return false;
    ApplyUcp(message);
    return true;
}

bool ScpcRtnRemote::OnSct(const uint8_t* body, uint32_t length)
{
    bool ok = Remote::OnSct(body, length);
    if (ok)
        stats.SetValue("si_stale_count", ParamValue::Integer(0));
    return ok;
}

bool ScpcRtnRemote::OnFct(const uint8_t* body, uint32_t length)
{
    bool ok = Remote::OnFct(body, length);
    if (ok)
        stats.SetValue("si_stale_count", ParamValue::Integer(0));
    return ok;
}

bool ScpcRtnRemote::OnTct(const uint8_t* body, uint32_t length)
{
    bool ok = Remote::OnTct(body, length);
    if (ok)
        stats.SetValue("si_stale_count", ParamValue::Integer(0));
    return ok;
}

// ---- Periodic hooks ----

void ScpcRtnRemote::IndicateRxLocked()
{
    stats.SetValue("rx_lock_status", ParamValue::Integer(1));
}

void ScpcRtnRemote::IndicateRxUnlocked()
{
    stats.SetValue("rx_lock_status", ParamValue::Integer(0));
}

bool ScpcRtnRemote::LinkIsEstablished() const
{
    if (!m_link_layer)
        return false;
    const LLState* state = m_link_layer->GetStateMgr().State();
    return state && state->GetId() == LLState::kEstablished;
}

void ScpcRtnRemote::OnTick50ms()
{
    PullDownNeeded();
}

void ScpcRtnRemote::OnTick100ms()
{
    Remote::OnTick100ms();
    if (GetRemoteState() != kStateInNetwork || !LinkIsEstablished())
        return;
    if (m_data_sent) {
        m_data_sent = false;
        m_keepalive_ticks = 0;
        return;
    }
    if (++m_keepalive_ticks >= m_keepalive_limit) {
        m_keepalive_pending = true;
        m_keepalive_ticks = 0;
    }
}

void ScpcRtnRemote::OnTick250ms()
{
    ExtIntf* ext = GetExt();
    if (!ext)
        return;
    ext->CheckAcqStatus();
    if (ext->GetDemodLockStatus(false)) {
        m_demod_unlocked_ticks = 0;
        return;
    }
    ++m_demod_unlocked_ticks;
    uint64_t unlocked_ms = static_cast<uint64_t>(m_demod_unlocked_ticks) * kUnlockTickMs;
    const ParamValue* tolerance = params.GetValue("demod_unlock_tolerance");
    long tolerance_ms = tolerance ? tolerance->GetWord() : 0;
    if (unlocked_ms < static_cast<uint64_t>(tolerance_ms < 0 ? 0 : tolerance_ms))
        return;
    ChangeState(kStateOutOfNetwork);
    OnNetworkDown();
    stats.SetValue("network_status", ParamValue::Integer(0));
    stats.SetValue("lm_allocated", ParamValue::Integer(0));
    stats.SetValue("si_allocated", ParamValue::Integer(0));
    m_init_power_dbm = kNoPower;
    m_carrier_snapshot = CarrierSnapshot();
}

void ScpcRtnRemote::CheckBtpMute()
{
    ExtIntf* ext = GetExt();
    if (StatValue(kStatLmAllocated) == 0) {
        if (StatValue(kStatBtpEnable) == 0) {
            stats.SetValue("btp_enable", ParamValue::Integer(1));
            if (ext)
                ext->SetMuteBtp(false);
        }
        if (StatValue(kStatBtpAllocated) != 0) {
            if (!s_mode_change_told) {
                PrintLevel(0, "Mode Change Detected: Switching From %s To %s\n", "SCPC Return",
                           "TDMA");
                s_mode_change_told = true;
            }
            m_mode_mismatch = true;
        }
    } else if (StatValue(kStatBtpEnable) == 1) {
        stats.SetValue("btp_enable", ParamValue::Integer(0));
        if (ext)
            ext->SetMuteBtp(true);
    }
}

void ScpcRtnRemote::OnTick1s()
{
    Remote::OnTick1s();
    ExtIntf* ext = GetExt();
    if (m_wait_on_lfo && ext && ext->IsLfoAvailable()) {
        m_wait_on_lfo = false;
        UpdateRemoteStateToDetected(false);
    }
    if (m_dvbs2_seconds >= m_lfo_timeout) {
        CorrectLfo();
        m_dvbs2_seconds = 0;
    }
    int state = GetRemoteState();
    if (state == kStateDetected || (state == kStateInNetwork && !LinkIsEstablished()))
        m_keepalive_pending = true;
    if (state != kStateOutOfNetwork &&
        (StatValue(kStatLmAllocated) == 0 || StatValue(kStatSiAllocated) == 0))
        GoSweeping();
    CheckBtpMute();
}

void ScpcRtnRemote::UpdateLeds()
{
    if (GetRemoteState() == kStateInNetwork && m_ucp_enabled && !m_ucp_received) {
        ++m_ucp_missing;
        if (static_cast<long>(m_ucp_missing) >= Param("ucp_out_of_network_count")) {
            PrintLevel(1, "Moving to STATE_SWEEPING, Non-Reception of UCP\n");
            GoSweeping();
            m_ucp_missing = 0;
        }
    } else {
        m_ucp_missing = 0;
    }
    m_ucp_received = false;
    Remote::UpdateLeds();
}

// ---- Console ----

void ScpcRtnRemote::SiCommand(Writable* out, int argc, char** argv)
{
    SiParser& si = GetSiParser();
    const char* word = argc >= 1 ? argv[0] : "";
    if (strcmp(word, "all") == 0) {
        si.DumpSct(*out);
        si.DumpFct(*out);
    } else if (strcmp(word, "sct") == 0) {
        si.DumpSct(*out);
    } else if (strcmp(word, "fct") == 0) {
        si.DumpFct(*out);
    } else if (strcmp(word, "tct") == 0) {
        si.DumpTct(*out);
    } else if (strcmp(word, "info") == 0) {
        si.DumpVersions(*out);
    } else {
        out->Printf("usage: scpc si <all|sct|fct|tct|info>\r\n");
    }
}

void ScpcRtnRemote::ScpcCommand(Writable* out, int argc, char** argv)
{
    const char* word = argc >= 2 ? argv[1] : "";
    if (strcmp(word, "si") == 0) {
        SiCommand(out, argc - 2, argv + 2);
    } else if (strcmp(word, "lm") == 0) {
        if (argc >= 3 && strcmp(argv[2], "toggle") == 0)
            m_lm_trace = !m_lm_trace;
        else
            out->Printf("usage: scpc lm toggle\r\n");
    } else {
        out->Printf("usage: scpc si|lm\r\n");
    }
}

}  // namespace OOB
}  // namespace Corvane
