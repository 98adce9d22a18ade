#include "sim/fpga/HubLink.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "runtime/EventLoop.h"
#include "runtime/FileUtil.h"
#include "runtime/Print.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

using namespace FpgaHub;

namespace {

constexpr int kMessagesPerNotification = 64;

// Each directory on the way to the file's own.
void MakeParents(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0755);
}

// The device kind each hub message needs.
bool KindFits(uint8_t type, SimFpga::Kind kind)
{
    switch (type) {
    case kDeliver:
        return kind == SimFpga::kReceive;
    case kSignal:
        return kind == SimFpga::kSignal || kind == SimFpga::kInterrupt;
    case kWakeUp:
        return kind == SimFpga::kTransmitTdma;
    case kDrain:
        return kind == SimFpga::kTransmitScpc;
    case kFastPathCounters:
        return kind == SimFpga::kFastPath;
    default:
        return false;
    }
}

}  // namespace

// The listening socket and the hub's connection: each calls its step of the link when
// readable; the connection sends what waits when writable.
class SimFpgaHubLink::Watch : public FileDescriptorHandler {
public:
    Watch(SimFpgaHubLink& link, void (SimFpgaHubLink::*step)(), int fd, const char* name,
          EventLoop* loop)
        : FileDescriptorHandler(name, READ, loop), m_link(link), m_step(step)
    {
        m_fd = fd;
    }
    void read() override { (m_link.*m_step)(); }
    void write() override { m_link.SendPending(); }

private:
    SimFpgaHubLink& m_link;
    void (SimFpgaHubLink::*m_step)();
};

SimFpgaHubLink::SimFpgaHubLink(SimFpga& fpga, EventLoop* loop)
    : m_fpga(fpga), m_loop(loop ? loop : MainEventLoop()),
      m_ring_watch(MakeCallback(this, &SimFpgaHubLink::RefreshRings), string("fpga-hub-rings")),
      m_buffer(kMaxMessage + 1)
{
    m_fpga.SetWriteListener([this](SimFpgaDevice& device, const struct iovec* entries, int count) {
        return OnWrite(device, entries, count);
    });
    m_fpga.SetWakeUpTimeListener([this](SimFpgaDevice& device) { SendWakeUpTime(device); });
}

SimFpgaHubLink::~SimFpgaHubLink()
{
    m_fpga.SetWriteListener(nullptr);
    m_fpga.SetWakeUpTimeListener(nullptr);
    m_connection.reset();
    if (m_listener) {
        m_listener.reset();
        ::unlink(m_path.c_str());
    }
}

bool SimFpgaHubLink::Listen(const std::string& path)
{
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        PrintLevel(0, "FPGA hub socket path too long: %s\n", path.c_str());
        return false;
    }
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    MakeParents(path);
    ::unlink(path.c_str());  // one program per board: a socket left there is stale
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 4) != 0) {
        PrintLevel(0, "FPGA hub socket %s: %s\n", path.c_str(), strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    m_path = path;
    m_listener.reset(new Watch(*this, &SimFpgaHubLink::Accept, fd, "fpga-hub-listen", m_loop));
    m_loop->AddHandler(m_listener.get());
    return true;
}

bool SimFpgaHubLink::Connected() const
{
    return m_connection != nullptr;
}

void SimFpgaHubLink::Accept()
{
    int fd = ::accept4(m_listener->m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    if (m_connection) {
        ++m_counts.turned_away;
        ::close(fd);
        return;
    }
    ++m_counts.connections;
    m_connection.reset(new Watch(*this, &SimFpgaHubLink::ReadMessages, fd, "fpga-hub", m_loop));
    m_loop->AddHandler(m_connection.get());
    // A hub that comes later learns the wake-up times set before it.
    m_fpga.ForEach([this](SimFpgaDevice& device) {
        if (device.wake_up_sets)
            SendWakeUpTime(device);
    });
}

void SimFpgaHubLink::Hangup()
{
    m_connection.reset();
    m_pending.clear();
    m_pending_bytes = 0;
    m_fpga.ForEach([this](SimFpgaDevice& device) {
        if (device.kind == SimFpga::kTransmitScpc)
            m_fpga.Drain(device.path);
    });
}

void SimFpgaHubLink::ReadMessages()
{
    uint8_t* buffer = m_buffer.data();
    for (int i = 0; i < kMessagesPerNotification && m_connection; ++i) {
        struct iovec entry = {buffer, m_buffer.size()};
        struct msghdr header = {};
        header.msg_iov = &entry;
        header.msg_iovlen = 1;
        ssize_t n = ::recvmsg(m_connection->m_fd, &header, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0) {  // the hub hung up, or the socket failed
            Hangup();
            return;
        }
        HubMessage message;
        Decoded result = (header.msg_flags & MSG_TRUNC) || size_t(n) > kMaxMessage
                             ? Decoded::kBadLength
                             : DecodeHubMessage(buffer, size_t(n), &message);
        if (result != Decoded::kOk) {
            ++m_counts.malformed;
            PrintLevel(2, "FPGA hub: message of %zd bytes dropped (%s)\n", n, DecodedName(result));
            Refuse(buffer[0], kRefusedMalformed, kMalformedTarget);
            continue;
        }
        Apply(message);
    }
}

void SimFpgaHubLink::Apply(const HubMessage& message)
{
    uint8_t reason = kRefusedUnexpected;
    if (message.type == kCounter)
        reason = WriteCounter(message);
    else if (IsFromHub(message.type))
        reason = ApplyToDevice(message);
    if (reason)
        Refuse(message.type, reason, message.target);
    else
        ++m_counts.from_hub;
}

uint8_t SimFpgaHubLink::ApplyToDevice(const HubMessage& m)
{
    SimFpgaDevice* device = m_fpga.Find(m.target);
    if (device == nullptr || !KindFits(m.type, device->kind))
        return kNoSuchDevice;
    if (!device->open)
        return kDeviceClosed;
    switch (m.type) {
    case kDeliver: {
        std::deque<std::vector<uint8_t>>& held = m_held[m.target];
        if (held.empty() && m_fpga.CanDeliver(m.target, m.payload.size())) {
            m_fpga.Deliver(m.target, m.payload);
        } else if (m.payload.size() > device->buffer_size ||
                   m_held_count >= kMaxHeldDeliveries) {
            if (held.empty())
                m_held.erase(m.target);
            m_fpga.Deliver(m.target, m.payload);  // counts the overrun
            return kNoDescriptor;
        } else {
            held.push_back(m.payload);
            ++m_held_count;
            ++m_counts.held_deliveries;
        }
        WatchRings();
        break;
    }
    case kSignal:
        m_fpga.Signal(m.target, m.status);
        break;
    case kWakeUp:
        m_fpga.WakeUp(m.target, m.frame, m.window, m.depth);
        break;
    case kDrain:
        m_fpga.Drain(m.target);
        break;
    case kFastPathCounters:
        memcpy(device->counters.word, m.counters, sizeof device->counters.word);
        break;
    default:
        break;
    }
    return 0;
}

// The counter file must exist on the board (the template lays them out); it is rewritten,
// never created, and never followed through a link. The hub sets one every frame: its bytes
// go in place and the file is cut to them only when it was longer, since truncating an
// ordinary file makes the file system free and flush its blocks (a discard that holds the
// board's loop for as long as the host's disk takes, its transmit windows going by).
uint8_t SimFpgaHubLink::WriteCounter(const HubMessage& m)
{
    std::string path = SystemPath(m.target.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return kCounterFailed;
    char text[16];
    int length = snprintf(text, sizeof text, "%u", m.value);
    bool written = RewriteInPlace(fd, text, size_t(length));
    ::close(fd);
    return written ? 0 : kCounterFailed;
}

void SimFpgaHubLink::Refuse(uint8_t type, uint8_t reason, const std::string& target)
{
    ++m_counts.refused;
    HubMessage answer;
    answer.type = kRefused;
    answer.target = target;
    answer.refused_type = type;
    answer.reason = reason;
    Send(answer);
}

bool SimFpgaHubLink::Send(const HubMessage& message)
{
    if (!m_connection)
        return false;
    std::vector<uint8_t> bytes = EncodeHubMessage(message);
    if (bytes.empty())
        return false;
    if (m_pending.empty()) {
        ssize_t n =
            ::send(m_connection->m_fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n == ssize_t(bytes.size())) {
            ++m_counts.to_hub;
            return true;
        }
        if (n >= 0 || (errno != EAGAIN && errno != ENOBUFS && errno != EINTR))
            return false;
    }
    // The hub has not read for a while: the message waits behind the others.
    if (m_pending_bytes + bytes.size() > kMaxPendingBytes)
        return false;
    m_pending_bytes += bytes.size();
    m_pending.push_back(std::move(bytes));
    ++m_counts.held;
    m_connection->SetFlags(FileDescriptorHandler::READ | FileDescriptorHandler::WRITE);
    return true;
}

void SimFpgaHubLink::SendPending()
{
    while (m_connection && !m_pending.empty()) {
        const std::vector<uint8_t>& bytes = m_pending.front();
        ssize_t n =
            ::send(m_connection->m_fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == ENOBUFS || errno == EINTR))
            return;  // write readiness brings the rest
        if (n != ssize_t(bytes.size())) {
            Hangup();  // the socket failed: the hub is gone
            return;
        }
        ++m_counts.to_hub;
        m_pending_bytes -= bytes.size();
        m_pending.pop_front();
    }
    if (m_connection)
        m_connection->SetFlags(FileDescriptorHandler::READ);
}

bool SimFpgaHubLink::OnWrite(SimFpgaDevice& device, const struct iovec* entries, int count)
{
    auto payload = [](const struct iovec& entry) {
        const uint8_t* bytes = static_cast<const uint8_t*>(entry.iov_base);
        return std::vector<uint8_t>(bytes, bytes + entry.iov_len);
    };
    HubMessage m;
    m.target = device.path;
    bool carried;
    if (device.kind == SimFpga::kTransmitScpc || device.kind == SimFpga::kWriteOnly) {
        m.type = device.kind == SimFpga::kWriteOnly ? kQueueWrite : kScpcWrite;
        m.payload = payload(entries[0]);
        carried = Send(m);
    } else {
        m.type = kTdmaWrite;
        m.payload = payload(entries[0]);
        m.packets = uint16_t(count - 1);
        carried = Send(m);
        m.type = kTdmaPacket;
        for (int i = 1; carried && i < count; ++i) {
            m.payload = payload(entries[i]);
            carried = Send(m);
        }
    }
    if (!carried)
        ++m_counts.lost_writes;
    return carried;
}

void SimFpgaHubLink::SendWakeUpTime(SimFpgaDevice& device)
{
    if (device.kind == SimFpga::kTransmitTdma)
        Send(MakeWakeUpTime(device.path, device.wake_up_time));
}

void SimFpgaHubLink::WatchRings()
{
    m_loop->AddActivity(&m_ring_watch);
}

bool SimFpgaHubLink::RefreshRings()
{
    for (auto it = m_held.begin(); it != m_held.end();) {
        std::deque<std::vector<uint8_t>>& held = it->second;
        SimFpgaDevice* device = m_fpga.Find(it->first);
        if (device == nullptr || !device->open) {
            m_held_count -= held.size();  // the host closed the ring: nobody takes them
            held.clear();
        }
        while (!held.empty() && m_fpga.CanDeliver(it->first, held.front().size())) {
            m_fpga.Deliver(it->first, held.front());
            held.pop_front();
            --m_held_count;
        }
        it = held.empty() ? m_held.erase(it) : std::next(it);
    }
    bool waiting = m_fpga.RefreshReadiness();
    return m_held.empty() && !waiting;
}

}  // namespace Corvane
