// OOB::TdmaRemote: the transmit path (PushDown, PullDown, SendDown and the burst layout),
// the high-priority queue device, start, reload and destruction, the hub's network
// information, position and satellite ARP broadcasts, and the periodic hooks.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/BoardIdentity.h"
#include "config/GlobalParams.h"
#include "config/Options.h"
#include "hw/CharDevice.h"
#include "hw/ExtIntf.h"
#include "hw/MdmCtrl.h"
#include "hw/MobileHooks.h"
#include "hw/TxMuteOwners.h"
#include "messages/ArpUpdateMsg.h"
#include "messages/MssgBuf.h"
#include "messages/OOB_InfoMsg.h"
#include "net/core/DeviceShim.h"
#include "net/core/RmtMeshArp.h"
#include "oob/layer/RemoteStack.h"
#include "oob/layer/TdmaRemote.h"
#include "crypto/TransecLayer.h"
#include "qos/core/DemandScheduler.h"
#include "runtime/ByteOrder.h"
#include "runtime/EventReport.h"
#include "runtime/Print.h"
#include "runtime/Saturate.h"
#include "runtime/SystemRoot.h"

namespace Corvane {
namespace OOB {

namespace {

const char kOobOwner[] = "OOB";
const char kRemoteOwner[] = "remote-oob";
const char kHpqDevice[] = "/dev/tx-hpq";
const char kSyncOffsetFile[] = "/proc/fpga/pci/btp/sync-msg-word-offset";
constexpr uint32_t kDemandWordBytes = 2;
constexpr uint8_t kSyncOffsetPlain = 9;
constexpr uint8_t kSyncOffsetEncrypted = 11;
constexpr uint32_t kKeepAliveMinSlots = 4;
constexpr uint32_t kKeepAliveBytes = 4;
constexpr uint32_t kMobileTypeTimed = 4;
constexpr int kTraceLine = 342;

bool InNetwork(int state)
{
    return state == kStateInNetwork || state == kStateMesh;
}

// A data packet: the top bit of the first byte clear and no keep-alive fill code.
bool IsDataPacket(const MssgBuf* buf)
{
    if (buf->m_length < 1 || (buf->Data()[0] & 0x80) != 0)
        return false;
    if (buf->m_length < 4)
        return true;
    return (LoadBe16(buf->Data() + 2) & 0xFFFC) != (kCodeKeepAlive >> 16);
}

CartesianPoint ToPoint(const GeoPosition& position)
{
    CartesianPoint point;
    point.x = position.X();
    point.y = position.Y();
    point.z = position.Z();
    return point;
}

}  // namespace

void TdmaRemote::AddStat(Stat stat, uint32_t amount)
{
    ParamValue* value = stats.MutableValueAt(stat);
    if (!value)
        return;
    if (value->GetType() == kParamUnsigned)
        value->SetUnsigned((value->GetUnsigned() + amount) & 0xFFFFFFFFu);
    else
        value->SetInteger(value->GetInteger() + static_cast<long>(amount));
}

// ---- Burst layout -----------------------------------------------------------------------

void TdmaRemote::AppendDemandWord(MssgBuf* buf)
{
    if (uint8_t* word = buf->InsertHeader(kDemandWordBytes))
        StoreBe16(word, m_demand_word);
}

bool TdmaRemote::ResizeZeroed(MssgBuf* buf, uint32_t length)
{
    if (buf->m_offset + length > MssgBuf::kDataSize)
        return false;
    if (length > buf->m_length)
        memset(buf->Data() + buf->m_length, 0, length - buf->m_length);
    buf->m_length = length;
    return true;
}

TdmaRemote::Layout TdmaRemote::PrepareBurst(MssgBuf* buf)
{
    if (buf->m_offset < kDemandWordBytes)
        return Layout::kNoHeadroom;
    AppendDemandWord(buf);
    ResizeZeroed(buf, m_burst_payload_bytes);
    if (m_transec && !m_transec->InsertPrefix(buf)) {
        PrintLevel(0, "TransecLayer:InsertPrefix failed\n");
        return Layout::kTransecFailed;
    }
    return Layout::kOk;
}

bool TdmaRemote::SendDown(MssgBuf* buf)
{
    Layout layout = PrepareBurst(buf);
    if (layout != Layout::kOk) {
        MssgBuf::Release(buf, layout == Layout::kTransecFailed ? kRemoteOwner : kOobOwner);
        return false;
    }
    if (!m_lower || !m_lower->PushDown(buf))
        MssgBuf::Release(buf, kOobOwner);
    return true;
}

bool TdmaRemote::PushDown(MssgBuf* buf)
{
    Count(kStatTxAttempts);
    if (!InNetwork(GetRemoteState()) || m_slots == 0)
        return false;
    uint32_t length = buf->m_length;
    bool data = IsDataPacket(buf);
    // SendDown takes the buffer whether or not it goes out.
    if (SendDown(buf)) {
        AddStat(kStatTxBytes, length);
        Count(kStatTxPackets);
        if (data && m_stack)
            m_stack->AddMeshOtaBytes(m_burst_payload_bytes - kDemandWordBytes);
    }
    return true;
}

MssgBuf* TdmaRemote::PullDown(PullRequest* request)
{
    // The global hook would drop the line above the global trace level: asked first, no
    // variadic call per pull. Any other hook gets every line, as before.
    if (GetPrintLevelHook() != &GlobalTraceLevelHook || GetGlobalTraceLevel() >= 4)
        PrintLevel(4, "%s::%d \n", "TdmaRemote::PullDown", kTraceLine);
    Count(kStatTxAttempts);
    MssgBuf* buf = nullptr;
    int state = GetRemoteState();
    if (state == kStateSweeping) {
        ++s_burst_delay;
        ChangeState(kStateDetected);
        state = kStateDetected;
    }
    if (state == kStateDetected) {
        if (!m_acq_via_carriers) {
            buf = BuildControlPacket(static_cast<Filler>(&TdmaRemote::FillAcquisitionResponse),
                                     kCodeAcqResponse);
            if (buf) {
                buf->m_flags |= MssgBuf::kFlagClearText;
                PrintLevel(4, "Remote::PullDown(), sent clear-text packet\n");
            }
        } else {
            PrintAcqLine("ACQ*", m_cur_seq);
        }
    } else if (InNetwork(state)) {
        Count(kStatPulldown);
        buf = m_upper ? m_upper->PullDown(request) : nullptr;
        if (!buf) {
            Count(kStatPulldownFail);
            if (ParamAt(kParamTxUseKeepAlives) != 0 && m_slots >= kKeepAliveMinSlots) {
                buf = BuildControlPacket(static_cast<Filler>(&TdmaRemote::FillKeepAlive),
                                         kCodeKeepAlive);
                if (buf && m_transec_up)
                    buf->m_flags &= ~MssgBuf::kFlagClearText;
                else if (buf)
                    buf->m_flags |= MssgBuf::kFlagClearText;
            }
        }
    }
    if (!buf)
        return nullptr;
    Layout layout = PrepareBurst(buf);
    if (layout != Layout::kOk) {
        MssgBuf::Release(buf, layout == Layout::kTransecFailed ? kRemoteOwner : kOobOwner);
        return nullptr;
    }
    Count(kStatTxPackets);
    AddStat(kStatTxBytes, buf->m_length);
    return buf;
}

uint32_t TdmaRemote::FillKeepAlive(uint8_t* area, uint32_t room)
{
    if (room <= kKeepAliveBytes)
        return 0;
    memset(area, 0, kKeepAliveBytes);
    return kKeepAliveBytes;
}

// ---- Start, reload, destruction ---------------------------------------------------------

TdmaRemote::~TdmaRemote()
{
    m_hpq.reset();
    // Base's own lookup, named: a derived class's override is gone by now.
    ExtIntf* ext = Base::GetExt();
    // The carrier group must not call a destroyed layer.
    if (ext && m_nominal_forwarder)
        ext->SetBurstCallback(nullptr);
    TxMuteOwners* owners = ext ? ext->GetMuteOwners() : nullptr;
    if (owners && m_mute_owner)
        owners->FreeOwner(m_mute_owner);
    m_mute_owner = 0;
    m_nominal_slots_cb.Reset();
    m_max_slots_cb.Reset();
}

void TdmaRemote::ForwardNominalSlots(uint32_t slots)
{
    m_nominal_slots_cb.Invoke(slots);
}

bool TdmaRemote::Init()
{
    if (!m_hpq) {
        m_hpq = OpenCharDevice(kHpqDevice, O_WRONLY);
        if (!m_hpq) {
            int error = errno;
            PrintLevel(0, "Fatal Error - Could not open device \"dev/tx-hpq \": %d %s\n", error,
                       strerror(error));
            return false;
        }
    }
    if (ExtIntf* ext = GetExt()) {
        if (!m_nominal_forwarder)
            m_nominal_forwarder = MakeCallback(this, &TdmaRemote::ForwardNominalSlots);
        ext->SetBurstCallback(m_nominal_forwarder.Get());
    }
    return Remote::Init();
}

bool TdmaRemote::WriteSyncOffset(bool encrypted)
{
    std::string path = SystemPath(kSyncOffsetFile);
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        PrintLevel(0, "Unable to open file TdmaRemote::Reload\n");
        return false;
    }
    uint8_t offset = encrypted ? kSyncOffsetEncrypted : kSyncOffsetPlain;
    bool written = write(fd, &offset, 1) == 1;
    close(fd);
    if (!written)
        PrintLevel(0, "Unable to write file TdmaRemote::Reload\n");
    return written;
}

bool TdmaRemote::RestartSatelliteArp()
{
    RmtMeshArp* arp = RmtMeshArp::Instance();
    if (!arp)
        return true;
    return arp->Reload(0, m_hub_offset_enabled);
}

bool TdmaRemote::Reload(Options* options, uint32_t burst_payload_bytes)
{
    if (!Remote::Reload(options, burst_payload_bytes))
        return false;
    m_burst_payload_bytes = burst_payload_bytes;
    Group* modem = options ? options->FindGroup("MODEM_PARAMETERS", false) : nullptr;
    double power = -60.0;
    GetOptionDouble(modem, "tx_power_in_dbm", &power, -60.0);
    m_init_tx_power = SaturatingCast<int16_t>(power * 10);
    const char* product =
        GetOptionString(options ? options->FindGroup("OPTIONS_FILE", false) : nullptr,
                        "product_mode", "");
    if (product && strcmp(product, "dvbs2") == 0)
        m_dvbs2_product = true;
    unsigned timeout = 6;
    GetOptionUInt(options ? options->FindGroup("LOCAL_FREQ_CTRL", false) : nullptr,
                  "tx_freq_lfo_correction_timeout", &timeout, 6);
    m_lfo_timeout = timeout;
    bool encrypted = false;
    GetOptionBool(options ? options->FindGroup("TRANSEC", false) : nullptr, "enc_flag",
                  &encrypted, false);
    if (!WriteSyncOffset(encrypted))
        return false;
    bool arp = RestartSatelliteArp();
    if (ExtIntf* ext = GetExt())
        ext->SetBurstCtrlLink(&GetSiParser());
    GetOptionBool(modem, "skew_debug", &m_skew_debug, false);
    return arp;
}

void TdmaRemote::SetHubOffsetEnabled(bool on)
{
    m_hub_offset_enabled = on;
}

void TdmaRemote::IndicateRxLocked()
{
    stats.SetValue("rx_lock_status", ParamValue::Integer(1));
}

void TdmaRemote::IndicateRxUnlocked()
{
    if (ExtIntf* ext = GetExt())
        ext->ClearBurstTables();
    stats.SetValue("rx_lock_status", ParamValue::Integer(0));
}

bool TdmaRemote::TakeBurstCtrlEvent()
{
    ExtIntf* ext = GetExt();
    return ext && ext->TakeBurstCtrlEvent();
}

bool TdmaRemote::IsTxCarrierInfoValid()
{
    m_tx_power_on = 1;
    return true;
}

bool TdmaRemote::IsTxAuthorized()
{
    return StatValue(kStatBtpAllocated) != 0;
}

// ---- Hub information --------------------------------------------------------------------

void TdmaRemote::ComputeTxTiming()
{
    ExtIntf* ext = GetExt();
    MdmCtrl* modem = MdmCtrl::Instance();
    if (!ext || !modem)
        return;
    m_remote_position = ToPoint(m_position);
    m_satellite_position = ToPoint(m_sat_position);
    TxMuteOwners* owners = ext->GetMuteOwners();
    int offset = modem->ComputeTxTimingOffset(m_remote_position, m_satellite_position);
    if (offset <= 0) {
        if (owners)
            owners->Mute(m_mute_owner);
        m_timing_muted = true;
        return;
    }
    m_timing_muted = false;
    if (owners)
        owners->Unmute(m_mute_owner);
    if (static_cast<uint32_t>(offset) != ext->GetFsd())
        ext->SetFsd(static_cast<uint32_t>(offset));
}

bool TdmaRemote::OnOobInfo(const uint8_t* body, uint32_t length)
{
    if (!Remote::OnOobInfo(body, length))
        return false;
    OOB_InfoMsg info;
    if (!info.Decode(body, length)) {
        ReportEvent(0, 11, "ERROR Decoding OOB Message");
        return false;
    }
    if (info.GetNetworkId() != static_cast<int32_t>(m_assigned_inroute))
        return false;
    if (info.GetReferenceInroute() == 0) {
        PrintLevel(3, "Reference inroute id is zero in OOB_InfoMsg\n");
        if (ExtIntf* ext = GetExt())
            ext->ResetReferenceInroute();
        OnNetworkDown();
        return false;
    }
    if (InNetwork(GetRemoteState()))
        return false;
    m_position = info.GetPositions().GetSatellite();
    m_sat_position = info.GetPositions().GetHub();
    if (!m_rx_only)
        ComputeTxTiming();
    return true;
}

bool TdmaRemote::OnGeoLocation(const uint8_t* body, uint32_t length)
{
    // The base's position handler is its network-information step (marking the OOB
    // allocation); called by name, since its own call would reach this class's OnOobInfo.
    if (!Remote::OnOobInfo(body, length))
        return false;
    OOB_GeoLocationMsg geo;
    if (!geo.Decode(body, length)) {
        ReportEvent(0, 11, "ERROR Decoding OOB Message");
        return false;
    }
    geo.GetPosition(&m_position);
    if (const auto& tell = GetMobilityControlHooks().on_geo_location) {
        const float coordinates[3] = {m_position.X(), m_position.Y(), m_position.Z()};
        uint32_t words[3];
        std::memcpy(words, coordinates, sizeof words);
        tell(words, m_skew_debug);
    }
    if (InNetwork(GetRemoteState()))
        return false;
    m_sat_position = geo.GetPositions().GetHub();
    if (!m_rx_only)
        ComputeTxTiming();
    return true;
}

bool TdmaRemote::OnArpUpdate(const uint8_t* body, uint32_t length)
{
    // The network id sits at body offset 4; a shorter body is no update.
    if (length < 8)
        return false;
    if (ArpUpdateMsg::PeekNetworkId(body, length) != static_cast<int32_t>(m_assigned_inroute))
        return false;
    ArpUpdateMsg update;
    if (!update.Decode(body, length)) {
        Print("RemoteOOBLayer::ProcessArpUpdateMsg: Error Decoding the ARP Update Message!\n");
        return false;
    }
    return true;
}

// ---- Periodic hooks ---------------------------------------------------------------------

void TdmaRemote::OnTick10ms()
{
    PullDownNeeded();
}

void TdmaRemote::OnTick50ms()
{
    if (m_demand_source)
        m_vr_id = m_demand_source->NextVR();
    ComputeDemandWord();
}

void TdmaRemote::OnTick250ms()
{
    if (ExtIntf* ext = GetExt()) {
        ext->CheckAcqStatus();
        ext->CheckTsFifoResetCount();
    }
}

void TdmaRemote::OnTick1s()
{
    if (m_mobile_remote_type == kMobileTypeTimed && !InNetwork(GetRemoteState()) && !m_rx_only)
        ComputeTxTiming();
    CheckNetworkPresence();
    Remote::OnTick1s();
    CheckSiPresence();
}

void TdmaRemote::CheckSiPresence()
{
    if (StatValue(kStatLmAllocated) == 0 || StatValue(kStatBtpAllocated) != 0 ||
        StatValue(kStatSiAllocated) == 0)
        return;
    if (ExtIntf* ext = GetExt())
        if (TxMuteOwners* owners = ext->GetMuteOwners())
            owners->Mute(m_mute_owner);
    ChangeState(kStateOutOfNetwork);
    OnNetworkDown();
    if (UpdateCarrierSnapshot())
        ReportModeChange("corvane_scpc");
}

}  // namespace OOB
}  // namespace Corvane
