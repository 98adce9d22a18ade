#include "tx/txctrl/ScpcTxCtrl.h"

#include <cmath>

#include "config/Options.h"
#include "hw/ArgHelpers.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "oob/tables/InrouteCoding.h"
#include "runtime/IdTable.h"
#include "runtime/Print.h"
#include "runtime/Saturate.h"
#include "tx/txconfig/TxConfig.h"
#include "tx/txctrl/TxModulation.h"

namespace Corvane {
namespace {

constexpr uint32_t kTimeoutSecondMs = 1000;
constexpr uint32_t kShortPreamble = 32;
constexpr uint32_t kSpreadPreamble = 64;
constexpr uint32_t kFrameBits = 2048;

uint32_t s_last_second_tick = 0;

const IdName kFecNames[] = {
    {0, "OFF"},
    {2, "Viterbi Rate 3/4"},
    {3, "Viterbi Rate 1/2"},
    {4, "Viterbi Rate 1/3"},
    {5, "TPC-676/1024 (.66)"},
    {6, "Reed"},
    {7, "Viterbi-1/2, RS-112/126"},
    {8, "Viterbi-1/2, RS-178/194"},
    {9, "Viterbi-1/2, RS-201/219"},
    {10, "Viterbi-1/2, RS-205/225"},
    {11, "Viterbi-3/4, RS-112/126"},
    {12, "Viterbi-3/4, RS-178/194"},
    {13, "Viterbi-3/4, RS-201/219"},
    {14, "Viterbi-3/4, RS-205/225"},
    {15, "TPC-3249/4096 (.79)"},
    {16, "TCM-2/3"},
    {17, "TCM-2/3, RS-201/219"},
    {18, "TPC-2028/4096 (.49)"},
    {19, "TPC-14400/16384 (.879)"},
    {20, "TPC-546/1024 (.533)"},
    {21, "TPC-441/1024 (.431)"},
    {22, "LDPC  BCH "},
    {23, "2D16S-100bytes  (1/3)"},
    {24, "2D16S-100bytes  (1/2)"},
    {25, "2D16S-100bytes  (2/3)"},
    {26, "2D16S-100bytes  (3/4)"},
    {27, "2D16S-100bytes  (4/5)"},
    {28, "2D16S-100bytes  (5/6)"},
    {29, "2D16S-100bytes  (6/7)"},
    {30, "2D16S-100bytes  (7/8)"},
    {31, "2D16S-170bytes  (1/3)"},
    {32, "2D16S-170bytes  (1/2)"},
    {33, "2D16S-170bytes  (2/3)"},
    {34, "2D16S-170bytes  (3/4)"},
    {35, "2D16S-170bytes  (4/5)"},
    {36, "2D16S-170bytes  (5/6)"},
    {37, "2D16S-170bytes  (6/7)"},
    {38, "2D16S-170bytes  (7/8)"},
    {39, "2D16S-438bytes  (1/3)"},
    {40, "2D16S-438bytes  (1/2)"},
    {41, "2D16S-438bytes  (2/3)"},
    {42, "2D16S-438bytes  (3/4)"},
    {43, "2D16S-438bytes  (4/5)"},
    {44, "2D16S-438bytes  (5/6)"},
    {45, "2D16S-438bytes  (6/7)"},
    {46, "2D16S-438bytes  (7/8)"},
    {47, "100 byte payload"},
    {48, "170 byte payload"},
    {49, "438 byte payload"},
    {50, "not adaptive"},
    {-1, ""},
};

}  // namespace

const char* ScpcFecName(uint32_t code)
{
    return code > 50 ? "" : LookupNameById(static_cast<int>(code), kFecNames, "");
}

ScpcTxCtrl::ScpcTxCtrl(BoardCtrl* owner, int device_id) : TxCtrl(owner, device_id) {}

ScpcTxCtrl::~ScpcTxCtrl()
{
    if (m_owner_registered)
        SendWord(E_Event_TxUnRegister, DEV_COMMON_EXT, m_mute_owner);
}

void ScpcTxCtrl::ResetLastSecondTick()
{
    s_last_second_tick = 0;
}

bool ScpcTxCtrl::Init()
{
    TxCtrl::Init();
    m_table.Add(E_Event_IsFreqPwrInitDone, &ScpcTxCtrl::OnIsPowerInitDone);
    m_table.Add(E_Event_UnsetBER, &ScpcTxCtrl::OnStopPn);
    m_table.Add(E_Event_UnsetCW, &ScpcTxCtrl::OnStopCw);
    m_table.Add(E_Event_GetTxFreq, &ScpcTxCtrl::OnGetFrequency);
    m_table.Add(E_Event_IsSpecInv, &ScpcTxCtrl::OnIsSpectrumInverted);
    m_table.Add(E_Event_GetLFO, &ScpcTxCtrl::OnGetLfoLimit);
    m_table.Add(E_Event_GetPwr, &ScpcTxCtrl::OnGetPower);
    m_table.Add(E_Event_SetBER, &ScpcTxCtrl::OnStartPn);
    m_table.Add(E_Event_SetCW, &ScpcTxCtrl::OnStartCw);
    m_table.Add(E_Event_SetPwrLvl, &ScpcTxCtrl::OnSetPowerLevel);
    m_table.Add(E_Event_SetTxFreq, &ScpcTxCtrl::OnSetTxFrequency);
    m_table.Add(E_Event_GetPwrLvl, &ScpcTxCtrl::OnGetPowerLevel);
    m_table.Add(E_Event_ScpcRefLO, &ScpcTxCtrl::OnGetLfoOffset);
    m_table.Add(E_Event_ScpcGetFreqOCS, &ScpcTxCtrl::OnGetFreqBusy);
    m_table.Add(E_Event_ScpcSetmute, &ScpcTxCtrl::OnSetMute);
    m_table.Add(E_Event_ScpcSetunmute, &ScpcTxCtrl::OnSetUnmute);
    m_table.Add(E_Event_ScpcAplyFrqTx, &ScpcTxCtrl::OnApplyLfo);
    m_table.Add(E_Event_ScpcUpdtFrmeInfo, &ScpcTxCtrl::OnFrameInfo);
    m_table.Add(E_Event_ScpcLoopbkSymOff, &ScpcTxCtrl::OnGetHubSatDelay);
    m_table.Add(E_Event_ScpcGetPwrOCS, &ScpcTxCtrl::OnGetPowerBusy);
    m_table.Add(E_Event_ScpcSetMxmPwr, &ScpcTxCtrl::OnSetMaxPower);
    m_table.Add(E_Event_SetFrqStpAmt, &ScpcTxCtrl::OnSetFreqStep);
    m_table.Add(E_Event_ScpcSetPwrCrr, &ScpcTxCtrl::OnPowerCorrection);
    m_table.Add(E_Event_ScpcSetFrqCrr, &ScpcTxCtrl::OnFreqCorrection);
    m_table.Add(E_Event_SetTxSymbolRate, &ScpcTxCtrl::OnSetSymbolRate);
    m_table.Add(E_Event_ScpcSetPhaseInc, &ScpcTxCtrl::OnGetPhaseInc);
    m_table.Add(E_Event_RestoreTxModulation, &ScpcTxCtrl::OnStopSsb);
    return true;
}

bool ScpcTxCtrl::HandleEvent(int event, void* data)
{
    return m_table.Dispatch(this, event, data) || TxCtrl::HandleEvent(event, data);
}

// ---- reload

bool ScpcTxCtrl::Reload(Options* options)
{
    TxCtrl::Reload(options);
    Group* ucp = options ? options->GetGroup("UCP") : nullptr;
    Group* trans = options ? options->GetGroup("FREQ_TRANS") : nullptr;
    Group* modem = options ? options->GetGroup("MODEM_PARAMETERS") : nullptr;
    Group* timeplan = options ? options->GetGroup("TIMEPLAN") : nullptr;
    Group* transec = options ? options->GetGroup("TRANSEC") : nullptr;
    Group* file = options ? options->GetGroup("OPTIONS_FILE") : nullptr;

    double max_power = 0;
    GetOptionDouble(ucp, "max_power_level_in_db", &max_power, GetDefaultMaxPower());
    SetMaxPower(max_power);
    GetOptionDouble(ucp, "min_power_level_in_db", &m_min_power, -35.0);
    GetOptionDouble(ucp, "cal_algorithm", &m_cal_algorithm, 1.0);
    double mhz = 0;
    GetOptionDouble(trans, "up_translation", &mhz, 0.0);
    m_up_translation = mhz * 1000000.0;
    unsigned int frequency = 0;
    GetOptionUInt(modem, "tx_freq", &frequency, 0);
    m_frequency = m_nominal_frequency = frequency;
    unsigned int bit_rate = kDefaultBitRate;
    GetOptionUInt(modem, "tx_bitrate", &bit_rate, kDefaultBitRate);
    unsigned int fec = 15;
    GetOptionUInt(modem, "tx_fecrate", &fec, 15);
    m_fec_code = static_cast<uint16_t>(fec);
    unsigned int modulation = 1;
    GetOptionUInt(modem, "tx_modtype", &modulation, 1);
    m_modulation = modulation;
    GetOptionBool(modem, "tx_specinv", &m_spectral_inversion, false);
    GetOptionBool(modem, "tx_scram", &m_scrambler, true);
    GetOptionDouble(modem, "tx_power_in_dbm", &m_tx_power, -60.0);
    unsigned int low_band = 1700000000;
    GetOptionUInt(modem, "max_low_band_pass_freq", &low_band, 1700000000);
    m_max_low_band_freq = low_band;
    unsigned int factor = 1;
    GetOptionUInt(modem, "tx_spreading_factor", &factor, 1);
    m_spreading_factor = factor;
    int spread_enable = 0;
    GetOptionInt(modem, "tx_spread_enable", &spread_enable, 0);
    unsigned int blocks = 12;
    GetOptionUInt(timeplan, "fec_blocks_per_outroute_frame", &blocks, 12);
    m_fec_blocks_per_frame = blocks;
    unsigned int enc = 0;
    GetOptionUInt(transec, "enc_flag", &enc, 0);
    unsigned int firmware_transec = 1;
    GetOptionUInt(transec, "outroute_firmware_transec", &firmware_transec, 1);
    unsigned int segment = 256;
    GetOptionUInt(transec, "segment_size", &segment, 256);
    m_transec_segment = segment;
    int standby = 0;
    GetOptionInt(file, "is_standby", &standby, 0);
    m_standby = standby != 0;
    GetOptionBool(file, "is_activated", &m_activated, true);

    if (m_frequency == 0)
        m_frequency = kDefaultFrequency;
    if (bit_rate == 0)
        bit_rate = kDefaultBitRate;
    if (m_modulation == kTxModBpsk) {
        m_ss_enabled = spread_enable != 0 && m_spreading_factor != 0;
    } else {
        m_ss_enabled = false;
        m_spreading_factor = 1;
    }
    m_transec_mode = enc != 0 ? firmware_transec : 0;

    m_symbol_rate = SymbolRateOf(bit_rate);
    m_chip_rate = m_spreading_factor * m_symbol_rate;
    uint32_t preamble = m_spreading_factor > 1 ? kSpreadPreamble : kShortPreamble;
    // A bit rate too small for its coding gives symbol rate 0: no frame length then.
    m_frame_length_ms = m_symbol_rate == 0
                            ? 0
                            : (m_fec_blocks_per_frame * kFrameBits + preamble) * 1000u / m_symbol_rate;

    SendLfoLimit(options);
    StopTx(false);
    ReadBoardOptions(options);
    ReConfigureModem();
    ReadClockOptions(options);
    return true;
}

void ScpcTxCtrl::SendLfoLimit(Options* options)
{
    long limit = m_lfo_limit;
    GetOptionLong(options ? options->GetGroup("LOCAL_FREQ_CTRL") : nullptr, "lfo_correction_limit",
                  &limit, m_lfo_limit);
    m_lfo_limit = static_cast<int32_t>(limit);
    SendWord(E_Event_ScpcSetLFOlimit, DEV_TX_LFO, static_cast<uint32_t>(m_lfo_limit));
}

void ScpcTxCtrl::SetMaxPower(double dbm)
{
    m_current_max_power = dbm;
    m_configured_max_power = dbm;
}

// ---- carrier changes

void ScpcTxCtrl::Retune()
{
    if (m_tx_config && m_tx_config->IsModTxEnabled())
        StopTx(true);
    ReConfigureModem();
    StartTx();
    if (m_tx_config)
        m_tx_config->TriggerModeChange();
}

void ScpcTxCtrl::FetchLfoOffset()
{
    EventBlock block;
    block.Set(Slots::kWord0, m_nominal_frequency);
    SendEvent(E_Event_ScpcCalculteLocalOff, DEV_TX_LFO, block.Data());
    m_lfo_offset = block.Get(Slots::kInt2);
    uint32_t offset = static_cast<uint32_t>(m_lfo_offset);
    m_frequency = m_spectral_inversion ? m_nominal_frequency - offset : m_nominal_frequency + offset;
    OnFrequencyAssigned();
}

void ScpcTxCtrl::UpdateFrameInfo(const ScpcFrameInfo* info, bool force)
{
    if (!info || (m_cli && !force))
        return;
    m_fec_code = info->fec_code;
    m_carrier_id = info->carrier_id;
    m_symbol_rate = info->symbol_rate;
    m_modulation = info->modulation;
    m_fec_blocks_per_frame = info->tpc_blocks;
    m_frame_info_received = true;
    if (info->spreading_factor != 0) {
        m_spreading_factor = info->spreading_factor;
        m_ss_enabled = true;
    } else {
        m_spreading_factor = 1;
        m_ss_enabled = false;
    }
    m_chip_rate = m_spreading_factor * m_symbol_rate;
    m_nominal_frequency = SaturatingCast<uint32_t>(std::fabs(info->frequency_hz - m_up_translation));
    SendLfoLimit(m_options);
    FetchLfoOffset();
    PrintLevel(0,
               "UpdateFrameInfo: freq %ld lfo %d frame_len %d symrate %d sf %d mod %d fec %d "
               "chiprate %d num_tpc_block %d\n",
               static_cast<long>(m_frequency), static_cast<int>(m_lfo_offset),
               static_cast<int>(m_frame_length_ms), static_cast<int>(m_symbol_rate),
               static_cast<int>(m_spreading_factor), static_cast<int>(m_modulation),
               static_cast<int>(m_fec_code), static_cast<int>(m_chip_rate),
               static_cast<int>(m_fec_blocks_per_frame));
    Retune();
}

void ScpcTxCtrl::ApplyLfoOffset(bool apply)
{
    FetchLfoOffset();
    if (apply)
        Retune();
}

void ScpcTxCtrl::OnMute(uint32_t mask_before)
{
    if (m_cli || mask_before != 0 || !m_tx_config)
        return;
    m_tx_config->SetModTxEnable(0);
    m_tx_config->SetWatchdogCount(0);
}

void ScpcTxCtrl::OnUnmute()
{
    if (!m_tx_config)
        return;
    m_tx_config->SetWatchdogCount(kWatchdogRunning);
    m_tx_config->SetModTxEnable(1);
}

// ---- corrections

bool ScpcTxCtrl::IsFreqCorrectionBusy()
{
    return m_tx_config && (m_tx_config->GetUcpFrequencyStatus() & 0xFFu) != 0;
}

bool ScpcTxCtrl::IsPowerCorrectionBusy()
{
    return m_tx_config && (m_tx_config->GetUcpAttenuationStatus() & 0xFFu) != 0;
}

void ScpcTxCtrl::ApplyPowerCorrection(double dbm, int16_t steps, uint16_t timer)
{
    m_tx_power = dbm < m_current_max_power ? dbm : m_current_max_power;
    if (IsPowerCorrectionBusy()) {
        PrintLevel(0, "Could not apply correction as FPGA is busy with previous PO correction\n");
        return;
    }
    if (!m_tx_config)
        return;
    m_tx_config->SetUcpAtnAdjTm(timer);
    m_tx_config->SetUcpAttenuationSteps(static_cast<uint32_t>(int32_t{steps}));
}

bool ScpcTxCtrl::ApplyFreqCorrection(uint16_t steps, uint16_t timer)
{
    if (IsFreqCorrectionBusy()) {
        PrintLevel(0, "Could not apply correction as FPGA is busy with previous FO correction\n");
        return false;
    }
    if (!m_tx_config)
        return false;
    m_tx_config->SetUcpFrqCtAjTmr(timer);
    m_tx_config->SetUcpFrqCfgAdjStp(steps);
    return true;
}

void ScpcTxCtrl::SetFreqStepAmount(int16_t amount)
{
    if (!m_tx_config)
        return;
    m_tx_config->SetUcpFrqCfgAdjStp(0);
    m_tx_config->SetUcpFqCfgStpAmt(amount);
}

void ScpcTxCtrl::ForceTxEnable(bool flag)
{
    if (m_tx_config)
        m_tx_config->SetModForceTxEnable(flag ? 1 : 0);
}

// ---- periodic work

void ScpcTxCtrl::OnTimeout(uint32_t now)
{
    if (now - s_last_second_tick >= kTimeoutSecondMs) {
        s_last_second_tick = now;
        OnSecond();
    }
    OnTick();
}

void ScpcTxCtrl::RestartTestCarrier()
{
    switch (m_test_mode) {
    case kTestPn:
        StartPn();
        break;
    case kTestCw:
        StartCw();
        break;
    case kTestSsbLow:
        StartSsb(true);
        break;
    case kTestSsbHigh:
        StartSsb(false);
        break;
    default:
        break;
    }
}

// ---- modulator register codes

uint32_t ScpcTxCtrl::ModulationRegister() const
{
    if (m_modulation == kTxModBpsk)
        return 0;
    return m_modulation == kTx8Psk ? 2 : 1;
}

uint32_t ScpcTxCtrl::CodeSelect() const
{
    switch (m_fec_code) {
    case 15:
        return 1;
    case 19:
        return 3;
    case 20:
        return 2;
    case 21:
        return 0;
    default:
        return 4;
    }
}

uint32_t ScpcTxCtrl::BlockRegister() const
{
    switch (m_block_size) {
    case 100:
        return 3;
    case 170:
        return 2;
    case 438:
        return 1;
    default:
        return 0;
    }
}

void ScpcTxCtrl::Program2D16S()
{
    PrintLevel(5, "\n\n2d16State Inbound is enabled\n");
    InrouteFecCode code = LookupInrouteFecCode(m_fec_code);
    m_code_rate = code.rate;
    m_block_size = code.block_bytes < 0 ? 0 : static_cast<uint32_t>(code.block_bytes);
    int32_t block_class = InrouteBlockSizeClass(code.block_bytes);
    PrintLevel(5, "Block length: %d and its index: %d\n", static_cast<int>(m_block_size),
               static_cast<int>(block_class));
    PrintLevel(5,
               "Setting Modem Control registers as per 2D16S rate: %d, modtype: %u, "
               "blockSize:%u\n",
               static_cast<int>(code.rate_index), static_cast<unsigned>(m_modulation),
               static_cast<unsigned>(block_class));
    if (m_tx_config)
        m_tx_config->SetModControl(BlockRegister(), m_modulation,
                                   static_cast<uint32_t>(code.rate_index));
}

uint32_t ScpcTxCtrl::OduReferenceClock(Options* options)
{
    unsigned int mhz = 10;
    GetOptionUInt(options ? options->GetGroup("ODU") : nullptr, "odu_tx_clk_ref", &mhz, 10);
    return MegaHertzToHz(mhz);
}

uint32_t ScpcTxCtrl::ModemReferenceClock(Options* options)
{
    unsigned int hz = 10000000;
    GetOptionUInt(options ? options->GetGroup("MODEM_PARAMETERS") : nullptr, "tx_reference_clock",
                  &hz, 10000000);
    return hz;
}

// ---- the event table

void ScpcTxCtrl::OnIsPowerInitDone(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{1});
}
void ScpcTxCtrl::OnStopPn(void*)
{
    StopPn();
}
void ScpcTxCtrl::OnStopCw(void*)
{
    StopCw();
}
void ScpcTxCtrl::OnGetFrequency(void* data)
{
    EventBlock::Write(data, Slots::kWord0, m_frequency);
}
void ScpcTxCtrl::OnIsSpectrumInverted(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{m_spectral_inversion});
}
void ScpcTxCtrl::OnGetLfoLimit(void* data)
{
    EventBlock::Write(data, Slots::kInt0, m_lfo_limit);
}
void ScpcTxCtrl::OnGetPower(void* data)
{
    EventBlock::Write(data, Slots::kDouble0, m_tx_power);
}
void ScpcTxCtrl::OnStartPn(void*)
{
    StartPn();
}
void ScpcTxCtrl::OnStartCw(void*)
{
    StartCw();
}
void ScpcTxCtrl::OnSetPowerLevel(void* data)
{
    SetTxPower(EventBlock::Read(data, PowerLevelEvent::kPower));
}
void ScpcTxCtrl::OnSetTxFrequency(void* data)
{
    m_frequency = EventBlock::Read(data, Slots::kWord0);
    OnFrequencyAssigned();
    Retune();
}
void ScpcTxCtrl::OnGetPowerLevel(void* data)
{
    EventBlock::Write(data, Slots::kDouble0, m_tx_power * 10);
}
void ScpcTxCtrl::OnGetLfoOffset(void* data)
{
    EventBlock::Write(data, Slots::kInt0, m_lfo_offset);
}
void ScpcTxCtrl::OnGetFreqBusy(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{IsFreqCorrectionBusy()});
}
void ScpcTxCtrl::OnSetMute(void* data)
{
    OnMute(EventBlock::Read(data, Slots::kWord0));
}
void ScpcTxCtrl::OnSetUnmute(void*)
{
    OnUnmute();
}
void ScpcTxCtrl::OnApplyLfo(void* data)
{
    ApplyLfoOffset(EventBlock::Read(data, Slots::kByte0) != 0);
}
void ScpcTxCtrl::OnFrameInfo(void* data)
{
    const void* record = EventBlock::Read(data, FrameInfoEvent::kRecord);
    UpdateFrameInfo(static_cast<const ScpcFrameInfo*>(record),
                    EventBlock::Read(data, FrameInfoEvent::kFlag) != 0);
}
void ScpcTxCtrl::OnGetHubSatDelay(void* data)
{
    uint32_t delay = 0;
    if (GetHubSatDelay(&delay))
        EventBlock::Write(data, Slots::kWord0, delay);
}
void ScpcTxCtrl::OnGetPowerBusy(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{IsPowerCorrectionBusy()});
}
void ScpcTxCtrl::OnSetMaxPower(void* data)
{
    SetMaxPower(EventBlock::Read(data, DoubleArg::kValue));
}
void ScpcTxCtrl::OnSetFreqStep(void* data)
{
    SetFreqStepAmount(static_cast<int16_t>(EventBlock::Read(data, Slots::kHalf0)));
}
void ScpcTxCtrl::OnPowerCorrection(void* data)
{
    ApplyPowerCorrection(EventBlock::Read(data, PowerCorrectionEvent::kValue),
                         static_cast<int16_t>(EventBlock::Read(data, PowerCorrectionEvent::kFirst)),
                         static_cast<uint16_t>(EventBlock::Read(data, PowerCorrectionEvent::kSecond)));
}
void ScpcTxCtrl::OnFreqCorrection(void* data)
{
    bool applied =
        ApplyFreqCorrection(static_cast<uint16_t>(EventBlock::Read(data, FreqCorrectionEvent::kFirst)),
                            static_cast<uint16_t>(EventBlock::Read(data, FreqCorrectionEvent::kSecond)));
    if (applied)
        EventBlock::Write(data, FreqCorrectionEvent::kResult, uint8_t{1});
}
void ScpcTxCtrl::OnSetSymbolRate(void* data)
{
    m_symbol_rate = EventBlock::Read(data, Slots::kWord0);
    m_chip_rate = m_symbol_rate * m_spreading_factor;
}
void ScpcTxCtrl::OnGetPhaseInc(void* data)
{
    double hz = 0;
    if (GetUcpPhaseIncHz(&hz))
        EventBlock::Write(data, TwoWordAnswer::kDouble, hz);
}
void ScpcTxCtrl::OnStopSsb(void*)
{
    StopSsb();
}

}  // namespace Corvane
