#include "tx/txctrl/TxCtrl.h"

#include <cstring>

#include "config/BoardIdentity.h"
#include "hw/BoardCtrl.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/HwConsole.h"
#include "hw/TxDisableOwners.h"
#include "oob/tables/InrouteCoding.h"
#include "runtime/IdTable.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"
#include "tx/txctrl/TxModulation.h"
#include "tx/txconfig/TxConfig.h"

namespace Corvane {
namespace {

constexpr const char* kMissedCountPath = "/proc/fpga/pci/btp/missed-cnt";
constexpr const char* kBtpDir = "/proc/fpga/pci/btp/";
constexpr size_t kSeqNumBytes = 16;
constexpr int kModelWithBucGating = 132;

// The FEC codes whose rate is the code rate; the others take information over coded bits.
constexpr uint32_t kFirstRateCode = 23;
constexpr uint32_t kLastRateCode = 46;

TxCtrl* s_console_ctrl = nullptr;

void CliBody(void*, Writable& out, int argc, char** argv)
{
    if (s_console_ctrl)
        s_console_ctrl->CliCommand(out, argc, argv);
}

// value + 0.5 truncated into 32 bits (0 below, the limit above).
uint32_t RoundedWord(double value)
{
    value += 0.5;
    if (!(value > 0))
        return 0;
    if (value >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

// How far a 16-bit counter moved since the last reading (a smaller reading wrapped).
uint32_t CounterStep(uint32_t now, uint32_t last)
{
    return now >= last ? now - last : now + 65535 - last;
}

}  // namespace

const IdName kTxModulationNames[] = {{0, "BPSK"}, {1, "QPSK"},    {2, "8PSK"}, {3, "16PSK"},
                                     {4, "CCM"},  {5, "ACM"},     {6, "SSB"},  {7, "Adaptive"},
                                     {8, "None"}, {9, "Invalid"}, {-1, ""}};

const char* TxModulationName(uint32_t modulation)
{
    return LookupNameById(static_cast<int>(modulation), kTxModulationNames, "");
}

TxCtrl::TxCtrl(BoardCtrl* owner, int device_id)
    : Interface(owner, device_id), Timer::Periodic("TX_DEVICE")
{}

TxCtrl::~TxCtrl()
{
    if (s_console_ctrl == this)
        s_console_ctrl = nullptr;
}

TxCtrl* TxCtrl::ConsoleControl()
{
    return s_console_ctrl;
}

bool TxCtrl::Init()
{
    m_table.Add(E_Event_SetMgr, &TxCtrl::OnSetMgr);
    m_table.Add(E_Event_GetMgr, &TxCtrl::OnGetMgr);
    m_table.Add(E_Event_TxGetBitRate, &TxCtrl::OnGetBitRate);
    m_table.Add(E_Event_GetTxSR, &TxCtrl::OnGetSymbolRate);
    m_table.Add(E_Event_GetFwBTPSeqNum, &TxCtrl::OnGetBtpSeqNum);
    m_table.Add(E_Event_GetMismatchedBTPCnt, &TxCtrl::OnGetMismatchedBtp);
    m_table.Add(E_Event_GetMsBTPCnt, &TxCtrl::OnGetMissedBtp);
    m_table.Add(E_Event_GetTxFreq, &TxCtrl::OnGetFrequency);
    m_table.Add(E_Event_GetSpreadFac, &TxCtrl::OnGetSpreadingFactor);
    m_table.Add(E_Event_GetSSEnabled, &TxCtrl::OnGetSsEnabled);
    m_table.Add(E_Event_ProcessTxState, &TxCtrl::OnPrintStatus);
    m_table.Add(E_Event_MsdBTPCount, &TxCtrl::OnBtpCounts);
    m_table.Add(E_Event_ResetBTPCount, &TxCtrl::OnResetBtpCounts);
    m_table.Add(E_Event_GetTxCLIEna, &TxCtrl::OnGetCli);
    m_table.Add(E_Event_SetTxCLIEna, &TxCtrl::OnSetCli);
    m_table.Add(E_Event_GetTxMobileMuteEna, &TxCtrl::OnGetMobileMute);
    m_table.Add(E_Event_SetTxMobileMuteEna, &TxCtrl::OnSetMobileMute);
    m_table.Add(E_Event_GetTxCLIMobileMuteEna, &TxCtrl::OnGetCliMobileMute);
    m_table.Add(E_Event_IsSetCW, &TxCtrl::OnIsCw);
    m_table.Add(E_Event_IsSetPN, &TxCtrl::OnIsPn);
    m_table.Add(E_Event_GetModScpc, &TxCtrl::OnGetModulation);
    m_table.Add(E_Event_WatchdogKick, &TxCtrl::OnApplyTxMute);
    m_table.Add(E_Event_GetWatchDogCtrlCnt, &TxCtrl::OnGetWatchdogCount);
    m_table.Add(E_Event_GetTxConsoleEnable, &TxCtrl::OnGetTxEnabled);
    m_table.Add(E_Event_GetTxCliFlag, &TxCtrl::OnGetTdmaState);
    return true;
}

bool TxCtrl::Reload(Options* options)
{
    m_options = options;
    return true;
}

bool TxCtrl::HandleEvent(int event, void* data)
{
    return m_table.Dispatch(this, event, data);
}

bool TxCtrl::AddConsoleCommands()
{
    static bool registered = false;  // the command tree keeps a command for good
    s_console_ctrl = this;
    if (!registered)
        registered = RegisterHwCommand("tx/cli", "Tx CLI Enable", kCommissioningMask, false,
                                       CliBody, nullptr);
    return true;
}

void TxCtrl::SetConfig(TxConfig* config)
{
    m_tx_config = config;
    Interface::SetConfig(config);
}

void TxCtrl::DisableBackplaneSof()
{
    for (const char* path : {"/proc/cpld/backplane/sof1-out-en", "/proc/cpld/backplane/sof-in-en",
                             "/proc/cpld/backplane/bp-sof-en"})
        ProcEntry(path).Write(0);
}

void TxCtrl::OnTimeout(uint32_t)
{
    PrintLevel(0, "Give this function (TxCtrl::OnTimeout)some body\n");
}

bool TxCtrl::StartTimer()
{
    Timer::Periodic::Start(kPeriodMs);
    return true;
}

double TxCtrl::CodeRate() const
{
    if (m_fec_code >= kFirstRateCode && m_fec_code <= kLastRateCode)
        return LookupInrouteFecCode(m_fec_code).rate;
    uint32_t coded = 0;
    uint32_t info = 0;
    GetInrouteFecBlock(m_fec_code, &coded, &info);
    return coded == 0 ? 0.0 : static_cast<double>(info) / coded;
}

uint32_t TxCtrl::BitRateOf(uint32_t symbol_rate) const
{
    return RoundedWord(static_cast<double>(symbol_rate) * (m_modulation + 1.0) * CodeRate());
}

uint32_t TxCtrl::SymbolRateOf(uint32_t bit_rate) const
{
    double rate = CodeRate();
    if (rate == 0)
        return 0;
    return RoundedWord(static_cast<double>(bit_rate) / (m_modulation + 1.0) / rate);
}

void TxCtrl::SendWord(int event, int receiver, uint32_t word)
{
    EventBlock block;
    block.Set(Slots::kWord0, word);
    SendEvent(event, receiver, block.Data());
}

void TxCtrl::SendByte(int event, int receiver, bool flag)
{
    EventBlock block;
    block.Set(Slots::kByte0, uint8_t{flag});
    SendEvent(event, receiver, block.Data());
}

void TxCtrl::SendDouble(int event, int receiver, double value)
{
    EventBlock block;
    block.Set(DoubleArg::kValue, value);
    SendEvent(event, receiver, block.Data());
}

uint32_t TxCtrl::AskWord(int event, int receiver)
{
    EventBlock block;
    SendEvent(event, receiver, block.Data());
    return block.Get(Slots::kWord0);
}

bool TxCtrl::AskByte(int event, int receiver)
{
    EventBlock block;
    SendEvent(event, receiver, block.Data());
    return block.Get(Slots::kByte0) != 0;
}

uint32_t TxCtrl::MegaHertzToHz(unsigned int mhz)
{
    uint64_t hz = uint64_t{mhz} * 1000000u;
    return hz > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(hz);
}

void TxCtrl::RefreshBtpCounts()
{
    uint32_t raw = 0;
    if (!ProcEntry(kMissedCountPath).Read(&raw))
        return;  // nothing read: the counters stay as they are
    uint32_t missed = raw & 0xFFFFu;
    uint32_t mismatched = raw >> 16;
    m_btp_missed_total += CounterStep(missed, m_last_raw_missed);
    m_btp_mismatched_total += CounterStep(mismatched, m_last_raw_mismatched);
    m_last_raw_missed = missed;
    m_last_raw_mismatched = mismatched;
}

uint16_t TxCtrl::GetBtpSeqNum()
{
    char text[kSeqNumBytes + 1] = {};
    int n = ProcEntry("expected-seq-num").ReadBytes(kBtpDir, text, kSeqNumBytes);
    if (n < 0) {
        PrintLevel(0, "Couldnt open btp/expected-seq-num\n");
        return 0;
    }
    uint32_t value = 0;
    ParseValueText(text, &value);  // terminated within the bytes read
    return static_cast<uint16_t>(value & 0xFFFFu);
}

void TxCtrl::PrintTxStatus(Writable* out)
{
    int mode = GetUpstreamMode();
    EventBlock lock;
    SendEvent(E_Event_GetDmdLckStatus, DEV_RX1_RXCTRL, lock.Data());
    bool ncr = IsNcrLocked();
    if (!out)
        return;
    out->Printf("Demod Status\t\t: %s\n", lock.Get(Slots::kByte0) ? "Locked" : "Unlocked");
    out->Printf("NCR Status\t\t: %s\n", ncr ? "Locked" : "Unlocked");
    if (mode == kUpstreamScpc)
        return;
    uint32_t missed_before = m_btp_missed_total;
    RefreshBtpCounts();
    EventBlock unavailable;
    SendEvent(E_Event_ExpectedBtpSeq, DEV_COMMON_EXT, unavailable.Data());
    out->Printf("Missed BTP Count\t: %d\n", static_cast<int>(missed_before));
    out->Printf("Mismatched BTP Count\t: %d\n", static_cast<int>(m_btp_mismatched_total));
    out->Printf("BTP Seq-Num UnAvailable\t: %d\n",
                static_cast<int>(unavailable.Get(Slots::kWord0)));
}

void TxCtrl::CliCommand(Writable& out, int argc, char** argv)
{
    if (argc > 1) {
        const char* word = argv[1];
        if (strcmp(word, "enable") == 0) {
            out.Printf(" Warning: Remote will not listen to timeplans when in tx cli enable "
                       "mode.\n This mode is intended for commissioning of remotes.\n");
            EventBlock power;
            SendEvent(E_Event_GetPwr, GetDeviceId(), power.Data());
            out.Printf(" Tx Power    = %6.2f dbm\n", power.Get(Slots::kDouble0));
            out.Printf(" Tx Frequency = %9.4f MHz\n", m_frequency / 1000000.0);
            out.Printf(" Tx Symrate = %lu sym/s\n", static_cast<unsigned long>(m_symbol_rate));
            uint32_t modulation = m_tx_config ? m_tx_config->GetPnModulation() : 0;
            out.Printf(" Tx mod : %s\r\n", TxModulationName(modulation));
            out.Printf(" Before executing tx cw or tx pn please ensure the proper settings are "
                       "chosen by using console commands.\n");
            m_cli = true;
            if (GetModelNumber() == kModelWithBucGating) {
                EventBlock gate;
                gate.Set(Slots::kByte0, uint8_t{1});
                SendEvent(E_Event_SetBucPaGatingEn, DEV_TX_EXPBRD, gate.Data());
                if (m_tx_config)
                    m_tx_config->SetTxIflPower(0);
            }
        } else if (strcmp(word, "disable") == 0) {
            if (GetModelNumber() == kModelWithBucGating) {
                EventBlock gate;
                SendEvent(E_Event_SetBucPaGatingEn, DEV_TX_EXPBRD, gate.Data());
                if (m_tx_config)
                    m_tx_config->SetTxIflPower(0);
            }
            SendEvent(E_Event_UnsetCW, GetDeviceId(), nullptr);
            SendEvent(E_Event_UnsetBER, GetDeviceId(), nullptr);
            SendEvent(E_Event_RestoreTxModulation, GetDeviceId(), nullptr);
            EventBlock power;
            power.Set(PowerLevelEvent::kPower, -35.0);
            power.Set(PowerLevelEvent::kFlag, uint8_t{1});
            SendEvent(E_Event_SetPwrLvl, GetDeviceId(), power.Data());
            m_cli = false;
        } else {
            out.Printf("Usage: tx-cli enable|disable\n");
        }
    }
    out.Printf(" Tx CLI\t: %s\n", m_cli ? "Enabled" : "Disabled");
}

// ---- the base events

void TxCtrl::OnSetMgr(void* data)
{
    SetManager(EventBlock::Read(data, ManagerEvent::kManager));
}

void TxCtrl::OnGetMgr(void* data)
{
    EventBlock::Write(data, ManagerEvent::kManager, GetManager());
}

void TxCtrl::OnGetBitRate(void* data)
{
    EventBlock::Write(data, Slots::kWord0, BitRateOf(m_symbol_rate));
}

void TxCtrl::OnGetSymbolRate(void* data)
{
    uint32_t rate = 0;
    GetSymbolRate(&rate);
    EventBlock::Write(data, Slots::kWord0, rate);
}

void TxCtrl::OnGetBtpSeqNum(void* data)
{
    EventBlock::Write(data, Slots::kWord0, uint32_t{GetBtpSeqNum()});
}

void TxCtrl::OnGetMismatchedBtp(void* data)
{
    RefreshBtpCounts();
    EventBlock::Write(data, Slots::kWord0, m_btp_mismatched_total);
}

void TxCtrl::OnGetMissedBtp(void* data)
{
    EventBlock::Write(data, Slots::kWord0, m_btp_missed_total);
}
void TxCtrl::OnGetFrequency(void* data)
{
    EventBlock::Write(data, Slots::kWord0, m_frequency);
}
void TxCtrl::OnGetSpreadingFactor(void* data)
{
    EventBlock::Write(data, Slots::kWord0, m_spreading_factor);
}
void TxCtrl::OnGetSsEnabled(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{m_ss_enabled});
}

void TxCtrl::OnPrintStatus(void* data)
{
    PrintTxStatus(EventBlock::Read(data, PrintEvent::kPrinter));
    EventBlock::Write(data, Slots::kByte0, uint8_t{1});
}

void TxCtrl::OnBtpCounts(void* data)
{
    EventBlock::Write(data, Slots::kWord0, m_btp_missed_total);
    EventBlock::Write(data, Slots::kWord2, m_btp_mismatched_total);
}

void TxCtrl::OnResetBtpCounts(void*)
{
    ProcEntry(kMissedCountPath).Write(0);
    m_btp_missed_total = 0;
    m_btp_mismatched_total = 0;
    m_last_raw_missed = 0;
    m_last_raw_mismatched = 0;
}

void TxCtrl::OnGetCli(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{m_cli});
}
void TxCtrl::OnSetCli(void* data)
{
    m_cli = EventBlock::Read(data, Slots::kByte0) != 0;
}
void TxCtrl::OnGetMobileMute(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{m_mobile_mute});
}

void TxCtrl::OnSetMobileMute(void* data)
{
    uint8_t flag = EventBlock::Read(data, Slots::kByte0);
    m_mobile_mute = flag != 0;
    if (m_tx_config)
        m_tx_config->SetTxMute(flag);
}

void TxCtrl::OnGetCliMobileMute(void* data)
{
    bool held = m_cli || m_mobile_mute || GetTxDisableMask() != 0;
    EventBlock::Write(data, Slots::kByte0, uint8_t{held});
}

void TxCtrl::OnIsCw(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{m_cw});
}
void TxCtrl::OnIsPn(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{m_pn});
}
void TxCtrl::OnGetModulation(void* data)
{
    EventBlock::Write(data, Slots::kWord0, m_modulation);
}

void TxCtrl::OnApplyTxMute(void* data)
{
    if (!m_tx_config)
        return;
    m_tx_config->SetTxMute(EventBlock::Read(data, Slots::kWord0) & 0xFFFFu);
    if (m_watchdog_count < 0xFFFFu)
        ++m_watchdog_count;
}

void TxCtrl::OnGetWatchdogCount(void* data)
{
    EventBlock::Write(data, Slots::kWord0, uint32_t{m_watchdog_count});
}

void TxCtrl::OnGetTxEnabled(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{m_tx_enabled});
}
void TxCtrl::OnGetTdmaState(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{m_tdma_state});
}

}  // namespace Corvane
