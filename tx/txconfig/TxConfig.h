// The configuration object of the transmit control device (31): the one place that knows the
// FPGA and CPLD register files of the transmit path. The transmit controls call these
// operations and never open a register file themselves; each board family answers with its
// own files, or not at all.
//
// Directories: the mode directory holds the burst, modulator and generic control registers
// ("/proc/fpga/scpc/tx/" for the SCPC return, "/proc/fpga/atdma/tx/" for TDMA); the board
// directory the board-control registers ("/proc/fpga/pcibrd/" on Zenta,
// "/proc/fpga/pci/brd-ctrl/" on Pellam and Ostro). With another mode the mode directory (on
// Zenta also the board directory) stays empty, and an access there writes or reads nothing.
// Three files are used by full path: "/proc/fpga/pci/control" and the CPLD reference
// selectors "/proc/cpld/tx/ref-10-on" and "/proc/cpld/tx/ref-50-on".
//
// Values: unsigned decimal text of a 32-bit word. Operations marked 16 bit keep the low 16
// bits of their argument, 8 bit the low 8; SetUcpFqCfgStpAmt sign-extends its low 16 bits
// (-1 is written 4294967295). Every setter answers the result of its last write (true when
// the file could be opened); every getter the word read, 0 when the file cannot be read.
//
// The base class answers every operation as a setter without effect or a getter of 0, so a
// family lacking a register does nothing. Each family keeps one static table of register
// records (ProcEntry, one per file name) shared by all its instances.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "hw/ProcEntry.h"

namespace Corvane {

class TxConfig : public ProcIntf {
public:
    ~TxConfig() override = default;

    const char* GetPath() const override { return m_mode_dir; }
    const char* GetBoardPath() const { return m_board_dir; }
    int GetMode() const { return m_mode; }

    virtual bool EnableTxMute() { return false; }
    virtual bool SetPredistortion(uint32_t, uint32_t) { return false; }  // 16 bit each
    virtual bool SetBurstScramble(uint32_t) { return false; }            // 8 bit
    virtual double GetRefClockFrequency() { return 0.0; }
    virtual bool EnableBurst() { return false; }
    virtual bool SetKeyLine(uint32_t) { return false; }            // 8 bit
    virtual bool SetHalfDbAttenuation(uint32_t) { return false; }  // 8 bit
    virtual uint32_t GetDataCount() { return 0; }
    virtual bool DisableBurst() { return false; }
    virtual bool IsBurstEnabled() { return false; }
    virtual bool EnablePciControl() { return false; }
    virtual bool DisablePciControl() { return false; }
    virtual bool SetHdlcAddress(uint32_t) { return false; }
    virtual bool TriggerModeChange() { return false; }
    virtual bool SetCtrlMute(uint32_t) { return false; }
    virtual bool SetInsertUncoded(uint32_t) { return false; }
    virtual bool SelectRef50MHz() { return false; }
    virtual bool SelectRef10MHz() { return false; }
    virtual uint32_t IsRef50MHzOn() { return 0; }
    virtual uint32_t IsRef10MHzOn() { return 0; }
    virtual bool SetInitPhaseInc(uint32_t) { return false; }
    virtual bool SetScrambleEnable(uint32_t) { return false; }  // 8 bit
    virtual bool SetIqPattern(uint32_t, uint32_t, uint32_t, uint32_t) { return false; }
    virtual bool SetKeepAlive1(uint32_t) { return false; }
    virtual bool SetAttenuationMode(uint32_t) { return false; }
    virtual bool SetTxIflPower(uint32_t) { return false; }  // 8 bit
    virtual bool SelectFllClock() { return false; }
    virtual bool ResetModulator() { return false; }
    virtual bool SetForceTxEnable(uint32_t) { return false; }
    virtual bool SetIqImbalance(uint32_t, uint32_t) { return false; }
    virtual bool SetModTxEnable(uint32_t) { return false; }
    virtual bool SetWatchdog(uint32_t, double) { return false; }
    virtual bool SetEncryption(uint32_t, uint32_t) { return false; }
    virtual bool SetOctave(uint32_t) { return false; }
    virtual bool SetModControl(uint32_t, uint32_t, uint32_t) { return false; }
    virtual bool SetModulation(uint32_t) { return false; }
    virtual bool SetCodeSelect(uint32_t) { return false; }
    virtual bool SetModulatorFraming(uint32_t, uint32_t, uint32_t, uint32_t) { return false; }
    virtual bool SetSsEnable(uint32_t) { return false; }
    virtual bool SetSsUwPeriod(uint32_t) { return false; }
    virtual bool SetSsFactor(uint32_t) { return false; }
    virtual bool SetModForceTxEnable(uint32_t) { return false; }
    virtual bool SetModulatorOptions(uint32_t, uint32_t, uint32_t) { return false; }
    virtual bool DeselectFllClock() { return false; }
    virtual bool SetTpc(uint32_t, uint32_t) { return false; }
    virtual bool SetSpreadEnable(uint32_t) { return false; }
    virtual bool SetSpreadUwPeriod(uint32_t) { return false; }
    virtual bool SetSpreadFactor(uint32_t) { return false; }
    virtual bool SetAlcCalSelect(uint32_t) { return false; }
    virtual bool SignalSymbolRateChange() { return false; }
    virtual bool ResetUcpAttenuation(uint32_t) { return false; }  // 8 bit
    virtual bool SetUcpAttenuationSteps(uint32_t) { return false; }
    virtual bool SetDataSelect(uint32_t) { return false; }
    virtual bool ResetUcpFrequency(uint32_t) { return false; }  // 8 bit
    virtual bool SetWatchdogCount(uint32_t) { return false; }
    virtual bool SetWatchdogDisable(uint32_t) { return false; }
    virtual bool SetModInvert(uint32_t) { return false; }  // 8 bit
    virtual bool SetUcpAtnAdjTm(uint32_t) { return false; }
    virtual bool SetUcpFrqCtAjTmr(uint32_t) { return false; }    // 16 bit
    virtual bool SetUcpFrqCfgAdjStp(uint32_t) { return false; }  // 16 bit
    virtual bool SetUcpFqCfgStpAmt(int32_t) { return false; }    // signed 16 bit
    virtual bool IsModTxEnabled() { return false; }
    virtual uint32_t GetUcpAttenuationAmount() { return 0; }
    virtual uint32_t GetHubSatDelay() { return 0; }
    virtual uint32_t GetUcpFrequencyStatus() { return 0; }
    virtual uint32_t GetUcpAttenuationStatus() { return 0; }
    virtual uint32_t GetTxPacketCount() { return 0; }
    virtual uint32_t GetPnModulation() { return 0; }
    virtual bool SetPnModulation(uint32_t) { return false; }  // 16 bit
    virtual bool SetSymbolRateWord(uint32_t) { return false; }
    virtual uint32_t GetTxMute() { return 0; }
    virtual bool SetTxMute(uint32_t) { return false; }  // 16 bit
    virtual uint32_t GetSpectralInversion() { return 0; }
    virtual bool SetSpectralInversion(uint32_t) { return false; }  // 16 bit
    virtual bool SetKeepAlive2() { return false; }
    virtual bool ClearFrameCount() { return false; }
    virtual uint32_t GetInvalidNcr() { return 0; }
    virtual uint32_t GetCurrentNcrMsb() { return 0; }
    virtual uint32_t GetCurrentNcrLsb() { return 0; }
    virtual uint32_t GetStartNcrMsb() { return 0; }
    virtual uint32_t GetStartNcrLsb() { return 0; }
    virtual uint32_t GetFrameCount() { return 0; }
    virtual uint32_t GetKeepAliveCount() { return 0; }
    virtual uint32_t GetSuperburstCount() { return 0; }
    virtual uint32_t GetUcpPhaseIncMsb() { return 0; }
    virtual uint32_t GetUcpPhaseIncLsb() { return 0; }
    virtual uint32_t GetUcpPhaseInc() { return 0; }
    virtual bool SetBandSelect(uint32_t, uint32_t, uint32_t) { return false; }
    virtual bool EnableBandSelectTx() { return false; }
    virtual bool SetPredistorter(uint32_t, uint32_t) { return false; }
    virtual bool ResetPredistorter() { return false; }
    virtual bool SetSpiClockDivider(uint32_t) { return false; }           // 16 bit
    virtual bool SetDataPreFetchTransecDelay(uint32_t) { return false; }  // 16 bit

    // The mode directory of an upstream mode ("" for a mode other than 1 and 2).
    static const char* ModeDirectoryOf(int mode);

protected:
    TxConfig(int mode, const char* board_dir)
        : m_mode_dir(ModeDirectoryOf(mode)), m_board_dir(board_dir), m_mode(mode)
    {}

private:
    const char* m_mode_dir;
    const char* m_board_dir;
    int m_mode;
};

// A family's register records, one per file name, made on first use and kept for the
// process (the last value written through any instance of the family).
class TxRegisterTable;

// What all three families share: the burst, frame and status registers, the generic
// transmit controls, the host-interface control and the uplink-control adjustments under the
// Zenta and Ostro names. Accesses in an empty directory do nothing.
class FamilyTxConfig : public TxConfig {
public:
    bool EnableBurst() override;
    bool DisableBurst() override;
    bool IsBurstEnabled() override;
    bool SetScrambleEnable(uint32_t flag) override;
    bool SetKeepAlive1(uint32_t value) override;
    bool SetKeepAlive2() override;
    bool ClearFrameCount() override;
    uint32_t GetFrameCount() override;
    uint32_t GetSuperburstCount() override;
    uint32_t GetDataCount() override;
    uint32_t GetKeepAliveCount() override;
    uint32_t GetInvalidNcr() override;
    uint32_t GetCurrentNcrMsb() override;
    uint32_t GetCurrentNcrLsb() override;
    uint32_t GetStartNcrMsb() override;
    uint32_t GetStartNcrLsb() override;
    bool SetHdlcAddress(uint32_t address) override;
    bool SetInsertUncoded(uint32_t value) override;
    uint32_t GetPnModulation() override;
    bool SetPnModulation(uint32_t value) override;
    uint32_t GetTxMute() override;
    bool SetTxMute(uint32_t value) override;
    uint32_t GetSpectralInversion() override;
    bool SetSpectralInversion(uint32_t value) override;
    bool SetModForceTxEnable(uint32_t value) override;
    bool EnablePciControl() override;
    bool DisablePciControl() override;
    bool SetUcpFrqCtAjTmr(uint32_t value) override;
    bool SetUcpFrqCfgAdjStp(uint32_t value) override;
    bool SetUcpFqCfgStpAmt(int32_t value) override;
    uint32_t GetUcpFrequencyStatus() override;
    bool SetUcpAtnAdjTm(uint32_t value) override;
    bool SetUcpAttenuationSteps(uint32_t value) override;
    uint32_t GetUcpAttenuationStatus() override;

protected:
    FamilyTxConfig(int mode, const char* board_dir, TxRegisterTable& table)
        : TxConfig(mode, board_dir), m_table(table)
    {}

    // A register of the mode (M) or board (B) directory: write, read.
    bool SetM(const char* name, uint32_t value);
    bool SetB(const char* name, uint32_t value);
    uint32_t GetM(const char* name);
    uint32_t GetB(const char* name);

private:
    bool SetIn(const char* dir, const char* name, uint32_t value);
    uint32_t GetIn(const char* dir, const char* name);

    TxRegisterTable& m_table;
};

// Zenta and Pellam: the FPGA modulator's control, watchdog and code registers.
class ModulatorTxConfig : public FamilyTxConfig {
public:
    bool SetModTxEnable(uint32_t value) override;
    bool IsModTxEnabled() override;
    bool SetOctave(uint32_t value) override;
    bool SetModulation(uint32_t value) override;
    bool SetCodeSelect(uint32_t value) override;
    bool SetModControl(uint32_t block_size, uint32_t modulation, uint32_t code_select) override;
    bool SetWatchdogCount(uint32_t value) override;

protected:
    using FamilyTxConfig::FamilyTxConfig;
};

class ZentaTxConfig : public ModulatorTxConfig {
public:
    static constexpr const char* kBoardDir = "/proc/fpga/pcibrd/";
    explicit ZentaTxConfig(int mode);

    bool TriggerModeChange() override;
    uint32_t GetHubSatDelay() override;
    uint32_t GetTxPacketCount() override;
    bool SetDataPreFetchTransecDelay(uint32_t value) override;
    bool SetCtrlMute(uint32_t value) override;
    bool SignalSymbolRateChange() override;
    bool SetModulatorOptions(uint32_t scramble, uint32_t invert, uint32_t data_select) override;
    bool SetModInvert(uint32_t flag) override;
    bool SetDataSelect(uint32_t value) override;
    bool SetTpc(uint32_t blocks, uint32_t enable) override;
    bool SetWatchdog(uint32_t count, double disable) override;
    bool SetEncryption(uint32_t enable, uint32_t segment_size) override;
    bool SetSpreadEnable(uint32_t value) override;
    bool SetSpreadUwPeriod(uint32_t value) override;
    bool SetSpreadFactor(uint32_t value) override;
    bool SetForceTxEnable(uint32_t value) override;
    bool SetTxIflPower(uint32_t flag) override;
    bool SetAlcCalSelect(uint32_t value) override;
    bool SelectFllClock() override;
    bool DeselectFllClock() override;
    bool ResetModulator() override;
    bool SetPredistortion(uint32_t a, uint32_t b) override;
    bool SetInitPhaseInc(uint32_t value) override;
    bool SetIqPattern(uint32_t i, uint32_t q, uint32_t dc_i, uint32_t dc_q) override;
    bool ResetUcpFrequency(uint32_t flag) override;
    bool ResetUcpAttenuation(uint32_t flag) override;
    uint32_t GetUcpAttenuationAmount() override;
    uint32_t GetUcpPhaseInc() override;
};

class PellamTxConfig : public ModulatorTxConfig {
public:
    static constexpr const char* kBoardDir = "/proc/fpga/pci/brd-ctrl/";
    explicit PellamTxConfig(int mode);

    bool SetBurstScramble(uint32_t flag) override;
    bool SetInsertUncoded(uint32_t value) override;  // 1 for a (signed) value >= 1, else 0
    bool SetSymbolRateWord(uint32_t value) override;
    bool SetModulatorFraming(uint32_t scramble, uint32_t invert, uint32_t data_select,
                             uint32_t tpc_blocks) override;
    bool SetWatchdogDisable(uint32_t value) override;
    bool SetSsEnable(uint32_t value) override;
    bool SetSsUwPeriod(uint32_t value) override;
    bool SetSsFactor(uint32_t value) override;
    bool SetForceTxEnable(uint32_t value) override;
    bool SetAttenuationMode(uint32_t value) override;
    bool SetIqImbalance(uint32_t phase, uint32_t gain) override;
    // The uplink-control registers under Pellam's names, each logged at level 6 first.
    bool SetUcpFrqCtAjTmr(uint32_t value) override;
    bool SetUcpFrqCfgAdjStp(uint32_t value) override;
    bool SetUcpFqCfgStpAmt(int32_t value) override;
    uint32_t GetUcpFrequencyStatus() override;
    bool SetUcpAtnAdjTm(uint32_t value) override;
    bool SetUcpAttenuationSteps(uint32_t value) override;
    uint32_t GetUcpAttenuationStatus() override;
    uint32_t GetUcpPhaseIncMsb() override;
    uint32_t GetUcpPhaseIncLsb() override;
};

class OstroTxConfig : public FamilyTxConfig {
public:
    static constexpr const char* kBoardDir = "/proc/fpga/pci/brd-ctrl/";
    static constexpr const char* kRef10Path = "/proc/cpld/tx/ref-10-on";
    static constexpr const char* kRef50Path = "/proc/cpld/tx/ref-50-on";
    explicit OstroTxConfig(int mode);

    bool EnableBurst() override;   // then B:"common-control/mod-enb-l" = 1
    bool DisableBurst() override;  // then B:"common-control/mod-enb-l" = 0
    bool SetCtrlMute(uint32_t value) override;
    bool SetForceTxEnable(uint32_t value) override;
    bool SetPredistorter(uint32_t a, uint32_t b) override;
    bool ResetPredistorter() override;
    bool SetBandSelect(uint32_t high, uint32_t low, uint32_t debug_enable) override;
    bool EnableBandSelectTx() override;
    bool SetKeyLine(uint32_t flag) override;
    bool SetHalfDbAttenuation(uint32_t flag) override;  // 3 when set, else 2
    bool EnableTxMute() override;
    bool SetSpiClockDivider(uint32_t value) override;
    // The reference selectors: the other file is always cleared before one is set.
    bool SelectRef10MHz() override;
    bool SelectRef50MHz() override;
    uint32_t IsRef10MHzOn() override;
    uint32_t IsRef50MHzOn() override;
    // 20 MHz when ref-10-on reads exactly 1, else 25 MHz when ref-50-on does, else 0.
    double GetRefClockFrequency() override;
};

}  // namespace Corvane
