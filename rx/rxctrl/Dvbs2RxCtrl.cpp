#include "rx/rxctrl/Dvbs2RxCtrl.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "config/Options.h"
#include "hw/BoardCtrl.h"
#include "hw/DeviceIds.h"
#include "hw/EventIds.h"
#include "hw/ArgHelpers.h"
#include "hw/EventLayouts.h"
#include "hw/HwConsole.h"
#include "hw/Wait.h"
#include "runtime/EventReport.h"
#include "runtime/NumberParse.h"
#include "runtime/Print.h"
#include "runtime/Tick.h"
#include "runtime/Writable.h"
#include "rx/rolloff/RollOff.h"
#include "rx/rxctrl/LockNotifier.h"
#include "rx/rxctrl/RxConfig.h"
#include "rx/stv0900/Stv0900Events.h"

namespace Corvane {
namespace {

using namespace Slots;

constexpr int kModemCtrl = DEV_COMMON_EXT;
constexpr uint32_t kDefaultRxFreq = 1800000000u;
constexpr uint32_t kFalseLockSymRate = 3000000u;
constexpr uint32_t kMaxGdcChipId = 0x20;
constexpr uint32_t kI2cRepeaterWaitMs = 3;
constexpr uint32_t kPwmMid = 2048;
constexpr uint32_t kPwmMax = 4095;
constexpr float kPwmSnrSpan = 20.0f;
constexpr float kNoSignalSnr = -100.0f;

constexpr const char* kDvbs2Mode = "dvbs2";

// MODCOD indexes asked of the modem control, and those that may be admitted.
constexpr uint32_t kModCodsAsked = 28;
constexpr uint32_t kModCodsAdmitted = 22;
// The demodulator's delay: symbols through the chip (more from chip id 48 on), plus a
// fixed part.
constexpr double kDemodDelaySymbols = 1590;
constexpr double kLateChipDelaySymbols = 3048;
constexpr uint32_t kLateChipId = 48;
constexpr double kFixedDelayNs = 311;
// Chips from this id on read 2 dB high.
constexpr uint32_t kLateChipPowerId = 0x20;
constexpr float kLateChipPowerCorrection = 2.0f;

}  // namespace

Dvbs2RxCtrl::Dvbs2RxCtrl(BoardCtrl* owner, int device_id, int board_type)
    : RxCtrl(owner, device_id), m_board_type(board_type)
{}

bool Dvbs2RxCtrl::Init()
{
    RxCtrl::Init();
    m_events.Add(E_Event_CheckAcqStatus, &Dvbs2RxCtrl::OnCheckAcqStatus);
    m_events.Add(E_Event_CheckTSFifoResetCount, &Dvbs2RxCtrl::OnCheckTsFifo);
    m_events.Add(E_Event_MonitorFalseLock, &Dvbs2RxCtrl::OnMonitorFalseLock);
    m_events.Add(E_Event_GetDemodKick, &Dvbs2RxCtrl::OnDemodKick);
    m_events.Add(E_Event_MonitorACM, &Dvbs2RxCtrl::OnMonitorAcm);
    m_events.Add(E_Event_RxGetGndDelay, &Dvbs2RxCtrl::OnGetGroundDelay);
    m_events.Add(E_Event_ReloadDfoe, &Dvbs2RxCtrl::OnReloadDfoe);
    m_events.Add(E_Event_RxOn, &Dvbs2RxCtrl::OnRxOn);
    m_events.Add(E_Event_RxOff, &Dvbs2RxCtrl::OnRxOff);
    m_events.Add(E_Event_GetPWMMode, &Dvbs2RxCtrl::OnGetPwmMode);
    m_events.Add(E_Event_SetPWMDMode, &Dvbs2RxCtrl::OnSetPwmMode);
    m_events.Add(E_Event_GetPLLostCount, &Dvbs2RxCtrl::OnGetPlLostCount);
    m_events.Add(E_Event_GetRawAgcGain, &Dvbs2RxCtrl::OnGetRawAgcGain);
    m_events.Add(E_Event_GetRxFreq, &Dvbs2RxCtrl::OnGetRxFreq);
    m_events.Add(E_Event_GetSnr, &Dvbs2RxCtrl::OnGetSnr);
    m_events.Add(E_Event_GetCarrierOffset, &Dvbs2RxCtrl::OnGetCarrierOffset);
    m_events.Add(E_Event_GetDigiRcvrLvl, &Dvbs2RxCtrl::OnGetDigitalRxLevel);
    m_events.Add(E_Event_GetModCodMap, &Dvbs2RxCtrl::OnGetModCodMap);
    m_events.Add(E_Event_RxIsOn, &Dvbs2RxCtrl::OnRxIsOn);
    m_events.Add(E_Event_GetNCRLockStatus, &Dvbs2RxCtrl::OnGetNcrLock);
    m_events.Add(E_Event_GetRxPwr, &Dvbs2RxCtrl::OnGetRxPower);
    m_events.Add(E_Event_SetRxFreq, &Dvbs2RxCtrl::OnSetRxFreq);
    m_events.Add(E_Event_GetRawSnr, &Dvbs2RxCtrl::OnGetRawSnr);
    m_events.Add(E_Event_GetRawSnr2, &Dvbs2RxCtrl::OnGetRawSnr2);
    m_events.Add(E_Event_GetDmdLckStatus, &Dvbs2RxCtrl::OnGetDemodLock);
    m_events.Add(E_Event_UpdateAveSNR, &Dvbs2RxCtrl::OnUpdateAvgSnr);
    m_events.Add(E_Event_GetNcrRefClkDAC, &Dvbs2RxCtrl::OnGetNcrDac);
    m_events.Add(E_Event_SetConsolePwmVoltage, &Dvbs2RxCtrl::OnSetPwmVoltage);
    m_events.Add(E_Event_GetTDMLstCount, &Dvbs2RxCtrl::OnGetTdmLostCount);
    m_events.Add(E_Event_GetRxOnlyMode, &Dvbs2RxCtrl::OnGetRxOnlyMode);
    m_events.Add(E_Event_GetDemodTimeout, &Dvbs2RxCtrl::OnGetDemodTimeout);
    m_events.Add(E_Event_SetRxSR, &Dvbs2RxCtrl::OnSetSymbolRate);
    m_events.Add(E_Event_SetRxRollOff, &Dvbs2RxCtrl::OnSetRollOff);
    m_events.Add(E_Event_GetRxRollOff, &Dvbs2RxCtrl::OnGetRollOff);
    m_events.Add(E_Event_GetRxSpecInv, &Dvbs2RxCtrl::OnGetSpecInv);
    m_events.Add(E_Event_SetRxSpecInv, &Dvbs2RxCtrl::OnSetSpecInv);
    return true;
}

bool Dvbs2RxCtrl::HandleEvent(int event, void* data)
{
    return m_events.Dispatch(this, event, data) || RxCtrl::HandleEvent(event, data);
}

bool Dvbs2RxCtrl::Reload(Options* options)
{
    RxCtrl::Reload(options);
    Group* modem = options->GetGroup("MODEM_PARAMETERS");
    Group* dvbs2 = options->GetGroup("DVBS2");
    unsigned long value = 0;
    GetOptionULong(modem, "rx_freq", &value, 0);
    m_rx_freq = static_cast<uint32_t>(value);
    GetOptionULong(modem, "rx_symrate", &value, 0);
    m_sym_rate = static_cast<uint32_t>(value);
    GetOptionULong(modem, "rx_acqrange", &value, 10000);
    m_acq_range = static_cast<uint32_t>(value);
    GetOptionBool(modem, "rx_specinv", &m_spectral_inversion, false);
    GetOptionBool(dvbs2, "ber_enabled", &m_ber_enabled, false);
    GetOptionBool(dvbs2, "override_acm_mon", &m_override_acm_mon, false);
    GetOptionInt(dvbs2, "one_sided_peak_err", &m_peak_err_margin, 20);
    GetOptionBool(dvbs2, "enable_demod_kick_no_bb_packet", &m_kick_on_bb_stall, true);
    GetOptionBool(modem, "rx_only", &m_receive_only, false);
    if (IsSecondReceiver())
        m_receive_only = true;
    m_rx_only = m_receive_only;
    ReadAcm(options, "DVBS2");
    GetOptionBool(options->GetGroup("ODU"), "odu_disable_tx_pwm", &m_pointing_console, false);
    GetOptionFloat(dvbs2, "rc_roll_off", &m_roll_off, RollOffFactor(2));
    m_bandwidth_factor = 1;
    if (m_receive_only)
        SendByte(E_Event_NewState, kModemCtrl, 1);
    SendByte(E_Event_IsDvbs2, Decoder(), 1);
    ReloadBoard(options);
    Send(E_Event_SetupBtpRxQueue, Decoder());
    return true;
}

void Dvbs2RxCtrl::ReadAcm(Options* options, const char* dvbs2_group)
{
    const char* mode = GetOptionString(options->GetGroup(dvbs2_group), "mode", nullptr);
    m_acm = mode && strcmp(mode, "ccm") != 0;
}

void Dvbs2RxCtrl::ReadWatchdogKeys(Options* options, const char* dvbs2_group)
{
    Group* dvbs2 = options->GetGroup(dvbs2_group);
    unsigned long value = 0;
    GetOptionBool(dvbs2, "check_ts_fifo_status", &m_check_ts_fifo, true);
    GetOptionBool(dvbs2, "disable_bb_packet_monitor", &m_bb_monitor_disabled, false);
    GetOptionULong(dvbs2, "send_nms_event_on_ts_lockup", &value, 0);
    m_report_ts_lockup = static_cast<uint32_t>(value);
    // The threshold is read on every family: without it the watchdog never resets.
    GetOptionULong(dvbs2, "max_ts_fifo_lockup_rec_count", &value, 3);
    m_ts_lockup_threshold = static_cast<uint32_t>(value);
    bool narrow = static_cast<uint64_t>(m_sym_rate) * m_bandwidth_factor <= kFalseLockSymRate;
    GetOptionBool(options->GetGroup("MODEM_PARAMETERS"), "rx_false_lock_monitor",
                  &m_false_lock_monitor, narrow);
}

void Dvbs2RxCtrl::FinishReloadBoard()
{
    m_bandwidth = m_sym_rate * m_bandwidth_factor;
    if (m_rx_freq == 0)
        m_rx_freq = kDefaultRxFreq;
    m_demod_timeout = 0;
    m_nco_at_dc = true;
    InitDemod();
    EventBlock block;
    Send(E_Event_GetSTChipID, Stv(), block.Data());
    if (IsPellam() && block.Get(kWord0) <= kMaxGdcChipId) {
        EventBlock manager;
        manager.Set(ManagerEvent::kManager, GetManager());
        Send(E_Event_SetMgr, Chip(13), manager.Data());
    }
}

void PellamDvbs2RxCtrl::ReloadBoard(Options* options)
{
    unsigned long value = 0;
    GetOptionULong(options->GetGroup("MODEM_PARAMETERS"), "rx_bbgain", &value, 12);
    m_bb_gain = static_cast<uint32_t>(value);
    ReadWatchdogKeys(options, "DVBS2");
    ReadAcm(options, "DVBS2");
    FinishReloadBoard();
}

void OstroDvbs2RxCtrl::ReloadBoard(Options* options)
{
    Group* modem = options->GetGroup("MODEM_PARAMETERS");
    unsigned long value = 0;
    GetOptionULong(modem, "rx_bbgain", &value, 12);
    m_bb_gain = static_cast<uint32_t>(value);
    InitDemod();
    const char* dvbs2 = "DVBS2";
    if (IsSecondReceiver()) {
        dvbs2 = "DVBS2_RX2";
        GetOptionULong(modem, "rx2_freq", &value, 0);
        m_rx_freq = static_cast<uint32_t>(value);
        GetOptionULong(modem, "rx2_symrate", &value, 0);
        m_sym_rate = static_cast<uint32_t>(value);
        GetOptionBool(modem, "rx2_specinv", &m_spectral_inversion, false);
        GetOptionULong(modem, "rx2_acqrange", &value, 10000);
        m_acq_range = static_cast<uint32_t>(value);
        GetOptionBool(options->GetGroup(dvbs2), "override_acm_mon", &m_override_acm_mon, false);
    }
    ReadWatchdogKeys(options, "DVBS2");
    ReadAcm(options, dvbs2);
    FinishReloadBoard();
}

bool Dvbs2RxCtrl::SendByte(int event, int receiver, uint8_t value) const
{
    EventBlock block;
    block.Set(kByte0, value);
    return Send(event, receiver, block.Data());
}

bool Dvbs2RxCtrl::ReadPlLock() const
{
    EventBlock block;
    Send(E_Event_GetPLFrameLock, Stv(), block.Data());
    return block.Get(kByte0) != 0;
}

uint32_t Dvbs2RxCtrl::ReadBbCount() const
{
    EventBlock block;
    Send(E_Event_GetAmbrettBBPktsRx, Decoder(), block.Data());
    return block.Get(kWord0);
}

void Dvbs2RxCtrl::SendInit() const
{
    EventBlock block;
    block.Set(StvInitEvent::kSymbolRate, static_cast<int32_t>(m_sym_rate));
    block.Set(StvInitEvent::kAcm, static_cast<uint8_t>(m_acm));
    block.Set(StvInitEvent::kRollOff, m_roll_off);
    Send(E_Event_FESTV0900Init, Stv(), block.Data());
}

void Dvbs2RxCtrl::LogTimeStamp() const
{
    uint32_t ms = GetTick() % 86400000u;
    PrintLevel(3, "[%02d:%02d:%02d:%03d] ", static_cast<int>(ms / 3600000),
               static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
               static_cast<int>(ms % 1000));
}

void Dvbs2RxCtrl::PeriodicWork()
{
    Send(E_Event_TimerTick, kModemCtrl);
}

float Dvbs2RxCtrl::GetTxDcCurrent()
{
    EventBlock block;
    Send(E_Event_GetTxDCCurrent, Chip(5), block.Data());
    return block.Get(kFloat0);
}

void Dvbs2RxCtrl::GetNcrLock(bool* locked)
{
    if (m_ber_enabled)
        *locked = GetBerLock();
    else
        *locked = m_rx_config && m_rx_config->GetNcrLock();
}

bool Dvbs2RxCtrl::GetBerLock()
{
    EventBlock block;
    Send(E_Event_FESTV0900Status, Stv(), block.Data());
    return block.Get(kByte0) != 0;
}

void Dvbs2RxCtrl::GetDemodLock(bool* locked)
{
    *locked = ReadPlLock();
}

float Dvbs2RxCtrl::GetSnrDb(uint32_t* raw)
{
    if (raw)
        *raw = 0;
    bool locked = false;
    GetDemodLock(&locked);
    if (!locked)
        return kNoSignalSnr;
    if (!GetOwner() || !GetOwner()->HasDevice(Stv()))
        return static_cast<float>(m_avg_snr) / 100.0f;
    EventBlock block;
    Send(E_Event_FESTV0900CarrierGetSNR, Stv(), block.Data());
    if (raw)
        *raw = static_cast<uint32_t>(block.Get(StvSnrEvent::kRaw));
    return static_cast<float>(block.Get(StvSnrEvent::kCn)) / 10.0f;
}

// ---- the readings ----

void Dvbs2RxCtrl::GetSnr(float* snr)
{
    if (!ReadPlLock()) {
        *snr = kNoSignalSnr;
        return;
    }
    EventBlock block;
    Send(E_Event_FESTV0900CarrierGetSNR, Stv(), block.Data());
    *snr = static_cast<float>(block.Get(StvSnrEvent::kCn)) / 10.0f;
}

void Dvbs2RxCtrl::GetRawSnr(float* snr)
{
    GetSnr(snr);
}

void Dvbs2RxCtrl::GetRawSnr2(float* snr)
{
    *snr = 0;
}

void Dvbs2RxCtrl::GetDigitalRxLevel(float* level)
{
    *level = GetRxPower();
}

void Dvbs2RxCtrl::GetRawAgcGain(int* gain)
{
    EventBlock block;
    Send(E_Event_FESTV0900GetAGCRaw, Stv(), block.Data());
    *gain = block.Get(kInt0);
}

float Dvbs2RxCtrl::GetRxPower()
{
    return 0.0f;
}

float PellamDvbs2RxCtrl::GetRxPower()
{
    EventBlock level;
    Send(E_Event_FESTV0900GetRFLevel, Stv(), level.Data());
    EventBlock power;
    power.Set(RxPowerEvent::kLevel, level.Get(kInt0));
    power.Set(RxPowerEvent::kFrequency, m_rx_freq);
    Send(E_Event_ComputeRxPower, kModemCtrl, power.Data());
    float dbm = power.Get(RxPowerEvent::kPower);
    EventBlock chip;
    Send(E_Event_GetSTChipID, Stv(), chip.Data());
    if (chip.Get(kWord0) >= kLateChipPowerId)
        dbm -= kLateChipPowerCorrection;
    return dbm;
}

double OstroDvbs2RxCtrl::RfGain(uint32_t regrf)
{
    // dB by register value 1 to 31.
    static const double kTable[] = {-14.7, -14.5, -14.2, -14,  -13.5, -12.9, -12, -11.3,
                                    -10.2, -9.1,  -7.9,  -6.9, -5.7,  -4.3,  -3,  -1.5,
                                    0.1,   1.8,   3.4,   4.8,  6.4,   8,     9.3, 10.4,
                                    11.4,  12.4,  13.2,  13.8, 14.5,  16.5,  17.4};
    if (regrf < 1 || regrf > 31)
        return -100;
    return kTable[regrf - 1];
}

double OstroDvbs2RxCtrl::BasebandGain(uint32_t regbb)
{
    double r = static_cast<float>(regbb) / 1000.0f;
    if (regbb == 0)
        return 30;
    if (regbb < 15000)
        return 0.37333333 * (15 - r) + 24.4;
    if (regbb < 40000)
        return 24.5 - (r - 15) * 1.375;
    return -9.9;
}

float OstroDvbs2RxCtrl::RxPowerOf(uint32_t regrf, uint32_t regbb, uint32_t rx_freq_hz)
{
    int fe_gain = rx_freq_hz / 1e6 < 1700.0 ? 2 : 0;
    double rf_gain = RfGain(regrf);
    double bb_gain = BasebandGain(regbb);
    double rxpwr = -3.8 - (fe_gain + rf_gain + 22.4 + bb_gain);
    PrintLevel(5,
               "OstroDvbs2RxCtrl::GetRxPower regrf %u rfgain %f regbb %u bb_gain %f bb_corr %f "
               "fe_gain %d  rxpwr %f freq %f\n",
               regrf, rf_gain, regbb, bb_gain, 0.0, fe_gain, rxpwr, rx_freq_hz / 1e6);
    return static_cast<float>(rxpwr);
}

float OstroDvbs2RxCtrl::GetRxPower()
{
    EventBlock rf;
    Send(E_Event_GetRF, Stv(), rf.Data());
    EventBlock bb;
    Send(E_Event_GetStv0900AgcIq, Stv(), bb.Data());
    return RxPowerOf(rf.Get(kWord0), bb.Get(kWord0), m_rx_freq);
}

bool Dvbs2RxCtrl::ProgramTuner(uint32_t freq_hz)
{
    return TuneThrough(freq_hz, E_Event_ProgramTuner, E_Event_GetPgmOffset, Chip(12), false);
}

bool OstroDvbs2RxCtrl::ProgramTuner(uint32_t freq_hz)
{
    return TuneThrough(freq_hz, E_Event_ProgramStv6111, E_Event_GetStv6111Frequency, Chip(14),
                       true);
}

bool Dvbs2RxCtrl::TuneThrough(uint32_t freq_hz, int program_event, int offset_event, int tuner,
                              bool log_failure)
{
    // The tuner sits behind the demodulator's I2C repeater.
    Send(E_Event_EnableI2CRep, Stv());
    WaitMilliseconds(kI2cRepeaterWaitMs);
    Send(E_Event_DisableI2CRep, Stv());
    Send(E_Event_EnableI2CRep, Stv());
    EventBlock request;
    request.Set(TuningRequest::kRxFrequency, m_rx_freq);
    request.Set(TuningRequest::kTuneFrequency, freq_hz);
    request.Set(TuningRequest::kSuccess, uint8_t{0});
    request.Set(TuningRequest::kSymbolRate, m_sym_rate);
    request.Set(TuningRequest::kBasebandGain, m_bb_gain);
    request.Set(TuningRequest::kModeText, kDvbs2Mode);
    request.Set(TuningRequest::kRollOff, m_roll_off);
    Send(program_event, tuner, request.Data());
    bool ok = request.Get(TuningRequest::kSuccess) != 0;
    if (!ok && log_failure)
        PrintLevel(0, "Tuner is not programmed \n");
    EventBlock offset;
    Send(offset_event, tuner, offset.Data());
    double hz = offset.Get(kDouble0);
    m_tuner_offset =
        std::isfinite(hz) && std::fabs(hz) < 2147483647.0 ? static_cast<int32_t>(hz) : 0;
    Send(E_Event_DisableI2CRep, Stv());
    return ok;
}

uint32_t Dvbs2RxCtrl::GetLpfBandwidth(uint32_t nco_offset, uint32_t bandwidth, bool harmonic_corr,
                                      uint32_t off_tune_step)
{
    double hz;
    if (nco_offset != 0)
        hz = (static_cast<double>(nco_offset) + bandwidth / 2) * 1.25;
    else
        hz = bandwidth * 0.8 + (harmonic_corr ? off_tune_step : 0);
    return hz >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(hz);
}

uint32_t Dvbs2RxCtrl::GetNcoOffset()
{
    return m_nco_at_dc ? 0 : m_lower_guard_band + m_bandwidth / 2;
}

void Dvbs2RxCtrl::SetRxFrequency(uint32_t freq_hz)
{
    PrintLevel(3, "SetRxFrequency freq=%lu\n", static_cast<unsigned long>(freq_hz));
    m_rx_freq = freq_hz;
    if (m_rx_config && m_rx_config->IsRxOn())
        StopDemod(true);
    RestartDemod();
    Retune();
    ReleaseDemod();
}

int32_t Dvbs2RxCtrl::GetCarrierOffset()
{
    EventBlock block;
    Send(E_Event_FESTV0900GetCarrierFrequencyOffset, Stv(), block.Data());
    return static_cast<int32_t>(static_cast<uint32_t>(block.Get(kInt0)) -
                                static_cast<uint32_t>(m_tuner_offset));
}

void Dvbs2RxCtrl::InitDemod()
{
    Send(E_Event_SetStvReset, Stv());
    Send(E_Event_LoadAmbrett, Decoder());
    SendByte(E_Event_ProgramDemod, Stv(), 1);
    SendInit();
    m_acq_state = DEMOD_SEARCH;
    if (!Retune() && !Retune())
        PrintLevel(0, "Tuner is not locked!!!!\n");
    SendByte(E_Event_ProgramDemod, Stv(), 1);
    SendInit();
    m_acq_state = DEMOD_SEARCH;
    if (IsPellam() && m_rx_config)
        m_rx_config->InitNcrRefClock();
    Send(E_Event_SetAmbrettDID, Decoder());
    if (m_rx_config) {
        if (IsPellam())
            m_rx_config->InitPowerDetect();
        else
            m_rx_config->SetPowerDetect(0);
    }
}

void Dvbs2RxCtrl::DemodKick()
{
    Send(E_Event_SetNcrDac, Decoder());
    Retune();
    Send(E_Event_FESTV0900ResetTSLine, Stv());
    SendByte(E_Event_ProgramDemod, Stv(), 1);
    SendInit();
    m_acq_state = DEMOD_SEARCH;
    if (m_rx_config)
        m_rx_config->InitNcrRefClock();
}

void Dvbs2RxCtrl::RestartDemod()
{
    SendByte(E_Event_ProgramDemod, Stv(), 1);
    SendInit();
    m_acq_state = DEMOD_SEARCH;
}

void Dvbs2RxCtrl::StopDemod(bool)
{
    Send(E_Event_FESTV0900StopDemod, Stv());
    m_demod_stopped = true;
}

void Dvbs2RxCtrl::ReleaseDemod()
{
    if (m_demod_stopped)
        m_acq_state = DEMOD_INIT;
    Send(E_Event_AmbreSwReset, Decoder());
    Send(E_Event_AmbreIsOn, Decoder());
    m_demod_stopped = false;
}

bool Dvbs2RxCtrl::Retune()
{
    return ProgramTuner(m_rx_freq - GetNcoOffset());
}

void Dvbs2RxCtrl::SetSymbolRate(uint32_t sym_per_sec)
{
    m_bandwidth = sym_per_sec * m_bandwidth_factor;
    m_sym_rate = sym_per_sec;
    EventBlock block;
    block.Set(kWord0, sym_per_sec);
    Send(E_Event_SetStv0900SymbolRate, Stv(), block.Data());
    InitDemod();
}

void Dvbs2RxCtrl::SetPwmVoltage(uint32_t code)
{
    if (m_rx_config)
        m_rx_config->SetPowerDetect(code);
}

uint32_t Dvbs2RxCtrl::PwmCode(bool locked, float snr_db)
{
    if (!locked)
        return 0;
    if (!(snr_db > 0))
        return kPwmMid;
    float code = (std::fmin(snr_db, kPwmSnrSpan) / kPwmSnrSpan + 1) * kPwmMid;
    return code >= kPwmMax ? kPwmMax : static_cast<uint32_t>(code);
}

// ---- the acquisition step ----

void Dvbs2RxCtrl::CheckAcqStatus()
{
    float snr = kNoSignalSnr;
    bool have_snr = false;
    if (IsOstro()) {
        snr = GetSnrDb();
        have_snr = true;
    }
    bool rx_on = m_rx_config && m_rx_config->IsRxOn();
    if (!rx_on || m_demod_stopped) {
        StepNoFsm();
    } else {
        switch (m_acq_state) {
        case DEMOD_INIT:
            StepInit();
            break;
        case DEMOD_SEARCH:
            StepSearch();
            break;
        case DEMOD_WAIT_LOCK:
            StepWaitLock();
            break;
        case WAIT_FOR_BBFRAME_CHECKER:
            StepBbFrameChecker();
            break;
        case NCR_WAIT_LOCK:
            StepNcrWaitLock();
            break;
        case NCR_LOCK:
            StepNcrLock();
            break;
        default:
            PrintLevel(IsOstro() ? 3 : 0, "CheckAcqStatus::Unknown demod state [%d]\n",
                       m_acq_state);
            break;
        }
    }
    if (!have_snr && m_demod_locked)
        snr = GetSnrDb();
    WriteSignalStrength(m_demod_locked, snr);
    PublishLocks();
}

void Dvbs2RxCtrl::StepNoFsm()
{
    if (m_modem_locked) {
        if (m_board_type == 1)
            ++m_demod_unlock_count;
        PrintLevel(3, "Modem Demod is unlocked - NO_FSM\n");
        Send(E_Event_ModemIsUnlocked, kModemCtrl);
    }
    m_modem_locked = false;
}

void Dvbs2RxCtrl::StepInit()
{
    PrintLevel(4, "CheckAcqStatus::DEMOD_INIT\n");
    SendByte(E_Event_NotifyModemLock, Stv(), 0);
    Send(E_Event_ModemIsUnlocked, kModemCtrl);
    SendByte(E_Event_AntennaSerialSetDTR, kModemCtrl, 0);
    SendInit();
    Send(E_Event_FESTV0900ResetTSLine, Stv());
    m_active_modcods = 0;
    m_acq_state = DEMOD_SEARCH;
    ++m_retry_count;
    if (m_demod_locked) {
        PrintLevel(3, "Modem Demod is unlocked - DEMOD_INIT\n");
        m_demod_locked = false;
    }
    if (m_retry_count >= kInitRetries) {
        if (IsOstro()) {
            ++m_kick_count;
            DemodKick();
        } else {
            SendByte(E_Event_ProgramDemod, Stv(), 0);
            SendInit();
            m_acq_state = DEMOD_SEARCH;
        }
        m_retry_count = 0;
    }
}

void Dvbs2RxCtrl::StepSearch()
{
    PrintLevel(4, "CheckAcqStatus::DEMOD_SEARCH\n");
    Send(E_Event_FESTV0900StartSearch, Stv());
    m_acq_state = DEMOD_WAIT_LOCK;
}

void Dvbs2RxCtrl::StepWaitLock()
{
    PrintLevel(4, "CheckAcqStatus::DEMOD_WAIT_LOCK\n");
    bool locked = ReadPlLock();
    m_active_modcods = 0;
    SendByte(E_Event_AntennaSerialSetDTR, kModemCtrl, 0);
    if (!m_demod_locked && locked) {
        PrintLevel(3, "Modem Demod is locked - DEMOD_WAIT_LOCK\n");
        Send(E_Event_FESTV0900TrackingOptimization, Stv());
        if (IsPellam())
            Send(E_Event_ActivateGdComp, Chip(13));
        m_acq_state = WAIT_FOR_BBFRAME_CHECKER;
        m_bb_change_tick = GetTick();
        m_bb_count = ReadBbCount();
        m_demod_locked = true;
        m_retry_count = 0;
        SendByte(E_Event_AntennaSerialSetDTR, kModemCtrl, 1);
    }
    if (m_search_count > kSearchSteps) {
        if (!m_demod_stopped) {
            m_acq_state = DEMOD_INIT;
            PrintLevel(4, "CheckAcqStatus::DEMOD_WAIT_LOCK - Kick Demod after 10 seconds\n");
            if (IsOstro())
                ++m_demod_init_count;
            else
                ++m_kick_count;
        }
        m_search_count = 0;
    }
    ++m_search_count;
}

void Dvbs2RxCtrl::StepBbFrameChecker()
{
    PrintLevel(4, "CheckAcqStatus::WAIT_FOR_BBFRAME_CHECKER\n");
    EventBlock crc;
    crc.Set(kByte0, uint8_t{0});
    Send(E_Event_FESTV0900GetBBFrameCRCLock, Stv(), crc.Data());
    if (crc.Get(kByte0)) {
        Send(E_Event_FESTV0900ResetTSLine, Stv());
        m_acq_state = NCR_WAIT_LOCK;
        PrintLevel(3, "Modem Demod and BBFrame CRC are locked\n");
    }
    m_demod_locked = ReadPlLock();
    if (!m_demod_locked) {
        PrintLevel(3, "Modem Demod is unlocked - WAIT_FOR_BBFRAME_CHECKER\n");
        m_modem_locked = false;
        ++m_demod_unlock_count;
        m_acq_state = DEMOD_WAIT_LOCK;
    }
}

void Dvbs2RxCtrl::StepNcrWaitLock()
{
    PrintLevel(4, "CheckAcqStatus::NCR_WAIT_LOCK\n");
    bool ncr = false;
    GetNcrLock(&ncr);
    PrintLevel(4, "CheckAcqStatus::NCR_WAIT_LOCK - NCR[%d]\n", ncr ? 1 : 0);
    if (ncr) {
        LogTimeStamp();
        PrintLevel(3, "Modem NCR & Frame are locked\n");
        Send(E_Event_ModemIsLocked, kModemCtrl);
        SendByte(E_Event_NotifyModemLock, Stv(), 1);
        m_modem_locked = true;
        m_acq_state = NCR_LOCK;
    }
    uint32_t count = ReadBbCount();
    if (count != m_bb_count) {
        m_bb_count = count;
        m_bb_change_tick = GetTick();
    }
    m_demod_locked = ReadPlLock();
    if (!m_demod_locked) {
        PrintLevel(3, "Modem Demod is unlocked - NCR_WAIT_LOCK\n");
        m_modem_locked = false;
        ++m_demod_unlock_count;
        m_acq_state = DEMOD_WAIT_LOCK;
    } else if (m_kick_on_bb_stall && GetTick() - m_bb_change_tick >= kBbStallMs) {
        PrintLevel(4, "Demod Kicked - BBFrame packet count froze\n");
        m_acq_state = DEMOD_INIT;
        ++m_bb_stall_kicks;
    }
}

void Dvbs2RxCtrl::StepNcrLock()
{
    PrintLevel(4, "CheckAcqStatus::NCR_LOCK\n");
    bool locked = ReadPlLock();
    bool ncr = false;
    GetNcrLock(&ncr);
    if (!ncr && m_modem_locked) {
        LogTimeStamp();
        PrintLevel(3, "NCR_LOCK - Modem NCR[%d] unlocked\n", 0);
        ++m_ncr_unlock_count;
        Send(E_Event_ModemIsUnlocked, kModemCtrl);
        m_bb_change_tick = GetTick();
        m_bb_count = ReadBbCount();
        m_search_count = 0;
        m_acq_state = NCR_WAIT_LOCK;
    }
    bool act = !locked;
    if (IsOstro()) {
        if (locked) {
            m_ncr_debounce = false;
        } else if (!m_ncr_debounce) {
            m_ncr_debounce = true;
            act = false;
        }
    }
    if (act) {
        LogTimeStamp();
        PrintLevel(3, "Modem Demod is unlocked - NCR_LOCK\n");
        ++m_demod_unlock_count;
        m_acq_state = DEMOD_WAIT_LOCK;
        m_modem_locked = false;
        Send(E_Event_ModemIsUnlocked, kModemCtrl);
        m_search_count = 0;
        m_ncr_debounce = false;
    }
    m_demod_locked = locked;
}

void Dvbs2RxCtrl::WriteSignalStrength(bool locked, float snr_db)
{
    EventBlock pointing;
    Send(E_Event_GetPointing, kModemCtrl, pointing.Data());
    if (pointing.Get(kWord0) != 0)
        return;
    SetPwmVoltage(PwmCode(locked, snr_db));
}

void Dvbs2RxCtrl::PublishLocks()
{
    DemodLockNotifier().Set(IsDemodLocked());
    ModemLockNotifier().Set(m_modem_locked);
}

// ---- coding admission and delay ----

void Dvbs2RxCtrl::SetModCodMap(uint32_t bitmap)
{
    EventBlock block;
    block.Set(kWord0, bitmap);
    Send(E_Event_FEstv0900SetModCodMap, Stv(), block.Data());
}

void Dvbs2RxCtrl::MonitorACM(int avg_snr)
{
    m_avg_snr = avg_snr;
    uint32_t map;
    if (!m_acm || m_override_acm_mon) {
        map = 0xFFFFFFFFu;
    } else if (!IsDemodLocked()) {
        map = 0;
    } else {
        map = 0;
        for (uint32_t i = 0; i < kModCodsAsked; ++i) {
            EventBlock block;
            block.Set(kWord0, i);
            Send(E_Event_GetOprSnr, kModemCtrl, block.Data());
            int64_t needed =
                static_cast<int64_t>(static_cast<int32_t>(block.Get(kWord2))) + m_peak_err_margin;
            if (i < kModCodsAdmitted && i != 10 && i != 16 && needed < avg_snr)
                map |= 1u << i;
        }
        if (map == m_active_modcods)
            return;
    }
    m_active_modcods = map;
    SetModCodMap(map);
}

void Dvbs2RxCtrl::OnMonitorAcm(void* data)
{
    MonitorACM(static_cast<int32_t>(EventBlock::Read(data, kWord0)));
}

uint32_t Dvbs2RxCtrl::GetGroundDelay()
{
    EventBlock block;
    Send(E_Event_GetSTChipID, Stv(), block.Data());
    double ns = kFixedDelayNs;
    if (m_sym_rate != 0) {
        ns += std::floor(kDemodDelaySymbols / m_sym_rate * 1e9);
        if (block.Get(kWord0) >= kLateChipId)
            ns += std::floor(kLateChipDelaySymbols / m_sym_rate * 1e9);
    }
    return ns >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(ns);
}

void Dvbs2RxCtrl::OnGetGroundDelay(void* data)
{
    EventBlock::Write(data, kWord0, GetGroundDelay());
}

void Dvbs2RxCtrl::OnReloadDfoe(void* data)
{
    Options* options = EventBlock::Read(data, ReloadDfoeEvent::kOptions);
    const char* text = options ? GetOptionString(options->GetGroup("REMOTE_DEFINITION"),
                                                 "allowed_modcod_bitmap", nullptr)
                               : nullptr;
    EventBlock block;
    block.Set(kWord0, text ? ScanUnsigned32(text, 16, nullptr) : 0u);
    Send(E_Event_SetAllowedModcodBitmap, Decoder(), block.Data());
    EventBlock::Write(data, ReloadDfoeEvent::kResult, 1u);
}

// ---- the plain events ----

void Dvbs2RxCtrl::OnGetPwmMode(void* data)
{
    EventBlock::Write(data, kByte0, static_cast<uint8_t>(!m_pointing_console));
}
void Dvbs2RxCtrl::OnSetPwmMode(void* data)
{
    m_pointing_console = EventBlock::Read(data, kByte0) != 0;
}
void Dvbs2RxCtrl::OnGetPlLostCount(void* data)
{
    EventBlock::Write(data, kWord0, m_demod_unlock_count);
}
void Dvbs2RxCtrl::OnGetRawAgcGain(void* data)
{
    int gain = 0;
    GetRawAgcGain(&gain);
    EventBlock::Write(data, kInt0, static_cast<int32_t>(gain));
}
void Dvbs2RxCtrl::OnGetRxFreq(void* data)
{
    EventBlock::Write(data, kWord0, m_rx_freq);
}
void Dvbs2RxCtrl::OnGetSnr(void* data)
{
    float snr = 0;
    GetSnr(&snr);
    EventBlock::Write(data, RxReadingEvent::kValue, snr);
}
void Dvbs2RxCtrl::OnGetCarrierOffset(void* data)
{
    EventBlock::Write(data, kInt0, GetCarrierOffset());
}
void Dvbs2RxCtrl::OnGetDigitalRxLevel(void* data)
{
    float level = 0;
    GetDigitalRxLevel(&level);
    EventBlock::Write(data, kFloat0, level);
}
void Dvbs2RxCtrl::OnGetModCodMap(void* data)
{
    EventBlock::Write(data, kWord0, m_active_modcods);
}
void Dvbs2RxCtrl::OnRxIsOn(void* data)
{
    EventBlock::Write(data, kByte0, static_cast<uint8_t>(m_rx_config && m_rx_config->IsRxOn()));
}
void Dvbs2RxCtrl::OnGetNcrLock(void* data)
{
    bool locked = false;
    GetNcrLock(&locked);
    EventBlock::Write(data, kByte0, static_cast<uint8_t>(locked));
}
void Dvbs2RxCtrl::OnGetRxPower(void* data)
{
    EventBlock::Write(data, RxReadingEvent::kValue, GetRxPower());
}
void Dvbs2RxCtrl::OnSetRxFreq(void* data)
{
    SetRxFrequency(EventBlock::Read(data, kWord0));
}
void Dvbs2RxCtrl::OnGetRawSnr(void* data)
{
    float snr = 0;
    GetRawSnr(&snr);
    EventBlock::Write(data, kFloat0, snr);
    if (IsOstro()) {
        uint32_t raw = 0;
        if (ReadPlLock()) {
            EventBlock block;
            Send(E_Event_FESTV0900CarrierGetSNR, Stv(), block.Data());
            raw = static_cast<uint32_t>(block.Get(StvSnrEvent::kRaw));
        }
        EventBlock::Write(data, kWord2, raw);
    }
}
void Dvbs2RxCtrl::OnGetRawSnr2(void* data)
{
    float snr = 0;
    GetRawSnr2(&snr);
    EventBlock::Write(data, kFloat0, snr);
    if (IsOstro())
        EventBlock::Write(data, kWord2, 0u);
}
void Dvbs2RxCtrl::OnGetDemodLock(void* data)
{
    bool locked = false;
    GetDemodLock(&locked);
    EventBlock::Write(data, kByte0, static_cast<uint8_t>(locked));
}
void Dvbs2RxCtrl::OnUpdateAvgSnr(void* data)
{
    m_avg_snr = EventBlock::Read(data, kInt0);
}
void Dvbs2RxCtrl::OnGetNcrDac(void* data)
{
    if (m_rx_config)
        EventBlock::Write(data, kWord0, m_rx_config->GetNcrDac());
}
void Dvbs2RxCtrl::OnSetPwmVoltage(void* data)
{
    SetPwmVoltage(EventBlock::Read(data, kWord0));
}
void Dvbs2RxCtrl::OnGetTdmLostCount(void* data)
{
    EventBlock::Write(data, kWord0, m_ncr_unlock_count);
}
void Dvbs2RxCtrl::OnGetRxOnlyMode(void* data)
{
    EventBlock::Write(data, kByte0, static_cast<uint8_t>(m_receive_only));
}
void Dvbs2RxCtrl::OnGetDemodTimeout(void* data)
{
    EventBlock::Write(data, kWord0, m_demod_timeout);
}
void Dvbs2RxCtrl::OnSetSymbolRate(void* data)
{
    SetSymbolRate(EventBlock::Read(data, kWord0));
}
void Dvbs2RxCtrl::OnSetRollOff(void* data)
{
    m_roll_off = EventBlock::Read(data, kFloat0);
}
void Dvbs2RxCtrl::OnGetRollOff(void* data)
{
    EventBlock::Write(data, kFloat0, m_roll_off);
}
void Dvbs2RxCtrl::OnGetSpecInv(void* data)
{
    EventBlock::Write(data, kByte0, static_cast<uint8_t>(m_spectral_inversion));
}
void Dvbs2RxCtrl::OnSetSpecInv(void* data)
{
    m_spectral_inversion = EventBlock::Read(data, kByte0) != 0;
}

// ---- the watchdogs ----

void Dvbs2RxCtrl::MonitorFalseLock()
{
    if (!m_false_lock_monitor)
        return;
    if (m_flm_holdoff > 0) {
        --m_flm_holdoff;
        return;
    }
    if (!ReadPlLock())
        return;
    int64_t offset = GetCarrierOffset();
    uint64_t magnitude = static_cast<uint64_t>(offset < 0 ? -offset : offset);
    uint32_t limit = static_cast<uint32_t>((static_cast<uint64_t>(m_bandwidth) + m_acq_range) / 2);
    if (magnitude > limit) {
        if (!m_demod_stopped) {
            m_acq_state = DEMOD_INIT;
            m_flm_holdoff = kFlmKickHoldoff;
            ++m_kick_count;
            PrintLevel(4, "%s Kick Demod after 60 seconds\r\n", "MonitorFalseLock");
        }
    } else {
        m_flm_holdoff = kFlmRecheck;
    }
}

void Dvbs2RxCtrl::CheckTSFifoResetCount()
{
    if (!m_check_ts_fifo || (m_acq_state != NCR_WAIT_LOCK && m_acq_state != NCR_LOCK)) {
        m_ts_unlock_run = 0;
        m_ts_stall_run = 0;
        return;
    }
    bool changed = false;
    if (!m_bb_monitor_disabled) {
        uint32_t count = ReadBbCount();
        if (count != m_ts_bb_count) {
            m_ts_bb_count = count;
            changed = true;
        }
    }
    EventBlock line;
    line.Set(kByte0, uint8_t{1});
    Send(E_Event_FESTV0900GetTSLineStatus, Stv(), line.Data());
    EventBlock crc;
    crc.Set(kByte0, uint8_t{0});
    Send(E_Event_FESTV0900GetBBFrameCRCLock, Stv(), crc.Data());
    if (line.Get(kByte0) && crc.Get(kByte0))
        m_ts_unlock_run = 0;
    else
        ++m_ts_unlock_run;
    if (changed)
        m_ts_stall_run = 0;
    else
        ++m_ts_stall_run;
    if (m_ts_unlock_run >= m_ts_lockup_threshold && m_ts_stall_run >= m_ts_lockup_threshold - 1) {
        Send(E_Event_FESTV0900ResetTSLine, Stv());
        ++m_ts_reset_count;
        PrintLevel(4, "CheckTSFifoResetCount: TS Line Reset: %d\n",
                   static_cast<int>(m_ts_reset_count));
        if (m_report_ts_lockup)
            ReportEvent(4, 0, "CheckTSFifoResetCount: Reset TS line. Count = %d\n",
                        static_cast<int>(m_ts_reset_count));
        m_ts_unlock_run = 0;
        m_ts_stall_run = 0;
    }
}

// ---- the console ----

namespace {

constexpr uint32_t kAdminMask = 4;
constexpr uint32_t kAnyLevelMask = 0xeffffffeu;
constexpr const char* kPointingLatch = "ALLOW_RX_POINTING";

Dvbs2RxCtrl* Of(void* context)
{
    return static_cast<Dvbs2RxCtrl*>(context);
}

// "freq" is open to every level; only an administrator's session may change it.
void FreqBody(void* c, Writable& out, int argc, char** argv)
{
    Of(c)->FreqCommand(out, argc, argv, CurrentHwSessionIsAdmin());
}
void SymrateBody(void* c, Writable& out, int argc, char** argv)
{
    Of(c)->SymrateCommand(out, argc, argv);
}
void EnableBody(void* c, Writable& out, int argc, char** argv)
{
    Of(c)->EnableCommand(out, argc, argv);
}
void GroundDelayBody(void* c, Writable& out, int argc, char** argv)
{
    Of(c)->GroundDelayCommand(out, argc, argv);
}
void PointingBody(void* c, Writable& out, int argc, char** argv)
{
    HwSession* session = CurrentHwSession();
    int none = 0;
    Of(c)->PointingCommand(out, argc, argv, session ? session->GetValue(kPointingLatch) : none);
}
// "demod" shows to every level; its kick restarts the receiver, so it needs an administrator.
void DemodBody(void* c, Writable& out, int argc, char** argv)
{
    HwSession* session = CurrentHwSession();
    Of(c)->DemodCommand(out, argc, argv, CurrentHwSessionIsAdmin(),
                        session && session->IsDebugMode());
}
void SnrBody(void* c, Writable& out, int argc, char** argv)
{
    Of(c)->SnrCommand(out, argc, argv);
}
void FlmBody(void* c, Writable& out, int argc, char** argv)
{
    Of(c)->FlmCommand(out, argc, argv);
}
void FiltersBody(void* c, Writable& out, int argc, char** argv)
{
    Of(c)->FiltersCommand(out, argc, argv);
}

// MHz as whole Hz in 32 bits; false for a negative, too large or not-a-number value.
bool MhzToHz(double mhz, uint32_t* hz)
{
    double value = mhz * 1e6;
    if (!(value >= 0) || value >= 4294967296.0)
        return false;
    *hz = static_cast<uint32_t>(value);
    return true;
}

const char* LockText(bool locked)
{
    return locked ? "locked" : "unlocked";
}

}  // namespace

bool Dvbs2RxCtrl::Start()
{
    RxCtrl::Start();
    bool second = IsSecondReceiver();
    m_commands.Add(second ? "rx2/freq" : "rx/freq", second ? "Rx2 Frequency" : "Rx Frequency",
                   kAnyLevelMask, false, FreqBody, this);
    m_commands.Add(second ? "rx2/symrate" : "rx/symrate",
                   second ? "Rx2 Symbolrate" : "Rx Symbolrate", kAdminMask, false, SymrateBody,
                   this);
    m_commands.Add(second ? "rx2/enable" : "rx/enable", second ? "Rx2 Enable" : "Rx Enable",
                   kAdminMask, false, EnableBody, this);
    m_commands.Add(second ? "rx2/groundelay" : "rx/groundelay", "Rx Ground Delay",
                   kHwDebugCommandMask, true, GroundDelayBody, this);
    if (!second) {
        m_commands.Add("rx/pointing", "Rx Pointing", kAdminMask, false, PointingBody, this);
        m_commands.Add("rx/demod", "Rx Demod", kAnyLevelMask, false, DemodBody, this);
        m_commands.Add("rx/snr", "Rx SNR", kAnyLevelMask, false, SnrBody, this);
        if (IsPellam() || IsOstro())
            m_commands.Add("rx/flm", "Rx False Lock Monitor", kAdminMask, true, FlmBody, this);
        if (IsOstro())
            m_commands.Add("rx/filters", "Rx Bad Reading Filter Counts", kAdminMask, true,
                           FiltersBody, this);
    } else if (IsOstro()) {
        m_commands.Add("rx2/flm", "Rx2 False Lock Monitor", kAdminMask, true, FlmBody, this);
        m_commands.Add("rx2/demod", "Rx2 Demod", kAnyLevelMask, false, DemodBody, this);
        m_commands.Add("rx2/snr", "Rx2 SNR", kAnyLevelMask, false, SnrBody, this);
    }
    return true;
}

void Dvbs2RxCtrl::FreqCommand(Writable& out, int argc, char** argv, bool admin)
{
    if (argc >= 2) {
        if (!admin) {
            out.Printf("Usage: r%s freq\n", Suffix());
            return;
        }
        double mhz = 0;
        uint32_t hz = 0;
        if (strcmp(argv[1], "help") == 0 || (ParseDoubleArg(argv[1], &mhz), !MhzToHz(mhz, &hz))) {
            out.Printf("Usage: r%s freq <freq(MHz)>\n", Suffix());
            return;
        }
        SetRxFrequency(hz);
    }
    out.Printf("R%s Frequency = %9.4f MHz\n", Suffix(), m_rx_freq / 1e6);
}

void Dvbs2RxCtrl::SymrateCommand(Writable& out, int argc, char** argv)
{
    if (argc < 2) {
        out.Printf("R%s Symrate = %lu sym/s\n", Suffix(), static_cast<unsigned long>(m_sym_rate));
        return;
    }
    if (strcmp(argv[1], "help") == 0) {
        out.Printf("Usage: r%s symrate\n", Suffix());
        return;
    }
    long rate = 0;
    ParseLongArg(argv[1], &rate);
    SetSymbolRate(static_cast<uint32_t>(rate));
    out.Printf("R%s SymbolRate = %lu sym/s\n", Suffix(), static_cast<unsigned long>(m_sym_rate));
}

void Dvbs2RxCtrl::EnableCommand(Writable& out, int argc, char** argv)
{
    if (argc != 2 || strcmp(argv[1], "help") == 0) {
        out.Printf("Usage: r%s enable on/off\n", Suffix());
    } else if (strcmp(argv[1], "on") == 0) {
        ReleaseDemod();
    } else if (strcmp(argv[1], "off") == 0) {
        StopDemod(true);
    } else {
        bool on = m_rx_config && m_rx_config->IsRxOn();
        out.Printf("Usage: r%s enable %s\n", Suffix(), on ? "on" : "off");
    }
}

void Dvbs2RxCtrl::GroundDelayCommand(Writable& out, int argc, char** argv)
{
    if (argc < 2) {
        out.Printf("R%s Ground Delay = %lu \n", Suffix(),
                   static_cast<unsigned long>(GetGroundDelay()));
        return;
    }
    if (strcmp(argv[1], "help") == 0) {
        out.Printf("Usage: r%s groundelay <value>\n", Suffix());
        return;
    }
    long value = 0;
    if (!ParseLongArg(argv[1], &value))
        value = 0;
    SetGroundDelay(static_cast<uint32_t>(value));
    out.Printf("R%s Ground Delay = %lu\n", Suffix(), static_cast<unsigned long>(GetGroundDelay()));
}

bool Dvbs2RxCtrl::IsPointing() const
{
    EventBlock block;
    Send(E_Event_GetPointing, kModemCtrl, block.Data());
    return block.Get(kByte0) != 0;
}

const char* Dvbs2RxCtrl::PointingCaution() const
{
    return m_pointing_console
               ? "Please make sure the antenna azimuth is at least 20 degrees from the proposed "
                 "angle"
               : "Please make sure the Tx cable is removed from the BUC \r\n and that the antenna "
                 "azimuth is at least 20 degrees from the proposed angle";
}

void Dvbs2RxCtrl::PointingCommand(Writable& out, int argc, char** argv, int& allow)
{
    const char* command = argv[0];
    if (argc >= 2) {
        const char* word = argv[1];
        if (strcasecmp(word, "mode") == 0) {
            if (argc < 3)
                out.Printf("Pointing mode is %s\n", m_pointing_console ? "Console" : "PWM");
            else if (strcasecmp(argv[2], "pwm") == 0)
                m_pointing_console = false;
            else if (strcasecmp(argv[2], "console") == 0)
                m_pointing_console = true;
            else
                out.Printf("usage: %s [enable|disable|on|off|mode <pwm,console>]\n", command);
            return;
        }
        if (strcasecmp(word, "enable") == 0) {
            allow = 1;
            out.Printf("%s\n", PointingCaution());
            return;
        }
        if (strcasecmp(word, "disable") == 0) {
            allow = 0;
            return;
        }
        bool latched = allow == 1;
        if (!latched)
            out.Printf("rx pointing command disabled.\nuse \"rx pointing enable first\" & then "
                       "\"rx pointing on\" to enable command\n\n%s\n",
                       PointingCaution());
        bool on = strcasecmp(word, "on") == 0;
        if (!on && strcasecmp(word, "off") != 0) {
            out.Printf("usage: %s [enable|disable|on|off]\n", command);
            return;
        }
        if (!latched)
            return;
        SendByte(E_Event_SetPointing, kModemCtrl, on ? 1 : 0);
    }
    out.Printf("%s = %s\n", command, IsPointing() ? "on" : "off");
}

const char* Dvbs2RxCtrl::ModCodName(uint32_t modcod)
{
    static const char* const kNames[] = {
        "Dummy PLframe", "QPSK 1/4",   "QPSK 1/3",   "QPSK 2/5",   "QPSK 1/2",    "QPSK 3/5",
        "QPSK 2/3",      "QPSK 3/4",   "QPSK 4/5",   "QPSK 5/6",   "QPSK 8/9",    "QPSK 9/10",
        "8PSK 3/5",      "8PSK 2/3",   "8PSK 3/4",   "8PSK 5/6",   "8PSK 8/9",    "8PSK 9/10",
        "16APSK 2/3",    "16APSK 3/4", "16APSK 4/5", "16APSK 5/6", "16APSK 8/9",  "16APSK 9/10",
        "32APSK 3/4",    "32APSK 4/5", "32APSK 5/6", "32APSK 8/9", "32APSK 9/10",
    };
    return modcod < sizeof kNames / sizeof kNames[0] ? kNames[modcod] : "reserved";
}

void Dvbs2RxCtrl::DemodCommand(Writable& out, int argc, char** argv, bool admin, bool debug)
{
    if (argc >= 2) {
        bool kick = strcmp(argv[1], "kick") == 0;
        if (kick && admin)
            DemodKick();
        else if (strcmp(argv[1], "help") == 0 || kick)
            out.Printf(IsOstro() ? "Usage: r%s demod\n" : "Usage: rx demod\n", Suffix());
        return;
    }
    ShowDemod(out, debug);
}

void Dvbs2RxCtrl::ShowDemod(Writable& out, bool debug)
{
    auto byte_of = [this](int event) {
        EventBlock block;
        Send(event, Stv(), block.Data());
        return block.Get(kByte0) != 0;
    };
    auto word_of = [this](int event) {
        EventBlock block;
        Send(event, Stv(), block.Data());
        return block.Get(kWord0);
    };
    if (IsOstro())
        out.Printf("R%s Frequency = \t\t%9.4f MHz\n", Suffix(), m_rx_freq / 1e6);
    else
        out.Printf("Rx Frequency = \t\t%9.4f MHz\n", m_rx_freq / 1e6);
    out.Printf("Configured SymRate:\t%lu sym/s \n", static_cast<unsigned long>(m_sym_rate));
    long offset = static_cast<long>(static_cast<int32_t>(word_of(E_Event_FESTV0900GetSymRate))) -
                  static_cast<long>(m_sym_rate);
    out.Printf("SymRate Offset:\t\t%ld sym/s \n", offset);
    bool ncr = false;
    GetNcrLock(&ncr);
    out.Printf("NCR State:\t\t%s\n", LockText(ncr));
    out.Printf("Frame Length:\t\t%s\n",
               byte_of(E_Event_FESTV0900GetFrameLength) ? "short" : "long");
    out.Printf("Pilot:              \t%s\n",
               byte_of(E_Event_FESTV0900GetPilotStatus) ? "enabled" : "disabled");
    uint32_t modcod = word_of(E_Event_FESTV0900GetModCod);
    out.Printf("ModCod:\t\t\t%d, %s\r\n", static_cast<int>(modcod), ModCodName(modcod));
    out.Printf("Demod Lock:\t\t%s\n", LockText(ReadPlLock()));
    out.Printf("Demod Lock Time:\t%lu ms\n",
               static_cast<unsigned long>(word_of(E_Event_GetDemodLockTime)));
    out.Printf("Carrier Lock:\t\t%s\n", LockText(byte_of(E_Event_FESTV0900GetCarrierLock)));
    out.Printf("COF: \t\t\t%d\n", static_cast<int>(GetCarrierOffset()));
    if (IsOstro()) {
        out.Printf(
            "Demod Unlock Count Rx1:\t%lu\n",
            static_cast<unsigned long>(m_rx_config ? m_rx_config->GetDemodUnlockCountRx1() : 0));
        out.Printf(
            "Demod Unlock Count Rx2:\t%lu\n",
            static_cast<unsigned long>(m_rx_config ? m_rx_config->GetDemodUnlockCountRx2() : 0));
    } else {
        out.Printf(
            "Demod Unlock Count:\t%lu\n",
            static_cast<unsigned long>(m_rx_config ? m_rx_config->GetDemodUnlockCount() : 0));
    }
    out.Printf("Raw AGC: \t\t%u\n", word_of(E_Event_FESTV0900GetAGCRaw));
    uint32_t delta = word_of(E_Event_FESTV0900GetBBFrameCRCErrors);
    Send(E_Event_FESTV0900ResetBBFrameCRCErrors, Stv());
    m_crc_errors_total += delta;
    EventBlock crc;
    crc.Set(kByte0, uint8_t{0});
    Send(E_Event_FESTV0900GetBBFrameCRCLock, Stv(), crc.Data());
    out.Printf("BBFRAME\n  CRC Lock:\t\t%s \n  Delta CRC Errors:\t%u\n  Cumulative CRC Errs:\t%u\n",
               crc.Get(kByte0) ? "locked" : "not locked", delta, m_crc_errors_total);
    out.Printf("Symbol Timing Lock: \t%s\n", LockText(byte_of(E_Event_FESTV0900GetSymTimingLck)));
    out.Printf("Active ModCods \t\t0x%x\n", m_active_modcods);
    out.Printf("Demod Kick Count:\t%d\n", static_cast<int>(m_kick_count));
    out.Printf("Demod Init Count:\t%d\n", static_cast<int>(m_demod_init_count));
    out.Printf("Roll Off Factor:\t%f\n", static_cast<double>(m_roll_off));
    if (debug) {
        out.Printf("CheckTSFifoResetCount:\t%d\n", static_cast<int>(m_ts_reset_count));
        out.Printf("No_bb_frames_60sec:\t%d\n", static_cast<int>(m_bb_stall_kicks));
    }
}

void Dvbs2RxCtrl::SnrCommand(Writable& out, int argc, char** argv)
{
    if (argc >= 2) {
        if (strcmp(argv[1], "help") == 0)
            out.Printf(IsOstro() ? "Usage: r%s snr\n" : "Usage: rx snr\n", Suffix());
        return;
    }
    uint32_t raw = 0;
    float snr = GetSnrDb(&raw);
    if (IsOstro()) {
        out.Printf("R%s SNR: %f\n", Suffix(), static_cast<double>(snr));
        out.Printf("R%s raw reg: %d\n", Suffix(), static_cast<int>(raw >> 16));
        out.Printf("R%s raw reg lookup: %d\n", Suffix(), static_cast<int>(raw & 0xFFFF));
        return;
    }
    out.Printf("Rx SNR: %f\n", static_cast<double>(snr));
    if (IsPellam()) {
        out.Printf("Rx raw reg: %d\n", static_cast<int>(raw >> 16));
        out.Printf("Rx raw reg lookup: %d\n", static_cast<int>(raw & 0xFFFF));
    }
}

void Dvbs2RxCtrl::FlmCommand(Writable& out, int argc, char** argv)
{
    if (argc < 2)
        out.Printf("R%s False Lock Monitor: %s\n", Suffix(), m_false_lock_monitor ? "on" : "off");
    else if (strcmp(argv[1], "on") == 0)
        m_false_lock_monitor = true;
    else if (strcmp(argv[1], "off") == 0)
        m_false_lock_monitor = false;
    else
        out.Printf("Usage: r%s flm on/off\n", Suffix());
}

void Dvbs2RxCtrl::FiltersCommand(Writable& out, int, char**)
{
    EventBlock block;
    Send(E_Event_GetStv0900Counters, Stv(), block.Data());
    out.Printf("Rx SNR Outlier Count: %lu\n", static_cast<unsigned long>(static_cast<uint32_t>(
                                                  block.Get(StvCountersEvent::kSnrOutliers))));
    out.Printf("Rx Bad Unlock Count:  %lu\n", static_cast<unsigned long>(static_cast<uint32_t>(
                                                  block.Get(StvCountersEvent::kFalseUnlocks))));
}

// ---- the device ----

RxDevice::~RxDevice()
{
    delete m_control;
    delete m_config;
}

bool RxDevice::Create(Options* options)
{
    m_options = options;
    switch (GetBoardType()) {
    case 1:
        m_control = new ZentaDvbs2RxCtrl(GetOwner(), GetDeviceId());
        m_config = new ZentaRxConfig();
        break;
    case 4:
        m_control = new PellamDvbs2RxCtrl(GetOwner(), GetDeviceId());
        m_config = new PellamRxConfig();
        break;
    case 6:
        m_control = new OstroDvbs2RxCtrl(GetOwner(), GetDeviceId());
        m_config = new OstroRxConfig(GetDeviceId());
        break;
    default:
        return false;
    }
    m_control->SetConfig(m_config);
    return true;
}

bool RxDevice::Reload()
{
    return m_options && m_control && m_control->Reload(m_options);
}
bool RxDevice::Start()
{
    return m_options && m_control && m_control->Start();
}
bool RxDevice::Init()
{
    return m_control && m_control->Init();
}
bool RxDevice::Subscribe()
{
    return m_control && m_control->Subscribe();
}
bool RxDevice::HandleEvent(int event, void* data)
{
    return m_control && m_control->HandleEvent(event, data);
}
bool RxDevice::ActivateTimer()
{
    if (m_control)
        m_control->StartTimer();
    return true;
}

}  // namespace Corvane
