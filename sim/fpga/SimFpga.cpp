/*
 * Lets one process play both ends of the board's packet devices: the program opens, maps, reads
 * and writes a device through a SimCharDevice, while the hub side changes the same SimFpgaDevice
 * through SimFpga. Devices sit in a map by path, so one must be added before it can be opened, and
 * its state outlives each handle. Receive packets cross in a descriptor ring, signals in a queue,
 * and writes go to a listener or a kept list. Changes made here end in UpdateReadiness or
 * SetWritable, which turn the device's state into what poll reports on the handle's descriptor.
 */
#include "sim/fpga/SimFpga.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include "runtime/ByteOrder.h"
#include "runtime/FileUtil.h"

namespace Corvane {

using namespace Fpga;

namespace {

// Both the capacity Open asks for its pipe and the chunk SetWritable moves. SetWritable loops
// until the pipe is full or empty, so it does not depend on the kernel granting exactly this size.
constexpr size_t kPipeSize = 4096;

// One open handle on a device. It holds no state but the shared pointer, so ring positions, queued
// signals and kept writes survive a close and are there at the next open. The device's kind
// decides which calls are answered; the others fail with errno set.
class SimCharDevice : public CharDevice {
public:
    explicit SimCharDevice(std::shared_ptr<SimFpgaDevice> device) : m_device(std::move(device)) {}
    ~SimCharDevice() override;

    int Fd() const override { return m_device->ready_fd; }
    bool SetNonBlocking() override { return true; }  // the device never blocks
    int Ioctl(unsigned long request, void* argument) override;
    void* Map(size_t length, off_t offset) override;
    int Unmap(void* address, size_t length) override;
    ssize_t Read(void* data, size_t length) override;
    ssize_t Write(const void* data, size_t length) override;
    ssize_t Writev(const struct iovec* entries, int count) override;

private:
    int Fail(int error)
    {
        errno = error;
        return -1;
    }
    ssize_t WriteMessage(const void* data, size_t length);
    int ReceiveIoctl(unsigned long request, void* argument);
    int TransmitIoctl(unsigned long request, void* argument);

    std::shared_ptr<SimFpgaDevice> m_device;
};

// Closing frees the device for the next Open, which refuses while open is set. Setting both
// descriptors to -1 matters as much as closing them: UpdateReadiness and SetWritable test for it,
// and would otherwise act on a number the process may have reused.
SimCharDevice::~SimCharDevice()
{
    m_device->open = false;
    if (m_device->ready_fd >= 0)
        ::close(m_device->ready_fd);
    if (m_device->drain_fd >= 0)
        ::close(m_device->drain_fd);
    m_device->ready_fd = m_device->drain_fd = -1;
}

int SimCharDevice::ReceiveIoctl(unsigned long request, void* argument)
{
    if (request == IOCTL_RX_RING_INFO) {
        if (m_device->fail_ring_info)
            return Fail(EIO);
        BDRingInfo info{m_device->buffer_size, m_device->count, 1, 0};
        memcpy(argument, &info, sizeof info);
        return 0;
    }
    if (request == IOCTL_RX_MAP_REQUEST) {
        BDMapRequest map;
        memcpy(&map, argument, sizeof map);
        // Counted before the kind is checked, so a refused request counts too.
        ++m_device->map_requests;
        if (map.kind != kMapDescriptors && map.kind != kMapBuffers)
            return Fail(EINVAL);
        // The caller gets its whole record back with just the offset changed. It passes that
        // offset to Map, which tells descriptors from buffers by it.
        map.offset = map.kind == kMapDescriptors ? 0 : SimFpga::kBufferOffset;
        memcpy(argument, &map, sizeof map);
        return 0;
    }
    return Fail(ENOTTY);
}

int SimCharDevice::TransmitIoctl(unsigned long request, void* argument)
{
    uint32_t word = 0;
    switch (request) {
    case IOCTL_TX_QUEUE_DEPTH:
        word = uint32_t(m_device->queued);
        memcpy(argument, &word, sizeof word);
        return 0;
    case IOCTL_TX_TDMA_INFO:
        memcpy(argument, &m_device->info, sizeof m_device->info);
        return 0;
    case IOCTL_TX_GATHER_COUNT:
        if (m_device->gather_refused)
            return Fail(EINVAL);
        memcpy(&m_device->gather_count, argument, sizeof word);
        return 0;
    case IOCTL_TX_CONTROL:
        memcpy(&m_device->tx_control, argument, sizeof word);
        return 0;
    case IOCTL_TX_WAKEUP_TIME:
        memcpy(&m_device->wake_up_time, argument, sizeof word);
        ++m_device->wake_up_sets;
        // The value is stored first, so the listener finds the new time in the device it is given.
        if (const SimFpga::WakeUpTimeListener& told = SimFpga::Instance().GetWakeUpTimeListener())
            told(*m_device);
        return 0;
    default:
        return Fail(ENOTTY);
    }
}

int SimCharDevice::Ioctl(unsigned long request, void* argument)
{
    switch (m_device->kind) {
    case SimFpga::kReceive:
        return ReceiveIoctl(request, argument);
    case SimFpga::kTransmitScpc:
    case SimFpga::kTransmitTdma:
        return TransmitIoctl(request, argument);
    case SimFpga::kInterrupt:
        // The mask is the return value of the call; argument is not touched.
        if (request == IOCTL_MCD_GET_MASK)
            return int(m_device->mask);
        if (request == IOCTL_MCD_SET_MASK) {
            memcpy(&m_device->mask, argument, sizeof m_device->mask);
            // Keeps the masks in the order they were set. The starting mask given to AddInterrupt
            // is not among them.
            m_device->mask_writes.push_back(m_device->mask);
            return 0;
        }
        return Fail(ENOTTY);
    case SimFpga::kBurstPages:
        if (request == SimFpga::kBurstInfoRequest && !m_device->fail_info) {
            const uint32_t info[3] = {0, 0, SimFpga::kBurstAreaBytes};
            memcpy(argument, info, sizeof info);
            return 0;
        }
        // Reached by the information request when fail_info is set, which gives EIO, and by
        // unknown requests, which give ENOTTY.
        return Fail(request == SimFpga::kBurstInfoRequest ? EIO : ENOTTY);
    case SimFpga::kFastPath:
        if (request == FASTPATH_IOCTL_IFINDEX_ADD) {
            memcpy(&m_device->interface, argument, sizeof m_device->interface);
            m_device->interface_set = true;
            return 0;
        }
        if (request == FASTPATH_IOCTL_STATS) {
            memcpy(argument, &m_device->counters, sizeof m_device->counters);
            return 0;
        }
        if (request == FASTPATH_IOCTL_STATS_RESET) {
            m_device->counters = FastPathCounters{};
            ++m_device->counter_resets;
            return 0;
        }
        return Fail(ENOTTY);
    default:
        return Fail(ENOTTY);
    }
}

// Burst pages get a new shared mapping of the backing file at each call. A receive device instead
// hands out pointers to the ring memory made in AddReceive, so Deliver, Read and the program work
// on the same bytes.
void* SimCharDevice::Map(size_t length, off_t offset)
{
    if (m_device->kind == SimFpga::kBurstPages && !m_device->fail_map) {
        if (offset != 0 || length == 0 || length > SimFpga::kBurstAreaBytes) {
            errno = EINVAL;
            return nullptr;
        }
        void* area =
            ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, m_device->backing_fd, 0);
        if (area == MAP_FAILED)
            return nullptr;
        ++m_device->maps;
        return area;
    }
    if (m_device->kind != SimFpga::kReceive || m_device->fail_map) {
        errno = ENODEV;
        return nullptr;
    }
    if (offset == 0 && length <= m_device->descriptors_length)
        return m_device->descriptors;
    if (offset == off_t(SimFpga::kBufferOffset) && length <= m_device->buffers_length)
        return m_device->buffers;
    errno = EINVAL;
    return nullptr;
}

// Mirrors Map: a burst mapping is really removed, but for ring memory the call just counts,
// because the device goes on using that memory until its destructor unmaps it.
int SimCharDevice::Unmap(void* address, size_t length)
{
    if (m_device->kind == SimFpga::kBurstPages) {
        ++m_device->unmaps;
        return ::munmap(address, length);
    }
    if (address != m_device->descriptors && address != m_device->buffers)
        return Fail(EINVAL);
    ++m_device->unmaps;
    return 0;
}

ssize_t SimCharDevice::Read(void* data, size_t length)
{
    SimFpgaDevice& d = *m_device;
    if (d.kind == SimFpga::kReceive) {
        // The next ready descriptor, as a record; the descriptor goes back to the device.
        uint8_t* slot = d.count ? d.descriptors + size_t(d.read_index) * kDescBytes : nullptr;
        uint32_t words[kDescWords] = {};
        if (slot)
            memcpy(words, slot, sizeof words);
        // No descriptor, or one without all the ready bits, means nothing to read. Just the slot
        // at read_index is examined, so records come out in ring order.
        if (slot == nullptr || (words[kDescStatus] & kDescReadyBits) != kDescReadyBits)
            return Fail(EAGAIN);
        uint32_t packet = words[kDescLength] & kDescLengthMask;
        uint8_t record[4];
        StoreBe32(record, packet);
        size_t n = length < 4 ? length : 4;
        memcpy(data, record, n);
        // A short read cuts the record, but its header keeps the full length. For a 100-byte
        // packet and length 64, the header says 100, 60 packet bytes follow and 64 is returned;
        // the other 40 bytes are gone, since the descriptor is given back below.
        if (length > 4) {
            size_t more = packet < length - 4 ? packet : length - 4;
            memcpy(static_cast<uint8_t*>(data) + 4,
                   d.buffers + size_t(d.read_index) * d.buffer_size, more);
            n += more;
        }
        // Only the status word is rewritten. Clearing the ready bits and setting the given-back
        // bit lets Deliver use the slot again when write_index comes round to it.
        uint32_t status = (words[kDescStatus] & ~kDescReadyBits) | kDescGivenBack;
        memcpy(slot, &status, 4);
        d.read_index = d.read_index + 1 >= d.count ? 0 : d.read_index + 1;
        d.UpdateReadiness();
        return ssize_t(n);
    }
    if (d.kind == SimFpga::kSignal || d.kind == SimFpga::kInterrupt) {
        if (d.signals.empty())
            return Fail(EAGAIN);
        uint32_t status = d.signals.front();
        d.signals.pop_front();
        d.UpdateReadiness();
        // A plain signal reads as a single byte of value 1, and its status word is dropped. An
        // interrupt device gives the status itself in host byte order, cut to length when fewer
        // than 4 bytes are asked for.
        if (d.kind == SimFpga::kSignal) {
            if (length < 1)
                return Fail(EINVAL);
            static_cast<uint8_t*>(data)[0] = 1;
            return 1;
        }
        size_t n = length < 4 ? length : 4;
        memcpy(data, &status, n);
        return ssize_t(n);
    }
    return Fail(EINVAL);
}

ssize_t SimCharDevice::Write(const void* data, size_t length)
{
    SimFpgaDevice& d = *m_device;
    if (d.kind == SimFpga::kWriteOnly)
        return WriteMessage(data, length);
    if (d.kind != SimFpga::kTransmitScpc)
        return Fail(EINVAL);
    // With a limit of 64, the 64th write makes queued 64 and the handle unwritable; the next one
    // gets EAGAIN until Drain sets queued back to 0.
    if (d.queued >= d.queue_limit)
        return Fail(EAGAIN);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const SimFpga::WriteListener& listener = SimFpga::Instance().Listener();
    if (listener) {
        struct iovec entry = {const_cast<void*>(data), length};
        // Returns before ++queued: without a hub no drain would come, and counting the packet
        // would in time block the program.
        if (!listener(d, &entry, 1))
            return ssize_t(length);  // nobody heard it
    } else {
        d.written.emplace_back(bytes, bytes + length);
    }
    ++d.queued;
    d.SetWritable(d.queued < d.queue_limit);
    return ssize_t(length);
}

// A write-only device takes every message whole; without a hub it is lost, as on the air.
ssize_t SimCharDevice::WriteMessage(const void* data, size_t length)
{
    SimFpgaDevice& d = *m_device;
    const SimFpga::WriteListener& listener = SimFpga::Instance().Listener();
    if (listener) {
        struct iovec entry = {const_cast<void*>(data), length};
        // The listener's answer is not used, as there is no queue count that it could change.
        listener(d, &entry, 1);
    } else {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        d.written.emplace_back(bytes, bytes + length);
    }
    return ssize_t(length);
}

// Returns the number of packets taken, not bytes as the system's writev does. entries[0] is the
// header and does not count as a packet, so a write of the header alone returns 0.
ssize_t SimCharDevice::Writev(const struct iovec* entries, int count)
{
    SimFpgaDevice& d = *m_device;
    if (d.kind != SimFpga::kTransmitTdma)
        return Fail(EINVAL);
    if (count < 1 || entries[0].iov_len != kTdmaHeaderBytes)
        return Fail(EINVAL);
    int packets = count - 1;
    // One of the registered entries is the header. With gather_count 9 and 12 packets, room is 8:
    // the listener sees 9 entries, the call returns 8, and the last 4 packets stay with the
    // caller. Before a gather count is registered, room is 0 and just the header is taken.
    int room = d.gather_count > 0 ? int(d.gather_count) - 1 : 0;
    if (packets > room)
        packets = room;
    const SimFpga::WriteListener& listener = SimFpga::Instance().Listener();
    if (listener) {
        listener(d, entries, packets + 1);
    } else {
        std::vector<uint8_t> taken;
        for (int i = 0; i <= packets; ++i) {
            const uint8_t* bytes = static_cast<const uint8_t*>(entries[i].iov_base);
            taken.insert(taken.end(), bytes, bytes + entries[i].iov_len);
        }
        d.written.push_back(std::move(taken));
    }
    d.SetWritable(false);  // until the next wake-up
    return packets;
}

}  // namespace

// Runs when the last owner lets go, the map or an open handle, so ring memory stays valid for a
// handle that outlives Reset.
SimFpgaDevice::~SimFpgaDevice()
{
    if (backing_fd >= 0)
        ::close(backing_fd);
    if (descriptors)
        ::munmap(descriptors, descriptors_length);
    if (buffers)
        ::munmap(buffers, buffers_length);
}

// Searches the whole ring and not just read_index, because a host that takes packets through the
// mapping never moves read_index.
bool SimFpgaDevice::HasReadyDescriptor() const
{
    for (uint32_t i = 0; descriptors && i < count; ++i) {
        uint32_t status;
        memcpy(&status, descriptors + size_t(i) * kDescBytes, 4);
        if ((status & kDescReadyBits) == kDescReadyBits)
            return true;
    }
    return false;
}

bool SimFpgaDevice::HasWaiting() const
{
    return !signals.empty() || HasReadyDescriptor();
}

// Makes the eventfd match the state instead of counting events: it is emptied, then set to 1 if
// something still waits. Three queued signals thus keep it readable until the third is read.
// Transmit kinds are left out because their ready_fd is a pipe's write end, which SetWritable
// controls.
void SimFpgaDevice::UpdateReadiness()
{
    if (ready_fd < 0 || kind == SimFpga::kTransmitScpc || kind == SimFpga::kTransmitTdma)
        return;
    uint64_t value;
    while (::read(ready_fd, &value, sizeof value) == ssize_t(sizeof value)) {
    }
    if (HasWaiting()) {
        value = 1;
        if (::write(ready_fd, &value, sizeof value) < 0)
            return;
    }
}

// Poll reports a pipe's write end as writable while it has room, so filling the pipe makes the
// device unwritable and emptying it makes it writable. Both ends are non-blocking, which is what
// ends the loops. On a closed device just the flag is kept, and Open applies it.
void SimFpgaDevice::SetWritable(bool on)
{
    writable = on;
    if (drain_fd < 0)
        return;
    char bytes[kPipeSize];
    if (on) {
        while (::read(drain_fd, bytes, sizeof bytes) > 0) {
        }
    } else {
        memset(bytes, 0, sizeof bytes);
        while (::write(ready_fd, bytes, sizeof bytes) > 0) {
        }
    }
}

SimFpga& SimFpga::Instance()
{
    static SimFpga fpga;
    return fpga;
}

namespace {
std::unique_ptr<CharDevice> SimOpener(const char* path, int flags)
{
    return SimFpga::Instance().Open(path, flags);
}
}  // namespace

void SimFpga::Install()
{
    SetCharDeviceOpener(SimOpener);
}

void SimFpga::Uninstall()
{
    SetCharDeviceOpener(nullptr);
}

// Clears just the devices; the listeners and the installed opener stay. A handle still open keeps
// working, but Find no longer reaches its device, so deliveries and signals to that path have no
// effect on it.
void SimFpga::Reset()
{
    m_devices.clear();
}

bool SimFpga::RefreshReadiness()
{
    bool waiting = false;
    for (auto& entry : m_devices) {
        SimFpgaDevice& d = *entry.second;
        if (d.kind != kReceive || !d.open)
            continue;
        // Done for each open receive device, even after one was found waiting, since each has its
        // own eventfd to correct.
        d.UpdateReadiness();
        waiting = waiting || d.HasReadyDescriptor();
    }
    return waiting;
}

// The pointer does not own the device. Reset, or adding the same path again, can destroy it, so
// look it up anew instead of keeping it.
SimFpgaDevice* SimFpga::Find(const std::string& path)
{
    auto it = m_devices.find(path);
    return it == m_devices.end() ? nullptr : it->second.get();
}

void SimFpga::AddReceive(const std::string& path, uint16_t buffer_size, uint16_t count)
{
    auto device = std::make_shared<SimFpgaDevice>();
    device->kind = kReceive;
    device->path = path;
    device->buffer_size = buffer_size;
    device->count = count;
    device->descriptors_length = size_t(count) * kDescBytes;
    device->buffers_length = size_t(buffer_size) * count;
    auto map = [](size_t length) {
        // mmap refuses a length of 0, so an empty ring still asks for one byte.
        void* area = ::mmap(nullptr, length ? length : 1, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return area == MAP_FAILED ? nullptr : static_cast<uint8_t*>(area);
    };
    device->descriptors = map(device->descriptors_length);
    device->buffers = map(device->buffers_length);
    // Every descriptor starts given to the device, pointing at its own buffer.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t words[kDescWords] = {
            kDescGivenBack, buffer_size,
            uint32_t(reinterpret_cast<uintptr_t>(device->buffers + size_t(i) * buffer_size)), 0};
        memcpy(device->descriptors + size_t(i) * kDescBytes, words, sizeof words);
    }
    m_devices[path] = std::move(device);
}

void SimFpga::AddTransmit(const std::string& path, bool tdma, size_t queue_limit)
{
    auto device = std::make_shared<SimFpgaDevice>();
    device->kind = tdma ? kTransmitTdma : kTransmitScpc;
    device->path = path;
    device->queue_limit = queue_limit;
    // An SCPC device starts with an empty queue and can be written at once; a TDMA device must
    // wait for its first WakeUp. There is no pipe yet, so Open puts this flag into effect.
    device->writable = !tdma;
    m_devices[path] = std::move(device);
}

void SimFpga::AddWriteOnly(const std::string& path)
{
    auto device = std::make_shared<SimFpgaDevice>();
    device->kind = kWriteOnly;
    device->path = path;
    m_devices[path] = std::move(device);
}

void SimFpga::AddSignal(const std::string& path)
{
    auto device = std::make_shared<SimFpgaDevice>();
    device->kind = kSignal;
    device->path = path;
    m_devices[path] = std::move(device);
}

void SimFpga::AddInterrupt(const std::string& path, uint32_t mask)
{
    auto device = std::make_shared<SimFpgaDevice>();
    device->kind = kInterrupt;
    device->path = path;
    device->mask = mask;
    m_devices[path] = std::move(device);
}

void SimFpga::AddFastPath(const std::string& path)
{
    auto device = std::make_shared<SimFpgaDevice>();
    device->kind = kFastPath;
    device->path = path;
    m_devices[path] = std::move(device);
}

bool SimFpga::AddBurstPages(const std::string& path, const std::string& backing)
{
    auto device = std::make_shared<SimFpgaDevice>();
    device->kind = kBurstPages;
    device->path = path;
    device->backing = backing;
    // Rewritten in place, never cut: the hub simulator may still map the file of the
    // program before this one, and a mapping whose file shrinks faults (SIGBUS) on access.
    device->backing_fd = ::open(backing.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (device->backing_fd < 0)
        return false;
    // Every page free, as the firmware leaves them at power-on.
    std::vector<uint8_t> area(kBurstAreaBytes, 0);
    // Page headers land at offsets 0, 16392, 32784 and 49176, and the fourth page ends at 65568,
    // which is kBurstAreaBytes. The rest of the area is zero.
    for (size_t page = 0; page < 4; ++page) {
        const uint32_t free_header = 0x40000000u;
        memcpy(area.data() + page * 16392, &free_header, sizeof free_header);
    }
    if (!RewriteInPlace(device->backing_fd, area.data(), area.size()))
        return false;
    // Registered last, so after a failure the map is as it was and the device's destructor closes
    // the file.
    m_devices[path] = std::move(device);
    return true;
}

// Gives out one handle per device at a time. open is set only after the descriptors exist, so a
// failed pipe2 or eventfd leaves the device ready for another try.
std::unique_ptr<CharDevice> SimFpga::Open(const char* path, int flags)
{
    auto it = path ? m_devices.find(path) : m_devices.end();
    std::shared_ptr<SimFpgaDevice> device = it == m_devices.end() ? nullptr : it->second;
    if (device == nullptr) {
        errno = ENOENT;
        return nullptr;
    }
    if (device->open) {
        errno = EBUSY;
        return nullptr;
    }
    if (device->kind == kWriteOnly) {
        if ((flags & O_ACCMODE) != O_WRONLY) {
            errno = EACCES;
            return nullptr;
        }
        // No descriptor is made for this kind, so the handle's Fd stays -1 and cannot be polled.
        device->open = true;
    } else if (device->kind == kTransmitScpc || device->kind == kTransmitTdma) {
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
            return nullptr;
        ::fcntl(fds[1], F_SETPIPE_SZ, int(kPipeSize));
        // The program polls the write end; the read end exists just so that SetWritable can empty
        // the pipe.
        device->drain_fd = fds[0];
        device->ready_fd = fds[1];
        device->open = true;
        device->SetWritable(device->writable);
    } else {
        device->ready_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (device->ready_fd < 0)
            return nullptr;
        device->open = true;
        // Signals and packets that came while the device was closed make the new handle readable
        // at once.
        device->UpdateReadiness();
    }
    return std::unique_ptr<CharDevice>(new SimCharDevice(device));
}

// Must keep the same conditions as Deliver. A packet of exactly buffer_size bytes fits.
bool SimFpga::CanDeliver(const std::string& path, size_t length)
{
    SimFpgaDevice* d = Find(path);
    if (d == nullptr || d->kind != kReceive || d->count == 0 || length > d->buffer_size)
        return false;
    uint32_t status = 0;
    memcpy(&status, d->descriptors + size_t(d->write_index) * kDescBytes, 4);
    return (status & kDescReadyBits) != kDescReadyBits;
}

bool SimFpga::Deliver(const std::string& path, const std::vector<uint8_t>& packet)
{
    SimFpgaDevice* d = Find(path);
    if (d == nullptr || d->kind != kReceive)
        return false;
    // The next given-back descriptor of the ring takes the packet.
    uint8_t* slot = d->count ? d->descriptors + size_t(d->write_index) * kDescBytes : nullptr;
    uint32_t words[kDescWords] = {};
    if (slot)
        memcpy(words, slot, sizeof words);
    if (slot == nullptr || (words[kDescStatus] & kDescReadyBits) == kDescReadyBits ||
        packet.size() > d->buffer_size) {
        // An overlong packet counts as an overrun too. write_index stays put, so the next packet
        // tries the same slot.
        ++d->overruns;
        return false;
    }
    uint8_t* buffer = d->buffers + size_t(d->write_index) * d->buffer_size;
    memcpy(buffer, packet.data(), packet.size());
    words[kDescLength] = (words[kDescLength] & ~kDescLengthMask) | uint32_t(packet.size());
    // Holds the low 32 bits of the address, which on a 64-bit host are not enough to find the
    // buffer. Read therefore goes by slot number times buffer_size.
    words[kDescBuffer] = uint32_t(reinterpret_cast<uintptr_t>(buffer));
    memcpy(slot + 4, &words[1], 12);
    // The ready bits tell a host polling the mapped ring that the slot is complete, so the packet,
    // its length and its address must already be in place.
    uint32_t status = (words[kDescStatus] & ~kDescGivenBack) | kDescReadyBits;
    memcpy(slot, &status, 4);  // status last
    d->write_index = d->write_index + 1 >= d->count ? 0 : d->write_index + 1;
    d->UpdateReadiness();
    return true;
}

void SimFpga::Signal(const std::string& path, uint32_t status)
{
    SimFpgaDevice* d = Find(path);
    if (d == nullptr)
        return;
    // Signals are queued one by one and never merged, so two calls give two reads, even if the
    // device is opened only later.
    d->signals.push_back(status);
    d->UpdateReadiness();
}

void SimFpga::WakeUp(const std::string& path, uint16_t frame, uint16_t window, uint16_t depth)
{
    SimFpgaDevice* d = Find(path);
    if (d == nullptr)
        return;
    // The position is set before the device turns writable, so a driver woken by it reads the new
    // one. A second wake-up before the write replaces the first.
    d->info.frame = frame;
    d->info.window = window;
    d->info.depth = depth;
    d->SetWritable(true);
}

std::vector<std::vector<uint8_t>> SimFpga::TakeWritten(const std::string& path)
{
    SimFpgaDevice* d = Find(path);
    std::vector<std::vector<uint8_t>> written;
    if (d)
        written.swap(d->written);
    return written;
}

void SimFpga::Drain(const std::string& path)
{
    SimFpgaDevice* d = Find(path);
    if (d == nullptr)
        return;
    // The whole queue goes at once. Packets kept in written are not touched and still wait for
    // TakeWritten.
    d->queued = 0;
    d->SetWritable(true);
}

}  // namespace Corvane
