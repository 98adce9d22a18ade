#include "tx/txctrl/PellamTdmaTxCtrl.h"

#include "config/Options.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "tx/txconfig/TxConfig.h"
#include "tx/txctrl/TxModulation.h"

namespace Corvane {
namespace {

constexpr uint32_t kReferenceClockHz = 10000000;
constexpr uint64_t kSymbolClockHz = 108000000;

}  // namespace

bool PellamTdmaTxCtrl::IsNcrLocked()
{
    return AskByte(E_Event_GetNCRLockStatus, DEV_RX1_RXCTRL);
}

void PellamTdmaTxCtrl::ConfigureTransmitter()
{
    TxConfig* config = GetTxConfig();
    m_last_iq_cal_freq = 0;
    if (config)
        config->SetSpectralInversion(m_spectral_inversion);
    SendWord(E_Event_ProgramFixedDDS, DEV_TX_DDS, m_chip_rate);
    SendWord(E_Event_SetInitPhaseInc, DEV_TX_IQPHASE, m_chip_rate);
    m_nominal_fsd = 0;
    if (config)
        config->SetBurstScramble(m_scrambler);
    UpdateIqCalibration(m_frequency);
    ApplyTxPower(m_current_power, true);
    if (config) {
        config->SetKeepAlive2();
        config->SetAttenuationMode(m_atten_mode);
    }
    m_ref_clock = kReferenceClockHz;
    SendWord(E_Event_SetRefClock, DEV_TX_SYNTH, m_ref_clock);
    SendWord(E_Event_ProgSynth, DEV_TX_SYNTH, m_frequency);
}

void PellamTdmaTxCtrl::ReloadBoard(Options* options)
{
    unsigned int mhz = 10;
    GetOptionUInt(options ? options->GetGroup("ODU") : nullptr, "odu_tx_clk_ref", &mhz, 10);
    m_ref_clock = MegaHertzToHz(mhz);
    SendWord(E_Event_SetLfcRefClock, DEV_TX_LFC, m_ref_clock);
}

void PellamTdmaTxCtrl::SetSymbolRate(uint32_t rate)
{
    m_symbol_rate = rate;
    m_chip_rate = rate * m_spreading_factor;
    if (TxConfig* config = GetTxConfig())
        config->SetSymbolRateWord(
            static_cast<uint32_t>((uint64_t{m_chip_rate} << 28) / kSymbolClockHz));
}

void PellamTdmaTxCtrl::SetPowerLevel(double power, uint32_t frequency, uint32_t modulation)
{
    if (m_cw) {
        EventBlock error;
        error.Set(ModErrorEvent::kModCode, static_cast<int32_t>(modulation));
        SendEvent(E_Event_GetModError, DEV_COMMON_EXT, error.Data());
        power -= error.Get(ModErrorEvent::kResult);
    }
    EventBlock program;
    program.Set(ProgramPowerEvent::kPower, power);
    program.Set(ProgramPowerEvent::kFrequency, frequency);
    program.Set(ProgramPowerEvent::kModulation, modulation);
    SendEvent(E_Event_ProgramPower, DEV_TX_POWER, program.Data());
}

void PellamTdmaTxCtrl::UpdateIqCalibration(uint32_t frequency)
{
    if (!IqCalibrationDue(frequency))
        return;
    ApplyDcOffsets();
    EventBlock imbalance;
    imbalance.Set(PhaseGainEvent::kFrequency, m_frequency);
    SendEvent(E_Event_CmpPhaseGainImb, DEV_COMMON_EXT, imbalance.Data());
    if (TxConfig* config = GetTxConfig())
        config->SetIqImbalance(static_cast<uint32_t>(imbalance.Get(PhaseGainEvent::kPhase)),
                               static_cast<uint32_t>(imbalance.Get(PhaseGainEvent::kGain)));
}

void PellamTdmaTxCtrl::Cw(bool on)
{
    TxConfig* config = GetTxConfig();
    if (config)
        config->DisableBurst();
    SetPatterns(on, on);
    if (config) {
        config->SetForceTxEnable(on);
        config->EnableBurst();
    }
    m_cw = on;
    ApplyTxPower(m_current_power, true);
}

void PellamTdmaTxCtrl::StartCw()
{
    Cw(true);
}
void PellamTdmaTxCtrl::StopCw()
{
    Cw(false);
}

void PellamTdmaTxCtrl::StartPn()
{
    if (TxConfig* config = GetTxConfig()) {
        config->DisableBurst();
        config->SetInsertUncoded(1);
        config->SetForceTxEnable(1);
        config->EnableBurst();
    }
    m_pn = true;
}

void PellamTdmaTxCtrl::StopPn()
{
    if (TxConfig* config = GetTxConfig()) {
        config->DisableBurst();
        config->SetForceTxEnable(0);
        config->SetInsertUncoded(0);
        config->EnableBurst();
    }
    m_pn = false;
}

void PellamTdmaTxCtrl::StartSsb(bool low)
{
    TxConfig* config = GetTxConfig();
    if (config)
        config->DisableBurst();
    SendWord(E_Event_SetInitPhaseInc, DEV_TX_IQPHASE, m_chip_rate);
    ApplyTxPowerAs(kTxModSsb);
    SetSsbPatterns(low);
    if (config) {
        config->SetForceTxEnable(1);
        config->EnableBurst();
    }
}

}  // namespace Corvane
