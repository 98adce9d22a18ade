/*
 * Drives a Zenta board's transmit chain by sending events to its devices and, when a TxConfig is
 * present, by setting modulator registers. ReloadBoard reads the options and swaps the working
 * frequency and power for the parking values; OnBoardTick counts down, puts the pending values
 * back and calls ProgramFrequency. ConfigureTransmitter sets the clocks from the chip rate that
 * SetSymbolRate stores, then tunes through the same ProgramFrequency. SetTxFrequency and
 * SetPowerLevel just print a message until the countdown has ended. OnSettleTick times the settle
 * flag that the CW and SSB starts raise.
 */
#include "tx/txctrl/ZentaTdmaTxCtrl.h"

#include "config/Options.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/Wait.h"
#include "runtime/Print.h"
#include "runtime/Saturate.h"
#include "tx/txconfig/TxConfig.h"
#include "tx/txctrl/TxModulation.h"

namespace Corvane {
namespace {

// The ranges abut: each row's lower bound is the next row's upper bound, so no rate from 3663 to
// 15000000 falls into a gap. The factor is 2 to the power (15 - octave), so octave 9 gives 64. The
// lowest octave must stay last, because the lookup falls back to the last row.
constexpr ZentaOctave kOctaves[] = {
    {12, 15000000, 7500000, 8}, {11, 7500000, 3750000, 16}, {10, 3750000, 1875000, 32},
    {9, 1875000, 937500, 64},   {8, 937500, 468750, 128},   {7, 468750, 234375, 256},
    {6, 234375, 117188, 512},   {5, 117188, 58594, 1024},   {4, 58594, 29297, 2048},
    {3, 29297, 14648, 4096},    {2, 14648, 7324, 8192},     {1, 7324, 3662, 16384},
};

constexpr uint32_t kReferenceClockHz = 10000000;
constexpr uint32_t kParkedFrequency = 2000000000;
constexpr double kParkedPower = -40.0;
constexpr int kMaxHeadroomDb = 10;
// OnSettleTick compares before it counts, so a value of 4 clears the flag on the fifth tick.
constexpr uint32_t kSettleTicks = 4;
constexpr unsigned kSettleWaitMs = 500;
constexpr int kModelWithIflSwitch = 104;
constexpr const char* kTooEarly =
    "Trying to change the frequency before freq_power_init_timer is finished!\n";

// [ODU] odu_tx_clk_ref (MHz) in Hz, held at the 32-bit limit.

}  // namespace

// A rate on a boundary belongs to the lower octave: 7500000 gives octave 11 and 7500001 gives 12.
// Rates above 15000000, and rates of 3662 or less, match no row and get octave 1. The factor is
// therefore never 0, and StartSsb can divide by it.
const ZentaOctave& ZentaOctaveOf(uint32_t chip_rate)
{
    for (const ZentaOctave& row : kOctaves)
        if (chip_rate <= row.upper && chip_rate > row.lower)
            return row;
    return kOctaves[sizeof kOctaves / sizeof kOctaves[0] - 1];
}

bool ZentaTdmaTxCtrl::IsNcrLocked()
{
    return AskByte(E_Event_GetNCRLockStatus, DEV_RX1_EXPPCI);
}

// Writes *asked even when it returns false, so that ProgramFrequency can tell a frequency that is
// too low from a board that did not ask. The comparison is strict: a frequency equal to the cutoff
// stays in the low band.
bool ZentaTdmaTxCtrl::HighBandWanted(bool* asked)
{
    *asked = AskByte(E_Event_GetInstance_GetTxBndPasFltr, DEV_COMMON_EXT) || m_band_select_override;
    return m_max_low_band_freq < m_frequency && *asked;
}

void ZentaTdmaTxCtrl::ConfigureTransmitter()
{
    TxConfig* config = GetTxConfig();
    m_last_iq_cal_freq = 0;
    // Without a TxConfig the register steps are skipped, here and below, while the device events
    // still go out.
    if (config) {
        if (m_dvbs2_downstream)
            config->ResetModulator();
        else
            config->SelectFllClock();
        config->SetCtrlMute(0);
    }
    if (IsModel(kModelWithIflSwitch)) {
        if (config)
            config->SetTxIflPower(0);
        SendByte(E_Event_SetBucPaGatingEn, DEV_TX_EXPBRD, true);
    }
    const ZentaOctave& octave = ZentaOctaveOf(m_chip_rate);
    EventBlock dds;
    // The DDS multiplier is half the octave factor. A chip rate of 1000000 falls in octave 9 with
    // factor 64, so the multiplier is 32.
    dds.Set(ProgramDdsEvent::kMultiplier, octave.factor / 2);
    dds.Set(ProgramDdsEvent::kRate, m_chip_rate);
    SendEvent(E_Event_ProgramDDS, DEV_TX_DDS, dds.Data());
    // The answer comes back in the block that was sent, so the output can be read only after
    // SendEvent. The IQ block is then given twice this clock, and the transmit PLL the clock
    // itself.
    uint32_t dds_output = dds.Get(ProgramDdsEvent::kOutput);
    EventBlock iq;
    iq.Set(ProgramIqEvent::kRate, m_chip_rate);
    iq.Set(ProgramIqEvent::kClock, dds_output * 2);
    SendEvent(E_Event_ProgramIQ, DEV_TX_IQPHASE, iq.Data());
    SendWord(E_Event_SetClock, DEV_TX_PLL, dds_output);
    m_nominal_fsd = 0;
    if (config) {
        config->SetSpectralInversion(m_spectral_inversion);
        config->SetScrambleEnable(m_scrambler);
    }
    SendByte(E_Event_SetTxEncFlag, DEV_TX_CRYPT, m_transec != 0);
    SendByte(E_Event_SetTxAccSyncEnable, DEV_TX_CRYPT, true);
    if (config) {
        config->SetDataPreFetchTransecDelay(128);
        config->SetKeepAlive2();
    }
    ProgramFrequency();
    if (config)
        config->SetAttenuationMode(m_atten_mode);
    PrintLevel(0, "SetSOF [%d] delay[%d]\n", static_cast<int>(m_rx_symrate), 0);
    if (config) {
        config->TriggerModeChange();
        config->TriggerModeChange();
    }
    SendEvent(E_Event_ResetTxPll, DEV_TX_PLL, nullptr);
    if (config)
        config->SignalSymbolRateChange();
}

// The band is settled first because the carrier suppression request below and SetPowerLevel both
// read m_band_select. The suppression and imbalance events return their corrections in the block
// they were sent with, so each block is read after its SendEvent.
void ZentaTdmaTxCtrl::ProgramFrequency()
{
    m_last_iq_cal_freq = m_frequency;
    bool asked = false;
    m_band_select = HighBandWanted(&asked);
    // Reached when the filter or the override asks for the high band but the frequency is not
    // above the cutoff.
    if (!m_band_select && asked)
        PrintLevel(0, "Band select overridden\n");
    SendByte(E_Event_SetCmnCtrlTxBandSel, DEV_TX_EXPBRD, m_band_select);
    SendByte(E_Event_SetCmnCtrlFrcTxBndSel, DEV_TX_EXPBRD, true);

    EventBlock suppression;
    suppression.Set(CarrierSuppEvent::kBand, uint8_t{m_band_select});
    suppression.Set(CarrierSuppEvent::kBandedFrequency, m_frequency);
    SendEvent(E_Event_CptCarrierSupp, DEV_COMMON_EXT, suppression.Data());
    SendWord(E_Event_SetIDcOffset, DEV_TX_IQOFFSET,
             static_cast<uint32_t>(suppression.Get(CarrierSuppEvent::kBandedI)));
    SendWord(E_Event_SetQDcOffset, DEV_TX_IQOFFSET,
             static_cast<uint32_t>(suppression.Get(CarrierSuppEvent::kBandedQ)));

    // From here on GetRefClock and SetTxFrequency use 10 MHz, whatever ReloadBoard read from the
    // options.
    m_ref_clock = kReferenceClockHz;
    SendWord(E_Event_SetRefClock, DEV_TX_SYNTH, m_ref_clock);
    SendWord(E_Event_ProgSynth, DEV_TX_SYNTH, m_frequency);
    if (m_parked)
        ApplyParkedTxPower(kParkedPower);  // the parking power, not the minimum
    else
        ApplyTxPower(m_current_power, true);

    EventBlock imbalance;
    imbalance.Set(PhaseGainEvent::kFrequency, m_frequency);
    SendEvent(E_Event_CmpPhaseGainImb, DEV_COMMON_EXT, imbalance.Data());
    if (TxConfig* config = GetTxConfig())
        config->SetPredistortion(static_cast<uint32_t>(imbalance.Get(PhaseGainEvent::kPhase)),
                                 static_cast<uint32_t>(imbalance.Get(PhaseGainEvent::kGain)));
}

// Retunes a running carrier. Unlike ProgramFrequency, it gets the band, the DC offsets and the
// predistortion from a single calibration answer. A request made too early is dropped, not queued:
// the pending frequency does not change.
void ZentaTdmaTxCtrl::SetTxFrequency(uint32_t hz)
{
    if (!m_power_init_done) {
        PrintLevel(4, kTooEarly);
        return;
    }
    m_parked = false;
    m_frequency = hz;
    SendWord(E_Event_SetRefClock, DEV_TX_SYNTH, m_ref_clock);
    SendWord(E_Event_ProgSynth, DEV_TX_SYNTH, hz);
    EventBlock cal;
    cal.Set(FreqCalEvent::kFrequency, hz);
    SendEvent(E_Event_SetFreqCal, DEV_COMMON_EXT, cal.Data());
    // Stored before the power is applied, since SetPowerLevel puts m_band_select into its request.
    m_band_select = cal.Get(FreqCalEvent::kBandSelect) != 0;
    ApplyTxPower(m_current_power, true);
    SendByte(E_Event_SetCmnCtrlTxBandSel, DEV_TX_EXPBRD, m_band_select);
    SendWord(E_Event_SetIDcOffset, DEV_TX_IQOFFSET,
             static_cast<uint32_t>(int32_t{cal.Get(FreqCalEvent::kI)}));
    SendWord(E_Event_SetQDcOffset, DEV_TX_IQOFFSET,
             static_cast<uint32_t>(int32_t{cal.Get(FreqCalEvent::kQ)}));
    if (TxConfig* config = GetTxConfig())
        config->SetPredistortion(static_cast<uint32_t>(int32_t{cal.Get(FreqCalEvent::kPhase)}),
                                 static_cast<uint32_t>(int32_t{cal.Get(FreqCalEvent::kGain)}));
}

// Splits the power into a maximum and an attenuation below it, the latter at most 10 dB. With a
// maximum of 5, a power of 0 keeps the maximum and attenuates by 5; a power of -10 would need 15,
// so the effective maximum drops to 0 and the attenuation is 10.
void ZentaTdmaTxCtrl::SetPowerLevel(double power, uint32_t frequency, uint32_t modulation)
{
    if (!m_power_init_done) {
        PrintLevel(4, kTooEarly);
        return;
    }
    int headroom = SaturatingCast<int>(m_max_power - power);
    if (headroom > kMaxHeadroomDb) {
        m_effective_max_power = power + kMaxHeadroomDb;
        headroom = kMaxHeadroomDb;
    } else {
        m_effective_max_power = m_max_power;
    }
    EventBlock max;
    max.Set(DoubleArg::kValue, m_effective_max_power);
    SendEvent(E_Event_SetMaxPower, DEV_COMMON_EXT, max.Data());
    SendWord(E_Event_SetInitAtten, DEV_COMMON_EXT, static_cast<uint32_t>(headroom));
    EventBlock program;
    program.Set(ProgramPowerEvent::kPower, power);
    program.Set(ProgramPowerEvent::kFrequency, frequency);
    program.Set(ProgramPowerEvent::kPowerMode, uint8_t{m_power_mode});
    program.Set(ProgramPowerEvent::kBand, uint8_t{m_band_select});
    program.Set(ProgramPowerEvent::kBandedModulation, modulation);
    SendEvent(E_Event_ProgramPower, DEV_TX_POWER, program.Data());
}

// Sends just the new phase increment. The DDS, IQ and PLL clocks follow the new chip rate when
// ConfigureTransmitter next runs.
void ZentaTdmaTxCtrl::SetSymbolRate(uint32_t rate)
{
    m_symbol_rate = rate;
    m_chip_rate = rate * m_spreading_factor;
    SendWord(E_Event_SetInitPhaseInc, DEV_TX_IQPHASE, m_chip_rate);
}

void ZentaTdmaTxCtrl::StartCw()
{
    TxConfig* config = GetTxConfig();
    if (config)
        config->DisableBurst();
    // Saved before the modulation is overwritten, or StopCw would restore the test value.
    SaveModulation();
    m_modulation = kTxModNone;
    SendByte(E_Event_SetCmnCtrlFrcTxBndSel, DEV_TX_EXPBRD, true);
    SetPatterns(1, 1);
    m_cw = true;
    ApplyTxPower(m_current_power, true);
    // Bursts stay off during this wait, so the transmitter is forced on only after the pattern and
    // power have had 500 ms to settle.
    WaitMilliseconds(kSettleWaitMs);
    if (config) {
        config->SetForceTxEnable(1);
        config->EnableBurst();
    }
    m_settle_count = 0;
    m_settle = true;
    KeyLineIflPower(true);
}

void ZentaTdmaTxCtrl::StopCw()
{
    TxConfig* config = GetTxConfig();
    if (config)
        config->DisableBurst();
    RestoreModulation();
    SendByte(E_Event_SetCmnCtrlFrcTxBndSel, DEV_TX_EXPBRD, false);
    SetPatterns(0, 0);
    if (config) {
        config->SetForceTxEnable(0);
        config->EnableBurst();
    }
    // The modulation is already restored and the CW flag cleared when the power is applied again
    // for normal traffic.
    m_cw = false;
    ApplyTxPower(m_current_power, true);
    KeyLineIflPower(false);
}

// Keeps the modulation and the power as they are, so StopPn has nothing to restore beyond the two
// register flags. It does not raise the settle flag either.
void ZentaTdmaTxCtrl::StartPn()
{
    TxConfig* config = GetTxConfig();
    SendByte(E_Event_SetCmnCtrlFrcTxBndSel, DEV_TX_EXPBRD, true);
    if (config) {
        config->DisableBurst();
        config->SetInsertUncoded(1);
    }
    WaitMilliseconds(kSettleWaitMs);
    if (config) {
        config->SetForceTxEnable(1);
        config->EnableBurst();
    }
    m_pn = true;
    KeyLineIflPower(true);
}

void ZentaTdmaTxCtrl::StopPn()
{
    TxConfig* config = GetTxConfig();
    SendByte(E_Event_SetCmnCtrlFrcTxBndSel, DEV_TX_EXPBRD, false);
    if (config) {
        config->DisableBurst();
        config->SetForceTxEnable(0);
        config->SetInsertUncoded(0);
        config->EnableBurst();
    }
    m_pn = false;
    KeyLineIflPower(false);
}

void ZentaTdmaTxCtrl::StartSsb(bool low)
{
    TxConfig* config = GetTxConfig();
    uint32_t factor = ZentaOctaveOf(m_chip_rate).factor;
    if (config) {
        config->DisableBurst();
        // The factors are powers of two, so the division is exact: factor 64 gives 262144, and the
        // fallback factor 16384 gives 1024.
        config->SetInitPhaseInc(16777216u / factor);
    }
    SetSsbPatterns(low);
    WaitMilliseconds(kSettleWaitMs);
    if (config)
        config->SetForceTxEnable(1);
    m_settle_count = 0;
    m_settle = true;
    if (config)
        config->EnableBurst();
    KeyLineIflPower(true);
}

void ZentaTdmaTxCtrl::StopSsb()
{
    TdmaTxCtrl::StopSsb();
    KeyLineIflPower(false);
}

void ZentaTdmaTxCtrl::OnBoardTick()
{
    // The count stops once the flag is set. A delay of 2 fires on the second tick; a delay of 0 or
    // 1 fires on the first.
    if (!m_power_init_done && ++m_power_init_count >= m_power_init_delay) {
        m_power_init_done = true;
        // Must be cleared before ProgramFrequency, which would otherwise apply the parking power
        // in place of the pending one.
        m_parked = false;
        m_frequency = m_pending_frequency;
        m_current_power = m_pending_power;
        ProgramFrequency();
        PrintLevel(0, "Tx. Frequency [%lu]\tTx. Power = [%.2f]\n",
                   static_cast<unsigned long>(m_frequency), m_current_power);
    }
    RefreshBtpCounts();
}

// The count runs from 0 to 4 over four ticks, and the fifth clears the flag and resets the count
// for the next start.
void ZentaTdmaTxCtrl::OnSettleTick()
{
    if (!m_settle)
        return;
    if (m_settle_count == kSettleTicks) {
        m_settle = false;
        m_settle_count = 0;
    } else {
        ++m_settle_count;
    }
}

void ZentaTdmaTxCtrl::ReloadBoard(Options* options)
{
    unsigned int mhz = 10;
    GetOptionUInt(options ? options->GetGroup("ODU") : nullptr, "odu_tx_clk_ref", &mhz, 10);
    m_ref_clock = MegaHertzToHz(mhz);
    SendWord(E_Event_SetLfcRefClock, DEV_TX_LFC, m_ref_clock);

    Group* modem = options ? options->GetGroup("MODEM_PARAMETERS") : nullptr;
    GetOptionBool(modem, "power_mode", &m_power_mode, false);
    GetOptionBool(modem, "override_tx_band_select", &m_band_select_override, false);
    uint32_t cutoff = AskWord(E_Event_GetFreqBndCO, DEV_COMMON_EXT);
    // A cutoff of 0 counts as no answer, and the board's default is asked for. Either value is
    // just the default for tx_band_select_cutoff, which wins when it is configured.
    if (cutoff == 0)
        cutoff = AskWord(E_Event_GetTxBndPassCutoffDefFreq, DEV_COMMON_EXT);
    GetOptionUInt(modem, "tx_band_select_cutoff", &m_max_low_band_freq, cutoff);
    bool asked = false;
    // Judged on the configured frequency, as the parking values are set further down.
    // ProgramFrequency decides the band again for the frequency it programs.
    m_band_select = HighBandWanted(&asked);

    // Parked until the power-init countdown ends.
    m_pending_frequency = m_frequency;
    m_pending_power = m_current_power;
    // The configured values must be in the pending fields by now, because the parking values
    // overwrite them here. No tuning event is sent from this function.
    m_frequency = kParkedFrequency;
    m_current_power = kParkedPower;
    m_parked = true;
    PrintLevel(0, "Tx. Frequency [%lu]\tTx. Power = [%.2f]\n",
               static_cast<unsigned long>(m_frequency), m_current_power);
}

}  // namespace Corvane
