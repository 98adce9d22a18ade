#include "sim/hubsim/HubSim.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Corvane {

using namespace FpgaHub;

namespace {
constexpr int kRetryMs = 20;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string HexText(const uint8_t* data, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

bool ParseHexText(const std::string& text, std::vector<uint8_t>& out)
{
    if (text.size() % 2)
        return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out.push_back(uint8_t(high << 4 | low));
    }
    return true;
}

HubSim::HubSim(HubSimHandler* handler) : m_handler(handler), m_buffer(kMaxMessage + 1) {}

HubSim::~HubSim()
{
    Close();
}

void HubSim::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_write_announced = m_write_received = 0;
}

bool HubSim::Connect(const std::string& path, int wait_ms)
{
    Close();
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    for (int waited = 0;; waited += kRetryMs) {
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            m_fd = fd;
            return true;
        }
        ::close(fd);
        if (waited >= wait_ms)
            return false;
        ::poll(nullptr, 0, kRetryMs);
    }
}

bool HubSim::SendFrameToRemote(const std::string& device, const uint8_t* data, size_t length)
{
    return Send(MakeDeliver(device, data, length));
}

bool HubSim::Send(const HubMessage& message)
{
    if (m_fd < 0)
        return false;
    std::vector<uint8_t> bytes = EncodeHubMessage(message);
    if (bytes.empty())
        return false;
    if (::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))
        return false;
    if (message.type == kDeliver)  // only what the board took
        Capture(message.target, message.payload);
    return true;
}

void HubSim::Capture(const std::string& device, const std::vector<uint8_t>& bytes,
                     const char* upstream)
{
    if (m_capture_fd < 0)
        return;
    // One write a line, so that a capture read while hubsim runs holds whole lines.
    std::string line = upstream ? std::string("up ") + upstream + " " : std::string();
    line += device + " " + HexText(bytes.data(), bytes.size()) + "\n";
    if (::write(m_capture_fd, line.data(), line.size()) != ssize_t(line.size()))
        m_capture_fd = -1;
}

bool HubSim::Receive()
{
    while (m_fd >= 0) {
        struct iovec entry = {m_buffer.data(), m_buffer.size()};
        struct msghdr header = {};
        header.msg_iov = &entry;
        header.msg_iovlen = 1;
        ssize_t n = ::recvmsg(m_fd, &header, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        if (n <= 0) {
            EndWrite();
            Close();
            return false;
        }
        HubMessage message;
        Decoded result = (header.msg_flags & MSG_TRUNC)
                             ? Decoded::kBadLength
                             : DecodeHubMessage(m_buffer.data(), size_t(n), &message);
        if (result == Decoded::kOk)
            Handle(message);
        else if (m_handler)
            m_handler->OnMalformed(result, size_t(n));
    }
    return false;
}

// Packets of a TDMA write follow its header; anything else ends the write.
void HubSim::Handle(const HubMessage& m)
{
    if (m.type == kTdmaPacket && m_write_received < m_write_announced &&
        m.target == m_write_device) {
        RemoteFrame frame;
        frame.device = m.target;
        frame.tdma = true;
        frame.header = m_write_header.data();
        frame.index = m_write_received++;
        frame.count = m_write_announced;
        frame.bytes = m.payload;
        Capture(m.target, m.payload, "tdma");
        if (m_handler)
            m_handler->OnFrameFromRemote(frame);
        return;
    }
    if (m.type == kWakeUpTime) {  // not part of a write
        if (m_handler)
            m_handler->OnWakeUpTime(m.target, m.value);
        return;
    }
    EndWrite();
    switch (m.type) {
    case kScpcWrite: {
        RemoteFrame frame;
        frame.device = m.target;
        frame.bytes = m.payload;
        Capture(m.target, m.payload, "scpc");
        if (m_handler)
            m_handler->OnFrameFromRemote(frame);
        if (m_auto_drain && m.target != m_held_drains)
            Send(MakeDrain(m.target));
        break;
    }
    case kQueueWrite: {
        RemoteFrame frame;
        frame.device = m.target;
        frame.queue = true;
        frame.bytes = m.payload;
        Capture(m.target, m.payload, "queue");
        if (m_handler)
            m_handler->OnFrameFromRemote(frame);
        break;
    }
    case kTdmaWrite:
        m_write_device = m.target;
        m_write_header = m.payload;
        m_write_announced = m.packets;
        m_write_received = 0;
        if (m_handler)
            m_handler->OnTdmaWrite(m.target, m.payload.data(), m.packets);
        break;
    case kRefused:
        if (m_handler)
            m_handler->OnRefused(m);
        break;
    default:  // a packet outside a write, or a hub's message: not the board's to send
        if (m_handler)
            m_handler->OnMalformed(Decoded::kUnknownType, 0);
        break;
    }
}

void HubSim::EndWrite()
{
    if (m_write_received < m_write_announced && m_handler)
        m_handler->OnBrokenWrite(m_write_device, m_write_received, m_write_announced);
    m_write_announced = m_write_received = 0;
}

}  // namespace Corvane
