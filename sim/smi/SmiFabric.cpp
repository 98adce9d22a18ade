#include "sim/smi/SmiFabric.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Corvane {

namespace {

constexpr int kCarrierPollMs = 50;
constexpr size_t kMaxFrame = 65536;
constexpr uint16_t kStateLearning = 2;
constexpr uint16_t kStateForwarding = 3;

uint64_t MacAt(const uint8_t* bytes)
{
    uint64_t mac = 0;
    for (int i = 0; i < 6; ++i)
        mac = mac << 8 | bytes[i];
    return mac;
}

}  // namespace

SmiFabric::~SmiFabric()
{
    Stop();
    for (Port* port : m_ports) {
        close(port->fd);
        delete port;
    }
    if (m_ioctl_fd >= 0)
        close(m_ioctl_fd);
    if (m_listen_fd >= 0) {
        close(m_listen_fd);
        unlink(m_listen_path.c_str());
    }
}

bool SmiFabric::Listen(const std::string& path)
{
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.c_str(), path.size());
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 4) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return false;
    }
    m_listen_fd = fd;
    m_listen_path = path;
    return true;
}

void SmiFabric::Answer()
{
    int fd = accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    std::string text;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_chip.Dump(&text);
    }
    for (const Port* port : m_ports)
        text += "sent " + std::to_string(port->hwPort) + " " + std::to_string(port->sent) + "\n";
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(fd);
}

void SmiFabric::LearnLocked(uint8_t hwPort, const uint8_t* frame, Egress out[32])
{
    auto& table = m_chip.AddrTable();
    const uint64_t source = MacAt(frame + 6);
    const unsigned state = m_chip.Port(hwPort, 4) & 3;
    if (!(frame[6] & 1) && (state == kStateLearning || state == kStateForwarding)) {
        // The youngest dynamic age, the ingress port's bit in the port vector.
        const uint16_t data =
            static_cast<uint16_t>(((1u << hwPort) << 4) | m_chip.Personality().dynamicMax);
        table[{0, source}] = SmiChip::AddrRow{data, 0};
    }
    if (frame[0] & 1)
        return;
    auto known = table.find({0, MacAt(frame)});
    if (known == table.end() || (known->second.data & 0xF) == 0)
        return;
    const uint32_t ports = known->second.data >> 4;
    for (int p = 0; p < 32; ++p)
        if (!(ports >> p & 1))
            out[p] = Egress::None;
}

bool SmiFabric::Cable(uint8_t hwPort, const std::string& interface)
{
    int ifindex = static_cast<int>(if_nametoindex(interface.c_str()));
    if (ifindex == 0)
        return false;
    int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_ALL));
    if (fd < 0)
        return false;
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = ifindex;
    int on = 1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        setsockopt(fd, SOL_PACKET, PACKET_AUXDATA, &on, sizeof on) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return false;
    }
    Port* port = new Port();
    port->hwPort = hwPort;
    port->interface = interface;
    port->fd = fd;
    port->ifindex = ifindex;
    m_ports.push_back(port);
    return true;
}

void SmiFabric::Start()
{
    if (m_thread.joinable())
        return;
    m_ioctl_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
}

void SmiFabric::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

uint64_t SmiFabric::Sent(uint8_t hwPort) const
{
    for (const Port* port : m_ports)
        if (port->hwPort == hwPort)
            return port->sent;
    return 0;
}

bool SmiFabric::Forwarding(uint8_t hwPort)
{
    return (m_chip.Port(hwPort, 4) & 3) == kStateForwarding && m_chip.PortLinkUp(hwPort);
}

void SmiFabric::EgressLocked(uint8_t hwPort, bool tagged, uint16_t tci, Egress out[32],
                             uint16_t* vid)
{
    for (int p = 0; p < 32; ++p)
        out[p] = Egress::None;
    if (!Forwarding(hwPort))
        return;
    const uint32_t map = m_chip.Port(hwPort, 6) & m_chip.Personality().portVec;
    uint32_t allowed = 0;
    for (const Port* port : m_ports) {
        const uint8_t p = port->hwPort;
        if (p != hwPort && (map >> p & 1) && Forwarding(p))
            allowed |= 1u << p;
    }
    const uint8_t modeReg = m_chip.Personality().dot1qModeReg;
    const unsigned mode = modeReg ? (m_chip.Port(hwPort, modeReg) >> 10) & 3 : 0;
    *vid = tagged && (tci & 0xFFF) ? tci & 0xFFF : m_chip.Port(hwPort, 7) & 0xFFF;
    auto row = m_chip.VlanTable().find(*vid);
    if (mode == 0 || (mode == 1 && row == m_chip.VlanTable().end())) {
        for (int p = 0; p < 32; ++p)
            if (allowed >> p & 1)
                out[p] = Egress::AsIs;
        return;
    }
    if (row == m_chip.VlanTable().end())
        return;
    // Two bits a port, four ports a word: 0 unmodified, 1 not a member, 2 untagged, 3 tagged.
    const uint16_t words[3] = {row->second.g7, row->second.g8, row->second.g9};
    auto code = [&](unsigned p) { return p < 12 ? (words[p / 4] >> (p % 4 * 4)) & 3 : 1; };
    if (mode == 3 && code(hwPort) == 1)
        return;
    static const Egress kByCode[4] = {Egress::AsIs, Egress::None, Egress::Untagged, Egress::Tagged};
    for (int p = 0; p < 32; ++p)
        if (allowed >> p & 1)
            out[p] = kByCode[code(static_cast<unsigned>(p))];
}

void SmiFabric::FollowCarriers()
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (const Port* port : m_ports) {
        SmiPhy* phy = m_chip.Phy(port->hwPort);
        if (!phy || m_ioctl_fd < 0)
            continue;
        ifreq request{};
        snprintf(request.ifr_name, sizeof request.ifr_name, "%s", port->interface.c_str());
        if (ioctl(m_ioctl_fd, SIOCGIFFLAGS, &request) != 0)
            continue;
        phy->partner = (request.ifr_flags & IFF_RUNNING) != 0;
    }
}

void SmiFabric::Send(Port& out, const uint8_t* frame, size_t length)
{
    if (send(out.fd, frame, length, MSG_DONTWAIT) == static_cast<ssize_t>(length))
        ++out.sent;
}

void SmiFabric::Forward(Port& in, const uint8_t* frame, size_t length)
{
    const bool tagged = length >= 18 && frame[12] == 0x81 && frame[13] == 0x00;
    const uint16_t tci = tagged ? static_cast<uint16_t>(frame[14] << 8 | frame[15]) : 0;
    Egress egress[32];
    uint16_t vid = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        EgressLocked(in.hwPort, tagged, tci, egress, &vid);
        LearnLocked(in.hwPort, frame, egress);
    }
    // The frame without its tag and with one, made when a port needs them.
    std::vector<uint8_t> untagged, withTag;
    for (Port* out : m_ports) {
        switch (egress[out->hwPort]) {
        case Egress::None:
            break;
        case Egress::AsIs:
            Send(*out, frame, length);
            break;
        case Egress::Untagged:
            if (!tagged) {
                Send(*out, frame, length);
                break;
            }
            if (untagged.empty()) {
                untagged.assign(frame, frame + 12);
                untagged.insert(untagged.end(), frame + 16, frame + length);
            }
            Send(*out, untagged.data(), untagged.size());
            break;
        case Egress::Tagged:
            if (tagged) {
                Send(*out, frame, length);
                break;
            }
            if (withTag.empty()) {
                withTag.assign(frame, frame + 12);
                const uint8_t tag[4] = {0x81, 0x00, static_cast<uint8_t>(vid >> 8),
                                        static_cast<uint8_t>(vid)};
                withTag.insert(withTag.end(), tag, tag + 4);
                withTag.insert(withTag.end(), frame + 12, frame + length);
            }
            Send(*out, withTag.data(), withTag.size());
            break;
        }
    }
}

void SmiFabric::Run()
{
    std::vector<pollfd> fds(m_ports.size());
    for (size_t i = 0; i < m_ports.size(); ++i)
        fds[i] = pollfd{m_ports[i]->fd, POLLIN, 0};
    if (m_listen_fd >= 0)
        fds.push_back(pollfd{m_listen_fd, POLLIN, 0});
    std::vector<uint8_t> frame(kMaxFrame + 4);
    while (!m_stop) {
        FollowCarriers();
        if (poll(fds.data(), fds.size(), kCarrierPollMs) <= 0)
            continue;
        if (m_listen_fd >= 0 && (fds.back().revents & POLLIN))
            Answer();
        for (size_t i = 0; i < m_ports.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            for (;;) {
                sockaddr_ll from{};
                iovec data{frame.data() + 4, kMaxFrame};
                alignas(cmsghdr) char control[CMSG_SPACE(sizeof(tpacket_auxdata))];
                msghdr message{};
                message.msg_name = &from;
                message.msg_namelen = sizeof from;
                message.msg_iov = &data;
                message.msg_iovlen = 1;
                message.msg_control = control;
                message.msg_controllen = sizeof control;
                ssize_t n = recvmsg(m_ports[i]->fd, &message, MSG_DONTWAIT);
                if (n < 0)
                    break;
                if (from.sll_pkttype == PACKET_OUTGOING || n < 14)
                    continue;
                uint8_t* start = frame.data() + 4;
                size_t length = static_cast<size_t>(n);
                for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
                    if (c->cmsg_level != SOL_PACKET || c->cmsg_type != PACKET_AUXDATA)
                        continue;
                    tpacket_auxdata aux;
                    memcpy(&aux, CMSG_DATA(c), sizeof aux);
                    if (!(aux.tp_status & TP_STATUS_VLAN_VALID))
                        continue;
                    // The tag back between the addresses and the type.
                    const uint16_t tpid = (aux.tp_status & TP_STATUS_VLAN_TPID_VALID)
                                              ? aux.tp_vlan_tpid
                                              : static_cast<uint16_t>(ETH_P_8021Q);
                    memmove(frame.data(), start, 12);
                    start = frame.data();
                    start[12] = static_cast<uint8_t>(tpid >> 8);
                    start[13] = static_cast<uint8_t>(tpid);
                    start[14] = static_cast<uint8_t>(aux.tp_vlan_tci >> 8);
                    start[15] = static_cast<uint8_t>(aux.tp_vlan_tci);
                    length += 4;
                }
                Forward(*m_ports[i], start, length);
            }
        }
    }
}

}  // namespace Corvane
