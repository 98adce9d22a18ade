// Fuzzes the per-VLAN DNS proxy's PushDown with what LAN clients and upstream servers send:
// queries, and responses to the forwards the server has pending (under the forward's id,
// from the server it asked, and with its question when the input says so, so that the
// answer decoder and the cache are reached), to the forward's own port. Every buffer is
// taken or handed back exactly once, nothing is read outside it (ASan), every packet the
// server sends is a whole IPv4/UDP datagram from the VLAN's address that fits a buffer (port
// 53 towards clients, a port the server holds towards the upstream servers), and every port
// taken is given back once.
//
// Input: chunks of [kind][2-byte length][message]: kind bit 0 a query (else a response), bit 1 the
// response carries the pending forward's question, bit 2 the timers run before it (cache
// expiry, forward retries), bits 3-4 the client port.
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "config/Options.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzReader.h"
#include "messages/MssgBuf.h"
#include "net/core/VLANInterface.h"
#include "net/DNSServer.h"
#include "runtime/ByteOrder.h"
#include "runtime/PacketHeader.h"
#include "runtime/Timer.h"

using namespace Corvane;

namespace {

constexpr uint16_t kVlan = 5;
constexpr uint32_t kLan = 0x0A050001;      // 10.5.0.1
constexpr uint32_t kClient = 0x0A050002;   // 10.5.0.2
constexpr uint32_t kPrimary = 0x0A050035;  // 10.5.0.53
constexpr uint32_t kHeaders = 4 + 20 + 8;
constexpr size_t kMaxMessage = 1400;

class NoTimers : public Timer::Manager {
public:
    NoTimers() : Manager("fuzz", 2) {}
    bool Reschedule() override { return true; }
};

// Forward ports from 30000 on; each must be given back once.
class Ports : public DnsPortSource {
public:
    bool TakePort(DNSServer*, uint16_t* port) override
    {
        *port = next++;
        if (next == 0)
            next = 30000;
        Check(held.insert(*port).second);
        return true;
    }
    void GivePort(uint16_t port) override { Check(held.erase(port) == 1); }
    uint16_t next = 30000;
    std::set<uint16_t> held;
};

// Takes what the server sends, checks it and keeps the message and port of the last forward.
class Upper : public ::Protocol {
public:
    explicit Upper(const Ports& ports) : Protocol(string("upper", false)), m_ports(ports) {}
    bool PushUp(MssgBuf* buf) override
    {
        const uint8_t* p = buf->Data();
        Check(buf->m_length >= kHeaders);
        Check((LoadBe16(p) & 0x0FFF) == kVlan);
        const uint8_t* ip = p + 4;
        Check(ip[0] == 0x45 && ip[9] == 17);
        Check(LoadBe16(ip + 2) == buf->m_length - 4);
        Check(LoadBe32(ip + 12) == kLan);
        const uint16_t from = LoadBe16(ip + 20);
        Check(LoadBe16(ip + 24) == buf->m_length - 24);
        if (LoadBe32(ip + 16) == kClient) {
            Check(from == 53);
        } else {
            Check(m_ports.held.count(from) == 1);
            if (LoadBe32(ip + 16) == kPrimary) {
                last_forward.assign(p + kHeaders, p + buf->m_length);
                forward_port = from;
            }
        }
        MssgBuf::Release(buf, "upper");
        return true;
    }
    std::vector<uint8_t> last_forward;
    uint16_t forward_port = 53;

private:
    const Ports& m_ports;
};

// VLAN 5 at the unit's LAN address.
class Vlans : public VLAN::Interface {
public:
    IpAddr GetAddress(uint16_t vlan) override { return IpAddr(vlan == kVlan ? kLan : 0u); }
    bool SetAddress(uint16_t, IpAddr) override { return false; }
    IpAddr GetNetmask(uint16_t vlan) override { return IpAddr(vlan == kVlan ? 0xFFFFFF00u : 0u); }
    bool SetNetmask(uint16_t, IpAddr) override { return false; }
    IpAddr GetGateway(uint16_t) override { return IpAddr(0u); }
    bool SetGateway(uint16_t, IpAddr) override { return false; }
};

struct Rig {
    Rig() : server(kVlan, &timers, &vlans), upper(ports)
    {
        server.SetPortSource(&ports);
        Options options;
        options.Parse("[DNS_5]\ndns_enable = 1\ndns_primary_server_addr = 10.5.0.53\n"
                      "dns_secondary_server_addr = 10.5.0.54\n",
                      true);
        server.Reload(options.GetGroup("DNS_5"));
        server.SetUpper(&upper);
    }
    NoTimers timers;
    Vlans vlans;
    Ports ports;
    DNSServer server;
    Upper upper;
};

void Push(Rig& rig, uint32_t source, uint16_t source_port, uint16_t port,
          const std::vector<uint8_t>& message)
{
    MssgBuf* buf = MssgBuf::Allocate("fuzz", MssgBuf::kDefaultHeadroom);
    if (!buf)
        return;
    uint8_t* p = buf->AddTrailer(uint32_t(kHeaders + message.size()));
    memset(p, 0, kHeaders);
    StoreBe16(p, kVlan);
    StoreBe16(p + 2, 0x0800);
    uint8_t* ip = p + 4;
    ip[0] = 0x45;
    StoreBe16(ip + 2, uint16_t(20 + 8 + message.size()));
    ip[8] = 64;
    ip[9] = 17;
    StoreBe32(ip + 12, source);
    StoreBe32(ip + 16, kLan);
    StoreBe16(ip + 20, source_port);
    StoreBe16(ip + 22, port);
    StoreBe16(ip + 24, uint16_t(8 + message.size()));
    if (!message.empty())
        memcpy(ip + 28, message.data(), message.size());
    SetIpv4HeaderChecksum(ip);
    SetUdpChecksum(ip);
    if (!rig.server.PushDown(buf))
        MssgBuf::Release(buf, "fuzz");
}

// The question section of a message (after the 12-byte header), or empty.
std::vector<uint8_t> Question(const std::vector<uint8_t>& message)
{
    size_t at = 12;
    while (at < message.size() && message[at] != 0 && (message[at] & 0xC0) == 0)
        at += 1 + message[at];
    at += 1 + 4;
    if (message.size() < 12 || at > message.size())
        return {};
    return std::vector<uint8_t>(message.begin() + 12, message.begin() + long(at));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig* rig = new Rig;
    FuzzReader in(data, size);
    while (in.More()) {
        const uint8_t kind = in.U8();
        size_t length = size_t(in.U8()) << 8;
        length |= in.U8();
        std::vector<uint8_t> message;
        while (in.More() && message.size() < length && message.size() < kMaxMessage)
            message.push_back(in.U8());
        if (kind & 4) {
            rig->server.ExpireCache();
            rig->server.RetryForwards();
        }
        if (kind & 1) {
            Push(*rig, kClient, uint16_t(40000 + ((kind >> 3) & 3)), 53, message);
            continue;
        }
        const std::vector<uint8_t>& forward = rig->upper.last_forward;
        if (forward.size() >= 12) {
            if (message.size() < 12)
                message.resize(12, 0);
            message[0] = forward[0];
            message[1] = forward[1];
            message[2] |= 0x80;  // a response
            if (kind & 2) {
                std::vector<uint8_t> question = Question(forward);
                StoreBe16(&message[4], 1);
                message.insert(message.begin() + 12, question.begin(), question.end());
            }
        }
        Push(*rig, kPrimary, 53, rig->upper.forward_port, message);
    }
    return 0;
}
