#include "tx/txctrl/TdmaTxCtrl.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "config/BoardIdentity.h"
#include "config/Options.h"
#include "hw/BoardCtrl.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/HwConsole.h"
#include "hw/TxDisableOwners.h"
#include "runtime/Print.h"
#include "runtime/Saturate.h"
#include "tx/txconfig/TxConfig.h"

namespace Corvane {
namespace {

constexpr double kNoPnMaxPower = -99.0;
constexpr uint32_t kBoardTickEvery = 10;  // the counter runs 0 to 10: every 11th tick
constexpr uint64_t kNetworkClockHz = 27000000;

Group* GroupOf(Options* options, const char* name)
{
    return options ? options->GetGroup(name) : nullptr;
}

}  // namespace

TdmaTxCtrl::TdmaTxCtrl(BoardCtrl* owner, int device_id) : TxCtrl(owner, device_id) {}

TdmaTxCtrl::~TdmaTxCtrl()
{
    if (m_owners_registered)
        for (uint32_t owner : {m_offline_owner, m_console_owner, m_disable_owner})
            SendMute(E_Event_TxUnRegister, owner);
    if (m_notifier) {
        // Only this control's notifier is withdrawn: a later control may have replaced it.
        if (GetTxDisableNotifier() == m_notifier)
            SetTxDisableNotifier(nullptr);
        m_notifier->Release();
        m_notifier = nullptr;
    }
}

// ---- event helpers

void TdmaTxCtrl::SendMute(int event, uint32_t owner)
{
    SendWord(event, DEV_COMMON_EXT, owner);
}

bool TdmaTxCtrl::IsModel(int model) const
{
    return GetModelNumber() == model;
}

void TdmaTxCtrl::KeyLineIflPower(bool on)
{
    if (IsModel(132) && m_key_line_enable && m_tx_config)
        m_tx_config->SetTxIflPower(on);
}

bool TdmaTxCtrl::IqCalibrationDue(uint32_t frequency)
{
    uint32_t distance = frequency > m_last_iq_cal_freq ? frequency - m_last_iq_cal_freq
                                                       : m_last_iq_cal_freq - frequency;
    if (distance <= kIqCalibrationSpanHz)
        return false;
    m_last_iq_cal_freq = frequency;
    return true;
}

void TdmaTxCtrl::ApplyDcOffsets()
{
    EventBlock suppression;
    suppression.Set(CarrierSuppEvent::kFrequency, m_frequency);
    SendEvent(E_Event_CptCarrierSupp, DEV_COMMON_EXT, suppression.Data());
    SendWord(E_Event_SetIDcOffset, DEV_TX_IQOFFSET,
             static_cast<uint32_t>(int32_t{suppression.Get(CarrierSuppEvent::kI)}));
    SendWord(E_Event_SetQDcOffset, DEV_TX_IQOFFSET,
             static_cast<uint32_t>(int32_t{suppression.Get(CarrierSuppEvent::kQ)}));
}

void TdmaTxCtrl::SetPatterns(uint32_t i_select, uint32_t q_select)
{
    SendWord(E_Event_SetIPatternSel, DEV_TX_IQPATTERN, i_select);
    SendWord(E_Event_SetQPatternSel, DEV_TX_IQPATTERN, q_select);
}

void TdmaTxCtrl::ApplyTxPowerAs(uint32_t modulation)
{
    uint32_t saved = m_modulation;
    m_modulation = modulation;
    ApplyTxPower(m_current_power, true);
    m_modulation = saved;
}

void TdmaTxCtrl::StopSsb()
{
    m_ssb_active = false;
    if (m_tx_config)
        m_tx_config->DisableBurst();
    SendWord(E_Event_SetInitPhaseInc, DEV_TX_IQPHASE, m_chip_rate);
    SetPatterns(0, 0);
    if (m_tx_config) {
        m_tx_config->SetForceTxEnable(0);
        m_tx_config->EnableBurst();
    }
    ApplyTxPower(m_current_power, true);
}

void TdmaTxCtrl::RestoreModulation()
{
    if (!m_saved_modulation)
        return;  // nothing was saved: the modulation stays
    m_modulation = *m_saved_modulation;
    m_saved_modulation.reset();
}

// ---- life cycle

bool TdmaTxCtrl::Init()
{
    TxCtrl::Init();
    m_table.Add(E_Event_TxGetAcqAper, &TdmaTxCtrl::OnGetAcqAperture);
    m_table.Add(E_Event_GetSPIF, &TdmaTxCtrl::OnGetFrameTicks);
    m_table.Add(E_Event_TxGetGndDelay, &TdmaTxCtrl::OnGetGroundDelay);
    m_table.Add(E_Event_TxGetPreambleLen, &TdmaTxCtrl::OnGetPreambleLength);
    m_table.Add(E_Event_UnsetCW, &TdmaTxCtrl::OnStopCw);
    m_table.Add(E_Event_IsFreqPwrInitDone, &TdmaTxCtrl::OnIsPowerInitDone);
    m_table.Add(E_Event_UnsetBER, &TdmaTxCtrl::OnStopPn);
    m_table.Add(E_Event_SetOffline, &TdmaTxCtrl::OnSetOffline);
    m_table.Add(E_Event_AdjFSD, &TdmaTxCtrl::OnAdjustFsd);
    m_table.Add(E_Event_SetFSD, &TdmaTxCtrl::OnSetFsd);
    m_table.Add(E_Event_SetKeepAliveHDLC, &TdmaTxCtrl::OnSetKeepAlive);
    m_table.Add(E_Event_GetFrameLengthMs, &TdmaTxCtrl::OnGetFrameLengthMs);
    m_table.Add(E_Event_GetTxFreq, &TdmaTxCtrl::OnGetFrequency);
    m_table.Add(E_Event_IsSpecInv, &TdmaTxCtrl::OnIsSpectrumInverted);
    m_table.Add(E_Event_DisableDMA, &TdmaTxCtrl::OnDisableDma);
    m_table.Add(E_Event_EnableDMA, &TdmaTxCtrl::OnEnableDma);
    m_table.Add(E_Event_TxOff, &TdmaTxCtrl::OnTxOff);
    m_table.Add(E_Event_GetLFO, &TdmaTxCtrl::OnGetLfo);
    m_table.Add(E_Event_SetMedianFreq, &TdmaTxCtrl::OnSetMedianFrequency);
    m_table.Add(E_Event_GetPwr, &TdmaTxCtrl::OnGetPower);
    m_table.Add(E_Event_GetFrameLen, &TdmaTxCtrl::OnGetFrameTicks);
    m_table.Add(E_Event_ResetATDMACount, &TdmaTxCtrl::OnResetFrameCount);
    m_table.Add(E_Event_SetBER, &TdmaTxCtrl::OnStartPn);
    m_table.Add(E_Event_SetCW, &TdmaTxCtrl::OnStartCw);
    m_table.Add(E_Event_SetMetricData, &TdmaTxCtrl::OnNothing);
    m_table.Add(E_Event_SetPwrLvl, &TdmaTxCtrl::OnSetPowerLevel);
    m_table.Add(E_Event_TxIsOn, &TdmaTxCtrl::OnIsTxOn);
    m_table.Add(E_Event_SetTxFreq, &TdmaTxCtrl::OnSetTxFrequency);
    m_table.Add(E_Event_TxOn, &TdmaTxCtrl::OnTxOn);
    m_table.Add(E_Event_GetPwrLvl, &TdmaTxCtrl::OnGetPowerLevel);
    m_table.Add(E_Event_GetFSD, &TdmaTxCtrl::OnGetFsd);
    m_table.Add(E_Event_SetFrequency, &TdmaTxCtrl::OnSetFrequencyField);
    m_table.Add(E_Event_GetMaxPower, &TdmaTxCtrl::OnGetMaxPower);
    m_table.Add(E_Event_GetMinPower, &TdmaTxCtrl::OnGetMinPower);
    m_table.Add(E_Event_SetHdlcAddrReg, &TdmaTxCtrl::OnSetHdlcAddress);
    m_table.Add(E_Event_SetFrameStartDelay, &TdmaTxCtrl::OnSetFsd);
    m_table.Add(E_Event_GetInvalidNcrCount, &TdmaTxCtrl::OnGetInvalidNcr);
    m_table.Add(E_Event_GetCurrentNcrHigh, &TdmaTxCtrl::OnGetCurrentNcrMsb);
    m_table.Add(E_Event_GetCurrentNcrLow, &TdmaTxCtrl::OnGetCurrentNcrLsb);
    m_table.Add(E_Event_GetNcrEventWord, &TdmaTxCtrl::OnGetStartNcrMsb);
    m_table.Add(E_Event_GetStartNcrLow, &TdmaTxCtrl::OnGetStartNcrLsb);
    m_table.Add(E_Event_GetAtdmaBurstCount, &TdmaTxCtrl::OnGetFrameCount);
    m_table.Add(E_Event_GetKeepAliveCount, &TdmaTxCtrl::OnGetKeepAliveCount);
    m_table.Add(E_Event_GetSuperburstCount, &TdmaTxCtrl::OnGetSuperburstCount);
    m_table.Add(E_Event_GetTxRefFrequency, &TdmaTxCtrl::OnGetRefClock);
    m_table.Add(E_Event_SetTxSymbolRate, &TdmaTxCtrl::OnSetSymbolRate);
    m_table.Add(E_Event_GetTdmaTimingWord, &TdmaTxCtrl::OnGetTimingWord);
    m_table.Add(E_Event_SetTdmaTimingWord, &TdmaTxCtrl::OnSetTimingWord);
    m_table.Add(E_Event_GetTdmaTimingModulus, &TdmaTxCtrl::OnGetFramePeriodWord);
    m_table.Add(E_Event_SetTdmaTimingModulus, &TdmaTxCtrl::OnSetFramePeriodWord);
    m_table.Add(E_Event_GetDataCount, &TdmaTxCtrl::OnGetDataCount);
    m_table.Add(E_Event_SetTxKeyLine, &TdmaTxCtrl::OnSetKeyLine);
    m_table.Add(E_Event_SetTxHalfDbAtten, &TdmaTxCtrl::OnSetHalfDbAttenuation);
    m_table.Add(E_Event_RestoreTxModulation, &TdmaTxCtrl::OnStopSsb);
    m_table.Add(E_Event_GetTxBandSelectCutoff, &TdmaTxCtrl::OnGetMaxLowBandFrequency);
    return true;
}

bool TdmaTxCtrl::HandleEvent(int event, void* data)
{
    return m_table.Dispatch(this, event, data) || TxCtrl::HandleEvent(event, data);
}

bool TdmaTxCtrl::Reload(Options* options)
{
    TxCtrl::Reload(options);
    Group* modem = GroupOf(options, "MODEM_PARAMETERS");
    unsigned int value = 0;
    GetOptionUInt(modem, "tx_freq", &m_frequency, 950000000);
    unsigned int bit_rate = 0;
    GetOptionUInt(modem, "tx_bitrate", &bit_rate, 1000000);
    GetOptionUInt(modem, "tx_fecrate", &value, 15);
    m_fec_code = static_cast<uint16_t>(value);
    GetOptionUInt(modem, "tx_modtype", &m_modulation, 1);

    GetOptionBool(GroupOf(options, "ODU"), "tx_key_line_enable", &m_key_line_enable, false);
    GetOptionUInt(modem, "atten_mode", &m_atten_mode, 0);

    // Spreading exists only for BPSK.
    m_spreading_factor = 1;
    m_ss_enabled = false;
    if (m_modulation == 0) {
        GetOptionUInt(modem, "tx_spreading_factor", &m_spreading_factor, 1);
        if (m_spreading_factor > 1) {
            m_ss_enabled = true;
        } else {
            int spread = 0;
            GetOptionInt(modem, "tx_spread_enable", &spread, 0);
            m_ss_enabled = spread > 0;
        }
    }

    GetOptionBool(modem, "tx_specinv", &m_spectral_inversion, false);
    GetOptionBool(modem, "tx_scram", &m_scrambler, true);
    GetOptionDouble(modem, "tx_power_in_dbm", &m_current_power, -60.0);

    Group* ucp = GroupOf(options, "UCP");
    GetOptionDouble(ucp, "max_power_level_in_db", &m_max_power, 7.0);
    m_effective_max_power = m_max_power;
    GetOptionDouble(ucp, "max_power_level_in_db_pn", &m_pn_max_power, kNoPnMaxPower);
    if (m_pn_max_power == kNoPnMaxPower)
        m_pn_max_power = m_max_power;
    GetOptionDouble(ucp, "min_power_level_in_db", &m_min_power, -35.0);

    Group* timeplan = GroupOf(options, "TIMEPLAN");
    GetOptionUInt(timeplan, "aperture_acq", &m_acq_aperture, 256);
    GetOptionUInt(timeplan, "frame_duration", &m_frame_duration, kDefaultFrameTicks);
    Group* transec = GroupOf(options, "TRANSEC");
    GetOptionUInt(transec, "enc_flag", &m_transec, 0);
    if (m_transec != 0)
        GetOptionUInt(transec, "inroute_firmware_transec", &m_transec, 1);

    m_symbol_rate = SymbolRateOf(bit_rate);
    m_chip_rate = m_symbol_rate * m_spreading_factor;
    GetOptionBool(ucp, "cal_algorithm", &m_cal_algorithm, false);

    Group* lfc = GroupOf(options, "LOCAL_FREQ_CTRL");
    unsigned int threshold = 0;
    GetOptionUInt(lfc, "lfo_limit_symrate_thresh", &threshold, m_modulation == 2 ? 256000 : 128000);
    if (threshold < m_symbol_rate) {
        m_lfo_limit = -1;
    } else {
        long limit = 0;
        GetOptionLong(lfc, "lfo_correction_limit", &limit, 10000);
        m_lfo_limit = static_cast<int32_t>(limit < INT32_MIN   ? INT32_MIN
                                           : limit > INT32_MAX ? INT32_MAX
                                                               : limit);
    }

    if (m_tx_config)
        m_tx_config->DisableBurst();
    if (GetOwner() && GetOwner()->GetProductMode() == kProductModeDvbs2) {
        m_dvbs2_downstream = true;
        long rx_symrate = 0;
        GetOptionLong(modem, "rx_symrate", &rx_symrate, 0);
        m_rx_symrate = static_cast<int32_t>(rx_symrate);
    }
    ConfigureTransmitter();
    GetOptionUInt(modem, "freq_power_init_timer", &m_power_init_delay, 10);
    ReloadBoard(options);

    // In 64 bits: a frame of more than 4,294,967 ticks would overflow 32.
    m_frame_length_ms = static_cast<uint32_t>(uint64_t{m_frame_duration} * 1000 / kNetworkClockHz);
    fprintf(stderr, "Frame length = %ld\n", static_cast<long>(m_frame_length_ms));
    PrintLevel(0, "Frame length = %ld\n", static_cast<long>(m_frame_length_ms));

    SendWord(E_Event_SetBandSelectCutoff, DEV_COMMON_EXT, m_max_low_band_freq);

    Group* mobile = GroupOf(options, "MOBILE");
    int is_mobile = 0;
    GetOptionInt(mobile, "is_mobile", &is_mobile, 0);
    if (is_mobile != 0) {
        bool handshake = false;
        GetOptionBool(mobile, "tx_handshake_enabled", &handshake, false);
        if (handshake && m_tx_config)
            m_tx_config->EnableTxMute();
    }
    ConfigureTransmitter();
    return true;
}

bool TdmaTxCtrl::AddConsoleCommands()
{
    TxCtrl::AddConsoleCommands();
    static bool registered = false;  // the command tree keeps its commands for good
    if (!registered) {
        registered = true;
        for (const CommandRow* row = kCommands; row->name; ++row)
            registered = RegisterHwCommand(row->name, row->help, row->mask, false, CommandBody,
                                           const_cast<CommandRow*>(row)) &&
                         registered;
    }
    AddBoardCommands();
    RegisterMuteOwners();
    return true;
}

void TdmaTxCtrl::RegisterMuteOwners()
{
    if (m_owners_registered)
        return;
    m_owners_registered = true;
    m_offline_owner = AskWord(E_Event_TxRegister, DEV_COMMON_EXT);
    m_console_owner = AskWord(E_Event_TxRegister, DEV_COMMON_EXT);
    m_disable_owner = AskWord(E_Event_TxRegister, DEV_COMMON_EXT);
    m_notifier = new MemberCallback1<TdmaTxCtrl, bool>(this, &TdmaTxCtrl::OnTxDisableChanged);
    SetTxDisableNotifier(m_notifier);  // the registry adds its own reference
    EnableTxDisableNotifier(true);
}

void TdmaTxCtrl::OnTxDisableChanged(bool disabled)
{
    SendMute(disabled ? E_Event_TxMute : E_Event_TxUnMute, m_disable_owner);
}

void TdmaTxCtrl::TxOn()
{
    if (m_tx_config)
        m_tx_config->EnableBurst();
}

void TdmaTxCtrl::IsTxOn(bool* on)
{
    *on = m_tx_config && m_tx_config->IsBurstEnabled();
}

// ---- power, frequency, symbol rate, frame start delay

void TdmaTxCtrl::ApplyTxPower(double power, bool force)
{
    double limit = m_pn ? m_pn_max_power : m_max_power;
    if (power > limit)
        m_current_power = limit;
    else if (power < m_min_power)
        m_current_power = m_min_power;
    else
        m_current_power = power;
    SendTxPower(force);
}

void TdmaTxCtrl::ApplyParkedTxPower(double power)
{
    double limit = m_pn ? m_pn_max_power : m_max_power;
    m_current_power = power > limit ? limit : power;
    SendTxPower(true);
}

void TdmaTxCtrl::SendTxPower(bool force)
{
    EventBlock max;
    max.Set(DoubleArg::kValue, m_current_power);
    SendEvent(E_Event_SetCalMaxPower, DEV_COMMON_EXT, max.Data());
    EventBlock algo;
    algo.Set(DoubleArg::kValue, m_cal_algorithm ? 1.0 : 0.0);
    SendEvent(E_Event_SetCalAlgo, DEV_COMMON_EXT, algo.Data());
    if (m_pn_mode || force)
        SetPowerLevel(m_current_power, m_frequency, m_modulation);
}

void TdmaTxCtrl::SetSymbolRate(uint32_t rate)
{
    m_symbol_rate = rate;
    m_chip_rate = rate * m_spreading_factor;
}

void TdmaTxCtrl::SetTxFrequency(uint32_t hz)
{
    m_frequency = hz;
    ConfigureTransmitter();
}

void TdmaTxCtrl::AdjustFsd(int32_t delta)
{
    int64_t wrap = FsdWrap();
    int64_t v = int64_t{m_nominal_fsd} + delta;
    if (v < 0)
        v += wrap;
    else if (v >= wrap)
        v -= wrap;
    SetFsd(static_cast<int32_t>(v));
}

void TdmaTxCtrl::SetFrameStartDelay(int32_t nominal)
{
    int32_t adjustment = m_nominal_fsd > 0 ? GetFsd() - m_nominal_fsd : 0;
    SetNominalFsd(nominal);
    AdjustFsd(adjustment);
}

// ---- the tick and the PN test

void TdmaTxCtrl::OnTimeout(uint32_t)
{
    if (m_tick_count == kBoardTickEvery) {
        m_tick_count = 0;
        OnBoardTick();
    } else {
        ++m_tick_count;
    }
    OnSettleTick();
    if (m_offline_countdown > 0 && --m_offline_countdown == 0) {
        SendMute(E_Event_TxMute, m_offline_owner);
        m_tdma_state = true;
    }
}

void TdmaTxCtrl::StartPnTest()
{
    if (m_tx_config)
        m_tx_config->DisableBurst();
    SaveModulation();
    m_pn_mode = true;
    m_modulation = 0;
    StartPn();
    m_pn = true;
    ApplyTxPower(m_current_power, true);
    if (m_tx_config) {
        m_tx_config->SetPnModulation(0);
        m_tx_config->EnableBurst();
    }
}

void TdmaTxCtrl::StopPnTest()
{
    RestoreModulation();
    if (m_tx_config)
        m_tx_config->DisableBurst();
    m_pn_mode = false;
    StopPn();
    m_pn = false;
    ApplyTxPower(m_current_power, true);
    if (m_tx_config)
        m_tx_config->EnableBurst();
}

// ---- the handler table

void TdmaTxCtrl::OnGetAcqAperture(void* data)
{
    EventBlock::Write(data, Slots::kWord0, m_acq_aperture);
}
void TdmaTxCtrl::OnGetFrameTicks(void* data)
{
    EventBlock::Write(data, Slots::kWord0, m_frame_duration);
}

void TdmaTxCtrl::OnGetGroundDelay(void* data)
{
    EventBlock::Write(data, Slots::kWord0, static_cast<uint32_t>(GetGroundDelay()));
}

void TdmaTxCtrl::OnGetPreambleLength(void* data)
{
    uint32_t length = m_ss_enabled ? 64 : m_modulation == 0 ? 52 : 32;
    EventBlock::Write(data, Slots::kWord0, length);
}

void TdmaTxCtrl::OnStopCw(void*)
{
    StopCw();
}
void TdmaTxCtrl::OnIsPowerInitDone(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{m_power_init_done});
}
void TdmaTxCtrl::OnStopPn(void*)
{
    StopPnTest();
}
void TdmaTxCtrl::OnSetOffline(void*)
{
    m_offline_countdown = kOfflineTicks;
}

void TdmaTxCtrl::OnAdjustFsd(void* data)
{
    if (m_nominal_fsd > 0)
        AdjustFsd(EventBlock::Read(data, Slots::kInt0));
}

void TdmaTxCtrl::OnSetFsd(void* data)
{
    SetFrameStartDelay(EventBlock::Read(data, Slots::kInt0));
}

void TdmaTxCtrl::OnSetKeepAlive(void* data)
{
    if (m_tx_config)
        m_tx_config->SetKeepAlive1(EventBlock::Read(data, Slots::kWord0) & 0xFFFFu);
}

void TdmaTxCtrl::OnGetFrameLengthMs(void* data)
{
    EventBlock::Write(data, Slots::kWord0, m_frame_length_ms);
}
void TdmaTxCtrl::OnGetFrequency(void* data)
{
    EventBlock::Write(data, Slots::kWord0, m_frequency);
}
void TdmaTxCtrl::OnIsSpectrumInverted(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{m_spectral_inversion});
}

void TdmaTxCtrl::OnDisableDma(void*)
{
    if (m_tx_config)
        m_tx_config->DisablePciControl();
}

void TdmaTxCtrl::OnEnableDma(void*)
{
    if (m_tx_config)
        m_tx_config->EnablePciControl();
}

void TdmaTxCtrl::OnTxOff(void*)
{
    if (m_tx_config)
        m_tx_config->DisableBurst();
}

void TdmaTxCtrl::OnGetLfo(void* data)
{
    EventBlock::Write(data, Slots::kInt0, m_lfo_limit);
}
void TdmaTxCtrl::OnSetMedianFrequency(void* data)
{
    UpdateIqCalibration(EventBlock::Read(data, Slots::kWord0));
}
void TdmaTxCtrl::OnGetPower(void* data)
{
    EventBlock::Write(data, Slots::kDouble0, m_current_power);
}

void TdmaTxCtrl::OnResetFrameCount(void*)
{
    if (m_tx_config)
        m_tx_config->ClearFrameCount();
}

void TdmaTxCtrl::OnStartPn(void*)
{
    StartPnTest();
}
void TdmaTxCtrl::OnStartCw(void*)
{
    StartCw();
}
void TdmaTxCtrl::OnNothing(void*) {}

void TdmaTxCtrl::OnSetPowerLevel(void* data)
{
    ApplyTxPower(EventBlock::Read(data, PowerLevelEvent::kPower),
                 EventBlock::Read(data, PowerLevelEvent::kFlag) != 0);
}

void TdmaTxCtrl::OnIsTxOn(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{m_tx_config && m_tx_config->IsBurstEnabled()});
}

void TdmaTxCtrl::OnSetTxFrequency(void* data)
{
    SetTxFrequency(EventBlock::Read(data, Slots::kWord0));
}
void TdmaTxCtrl::OnTxOn(void*)
{
    TxOn();
}

void TdmaTxCtrl::OnGetPowerLevel(void* data)
{
    int16_t tenths = SaturatingCast<int16_t>(m_current_power * 10);
    EventBlock::Write(data, Slots::kDouble0, static_cast<double>(tenths));
}

void TdmaTxCtrl::OnGetFsd(void* data)
{
    EventBlock::Write(data, Slots::kInt0, GetFsd());
}
void TdmaTxCtrl::OnSetFrequencyField(void* data)
{
    m_frequency = EventBlock::Read(data, Slots::kWord0);
}
void TdmaTxCtrl::OnGetMaxPower(void* data)
{
    EventBlock::Write(data, Slots::kDouble0, m_effective_max_power);
}
void TdmaTxCtrl::OnGetMinPower(void* data)
{
    EventBlock::Write(data, Slots::kDouble0, m_min_power);
}

void TdmaTxCtrl::OnSetHdlcAddress(void* data)
{
    if (m_tx_config)
        m_tx_config->SetHdlcAddress(EventBlock::Read(data, Slots::kWord0));
}

#define TX_CONFIG_READER(Handler, Getter)                                                          \
    void TdmaTxCtrl::Handler(void* data)                                                           \
    {                                                                                              \
        EventBlock::Write(data, Slots::kWord0, m_tx_config ? m_tx_config->Getter() : 0u);          \
    }
TX_CONFIG_READER(OnGetInvalidNcr, GetInvalidNcr)
TX_CONFIG_READER(OnGetCurrentNcrMsb, GetCurrentNcrMsb)
TX_CONFIG_READER(OnGetCurrentNcrLsb, GetCurrentNcrLsb)
TX_CONFIG_READER(OnGetStartNcrMsb, GetStartNcrMsb)
TX_CONFIG_READER(OnGetStartNcrLsb, GetStartNcrLsb)
TX_CONFIG_READER(OnGetFrameCount, GetFrameCount)
TX_CONFIG_READER(OnGetKeepAliveCount, GetKeepAliveCount)
TX_CONFIG_READER(OnGetSuperburstCount, GetSuperburstCount)
TX_CONFIG_READER(OnGetDataCount, GetDataCount)
#undef TX_CONFIG_READER

void TdmaTxCtrl::OnGetRefClock(void* data)
{
    double hz = 0;
    GetRefClock(&hz);
    EventBlock::Write(data, Slots::kDouble0, hz);
}

void TdmaTxCtrl::OnSetSymbolRate(void* data)
{
    SetSymbolRate(EventBlock::Read(data, Slots::kWord0));
}
void TdmaTxCtrl::OnGetTimingWord(void* data)
{
    EventBlock::Write(data, Slots::kWord0, GetTimingWord());
}
void TdmaTxCtrl::OnSetTimingWord(void* data)
{
    SetTimingWord(EventBlock::Read(data, Slots::kWord0));
}
void TdmaTxCtrl::OnGetFramePeriodWord(void* data)
{
    EventBlock::Write(data, Slots::kWord0, GetFramePeriodWord());
}
void TdmaTxCtrl::OnSetFramePeriodWord(void* data)
{
    SetFramePeriodWord(EventBlock::Read(data, Slots::kWord0));
}
void TdmaTxCtrl::OnSetKeyLine(void* data)
{
    ApplyKeyLine(EventBlock::Read(data, Slots::kByte0) != 0);
}
void TdmaTxCtrl::OnSetHalfDbAttenuation(void* data)
{
    ApplyHalfDbAttenuation(EventBlock::Read(data, Slots::kByte0) != 0);
}
void TdmaTxCtrl::OnStopSsb(void*)
{
    StopSsb();
}
void TdmaTxCtrl::OnGetMaxLowBandFrequency(void* data)
{
    EventBlock::Write(data, Slots::kWord0, m_max_low_band_freq);
}

}  // namespace Corvane
