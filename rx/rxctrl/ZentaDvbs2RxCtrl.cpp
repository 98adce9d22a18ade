/*
 * Configures the demodulator, tuner and gain loops from the options and then follows the carrier
 * through acquisition. ReloadBoard and SetSymbolRate set the carrier values and call InitDemod,
 * which programs the hardware from a computed plan and tunes it. CheckAcqStatus then advances a
 * state machine by one state per call, from demodulator search through frame lock to NCR lock, and
 * falls back or reinitialises when a lock is lost or does not come. The status getters and the
 * console report read the same state and registers. A null m_rx_config is allowed: register writes
 * are skipped and the readings fall back to fixed values.
 */
#include <cmath>

#include "config/BoardIdentity.h"
#include "config/Options.h"
#include "hw/BoardCtrl.h"
#include "hw/DeviceIds.h"
#include "hw/EventIds.h"
#include "hw/ArgHelpers.h"
#include "hw/EventLayouts.h"
#include "runtime/Print.h"
#include "runtime/Saturate.h"
#include "runtime/Tick.h"
#include "runtime/Writable.h"
#include "rx/ambrett/AmbrettCtrl.h"
#include "rx/rxctrl/Dvbs2RxCtrl.h"
#include "rx/rxctrl/RxConfig.h"
#include "rx/rxctrl/ZentaDemodPlan.h"

namespace Corvane {
namespace {

using namespace Slots;

constexpr int kModemCtrl = 1;
constexpr int kExpansionPci = 8;
constexpr int kDiagnostics = 5;
constexpr float kNoSignalSnr = -100.0f;
constexpr int kCrypt = 10;
constexpr int kExpansionBoard = 7;
constexpr int kPll = 9;
constexpr int kDemodAgc = 2;
// This is a complete device id and is sent to as it stands, unlike the AGC number above, which
// goes through Chip() to reach this receiver's own device.
constexpr int kFrontEndAgc = DEV_RX1_AGCFE;
constexpr int kBandEdgeModel = 129;
constexpr uint32_t kDefaultRxFreq = 1800000000u;
constexpr uint32_t kMinLpfHz = 4000000;
constexpr int kFirstHarmonic = 9;
constexpr double kXgcLevel = 0.35;
constexpr double kBgcFineTarget = 0.375;
constexpr uint32_t kFeLoopGain = 4;
constexpr uint32_t kDemodGainInit = 32768;
constexpr uint32_t kDemodLoopGain = 11;
constexpr uint32_t kDemodThreshold = 896;
constexpr uint32_t kCcmModCods = 0x0FFFFFFF;
constexpr uint32_t kDemodTimeoutSteps = 40;
// The offset words are fractions of the sample clock in units of 2^-27; kCarrierScale is the
// inverse, used when reading them back.
constexpr double kNcoScale = 134217728.0;  // 2^27
constexpr float kNarrowRollOff = 0.1f;
constexpr uint32_t kWideBandwidth = 30000000;
constexpr double kCarrierScale = 1.0 / 134217728.0;  // 2^-27
constexpr double kSampleRateScale = 1048576.0;       // 2^20
constexpr uint32_t kLevelTooLow = 1624;
constexpr uint32_t kLevelTooHigh = 51625;

// The physical-layer synchronisation states of the demodulator.
const char* PlSyncText(uint32_t status)
{
    switch (status) {
    case 0: return "[reset]\n";
    case 1: return "[waiting for RF gain acquisition]\n";
    case 2: return "[waiting for baseband gain acquisition]\n";
    case 3: return "[initializing carrier frequency search]\n";
    case 4: return "[waiting for symbol timing acquisition]\n";
    case 5: return "[stepping carrier frequency]\n";
    case 8: return "[verifying symbol timing acquisition]\n";
    case 9: return "[searching for sof synchronization]\n";
    case 10: return "[coarse carrier frequency acquisition]\n";
    case 13: return "[fine carrier frequency acquisition]\n";
    case 19:
    case 21: return "[PL frame synchronization achieved]\n";
    default: return nullptr;
    }
}

// The front-end AGC defaults per model: threshold, minimum, maximum; `detector` selects
// the values of boards with a receive power detector.
struct FrontEndDefaults {
    uint32_t threshold, min, max;
    bool known_threshold, known_min, known_max;
};

// The known flags tell a model with defaults from one without; for the latter all three values are
// 0 and ReadFrontEndKeys warns about each.
FrontEndDefaults FrontEndDefaultsFor(int model, bool detector)
{
    switch (model) {
    case 104:
    case 105:
        return {detector ? 168u : 150u, 25600, detector ? 57344u : 56320u, true, true, true};
    case 129:
        return {216, 25600, detector ? 57344u : 56320u, true, true, true};
    case 132:
        return {254, 25600, 57344, true, true, true};
    default:
        return {0, 0, 0, false, false, false};
    }
}

}  // namespace

// The model and the power detector choose the defaults, and a key in the options overrides each of
// them. The warnings concern the defaults and come before the keys are read, so they appear even
// when the keys supply the values.
void ZentaDvbs2RxCtrl::ReadFrontEndKeys(Group* modem)
{
    int model = GetModelNumber();
    EventBlock detector;
    Send(E_Event_GetRxPwrDetectType, kModemCtrl, detector.Data());
    FrontEndDefaults d = FrontEndDefaultsFor(model, detector.Get(kByte0) != 0);
    if (!d.known_threshold)
        PrintLevel(0, "Warning: FE AGC Threshold = 0x00 for Model Number = %d\n", model);
    if (!d.known_min)
        PrintLevel(0, "Warning: FE AGC Min = 0x00 for Model Number = %d\n", model);
    if (!d.known_max)
        PrintLevel(0, "Warning: FE AGC Max = 0x00 for Model Number = %d\n", model);
    unsigned long value = 0;
    GetOptionULong(modem, "rx_frontend_gain_thresh", &value, d.threshold);
    m_fe_gain_threshold = static_cast<uint32_t>(value);
    GetOptionULong(modem, "rx_frontend_gain_min", &value, d.min);
    m_fe_gain_min = static_cast<uint32_t>(value);
    GetOptionULong(modem, "rx_frontend_gain_max", &value, d.max);
    m_fe_gain_max = static_cast<uint32_t>(value);
}

void ZentaDvbs2RxCtrl::ReloadBoard(Options* options)
{
    ReadWatchdogKeys(options, "DVBS2");
    Group* modem = options->GetGroup("MODEM_PARAMETERS");
    Group* dvbs2 = options->GetGroup("DVBS2");
    Group* transec = options->GetGroup("TRANSEC");
    GetOptionBool(dvbs2, "demod_agc", &m_demod_agc, true);
    GetOptionBool(dvbs2, "force_in_range", &m_force_in_range, true);
    GetOptionBool(modem, "fe_agc_mode", &m_fe_agc_mode, false);
    ReadFrontEndKeys(modem);
    unsigned long value = 0;
    GetOptionULong(modem, "lower_guard_band", &value, 2000000);
    m_lower_guard_band = static_cast<uint32_t>(value);
    GetOptionInt(modem, "cnir_window_size", &m_cnir_window, 511);
    GetOptionULong(modem, "lpf_cutoff", &value, 0);
    m_lpf_cutoff = static_cast<uint32_t>(value);
    GetOptionInt(modem, "rx_digital_agc_gain", &m_digital_agc_gain, -1);
    PrintLevel(0, "rx_digital_agc_gain = %d\n", m_digital_agc_gain);

    GetOptionULong(transec, "enc_flag", &value, 0);
    m_enc_flag = static_cast<uint32_t>(value);
    // A nonzero enc_flag only opens the question: the final value is outroute_firmware_transec,
    // which counts as 1 when it is absent. An enc_flag of 0 ends with 0 whatever the other key
    // says.
    if (m_enc_flag != 0) {
        value = 0;
        if (transec)
            GetOptionULong(transec, "outroute_firmware_transec", &value, 1);
        m_enc_flag = static_cast<uint32_t>(value);
    }
    // A missing or zero key leaves the current target untouched.
    GetOptionULong(modem, "xgc_target", &value, 0);
    if (value != 0)
        m_xgc_target = static_cast<double>(value / 1000);
    ReadAcm(options, "DVBS2");
    // The bandwidth must be known before the NCO placement below, which compares it with 30 MHz,
    // and before InitDemod, which tunes with it.
    m_bandwidth = m_sym_rate * m_bandwidth_factor;
    m_tuner_residual = 0;
    m_demod_timeout = 0;
    GetOptionULong(modem, "rx_nco_centered_at_dc", &value, 0);
    m_nco_at_dc = value != 0 || m_bandwidth > 30000000;
    GetOptionULong(modem, "rx_max_harmonic", &value, 17);
    m_max_harmonic = static_cast<uint16_t>(value);
    GetOptionULong(modem, "rx_harmonic_step_size", &value, 250000);
    m_harmonic_step = static_cast<uint32_t>(value);
    GetOptionULong(modem, "rx_freq_off_tune_step", &value, 500000);
    m_off_tune_step = static_cast<uint32_t>(value);
    GetOptionULong(modem, "rx_cutoff_sym_rate", &value, 30000000);
    m_cutoff_sym_rate = static_cast<uint32_t>(value);
    GetOptionBool(modem, "rx_freq_harmonic_corr_enable", &m_harmonic_corr, true);
    GetOptionULong(modem, "demod_sample_rate_cutoff", &value, 1406250);
    m_sample_rate_cutoff = static_cast<uint32_t>(value);
    // A first value from the rate alone. InitDemod replaces it with the plan's clock, which may
    // also be 30 MHz because of a tuner band edge.
    m_sample_clock = m_sym_rate > m_sample_rate_cutoff ? 112.5 : 30.0;
    m_sym_rate_mhz = m_sym_rate / 1e6;
    // A carrier without a frequency is tuned to 1800 MHz, so the frequency arithmetic in the
    // tuning never starts from 0.
    if (m_rx_freq == 0)
        m_rx_freq = kDefaultRxFreq;
    InitDemod();
    InitDemod();
}

// The order of params is initial gain, loop gain, sense, threshold, minimum and maximum
// attenuation. A null mode leaves the DAC mode as it is.
void ZentaDvbs2RxCtrl::ProgramAgcLoop(int device, const uint32_t (&params)[6], const uint8_t* mode)
{
    if (mode)
        SendByte(E_Event_SetDACMode, device, *mode);
    // The loop is off while its parameters change, so it does not run on a mixture of old and new
    // values; the last send turns it on again.
    SendByte(E_Event_SetEnable, device, 0);
    EventBlock block;
    using namespace AgcParamsEvent;
    block.Set(kGainInit, params[0]);
    block.Set(kLoopGain, params[1]);
    block.Set(kSense, params[2]);
    block.Set(kThreshold, params[3]);
    block.Set(kAttenMin, params[4]);
    block.Set(kAttenMax, params[5]);
    Send(E_Event_SetAGCParams, device, block.Data());
    SendByte(E_Event_SetEnable, device, 1);
}

// Puts the demodulator in software reset, writes the plan and leaves the reset on. ZentaInit and
// ReleaseDemod take it off after InitDemod has returned.
void ZentaDvbs2RxCtrl::ProgramDemod(const ZentaDemodPlan& plan)
{
    RxConfig* config = m_rx_config;
    if (config)
        config->SetSoftwareReset(1);
    // With the demodulator AGC off, the DAC is set to 0 and the control disabled, and the external
    // gain control is cleared to match. Both branches reach the expansion board even when there is
    // no register interface.
    if (!m_demod_agc) {
        SendByte(E_Event_SetDemodAgcDacData, Chip(kExpansionBoard), 0);
        SendByte(E_Event_SetAgcCtrlEnable, Chip(kExpansionBoard), 0);
        if (config)
            config->SetXgc(0, 0, 0, 0);
    } else {
        SendByte(E_Event_SetAgcCtrlEnable, Chip(kExpansionBoard), 1);
        if (config)
            config->SetXgc(m_force_in_range ? 1 : 0, 0, 1, 3);
    }
    if (!config)
        return;
    double fs = plan.sample_clock;
    config->InitCarrierRecovery(m_spectral_inversion ? 1 : 0, static_cast<uint32_t>(m_cnir_window));
    config->SetXgcTarget(kXgcLevel, m_xgc_target);
    config->InitXgcLoop();
    config->SetFrequencySweep(plan.sweep_start, plan.sweep_stop, plan.sweep_step, 0, fs);
    config->SetSampleRate(plan.sample_ratio, plan.decimation);
    config->SetDecimation(plan.filter_mode, plan.cic_shift, plan.decimation, m_sym_rate_mhz,
                          plan.pilot_rate, fs);
    config->SetAcquistionMode();
    config->InitBgc(kBgcFineTarget, m_digital_agc_gain);
    config->SetCarrierPllEnable(plan.pll_enable[0], plan.pll_enable[1], plan.pll_enable[2],
                                plan.pll_enable[3]);
    config->SetCarrierPllDisable(plan.pll_disable[0], plan.pll_disable[1], plan.pll_disable[2],
                                 plan.pll_disable[3]);
    config->InitPllK2Shift();
    config->InitEqualizer();
    config->StartDecoder();
}

// Tells how far below the carrier the tuner is set. With a 2 MHz guard band and a bandwidth of 12
// MHz the offset is 2 + 6 = 8 MHz; a roll-off up to 0.1 or a carrier centred at DC gives 0.
uint32_t ZentaDvbs2RxCtrl::GetNcoOffset()
{
    if (m_roll_off <= kNarrowRollOff || m_nco_at_dc)
        return 0;
    return m_lower_guard_band + m_bandwidth / 2;
}

uint32_t ZentaDvbs2RxCtrl::GetLpfBandwidth(uint32_t nco_offset, uint32_t bandwidth,
                                           bool harmonic_corr, uint32_t off_tune_step)
{
    if (m_roll_off > kNarrowRollOff)
        return Dvbs2RxCtrl::GetLpfBandwidth(nco_offset, bandwidth, harmonic_corr, off_tune_step);
    // Half the occupied bandwidth plus 2 MHz, rounded up to a whole MHz: a roll-off of 0.05 and 20
    // MHz give 10.5 + 2 = 12.5, so 13 MHz. Larger roll-offs use the base class's rule.
    uint32_t hz = RegisterWord((m_roll_off + 1) * 0.5 * bandwidth + 2000000);
    return RegisterWord(std::ceil(hz / 1e6) * 1e6);
}

bool ZentaDvbs2RxCtrl::Retune()
{
    uint32_t nco = GetNcoOffset();
    // The same offset goes to both sides: with 8 MHz, an 1800 MHz carrier has the tuner at 1792
    // MHz and the NCO bridging the rest.
    TuneZenta(m_rx_freq - nco, nco);
    return false;
}

void ZentaDvbs2RxCtrl::TuneZenta(uint32_t tune_freq, uint32_t nco)
{
    // Moves the tuner down by one step when the carrier lies near a multiple of the sample clock.
    // At 112.5 MHz the 16th multiple is 1800 MHz, so with the default 250 kHz window 1800.1 MHz is
    // a hit. The loop ends at the first hit, so the step is taken once.
    if (m_harmonic_corr && m_sym_rate > m_cutoff_sym_rate) {
        for (int k = kFirstHarmonic; k <= m_max_harmonic; ++k) {
            // The signed 64-bit value keeps the subtraction of the window and both comparisons
            // from wrapping.
            int64_t h = static_cast<int64_t>(k * m_sample_clock * 1e6);
            if (m_rx_freq >= h - m_harmonic_step && m_rx_freq <= h + m_harmonic_step) {
                tune_freq -= m_off_tune_step;
                break;
            }
        }
    }
    uint32_t lpf = GetLpfBandwidth(GetNcoOffset(), m_bandwidth, m_harmonic_corr, m_off_tune_step);
    // A configured cutoff replaces the computed one, but the 4 MHz minimum below still applies to
    // it.
    if (m_lpf_cutoff != 0)
        lpf = m_lpf_cutoff;
    if (lpf < kMinLpfHz)
        lpf = kMinLpfHz;
    EventBlock block;
    block.Set(kWord0, tune_freq);
    block.Set(kWord2, lpf);
    block.Set(kWord4, 0u);
    Send(E_Event_ProgramTuner, Chip(1), block.Data());
    // The tuner event returns the oscillator frequency really set in the word that was sent as 0.
    uint32_t lo = block.Get(kWord4);
    // The unsigned difference read as signed gives the error in either direction: 100 Hz too high
    // comes out as -100.
    m_tuner_residual = static_cast<int32_t>(tune_freq - lo);
    double nco_hz = static_cast<double>(nco) + m_tuner_residual;
    if (m_rx_config) {
        // Expresses the offset as a fraction of the sample clock: 8 MHz at 112.5 MHz gives
        // 9544371. Without an NCO offset the word is 0. The range is checked before the cast,
        // which is undefined for a double that does not fit.
        double word = GetNcoOffset() == 0 ? 0 : nco_hz / (m_sample_clock * 1e6) * kNcoScale;
        int32_t offset = std::isfinite(word) && std::fabs(word) < 2147483647.0
                             ? static_cast<int32_t>(word) : 0;
        m_rx_config->SetCoarseFreqOffset(static_cast<uint32_t>(offset));
    }
    PrintLevel(5, "Freq = %10.4f LO = %10.4f NCO = %10.4f LPF = %10.4f\n", m_rx_freq / 1e6,
               lo / 1e6, nco_hz / 1e6, lpf / 1e6);
}

// Programs the whole receive path for the current rate and frequency and leaves the state machine
// at DEMOD_SEARCH. The software reset is still on afterwards, so a caller that wants the
// demodulator running has to release it.
void ZentaDvbs2RxCtrl::InitDemod()
{
    SendByte(E_Event_SetEncFlag, Chip(kCrypt), m_enc_flag != 0);
    ZentaDemodPlan plan = PlanZentaDemod(m_sym_rate, m_rx_freq, m_sample_rate_cutoff,
                                         GetModelNumber() == kBandEdgeModel);
    SendByte(E_Event_SetCmnCtrlLwClkRte, Chip(kExpansionBoard), plan.low_clock ? 1 : 0);
    // Must be set before Retune, because TuneZenta uses it both for the harmonic check and for
    // scaling the NCO word.
    m_sample_clock = plan.sample_clock;
    m_sym_rate_mhz = m_sym_rate / 1e6;
    EventBlock clock;
    clock.Set(kWord0, m_sym_rate);
    Send(E_Event_SetClockSymrate, Chip(kPll), clock.Data());
    Send(E_Event_ResetModemLogic, Chip(kPll));

    ProgramDemod(plan);
    Retune();
    Send(E_Event_LoadAmbrett, Decoder());
    m_demod_timeout = kDemodTimeoutSteps;
    // The front-end loop has one fixed device id, so only the first receiver programs it; the
    // second must not overwrite its settings.
    if (!IsSecondReceiver()) {
        uint8_t mode = m_fe_agc_mode ? 1 : 0;
        ProgramAgcLoop(kFrontEndAgc, {0, kFeLoopGain, 0, m_fe_gain_threshold, m_fe_gain_min,
                                      m_fe_gain_max}, &mode);
    }
    ProgramAgcLoop(Chip(kDemodAgc), {kDemodGainInit, kDemodLoopGain, 0, kDemodThreshold, 0, 0},
                   nullptr);
    m_ground_delay = plan.ground_delay_ns;
    // Without ACM all 28 mask bits are set. With ACM the mask is left alone here and can be set
    // through SetModCodMap.
    if (!m_acm) {
        m_active_modcods = kCcmModCods;
        if (m_rx_config)
            m_rx_config->SetModCodMask(m_active_modcods);
    }
    m_acq_state = DEMOD_SEARCH;
}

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

// The average is held in hundredths, so 1050 reads as 10.5. Without frame lock the result is -100,
// whatever average is still stored.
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

// With the receiver off or the demodulator stopped, StepNoFsm runs and m_acq_state is not advanced
// here. The signal strength and the locks are published on either path, so readers see a loss in
// the same pass.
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

// Reprograms everything after a kick or a release. The unlock is counted only if the demodulator
// had been locked, so repeated kicks during a search do not raise the count.
void ZentaDvbs2RxCtrl::ZentaInit()
{
    PrintLevel(4, "CheckAcqStatus::DEMOD_INIT\n");
    Send(E_Event_ModemIsUnlocked, kModemCtrl);
    InitDemod();
    // Has to follow InitDemod, which ends with the reset on; without this the demodulator would
    // stay in reset during the search.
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
    // Acts on the change to locked only. Both NCR states store false in m_demod_locked before they
    // return here, so the next lock is seen as new.
    if (!m_demod_locked && locked) {
        PrintLevel(3, "Modem Demod is locked - DEMOD_WAIT_LOCK\n");
        // No null check is needed: IsDemodLocked returns true only with a register interface
        // present.
        m_rx_config->SetTrackingMode();
        m_acq_state = NCR_WAIT_LOCK;
        // Sets the starting point for the stall check in NCR_WAIT_LOCK; with an old tick that
        // state could kick the demodulator at once.
        m_bb_change_tick = GetTick();
        m_bb_count = ReadBbCount();
        m_demod_locked = true;
        m_search_count = 0;
    }
    // The count rises once per pass and restarts at a lock or a kick. A kick only selects
    // DEMOD_INIT; the reprogramming happens in the next pass.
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

// Waits for NCR while watching that frame lock holds. Two rules can end the wait, chosen by
// m_kick_on_bb_stall: a frame counter that stops moving, or too many passes without NCR.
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
    // Checked after the NCR, so a lost frame lock sends the state back to DEMOD_WAIT_LOCK even if
    // NCR was found in this same pass. The search count restarts there to allow a full search.
    m_demod_locked = IsDemodLocked();
    if (!m_demod_locked) {
        m_modem_locked = false;
        ++m_demod_unlock_count;
        m_acq_state = DEMOD_WAIT_LOCK;
        m_search_count = 0;
        return;
    }
    uint32_t count = ReadBbCount();
    // Any change of the counter counts as progress and restarts the stall time; the size or
    // direction of the change does not matter.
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

// Watches both locks. Losing only NCR goes back one state and keeps the demodulator running;
// losing the frame goes back to DEMOD_WAIT_LOCK. If both go in one pass, both counters rise and
// the frame loss decides the state, as it is handled last.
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
        // Restarts the stall time, as the counter was not followed in this state and the old tick
        // may be long past.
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
        // Undoes the tracking mode that ZentaWaitLock set at lock, so that the carrier can be
        // searched for again.
        if (m_rx_config)
            m_rx_config->SetAcquistionMode();
    }
    m_demod_locked = locked;
}

// While the BER test is enabled, its lock is reported in place of the NCR lock.
void ZentaDvbs2RxCtrl::GetNcrLock(bool* locked)
{
    *locked = m_ber_enabled ? GetBerLock() : ReadExpansionNcr();
}

// The two registers hold signed 28-bit words, so 0x0FFFFFFF is -1. Their difference is scaled back
// to Hz by the sample clock: 1000 units at 112.5 MHz are about 838 Hz.
int32_t ZentaDvbs2RxCtrl::GetCarrierOffset()
{
    if (!m_rx_config)
        return 0;
    int64_t a = SignExtend(m_rx_config->GetCoarseFreqStatus() & 0x0FFFFFFF, 28);
    int64_t b = SignExtend(m_rx_config->GetCoarseFreqOffset() & 0x0FFFFFFF, 28);
    return SaturatingCast<int32_t>(static_cast<double>(a - b) * m_sample_clock * 1e6 * kCarrierScale);
}

void ZentaDvbs2RxCtrl::SetPwmVoltage(uint32_t code)
{
    EventBlock first;
    first.Set(kWord0, code);
    Send(E_Event_SetExtPwrVolt1, Chip(kExpansionPci), first.Data());
    // A second block, so that anything written into the first one while it was handled cannot
    // reach the second output.
    EventBlock second;
    second.Set(kWord0, code);
    Send(E_Event_SetExtPwrVolt2, Chip(kExpansionPci), second.Data());
}

// Besides the reset, the flag makes CheckAcqStatus bypass the state machine until ReleaseDemod
// clears it.
void ZentaDvbs2RxCtrl::StopDemod(bool)
{
    if (m_rx_config)
        m_rx_config->SetSoftwareReset(1);
    m_demod_stopped = true;
}

void ZentaDvbs2RxCtrl::ReleaseDemod()
{
    // Only a demodulator that had been stopped starts over from DEMOD_INIT; otherwise the state
    // stays and just the reset is taken off.
    if (m_demod_stopped)
        m_acq_state = DEMOD_INIT;
    if (m_rx_config)
        m_rx_config->SetSoftwareReset(0);
    m_demod_stopped = false;
}

void ZentaDvbs2RxCtrl::SetSymbolRate(uint32_t sym_per_sec)
{
    // The rate, bandwidth and NCO placement are stored first because InitDemod plans and tunes
    // from them. ReleaseDemod comes last, since InitDemod leaves the reset on.
    m_sym_rate = sym_per_sec;
    m_bandwidth = sym_per_sec * m_bandwidth_factor;
    m_nco_at_dc = m_bandwidth > kWideBandwidth;
    if (m_rx_config && m_rx_config->IsRxOn())
        StopDemod(true);
    InitDemod();
    ReleaseDemod();
}

int32_t ZentaDvbs2RxCtrl::SymbolOffset()
{
    if (!m_rx_config)
        return 0;
    uint32_t rate = m_rx_config->GetSampleRate();
    // A rate register of 0 would divide by zero below, so the offset is reported as 0.
    if (rate == 0)
        return 0;
    int64_t error = SignExtend(m_rx_config->GetSampleRateError() & 0x0FFFFFFF, 28);
    // The error is relative to the sample rate word in units of 2^-20: an error of 1048576 with a
    // word of 1000 at 1 Msps gives 1000 sym/s.
    return SaturatingCast<int32_t>(static_cast<double>(error) * m_sym_rate / (rate * kSampleRateScale));
}

void ZentaDvbs2RxCtrl::DemodCommand(Writable& out, int, char**, bool, bool)
{
    EventBlock crc;
    Send(E_Event_GetAmbrCrcErrCnt, Decoder(), crc.Data());
    RxConfig* c = m_rx_config;
    // These two read a register through a member pointer and give false or 0 without a register
    // interface, so the report still prints in full.
    auto flag = [c](bool (RxConfig::*read)()) { return c && (c->*read)(); };
    auto word = [c](uint32_t (RxConfig::*read)()) { return c ? (c->*read)() : 0u; };
    out.Printf("NCR State:\t\t%s\n", ReadExpansionNcr() ? "locked" : "unlocked");
    // Read once and used for two lines of the report, so they cannot contradict each other if the
    // lock changes meanwhile.
    bool synced = flag(&RxConfig::IsPlFrameInSync);
    out.Printf("Demod State:\t\t%s\n", synced ? "locked" : "unlocked");
    out.Printf("Demod Unlock Count:\t%lu\n",
               static_cast<unsigned long>(word(&RxConfig::GetDemodUnlockCount)));
    out.Printf("External Gain Control: \t%s\n",
               flag(&RxConfig::IsXgcInRange) ? "in range" : "out of range");
    out.Printf("Baseband Gain Control: \t%s\n",
               flag(&RxConfig::IsBgcInRange) ? "in range" : "out of range");
    out.Printf("Symbol Timing:  \t%s\n", flag(&RxConfig::IsStrInLock) ? "locked" : "unlocked");
    out.Printf("Physical Layer Frame: \t%s ", synced ? "synced" : "out of sync ");
    uint32_t status = word(&RxConfig::GetPlSyncStatus);
    if (const char* text = PlSyncText(status))
        out.Printf("%s", text);
    else
        out.Printf("[unknown state [%d]\n", static_cast<int>(status));
    out.Printf("Active ModCods:\t\t0x%x\n", m_active_modcods);
    out.Printf("Carrier Offset:  \t%d\n", static_cast<int>(GetCarrierOffset()));
    out.Printf("Symbol Offset:  \t%d\n", static_cast<int>(SymbolOffset()));
    out.Printf("Bgc Status:     \t%d\n", static_cast<int>(word(&RxConfig::GetBgcStatus)));
    out.Printf("Last Rx Frame Format: \n");
    // The register value is one above the index of the name: 1 asks for name 0.
    out.Printf("   MODCOD:      \t%s\n",
               AmbrettCtrl::ModCodName(static_cast<int>(word(&RxConfig::GetModCod)) - 1));
    out.Printf("   Frame Length:\t%s\n", flag(&RxConfig::IsShortFrame) ? "short" : "long");
    out.Printf("   Pilot:              \t%s\n",
               flag(&RxConfig::IsPilotEnabled) ? "enabled" : "disabled");
    EventBlock level;
    Send(E_Event_GetDemodAgcDacData, Chip(kExpansionBoard), level.Data());
    uint32_t dac = level.Get(kWord0);
    // The range includes 1624 and ends at 51624; 51625 is already too high.
    if (dac < kLevelTooLow)
        out.Printf("Power Level is too low (0x%x) - Increase HLC Tx level or add noise\n", dac);
    else if (dac < kLevelTooHigh)
        out.Printf("Power Level is in range(0x%x)\n", dac);
    else
        out.Printf("Power Level is too high(0x%x) - Decrease HLC Tx level\n", dac);
    out.Printf("CRC8Errors:     \t%u\n", crc.Get(CrcCounters::kCounter[0]));
    out.Printf("CRC32Errors:     \t%u\n", crc.Get(CrcCounters::kCounter[1]));
    out.Printf("Cumulative CRC8Errors:     \t%u\n", crc.Get(CrcCounters::kCounter[2]));
    out.Printf("Cumulative CRC32Errors:     \t%u\n", crc.Get(CrcCounters::kCounter[3]));
    out.Printf("Demod Kick Count:\t%d\n", static_cast<int>(m_kick_count));
}

}  // namespace Corvane
