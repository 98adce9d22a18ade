#include "tx/txconfig/TxConfig.h"

#include <map>
#include <string>

#include "runtime/Print.h"
#include "runtime/Saturate.h"

namespace Corvane {

class TxRegisterTable {
public:
    // The record of a file name (a literal that outlives the table).
    ProcEntry& operator[](const char* name)
    {
        auto it = m_entries.find(name);
        if (it == m_entries.end())
            it = m_entries.emplace(name, ProcEntry(name)).first;
        return it->second;
    }

private:
    std::map<std::string, ProcEntry> m_entries;
};

namespace {

constexpr const char* kPciControlPath = "/proc/fpga/pci/control";
constexpr uint32_t kPciControlOn = 0x90010000u;  // 2415984640
constexpr uint32_t kKeepAlive2Word = 2146959360u;
constexpr uint32_t kModeChangeWord = 40960;
constexpr uint32_t kPredistorterUnity = 16384;

uint32_t Low16(uint32_t value)
{
    return value & 0xFFFFu;
}
uint32_t Low8(uint32_t value)
{
    return value & 0xFFu;
}
uint32_t SignExtended16(int32_t value)
{
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(value & 0xFFFF)));
}

// Full-path registers through a temporary record.
bool WritePath(const char* path, uint32_t value)
{
    ProcEntry entry(path);
    return entry.Write(value);
}
uint32_t ReadPath(const char* path)
{
    uint32_t value = 0;
    ProcEntry(path).Read(&value);
    return value;
}
// Whether the file reads exactly 1 (an unreadable file does not).
bool ReadsOne(const char* path)
{
    uint32_t value = 0;
    return ProcEntry(path).Read(&value) && value == 1;
}

// One table per family, shared by all its instances.
enum Family { kZentaTable, kPellamTable, kOstroTable, kFamilies };
TxRegisterTable& FamilyTable(Family family)
{
    static TxRegisterTable tables[kFamilies];
    return tables[family];
}

}  // namespace

const char* TxConfig::ModeDirectoryOf(int mode)
{
    switch (mode) {
    case 1:
        return "/proc/fpga/scpc/tx/";
    case 2:
        return "/proc/fpga/atdma/tx/";
    default:
        return "";
    }
}

// ---- the registers every family shares

bool FamilyTxConfig::SetIn(const char* dir, const char* name, uint32_t value)
{
    if (!dir[0])
        return false;
    return m_table[name].Set(dir, value);
}

uint32_t FamilyTxConfig::GetIn(const char* dir, const char* name)
{
    uint32_t value = 0;
    if (dir[0])
        m_table[name].Get(dir, &value);
    return value;
}

bool FamilyTxConfig::SetM(const char* name, uint32_t value)
{
    return SetIn(GetPath(), name, value);
}
bool FamilyTxConfig::SetB(const char* name, uint32_t value)
{
    return SetIn(GetBoardPath(), name, value);
}
uint32_t FamilyTxConfig::GetM(const char* name)
{
    return GetIn(GetPath(), name);
}
uint32_t FamilyTxConfig::GetB(const char* name)
{
    return GetIn(GetBoardPath(), name);
}

bool FamilyTxConfig::EnableBurst()
{
    return SetM("general-control/burst-enable", 1);
}
bool FamilyTxConfig::DisableBurst()
{
    return SetM("general-control/burst-enable", 0);
}
bool FamilyTxConfig::IsBurstEnabled()
{
    return GetM("general-control/burst-enable") != 0;
}
bool FamilyTxConfig::SetScrambleEnable(uint32_t flag)
{
    return SetM("general-control/scram-enable", Low8(flag));
}
bool FamilyTxConfig::SetKeepAlive1(uint32_t value)
{
    return SetM("KA1-data", Low16(value) | 0x8000u);
}
bool FamilyTxConfig::SetKeepAlive2()
{
    return SetM("KA2-data", kKeepAlive2Word);
}
bool FamilyTxConfig::ClearFrameCount()
{
    return SetM("general-status/fs-count", 0);
}
uint32_t FamilyTxConfig::GetFrameCount()
{
    return GetM("general-status/fs-count");
}
uint32_t FamilyTxConfig::GetSuperburstCount()
{
    return GetM("general-status/superburst-count");
}
uint32_t FamilyTxConfig::GetDataCount()
{
    return GetM("count/data-count");
}
uint32_t FamilyTxConfig::GetKeepAliveCount()
{
    return GetM("count/keepalive-count");
}
uint32_t FamilyTxConfig::GetInvalidNcr()
{
    return GetM("invalid-ncr");
}
uint32_t FamilyTxConfig::GetCurrentNcrMsb()
{
    return GetM("dbg-curr-ncr-msb");
}
uint32_t FamilyTxConfig::GetCurrentNcrLsb()
{
    return GetM("dbg-curr-ncr-lsb");
}
uint32_t FamilyTxConfig::GetStartNcrMsb()
{
    return GetM("dbg-start-ncr-msb");
}
uint32_t FamilyTxConfig::GetStartNcrLsb()
{
    return GetM("dbg-start-ncr-lsb");
}
bool FamilyTxConfig::SetHdlcAddress(uint32_t address)
{
    return SetM("hdlc/address", address | 0x8000u);
}
bool FamilyTxConfig::SetInsertUncoded(uint32_t value)
{
    return SetM("genctrl/ins-uncoded-en", value);
}
uint32_t FamilyTxConfig::GetPnModulation()
{
    return GetM("genctrl/pn-modulation");
}
bool FamilyTxConfig::SetPnModulation(uint32_t value)
{
    return SetM("genctrl/pn-modulation", Low16(value));
}
uint32_t FamilyTxConfig::GetTxMute()
{
    return GetM("genctrl/tx-mute");
}
bool FamilyTxConfig::SetTxMute(uint32_t value)
{
    return SetM("genctrl/tx-mute", Low16(value));
}
uint32_t FamilyTxConfig::GetSpectralInversion()
{
    return GetM("genctrl/spec-inv");
}
bool FamilyTxConfig::SetSpectralInversion(uint32_t value)
{
    return SetM("genctrl/spec-inv", Low16(value));
}
bool FamilyTxConfig::SetModForceTxEnable(uint32_t value)
{
    return SetM("mod-control/force-txen", value);
}

// The host-interface control answers true whatever the write did.
bool FamilyTxConfig::EnablePciControl()
{
    WritePath(kPciControlPath, kPciControlOn);
    return true;
}

bool FamilyTxConfig::DisablePciControl()
{
    WritePath(kPciControlPath, 0);
    return true;
}

bool FamilyTxConfig::SetUcpFrqCtAjTmr(uint32_t value)
{
    return SetB("ucp-freq-ctrl/adj-timer", Low16(value));
}
bool FamilyTxConfig::SetUcpFrqCfgAdjStp(uint32_t value)
{
    return SetB("ucp-freq-config/adj-steps", Low16(value));
}
bool FamilyTxConfig::SetUcpFqCfgStpAmt(int32_t value)
{
    return SetB("ucp-freq-config/step-amt", SignExtended16(value));
}
uint32_t FamilyTxConfig::GetUcpFrequencyStatus()
{
    return GetB("ucp-freq-ctrl/status");
}
bool FamilyTxConfig::SetUcpAtnAdjTm(uint32_t value)
{
    return SetB("ucp-atten-ctrl/adj-timer", value);
}
bool FamilyTxConfig::SetUcpAttenuationSteps(uint32_t value)
{
    return SetB("ucp-atten-ctrl/adj-steps", value);
}
uint32_t FamilyTxConfig::GetUcpAttenuationStatus()
{
    return GetB("ucp-atten-ctrl/status");
}

// ---- the FPGA modulator (Zenta and Pellam)

bool ModulatorTxConfig::SetModTxEnable(uint32_t value)
{
    return SetM("mod-control/tx-ena", value);
}
bool ModulatorTxConfig::IsModTxEnabled()
{
    return GetM("mod-control/tx-ena") != 0;
}
bool ModulatorTxConfig::SetOctave(uint32_t value)
{
    return SetM("mod-control/octave", value);
}
bool ModulatorTxConfig::SetModulation(uint32_t value)
{
    return SetM("mod-control/modulation", value);
}
bool ModulatorTxConfig::SetCodeSelect(uint32_t value)
{
    return SetM("mod-control/code-sel", value);
}
bool ModulatorTxConfig::SetWatchdogCount(uint32_t value)
{
    return SetM("watchdog-control/cnt", value);
}

bool ModulatorTxConfig::SetModControl(uint32_t block_size, uint32_t modulation,
                                      uint32_t code_select)
{
    SetM("mod-control/block-size", block_size);
    SetM("mod-control/modulation", modulation);
    return SetM("mod-control/code-sel", code_select);
}

// ---- Zenta

ZentaTxConfig::ZentaTxConfig(int mode)
    : ModulatorTxConfig(mode, mode == 1 || mode == 2 ? kBoardDir : "", FamilyTable(kZentaTable))
{}

bool ZentaTxConfig::TriggerModeChange()
{
    return SetM("mode-change", kModeChangeWord);
}
uint32_t ZentaTxConfig::GetHubSatDelay()
{
    return GetM("hub-sat-delay");
}
uint32_t ZentaTxConfig::GetTxPacketCount()
{
    return GetM("tx-pkt-cnt");
}
bool ZentaTxConfig::SetDataPreFetchTransecDelay(uint32_t value)
{
    return SetM("data-pre-fetch-transec-delay", Low16(value));
}
bool ZentaTxConfig::SetCtrlMute(uint32_t value)
{
    return SetM("genctrl/ctrl-mute", value);
}
bool ZentaTxConfig::SignalSymbolRateChange()
{
    return SetM("genctrl/symrate_change", 1);
}
bool ZentaTxConfig::SetModInvert(uint32_t flag)
{
    return SetM("mod-control/inv", Low8(flag));
}
bool ZentaTxConfig::SetDataSelect(uint32_t value)
{
    return SetM("mod-control/data-sel", value);
}
bool ZentaTxConfig::SetSpreadEnable(uint32_t value)
{
    return SetM("spread-spectrum/enable", value);
}
bool ZentaTxConfig::SetSpreadUwPeriod(uint32_t value)
{
    return SetM("spread-spectrum/spread-uw-period", value);
}
bool ZentaTxConfig::SetSpreadFactor(uint32_t value)
{
    return SetM("spread-spectrum/spread-factor", value);
}

bool ZentaTxConfig::SetModulatorOptions(uint32_t scramble, uint32_t invert, uint32_t data_select)
{
    SetM("mod-control/scrm", Low8(scramble));
    SetM("mod-control/inv", Low8(invert));
    SetM("mod-control/swap", 0);
    SetM("mod-control/err", 0);
    return SetM("mod-control/data-sel", data_select);
}

bool ZentaTxConfig::SetTpc(uint32_t blocks, uint32_t enable)
{
    SetM("tpc-blocks", blocks);
    return SetM("mod-control/tpc", enable);
}

bool ZentaTxConfig::SetWatchdog(uint32_t count, double disable)
{
    SetM("watchdog-control/cnt", count);
    return SetM("watchdog-control/disable", SaturatingCast<uint32_t>(disable));
}

bool ZentaTxConfig::SetEncryption(uint32_t enable, uint32_t segment_size)
{
    SetM("enc/enc-enable", enable);
    SetM("enc-config/segment-size", segment_size);
    return SetM("enc-config/key-valid", 0);
}

bool ZentaTxConfig::SetForceTxEnable(uint32_t value)
{
    return SetB("tx-atten/force-tx-en", value);
}
bool ZentaTxConfig::SetTxIflPower(uint32_t flag)
{
    return SetB("common-control/tx-ifl-pwr-ena-reg", Low8(flag));
}
bool ZentaTxConfig::SetAlcCalSelect(uint32_t value)
{
    return SetB("common-control/alc-cal-sel", value);
}
bool ZentaTxConfig::SelectFllClock()
{
    return SetB("common-control/clk-mux-sel-fll", 1);
}
bool ZentaTxConfig::DeselectFllClock()
{
    return SetB("common-control/clk-mux-sel-fll", 0);
}

bool ZentaTxConfig::ResetModulator()
{
    SetB("common-control/clk-mux-sel-fll", 0);
    SetB("common-control/tx-dac-loopbk-en", 1);
    SetB("common-control/clk-mux-sel-fll", 0);
    SetB("common-control/ncr-rst-n", 0);
    SetB("common-control/ncr-rst-n", 1);
    SetB("common-control/nios-rst-n", 0);
    return SetB("common-control/nios-rst-n", 1);
}

// TDMA loads the coefficients into the RAM and pushes them; the SCPC return writes them
// directly.
bool ZentaTxConfig::SetPredistortion(uint32_t a, uint32_t b)
{
    if (GetMode() == 1) {
        SetB("predistortion-coeff/coeff-a", Low16(a));
        return SetB("predistortion-coeff/coeff-b", Low16(b));
    }
    SetB("predistortion-coeff/coeff-a-ram", Low16(a));
    SetB("predistortion-coeff/coeff-b-ram", Low16(b));
    return SetB("ram-push", 1);
}

bool ZentaTxConfig::SetInitPhaseInc(uint32_t value)
{
    return SetB("init-phase-inc", value);
}

bool ZentaTxConfig::SetIqPattern(uint32_t i, uint32_t q, uint32_t dc_i, uint32_t dc_q)
{
    SetB("iq-pattern-sel/i", i);
    SetB("iq-pattern-sel/q", q);
    SetB("prog-dc-pattern/i", dc_i);
    return SetB("prog-dc-pattern/q", dc_q);
}

bool ZentaTxConfig::ResetUcpFrequency(uint32_t flag)
{
    return SetB("ucp-freq-ctrl/reset", Low8(flag));
}
bool ZentaTxConfig::ResetUcpAttenuation(uint32_t flag)
{
    return SetB("ucp-atten-ctrl/reset", Low8(flag));
}
uint32_t ZentaTxConfig::GetUcpAttenuationAmount()
{
    return GetB("ucp-atten-ctrl/curr-atten-amt");
}
uint32_t ZentaTxConfig::GetUcpPhaseInc()
{
    return GetB("ucp-phase-inc");
}

// ---- Pellam

PellamTxConfig::PellamTxConfig(int mode)
    : ModulatorTxConfig(mode, kBoardDir, FamilyTable(kPellamTable))
{}

bool PellamTxConfig::SetBurstScramble(uint32_t flag)
{
    return SetM("general-control/scram-enable", Low8(flag));
}

bool PellamTxConfig::SetInsertUncoded(uint32_t value)
{
    return SetM("genctrl/ins-uncoded-en", static_cast<int32_t>(value) >= 1 ? 1 : 0);
}

bool PellamTxConfig::SetSymbolRateWord(uint32_t value)
{
    return SetM("genctrl/sym-mod", value);
}

bool PellamTxConfig::SetModulatorFraming(uint32_t scramble, uint32_t invert, uint32_t data_select,
                                         uint32_t tpc_blocks)
{
    SetM("mod-control/scrm", scramble);
    SetM("mod-control/inv", invert);
    SetM("mod-control/swap", 0);
    SetM("mod-control/err", 0);
    SetM("mod-control/data-sel", data_select);
    SetM("tpc-blocks", tpc_blocks);
    return SetM("mod-control/tpc", 1);
}

bool PellamTxConfig::SetWatchdogDisable(uint32_t value)
{
    return SetM("watchdog-control/disable", value);
}
bool PellamTxConfig::SetSsEnable(uint32_t value)
{
    return SetM("spread-spectrum/enable", value);
}
bool PellamTxConfig::SetSsUwPeriod(uint32_t value)
{
    return SetM("spread-spectrum/spread-uw-period", value);
}
bool PellamTxConfig::SetSsFactor(uint32_t value)
{
    return SetM("spread-spectrum/spread-factor", value);
}
bool PellamTxConfig::SetForceTxEnable(uint32_t value)
{
    return SetB("common-control/force-txen", value);
}
bool PellamTxConfig::SetAttenuationMode(uint32_t value)
{
    return SetB("common-control/atten-mode", value);
}

bool PellamTxConfig::SetIqImbalance(uint32_t phase, uint32_t gain)
{
    SetB("iq-phase-imbalance", phase);
    return SetB("iq-gain-imbalance", gain);
}

bool PellamTxConfig::SetUcpAtnAdjTm(uint32_t value)
{
    PrintLevel(6, "PellamTxConfig::SetUcpAtnAdjTm  %u\n", value);
    return SetB("ucp-pwr-attn-adj-timer", value);
}

bool PellamTxConfig::SetUcpFrqCtAjTmr(uint32_t value)
{
    PrintLevel(6, "PellamTxConfig::SetUcpFrqCtAjTmr adjustment timer %u\n", Low16(value));
    return SetB("ucp-freq-adj-timer", Low16(value));
}

bool PellamTxConfig::SetUcpFrqCfgAdjStp(uint32_t value)
{
    PrintLevel(6, "PellamTxConfig::SetUcpFrqCfgAdjStp step %u \n", Low16(value));
    return SetB("ucp-freq-adj-steps", Low16(value));
}

bool PellamTxConfig::SetUcpFqCfgStpAmt(int32_t value)
{
    PrintLevel(6, "PellamTxConfig::SetUcpFqCfgStpAmt step_amount1 %d \n",
               static_cast<int>(static_cast<int16_t>(value & 0xFFFF)));
    return SetB("ucp-freq-adj-step-amt", SignExtended16(value));
}

uint32_t PellamTxConfig::GetUcpFrequencyStatus()
{
    return GetB("ucp-freq-adj-ctrl/status");
}
bool PellamTxConfig::SetUcpAttenuationSteps(uint32_t value)
{
    return SetB("ucp-pwr-attn-adj-ctrl/steps", value);
}
uint32_t PellamTxConfig::GetUcpAttenuationStatus()
{
    return GetB("ucp-pwr-attn-adj-ctrl/status");
}
uint32_t PellamTxConfig::GetUcpPhaseIncMsb()
{
    return GetB("ucp-phase-inc/msb");
}
uint32_t PellamTxConfig::GetUcpPhaseIncLsb()
{
    return GetB("ucp-phase-inc/lsb");
}

// ---- Ostro

OstroTxConfig::OstroTxConfig(int mode) : FamilyTxConfig(mode, kBoardDir, FamilyTable(kOstroTable))
{}

bool OstroTxConfig::EnableBurst()
{
    FamilyTxConfig::EnableBurst();
    return SetB("common-control/mod-enb-l", 1);
}

bool OstroTxConfig::DisableBurst()
{
    FamilyTxConfig::DisableBurst();
    return SetB("common-control/mod-enb-l", 0);
}

bool OstroTxConfig::SetCtrlMute(uint32_t value)
{
    return SetM("genctrl/ctrl-mute", value);
}
bool OstroTxConfig::SetForceTxEnable(uint32_t value)
{
    return SetB("common-control/force-tx-en", value);
}

bool OstroTxConfig::SetPredistorter(uint32_t a, uint32_t b)
{
    SetB("predistortor-a", a);
    return SetB("predistortor-b", b);
}

bool OstroTxConfig::ResetPredistorter()
{
    return SetB("predistortor-b", kPredistorterUnity);
}

bool OstroTxConfig::SetBandSelect(uint32_t high, uint32_t low, uint32_t debug_enable)
{
    SetB("band-sel/hi", high);
    SetB("band-sel/lo", low);
    return SetB("band-sel/dbg-en", debug_enable);
}

bool OstroTxConfig::EnableBandSelectTx()
{
    return SetB("band-sel/tx-en", 1);
}

bool OstroTxConfig::SetKeyLine(uint32_t flag)
{
    SetB("key-line/en", Low8(flag));
    return SetB("key-line/value", Low8(flag));
}

bool OstroTxConfig::SetHalfDbAttenuation(uint32_t flag)
{
    return SetB("tx-half-db-atten-enable", Low8(flag) ? 3 : 2);
}

bool OstroTxConfig::EnableTxMute()
{
    return SetB("tx-mute-en", 1);
}
bool OstroTxConfig::SetSpiClockDivider(uint32_t value)
{
    return SetB("spi-clk-divider", Low16(value));
}

bool OstroTxConfig::SelectRef10MHz()
{
    WritePath(kRef50Path, 0);
    return WritePath(kRef10Path, 1);
}

bool OstroTxConfig::SelectRef50MHz()
{
    WritePath(kRef10Path, 0);
    return WritePath(kRef50Path, 1);
}

uint32_t OstroTxConfig::IsRef10MHzOn()
{
    return ReadPath(kRef10Path);
}
uint32_t OstroTxConfig::IsRef50MHzOn()
{
    return ReadPath(kRef50Path);
}

double OstroTxConfig::GetRefClockFrequency()
{
    if (ReadsOne(kRef10Path))
        return 20000000.0;
    if (ReadsOne(kRef50Path))
        return 25000000.0;
    return 0.0;
}

}  // namespace Corvane
