#include "hw/BoardCtrl.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "runtime/Print.h"
#include "runtime/Tick.h"
#include "rx/rxctrl/Dvbs2RxCtrl.h"
#include "rx/rxctrl/RxConfig.h"

namespace Corvane {
namespace {

using namespace Slots;

constexpr int kModemCtrl = 1;
constexpr int kExpansionPci = 8;
constexpr int kDiagnostics = 5;
constexpr float kNoSignalSnr = -100.0f;

}  // namespace

bool ZentaDvbs2RxCtrl::IsDemodLocked()
{
    return m_rx_config && m_rx_config->IsPlFrameInSync();
}

bool ZentaDvbs2RxCtrl::ReadExpansionNcr() const
{
    EventBlock block;
    Send(E_Event_GetNCRLockStatus, Chip(kExpansionPci), block.Data());
    return block.Get(kByte0) != 0;
}

void ZentaDvbs2RxCtrl::GetSnr(float* snr)
{
    *snr = IsDemodLocked() ? static_cast<float>(m_avg_snr) / 100.0f : kNoSignalSnr;
}

void ZentaDvbs2RxCtrl::GetDigitalRxLevel(float* level)
{
    *level = m_rx_config ? m_rx_config->GetXgcGain() : 0.0f;
}

void ZentaDvbs2RxCtrl::GetRawAgcGain(int* gain)
{
    *gain = m_rx_config ? static_cast<int>(m_rx_config->GetBgcStatus()) : 0;
}

float ZentaDvbs2RxCtrl::GetRxPower()
{
    EventBlock block;
    Send(E_Event_GetRxPower, Chip(kDiagnostics), block.Data());
    return block.Get(kFloat0);
}

void ZentaDvbs2RxCtrl::SetModCodMap(uint32_t bitmap)
{
    if (m_rx_config)
        m_rx_config->SetModCodMask(bitmap);
}

void ZentaDvbs2RxCtrl::CheckAcqStatus()
{
    bool rx_on = m_rx_config && m_rx_config->IsRxOn();
    if (!rx_on || m_demod_stopped) {
        StepNoFsm();
    } else {
        switch (m_acq_state) {
        case DEMOD_INIT:
            ZentaInit();
            break;
        case DEMOD_SEARCH:
            PrintLevel(4, "CheckAcqStatus::DEMOD_SEARCH\n");
            m_acq_state = DEMOD_WAIT_LOCK;
            break;
        case DEMOD_WAIT_LOCK:
            ZentaWaitLock();
            break;
        case NCR_WAIT_LOCK:
            ZentaNcrWaitLock();
            break;
        case NCR_LOCK:
            ZentaNcrLock();
            break;
        default:
            PrintLevel(0, "CheckAcqStatus::Unknown demod state [%d]\n", m_acq_state);
            break;
        }
    }
    WriteSignalStrength(m_modem_locked, GetSnrDb());
    PublishLocks();
}

void ZentaDvbs2RxCtrl::ZentaInit()
{
    PrintLevel(4, "CheckAcqStatus::DEMOD_INIT\n");
    Send(E_Event_ModemIsUnlocked, kModemCtrl);
    InitDemod();
    if (m_rx_config)
        m_rx_config->SetSoftwareReset(0);
    m_acq_state = DEMOD_SEARCH;
    if (m_demod_locked) {
        PrintLevel(3, "Modem Demod is unlocked - DEMOD_INIT\n");
        m_demod_locked = false;
        ++m_demod_unlock_count;
    }
}

void ZentaDvbs2RxCtrl::ZentaWaitLock()
{
    PrintLevel(4, "CheckAcqStatus::DEMOD_WAIT_LOCK\n");
    bool locked = IsDemodLocked();
    m_active_modcods = 0;
    if (!m_demod_locked && locked) {
        PrintLevel(3, "Modem Demod is locked - DEMOD_WAIT_LOCK\n");
        m_rx_config->SetTrackingMode();
        m_acq_state = NCR_WAIT_LOCK;
        m_bb_change_tick = GetTick();
        m_bb_count = ReadBbCount();
        m_demod_locked = true;
        m_search_count = 0;
    }
    if (m_search_count > kSearchSteps) {
        if (!m_demod_stopped) {
            m_acq_state = DEMOD_INIT;
            PrintLevel(4, "CheckAcqStatus::DEMOD_WAIT_LOCK - Kick Demod after 10 seconds\n");
            ++m_kick_count;
        }
        m_search_count = 0;
    }
    ++m_search_count;
}

void ZentaDvbs2RxCtrl::ZentaNcrWaitLock()
{
    PrintLevel(4, "CheckAcqStatus::NCR_WAIT_LOCK\n");
    bool ncr = ReadExpansionNcr();
    PrintLevel(4, "CheckAcqStatus::NCR_WAIT_LOCK - NCR[%d] \n", ncr ? 1 : 0);
    ++m_search_count;
    if (ncr) {
        LogTimeStamp();
        PrintLevel(3, "Modem NCR & Frame are locked\n");
        Send(E_Event_ModemIsLocked, kModemCtrl);
        m_modem_locked = true;
        m_acq_state = NCR_LOCK;
    }
    m_demod_locked = IsDemodLocked();
    if (!m_demod_locked) {
        m_modem_locked = false;
        ++m_demod_unlock_count;
        m_acq_state = DEMOD_WAIT_LOCK;
        m_search_count = 0;
        return;
    }
    uint32_t count = ReadBbCount();
    if (count != m_bb_count) {
        m_bb_count = count;
        m_bb_change_tick = GetTick();
    }
    if (m_kick_on_bb_stall) {
        if (GetTick() - m_bb_change_tick >= kBbStallMs && !m_demod_stopped) {
            PrintLevel(4, "Demod Kicked - BBFrame packet count froze\n");
            m_acq_state = DEMOD_INIT;
            ++m_kick_count;
        }
    } else if (m_search_count > kNcrWaitSteps) {
        if (!m_demod_stopped) {
            PrintLevel(4, "Demod Kicked - After 60 seconds\n");
            m_acq_state = DEMOD_INIT;
            ++m_kick_count;
        }
        m_search_count = 0;
    }
}

void ZentaDvbs2RxCtrl::ZentaNcrLock()
{
    PrintLevel(4, "CheckAcqStatus::NCR_LOCK\n");
    bool locked = IsDemodLocked();
    bool ncr = ReadExpansionNcr();
    if (!ncr && m_modem_locked) {
        LogTimeStamp();
        PrintLevel(3, "Modem NCR[%d] \n", 0);
        ++m_ncr_unlock_count;
        Send(E_Event_ModemIsUnlocked, kModemCtrl);
        m_bb_change_tick = GetTick();
        m_bb_count = ReadBbCount();
        m_search_count = 0;
        m_acq_state = NCR_WAIT_LOCK;
    }
    if (!locked) {
        LogTimeStamp();
        PrintLevel(3, "Modem Demod is unlocked - NCR_LOCK\n");
        ++m_demod_unlock_count;
        m_acq_state = DEMOD_WAIT_LOCK;
        m_modem_locked = false;
        Send(E_Event_ModemIsUnlocked, kModemCtrl);
        m_search_count = 0;
        if (m_rx_config)
            m_rx_config->SetAcquistionMode();
    }
    m_demod_locked = locked;
}

}  // namespace Corvane
