#include "hw/fpga/MulticastFpEncryptionHw.h"

#include "hw/ExtIntf.h"
#include "hw/TransecCtrlHw.h"
#include "runtime/MemberSet.h"
#include "runtime/Writable.h"

namespace Corvane {

MulticastFpEncryption* BoardMulticastFpEncryption::Create(ExtIntf* ext)
{
    if (!ext || ext->GetProductMode() != kProductMode)
        return nullptr;
    return new BoardMulticastFpEncryption(ext);
}

BoardMulticastFpEncryption::BoardMulticastFpEncryption(ExtIntf* ext) : m_ext(ext), m_alarm(this)
{
}

BoardMulticastFpEncryption::~BoardMulticastFpEncryption()
{
    StopAlarm();
}

void BoardMulticastFpEncryption::StopAlarm()
{
    if (m_alarm.m_active && Timers())
        Timers()->RemoveTimer(&m_alarm);
}

bool BoardMulticastFpEncryption::Enable(uint32_t alarm_interval_seconds)
{
    if (m_ext->GetMcfpKatStatus(m_second) == 0)
        return false;
    m_ext->SetMcfpEnable(true, m_second);
    m_ext->SetMcastfpEncryption(true, m_second);
    m_key_errors = m_ext->GetMcfpFallowKeyErrorCount(m_second);
    m_integrity_errors = m_ext->GetMcfpIntegrityErrorCount(m_second);
    StopAlarm();
    m_alarm_ms = alarm_interval_seconds * 1000u;
    if (m_alarm_ms > 0) {
        m_alarm.SetExpiryAfter(m_alarm_ms);
        Timers()->AddTimer(&m_alarm);
    }
    return true;
}

void BoardMulticastFpEncryption::Disable()
{
    StopAlarm();
    m_ext->SetMcastfpEncryption(false, m_second);
    m_ext->SetMcfpEnable(false, m_second);
}

void BoardMulticastFpEncryption::CheckErrors()
{
    uint32_t key_errors = m_ext->GetMcfpFallowKeyErrorCount(m_second);
    uint32_t integrity_errors = m_ext->GetMcfpIntegrityErrorCount(m_second);
    if (key_errors != m_key_errors || integrity_errors != m_integrity_errors)
        TracePrintf(&MulticastFpEncryptionTrace(), 1,
                    "mcfp_enc_alarm: fallow key errors %u, integrity errors %u\n", key_errors,
                    integrity_errors);
    m_key_errors = key_errors;
    m_integrity_errors = integrity_errors;
}

void BoardMulticastFpEncryption::OnAlarm()
{
    CheckErrors();
    m_alarm.SetExpiryAfter(m_alarm_ms);
    Timers()->AddTimer(&m_alarm);
}

void BoardMulticastFpEncryption::PrintStats(Writable& out)
{
    const struct {
        const char* name;
        uint32_t value;
    } stats[] = {
        {"McastfpEncIcData", m_ext->GetMcastfpEncIcData(m_second)},
        {"McfpEncFKEC", m_ext->GetMcfpEncFkec(m_second)},
        {"McfpEncICErrCount", m_ext->GetMcfpEncIcErrCount(m_second)},
        {"McfpFallowKeyErrorCount", m_ext->GetMcfpFallowKeyErrorCount(m_second)},
        {"McfpIntegrityErrorCount", m_ext->GetMcfpIntegrityErrorCount(m_second)},
        {"McfpDecryptionStatus", m_ext->GetMcfpDecryptionStatus(m_second)},
    };
    for (const auto& stat : stats)
        out.Printf("%s = %u\n", stat.name, stat.value);
}

void BoardMulticastFpEncryption::ResetStats()
{
    m_ext->ResetMcastfpEncFkec(m_second);
    m_ext->ResetMcastfpEncIkec(m_second);
    m_ext->ResetMcfpFallowKeyErrorCount(m_second);
    m_ext->ResetMcfpIntegrityErrorCount(m_second);
}

// ---- The IV key adapter ----

bool MulticastFpToTransecCtrlTx::SetKey(int slot, const uint8_t* key, uint32_t length)
{
    if (slot < 0 || slot >= kSlots) {
        m_error = "Error: TransecCtrl, key_id out of range";
        return false;
    }
    if (!m_ext || !key || length != kKeyLength) {
        m_error = "Error: TransecCtrl, no fast-path IV key can be written";
        return false;
    }
    uint8_t schedule[kAes256ScheduleLength];
    Aes256EncryptSchedule(key, schedule);
    bool ok = m_ext->ExportIvKeyToFirmware(static_cast<uint32_t>(slot), schedule, sizeof schedule,
                                           m_second);
    volatile uint8_t* wipe = schedule;
    for (uint32_t i = 0; i < sizeof schedule; ++i)
        wipe[i] = 0;
    if (!ok)
        m_error = string::Format("Error: TransecCtrl, the firmware refused IV key %d", slot);
    return ok;
}

bool MulticastFpToTransecCtrlTx::SetIVKeyValid(int slot, bool valid)
{
    if (slot < 0 || slot >= kSlots) {
        m_error = "Error: TransecCtrl, key_id out of range";
        return false;
    }
    return m_ext && m_ext->SetIvKeyIdValid(static_cast<uint32_t>(slot), valid, m_second);
}

void MulticastFpToTransecCtrlTx::Reset()
{
    for (int slot = 0; slot < kSlots; ++slot)
        SetIVKeyValid(slot, false);
}

void RegisterMulticastFpEncryption()
{
    SetMulticastFpEncryptionFactory(&BoardMulticastFpEncryption::Create);
}

}  // namespace Corvane
