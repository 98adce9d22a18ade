// The control of the STV0900 demodulator device (device 43 on the first receiver). It
// answers the numbered events with which the DVB-S2 receive control initialises the chip,
// starts the chip's own search, tunes the carrier loop after lock and polls lock states and
// measurements, and the group-delay monitor's carrier events (242 to 246). The chip's
// revision, read at initialisation (event 261), selects the chipset (Stv0900Chipset.h).
//
// Two filters smooth what the receive control sees: a single unlocked PL-frame reading
// right after lock is held back (and a relock right after it counted as a false unlock),
// and an implausible noise reading is replaced by the last accepted C/N. Both are on by
// default on the Ostro family and off elsewhere; what they filtered is counted.
//
// Measurements that divide by the master clock (carrier offsets, lock time, the carrier
// frequency setting) answer 0 and write nothing while it is unknown (before the first
// event 261), and every arithmetic step is bounded whatever the registers read.
//
// Main thread only; waits of 1 and 3 ms go through hw/Wait.h.
#pragma once

#include <cstdint>
#include <memory>

#include "hw/Device.h"
#include "hw/HwConsole.h"
#include "rx/stv0900/Stv0900Chipset.h"

namespace Corvane {

class Stv0900Config;
class Writable;

class Stv0900Ctrl : public Interface {
public:
    static constexpr int32_t kNoCn = static_cast<int32_t>(0x80000001u);
    static constexpr uint32_t kQuartz = 27000000;
    static constexpr uint32_t kMasterClockTarget = 135000000;

    Stv0900Ctrl(BoardCtrl* owner, int device_id, int board_type);
    ~Stv0900Ctrl() override;

    bool Init() override;
    bool Subscribe() override { return true; }
    bool Reload(Options* options) override;
    bool HandleEvent(int event, void* data) override;

    // The console bodies ("rx/stv", "rx/ts_stats").
    void ShowCarrier(Writable& out);
    void TsStats(Writable& out, int argc, char** argv);

    // State for the console, tests and the receive control's tracing.
    const Stv0900Chipset* Chipset() const { return m_chipset.get(); }
    const StvSearchParams& Search() const { return m_search; }
    uint32_t MasterClock() const { return m_master_clock; }
    uint32_t TsLineNotOkCount() const { return m_ts_line_not_ok; }
    uint32_t TsFifoErrorCount() const { return m_ts_fifo_errors; }
    uint32_t SnrOutlierCount() const { return m_snr_outliers; }
    uint32_t FalseUnlockCount() const { return m_false_unlocks; }
    bool SnrFilter() const { return m_snr_filter; }
    bool UnlockFilter() const { return m_unlock_filter; }

    // The C/N in 0.1 dB of a raw noise value and the chip's table (revision 3 has its own);
    // false when the raw value lies outside the table (cn then 1000 or -100). lower_raw is
    // the raw value of the bracketing point of lower C/N.
    static bool NoiseToCn(uint32_t raw, bool revision3, int32_t* cn, uint32_t* lower_raw);
    // The modulation map last written (all MODCODs), shared by the process.
    static uint32_t LastModcodMap();

private:
    Stv0900Config* Config() const;
    // quartz x (divider + 1) / (4 when the clock ratio reads 1, else 6); 0 before the
    // first initialisation.
    uint32_t ComputeMasterClock() const;
    uint32_t MeasuredSymbolRate() const;
    int32_t CarrierOffset(uint32_t frequency_word, uint32_t clock) const;

    // Event 261 in its steps.
    void InitChip(int32_t symbol_rate, bool acm, float rolloff);
    void WriteChipSetup(int32_t symbol_rate, bool acm, float rolloff);
    void SetMasterClock();
    void SetRollOffAndStandard(int32_t symbol_rate, float rolloff);
    void PulseChipReset();

    void OnInitCompMonitor(void* data);
    void OnGetCarFreq2(void* data);
    void OnGetCarFreq1(void* data);
    void OnSetCarFreq1(void* data);
    void OnEnableI2cRepeater(void* data);
    void OnDisableI2cRepeater(void* data);
    void OnGetRf(void* data);
    void OnStopDemod(void* data);
    void OnSetStvReset(void* data);
    void OnGetPilotStatus(void* data);
    void OnSetModcodMap(void* data);
    void OnGetChipId(void* data);
    void OnInit(void* data);
    void OnResetTsLine(void* data);
    void OnStartSearch(void* data);
    void OnTrackingOptimization(void* data);
    void OnGetTsLineStatus(void* data);
    void OnGetBbFrameCrcLock(void* data);
    void OnGetDemodLockTime(void* data);
    void OnStatus(void* data);
    void OnGetRfLevel(void* data);
    void OnGetCounters(void* data);
    void OnGetSnr(void* data);
    void OnGetAgcRaw(void* data);
    void OnProgramDemod(void* data);
    void OnGetFrameLength(void* data);
    void OnGetBbFrameCrcErrors(void* data);
    void OnResetBbFrameCrcErrors(void* data);
    void OnGetSymRate(void* data);
    void OnGetModCod(void* data);
    void OnGetPlFrameLock(void* data);
    void OnGetCarrierLock(void* data);
    void OnGetSymTimingLock(void* data);
    void OnSetSymbolRate(void* data);
    void OnGetAgcIq(void* data);
    void OnIgnore(void* data);

    int m_board_type;
    EventTable<Stv0900Ctrl> m_events;
    std::unique_ptr<Stv0900Chipset> m_chipset;

    // Options.
    int32_t m_symbol_rate = 0;
    int m_start_type = StvSearchParams::kCold;
    int m_agc_gain = -1;
    int m_family = 0;
    bool m_snr_filter = false;
    bool m_unlock_filter = false;

    StvSearchParams m_search;

    // Chip parameters of the last initialisation.
    uint32_t m_quartz = 0;
    uint32_t m_master_clock = 0;
    int m_rolloff_code = 0;
    int32_t m_init_symbol_rate = 0;

    uint32_t m_ts_line_not_ok = 0;
    uint32_t m_ts_fifo_errors = 0;
    uint32_t m_snr_outliers = 0;
    uint32_t m_false_unlocks = 0;

    int32_t m_last_cn = kNoCn;
    int m_unlock_state = 2;
    bool m_first_map = true;
};

// The device: board 4 and 6 have the chip; any other board gets no configuration and the
// device's Create fails (its events still reach the control, which then writes nothing).
class Stv0900Device : public ControlDevice {
public:
    using ControlDevice::ControlDevice;

    bool Create(Options* options) override;
    // Registers "rx/stv" and "rx/ts_stats" for a first-receiver device.
    bool Start() override;
    void DumpRegisters() override;

protected:
    std::unique_ptr<Interface> MakeControl() override;
    std::unique_ptr<ProcIntf> MakeConfig() override;

private:
    HwCommandList m_commands;  // withdrawn when the device goes
};

}  // namespace Corvane
