// dhcp_lan_host: the unit's DHCP and DNS services on a real LAN segment, for integration
// tests. It holds the real Dhcpmux and DNSMux, their servers and the "dhcp" and "dns" console
// commands, and stands in for the rest of the unit:
//
// - the LAN port: an AF_PACKET socket on one veth; IPv4 frames for UDP ports 67 and 68 become
//   buffers with the link prefix of VLAN 1 and are pushed down the Dhcpmux (frames for UDP
//   port 53, and for the ports of pending forwards, down the unit's UDP port multiplexer,
//   which maps them to the DNSMux: queries and the upstream servers' answers); what the servers
//   push up is framed to the MAC the ARP stand-in holds for the destination, or broadcast;
// - the path to remote DHCP servers: a second veth (optional); pushed-up packets for an
//   address outside the VLAN's subnet leave there, and DHCP frames arriving there are pushed
//   down the Dhcpmux as well (the relay's replies);
// - the ARP layer: answers requests for the VLAN address on both veths, learns every
//   sender, and sends a request for every address it is asked about and does not know;
// - a fixed VLAN table: VLAN 1 at the given address and netmask;
// - the console: each line read on standard input runs as an admin command; its output goes
//   to standard output followed by a line "--end--".
//
//   dhcp_lan_host OPTIONS-FILE LAN-IFACE ADDRESS NETMASK [RELAY-IFACE]
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <linux/if_packet.h>
#include <map>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "config/Options.h"
#include "console/Command.h"
#include "console/Session.h"
#include "messages/MssgBuf.h"
#include "net/DhcpConsole.h"
#include "net/DNSMux.h"
#include "net/Dhcpmux.h"
#include "net/core/Mux.h"
#include "runtime/AddressText.h"
#include "runtime/ByteOrder.h"
#include "runtime/Tick.h"
#include "runtime/Timer.h"

using namespace Corvane;

namespace {

constexpr uint16_t kVlan = 1;
constexpr uint16_t kEthertypeArp = 0x0806;
constexpr uint16_t kEthertypeIp = 0x0800;
const uint8_t kBroadcastMac[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// One veth seen through a packet socket.
struct Port {
    std::string name;
    int fd = -1;
    int index = 0;
    uint8_t mac[6] = {0};

    bool Open(const std::string& ifname)
    {
        name = ifname;
        fd = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
        if (fd < 0)
            return false;
        ifreq request;
        memset(&request, 0, sizeof request);
        snprintf(request.ifr_name, sizeof request.ifr_name, "%s", ifname.c_str());
        if (ioctl(fd, SIOCGIFINDEX, &request) != 0)
            return false;
        index = request.ifr_ifindex;
        if (ioctl(fd, SIOCGIFHWADDR, &request) != 0)
            return false;
        memcpy(mac, request.ifr_hwaddr.sa_data, 6);
        sockaddr_ll address;
        memset(&address, 0, sizeof address);
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ALL);
        address.sll_ifindex = index;
        return bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    void Send(const uint8_t* destination, uint16_t ethertype, const uint8_t* payload, size_t length)
    {
        uint8_t frame[1600];
        if (length + 14 > sizeof frame)
            return;
        memcpy(frame, destination, 6);
        memcpy(frame + 6, mac, 6);
        StoreBe16(frame + 12, ethertype);
        memcpy(frame + 14, payload, length);
        size_t total = length + 14;
        if (total < 60) {
            memset(frame + total, 0, 60 - total);
            total = 60;
        }
        if (send(fd, frame, total, 0) < 0)
            perror("send");
    }
};

// An ARP packet for IPv4 over Ethernet: operation 1 (request) or 2 (reply).
void BuildArp(uint8_t* packet, uint16_t operation, const uint8_t* sender_mac, IpAddr sender,
              const uint8_t* target_mac, const uint8_t* target_ip)
{
    StoreBe16(packet, 1);
    StoreBe16(packet + 2, kEthertypeIp);
    packet[4] = 6;
    packet[5] = 4;
    StoreBe16(packet + 6, operation);
    memcpy(packet + 8, sender_mac, 6);
    sender.CopyTo(packet + 14);
    memcpy(packet + 18, target_mac, 6);
    memcpy(packet + 24, target_ip, 4);
}

class ArpStandIn : public ARP::Interface {
public:
    ArpStandIn(IpAddr own, Port* lan) : m_own(own), m_lan(lan) {}

    bool Lookup(uint16_t, IpAddr address, uint8_t mac[ARP::kMacLength]) override
    {
        auto it = m_cache.find(address.Value());
        if (it != m_cache.end()) {
            memcpy(mac, it->second.data(), ARP::kMacLength);
            return true;
        }
        SendRequest(address);
        return false;
    }
    void Add(uint16_t, IpAddr address, const uint8_t mac[ARP::kMacLength]) override
    {
        m_cache[address.Value()] = std::string(reinterpret_cast<const char*>(mac), 6);
    }
    // The MAC for a destination, or null.
    const uint8_t* Find(IpAddr address) const
    {
        auto it = m_cache.find(address.Value());
        return it == m_cache.end() ? nullptr : reinterpret_cast<const uint8_t*>(it->second.data());
    }
    // An ARP packet received on port: learn the sender, answer a request for the own
    // address.
    void Receive(Port* port, const uint8_t* arp, size_t length)
    {
        if (length < 28 || LoadBe16(arp) != 1 || LoadBe16(arp + 2) != kEthertypeIp || arp[4] != 6 ||
            arp[5] != 4)
            return;
        const IpAddr sender(arp + 14);
        const IpAddr target(arp + 24);
        if (sender.Value() != 0)
            m_cache[sender.Value()] = std::string(reinterpret_cast<const char*>(arp + 8), 6);
        if (LoadBe16(arp + 6) == 1 && target == m_own) {
            uint8_t reply[28];
            BuildArp(reply, 2, port->mac, m_own, arp + 8, arp + 14);
            port->Send(arp + 8, kEthertypeArp, reply, sizeof reply);
        }
    }

private:
    void SendRequest(IpAddr address)
    {
        static const uint8_t kUnknown[6] = {0};
        uint8_t request[28];
        BuildArp(request, 1, m_lan->mac, m_own, kUnknown, address.Bytes());
        m_lan->Send(kBroadcastMac, kEthertypeArp, request, sizeof request);
    }

    IpAddr m_own;
    Port* m_lan;
    std::map<uint32_t, std::string> m_cache;
};

class FixedVlan : public VLAN::Interface {
public:
    FixedVlan(IpAddr address, IpAddr netmask) : m_address(address), m_netmask(netmask) {}
    IpAddr GetAddress(uint16_t vlan_id) override
    {
        return vlan_id == kVlan ? m_address : IpAddr(0u);
    }
    bool SetAddress(uint16_t, IpAddr) override { return false; }
    IpAddr GetNetmask(uint16_t vlan_id) override
    {
        return vlan_id == kVlan ? m_netmask : IpAddr(0u);
    }
    bool SetNetmask(uint16_t, IpAddr) override { return false; }
    IpAddr GetGateway(uint16_t) override { return IpAddr(0u); }
    bool SetGateway(uint16_t, IpAddr) override { return false; }

private:
    IpAddr m_address;
    IpAddr m_netmask;
};

// Above the Dhcpmux: frames every packet pushed up.
class LanRouter : public Protocol {
public:
    LanRouter(Port* lan, Port* relay, ArpStandIn* arp, IpAddr own, IpAddr netmask)
        : Protocol("lan router"), m_lan(lan), m_relay(relay), m_arp(arp), m_own(own),
          m_netmask(netmask)
    {}
    bool PushUp(MssgBuf* buf) override
    {
        if (buf->m_length > MssgBuf::kLinkPrefix) {
            const uint8_t* ip = buf->Data() + MssgBuf::kLinkPrefix;
            const size_t length = buf->m_length - MssgBuf::kLinkPrefix;
            const IpAddr destination(ip + 16);
            const bool local =
                destination == kIpAddrBroadcast ||
                (destination.Value() & m_netmask.Value()) == (m_own.Value() & m_netmask.Value());
            Port* port = local || !m_relay ? m_lan : m_relay;
            const uint8_t* mac = m_arp->Find(destination);
            port->Send(mac && destination != kIpAddrBroadcast ? mac : kBroadcastMac, kEthertypeIp,
                       ip, length);
        }
        MssgBuf::Release(buf, "lan router");
        return true;
    }

private:
    Port* m_lan;
    Port* m_relay;
    ArpStandIn* m_arp;
    IpAddr m_own;
    IpAddr m_netmask;
};

// Below the Dhcpmux: the rest of the stack, which drops what it gets.
class Discard : public Protocol {
public:
    Discard() : Protocol("discard") {}
    bool PushDown(MssgBuf* buf) override
    {
        MssgBuf::Release(buf, "discard");
        return true;
    }
};

class StdoutSession : public Console::Session {
public:
    StdoutSession() : Session(nullptr) {}
    ~StdoutSession() override { ClearValues(); }
    int write(const char* data, int len) override
    {
        fwrite(data, 1, static_cast<size_t>(len), stdout);
        return len;
    }
};

class LoopManager : public Timer::Manager {
public:
    LoopManager() : Manager("dhcp host", 2) {}
    bool Reschedule() override { return true; }
};

struct Host : public DhcpConsoleHost {
    Dhcpmux* GetDhcpmux() override { return mux; }
    Options* GetCurrentOptions() override { return options; }
    Dhcpmux* mux = nullptr;
    Options* options = nullptr;
};

// A frame read on a port: ARP to the stand-in, IPv4 UDP to ports 67 or 68 down the Dhcpmux,
// any other UDP port down the port multiplexer (53 and the forwards' ports lead to the
// DNSMux; the rest is discarded).
void Receive(Port* port, ArpStandIn* arp, Dhcpmux* mux, MUX::Base* ports)
{
    uint8_t frame[2048];
    sockaddr_ll from;
    socklen_t from_length = sizeof from;
    const ssize_t n = recvfrom(port->fd, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&from),
                               &from_length);
    if (n < 14 || from.sll_pkttype == PACKET_OUTGOING)
        return;
    const uint16_t ethertype = LoadBe16(frame + 12);
    const uint8_t* payload = frame + 14;
    const size_t length = static_cast<size_t>(n) - 14;
    if (ethertype == kEthertypeArp) {
        arp->Receive(port, payload, length);
        return;
    }
    if (ethertype != kEthertypeIp || length < 28 || payload[9] != 17)
        return;
    const uint32_t udp = (payload[0] & 0x0f) * 4u;
    if (length < udp + 8)
        return;
    const uint16_t port_number = LoadBe16(payload + udp + 2);
    Protocol* target = port_number == 67 || port_number == 68 ? static_cast<Protocol*>(mux) : ports;
    MssgBuf* buf = MssgBuf::Allocate("dhcp host rx", MssgBuf::kDefaultHeadroom);
    if (!buf)
        return;
    uint8_t* data = buf->AddTrailer(static_cast<uint32_t>(length + MssgBuf::kLinkPrefix));
    if (!data) {
        MssgBuf::Release(buf, "dhcp host rx");
        return;
    }
    StoreBe16(data, kVlan);
    StoreBe16(data + 2, kEthertypeIp);
    memcpy(data + MssgBuf::kLinkPrefix, payload, length);
    if (!target->PushDown(buf))
        MssgBuf::Release(buf, "dhcp host rx");
}

IpAddr Address(const char* text)
{
    uint32_t value = 0;
    if (!ParseDottedQuad(text, &value)) {
        fprintf(stderr, "not an address: %s\n", text);
        exit(2);
    }
    return IpAddr(value);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: %s OPTIONS-FILE LAN-IFACE ADDRESS NETMASK [RELAY-IFACE]\n",
                argv[0]);
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    InitTick(0);
    std::ifstream file(argv[1]);
    std::stringstream text;
    text << file.rdbuf();
    Options options;
    if (!options.Parse(text.str().c_str(), true)) {
        fprintf(stderr, "options: %s\n", options.GetError());
        return 2;
    }
    const IpAddr own = Address(argv[3]);
    const IpAddr netmask = Address(argv[4]);
    Port lan;
    Port relay;
    if (!lan.Open(argv[2]) || (argc > 5 && !relay.Open(argv[5]))) {
        perror("packet socket");
        return 2;
    }
    ArpStandIn arp(own, &lan);
    FixedVlan vlans(own, netmask);
    LoopManager manager;
    LanRouter router(&lan, argc > 5 ? &relay : nullptr, &arp, own, netmask);
    Discard rest;
    Dhcpmux mux;
    if (!mux.Init(&arp, &vlans, &manager))
        fprintf(stderr, "port 67 not held\n");
    mux.SetUpper(&router);
    mux.SetLower(&rest);
    Host host;
    host.mux = &mux;
    host.options = &options;
    RegisterDhcpConsole(&host);
    mux.Reload(&options);
    MUX::UDP::Down udp;
    udp.SetLower(&rest);
    DNSMux dns(&manager, &vlans);
    udp.AddMapping(53, &dns);
    dns.SetPortMux(&udp);
    dns.SetUpper(&router);
    if (!dns.Reload(&options))
        fprintf(stderr, "dns reload failed\n");
    StdoutSession session;
    session.SetUserLevel(Console::kLevelAdmin);
    printf("ready\n");

    std::string pending;
    for (;;) {
        pollfd fds[3] = {{0, POLLIN, 0}, {lan.fd, POLLIN, 0}, {relay.fd, POLLIN, 0}};
        const int count = relay.fd >= 0 ? 3 : 2;
        const int next = manager.NextTimeout();
        const int timeout = next < 0 || next > 1000 ? 1000 : next;
        if (poll(fds, count, timeout) < 0 && errno != EINTR)
            return 1;
        if (fds[1].revents & POLLIN)
            Receive(&lan, &arp, &mux, &udp);
        if (count > 2 && (fds[2].revents & POLLIN))
            Receive(&relay, &arp, &mux, &udp);
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char chunk[512];
            const ssize_t n = read(0, chunk, sizeof chunk);
            if (n <= 0)
                return 0;
            pending.append(chunk, static_cast<size_t>(n));
            size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                Console::RootCommand()->Execute(session.GetUserLevel(), &session, &line[0]);
                printf("--end--\n");
            }
        }
        manager.FireExpired();
    }
}
