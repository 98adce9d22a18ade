// OOB::Base: the common base of a remote's out-of-band control layers. It is at once a stack
// layer (it sits under the link layer), a 10 ms periodic timer named "oob" and an LED user.
//
// - Three tables: params (option group "OOB", reset to the defaults before every load),
//   stats (counters and status values other layers write) and msgstats (one counter per
//   kind of control message). StatsCommand hands "stats", "params" or "msgstats" and the
//   rest of a console line to the table.
// - Pass-through: with passthru non-zero the layer hands buffers between its neighbours;
//   a buffer it cannot hand on is released under the owner "oob" and counted as dropped.
//   PushUp and PushDown always take the buffer.
// - The 10 ms timer fans out into hooks of 50 ms, 100 ms, 250 ms, 500 ms, 1 s and 20 min. A
//   hook runs when at least its period has passed since its last run (the last-run ticks
//   are process-wide and start at 0); a late tick runs each due hook once and re-bases it.
//   The unsigned difference survives the wrap of the millisecond tick.
// - The 1 s hook samples the receiver's reference-clock DAC while the NCR is locked: a
//   window of minimum and maximum opens on lock and closes on loss. Once locked for longer
//   than fll_dac_effective_sec the value may be saved (flashed) into the extras options
//   (sorvik_extras.opt, group MODEM_PARAMETERS, key ref_clock_dac).
// - Console "fll" (one per process; withdrawn by the layer that registered it): status,
//   flash, reset, cal, or a DAC value (0 to 65535) for the next flash.
//
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "hw/Leds.h"
#include "net/core/Protocol.h"
#include "runtime/Timer.h"

namespace Corvane {

class ExtIntf;
class Writable;

namespace Console {
class Command;
class Session;
}  // namespace Console

namespace OOB {

// Indexes of the msgstats table.
enum MsgStat : unsigned {
    kMsgTimePlan,
    kMsgLinkMaintenance,
    kMsgTct,
    kMsgFct,
    kMsgSct,
    kMsgStopTx,
    kMsgEnc,
    kMsgTxOdu,
    kMsgRxOdu,
    kMsgTxPower,
    kMsgReset,
    kMsgFlashDac,
    kMsgPanic,
    kMsgOobInfo,
    kMsgOobGeoInfo,
    kMsgArpUpdate,
    kMsgMeshrpUpdate,
    kMsgCrossPolTest,
    kMsgHubOffset,
    kMsgNetKey,
    kMsgPowerMgmt,
    kMsgPowerOffsetSync,
    kMsgUnknown,
    kMsgStatCount
};

// Indexes of the stats table.
enum Stat : unsigned {
    kStatRxPackets,
    kStatRxDropped,
    kStatRxLockStatus,
    kStatRxCrcTraffic,
    kStatRxCrcAcq,
    kStatTxAttempts,
    kStatTxPackets,
    kStatTxBytes,
    kStatTxDropped,
    kStatTxLowWatermark,
    kStatTxHighWatermark,
    kStatNumAcqBurstsDropped,
    kStatBtpEnable,
    kStatBtpAllocated,
    kStatLmAllocated,
    kStatNetworkStatus,
    kStatOobAllocated,
    kStatSiAllocated,
    kStatSiReceived,
    kStatLmStaleCount,
    kStatSiStaleCount,
    kStatKeepaliveSent,
    kStatBtpDroppedNoSi,
    kStatInvalidPowerCarrier,
    kStatPulldown,
    kStatPulldownFail,
    kStatCount
};

constexpr unsigned kParamCount = 33;
// The first parameter, read for every packet by its index.
constexpr unsigned kParamPassthru = 0;
// "tx_use_keep_alives", read on every pull that finds nothing to send.
constexpr unsigned kParamTxUseKeepAlives = 1;

class Base : public Protocol, public Timer::Periodic, public LED_API_LIB {
public:
    // Periods of the slower hooks, in milliseconds.
    static constexpr uint32_t kHookPeriods[6] = {50, 100, 250, 500, 1000, 1200000};
    static constexpr uint32_t kTimerPeriodMs = 10;

    // The layer with the given name, the timer "oob", the tables at their defaults and an
    // empty DAC window; registers "fll" unless another layer holds it.
    explicit Base(const char* name);
    ~Base() override;

    bool PushUp(MssgBuf* buf) override;
    bool PushDown(MssgBuf* buf) override;
    MssgBuf* PullDown(PullRequest* request) override;

    // Defaults, the short window when asked for, the "OOB" group of the options (null or
    // absent: the defaults), then starts the 10 ms timer; the start's result.
    virtual bool Reload(Options* options);
    virtual void ToggleDemandTrace() {}
    virtual bool UseShortFllWindow() { return false; }
    // The DAC window is open and more than fll_dac_effective_sec seconds old.
    virtual bool IsFllStable();
    void IndicateRxLocked() override;
    void IndicateRxUnlocked() override;
    virtual void OnTick10ms() {}
    virtual void OnTick50ms() {}
    virtual void OnTick100ms() {}
    virtual void OnTick250ms() {}
    virtual void OnTick500ms() {}
    virtual void OnTick1s();
    virtual void OnTick20min() {}
    // The hook scheduler.
    void OnTimeout(uint32_t now) override;

    // "stats", "params" or "msgstats" and the words after it; false for any other word.
    bool StatsCommand(Writable* out, int argc, char** argv);
    static const char kStatsUsage[];  // "Usage:\t stats|params|msgstats"

    // Saves the DAC value (0: the current one) when the window is stable; reports the outcome.
    void FlashFllDac(uint16_t value);
    void PrintFllStatus(Writable* out);
    // The "fll" console command of this layer.
    void FllCommand(Console::Session* session, int argc, char** argv);

    ParamSet& Params() { return params; }
    ParamSet& Stats() { return stats; }
    ParamSet& MsgStats() { return msgstats; }
    long Param(const char* key) const { return params.GetInteger(key); }
    // Param by the entry's index (the same value: 0 unless the entry is an integer).
    long ParamAt(unsigned index) const
    {
        const ParamValue* value = params.GetValue(index);
        return value ? value->GetInteger() : 0;
    }
    bool PassThrough() const { return params.GetWord(kParamPassthru) != 0; }
    // One more in a counter of either integer type.
    void Count(Stat stat) { Bump(stats, stat); }
    void CountMessage(MsgStat kind) { Bump(msgstats, kind); }
    long StatValue(Stat stat) const { return stats.GetWord(stat); }
    uint32_t MessageCount(MsgStat kind) const
    {
        return static_cast<uint32_t>(msgstats.GetValue(kind)->GetUnsigned());
    }

    uint16_t FllMin() const { return m_fll_min; }
    uint16_t FllMax() const { return m_fll_max; }
    bool FllLocked() const { return m_fll_locked; }
    static uint16_t PendingFllDac() { return s_pending_fll_dac; }
    // Tests: the hook schedule and the pending DAC value back to their start.
    static void ResetSchedule();

protected:
    // The modem-control interface of the process, or null.
    virtual ExtIntf* GetExt();
    // The receiver's NCR lock and reference-clock DAC value through the interface (false
    // and 0 without one).
    virtual bool ReadNcrLock();
    virtual uint32_t ReadRefClockDac();
    // The calibration's reference-clock DAC value, 0 without a calibration.
    virtual uint32_t ReadCalibrationDac();
    // Releases a buffer this layer does not hand on; the remote names itself.
    virtual const char* DropOwner() const { return "oob"; }

    ParamSet params;
    ParamSet stats;
    ParamSet msgstats;
    uint16_t m_fll_min = 0;
    uint16_t m_fll_max = 0;
    uint32_t m_fll_lock_start = 0;
    bool m_fll_locked = false;

private:
    // In place and inline: the counters of a pull are bumped without a value built and
    // copied, and without a call.
    static void Bump(ParamSet& table, unsigned index)
    {
        ParamValue* value = table.MutableValueAt(index);
        if (!value)
            return;
        if (value->GetType() == kParamUnsigned)
            value->SetUnsigned((value->GetUnsigned() + 1) & 0xFFFFFFFFu);
        else
            value->Increment();
    }
    void ClearFllWindow();
    void SampleFllDac();

    ParamValue m_param_values[kParamCount];
    ParamValue m_stat_values[kStatCount];
    ParamValue m_msgstat_values[kMsgStatCount];
    Console::Command* m_fll_command = nullptr;

    static uint32_t s_hook_last_run[6];
    static uint16_t s_pending_fll_dac;
};

}  // namespace OOB
}  // namespace Corvane
