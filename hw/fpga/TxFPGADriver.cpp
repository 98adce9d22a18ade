#include "hw/fpga/TxFPGADriver.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

#include "net/core/PullRequest.h"
#include "runtime/EventLoop.h"
#include "runtime/ByteOrder.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {

using namespace Fpga;

uint16_t TxFPGADriver::s_registered = TxFPGADriver::kInitialGatherCount;

namespace {

const ParamDefinition kTxParams[TxFPGADriver::kParamCount] = {
    {"write_limit", ParamValue::Integer(10)},
    {"pulldown_limit", ParamValue::Integer(20)},
    {"show_back_pressure_info", ParamValue::Integer(0)},
    {"ring_num", ParamValue::Integer(0)},
    {"show_missed_frame", ParamValue::Integer(0)},
    {"show_missed_window", ParamValue::Integer(0)},
    {"cycle_time", ParamValue::Integer(4)},
    {"trace_packets", ParamValue::Integer(0)},
    {"wake_up_time_initial", ParamValue::Integer(10)},
    {"wake_up_time_increment", ParamValue::Integer(5)},
    {"wake_up_time_current", ParamValue::Integer(10)},
    {"num_wake_up_per_frame", ParamValue::Integer(13)},
    {"print_slot_usage", ParamValue::Integer(0)},
};

const ParamDefinition kTxStats[TxFPGADriver::kStatCount] = {
    {"tx_bytes", ParamValue::Integer(0)},
    {"tx_packets", ParamValue::Integer(0)},
    {"tx_dropped", ParamValue::Integer(0)},
    {"tx_error", ParamValue::Integer(0)},
    {"incomplete_frame", ParamValue::Integer(0)},
    {"num_invalid_frame_seq", ParamValue::Integer(0)},
    {"num_invalid_slot", ParamValue::Integer(0)},
    {"num_invalid_sub_frame", ParamValue::Integer(0)},
    {"num_filled_subframe", ParamValue::Integer(0)},
    {"num_back_pressure", ParamValue::Integer(0)},
    {"num_full_queue", ParamValue::Integer(0)},
    {"num_new_frames", ParamValue::Integer(0)},
    {"num_tx_wakeup", ParamValue::Integer(0)},
    {"max_queue_depth", ParamValue::Integer(0)},
    {"num_pulld", ParamValue::Integer(0)},
};

// Burst descriptor fields.
uint16_t SlotVr(uint32_t descriptor)
{
    return descriptor & 0x3F;
}
uint16_t SlotInroute(uint32_t descriptor)
{
    return (descriptor >> 8) & 0x1F;
}

}  // namespace

TxFPGADriver::TxFPGADriver(int mode, EventLoop* loop)
    : FPGADriver(loop), m_mode(mode), m_params(kParamCount, m_param_values, kTxParams),
      m_stats(kStatCount, m_stat_values, kTxStats), m_wake_timer(*this, loop)
{
    m_params.Reset();
    m_stats.Reset();
}

TxFPGADriver::~TxFPGADriver()
{
    if (m_mode != kModeTdma && m_pending)
        FreeRxBuffer(m_pending);
    m_pending = nullptr;
}

int TxFPGADriver::EnableWrite(int value)
{
    if (!m_wake_timer.m_active)
        SetFlags(READ | WRITE | EXCEP);
    return value;
}

TxFPGADriver::WakeTimer::WakeTimer(TxFPGADriver& driver, EventLoop* loop)
    : BaseTimer("tx-wake-up", loop), m_driver(driver)
{
}

void TxFPGADriver::WakeTimer::OnExpiry(const timeval&)
{
    m_driver.SetFlags(READ | WRITE | EXCEP);
}

void TxFPGADriver::SleepUntilWakeUp()
{
    SetFlags(READ | EXCEP);
    if (m_wake_timer.m_active)
        return;
    // Half a wake-up time: a device whose wake-ups come a little early is not missed.
    long ms = (m_params.GetWord(kWakeUpTimeCurrent) + 1) / 2;
    m_wake_timer.SetExpiryAfter(ms < 1 ? 1 : ms);
    m_wake_timer.Keeper()->AddTimer(&m_wake_timer);
}

bool TxFPGADriver::Configure(const Group* group)
{
    m_params.Reset();
    m_params.Load(group);
    // The slot counts come from the timeplan, which does not repeat them after a reload:
    // derive the pull-down values again from the count in use.
    if (m_frame_length != 0)
        SetPullDownLimit(m_slots_in_use, m_frame_length);
    return FPGADriver::Configure(group);
}

void TxFPGADriver::ScaleWriteLimit()
{
    SetCount(m_params, kWriteLimit, 5 * m_params.GetWord(kCycleTime));
}

const char* TxFPGADriver::DevicePath()
{
    if (m_mode == kModeScpc) {
        CommonParams().SetValue("device_path", ParamValue("/dev"));
        CommonParams().SetValue("device_mode", ParamValue("scpc"));
        CommonParams().SetValue("device_name", ParamValue("tx"));
    }
    BuildPath(ParamText(kDevicePath), ParamText(kDeviceMode), ParamText(kDeviceName));
    return PathBuffer();
}

bool TxFPGADriver::Open()
{
    if (!OpenDevice(O_WRONLY))
        return false;
    if (m_gather_count != s_registered) {
        m_gather.assign(s_registered, iovec{});
        uint32_t count = s_registered;
        if (Device()->Ioctl(IOCTL_TX_GATHER_COUNT, &count) >= 0)
            m_gather_count = s_registered;
    }
    m_name.Append("  ");
    m_name.Append(ParamText(kDeviceName));
    return FPGADriver::Open();
}

int TxFPGADriver::QueueDepth()
{
    if (m_mode == kModeTdma)
        return 0;
    uint32_t depth = 0;
    if (!Device() || Device()->Ioctl(IOCTL_TX_QUEUE_DEPTH, &depth) < 0)
        depth = 0;
    return int(depth) + (m_pending ? 1 : 0);
}

void TxFPGADriver::SetTxControl(bool on)
{
    uint32_t word = on ? 1 : 0;
    if (Device())
        Device()->Ioctl(IOCTL_TX_CONTROL, &word);
}

void TxFPGADriver::OnWritable()
{
    if (m_mode == kModeTdma)
        RemoteWrite();
    else
        ScpcWrite();
}

void TxFPGADriver::ScpcWrite()
{
    long limit = m_params.GetWord(kWriteLimit);
    for (long i = 0; i < limit; ++i) {
        uint8_t* buffer = m_pending;
        uint32_t length = m_pending_length;
        m_pending = nullptr;
        if (buffer == nullptr) {
            length = 0;
            buffer = DequeueTxPacket(nullptr, &length);
            if (buffer == nullptr) {
                SetFlags(READ | EXCEP);
                return;
            }
        }
        ssize_t written = Device() ? Device()->Write(buffer, length) : -1;
        if (written >= 0 && size_t(written) == length) {
            AddCount(m_stats, kTxBytes, long(length));
            AddCount(m_stats, kTxPackets, 1);
            FreeRxBuffer(buffer);
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_pending = buffer;
            m_pending_length = length;
            return;
        }
        AddCount(m_stats, kTxDropped, 1);
        FreeRxBuffer(buffer);
        return;
    }
}

void TxFPGADriver::CheckSequence(uint16_t frame, uint16_t window) const
{
    if (m_params.GetWord(kShowMissedFrame) && frame != m_last_frame &&
        frame != (m_last_frame + 1) % 16)
        PrintLevel(3, "Current Frame seq: %u Expected Frame Seq: %u Next Frame seq: %u\n",
                   unsigned(m_last_frame), unsigned((frame + 1) % 16), unsigned(frame));
    if (m_params.GetWord(kShowMissedWindow)) {
        long n = m_params.GetWord(kNumWakeUpPerFrame);
        long expected = (m_last_window == n || m_last_window == n + 1) ? 0 : m_last_window + 1;
        if (window != expected && m_last_window != n)
            PrintLevel(3, "Current Window Num: %u Expected Window Num: %u Next Window Num: %u\n",
                       unsigned(m_last_window), unsigned(n + 1), unsigned(window));
    }
}

void TxFPGADriver::StartFrame(uint16_t frame, uint16_t window)
{
    AddCount(m_stats, kNumNewFrames, 1);
    if (m_slots_used < m_slots_available) {
        AddCount(m_stats, kIncompleteFrame, 1);
        if (m_params.GetWord(kPrintSlotUsage)) {
            PrintLevel(3, "Unused slots!!! Used = %d Avail = %d\n", int(m_slots_used),
                       int(m_slots_available));
            PrintLevel(3, "Starting new frame: %u:%u after frame: %u:%u\n", unsigned(frame),
                       unsigned(window), unsigned(m_last_frame), unsigned(m_last_window));
        }
    }
    long limit = m_params.GetWord(kPulldownLimit);
    if (limit != m_applied_limit) {
        m_applied_limit = limit;
        m_limit_copy = limit;
    }
    long wake_up = m_params.GetWord(kWakeUpTimeCurrent);
    if (wake_up != m_applied_wake_up) {
        uint32_t word = uint32_t(wake_up);
        if (Device())
            Device()->Ioctl(IOCTL_TX_WAKEUP_TIME, &word);
        m_applied_wake_up = wake_up;
    }
    StoreBe16(m_table + kBurstSeqOffset, frame);
    m_table[kBurstValidOffset] = 1;
    m_timeplan.Invoke(m_table);
    m_slots_available = LoadBe16(m_table + kBurstCountOffset);
    m_slots_used = 0;
}

bool TxFPGADriver::EnsureGather(long count)
{
    if (count != s_registered || m_gather.size() < size_t(count)) {
        m_gather.assign(size_t(count), iovec{});
        uint32_t word = uint32_t(count);
        if (Device() && Device()->Ioctl(IOCTL_TX_GATHER_COUNT, &word) >= 0) {
            s_registered = uint16_t(count);
            m_gather_count = s_registered;
        }
    }
    return true;
}

void TxFPGADriver::RemoteWrite()
{
    if (!Device() || Device()->Ioctl(IOCTL_TX_TDMA_INFO, &m_info) < 0)
        PrintLevel(0, "FPGA_IOCTL_TX_TDMA_INFO error\n");
    uint16_t frame = m_info.frame;
    uint16_t window = m_info.window;
    bool same = m_have_position && window == m_last_window && frame == m_last_frame;
    if (!same) {
        CheckSequence(frame, window);
        if (!m_have_position || window == 0 || frame != m_last_frame)
            StartFrame(frame, window);
        m_have_position = true;
        m_last_frame = frame;
        uint16_t swapped = uint16_t((frame << 8) | (frame >> 8));
        m_tag = (m_tag << 8) | ((uint32_t(swapped) - 1u) << 16);
        m_last_window = window;
        if (m_table[kBurstValidOffset] == 0) {
            AddCount(m_stats, kNumInvalidSlot, 1);
            SleepUntilWakeUp();
            return;
        }
        AddCount(m_stats, kNumTxWakeup, 1);
    }
    if (m_slots_available <= m_slots_used) {
        AddCount(m_stats, kNumFilledSubframe, 1);
        SleepUntilWakeUp();
        return;
    }
    ServeSlots();
    WriteWindow();
}

void TxFPGADriver::ServeSlots()
{
    long limit = m_params.GetWord(kPulldownLimit);
    m_slot_index = limit > 0 ? uint32_t(limit) * m_last_window : 0;
    EnsureGather(limit > 0 ? limit + 1 : 1);
    for (uint32_t& word : m_header)
        word = 0;
    m_empty = m_packets = 0;
    m_byte_sum = 0;
    m_gather[0].iov_base = m_header;
    m_gather[0].iov_len = kTdmaHeaderBytes;

    uint32_t depth = m_info.depth;
    if (long(depth) > 2 * limit)
        AddCount(m_stats, kNumFullQueue, 1);
    if (long(depth) > m_stats.GetWord(kMaxQueueDepth))
        SetCount(m_stats, kMaxQueueDepth, depth);
    m_credit = long(depth) > 2 * m_limit_copy ? int16_t(m_limit_copy) : 0;
    if (m_credit != 0 && m_params.GetWord(kShowBackPressureInfo))
        PrintLevel(1, "BD DEPTH [%d] BP [%d]\n", int(depth), int(m_credit));

    // A write carries at most as many packets as the registered gather entries allow.
    uint32_t room = uint32_t(std::min<size_t>(m_gather.size(), s_registered));
    room = room > 0 ? room - 1 : 0;
    uint16_t run = 0;
    bool vr_exhausted = false;
    uint16_t assigned_vr = LoadBe16(m_table + kBurstVrIdOffset);
    uint32_t slot_end = std::min<uint32_t>(m_slots_in_use, kBurstSlotMax);
    for (long examined = 0;
         limit > 0 && examined < limit && m_slot_index < slot_end && m_packets < room;
         ++examined, ++m_slot_index) {
        uint32_t descriptor = LoadBe32(m_table + kBurstSlotsOffset + 4 * m_slot_index);
        if ((descriptor & kSlotValid) == 0) {
            PrintLevel(4, "%s::%d slot_index = %d  \n", "void Corvane::TxFPGADriver::RemoteWrite()",
                       966, int(m_slot_index));
            continue;
        }
        if (m_credit > 0) {
            --m_credit;
            ++m_empty;
            AddCount(m_stats, kNumBackPressure, 1);
            continue;
        }
        uint16_t vr = SlotVr(descriptor);
        PullRequest request = PullRequest::ForVr(vr);
        request.SetInrouteId(SlotInroute(descriptor));
        uint8_t* buffer = nullptr;
        uint32_t length = 0;
        if (!(vr == assigned_vr && vr_exhausted)) {
            AddCount(m_stats, kNumPulld, 1);
            buffer = DequeueTxPacket(&request, &length);
        }
        if (buffer == nullptr) {
            ++m_empty;
            if (vr == assigned_vr)
                vr_exhausted = true;
            continue;
        }
        run = request.Mesh() == 1 ? uint16_t(run + 1) : 0;
        StoreBe32(buffer, run);
        ++m_packets;
        m_gather[m_packets].iov_base = buffer;
        m_gather[m_packets].iov_len = length;
        m_byte_sum += length;
    }
}

void TxFPGADriver::WriteWindow()
{
    m_slots_used += m_empty + m_packets;
    m_header[2] = m_empty;
    m_header[3] = m_packets;
    m_header[4] = m_tag;
    ssize_t result = Device() ? Device()->Writev(m_gather.data(), int(m_packets + 1)) : -1;
    if (result >= 0 && uint32_t(result) == m_packets) {
        AddCount(m_stats, kTxPackets, long(result));
        AddCount(m_stats, kTxBytes, long(m_byte_sum));
    } else if (result > 0 && uint32_t(result) < m_packets) {
        AddCount(m_stats, kTxDropped, long(m_packets) - long(result));
    } else {
        AddCount(m_stats, kTxError, 1);
    }
    for (uint32_t i = 1; i <= m_packets; ++i) {
        FreeRxBuffer(static_cast<uint8_t*>(m_gather[i].iov_base));
        m_gather[i] = iovec{};
    }
}

void TxFPGADriver::SetPullDownLimit(uint32_t slots, uint32_t frame_length)
{
    PrintLevel(5, "TxFPGADriver::SetPullDownLimit slots %u frame_len %u state %u\n", slots,
               frame_length, unsigned(m_remote_state));
    m_slots_in_use = slots;
    m_frame_length = frame_length;
    long initial = m_params.GetWord(kWakeUpTimeInitial);
    long increment = m_params.GetWord(kWakeUpTimeIncrement);
    uint32_t t = initial < 1 ? 1 : uint32_t(initial);
    auto wake_ups = [frame_length](uint32_t time) {
        uint32_t w = frame_length / time;
        return w ? w : 1u;
    };
    if (slots > frame_length) {
        uint32_t w = wake_ups(t);
        SetCount(m_params, kWakeUpTimeCurrent, t);
        SetCount(m_params, kNumWakeUpPerFrame, w);
        SetCount(m_params, kPulldownLimit, slots / w + 1);
        return;
    }
    uint32_t n = 0, w = 0, t_used = t;
    do {
        SetCount(m_params, kWakeUpTimeCurrent, t);
        w = wake_ups(t);
        n = slots / w + 1;
        SetCount(m_params, kPulldownLimit, n);
        t_used = t;
        if (increment <= 0)
            break;
        t += uint32_t(increment);
    } while (!(uint64_t(w) * n >= slots && n >= w));
    SetCount(m_params, kNumWakeUpPerFrame, frame_length / t_used);
    PrintLevel(3, "TxFPGADriver::SetPullDownLimit pulldown %d wake up timer %d\n", int(n),
               int(t_used));
}

void TxFPGADriver::SetMaxSlots(uint32_t slots, uint32_t frame_length)
{
    m_max_slots = slots;
    if (m_remote_state != kInNetwork)
        SetPullDownLimit(slots, frame_length);
}

void TxFPGADriver::SetNominalSlots(uint32_t slots, uint32_t frame_length)
{
    m_nominal_slots = slots;
    if (m_remote_state == kInNetwork)
        SetPullDownLimit(m_nominal_slots, frame_length);
}

void TxFPGADriver::SetRemoteState(int state)
{
    m_remote_state = state;
    if (m_slots_in_use != m_max_slots)
        SetPullDownLimit(m_max_slots, m_frame_length);
}

void TxFPGADriver::PrintStats(Writable& out, bool btp)
{
    out.Printf("TX STATS\n");
    out.Printf("\tBD Count:\t\t%12u\n", ReadProcCounter("/proc/fpga/pci/tx/bd-cnt"));
    out.Printf("\tBD Error Count:\t\t%12u\n", ReadProcCounter("/proc/fpga/pci/tx/bd-err-cnt"));
    if (btp) {
        out.Printf("BTP STATS\n");
        out.Printf("\tBTP Missed Count:\t%12u\n", ReadProcCounter("/proc/fpga/pci/btp/missed-cnt"));
        out.Printf("\tBTP Buf Valid Error:\t%12u\n",
                   ReadProcCounter("/proc/fpga/pci/btp/buf-valid-err"));
        out.Printf("\tBTP Page Switch Error:\t%12u\n",
                   ReadProcCounter("/proc/fpga/pci/btp/page_switch-err"));
        out.Printf("\tBTP FIFO Full Error:\t%12u\n",
                   ReadProcCounter("/proc/fpga/pci/btp/fifo-full-err"));
    } else {
        out.Printf("\tHDLC Error Count:\t%12u\n", ReadProcCounter("/proc/fpga/pci/tx/hdlc-err"));
        out.Printf("\tFrame Sync Count:\t%12u\n",
                   ReadProcCounter("/proc/fpga/pci/tx/frame-sync-cnt"));
    }
}

}  // namespace Corvane
