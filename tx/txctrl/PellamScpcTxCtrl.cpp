#include "tx/txctrl/PellamScpcTxCtrl.h"

#include <cstring>

#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "runtime/Print.h"
#include "runtime/Saturate.h"
#include "runtime/Writable.h"
#include "tx/txconfig/TxConfig.h"
#include "tx/txctrl/TxModulation.h"
#include "tx/txctrl/ZentaTdmaTxCtrl.h"

namespace Corvane {
namespace {

constexpr uint32_t kWatchdogOff = 210;
constexpr uint32_t kTpcFrameBlocks = 4096;
constexpr uint32_t kDcOffsetMask = 0x3FFu;
constexpr int kHeadroomDb = 10;

bool Is(const char* word, const char* name)
{
    return strcmp(word, name) == 0;
}

}  // namespace

const ScpcTxCtrl::CommandRow PellamScpcTxCtrl::kBoardCommands[] = {
    {"tx/ssb", "Tx SSB", kCommissioningMask, false,
     static_cast<void (ScpcTxCtrl::*)(Writable&, int, char**)>(&PellamScpcTxCtrl::SsbCommand)},
    {nullptr, nullptr, 0, false, nullptr},
};

bool PellamScpcTxCtrl::IsNcrLocked()
{
    return AskByte(E_Event_GetNCRLockStatus, DEV_RX1_RXCTRL);
}

void PellamScpcTxCtrl::ModEnable(uint32_t value)
{
    if (TxConfig* config = GetTxConfig())
        config->SetModTxEnable(value);
}

void PellamScpcTxCtrl::StopTx(bool mode_change)
{
    TxConfig* config = GetTxConfig();
    if (!config)
        return;
    config->SetModTxEnable(0);
    config->SetWatchdogDisable(kWatchdogOff);
    config->SetWatchdogCount(0);
    if (mode_change)
        config->TriggerModeChange();
}

void PellamScpcTxCtrl::StartTx()
{
    TxConfig* config = GetTxConfig();
    if (!config)
        return;
    config->TriggerModeChange();
    config->SetModTxEnable(1);
    config->SetWatchdogDisable(0);
    config->SetWatchdogCount(kWatchdogRunning);
}

void PellamScpcTxCtrl::ReadBoardOptions(Options* options)
{
    m_ref_clock = ModemReferenceClock(options);
}

bool PellamScpcTxCtrl::ReadClockOptions(Options* options)
{
    m_ref_clock = OduReferenceClock(options);
    SendWord(E_Event_SetLfcRefClock, DEV_TX_LFC, m_ref_clock);
    return true;
}

void PellamScpcTxCtrl::ProgramSynthesizer()
{
    SendWord(E_Event_SetRefClock, DEV_TX_SYNTH, m_ref_clock);
    SendWord(E_Event_ProgSynth, DEV_TX_SYNTH, m_frequency);
}

void PellamScpcTxCtrl::ReConfigureModem()
{
    TxConfig* config = GetTxConfig();
    if (config)
        config->SetOctave(ZentaOctaveOf(m_chip_rate).octave);
    if (!Is2D16S()) {
        if (config) {
            config->SetModulation(ModulationRegister());
            config->SetCodeSelect(CodeSelect());
        }
    } else {
        Program2D16S();
    }
    if (config)
        config->SetModulatorFraming(m_scrambler, m_spectral_inversion,
                                    static_cast<uint32_t>(m_test_mode),
                                    kTpcFrameBlocks - m_fec_blocks_per_frame);
    SendWord(E_Event_ProgramFixedDDS, DEV_TX_DDS, m_chip_rate);
    SendWord(E_Event_SetInitPhaseInc, DEV_TX_IQPHASE, m_chip_rate);

    PrintLevel(0, "Setting Spread Factor m_ss_enabled = %d m_spreading_factor = %d\n",
               static_cast<int>(m_ss_enabled), static_cast<int>(m_spreading_factor));
    if (config) {
        if (m_ss_enabled && m_spreading_factor != 0) {
            config->SetSsEnable(1);
            if (m_code_rate != 0)
                config->SetSsUwPeriod(SaturatingCast<uint32_t>(
                    static_cast<double>(m_block_size) * m_fec_blocks_per_frame * 8 / m_code_rate));
        } else {
            config->SetSsEnable(0);
        }
        config->SetSsFactor(m_spreading_factor - 1);
    }

    EventBlock suppression;
    suppression.Set(CarrierSuppEvent::kFrequency, m_frequency);
    SendEvent(E_Event_CptCarrierSupp, DEV_COMMON_EXT, suppression.Data());
    uint32_t i = static_cast<uint16_t>(suppression.Get(CarrierSuppEvent::kI));
    uint32_t q = static_cast<uint16_t>(suppression.Get(CarrierSuppEvent::kQ));
    SendWord(E_Event_SetIDcOffset, DEV_TX_IQOFFSET, i & kDcOffsetMask);
    SendWord(E_Event_SetQDcOffset, DEV_TX_IQOFFSET, q & kDcOffsetMask);
    EventBlock imbalance;
    imbalance.Set(PhaseGainEvent::kFrequency, m_frequency);
    SendEvent(E_Event_CmpPhaseGainImb, DEV_COMMON_EXT, imbalance.Data());
    if (config)
        config->SetIqImbalance(static_cast<uint32_t>(imbalance.Get(PhaseGainEvent::kPhase)),
                               static_cast<uint32_t>(imbalance.Get(PhaseGainEvent::kGain)));
    SetTxPower(m_tx_power);
    ProgramSynthesizer();

    RestartTestCarrier();
}

void PellamScpcTxCtrl::SetTxPower(double dbm)
{
    double p = dbm > m_configured_max_power ? m_configured_max_power : dbm;
    m_current_max_power = p + kHeadroomDb <= m_configured_max_power ? p + kHeadroomDb
                                                                    : m_configured_max_power;
    m_tx_power = p < m_min_power ? m_min_power : p;
    SendDouble(E_Event_SetCalMaxPower, DEV_COMMON_EXT, m_configured_max_power);
    SendDouble(E_Event_SetCalAlgo, DEV_COMMON_EXT, m_cal_algorithm);
    EventBlock program;
    program.Set(ProgramPowerEvent::kPower, m_tx_power);
    program.Set(ProgramPowerEvent::kFrequency, m_frequency);
    program.Set(ProgramPowerEvent::kModulation, m_modulation);
    SendEvent(E_Event_ProgramPower, DEV_TX_POWER, program.Data());
}

// ---- test carriers

void PellamScpcTxCtrl::StartCw()
{
    m_test_mode = kTestCw;
    SendWord(E_Event_SetIPatternSel, DEV_TX_IQPATTERN, 1);
    SendWord(E_Event_SetQPatternSel, DEV_TX_IQPATTERN, 1);
    if (TestsSwitchModEnable())
        ModEnable(1);
    ForceTxEnable(true);
    m_cw = true;
}

void PellamScpcTxCtrl::StopCw()
{
    m_test_mode = kTestNone;
    SendWord(E_Event_SetIPatternSel, DEV_TX_IQPATTERN, 0);
    SendWord(E_Event_SetQPatternSel, DEV_TX_IQPATTERN, 0);
    if (TestsSwitchModEnable())
        ModEnable(0);
    ForceTxEnable(false);
    m_cw = false;
}

void PellamScpcTxCtrl::StartPn()
{
    m_test_mode = kTestPn;
    m_pn = true;
    if (TestsSwitchModEnable())
        ModEnable(1);
    ForceTxEnable(true);
}

void PellamScpcTxCtrl::StopPn()
{
    m_test_mode = kTestNone;
    if (TestsSwitchModEnable())
        ModEnable(0);
    ForceTxEnable(false);
    m_pn = false;
}

// The test mode and the SSB flag stay as they are.
void PellamScpcTxCtrl::StartSsb(bool low)
{
    StopTx(true);
    SendWord(E_Event_SetInitPhaseInc, DEV_TX_IQPHASE, m_chip_rate);
    uint32_t modulation = m_modulation;
    m_modulation = kTxModSsb;
    SetTxPower(m_tx_power);
    m_modulation = modulation;
    SendWord(E_Event_SetIPatternSel, DEV_TX_IQPATTERN, low ? 2 : 3);
    SendWord(E_Event_SetQPatternSel, DEV_TX_IQPATTERN, low ? 3 : 2);
    if (TestsSwitchModEnable())
        ModEnable(1);
    ForceTxEnable(true);
    StartTx();
}

void PellamScpcTxCtrl::StopSsb()
{
    StopTx(true);
    SendWord(E_Event_SetInitPhaseInc, DEV_TX_IQPHASE, m_chip_rate);
    SendWord(E_Event_SetIPatternSel, DEV_TX_IQPATTERN, 0);
    SendWord(E_Event_SetQPatternSel, DEV_TX_IQPATTERN, 0);
    if (TestsSwitchModEnable())
        ModEnable(0);
    ForceTxEnable(false);
    StartTx();
    SetTxPower(m_tx_power);
}

void PellamScpcTxCtrl::OnTick()
{
    if (TxConfig* config = GetTxConfig())
        config->SetWatchdogCount(kWatchdogRunning);
}

bool PellamScpcTxCtrl::ReadUcpPhaseInc(double* hz)
{
    TxConfig* config = GetTxConfig();
    uint32_t msb = config ? config->GetUcpPhaseIncMsb() : 0;
    uint32_t lsb = config ? config->GetUcpPhaseIncLsb() : 0;
    int32_t value = static_cast<int32_t>((msb << 16) | (lsb & 0xFFFFu));
    *hz = value * static_cast<double>(AskWord(E_Event_GetNCRLock, DEV_TX_DDS)) / 268435456.0;
    return true;
}

void PellamScpcTxCtrl::AddBoardCommands()
{
    static bool registered = false;
    RegisterCommands(kBoardCommands, &registered);
}

void PellamScpcTxCtrl::SsbCommand(Writable& out, int argc, char** argv)
{
    if (argc == 2 && Is(argv[1], "high"))
        StartSsb(false);
    else if (argc == 2 && Is(argv[1], "low"))
        StartSsb(true);
    else if (argc == 2 && Is(argv[1], "off"))
        StopSsb();
    else
        out.Printf("Usage: tx ssb high/low/off\n");
}

}  // namespace Corvane
