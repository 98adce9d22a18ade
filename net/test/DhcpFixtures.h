// Test doubles and packet builders for the DHCP server, relay and multiplexer tests: an ARP
// cache double, a fixed VLAN address table, a layer that keeps what is pushed into it, and
// a builder of client (or server) DHCP packets behind a link prefix.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "messages/MssgBuf.h"
#include "net/core/ARPInterface.h"
#include "net/core/DhcpMessage.h"
#include "net/core/Protocol.h"
#include "net/core/VLANInterface.h"
#include "runtime/AddressText.h"
#include "runtime/ByteOrder.h"
#include "runtime/PacketHeader.h"
#include "runtime/Timer.h"
#include "runtime/test/FakeTick.h"

namespace Corvane {
namespace DhcpTest {

inline IpAddr A(const char* dotted)
{
    uint32_t value = 0;
    EXPECT_TRUE(ParseDottedQuad(dotted, &value)) << dotted;
    return IpAddr(value);
}

using Mac = std::vector<uint8_t>;

inline Mac MacOf(uint8_t last)
{
    return Mac{0x02, 0x00, 0x00, 0x00, 0x00, last};
}

// The LAN's ARP cache: resolved entries answer Lookup; an unknown address is recorded as
// asked for. Add stores a resolved entry, as the real cache does.
class FakeArp : public ARP::Interface {
public:
    bool Lookup(uint16_t vlan_id, IpAddr address, uint8_t mac[ARP::kMacLength]) override
    {
        auto it = resolved.find({vlan_id, address.Value()});
        if (it == resolved.end()) {
            asked.push_back(address.Value());
            return false;
        }
        memcpy(mac, it->second.data(), ARP::kMacLength);
        return true;
    }
    void Add(uint16_t vlan_id, IpAddr address, const uint8_t mac[ARP::kMacLength]) override
    {
        resolved[{vlan_id, address.Value()}] = Mac(mac, mac + ARP::kMacLength);
        added.push_back(std::make_tuple(vlan_id, address.Value(), Mac(mac, mac + ARP::kMacLength)));
    }
    void Host(uint16_t vlan_id, const char* address, const Mac& mac)
    {
        resolved[{vlan_id, A(address).Value()}] = mac;
    }

    std::map<std::pair<uint16_t, uint32_t>, Mac> resolved;
    std::vector<uint32_t> asked;
    std::vector<std::tuple<uint16_t, uint32_t, Mac>> added;
};

class FixedVlans : public VLAN::Interface {
public:
    IpAddr GetAddress(uint16_t vlan_id) override { return entries[vlan_id].address; }
    bool SetAddress(uint16_t vlan_id, IpAddr address) override
    {
        entries[vlan_id].address = address;
        return true;
    }
    IpAddr GetNetmask(uint16_t vlan_id) override { return entries[vlan_id].netmask; }
    bool SetNetmask(uint16_t vlan_id, IpAddr netmask) override
    {
        entries[vlan_id].netmask = netmask;
        return true;
    }
    IpAddr GetGateway(uint16_t vlan_id) override { return entries[vlan_id].gateway; }
    bool SetGateway(uint16_t vlan_id, IpAddr gateway) override
    {
        entries[vlan_id].gateway = gateway;
        return true;
    }
    void Set(uint16_t vlan_id, const char* address, const char* netmask)
    {
        entries[vlan_id].address = A(address);
        entries[vlan_id].netmask = A(netmask);
    }

    struct Entry {
        IpAddr address;
        IpAddr netmask;
        IpAddr gateway;
    };
    std::map<uint16_t, Entry> entries;
};

// Keeps every buffer pushed into it (either way); releases them when it dies. With refuse
// set it takes nothing.
class CaptureLayer : public Protocol {
public:
    CaptureLayer() : Protocol("capture") {}
    ~CaptureLayer() override { Clear(); }

    bool PushUp(MssgBuf* buf) override { return Keep(up, buf); }
    bool PushDown(MssgBuf* buf) override { return Keep(down, buf); }

    void Clear()
    {
        for (MssgBuf* buf : up)
            MssgBuf::Release(buf, "capture");
        for (MssgBuf* buf : down)
            MssgBuf::Release(buf, "capture");
        up.clear();
        down.clear();
    }
    // The bytes of a kept buffer.
    static std::vector<uint8_t> Bytes(const MssgBuf* buf)
    {
        return std::vector<uint8_t>(buf->Data(), buf->Data() + buf->m_length);
    }

    std::vector<MssgBuf*> up;
    std::vector<MssgBuf*> down;
    bool refuse = false;

private:
    bool Keep(std::vector<MssgBuf*>& list, MssgBuf* buf)
    {
        if (refuse)
            return false;
        list.push_back(buf);
        return true;
    }
};

class TestManager : public Timer::Manager {
public:
    TestManager() : Manager("test", 2) {}
    bool Reschedule() override { return true; }
};

// What a DHCP server lives among: the fake clock, its timers' manager, the ARP cache, the
// VLAN table and the layers above and below.
struct LanRig {
    FakeTick tick{1000};
    TestManager manager;
    FakeArp arp;
    FixedVlans vlans;
    CaptureLayer upper;
    CaptureLayer lower;
};

// A DHCP packet as a LAN client (or a remote server) sends it: link prefix, IPv4, UDP and a
// BOOTP message with the given options (code, bytes), closed by the end option.
struct Packet {
    uint16_t tag = 1;
    uint8_t type = Dhcp::kDiscover;
    uint8_t op = Dhcp::kBootRequest;
    uint32_t xid = 0x12345678;
    Mac mac = MacOf(0x11);
    uint16_t flags = 0;
    uint32_t ciaddr = 0;
    uint32_t yiaddr = 0;
    uint32_t giaddr = 0;
    uint8_t hops = 0;
    uint32_t source = 0;
    uint32_t destination = 0xFFFFFFFFu;
    uint16_t source_port = Dhcp::kClientPort;
    uint16_t destination_port = Dhcp::kServerPort;
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> options;
    uint32_t message_length = 300;  // bytes of the message, padded with zeros

    Packet& Option(uint8_t code, std::vector<uint8_t> bytes)
    {
        options.emplace_back(code, std::move(bytes));
        return *this;
    }
    Packet& Address(uint8_t code, const char* dotted)
    {
        const IpAddr a = A(dotted);
        return Option(code, std::vector<uint8_t>(a.Bytes(), a.Bytes() + 4));
    }

    std::vector<uint8_t> Build() const
    {
        std::vector<uint8_t> message(message_length, 0);
        message[Dhcp::kOpOffset] = op;
        message[Dhcp::kHtypeOffset] = 1;
        message[Dhcp::kHlenOffset] = 6;
        message[Dhcp::kHopsOffset] = hops;
        StoreBe32(&message[Dhcp::kXidOffset], xid);
        StoreBe16(&message[Dhcp::kFlagsOffset], flags);
        StoreBe32(&message[Dhcp::kCiaddrOffset], ciaddr);
        StoreBe32(&message[Dhcp::kYiaddrOffset], yiaddr);
        StoreBe32(&message[Dhcp::kGiaddrOffset], giaddr);
        memcpy(&message[Dhcp::kChaddrOffset], mac.data(), mac.size());
        memcpy(&message[Dhcp::kCookieOffset], Dhcp::kMagicCookie, 4);
        size_t at = Dhcp::kOptionsOffset;
        std::vector<uint8_t> opts;
        opts.push_back(Dhcp::kOptionMessageType);
        opts.push_back(1);
        opts.push_back(type);
        for (const auto& option : options) {
            opts.push_back(option.first);
            opts.push_back(static_cast<uint8_t>(option.second.size()));
            opts.insert(opts.end(), option.second.begin(), option.second.end());
        }
        opts.push_back(Dhcp::kOptionEnd);
        if (message.size() < at + opts.size())
            message.resize(at + opts.size(), 0);
        memcpy(&message[at], opts.data(), opts.size());

        std::vector<uint8_t> packet(4 + 20 + 8 + message.size(), 0);
        StoreBe16(&packet[0], tag);
        StoreBe16(&packet[2], Dhcp::kEthertypeIpv4);
        uint8_t* ip = &packet[4];
        ip[0] = 0x45;
        StoreBe16(ip + 2, static_cast<uint16_t>(packet.size() - 4));
        ip[8] = 64;
        ip[9] = 17;
        StoreBe32(ip + 12, source);
        StoreBe32(ip + 16, destination);
        uint8_t* udp = ip + 20;
        StoreBe16(udp, source_port);
        StoreBe16(udp + 2, destination_port);
        StoreBe16(udp + 4, static_cast<uint16_t>(8 + message.size()));
        memcpy(udp + 8, message.data(), message.size());
        SetIpv4HeaderChecksum(ip);
        SetUdpChecksum(ip);
        return packet;
    }
};

inline MssgBuf* ToBuffer(const std::vector<uint8_t>& bytes)
{
    MssgBuf* buf = MssgBuf::Allocate("test", MssgBuf::kDefaultHeadroom);
    uint8_t* at = buf->AddTrailer(static_cast<uint32_t>(bytes.size()));
    if (at)
        memcpy(at, bytes.data(), bytes.size());
    return buf;
}

// An answer the server pushed up, decoded.
struct Answer {
    std::vector<uint8_t> bytes;

    const uint8_t* Ip() const { return bytes.data() + 4; }
    const uint8_t* Message() const { return bytes.data() + Dhcp::kMessageOffset; }
    uint32_t MessageLength() const
    {
        return static_cast<uint32_t>(bytes.size()) - Dhcp::kMessageOffset;
    }
    IpAddr Destination() const { return IpAddr(Ip() + 16); }
    IpAddr Yiaddr() const { return IpAddr(Message() + Dhcp::kYiaddrOffset); }
    int Type() const
    {
        const uint8_t* v =
            Dhcp::OptionWithLength(Message(), MessageLength(), Dhcp::kOptionMessageType, 1);
        return v ? v[0] : -1;
    }
    // The option's bytes, or an empty vector with found false.
    std::vector<uint8_t> Option(uint8_t code, bool* found = nullptr) const
    {
        const uint8_t* value = nullptr;
        uint8_t n = 0;
        const bool ok = Dhcp::FindOption(Message(), MessageLength(), code, &value, &n) ==
                        Dhcp::OptionResult::kFound;
        if (found)
            *found = ok;
        return ok ? std::vector<uint8_t>(value, value + n) : std::vector<uint8_t>();
    }
    // Option codes in their order, up to the first end option.
    std::vector<int> Codes() const
    {
        std::vector<int> codes;
        for (uint32_t at = Dhcp::kOptionsOffset; at < MessageLength();) {
            const uint8_t code = Message()[at];
            if (code == Dhcp::kOptionPad) {
                ++at;
                continue;
            }
            if (code == Dhcp::kOptionEnd)
                break;
            codes.push_back(code);
            at += 2u + Message()[at + 1];
        }
        return codes;
    }
};

}  // namespace DhcpTest
}  // namespace Corvane
