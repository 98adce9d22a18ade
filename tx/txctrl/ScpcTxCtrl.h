// The transmit control of an SCPC return carrier (upstream mode 1): what the three board
// families share. It keeps the carrier's parameters, loads them from the options, follows
// the carrier descriptions of the SCPC return control plane (event 307), applies the hub's
// power and frequency corrections through the FPGA's uplink-control (UCP) registers, stops
// and restarts the modulator for the transmit-mute owners and serves the transmit console
// commands. The families (ZentaScpcTxCtrl, PellamScpcTxCtrl, OstroScpcTxCtrl) implement the
// board operations below.
//
// Frequencies: the nominal frequency is the carrier's before the local-oscillator (LFO)
// offset that device 28 computes for it; the frequency programmed is nominal + offset, or
// nominal - offset when the spectrum is inverted.
//
// Reload reads [UCP], [FREQ_TRANS], [MODEM_PARAMETERS], [TIMEPLAN], [TRANSEC], [OPTIONS_FILE]
// and [LOCAL_FREQ_CTRL] lfo_correction_limit (sent on with event 337), then stops the
// modulator, reads the board's options, programs the modulator and reads the clock options.
// A symbol rate of 0 (a bit rate too small for its coding) gives the frame length 0.
//
// Retune (a new frequency or symbol rate, the end of a carrier change): stop when the
// modulator runs, program it, start it, trigger the mode change.
//
// The 100 ms tick runs the once-a-second work when 1000 ms have passed since the last tick
// recorded (one value for the process, 0 at start), and the per-tick work always.
//
// Console: "tx/freq", "tx/symrate", "tx/pn", "tx/cw", "tx/enable", "tx/iqoffset",
// "tx/power", "tx/stats", "tx/tpcblocks", "inroute_list", "tx/channel-config" and each
// family's own; registered once per process, serving the latest control. An argument that
// does not parse as a number is refused with the command's usage text ("tx/power" and
// "tx/tpcblocks" with the character error). A console mute owner is taken from the
// modem-control interface after the commands and given back by the destructor.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "hw/ScpcFrameInfo.h"
#include "hw/DeviceIds.h"
#include "tx/txctrl/TxCtrl.h"

namespace Corvane {

// The name of an inroute FEC code ("" for an id without one).
const char* ScpcFecName(uint32_t code);

// The frame length (ms) of a commissioning carrier: ((blocks x 8 x block bytes) / ((modulation
// + 1) x code rate) + 32, or 64 from a spread value of 2) x 1000 / symbol rate, truncated. A
// symbol rate of 0 or a code without a rate gives 0; a negative length 0.
uint32_t ChannelFrameLengthMs(long blocks, uint32_t fec_code, uint32_t modulation, long spread,
                              uint32_t symbol_rate);

class ScpcTxCtrl : public TxCtrl {
public:
    static constexpr uint32_t kDefaultFrequency = 950000000;
    static constexpr uint32_t kDefaultBitRate = 1000000;
    static constexpr uint32_t kWatchdogRunning = 80;

    // The test modes.
    enum TestMode : int32_t { kTestNone = 0, kTestPn = 1, kTestCw = 5, kTestSsbLow = 8, kTestSsbHigh = 9 };

    ScpcTxCtrl(BoardCtrl* owner, int device_id);
    ~ScpcTxCtrl() override;

    bool Init() override;
    bool Subscribe() override { return TxCtrl::Subscribe(); }
    bool Reload(Options* options) override;
    bool HandleEvent(int event, void* data) override;
    bool AddConsoleCommands() override;
    int GetUpstreamMode() override { return 1; }
    void SetMaxPower(double dbm) override;
    void OnTimeout(uint32_t now) override;

    // The board operations.
    virtual void StopTx(bool mode_change) = 0;
    virtual void StartTx() = 0;
    virtual void ReadBoardOptions(Options* options) = 0;
    virtual void ReConfigureModem() = 0;
    virtual void FindAlcDac() {}
    virtual bool ReadClockOptions(Options* options) = 0;
    bool Is2D16S() const { return m_fec_code >= 23 && m_fec_code <= 46; }
    virtual void StartCw() = 0;
    virtual void StartPn() = 0;
    virtual void StartSsb(bool low) = 0;
    virtual void ResetUcpAttenuation(bool) {}
    virtual void OnSecond() {}
    // The carrier was given a frequency (a carrier description, event 196, the console):
    // m_frequency holds it. A board that holds back its first power-up keeps it pending.
    virtual void OnFrequencyAssigned() {}
    virtual void OnTick() = 0;
    void ForceTxEnable(bool flag);
    virtual void SetTxPower(double dbm) = 0;
    virtual void AddBoardCommands() {}
    virtual uint32_t GetAttenuation() { return 0; }
    virtual void StopCw() = 0;
    virtual void StopPn() = 0;
    virtual void SetAttenuation(uint32_t) {}
    virtual void SetAlcDac(uint32_t) {}
    virtual void SelectPnData(uint32_t) {}
    virtual void StopSsb() = 0;
    virtual void DeselectPnData(uint32_t) {}
    virtual void ResetUcpFrequency(bool) {}
    // False when the board has no such reading (the answer stays untouched).
    virtual bool GetHubSatDelay(uint32_t*) { return false; }
    bool IsFreqCorrectionBusy();
    bool IsPowerCorrectionBusy();
    // Steps (signed 16 bit), adjustment timer.
    void ApplyPowerCorrection(double dbm, int16_t steps, uint16_t timer);
    // True when applied.
    bool ApplyFreqCorrection(uint16_t steps, uint16_t timer);
    void SetFreqStepAmount(int16_t amount);
    virtual uint32_t GetAlcDac() { return 0; }
    // False when the board has no such reading.
    bool GetUcpPhaseIncHz(double* hz) { return ReadUcpPhaseInc(hz); }
    virtual bool ReadUcpPhaseInc(double*) { return false; }
    virtual double GetDefaultMaxPower() const = 0;

    // A carrier change: ignored without a description or, in commissioning mode, without
    // the force flag.
    void UpdateFrameInfo(const ScpcFrameInfo* info, bool force);
    void Retune();
    // Event 306: the LFO offset of the nominal frequency again; retunes when apply is set.
    void ApplyLfoOffset(bool apply);
    // Events 304 (the mute mask before this owner muted) and 305.
    void OnMute(uint32_t mask_before);
    void OnUnmute();

    // Runs the console command of that name (the family's too); false for a name it has not.
    bool RunCommand(const char* name, Writable& out, int argc, char** argv);

    // The process-wide tick of the once-a-second work back to 0 (tests).
    static void ResetLastSecondTick();

    uint32_t GetNominalFrequency() const { return m_nominal_frequency; }
    int32_t GetLfoOffset() const { return m_lfo_offset; }
    int32_t GetLfoLimit() const { return m_lfo_limit; }
    double GetTxPower() const { return m_tx_power; }
    double GetCurrentMaxPower() const { return m_current_max_power; }
    double GetConfiguredMaxPower() const { return m_configured_max_power; }
    double GetMinPower() const { return m_min_power; }
    double GetUpTranslation() const { return m_up_translation; }
    uint32_t GetFrameLengthMs() const { return m_frame_length_ms; }
    uint32_t GetSymbolRateValue() const { return m_symbol_rate; }
    uint32_t GetFecBlocksPerFrame() const { return m_fec_blocks_per_frame; }
    int32_t GetTestMode() const { return m_test_mode; }
    uint32_t GetTxPackets() const { return m_tx_packets; }
    uint32_t GetMuteOwner() const { return m_mute_owner; }
    uint8_t GetBand() const { return m_band; }
    uint32_t GetPendingFrequency() const { return m_pending_frequency; }
    double GetPendingPower() const { return m_pending_power; }
    bool IsSpreading() const { return m_ss_enabled; }
    uint32_t GetSpreadingFactor() const { return m_spreading_factor; }

protected:
    struct CommandRow {
        const char* name;
        const char* help;
        uint32_t mask;
        bool debug_only;
        void (ScpcTxCtrl::*run)(Writable& out, int argc, char** argv);
    };
    // Registers the rows (once per table per process).
    static void RegisterCommands(const CommandRow* rows, bool* registered);
    // The family's console commands; null when it has none.
    virtual const CommandRow* BoardCommands() const { return nullptr; }
    // The commissioning check: false (and the notice printed) while it is off.
    bool CliCheck(Writable& out);

    // [ODU] odu_tx_clk_ref (MHz) in Hz, held at the 32-bit limit.
    static uint32_t OduReferenceClock(Options* options);
    // "tx_reference_clock" of [MODEM_PARAMETERS] (10,000,000 Hz by default).
    static uint32_t ModemReferenceClock(Options* options);
    // Sends [LOCAL_FREQ_CTRL] lfo_correction_limit of the options to device 28 (event 337).
    void SendLfoLimit(Options* options);
    // Event 301 for the nominal frequency; the offset stored and the frequency set from it.
    void FetchLfoOffset();
    // The low-band/high-band register codes of the modulator.
    uint32_t ModulationRegister() const;
    uint32_t CodeSelect() const;
    uint32_t BlockRegister() const;
    // The 2D16S programming of the modulator: the code's rate and block size stored.
    void Program2D16S();
    // The running test carrier started again (after a modulator programming).
    void RestartTestCarrier();

    bool m_standby = false;
    bool m_activated = true;
    uint32_t m_transec_mode = 0;
    uint32_t m_transec_segment = 256;
    uint32_t m_ref_clock = 0;
    double m_code_rate = 0.0;
    uint32_t m_block_size = 0;
    uint8_t m_band = 0;
    bool m_band_override = false;
    int32_t m_lfo_limit = -1;
    bool m_power_mode = false;
    bool m_frame_info_received = false;
    double m_up_translation = 0.0;
    double m_tx_power = 0.0;
    double m_current_max_power = 0.0;
    double m_configured_max_power = 0.0;
    double m_cal_algorithm = 1.0;
    double m_min_power = -35.0;
    int32_t m_lfo_offset = 0;
    uint32_t m_band_select_cutoff = 0;
    uint32_t m_fec_blocks_per_frame = 12;
    int32_t m_test_mode = kTestNone;
    uint32_t m_tx_packets = 0;
    int32_t m_carrier_id = 0;
    uint32_t m_mute_owner = 0;
    uint32_t m_nominal_frequency = 0;
    uint32_t m_saved_modulation = 0;

private:
    static const CommandRow kCommands[];
    static void CommandBody(void* context, Writable& out, int argc, char** argv);

    void FreqCommand(Writable& out, int argc, char** argv);
    void SymrateCommand(Writable& out, int argc, char** argv);
    void PnCommand(Writable& out, int argc, char** argv);
    void CwCommand(Writable& out, int argc, char** argv);
    void EnableCommand(Writable& out, int argc, char** argv);
    void IqOffsetCommand(Writable& out, int argc, char** argv);
    void PowerCommand(Writable& out, int argc, char** argv);
    void StatsCommand(Writable& out, int argc, char** argv);
    void TpcBlocksCommand(Writable& out, int argc, char** argv);
    void InrouteListCommand(Writable& out, int argc, char** argv);
    void ChannelConfigCommand(Writable& out, int argc, char** argv);

    void OnIsPowerInitDone(void* data);
    void OnStopPn(void* data);
    void OnStopCw(void* data);
    void OnGetFrequency(void* data);
    void OnIsSpectrumInverted(void* data);
    void OnGetLfoLimit(void* data);
    void OnGetPower(void* data);
    void OnStartPn(void* data);
    void OnStartCw(void* data);
    void OnSetPowerLevel(void* data);
    void OnSetTxFrequency(void* data);
    void OnGetPowerLevel(void* data);
    void OnGetLfoOffset(void* data);
    void OnGetFreqBusy(void* data);
    void OnSetMute(void* data);
    void OnSetUnmute(void* data);
    void OnApplyLfo(void* data);
    void OnFrameInfo(void* data);
    void OnGetHubSatDelay(void* data);
    void OnGetPowerBusy(void* data);
    void OnSetMaxPower(void* data);
    void OnSetFreqStep(void* data);
    void OnPowerCorrection(void* data);
    void OnFreqCorrection(void* data);
    void OnSetSymbolRate(void* data);
    void OnGetPhaseInc(void* data);
    void OnStopSsb(void* data);

    EventTable<ScpcTxCtrl> m_table;
    bool m_owner_registered = false;
};

}  // namespace Corvane
