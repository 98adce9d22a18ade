#include "tx/txctrl/OstroTdmaTxCtrl.h"

#include "config/Options.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/HwConsole.h"
#include "hw/Wait.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"
#include "tx/txconfig/TxConfig.h"
#include "tx/txctrl/TxModulation.h"

namespace Corvane {
namespace {

constexpr uint32_t kTenMhz = 10000000;
constexpr uint32_t kFiftyMhz = 50000000;
constexpr uint32_t kPredistorterUnity = 16384;
constexpr uint32_t kOstroFrameTicks = 3375000;
constexpr unsigned kAttenuatorSettleMs = 250;
constexpr unsigned kSynthesizerSettleUs = 250;

void RefClkBody(void*, Writable& out, int argc, char** argv)
{
    if (auto* control = dynamic_cast<OstroTdmaTxCtrl*>(TxCtrl::ConsoleControl()))
        control->RefClkCommand(out, argc, argv);
}

}  // namespace

bool OstroTdmaTxCtrl::IsNcrLocked()
{
    return AskByte(E_Event_GetNCRLockStatus, DEV_RX1_RXCTRL);
}

void OstroTdmaTxCtrl::BandSelect(uint32_t debug_enable)
{
    bool high = HighBand();
    if (TxConfig* config = GetTxConfig())
        config->SetBandSelect(high, !high, debug_enable);
}

void OstroTdmaTxCtrl::ConfigureTransmitter()
{
    TxConfig* config = GetTxConfig();
    if (config)
        config->SetCtrlMute(1);
    m_last_iq_cal_freq = 0;
    SendWord(E_Event_ProgramFixedDDS, DEV_TX_DDS, m_chip_rate);
    SendWord(E_Event_SetInitPhaseInc, DEV_TX_IQPHASE, m_chip_rate);
    m_nominal_fsd = 0;
    if (config)
        config->SetScrambleEnable(m_scrambler);
    UpdateIqCalibration(m_frequency);
    if (config)
        config->SetSpectralInversion(m_spectral_inversion);
    ApplyTxPower(m_current_power, true);
    if (config) {
        config->SetKeepAlive2();
        config->SetSpiClockDivider(m_spi_clock_divider);
        config->DisableBurst();
        config->SetBandSelect(0, 0, 0);
    }
    SendWord(E_Event_ProgramAdrf6755Synthesizer, DEV_TX_ADRF6755, m_frequency);
    WaitMicroseconds(kSynthesizerSettleUs);
    if (m_cli)
        BandSelect(1);
    if (config) {
        config->EnableBurst();
        config->SetPredistorter(0, kPredistorterUnity);
    }
}

void OstroTdmaTxCtrl::SetSymbolRate(uint32_t rate)
{
    m_symbol_rate = rate;
    m_chip_rate = rate * m_spreading_factor;
    PrintLevel(5, "OstroTdmaTxCtrl SetSymbolRate symbol_rate =%lu m_chip_rate=%lu\n",
               static_cast<unsigned long>(m_symbol_rate), static_cast<unsigned long>(m_chip_rate));
    SendWord(E_Event_SetInitPhaseInc, DEV_TX_IQPHASE, m_chip_rate);
    if (m_ssb_active)
        StartSsb(m_ssb_low);
}

void OstroTdmaTxCtrl::SetPowerLevel(double power, uint32_t frequency, uint32_t modulation)
{
    EventBlock atten;
    atten.Set(ComputeAttenEvent::kFrequencyDouble, static_cast<double>(frequency));
    atten.Set(ComputeAttenEvent::kPower, power);
    atten.Set(ComputeAttenEvent::kModCode, static_cast<int32_t>(modulation));
    atten.Set(ComputeAttenEvent::kBand, int32_t{frequency > kHighBandAboveHz});
    SendEvent(E_Event_ComputeAtten, DEV_COMMON_EXT, atten.Data());
    WaitMilliseconds(kAttenuatorSettleMs);
    EventBlock steps;
    steps.Set(Slots::kHalf0, static_cast<uint16_t>(atten.Get(ComputeAttenEvent::kFirst)));
    SendEvent(E_Event_SetAdrf6755Attenuator, DEV_TX_ADRF6755, steps.Data());
    if (TxConfig* config = GetTxConfig())
        config->SetHalfDbAttenuation(atten.Get(ComputeAttenEvent::kHalfStep));
}

void OstroTdmaTxCtrl::UpdateIqCalibration(uint32_t frequency)
{
    if (!IqCalibrationDue(frequency))
        return;
    ApplyDcOffsets();
    if (TxConfig* config = GetTxConfig())
        config->SetPredistorter(0, kPredistorterUnity);
}

// The CW carrier on or off: the same steps, with the patterns, the band-select debug line
// and the forced transmit set or cleared. The modulation 9 holds while the carrier is on.
void OstroTdmaTxCtrl::Cw(bool on)
{
    TxConfig* config = GetTxConfig();
    if (config) {
        config->DisableBurst();
        config->SetPredistorter(0, kPredistorterUnity);
    }
    SendWord(E_Event_SetIDcOffset, DEV_TX_IQOFFSET, 0);
    SendWord(E_Event_SetQDcOffset, DEV_TX_IQOFFSET, 0);
    SetPatterns(on, on);
    if (on) {
        SaveModulation();
        m_modulation = kTxModInvalid;
    } else {
        RestoreModulation();
    }
    BandSelect(on);
    if (config) {
        config->SetForceTxEnable(on);
        config->EnableBurst();
    }
    m_cw = on;
    ApplyTxPower(m_current_power, true);
}

void OstroTdmaTxCtrl::StartCw()
{
    Cw(true);
}
void OstroTdmaTxCtrl::StopCw()
{
    Cw(false);
}

void OstroTdmaTxCtrl::StartPn()
{
    TxConfig* config = GetTxConfig();
    if (config) {
        config->DisableBurst();
        config->SetCtrlMute(0);
        config->SetInsertUncoded(1);
    }
    BandSelect(1);
    if (config) {
        config->SetForceTxEnable(1);
        config->EnableBurst();
    }
    m_pn = true;
}

void OstroTdmaTxCtrl::StopPn()
{
    TxConfig* config = GetTxConfig();
    if (config) {
        config->DisableBurst();
        config->SetCtrlMute(1);
        config->SetInsertUncoded(0);
    }
    BandSelect(0);
    if (config) {
        config->SetForceTxEnable(0);
        config->EnableBurst();
    }
    m_pn = false;
}

void OstroTdmaTxCtrl::StartSsb(bool low)
{
    TxConfig* config = GetTxConfig();
    m_ssb_active = true;
    m_ssb_low = low;
    if (config)
        config->DisableBurst();
    SendWord(E_Event_ProgramSSBIQ, DEV_TX_IQPHASE, m_chip_rate);
    ApplyTxPowerAs(kTxModSsb);
    SetSsbPatterns(low);
    if (config) {
        config->SetForceTxEnable(1);
        config->EnableBurst();
    }
}

void OstroTdmaTxCtrl::GetRefClock(double* hz)
{
    *hz = GetTxConfig() ? GetTxConfig()->GetRefClockFrequency() : 0.0;
}

void OstroTdmaTxCtrl::ApplyKeyLine(bool on)
{
    if (TxConfig* config = GetTxConfig())
        config->SetKeyLine(on);
}

void OstroTdmaTxCtrl::ApplyHalfDbAttenuation(bool on)
{
    if (TxConfig* config = GetTxConfig())
        config->SetHalfDbAttenuation(on);
}

void OstroTdmaTxCtrl::SetRefClock(uint32_t hz)
{
    if (hz == m_ref_clock)
        return;
    m_ref_clock = hz;
    TxConfig* config = GetTxConfig();
    if (config) {
        if (hz == kTenMhz)
            config->SelectRef10MHz();
        else
            config->SelectRef50MHz();
    }
    SendWord(E_Event_SetAdrf6755RefClock, DEV_TX_ADRF6755, hz);
    SendWord(E_Event_SetTxRefClock, DEV_TX_ODU, hz);
    SendWord(E_Event_SetLfcRefClock, DEV_TX_LFC, hz);
    if (config) {
        config->DisableBurst();
        config->SetBandSelect(0, 0, 0);
    }
    SendEvent(E_Event_InitAdrf6755, DEV_TX_ADRF6755, nullptr);
    if (config) {
        config->SetBandSelect(1, 0, 0);
        config->EnableBurst();
    }
    SendWord(E_Event_ProgramAdrf6755Synthesizer, DEV_TX_ADRF6755, m_frequency);
}

void OstroTdmaTxCtrl::ReloadBoard(Options* options)
{
    Group* modem = options ? options->GetGroup("MODEM_PARAMETERS") : nullptr;
    unsigned short divider = 4;
    GetOptionUShort(modem, "spi_clock_divider", &divider, 4);
    m_spi_clock_divider = divider;

    unsigned int mhz = 10;
    GetOptionUInt(options ? options->GetGroup("ODU") : nullptr, "odu_tx_clk_ref", &mhz, 10);
    uint32_t reference = MegaHertzToHz(mhz);
    if (mhz == 10) {
        if (!AskByte(E_Event_IsTenMhzCapable, DEV_COMMON_EXT)) {
            PrintLevel(0, "Error 10M clock is not supported, forcing to 50M\n");
            reference = kFiftyMhz;
        }
    } else if (!AskByte(E_Event_IsFiftyMhzCapable, DEV_COMMON_EXT)) {
        PrintLevel(0, "Error 50M clock is not supported, forcing to 10M\n");
        reference = kTenMhz;
    }
    SetRefClock(reference);

    m_frame_duration = kOstroFrameTicks;  // whatever [TIMEPLAN] frame_duration says
    uint32_t cutoff = AskWord(E_Event_GetTxBndPassCutoffDefFreq, DEV_COMMON_EXT);
    unsigned int cutoff_mhz = 0;
    if (GetOptionUInt(modem, "tx_band_select_cutoff", &cutoff_mhz, 0))
        m_max_low_band_freq = MegaHertzToHz(cutoff_mhz);
    else
        m_max_low_band_freq = cutoff;
}

void OstroTdmaTxCtrl::AddBoardCommands()
{
    static bool registered = false;  // the command tree keeps a command for good
    if (!registered)
        registered = RegisterHwCommand("tx/refclk", "Tx Ref Clock", kCommissioningMask, true,
                                       RefClkBody, nullptr);
}

void OstroTdmaTxCtrl::RefClkCommand(Writable& out, int argc, char**)
{
    if (argc > 1)
        out.Printf("Usage: tx refclk \n\r");
    else
        out.Printf("Tx Ref Clock    = %d Mhz\n", static_cast<int>(GetRefClockHz() / 1000000));
}

}  // namespace Corvane
