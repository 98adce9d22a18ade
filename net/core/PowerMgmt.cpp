// The power management layer.
#include "net/core/PowerMgmt.h"

#include <cstring>

#include "config/Options.h"
#include "hw/ExtIntf.h"
#include "hw/MdmCtrl.h"
#include "hw/TxMuteOwners.h"
#include "messages/MssgBuf.h"
#include "runtime/EventReport.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

const char kName[] = "powermanagement";

const ParamDefinition kStats[PowerMgmt::kStatCount] = {
    {"dropped_packets", ParamValue::Integer(0)},
    {"dropped_bytes", ParamValue::Integer(0)},
    {"timeout_value", ParamValue::Integer(0)},
};
const ParamDefinition kParams[PowerMgmt::kParamCount] = {
    {"enable", ParamValue::Integer(0)},
    {"sleep_timeout", ParamValue::Integer(0)},
};

const char kSleepEvent[] = "REMOTE GOES TO SLEEP MODE FOR POWER SAVING";
const char kWakeEvent[] = "REMOTE COMES BACK TO WAKEUP MODE";
const char kRollBackEvent[] = "REMOTE ROLLED BACK FROM SLEEP MODE, DUE TO TRAFFIC";

void Report(const char* text)
{
    ReportEvent(PowerMgmt::kEventLevel, PowerMgmt::kEventCode, "%s", text);
}

}  // namespace

PowerMgmt::PowerMgmt()
    : Protocol(string(kName, false)), Timer::Periodic(kName),
      m_stats(kStatCount, m_stat_values, kStats), m_params(kParamCount, m_param_values, kParams)
{
    m_stats.Reset();
    m_params.Reset();
}

PowerMgmt::~PowerMgmt()
{
    Deactivate();
    if (m_owner) {
        if (TxMuteOwners* owners = MuteOwners())
            owners->FreeOwner(m_owner);
    }
}

TxMuteOwners* PowerMgmt::MuteOwners() const
{
    if (m_owners)
        return m_owners;
    MdmCtrl* modem = MdmCtrl::Instance();
    ExtIntf* ext = modem ? modem->GetExtIntf() : nullptr;
    return ext ? ext->GetMuteOwners() : nullptr;
}

void PowerMgmt::SetStat(Stat stat, long value)
{
    m_stats.SetValue(m_stats.GetName(stat), ParamValue::Integer(value));
}

bool PowerMgmt::IsFeatureOn() const
{
    return m_params.GetWord(kEnable) != 0 && m_odu_tx_10_mhz;
}

bool PowerMgmt::Reload(Options* options)
{
    TxMuteOwners* owners = MuteOwners();
    if (owners && !m_owner)
        m_owner = owners->AllocateOwner();
    PrintLevel(0, "PowerMgmt Reload m_evt =%lu\n", static_cast<unsigned long>(m_owner));
    m_params.LoadGroup(options, "POWER_MANAGEMENT");
    long sleep = m_params.GetWord(kSleepTimeout);
    if (sleep == 0)
        sleep = kDefaultSleepSeconds;
    else if (sleep > 0 && sleep % kTickSeconds != 0)
        sleep += kTickSeconds - sleep % kTickSeconds;
    m_params.SetValue(m_params.GetName(kSleepTimeout), ParamValue::Integer(sleep));
    Group* odu = options ? options->GetGroup("ODU") : nullptr;
    GetOptionBool(odu, "odu_tx_10_mhz", &m_odu_tx_10_mhz, false);
    Start(kTickMs);
    return true;
}

void PowerMgmt::OnTimeout(uint32_t)
{
    if (!IsFeatureOn() || !m_awake)
        return;
    if (!m_network_up) {
        SetStat(kTimeoutValue, 0);
        return;
    }
    if (!m_announced) {
        long counted = m_stats.GetWord(kTimeoutValue);
        if (counted < m_params.GetWord(kSleepTimeout)) {
            SetStat(kTimeoutValue, counted + kTickSeconds);
        } else {
            Report(kSleepEvent);
            m_announced = true;
        }
        return;
    }
    if (!m_muted) {
        if (TxMuteOwners* owners = MuteOwners())
            owners->Mute(m_owner);
        m_muted = true;
        PrintLevel(4, "PowerMgmt::SetWakeupMode::Tx::Muted\n");
    }
    m_announced = false;
    m_awake = false;
    SetStat(kTimeoutValue, 0);
}

bool PowerMgmt::PushDown(MssgBuf* buf)
{
    if (IsFeatureOn()) {
        if (buf->m_flags & MssgBuf::kFlagWakeUp) {
            if (m_awake) {
                SetStat(kTimeoutValue, 0);
                if (m_announced) {
                    Report(kRollBackEvent);
                    m_announced = false;
                }
            } else {
                WakeUp();
            }
        } else if (!m_awake) {
            m_stats.Increment(kDroppedPackets);
            SetStat(kDroppedBytes, m_stats.GetWord(kDroppedBytes) + long(buf->m_length));
            MssgBuf::Release(buf, kName);
            return true;
        }
    }
    return Protocol::PushDown(buf);
}

void PowerMgmt::Unmute()
{
    if (!m_muted)
        return;
    if (TxMuteOwners* owners = MuteOwners())
        owners->Unmute(m_owner);
    m_muted = false;
    PrintLevel(4, "PowerMgmt::SetWakeupMode::Tx::UnMuted\n");
}

void PowerMgmt::WakeUp()
{
    if (!IsFeatureOn() || m_awake)
        return;
    Unmute();
    m_awake = true;
    Report(kWakeEvent);
    m_announced = false;
    SetStat(kTimeoutValue, 0);
}

void PowerMgmt::GoToSleep()
{
    SetStat(kTimeoutValue, m_params.GetWord(kSleepTimeout));
}

void PowerMgmt::SetEnable(bool flag)
{
    m_params.SetValue(m_params.GetName(kEnable), ParamValue::Integer(flag ? 1 : 0));
    SetStat(kTimeoutValue, 0);
    if (TxMuteOwners* owners = MuteOwners())
        owners->SetPowerSaveEnable(flag);
    if (m_power_save)
        m_power_save->Invoke(flag);
    if (!flag) {
        // Back to counting from any state: unmuted, awake, nothing announced.
        Unmute();
        m_awake = true;
        m_announced = false;
    }
}

void PowerMgmt::SetPowerSaveCallback(CallbackBuffer1<bool>* callback)
{
    m_power_save = callback;
}

void PowerMgmt::PrintStatus(Writable* out) const
{
    out->Printf("Power Mgmt Feature: %s\r\n", m_params.GetWord(kEnable) ? "enabled" : "disabled");
    out->Printf("Power Mgmt Mode   : %s\r\n", m_awake ? "wakeup" : "sleep");
}

void PowerMgmt::Command(Writable* out, int argc, const char* const* argv)
{
    const char* word = argc > 0 ? argv[0] : "help";
    if (strcmp(word, "params") == 0) {
        if (argc < 2 || strcmp(argv[1], "show") == 0) {
            m_params.Command(out, argc - 1, argv + 1);
        } else {
            out->Printf("%s: unknown command\n", argv[1]);
            out->Printf("usage:\n show ...\n");
        }
    } else if (strcmp(word, "stats") == 0) {
        m_stats.Command(out, argc - 1, argv + 1);
    } else if (strcmp(word, "status") == 0) {
        PrintStatus(out);
    } else if (strcmp(word, "enable") == 0 || strcmp(word, "disable") == 0) {
        SetEnable(strcmp(word, "enable") == 0);
        m_params.PrintAll(out);
    } else if (strcmp(word, "mode") == 0) {
        bool set = argc >= 3 && strcmp(argv[1], "set") == 0;
        if (set && strcmp(argv[2], "sleep") == 0) {
            if (!m_awake)
                out->Printf("Remote is already in sleep mode\n");
            else if (!m_network_up)
                out->Printf("Remote is not acquired\n");
            else
                GoToSleep();
        } else if (set && strcmp(argv[2], "wakeup") == 0) {
            if (m_awake)
                out->Printf("Remote is already in wakeup mode\n");
            else
                WakeUp();
        } else {
            out->Printf("Usage: mode set [sleep|wakeup]\r\n");
        }
    } else if (strcmp(word, "help") == 0) {
        out->Printf("Usage: powermgmt params|stats|status|mode|enable|disable\r\n");
    }
}

}  // namespace Corvane
