// Shared by the router suites: a stack's router as the stack managers wire it (the route table
// set, the core, router layers over recording columns), and builders of prefixed IPv4 packets.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "messages/MssgBuf.h"
#include "net/core/RIPInterface.h"
#include "net/core/RouterCore.h"
#include "net/core/RouterLayer.h"
#include "net/core/VLANTable.h"
#include "net/core/test/LanFixtures.h"
#include "net/core/test/LayerFixtures.h"
#include "net/core/test/RouteFixtures.h"
#include "runtime/ByteOrder.h"
#include "runtime/PacketHeader.h"

namespace Corvane {
namespace Router {
namespace test {

inline uint32_t A(const char* dotted)
{
    return Ip(dotted).Value();
}

struct PacketSpec {
    uint16_t vlan = 1;
    const char* source = "10.1.1.2";
    const char* destination = "10.2.2.2";
    uint8_t protocol = 17;
    uint8_t ttl = 64;
    uint16_t flags = 0;  // flags and fragment offset word
    uint32_t payload = 32;
    uint8_t ihl = 5;
};

// A prefixed IPv4 packet with correct header (and ICMP, for protocol 1) checksums; the
// payload bytes count up from 0.
inline Bytes Packet(const PacketSpec& s)
{
    const uint32_t header = s.ihl * 4u;
    const uint32_t total = header + s.payload;
    Bytes b(4 + total, 0);
    StoreBe16(&b[0], s.vlan);
    StoreBe16(&b[2], 0x0800);
    uint8_t* ip = &b[4];
    ip[0] = uint8_t(0x40 | s.ihl);
    StoreBe16(ip + 2, uint16_t(total));
    StoreBe16(ip + 4, 0x1234);
    StoreBe16(ip + 6, s.flags);
    ip[8] = s.ttl;
    ip[9] = s.protocol;
    StoreBe32(ip + 12, A(s.source));
    StoreBe32(ip + 16, A(s.destination));
    for (uint32_t i = 0; i < s.payload; ++i)
        ip[header + i] = uint8_t(i);
    if (s.protocol == 1 && s.payload >= 8)
        SetIcmpChecksum(ip);
    SetIpv4HeaderChecksum(ip);
    return b;
}

inline MssgBuf* PacketBuffer(const PacketSpec& s)
{
    return BufferWith(Packet(s));
}

// RIP on every VLAN, or on one.
class RipVlans : public RIP::Interface {
public:
    explicit RipVlans(int only = -1) : m_only(only) {}
    bool IsEnabled(uint16_t vlan) override { return m_only < 0 || vlan == m_only; }
    bool SetEnabled(uint16_t, bool) override { return false; }

private:
    int m_only;
};

// What a router layer's column below it received, as the column's top layer.
struct Column {
    Recorder below{"column"};
};

// A router of three interfaces: "eth0" (VLAN 1 10.1.1.1/24, VLAN 5 10.5.0.1/24), "sat0" and
// "int0", with the routes a stack manager adds: the own host route via int0, the connected
// subnets via eth0, a default route via sat0.
struct Router3 {
    Router3()
        : tables(&MakeTable), core(&tables), eth0(&core, &addresses, "eth0"),
          sat0(&core, &addresses, "sat0"), int0(&core, &addresses, "int0")
    {
        tables.SetManager(&timers);
        addresses.own[1] = Ip("10.1.1.1");
        addresses.own[5] = Ip("10.5.0.1");
        eth0.SetLower(&eth0_column.below);
        sat0.SetLower(&sat0_column.below);
        int0.SetLower(&int0_column.below);
        for (Layer* l : {&eth0, &sat0, &int0})
            l->SetUp(true);
        for (uint16_t vlan : {1, 5}) {
            IpAddr own = addresses.own[vlan];
            core.AddRoute(vlan, own, Ip("255.255.255.255"), own, &int0, 1, 0, kRouteFlagsAutomatic);
            core.AddRoute(vlan, IpAddr(own.Value() & 0xFFFFFF00u), Ip("255.255.255.0"), IpAddr(),
                          &eth0, 1, 0, kRouteFlagsAutomatic);
            core.AddRoute(vlan, IpAddr(), IpAddr(), Ip("192.168.0.1"), &sat0, 1, 0,
                          kRouteFlagsStatic);
        }
    }

    StandaloneTimerManager timers;
    VlanAddresses addresses;
    VLANTable tables;
    Core core;
    Column eth0_column, sat0_column, int0_column;
    Layer eth0;
    Layer sat0;
    Layer int0;
};

}  // namespace test
}  // namespace Router
}  // namespace Corvane
