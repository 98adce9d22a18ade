// TxFPGADriver: the end of the transmit road. It pulls buffers down through the transmit
// shim (net/core/Devices.h) and writes them to the FPGA transmit device, in one of two modes
// fixed at construction:
//
// - SCPC (mode 4, always /dev/scpc-tx): at each write notification up to `write_limit`
//   packets, each with one write() of the whole buffer; a buffer the device refuses with
//   EAGAIN stays pending and goes first next time.
// - TDMA (mode 2): at each wake-up of the device it reads the FPGA's TDMA position (ioctl 3:
//   frame, window, descriptor depth), takes the frame's burst table from the timeplan source,
//   pulls one buffer per assigned slot of the window (`pulldown_limit` slots per wake-up),
//   each tagged with the slot's VR index and inroute, and hands the window to the device in
//   one writev() behind a 20-byte header {0, 0, empty slots, packets, tag}. Each buffer's first
//   four bytes become its run position (big-endian): consecutive pulls whose request came
//   back marked (byte 2 = 1) count 1, 2, ...; an unmarked one restarts at 0. With the FPGA's
//   queue deeper than twice the limit, as many assigned slots are left empty (back pressure).
//
// The slot index never passes the burst table's 2048 descriptors, a negative `pulldown_limit`
// serves nothing, and a write never carries more packets than the gather entries registered
// with the device allow (registered count - 1).
//
// A TDMA wake-up stays writable until it is written. A call that ends without writing (the
// frame's table is invalid, or its slots are all used) therefore drops the write interest and
// takes it back after half a wake-up time (`wake_up_time_current` ms), so that the loop
// sleeps until the next window instead of being told again and again about the same one; a
// shim's EnableWrite in that time leaves the interest to the timer.
//
// SetPullDownLimit derives `pulldown_limit`, `wake_up_time_current` and
// `num_wake_up_per_frame` from a slot count and the frame length; a wake-up time below 1 is
// taken as 1, a wake-up count of 0 as 1, and with a zero increment the search stops after one
// pass. The values take effect at the next new frame.
//
// Event-loop thread only.
#pragma once

#include <vector>

#include "hw/fpga/FPGADriver.h"
#include "runtime/Callback.h"
#include "runtime/TimeKeeper.h"

namespace Corvane {

class TxFPGADriver : public FPGADriver, public Devices::TxControl {
public:
    enum Mode { kModeTdma = 2, kModeScpc = 4 };
    enum Param {
        kWriteLimit,
        kPulldownLimit,
        kShowBackPressureInfo,
        kRingNum,
        kShowMissedFrame,
        kShowMissedWindow,
        kCycleTime,
        kTracePackets,
        kWakeUpTimeInitial,
        kWakeUpTimeIncrement,
        kWakeUpTimeCurrent,
        kNumWakeUpPerFrame,
        kPrintSlotUsage,
        kParamCount
    };
    enum Stat {
        kTxBytes,
        kTxPackets,
        kTxDropped,
        kTxError,
        kIncompleteFrame,
        kNumInvalidFrameSeq,
        kNumInvalidSlot,
        kNumInvalidSubFrame,
        kNumFilledSubframe,
        kNumBackPressure,
        kNumFullQueue,
        kNumNewFrames,
        kNumTxWakeup,
        kMaxQueueDepth,
        kNumPulld,
        kStatCount
    };
    static constexpr uint16_t kInitialGatherCount = 10;
    static constexpr int kInNetwork = 3;

    // The timeplan source fills the burst table, given with the wanted sequence number in
    // bytes 6-7.
    using TimeplanSource = CallbackBuffer1<uint8_t*>;

    explicit TxFPGADriver(int mode, EventLoop* loop = nullptr);
    ~TxFPGADriver() override;

    int EnableWrite(int value) override;
    bool Configure(const Group* group) override;
    void PrintStats(Writable& out, bool btp) override;
    ParamSet* GetParams() override { return &m_params; }
    ParamSet* GetStats() override { return &m_stats; }
    bool Open() override;
    const char* DevicePath() override;
    void OnWritable() override;

    void SetControl(uint32_t) override {}
    void SetParameter(uint32_t) override {}
    int GetQueueDepth() override { return QueueDepth(); }

    virtual int QueueDepth();
    virtual void SetTxControl(bool on);
    virtual void RaiseTxControl() { SetTxControl(true); }

    void ScaleWriteLimit();
    void SetMaxSlots(uint32_t slots, uint32_t frame_length);
    void SetNominalSlots(uint32_t slots, uint32_t frame_length);
    void SetRemoteState(int state);
    void SetPullDownLimit(uint32_t slots, uint32_t frame_length);
    // Keeps a reference of its own (null removes the source).
    void SetTimeplanSource(TimeplanSource* source) { m_timeplan = source; }

    long ParamWord(unsigned which) const { return m_params.GetWord(which); }
    long StatValue(unsigned which) const { return m_stats.GetWord(which); }
    // True while the write interest waits for the next wake-up.
    bool WaitingForWakeUp() const { return m_wake_timer.m_active; }

    static uint16_t RegisteredGatherCount() { return s_registered; }
    static void ResetRegisteredGatherCount() { s_registered = kInitialGatherCount; }

private:
    void ScpcWrite();
    void RemoteWrite();
    void CheckSequence(uint16_t frame, uint16_t window) const;
    void StartFrame(uint16_t frame, uint16_t window);
    bool EnsureGather(long count);
    void ServeSlots();
    void WriteWindow();
    void SleepUntilWakeUp();

    // Gives the write interest back at the next wake-up (leaves the loop with the driver).
    class WakeTimer : public BaseTimer {
    public:
        WakeTimer(TxFPGADriver& driver, EventLoop* loop);
        void OnExpiry(const timeval& now) override;

    private:
        TxFPGADriver& m_driver;
    };

    int m_mode;
    CallbackRef<TimeplanSource> m_timeplan;
    ParamValue m_param_values[kParamCount];
    ParamSet m_params;
    ParamValue m_stat_values[kStatCount];
    ParamSet m_stats;

    // SCPC
    uint8_t* m_pending = nullptr;
    uint32_t m_pending_length = 0;

    // TDMA position and frame
    Fpga::TdmaInfo m_info{};
    uint16_t m_last_frame = 0;
    uint16_t m_last_window = 0;
    bool m_have_position = false;
    uint8_t m_table[Fpga::kBurstTableBytes] = {};
    uint32_t m_slots_available = 0;
    uint32_t m_slots_used = 0;
    uint32_t m_slot_index = 0;

    // TDMA write
    std::vector<struct iovec> m_gather;
    uint16_t m_gather_count = 0;
    uint32_t m_header[Fpga::kTdmaHeaderWords] = {};
    uint32_t m_tag = 0;
    uint32_t m_empty = 0;
    uint32_t m_packets = 0;
    uint64_t m_byte_sum = 0;

    // pull-down
    uint32_t m_max_slots = 0;
    uint32_t m_nominal_slots = 0;
    int m_remote_state = 0;
    uint32_t m_frame_length = 0;
    uint32_t m_slots_in_use = 0;
    long m_applied_limit = 0;
    long m_applied_wake_up = 0;
    long m_limit_copy = 0;
    int16_t m_credit = 0;

    WakeTimer m_wake_timer;

    static uint16_t s_registered;
};

}  // namespace Corvane
