// The simulated FPGA: stands in for the FPGA kernel driver's character devices on the
// simulated board. Install makes it the opener of the character-device seam
// (hw/CharDevice.h); the drivers then open, ioctl, map, read and write the devices added here
// exactly as on the board, and the hub side (tests, the hub simulator) delivers receive
// records and signals, moves the TDMA position and takes what was written.
//
// The devices keep the contracts of the real ones:
// - receive (ring): ioctl 11 gives the ring information, ioctl 9 leaves the mapping offset
//   in word 4 (0 for descriptors, kBufferOffset for buffers); a delivered packet fills the
//   next descriptor the host has given back (bits 0 and 2 set, its length, the buffer's
//   low 32 address bits); read() takes the next ready descriptor itself and gives one record
//   (big-endian length, bytes) or EAGAIN;
// - transmit: SCPC write() takes one whole packet or answers EAGAIN (queue full); TDMA
//   writev() takes the 20-byte header and at most the registered gather count - 1 packets
//   and answers the packets taken; ioctls 1, 3, 5, 12 and 19;
// - signals: one byte per start-of-frame or request signal, a 4-byte status for the
//   interrupt device (ioctl 17 answers the mask, 18 sets it);
// - fast path: ioctl 13 keeps the interface record, 14 fills the counter block, 16 resets it;
// - write-only queue ("/dev/tx-hpq"): opened write-only (a read open answers EACCES); each
//   write() is one whole message, always taken; read and writev answer EINVAL;
// - burst event pages ("/dev/rcs-mac"): ioctl 170 answers the area {0, 0, 65568}; mmap at
//   offset 0 maps the area's backing file shared, so a firmware stand-in that maps the same
//   file (sim/hubsim/BurstFirmware.h) sees every word the program writes.
// Readiness is the device's: readable exactly while a ready descriptor or a signal waits; a
// transmit device is writable while a write would be taken (TDMA: from each wake-up until
// the write of that wake-up). A host that takes packets through the mapping tells the device
// nothing, so the device looks at its ring again at each RefreshReadiness (the hub link
// calls it once per pass of the event loop while a ready descriptor waits).
//
// Without a write listener every write is kept for TakeWritten; with one (the hub link)
// each goes to the listener instead, and an SCPC write it did not carry (no hub) is taken
// and lost, as on the air, without filling the queue.
//
// One thread (the test's, or the program's event loop).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <sys/uio.h>

#include "hw/CharDevice.h"
#include "hw/fpga/FpgaIoctl.h"

namespace Corvane {

struct SimFpgaDevice;

class SimFpga {
public:
    enum Kind {
        kReceive,
        kTransmitScpc,
        kTransmitTdma,
        kSignal,
        kInterrupt,
        kFastPath,
        kBurstPages,
        kWriteOnly
    };
    static constexpr uint32_t kBurstAreaBytes = 65568;  // four pages of 16392 bytes
    static constexpr unsigned long kBurstInfoRequest = 170;
    static constexpr uint32_t kBufferOffset = 0x100000;

    static SimFpga& Instance();
    // Becomes (or stops being) the seam's opener; Reset forgets every device (a handle still
    // open keeps its own until it closes).
    void Install();
    void Uninstall();
    void Reset();

    void AddReceive(const std::string& path, uint16_t buffer_size, uint16_t count);
    void AddTransmit(const std::string& path, bool tdma, size_t queue_limit = 64);
    void AddWriteOnly(const std::string& path);
    void AddSignal(const std::string& path);
    void AddInterrupt(const std::string& path, uint32_t mask);
    void AddFastPath(const std::string& path);
    // The burst event device; its area lives in the file at backing (a host path), made
    // (and sized) now with every page free. False when the file cannot be made.
    bool AddBurstPages(const std::string& path, const std::string& backing);

    // Hub side. Deliver: false when the ring has no descriptor given back (the packet is
    // lost, as on the FPGA; counted in Overruns).
    bool Deliver(const std::string& path, const std::vector<uint8_t>& packet);
    // Whether the receive ring at path has a descriptor given back for a packet of length
    // bytes (what Deliver needs), without counting an overrun.
    bool CanDeliver(const std::string& path, size_t length);
    void Signal(const std::string& path, uint32_t status = 0);
    void WakeUp(const std::string& path, uint16_t frame, uint16_t window, uint16_t depth);
    // Each write (SCPC, write-only) or writev (TDMA, header then packets) as taken, oldest
    // first.
    std::vector<std::vector<uint8_t>> TakeWritten(const std::string& path);
    // The SCPC queue drains (the FPGA sent it).
    void Drain(const std::string& path);

    // entries: the SCPC packet or write-only message, or the TDMA header and the packets
    // taken. True when the write was carried.
    using WriteListener =
        std::function<bool(SimFpgaDevice& device, const struct iovec* entries, int count)>;
    void SetWriteListener(WriteListener listener) { m_listener = std::move(listener); }
    const WriteListener& Listener() const { return m_listener; }
    // Told each time the transmit driver sets a TDMA device's wake-up time (ioctl 19).
    using WakeUpTimeListener = std::function<void(SimFpgaDevice& device)>;
    void SetWakeUpTimeListener(WakeUpTimeListener listener)
    {
        m_wake_up_time_listener = std::move(listener);
    }
    const WakeUpTimeListener& GetWakeUpTimeListener() const { return m_wake_up_time_listener; }
    // Looks at every open receive device's ring again; true while a ready descriptor waits
    // on one of them.
    bool RefreshReadiness();

    SimFpgaDevice* Find(const std::string& path);
    template <typename F>
    void ForEach(F f)
    {
        for (auto& entry : m_devices)
            f(*entry.second);
    }

    std::unique_ptr<CharDevice> Open(const char* path, int flags);

private:
    SimFpga() = default;
    std::map<std::string, std::shared_ptr<SimFpgaDevice>>
        m_devices;  // an open handle shares its device
    WriteListener m_listener;
    WakeUpTimeListener m_wake_up_time_listener;
};

struct SimFpgaDevice {
    SimFpga::Kind kind;
    std::string path;
    bool open = false;
    int ready_fd = -1;  // eventfd of readable devices, pipe write end of transmit ones
    int drain_fd = -1;  // the pipe's read end
    bool writable = true;

    // receive
    uint16_t buffer_size = 0;
    uint16_t count = 0;
    std::vector<uint8_t> descriptors_store;
    uint8_t* descriptors = nullptr;
    uint8_t* buffers = nullptr;
    size_t descriptors_length = 0;
    size_t buffers_length = 0;
    uint32_t write_index = 0;
    uint32_t read_index = 0;  // the next descriptor read() takes
    uint32_t overruns = 0;
    uint32_t unmaps = 0;
    uint32_t map_requests = 0;
    bool fail_ring_info = false;
    bool fail_map = false;

    // transmit
    size_t queue_limit = 64;
    size_t queued = 0;
    uint32_t gather_count = 0;
    bool gather_refused = false;
    uint32_t tx_control = 0;
    uint32_t wake_up_time = 0;
    uint32_t wake_up_sets = 0;
    Fpga::TdmaInfo info{};
    std::vector<std::vector<uint8_t>> written;

    // signals
    std::deque<uint32_t> signals;
    uint32_t mask = 0;
    std::vector<uint32_t> mask_writes;

    // burst event pages
    std::string backing;
    int backing_fd = -1;
    uint32_t maps = 0;
    bool fail_info = false;

    // fast path
    Fpga::FastPathInterface interface {};
    bool interface_set = false;
    Fpga::FastPathCounters counters{};
    uint32_t counter_resets = 0;

    ~SimFpgaDevice();
    void UpdateReadiness();
    bool HasWaiting() const;
    bool HasReadyDescriptor() const;
    void SetWritable(bool on);
};

}  // namespace Corvane
