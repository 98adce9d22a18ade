// The DVB-S2 receive control: brings the outroute receiver into lock and keeps it there.
//
// One acquisition step (CheckAcqStatus, event 43, every 250 ms) moves the state machine
//   DEMOD_INIT -> DEMOD_SEARCH -> DEMOD_WAIT_LOCK -> WAIT_FOR_BBFRAME_CHECKER
//   -> NCR_WAIT_LOCK -> NCR_LOCK
// and falls back on a lost lock, a 10-second search time-out or a base-band packet count
// frozen for 60 s. Two watchdogs restart the demodulator: the false-lock monitor (event 389,
// once a second: carrier offset outside half the bandwidth plus acquisition range) and the
// TS FIFO lock-up check (event 44, after each step: resets the TS line). After every step
// the signal-strength code goes to the power detector (unless antenna pointing is active)
// and the demodulator and modem locks are published (rx/rxctrl/LockNotifier.h).
//
// Pellam (board type 4) and Ostro (6) demodulate with the STV0900 and reach it only through
// events to its control; a chip's receiver id is (own id & 0x30) | the chip's low id bits.
// Zenta (1) programs the demodulator block of its FPGA through the receive registers.
//
// Counters are unsigned 32-bit and wrap; the packet-count stall uses 32-bit tick
// differences, so it is right across the tick's wrap. Main thread only.
#pragma once

#include <cstdint>

#include "hw/Device.h"
#include "rx/rxctrl/RxCtrl.h"

namespace Corvane {
class Group;
class Writable;
struct ZentaDemodPlan;
}

namespace Corvane {

enum AcqState : int {
    DEMOD_INIT = 0,
    DEMOD_SEARCH = 1,
    DEMOD_WAIT_LOCK = 2,
    WAIT_FOR_BBFRAME_CHECKER = 3,
    NCR_WAIT_LOCK = 4,
    NCR_LOCK = 5,
};

class Dvbs2RxCtrl : public RxCtrl {
public:
    // Search steps before the demodulator is re-initialised (about 10 s).
    static constexpr uint32_t kSearchSteps = 40;
    // DEMOD_INIT passes between full re-initialisations.
    static constexpr uint32_t kInitRetries = 6;
    static constexpr uint32_t kBbStallMs = 60000;
    static constexpr uint32_t kFlmKickHoldoff = 60;
    static constexpr uint32_t kFlmRecheck = 15;

    Dvbs2RxCtrl(BoardCtrl* owner, int device_id, int board_type);

    bool Init() override;
    bool Reload(Options* options) override;
    bool HandleEvent(int event, void* data) override;
    void PeriodicWork() override;
    float GetTxDcCurrent() override;

    virtual void GetNcrLock(bool* locked);
    virtual bool ProgramTuner(uint32_t freq_hz);
    virtual uint32_t GetLpfBandwidth(uint32_t nco_offset, uint32_t bandwidth, bool harmonic_corr,
                                     uint32_t off_tune_step);
    virtual uint32_t GetNcoOffset();
    virtual void SetRxFrequency(uint32_t freq_hz);
    virtual int32_t GetCarrierOffset();
    virtual void InitDemod();
    virtual void SetPwmVoltage(uint32_t code);
    virtual bool Retune();
    virtual void StopDemod(bool stop);
    virtual void ReleaseDemod();
    virtual void SetSymbolRate(uint32_t sym_per_sec);
    virtual void GetDemodLock(bool* locked);
    virtual void CheckAcqStatus();
    virtual void CheckTSFifoResetCount();
    virtual void ReloadBoard(Options* options) = 0;
    virtual void RestartDemod();
    virtual bool GetBerLock();
    // The SNR in dB: the C/N while locked, else -100 (the averaged SNR on a board without
    // an STV0900). raw (when given) gets the demodulator's raw noise word: register value
    // in its upper 16 bits, table point in its lower 16 (0 when unlocked).
    virtual float GetSnrDb(uint32_t* raw = nullptr);

    // The readings of the events (the board's; -100 SNRs while unlocked).
    virtual float GetRxPower();
    virtual void GetSnr(float* snr);
    virtual void GetDigitalRxLevel(float* level);
    virtual void GetRawAgcGain(int* gain);
    virtual void GetRawSnr(float* snr);
    virtual void GetRawSnr2(float* snr);

    virtual void SetModCodMap(uint32_t bitmap);
    virtual bool IsDemodLocked() { return ReadPlLock(); }
    // Nanoseconds through the demodulator; a symbol rate of 0 leaves only the fixed part.
    virtual uint32_t GetGroundDelay();
    // "rx/groundelay <value>": the Zenta delay takes the value until the next
    // initialisation; the other boards compute theirs and keep it.
    virtual void SetGroundDelay(uint32_t) {}

    void DemodKick();
    void MonitorFalseLock();
    // Admits the MODCODs whose operating SNR plus the margin is below the averaged SNR
    // (hundredths of a dB).
    void MonitorACM(int avg_snr);
    uint32_t ActiveModCods() const { return m_active_modcods; }

    // The 12-bit signal-strength code: 0 unlocked, 2048 at 0 dB or below, up to 4095.
    static uint32_t PwmCode(bool locked, float snr_db);

    // Registers the "rx/" commands (or "rx2/" for a second-receiver id).
    bool Start() override;
    // The command bodies; argv[0] is the command word. `admin`: the session may change
    // settings (a lower level gets the short usage line of "freq").
    void FreqCommand(Writable& out, int argc, char** argv, bool admin);
    void SymrateCommand(Writable& out, int argc, char** argv);
    void EnableCommand(Writable& out, int argc, char** argv);
    void GroundDelayCommand(Writable& out, int argc, char** argv);
    // `allow` is the session's ALLOW_RX_POINTING latch.
    void PointingCommand(Writable& out, int argc, char** argv, int& allow);
    // `admin`: the session may kick the demodulator; `debug`: the session is in debug mode.
    virtual void DemodCommand(Writable& out, int argc, char** argv, bool admin, bool debug);
    void SnrCommand(Writable& out, int argc, char** argv);
    void FlmCommand(Writable& out, int argc, char** argv);
    void FiltersCommand(Writable& out, int argc, char** argv);
    // The display name of a MODCOD number ("reserved" outside 0 to 28).
    static const char* ModCodName(uint32_t modcod);

    // Readings for the console and tests.
    int GetAcqState() const { return m_acq_state; }
    bool IsModemLocked() const { return m_modem_locked; }
    bool IsDemodLockedFlag() const { return m_demod_locked; }
    uint32_t KickCount() const { return m_kick_count; }
    uint32_t DemodInitCount() const { return m_demod_init_count; }
    uint32_t BbStallKicks() const { return m_bb_stall_kicks; }
    uint32_t TsResetCount() const { return m_ts_reset_count; }
    uint32_t DemodUnlockCount() const { return m_demod_unlock_count; }
    uint32_t NcrUnlockCount() const { return m_ncr_unlock_count; }
    uint32_t FlmHoldoff() const { return m_flm_holdoff; }
    uint32_t SearchCounter() const { return m_search_count; }

protected:
    bool IsPellam() const { return m_board_type == 4; }
    bool IsOstro() const { return m_board_type == 6; }
    // A chip's receiver for this control.
    int Chip(int low_bits) const { return (GetDeviceId() & 0x30) | low_bits; }
    int Stv() const { return Chip(11); }
    int Decoder() const { return Chip(4); }
    const char* Suffix() const { return IsSecondReceiver() ? "x2" : "x"; }
    // Every event of the control goes out here (a seam for the fuzz target's answers).
    virtual bool Send(int event, int receiver, void* data = nullptr) const
    {
        return SendEvent(event, receiver, data);
    }
    bool SendByte(int event, int receiver, uint8_t value) const;
    // The tuner sequence behind the I2C repeater: the request, then the tuned offset.
    bool TuneThrough(uint32_t freq_hz, int program_event, int offset_event, int tuner,
                     bool log_failure);
    bool ReadPlLock() const;
    uint32_t ReadBbCount() const;
    void SendInit() const;
    void LogTimeStamp() const;

    // The common keys of every family's ReloadBoard.
    void ReadWatchdogKeys(Options* options, const char* dvbs2_group);
    void ReadAcm(Options* options, const char* dvbs2_group);
    void FinishReloadBoard();

    int m_board_type;
    bool m_acm = false;
    uint32_t m_bandwidth_factor = 1;
    float m_roll_off = 0;
    bool m_spectral_inversion = false;
    uint32_t m_acq_range = 0;
    bool m_receive_only = false;
    bool m_demod_stopped = false;
    int m_acq_state = DEMOD_INIT;
    bool m_demod_locked = false;
    bool m_modem_locked = false;
    bool m_kick_on_bb_stall = false;
    bool m_check_ts_fifo = false;
    bool m_bb_monitor_disabled = false;
    bool m_false_lock_monitor = false;
    bool m_ber_enabled = false;
    bool m_override_acm_mon = false;
    int m_peak_err_margin = 0;
    bool m_pointing_console = false;
    int m_avg_snr = 0;
    uint32_t m_active_modcods = 0;
    int32_t m_tuner_offset = 0;
    uint32_t m_bb_gain = 0;
    uint32_t m_bb_count = 0;
    uint32_t m_bb_change_tick = 0;
    uint32_t m_ts_bb_count = 0;
    uint32_t m_ts_unlock_run = 0;
    uint32_t m_ts_stall_run = 0;
    uint32_t m_ts_lockup_threshold = 0;
    uint32_t m_report_ts_lockup = 0;
    uint32_t m_ts_reset_count = 0;
    uint32_t m_demod_unlock_count = 0;
    uint32_t m_ncr_unlock_count = 0;
    uint32_t m_kick_count = 0;
    uint32_t m_demod_init_count = 0;
    uint32_t m_bb_stall_kicks = 0;
    uint32_t m_flm_holdoff = 0;
    uint32_t m_crc_errors_total = 0;
    uint32_t m_demod_timeout = 0;
    bool m_nco_at_dc = true;
    uint32_t m_lower_guard_band = 0;
    // One receiver per process: these behave as members.
    uint32_t m_search_count = 0;
    uint32_t m_retry_count = 0;
    bool m_ncr_debounce = false;

    void StepNoFsm();
    void WriteSignalStrength(bool locked, float snr_db);
    void PublishLocks();

private:
    void StepInit();
    void StepSearch();
    void StepWaitLock();
    void StepBbFrameChecker();
    void StepNcrWaitLock();
    void StepNcrLock();

    void ShowDemod(Writable& out, bool debug);
    const char* PointingCaution() const;
    bool IsPointing() const;

    void OnRxOn(void*) { ReleaseDemod(); }
    void OnRxOff(void*) { StopDemod(true); }
    void OnGetPwmMode(void* data);
    void OnSetPwmMode(void* data);
    void OnGetPlLostCount(void* data);
    void OnGetRawAgcGain(void* data);
    void OnGetRxFreq(void* data);
    void OnGetSnr(void* data);
    void OnGetCarrierOffset(void* data);
    void OnGetDigitalRxLevel(void* data);
    void OnGetModCodMap(void* data);
    void OnRxIsOn(void* data);
    void OnGetNcrLock(void* data);
    void OnGetRxPower(void* data);
    void OnSetRxFreq(void* data);
    void OnGetRawSnr(void* data);
    void OnGetRawSnr2(void* data);
    void OnGetDemodLock(void* data);
    void OnUpdateAvgSnr(void* data);
    void OnGetNcrDac(void* data);
    void OnSetPwmVoltage(void* data);
    void OnGetTdmLostCount(void* data);
    void OnGetRxOnlyMode(void* data);
    void OnGetDemodTimeout(void* data);
    void OnSetSymbolRate(void* data);
    void OnSetRollOff(void* data);
    void OnGetRollOff(void* data);
    void OnGetSpecInv(void* data);
    void OnSetSpecInv(void* data);
    void OnCheckAcqStatus(void*) { CheckAcqStatus(); }
    void OnCheckTsFifo(void*) { CheckTSFifoResetCount(); }
    void OnMonitorFalseLock(void*) { MonitorFalseLock(); }
    void OnDemodKick(void*) { DemodKick(); }
    void OnMonitorAcm(void* data);
    void OnGetGroundDelay(void* data);
    // Hands the allowed MODCOD bitmap of the options to the decoder.
    void OnReloadDfoe(void* data);

    EventTable<Dvbs2RxCtrl> m_events;
};

class PellamDvbs2RxCtrl : public Dvbs2RxCtrl {
public:
    PellamDvbs2RxCtrl(BoardCtrl* owner, int device_id) : Dvbs2RxCtrl(owner, device_id, 4) {}
    void ReloadBoard(Options* options) override;
    // The calibrated power of the demodulator's RF level (2 dB less from chip id 0x20 on).
    float GetRxPower() override;
};

class OstroDvbs2RxCtrl : public Dvbs2RxCtrl {
public:
    // The tuner's RF gain by its RF AGC register (1 to 31); -100 dB outside the table.
    static double RfGain(uint32_t regrf);
    // The baseband gain by the demodulator's AGC IQ value.
    static double BasebandGain(uint32_t regbb);
    // The power at the input: -3.8 - (front end + RF gain + 22.4 + baseband gain) dBm, the
    // front end 2 dB below 1,700 MHz.
    static float RxPowerOf(uint32_t regrf, uint32_t regbb, uint32_t rx_freq_hz);

    OstroDvbs2RxCtrl(BoardCtrl* owner, int device_id) : Dvbs2RxCtrl(owner, device_id, 6) {}
    void ReloadBoard(Options* options) override;
    bool ProgramTuner(uint32_t freq_hz) override;
    float GetRxPower() override;
};

// Zenta (board type 1) demodulates in the FPGA: the acquisition step runs on the receive
// registers (IsPlFrameInSync, SetTrackingMode, SetAcquistionMode, SetSoftwareReset) and
// the expansion PCI device's NCR lock (event 131), without the base-band frame check, the
// retry counter or the antenna DTR events. In NCR_WAIT_LOCK a stall kick counts as a kick,
// and with the stall kick disabled the receiver restarts after 240 steps (60 s).
// InitDemod programs the FPGA demodulator for the symbol rate (rx/rxctrl/ZentaDemodPlan.h
// holds the arithmetic): sample clock, AGC loops, carrier sweep, decimation, carrier loop
// gains and the two AGC loops of devices 35 and 34, then tunes the MAX2112.
class ZentaDvbs2RxCtrl : public Dvbs2RxCtrl {
public:
    static constexpr uint32_t kNcrWaitSteps = 240;

    ZentaDvbs2RxCtrl(BoardCtrl* owner, int device_id) : Dvbs2RxCtrl(owner, device_id, 1) {}
    void ReloadBoard(Options* options) override;
    void InitDemod() override;
    void CheckAcqStatus() override;
    void CheckTSFifoResetCount() override {}
    void RestartDemod() override {}
    bool Retune() override;
    void StopDemod(bool) override;
    void ReleaseDemod() override;
    void SetSymbolRate(uint32_t sym_per_sec) override;
    void GetNcrLock(bool* locked) override;
    int32_t GetCarrierOffset() override;
    void SetPwmVoltage(uint32_t code) override;
    uint32_t GetNcoOffset() override;
    uint32_t GetLpfBandwidth(uint32_t nco_offset, uint32_t bandwidth, bool harmonic_corr,
                             uint32_t off_tune_step) override;
    uint32_t GetGroundDelay() override { return m_ground_delay; }
    void SetGroundDelay(uint32_t ns) override { m_ground_delay = ns; }

    double SampleClock() const { return m_sample_clock; }
    int32_t TunerResidual() const { return m_tuner_residual; }

    // The readings from the FPGA's registers.
    void GetDemodLock(bool* locked) override { *locked = IsDemodLocked(); }
    bool IsDemodLocked() override;
    bool GetBerLock() override { return IsDemodLocked(); }
    void GetSnr(float* snr) override;
    void GetDigitalRxLevel(float* level) override;
    void GetRawAgcGain(int* gain) override;
    float GetRxPower() override;
    void SetModCodMap(uint32_t bitmap) override;
    // "rx/demod": the FPGA demodulator's state, the decoder's CRC counters and the level.
    void DemodCommand(Writable& out, int argc, char** argv, bool admin, bool debug) override;
    // The symbol-timing offset (sym/s) of the demodulator's sample-rate error; 0 while the
    // sample rate reads 0.
    int32_t SymbolOffset();

private:
    void ZentaInit();
    void ZentaWaitLock();
    void ZentaNcrWaitLock();
    void ZentaNcrLock();
    // The expansion PCI device's NCR lock (event 131).
    bool ReadExpansionNcr() const;
    void ReadFrontEndKeys(Group* modem);
    // The tuning plan: the tuner request with the harmonic avoidance, then the coarse
    // frequency offset of the remaining NCO frequency.
    void TuneZenta(uint32_t tune_freq, uint32_t nco);
    void ProgramAgcLoop(int device, const uint32_t (&params)[6], const uint8_t* mode);
    // The demodulator AGC on the expansion board, then the receive registers of the plan.
    void ProgramDemod(const ZentaDemodPlan& plan);

    uint32_t m_fe_gain_threshold = 0;
    uint32_t m_fe_gain_min = 0;
    uint32_t m_fe_gain_max = 0;
    int m_cnir_window = 511;
    uint32_t m_lpf_cutoff = 0;
    int m_digital_agc_gain = -1;
    double m_xgc_target = 0;
    bool m_harmonic_corr = true;
    uint16_t m_max_harmonic = 17;
    uint32_t m_harmonic_step = 250000;
    uint32_t m_off_tune_step = 500000;
    uint32_t m_cutoff_sym_rate = 30000000;
    uint32_t m_sample_rate_cutoff = 1406250;
    double m_sample_clock = 30.0;
    double m_sym_rate_mhz = 0;
    bool m_demod_agc = true;
    bool m_force_in_range = true;
    bool m_fe_agc_mode = false;
    uint32_t m_ground_delay = 0;
    int32_t m_tuner_residual = 0;
};

// The receive control device (47; 63 for a second receiver).
class RxDevice : public Device {
public:
    using Device::Device;
    ~RxDevice() override;

    bool Create(Options* options) override;
    bool Reload() override;
    bool Start() override;
    bool Init() override;
    bool Subscribe() override;
    bool HandleEvent(int event, void* data) override;
    bool ActivateTimer() override;

    Dvbs2RxCtrl* GetControl() const { return m_control; }

private:
    Options* m_options = nullptr;
    Dvbs2RxCtrl* m_control = nullptr;
    RxConfig* m_config = nullptr;
};

}  // namespace Corvane
