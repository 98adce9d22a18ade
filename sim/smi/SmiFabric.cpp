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
#include <unistd.h>

namespace Corvane {

namespace {

constexpr int kCarrierPollMs = 50;
constexpr size_t kMaxFrame = 65536;
constexpr uint16_t kStateForwarding = 3;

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

uint32_t SmiFabric::EgressLocked(uint8_t hwPort)
{
    if (!Forwarding(hwPort))
        return 0;
    const uint32_t map = m_chip.Port(hwPort, 6) & m_chip.Personality().portVec;
    uint32_t egress = 0;
    for (const Port* port : m_ports) {
        const uint8_t out = port->hwPort;
        if (out != hwPort && (map >> out & 1) && Forwarding(out))
            egress |= 1u << out;
    }
    return egress;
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

void SmiFabric::Forward(Port& in, const uint8_t* frame, size_t length)
{
    uint32_t egress;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        egress = EgressLocked(in.hwPort);
    }
    for (Port* out : m_ports) {
        if (!(egress >> out->hwPort & 1))
            continue;
        if (send(out->fd, frame, length, MSG_DONTWAIT) == static_cast<ssize_t>(length))
            ++out->sent;
    }
}

void SmiFabric::Run()
{
    std::vector<pollfd> fds(m_ports.size());
    for (size_t i = 0; i < m_ports.size(); ++i)
        fds[i] = pollfd{m_ports[i]->fd, POLLIN, 0};
    std::vector<uint8_t> frame(kMaxFrame + 4);
    while (!m_stop) {
        FollowCarriers();
        if (poll(fds.data(), fds.size(), kCarrierPollMs) <= 0)
            continue;
        for (size_t i = 0; i < fds.size(); ++i) {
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
