// The local frequency control loop (device 21): measures how far the board's free-running
// oscillator is off and reports the error in parts per billion, in TDMA to the modem-control
// interface (event 109), in SCPC to the return local-oscillator block (event 336, device 28).
//
// Each tick ("poll_timeout" ms, timer "LOCAL_FREQ_CTRL"), while "enable_algo" is set: the NCR
// lock is asked (ZentaLFCCtrl: event 131 to device 40; Pellam, Ostro: to device 47); once the
// remote is time-synchronised (event 66) the loop steps:
// - the NCR window: the decoder's NCR adjustment counter (event 65 to device 36) read at
//   its start and after "ncr_convergence_window_timeout" ticks; a change of at most
//   "ncr_tick_tolerance" converges (state NCR_CONVERGED); windows run back to back;
// - the FLL measurement: started while converged, read after
//   "fro_freq_err_measurement_timeout" ticks: ppb = (fro - ref) x 10^9 / ref with a 10 MHz
//   reference, x 5 x 10^9 with 50 MHz, 0 with any other (or none; event 408 sets it). A
//   counter without a valid count, or a valid reference count of 0, ends the measurement
//   without a report.
// Losing the lock returns to NCR_UNLOCKED and abandons the window and the measurement.
// The lock statistics follow the lock on every tick.
//
// Events: 66 time-sync flag (byte 0); 47 answers byte 0 = enable_algo != 0; 16 the timer
// manager; 408 the transmit reference frequency (word 0).
//
// Tables: "LOCAL_FREQ_CTRL" parameters and the statistics, both integer ParamSets; the
// console "lfc" (the device registers it) shows and sets them.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "hw/Device.h"
#include "runtime/Timer.h"

namespace Corvane {

class LFCConfig;
class Writable;

class LFCCtrl : public Interface, public Timer::Periodic {
public:
    enum NcrState : int { kNcrUnlocked = 1, kNcrLocked = 2, kNcrConverged = 3 };

    LFCCtrl(BoardCtrl* owner, int device_id);
    ~LFCCtrl() override = default;

    bool Init() override;
    bool Subscribe() override { return true; }
    bool Reload(Options* options) override;
    bool HandleEvent(int event, void* data) override;
    virtual void SetRefFrequency(uint32_t hz) { m_ref_frequency = hz; }
    virtual bool QueryNcrLock() = 0;
    // One tick of the loop at the program tick now (ms).
    virtual void OnTimer(uint32_t now);
    void OnTimeout(uint32_t now) override { OnTimer(now); }

    void SetLfcConfig(LFCConfig* config);
    // "lfc" with its words (the command word first).
    void Command(Writable& out, int argc, char** argv);

    long Param(const char* name) const { return m_params.GetInteger(name); }
    long Stat(const char* name) const { return m_stats.GetInteger(name); }
    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }
    int GetState() const { return m_state; }
    bool IsConverged() const { return m_converged; }
    bool IsTimeSynced() const { return m_time_sync; }
    uint32_t GetRefFrequency() const { return m_ref_frequency; }

protected:
    bool AskNcrLock(int receiver);
    LFCConfig* GetLfcConfig() const { return m_lfc_config; }

private:
    static constexpr unsigned kParamCount = 9;
    static constexpr unsigned kStatCount = 7;

    void LoopStep(bool locked);
    void StartWindow();
    void StepWindow();
    void StepMeasurement();
    void FinishMeasurement();
    uint32_t ReadNcrCounter();
    void SetParam(const char* name, long value);
    void SetStat(const char* name, long value);
    bool Debug() const { return Param("debug") != 0; }
    void LogState() const;

    void OnSetTimeSync(void* data);
    void OnIsEnabled(void* data);
    void OnSetMgr(void* data);
    void OnSetRefFrequency(void* data);

    EventTable<LFCCtrl> m_table;
    LFCConfig* m_lfc_config = nullptr;
    Options* m_options = nullptr;
    int m_state = kNcrUnlocked;
    bool m_window_running = false;
    uint32_t m_window_start = 0;
    uint32_t m_window_left = 0;
    bool m_converged = false;
    bool m_measuring = false;
    uint32_t m_measure_left = 0;
    bool m_time_sync = false;
    uint32_t m_ref_frequency = 0;  // 0: not set yet
    ParamValue m_param_values[kParamCount];
    ParamValue m_stat_values[kStatCount];
    ParamSet m_params;
    ParamSet m_stats;
};

class ZentaLFCCtrl : public LFCCtrl {
public:
    using LFCCtrl::LFCCtrl;
    bool QueryNcrLock() override;
};

class PellamLFCCtrl : public LFCCtrl {
public:
    using LFCCtrl::LFCCtrl;
    bool QueryNcrLock() override;
};

class OstroLFCCtrl : public LFCCtrl {
public:
    using LFCCtrl::LFCCtrl;
    bool QueryNcrLock() override;
    void SetRefFrequency(uint32_t hz) override;
};

}  // namespace Corvane
