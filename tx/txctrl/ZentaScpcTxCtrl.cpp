/*
 * Runs the SCPC carrier of this board by turning the carrier fields into TxConfig register calls
 * and events to the synthesizer, DDS, IQ and power devices. Reading the options parks frequency
 * and power and keeps the wanted values aside until OnSecond has counted the power-up delay.
 * StartTx programs the carrier but leaves the modulator to OnTick, which enables it after a few
 * settling ticks. Test carriers record themselves in m_test_mode and in flags that OnTick reads.
 * Without a TxConfig the register calls are skipped and the events still go out.
 */
#include "tx/txctrl/ZentaScpcTxCtrl.h"

#include <cstring>

#include "config/Options.h"
#include "hw/ArgHelpers.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/ModemRole.h"
#include "hw/Wait.h"
#include "runtime/Print.h"
#include "runtime/Saturate.h"
#include "runtime/Writable.h"
#include "tx/txconfig/TxConfig.h"
#include "tx/txctrl/TxModulation.h"
#include "tx/txctrl/ZentaTdmaTxCtrl.h"

namespace Corvane {
namespace {

constexpr double kWatchdogOff = 210;
constexpr double kWatchdogOn = 0;
constexpr uint32_t kMaxAttenuation = 63;
constexpr uint32_t kAlcDacWithoutAlc = 65535;
constexpr int kMaxHeadroomDb = 10;
constexpr unsigned kSettleWaitMs = 500;
constexpr uint32_t kSettleTicks = 5;
constexpr uint32_t kTpcFrameBlocks = 4096;
constexpr double kCwLevel = 2044.0;
constexpr uint32_t kPacketCounterSpan = 65536;

// 312 E_Event_SetCWPttn: the I and Q selects and their DC levels.
constexpr Slot<uint32_t> kCwISelect{0};
constexpr Slot<uint32_t> kCwQSelect{8};
constexpr Slot<double> kCwILevel{16};
constexpr Slot<double> kCwQLevel{24};

// The power-up seconds and the packet counter's last reading, for the whole process.
uint32_t s_power_init_seconds = 0;
uint32_t s_last_packet_count = 0;

bool Is(const char* word, const char* name)
{
    return strcmp(word, name) == 0;
}

}  // namespace

// Rows hold pointers to ScpcTxCtrl members, hence the casts; calling one is valid only on an
// object that really is a ZentaScpcTxCtrl. The null row marks the end.
const ScpcTxCtrl::CommandRow ZentaScpcTxCtrl::kBoardCommands[] = {
    {"tx/band", "Tx Band Select", kCommissioningMask, false,
     static_cast<void (ScpcTxCtrl::*)(Writable&, int, char**)>(&ZentaScpcTxCtrl::BandCommand)},
    {"tx/alcdac", "Tx ALCD\tAC", kCommissioningMask, true,
     static_cast<void (ScpcTxCtrl::*)(Writable&, int, char**)>(&ZentaScpcTxCtrl::AlcDacCommand)},
    {"tx/atten", "Tx Atten\t", kCommissioningMask, true,
     static_cast<void (ScpcTxCtrl::*)(Writable&, int, char**)>(&ZentaScpcTxCtrl::AttenCommand)},
    // Changes the power programming: the administrator's.
    {"tx/powermode\t", "Tx Power Mode", kCommissioningMask, false,
     static_cast<void (ScpcTxCtrl::*)(Writable&, int, char**)>(&ZentaScpcTxCtrl::PowerModeCommand)},
    // Starts test carriers: the administrator's.
    {"tx/ssb", "Tx ssb Pattern", kCommissioningMask, false,
     static_cast<void (ScpcTxCtrl::*)(Writable&, int, char**)>(&ZentaScpcTxCtrl::SsbCommand)},
    {nullptr, nullptr, 0, false, nullptr},
};

void ZentaScpcTxCtrl::ResetProcessCounters()
{
    s_power_init_seconds = 0;
    s_last_packet_count = 0;
}

bool ZentaScpcTxCtrl::IsNcrLocked()
{
    return AskByte(E_Event_GetNCRLockStatus, DEV_RX1_EXPPCI);
}

// Cuts the modulator first, then lets FindAlcDac raise the attenuation to its maximum, so the
// level search runs after the modulator enable is gone. The watchdog goes to its off setting last.
void ZentaScpcTxCtrl::StopTx(bool mode_change)
{
    TxConfig* config = GetTxConfig();
    if (config)
        config->SetModTxEnable(0);
    FindAlcDac();
    if (mode_change && config)
        config->TriggerModeChange();
    DisableBackplaneSof();
    if (config)
        config->SetWatchdog(0, kWatchdogOff);
}

// Does not enable the modulator itself: it sets m_settle, and OnTick enables it on the fifth
// settling tick, after synthesizer and power have been programmed.
void ZentaScpcTxCtrl::StartTx()
{
    TxConfig* config = GetTxConfig();
    DisableBackplaneSof();
    if (config)
        config->TriggerModeChange();
    if (!ModemIsTransmitRole())
        return;
    if (m_standby || !m_activated) {
        if (config)
            config->SetModTxEnable(0);
        FindAlcDac();
        return;
    }
    m_settle = true;
    ResetUcpFrequency(true);
    SendWord(E_Event_SetRefClock, DEV_TX_SYNTH, m_ref_clock);
    SendWord(E_Event_ProgSynth, DEV_TX_SYNTH, m_frequency);
    ResetUcpFrequency(false);
    SetTxPower(m_tx_power);
    if (config)
        config->SetWatchdog(kWatchdogRunning, kWatchdogOn);
}

// Has to run after m_tx_power and m_frequency hold the configured values, because it saves them as
// pending and then overwrites them with the parked pair.
void ZentaScpcTxCtrl::ReadBoardOptions(Options* options)
{
    Group* modem = options ? options->GetGroup("MODEM_PARAMETERS") : nullptr;
    m_ref_clock = ModemReferenceClock(options);
    GetOptionBool(modem, "power_mode", &m_power_mode, false);
    // The cutoff is looked up in three steps: the band cutoff event, the default when that answers
    // 0, and tx_band_select_cutoff from the options over either.
    uint32_t cutoff = AskWord(E_Event_GetFreqBndCO, DEV_COMMON_EXT);
    if (cutoff == 0)
        cutoff = AskWord(E_Event_GetTxBndPassCutoffDefFreq, DEV_COMMON_EXT);
    unsigned int value = cutoff;
    GetOptionUInt(modem, "tx_band_select_cutoff", &value, cutoff);
    m_band_select_cutoff = value;
    PrintLevel(0, "Transmit Band Select CutOff Frequency = %lu\n",
               static_cast<unsigned long>(m_band_select_cutoff));
    // Parked until the power-up delay has passed.
    m_pending_power = m_tx_power;
    m_pending_frequency = m_frequency;
    m_power_init_done = false;
    m_parked = true;
    m_tx_power = kParkedPower;
    m_frequency = kParkedFrequency;
    PrintLevel(0, "Tx. Frequency [%lu]\tTx. Power = [%.2f]\n",
               static_cast<unsigned long>(kParkedFrequency), kParkedPower);
}

bool ZentaScpcTxCtrl::ReadClockOptions(Options* options)
{
    m_ref_clock = OduReferenceClock(options);
    SendWord(E_Event_SetLfcRefClock, DEV_TX_LFC, m_ref_clock);
    unsigned int delay = 10;
    GetOptionUInt(options ? options->GetGroup("MODEM_PARAMETERS") : nullptr,
                  "freq_power_init_timer", &delay, 10);
    m_power_init_delay = delay;
    return true;
}

// The answer to this event is used as a clock rate and not as a lock flag: ProgramIQ receives it,
// and ReadUcpPhaseInc scales a phase increment by it.
uint32_t ZentaScpcTxCtrl::DdsClock()
{
    return AskWord(E_Event_GetNCRLock, DEV_TX_DDS);
}

// Works from the stored fields, so rates, coding and spreading must be set before the call. The
// test carrier is restarted last, on the finished setup.
void ZentaScpcTxCtrl::ReConfigureModem()
{
    TxConfig* config = GetTxConfig();
    PrintLevel(4, "ZentaScpcTxCtrl::ReConfigureModem::1::%u\n", static_cast<unsigned>(GetAlcDac()));
    if (config) {
        config->SetEncryption(m_transec_mode, m_transec_segment);
        config->SetOctave(ZentaOctaveOf(m_chip_rate).octave);
    }
    if (!Is2D16S()) {
        if (config) {
            config->SetModulation(ModulationRegister());
            config->SetCodeSelect(CodeSelect());
        }
    } else {
        Program2D16S();
    }
    if (config) {
        config->SetModulatorOptions(m_scrambler, m_spectral_inversion,
                                    static_cast<uint32_t>(m_test_mode));
        config->DeselectFllClock();
    }

    uint32_t dds_clock = DdsClock();
    PrintLevel(0, "\nINSIDE RMT'S DDS IN SCPC TX\n");
    SendWord(E_Event_ProgramFixedDDS, DEV_TX_DDS, m_chip_rate);
    SendWord(E_Event_SetInitPhaseInc, DEV_TX_IQPHASE, m_chip_rate);
    EventBlock iq;
    iq.Set(ProgramIqEvent::kRate, m_chip_rate);
    iq.Set(ProgramIqEvent::kClock, dds_clock);
    SendEvent(E_Event_ProgramIQ, DEV_TX_IQPHASE, iq.Data());
    SendEvent(E_Event_ResetModemLogic, DEV_TX_PLL, nullptr);
    // SetTpc gets what the frame leaves of 4096 blocks: 16 FEC blocks per frame give 4096 - 16 =
    // 4080.
    if (config)
        config->SetTpc(kTpcFrameBlocks - m_fec_blocks_per_frame, 1);

    if (config) {
        if (m_ss_enabled && m_spreading_factor != 0) {
            config->SetSpreadEnable(1);
            // Computed in double, so the product cannot overflow 32 bits before the division. A
            // block size of 100, 16 blocks and a code rate value of 4 give 100 * 16 * 8 / 4 =
            // 3200. A code rate of 0 would divide by zero, so the period is then not written.
            if (m_code_rate != 0)
                config->SetSpreadUwPeriod(SaturatingCast<uint32_t>(
                    static_cast<double>(m_block_size) * m_fec_blocks_per_frame * 8 / m_code_rate));
        } else {
            config->SetSpreadEnable(0);
        }
        // Sent as factor minus one, also when spreading is off: a factor of 1 goes out as 0 and 4
        // as 3.
        config->SetSpreadFactor(m_spreading_factor - 1);
    }

    SelectTxBand();
    SendEvent(E_Event_ResetTxPll, DEV_TX_PLL, nullptr);

    RestartTestCarrier();
}

void ZentaScpcTxCtrl::SelectTxBand()
{
    // The override lasts for one call: it keeps the band the console chose, and the next call goes
    // back to comparing the frequency with the cutoff. A frequency equal to the cutoff counts as
    // band 1.
    if (m_band_override)
        m_band_override = false;
    else
        m_band = m_frequency >= m_band_select_cutoff ? 1 : 0;
    bool filter = AskByte(E_Event_GetInstance_GetTxBndPasFltr, DEV_COMMON_EXT);
    if (m_band == 1 && !filter && m_frequency > GetMaxLowBandFreq()) {
        m_band = 0;
        PrintLevel(0, "Wideband Transmit not supported on this board!!!\n");
    }
    SendByte(E_Event_SetCmnCtrlTxBandSel, DEV_TX_EXPBRD, m_band != 0);

    EventBlock suppression;
    suppression.Set(CarrierSuppEvent::kBand, m_band);
    suppression.Set(CarrierSuppEvent::kBandedFrequency, m_frequency);
    SendEvent(E_Event_CptCarrierSupp, DEV_COMMON_EXT, suppression.Data());
    SendWord(E_Event_SetIDcOffset, DEV_TX_IQOFFSET,
             static_cast<uint32_t>(suppression.Get(CarrierSuppEvent::kBandedI)));
    SendWord(E_Event_SetQDcOffset, DEV_TX_IQOFFSET,
             static_cast<uint32_t>(suppression.Get(CarrierSuppEvent::kBandedQ)));

    // ProgramPower carries the band, so the power is programmed again after each band choice, even
    // when the level is unchanged.
    SetTxPower(m_tx_power);

    EventBlock imbalance;
    imbalance.Set(PhaseGainEvent::kFrequency, m_frequency);
    SendEvent(E_Event_CmpPhaseGainImb, DEV_COMMON_EXT, imbalance.Data());
    if (TxConfig* config = GetTxConfig())
        config->SetPredistortion(static_cast<uint32_t>(imbalance.Get(PhaseGainEvent::kPhase)),
                                 static_cast<uint32_t>(imbalance.Get(PhaseGainEvent::kGain)));
}

// Limits the request, stores it in m_tx_power and programs it together with frequency, band, mode
// and modulation, so those fields must be current before the call. The uplink attenuation is held
// in reset meanwhile.
void ZentaScpcTxCtrl::SetTxPower(double dbm)
{
    TxConfig* config = GetTxConfig();
    ResetUcpAttenuation(true);
    double p = dbm > m_configured_max_power ? m_configured_max_power : dbm;
    // The parked level may lie below m_min_power, so it is exempt from the minimum, but only while
    // m_parked is set and the caller asked for exactly that value.
    const double floor = m_parked && dbm == kParkedPower ? kParkedPower : m_min_power;
    m_tx_power = p < floor ? floor : p;
    if (config)
        config->SetAlcCalSelect(ModemHasAlc() ? 0 : 1);
    // Headroom is the distance below the configured maximum, limited to 10 dB. With a maximum of
    // 0, a power of -4 keeps the current maximum at 0 with headroom 4; a power of -25 lowers the
    // current maximum to -15 with headroom 10.
    int headroom = SaturatingCast<int>(m_configured_max_power - m_tx_power);
    if (headroom < kMaxHeadroomDb + 1) {
        m_current_max_power = m_configured_max_power;
    } else {
        m_current_max_power = m_tx_power + kMaxHeadroomDb;
        headroom = kMaxHeadroomDb;
    }
    SendWord(E_Event_SetInitAtten, DEV_COMMON_EXT, static_cast<uint32_t>(headroom));
    EventBlock program;
    program.Set(ProgramPowerEvent::kPower, m_tx_power);
    program.Set(ProgramPowerEvent::kFrequency, m_frequency);
    program.Set(ProgramPowerEvent::kPowerMode, uint8_t{m_power_mode});
    program.Set(ProgramPowerEvent::kBand, m_band);
    program.Set(ProgramPowerEvent::kBandedModulation, m_modulation);
    SendEvent(E_Event_ProgramPower, DEV_TX_POWER, program.Data());
    ResetUcpAttenuation(false);
}

// Attenuation goes to 63 before the search and nothing here lowers it again, which is why StopTx
// and a StartTx in standby end with this call. Without ALC there is nothing to search, and the DAC
// gets the fixed 65535.
void ZentaScpcTxCtrl::FindAlcDac()
{
    TxConfig* config = GetTxConfig();
    SetAttenuation(kMaxAttenuation);
    if (ModemHasAlc()) {
        if (config)
            config->SetAlcCalSelect(0);
        EventBlock find;
        find.Set(FindAlcDacEvent::kFrequency, m_frequency);
        find.Set(FindAlcDacEvent::kHighBand, m_band);
        SendEvent(E_Event_FndAlcDac, DEV_COMMON_EXT, find.Data());
        SetAlcDac(static_cast<uint32_t>(find.Get(FindAlcDacEvent::kResult)));
    } else {
        if (config)
            config->SetAlcCalSelect(1);
        SetAlcDac(kAlcDacWithoutAlc);
    }
}

// ---- test carriers

void ZentaScpcTxCtrl::StartCw()
{
    TxConfig* config = GetTxConfig();
    // Must be saved before m_modulation changes. Starting CW or PN on top of one another would
    // save the test modulation, and the stop would then restore that instead of the carrier's own.
    m_saved_modulation = m_modulation;
    m_test_mode = kTestCw;
    m_modulation = kTxModNone;
    if (config)
        config->SetModTxEnable(1);
    EventBlock pattern;
    pattern.Set(kCwISelect, 1u);
    pattern.Set(kCwQSelect, 1u);
    pattern.Set(kCwILevel, kCwLevel);
    pattern.Set(kCwQLevel, kCwLevel);
    SendEvent(E_Event_SetCWPttn, DEV_TX_IQPATTERN, pattern.Data());
    WaitMilliseconds(kSettleWaitMs);
    if (config)
        config->SetModForceTxEnable(1);
    m_cw = true;
}

// Needs an earlier StartCw, since it restores the modulation saved there. The normal modulator
// enable is turned off along with the forced one.
void ZentaScpcTxCtrl::StopCw()
{
    TxConfig* config = GetTxConfig();
    m_modulation = m_saved_modulation;
    m_test_mode = kTestNone;
    EventBlock pattern;
    SendEvent(E_Event_SetCWPttn, DEV_TX_IQPATTERN, pattern.Data());
    if (config) {
        config->SetModTxEnable(0);
        config->SetModForceTxEnable(0);
    }
    m_cw = false;
}

void ZentaScpcTxCtrl::StartPn()
{
    TxConfig* config = GetTxConfig();
    if (config)
        config->SetModTxEnable(1);
    m_saved_modulation = m_modulation;
    m_test_mode = kTestPn;
    m_modulation = kTxModBpsk;
    SelectPnData(1);
    WaitMilliseconds(kSettleWaitMs);
    if (config)
        config->SetModForceTxEnable(1);
    m_pn = true;
    // Clearing the count gives a full five ticks, after which OnTick enables the modulator again
    // and, as m_pn is set, forces it on.
    m_settle_count = 0;
    m_settle = true;
}

void ZentaScpcTxCtrl::StopPn()
{
    TxConfig* config = GetTxConfig();
    if (config) {
        config->SetModTxEnable(0);
        config->SetModForceTxEnable(0);
    }
    m_test_mode = kTestNone;
    m_modulation = m_saved_modulation;
    DeselectPnData(0);
    m_pn = false;
}

// A chip rate outside the octave table takes the last row's interpolation factor.
void ZentaScpcTxCtrl::StartSsb(bool low)
{
    TxConfig* config = GetTxConfig();
    m_test_mode = low ? kTestSsbLow : kTestSsbHigh;
    if (config) {
        config->DisableBurst();
        config->SetModTxEnable(1);
        // The increment is 2^24 divided by the interpolation factor; a factor of 4 gives 4194304.
        config->SetInitPhaseInc(16777216u / ZentaOctaveOf(m_chip_rate).factor);
    }
    SendWord(E_Event_SetIPI, DEV_TX_IQPHASE, m_chip_rate);
    SendWord(E_Event_SetIPatternSel, DEV_TX_IQPATTERN, low ? 2 : 3);
    SendWord(E_Event_SetQPatternSel, DEV_TX_IQPATTERN, low ? 3 : 2);
    WaitMilliseconds(kSettleWaitMs);
    if (config)
        config->SetModForceTxEnable(1);
    m_settle_count = 0;
    m_settle = true;
    m_ssb = true;
    if (config)
        config->EnableBurst();
}

// Leaves m_modulation alone, because StartSsb does not change it.
void ZentaScpcTxCtrl::StopSsb()
{
    TxConfig* config = GetTxConfig();
    m_test_mode = kTestNone;
    if (config) {
        config->SetModTxEnable(0);
        config->SetModForceTxEnable(0);
    }
    SendWord(E_Event_SetIPI, DEV_TX_IQPHASE, m_chip_rate);
    SendWord(E_Event_SetIPatternSel, DEV_TX_IQPATTERN, 0);
    SendWord(E_Event_SetQPatternSel, DEV_TX_IQPATTERN, 0);
    m_ssb = false;
}

// ---- uplink control, level control

void ZentaScpcTxCtrl::ResetUcpAttenuation(bool flag)
{
    TxConfig* config = GetTxConfig();
    if (!config)
        return;
    // True enters reset and also clears the attenuation steps; false only releases it. SetTxPower
    // and SetAttenuation use the two as a pair, so steps set before them are dropped.
    config->ResetUcpAttenuation(flag);
    if (flag)
        config->SetUcpAttenuationSteps(0);
}

void ZentaScpcTxCtrl::ResetUcpFrequency(bool flag)
{
    if (TxConfig* config = GetTxConfig())
        config->ResetUcpFrequency(flag);
}

void ZentaScpcTxCtrl::SetAttenuation(uint32_t value)
{
    ResetUcpAttenuation(true);
    SendWord(E_Event_SetAttn, DEV_TX_POWER, value);
    ResetUcpAttenuation(false);
    if (TxConfig* config = GetTxConfig())
        config->TriggerModeChange();
}

void ZentaScpcTxCtrl::SetAlcDac(uint32_t value)
{
    SendWord(E_Event_SetAlcdac, DEV_TX_POWER, value);
    if (TxConfig* config = GetTxConfig())
        config->TriggerModeChange();
}

uint32_t ZentaScpcTxCtrl::GetAlcDac()
{
    return AskWord(E_Event_GetAlcdac, DEV_TX_POWER);
}

uint32_t ZentaScpcTxCtrl::GetAttenuation()
{
    TxConfig* config = GetTxConfig();
    return config ? config->GetUcpAttenuationAmount() : 0;
}

void ZentaScpcTxCtrl::SelectPnData(uint32_t value)
{
    if (TxConfig* config = GetTxConfig())
        config->SetDataSelect(value);
    m_pn = true;
}

void ZentaScpcTxCtrl::DeselectPnData(uint32_t value)
{
    if (TxConfig* config = GetTxConfig())
        config->SetDataSelect(value);
    m_pn = false;
}

bool ZentaScpcTxCtrl::GetHubSatDelay(uint32_t* delay)
{
    TxConfig* config = GetTxConfig();
    *delay = config ? config->GetHubSatDelay() : 0;
    return true;
}

// Converts the low 28 bits, read as a signed number, to Hz as a fraction of the DDS clock over
// 2^28. With a 100 MHz clock, 0x04000000 gives 25 MHz and 0x0C000000 gives -25 MHz.
bool ZentaScpcTxCtrl::ReadUcpPhaseInc(double* hz)
{
    TxConfig* config = GetTxConfig();
    uint32_t raw = config ? config->GetUcpPhaseInc() : 0;
    *hz = SignExtend(raw & 0x0FFFFFFFu, 28) * static_cast<double>(DdsClock()) / 268435456.0;
    return true;
}

// ---- periodic work

void ZentaScpcTxCtrl::OnSecond()
{
    RefreshBtpCounts();
    // Counting stops once the pending values are applied. Starting from 0 with a delay of 10, the
    // tenth call passes, since the count is raised before it is compared.
    if (m_power_init_done)
        return;
    // A delay of 0 applies the pending values at the first second.
    if (m_power_init_delay != 0 && ++s_power_init_seconds != m_power_init_delay)
        return;
    m_power_init_done = true;
    // Cleared before Retune, so that a SetTxPower from here on applies the normal minimum.
    m_parked = false;
    m_frequency = m_pending_frequency;
    m_tx_power = m_pending_power;
    Retune();
    PrintLevel(4, "Tx. Frequency [%lu]\tTx. Power = [%.2f]\n",
               static_cast<unsigned long>(m_frequency), m_tx_power);
}

void ZentaScpcTxCtrl::OnFrequencyAssigned()
{
    // Keeps a frequency assigned during the power-up delay: without this, OnSecond would overwrite
    // it with the one saved from the options.
    if (m_parked)
        m_pending_frequency = m_frequency;
}

void ZentaScpcTxCtrl::OnTick()
{
    TxConfig* config = GetTxConfig();
    // The counter is 16 bits wide, so a lower reading is taken as a wrap: from 65530 to 4 adds 4 +
    // 65536 - 65530 = 10 packets.
    uint32_t count = config ? config->GetTxPacketCount() & 0xFFFFu : 0;
    if (count < s_last_packet_count)
        m_tx_packets += count + kPacketCounterSpan - s_last_packet_count;
    else
        m_tx_packets += count - s_last_packet_count;
    s_last_packet_count = count;
    if (config)
        config->SetWatchdogCount(kWatchdogRunning);
    if (!m_settle || ++m_settle_count < kSettleTicks)
        return;
    m_settle = false;
    m_settle_count = 0;
    if (config) {
        config->SetModTxEnable(1);
        if (m_cw || m_ssb || m_pn)
            config->SetModForceTxEnable(1);
    }
}

// ---- console

void ZentaScpcTxCtrl::AddBoardCommands()
{
    static bool registered = false;
    RegisterCommands(kBoardCommands, &registered);
}

void ZentaScpcTxCtrl::BandCommand(Writable& out, int argc, char** argv)
{
    if (argc == 1) {
        out.Printf("tx band %u\n", static_cast<unsigned>(m_band));
        return;
    }
    if (argc == 2 && (Is(argv[1], "0") || Is(argv[1], "1"))) {
        uint8_t band = Is(argv[1], "1") ? 1 : 0;
        // Asking for the band already in use does nothing. Otherwise the override must be set
        // first, or SelectTxBand would choose by frequency again and drop the request.
        if (band != m_band) {
            m_band = band;
            m_band_override = true;
            SelectTxBand();
        }
        return;
    }
    out.Printf("Usage: tx band 0|1\n");
}

void ZentaScpcTxCtrl::AlcDacCommand(Writable& out, int argc, char** argv)
{
    const char* usage = "Usage: tx alcdac <value>\n";
    if (argc > 2)
        out.Printf("%s", usage);
    if (argc == 1) {
        out.Printf("Tx alcdac %u\n", static_cast<unsigned>(GetAlcDac()));
        return;
    }
    int value = 0;
    if (Is(argv[1], "help") || !ParseIntArg(argv[1], &value)) {
        out.Printf("%s", usage);
        return;
    }
    SetAlcDac(static_cast<uint32_t>(value));
    out.Printf("Tx alcdac %u\n", static_cast<unsigned>(value));
}

void ZentaScpcTxCtrl::AttenCommand(Writable& out, int argc, char** argv)
{
    // The check comes before the arguments are looked at, so showing the attenuation is refused as
    // well as setting it.
    if (!CliCheck(out))
        return;
    const char* usage = "Usage: tx atten <value>\n";
    if (argc > 2)
        out.Printf("%s", usage);
    if (argc == 1) {
        out.Printf("Tx Atten %u \n", static_cast<unsigned>(GetAttenuation()));
        return;
    }
    int value = 0;
    if (Is(argv[1], "help") || !ParseIntArg(argv[1], &value)) {
        out.Printf("%s", usage);
        return;
    }
    SetAttenuation(static_cast<uint32_t>(value));
    out.Printf("Tx Atten %u\n", static_cast<unsigned>(value));
}

void ZentaScpcTxCtrl::PowerModeCommand(Writable& out, int argc, char** argv)
{
    if (argc == 2) {
        const char* word = argv[1];
        // There are two refusals: a word with other characters, such as fast, is reported as
        // invalid, while 2 or 1.0 passes this test and gets the usage text. Neither changes the
        // mode.
        if (strspn(word, "0123456789.") != strlen(word)) {
            out.Printf("Invalid character in input: %s\n", word);
            return;
        }
        if (Is(word, "0")) {
            // Only stored here; it reaches the power device with the next ProgramPower that
            // SetTxPower sends.
            m_power_mode = false;
        } else if (Is(word, "1")) {
            m_power_mode = true;
        } else {
            out.Printf("Usage: tx power mode 0|1\n");
            return;
        }
    }
    out.Printf("Tx Power Mode = %s\n", m_power_mode ? "fast" : "slow");
}

void ZentaScpcTxCtrl::SsbCommand(Writable& out, int argc, char** argv)
{
    if (argc == 2 && Is(argv[1], "high")) {
        // Refuses while a different test carrier runs, so StartSsb does not take over its
        // patterns; the same sideband may be started again.
        if (m_test_mode == kTestPn || m_test_mode == kTestCw || m_test_mode == kTestSsbLow)
            out.Printf("%s is currently running\r\n",
                       m_test_mode == kTestPn ? "PN" : m_test_mode == kTestCw ? "CW" : "SSB Low");
        else
            StartSsb(false);
    } else if (argc == 2 && Is(argv[1], "low")) {
        if (m_test_mode == kTestPn || m_test_mode == kTestCw || m_test_mode == kTestSsbHigh)
            out.Printf("%s is currently running\r\n",
                       m_test_mode == kTestPn ? "PN" : m_test_mode == kTestCw ? "CW" : "SSB Hi");
        else
            StartSsb(true);
    } else if (argc == 2 && Is(argv[1], "off")) {
        StopSsb();
    } else {
        out.Printf("Usage: tx ssb high/low/off\n");
    }
}

}  // namespace Corvane
