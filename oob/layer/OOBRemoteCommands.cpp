// OOB::Remote: the hub's broadcast commands. Most name one remote by its DID and do
// nothing for another; a body that does not decode is reported and changes nothing.
#include <cerrno>
#include <cstring>
#include <ctime>

#include "config/BoardIdentity.h"
#include "crypto/core/FipsMode.h"
#include "hw/ExtIntf.h"
#include "link/core/LLState.h"
#include "link/core/LinkLayer.h"
#include "messages/external/CertifiedMessage.h"
#include "messages/HubBroadcastMsgs.h"
#include "messages/HubCommandMsgs.h"
#include "messages/TransmitControlMsgs.h"
#include "oob/layer/OOBRemote.h"
#include "oob/layer/RemoteStack.h"
#include "crypto/lock/RmtLockInt.h"
#include "runtime/EventReport.h"
#include "runtime/Print.h"
#include "runtime/Tick.h"

namespace Corvane {
namespace OOB {

namespace {

constexpr int kHubEvent = 11;
constexpr int64_t kLatestTimestamp = 2147483646;
constexpr int64_t kClockSlackSeconds = 10;
constexpr uint32_t kPlatformZenta = 1;

const char kSleepText[] = "PowerMgmtMsg received with request type SLEEP";
const char kWakeupText[] = "PowerMgmtMsg received with request type WAKEUP";

void Event(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Event(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    VReportEvent(4, kHubEvent, fmt, args);
    va_end(args);
}

void DecodeFailed(const char* text)
{
    ReportEvent(0, kHubEvent, "%s", text);
}

const char* StateName(int state)
{
    switch (state) {
    case kStateSweeping:
        return "Sweeping";
    case kStateDetected:
        return "Detected";
    case kStateInNetwork:
        return "Acquired";
    case kStateMesh:
        return "Mesh";
    default:
        return "Unknown";
    }
}

const char* OnOff(bool on)
{
    return on ? "On" : "Off";
}

}  // namespace

void Remote::OnHubCommand(uint16_t type, const uint8_t* body, uint32_t length)
{
    switch (type) {
    case kMsgTypeTxOdu:
    case kMsgTypeRxOdu:
        OnOduMsg(type, body, length);
        break;
    case kMsgTypeTxPower:
        OnTxPowerMsg(body, length);
        break;
    case kMsgTypeReset:
    case kMsgTypePanic:
        OnResetMsg(type, body, length);
        break;
    case kMsgTypeFlashDac:
        OnFlashDacMsg(body, length);
        break;
    case kMsgTypeHubOffset:
        OnHubOffsetMsg(body, length);
        break;
    case kMsgTypePowerOffsetSync:
        OnPowerOffsetSyncMsg(body, length);
        break;
    case kMsgTypeEnc:
        OnEncMsg(body, length);
        break;
    case kMsgTypeStopTx:
        OnStopTxMsg(body, length);
        break;
    case kMsgTypePowerMgmt:
        OnPowerMgmtMsg(body, length);
        break;
    case kMsgTypeCrossPolTest:
        OnCrossPolTestMsg(body, length);
        break;
    case kMsgTypeNetKey:
        OnNetKeyMsg(body, length);
        break;
    default:
        break;
    }
}

void Remote::OnOduMsg(uint16_t type, const uint8_t* body, uint32_t length)
{
    bool tx = type == kMsgTypeTxOdu;
    uint32_t did = 0;
    int32_t item = -1;
    bool on = false;
    if (tx) {
        TxODUMsg msg;
        if (!msg.Decode(body, length))
            return DecodeFailed("ERROR Decoding TxODUMsg");
        did = msg.GetDid();
        item = msg.GetItem();
        on = msg.IsOn();
    } else {
        RxODUMsg msg;
        if (!msg.Decode(body, length))
            return DecodeFailed("ERROR Decoding RxODUMsg");
        did = msg.GetTarget();
        item = msg.GetItem();
        on = msg.IsOn();
    }
    ExtIntf* ext = GetExt();
    if (did != m_did || !ext || (item != 0 && item != 1))
        return;
    const char* name = tx ? "Tx" : "Rx";
    const char* msg_name = tx ? "TxODUMsg" : "RxODUMsg";
    if (item == 0) {
        bool current = tx ? ext->GetTxIflDC() : ext->GetRxIflDC();
        if (current != on)
            ReportEvent(0, kHubEvent, "%s IFL DC Changed to %s because %s Received", name,
                        OnOff(on), msg_name);
        if (tx)
            ext->SetTxIflDC(on);
        else
            ext->SetRxIflDC(on);
    } else {
        bool current = tx ? ext->GetTxIfl10MHz() : ext->GetRxIfl10MHz();
        if (current != on)
            ReportEvent(0, kHubEvent, "%s IFL 10M Changed to %s because %s Received", name,
                        OnOff(on), msg_name);
        if (tx)
            ext->SetTxIfl10MHz(on);
        else
            ext->SetRxIfl10MHz(on);
    }
}

void Remote::OnTxPowerMsg(const uint8_t* body, uint32_t length)
{
    TxPowerMsg msg;
    if (!msg.Decode(body, length))
        return DecodeFailed("ERROR Decoding TxPowerMsg");
    if (static_cast<uint32_t>(msg.GetDid()) != m_did)
        return;
    ExtIntf* ext = GetExt();
    float value = msg.GetPower() / 10.0f;
    if (s_return_mode == kReturnScpc) {
        if (ext)
            ext->SetTxPowerLevel(value, false);
        ReportEvent(0, kHubEvent, "Set reference carrier power to %.2f: success", value);
        return;
    }
    int state = GetRemoteState();
    if (state == kStateInNetwork || state == kStateMesh) {
        ReportEvent(0, kHubEvent, "Set reference carrier power to %.2f: ignored while in %s state",
                    value, StateName(state));
        return;
    }
    bool ok = ext && ext->SetReferenceCarrierPower(value);
    ReportEvent(0, kHubEvent, "Set reference carrier power to %.2f: %s", value,
                ok ? "success" : "failed");
}

void Remote::OnResetMsg(uint16_t type, const uint8_t* body, uint32_t length)
{
    if (type == kMsgTypePanic) {
        PanicMsg msg;
        if (!msg.Decode(body, length))
            return DecodeFailed("ERROR Decoding PanicMsg");
        if (!msg.Addresses(m_did))
            return;
        Event("Resetting Modem (OTA Command) (firmware support failed)");
    } else {
        ResetMsg msg;
        if (!msg.Decode(body, length))
            return DecodeFailed("ERROR Decoding ResetMsg");
        if (static_cast<uint32_t>(msg.GetTarget()) != m_did)
            return;
        Event("Resetting Modem (OTA Command)");
    }
    if (m_stack)
        m_stack->OSLevelReset(0);
}

void Remote::OnFlashDacMsg(const uint8_t* body, uint32_t length)
{
    FlashDACMsg msg;
    if (!msg.Decode(body, length))
        return DecodeFailed("ERROR Decoding FlashDACMsg");
    uint32_t did = static_cast<uint32_t>(msg.GetDid());
    if (did == m_did)
        FlashFllDac(0);
    else
        Event("Ignore FlashDACMsg, id = %u", did);
}

void Remote::OnHubOffsetMsg(const uint8_t* body, uint32_t length)
{
    if (!m_hub_offset_enabled)
        return;
    HubOffsetMsg msg;
    if (!msg.Decode(body, length))
        return DecodeFailed("Error decoding HubOffset message");
    if (m_stack)
        m_stack->SetHubOffsetFlag(msg.GetFlag());
}

void Remote::OnPowerOffsetSyncMsg(const uint8_t* body, uint32_t length)
{
    PowerOffsetSyncMsg msg;
    if (!msg.Decode(body, length))
        return DecodeFailed("ERROR Decoding PowerOffsetSyncMsg");
    if (msg.GetTarget() != m_did || msg.GetNetworkId() != m_assigned_inroute ||
        s_return_mode != kReturnTdma)
        return;
    if (ExtIntf* ext = GetExt())
        ext->SyncPowerOffset();
}

void Remote::OnEncMsg(const uint8_t* body, uint32_t length)
{
    if (IsFipsMode()) {
        Print("ENCmsg received: Ignoring in FIPS mode\n");
        return;
    }
    ENCMsg msg;
    if (!msg.Decode(body, length)) {
        Print("ERROR XDR Decoding ENCMsg\n");
        return;
    }
    if (!m_stack)
        Print("ERROR Applying ENCMsg: no stack to apply to\n");
}

void Remote::OnStopTxMsg(const uint8_t* body, uint32_t length)
{
    StopTxMsg msg;
    if (!msg.Decode(body, length))
        return DecodeFailed("ERROR Decoding StopTx Message");
    if (static_cast<uint32_t>(msg.GetDid()) != m_did)
        return;
    ReportEvent(0, kHubEvent, "STOP_TX cmd ---- t:%012d ", static_cast<int>(GetTick()));
    SetTransmitterEnabled(msg.GetTransmit());
    if (HasStateWord())
        EnterOutOfNetwork();
    OnNetworkDown();
}

bool Remote::LinkEstablished() const
{
    if (!m_link_layer)
        return false;
    const LLState* state = m_link_layer->GetStateMgr().State();
    return state && state->GetId() == LLState::kEstablished;
}

void Remote::OnPowerMgmtMsg(const uint8_t* body, uint32_t length)
{
    PowerMgmtMsg msg;
    if (!msg.Decode(body, length))
        return DecodeFailed("ERROR Decoding PowerMgmtMsg");
    if (msg.GetTarget() != m_did)
        return;
    if (!m_stack) {
        Event("Error in processing PowerMgmtMsg request");
        return;
    }
    int state = GetRemoteState();
    switch (msg.GetRequest()) {
    case PowerMgmtMsg::kSleep:
        if (state != kStateInNetwork && state != kStateMesh && !LinkEstablished()) {
            Event("%s - Remote is not acquired, discarding PowerMgmtMsg", kSleepText);
        } else if (m_stack->IsPowerAwake()) {
            Event("%s", kSleepText);
            m_stack->PowerSleep();
        } else {
            Event("%s - Remote is already in sleep mode", kSleepText);
        }
        break;
    case PowerMgmtMsg::kWakeUp:
        if (m_stack->IsPowerAwake()) {
            Event("%s - Remote is already in wakeup mode", kWakeupText);
        } else {
            m_stack->PowerWakeup();
            Event("%s", kWakeupText);
        }
        break;
    case PowerMgmtMsg::kEnable:
        m_stack->SetPowerEnabled(true);
        Event("PowerMgmtMsg received with request type ENABLE");
        break;
    case PowerMgmtMsg::kDisable:
        m_stack->SetPowerEnabled(false);
        Event("PowerMgmtMsg received with request type DISABLE");
        break;
    default:
        Event("Error: Mode is not specified");
        break;
    }
}

void Remote::OnCrossPolTestMsg(const uint8_t* body, uint32_t length)
{
    CrossPolTestMsg msg;
    if (!msg.Decode(body, length)) {
        ReportEvent(0, kHubEvent, "Error decoding CrossPolTestMsg");
        return;
    }
    if (msg.GetDid() != m_did)
        return;
    // The message carries the frequency in whole MHz.
    float frequency = static_cast<float>(msg.GetFrequency());
    if (!(frequency > 0.001f)) {
        PrintLevel(0, "Received wrong frequency %f for cross pol. test\n",
                   static_cast<double>(frequency));
        return;
    }
    m_cp_armed = false;
    int32_t source = msg.GetCarrierKind();
    bool wave = source == CrossPolTestMsg::kContinuousWave;
    if (msg.GetCommand() == CrossPolTestMsg::kStart && source != CrossPolTestMsg::kNoCarrier) {
        m_cp_frequency = frequency;
        m_cp_power = static_cast<float>(msg.GetPower());
        m_cp_symbol_rate = msg.GetSymbolRate() * 1000u;
        m_cp_state = wave ? kCpWaveRequested : kCpModulatedRequested;
        double power = m_cp_power != 0 ? m_cp_power / 10.0 : 0.0;
        Event("CrossPolTestMsg: Start %s Power %f Freq %f MHz Symrate %u",
              wave ? "Cont. Wave" : "Modul. Carrier", power, static_cast<double>(frequency),
              m_cp_symbol_rate);
        m_cp_countdown = static_cast<int32_t>(Param("cross_pol_test_timeout"));
        stats.SetValue("si_allocated", ParamValue::Integer(0));
        stats.SetValue("lm_allocated", ParamValue::Integer(0));
        m_carrier_snapshot = CarrierSnapshot();
        m_init_power_dbm = -90;
        if (ExtIntf* ext = GetExt())
            ext->SetTxCliEnabled(true);
    } else if (msg.GetCommand() == CrossPolTestMsg::kStop &&
               source != CrossPolTestMsg::kNoCarrier) {
        ExtIntf* ext = GetExt();
        if (ext && GetPlatformFamily() == static_cast<int>(kPlatformZenta) &&
            s_return_mode == kReturnTdma)
            ext->MarkBurstCtrlChanged();
        m_cp_countdown = 0;
        if (wave) {
            if (ext)
                ext->UnsetCW();
            Event("CrossPolTestMsg: Stop Cont. Wave received");
        } else {
            if (ext)
                ext->UnsetBER();
            Event("CrossPolTestMsg: Stop Modul. Carrier received");
        }
        if (ext)
            ext->SetTxCliEnabled(false);
        m_cp_state = kCpIdle;
    } else if (msg.GetCommand() == CrossPolTestMsg::kStart) {
        Event("Invalid data source in Start CrossPolTestMsg");
    } else if (msg.GetCommand() == CrossPolTestMsg::kStop) {
        Event("Invalid data source in Stop CrossPolTestMsg");
    } else {
        Event("Invalid type in the CrossPolTestMsg");
    }
}

void Remote::OnNetKeyMsg(const uint8_t* body, uint32_t length)
{
    NetKeyMsg msg;
    if (!msg.Decode(body, length)) {
        ReportEvent(0, kHubEvent, "Error decoding NetKey message");
        return;
    }
    int64_t timestamp = msg.GetTimestamp();
    if (timestamp < 0 || timestamp > kLatestTimestamp || !msg.Verify()) {
        Print("NetKey message is not valid: timestamp is (%ld)\n", static_cast<long>(timestamp));
        timestamp = -1;
    }
    m_net_key = msg.GetNetKey();
    PrintLevel(9, "Time received from blade %ld\n", static_cast<long>(timestamp));
    PrintLevel(9, "Net key of %d bytes received\n", m_net_key.Length());

    m_net_key_valid = CheckNetKey(m_net_key);
    PrintLevel(9, "m_isNetKeyValid: %s\n", m_net_key_valid ? "true" : "false");
    if (!m_net_key_valid) {
        Print("This Remote CANNOT operate in this network!\n");
        return;
    }
    if (!m_stack || timestamp < 0)
        return;
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
        Print("Failed to get system time [%s]\n", strerror(errno));
        return;
    }
    int64_t difference = timestamp - static_cast<int64_t>(now.tv_sec);
    if (difference <= kClockSlackSeconds && difference >= -kClockSlackSeconds)
        return;
    // The clock follows only a verified timestamp.
    if (!msg.Verify()) {
        Print("The timestamp message is not valid\n");
        return;
    }
    if (m_stack->CheckSystemTime(timestamp))
        m_stack->SetTimeReceived(true);
}

}  // namespace OOB
}  // namespace Corvane
