// Router::Layer: the router's attachment to one column of the stack ("int0", "eth0", "sat0"
// ...): a protocol layer above the column's top layer that is at the same time a named router
// interface (Router::Interface first, Protocol second).
//
// Up (PushUp): the packet is checked (version, lengths, header checksum, reverse path; each
// check counts its own error) and routed: broadcasts (255.255.255.255 or the VLAN's directed
// broadcast) go down the peer layer, multicast goes up to the RIP target for 224.0.0.9 and to
// the multicast target (the interface's router network) otherwise, unicast is looked up in the
// router core and pushed down the route's layer with its next hop, the TTL decremented with an
// incremental checksum update. Whatever the switches say, a buffer that does not hold the link
// prefix, a 20-byte header, the header its IHL announces (5 or more) and the total length is
// dropped and counted in "error_length"; only with verify_length off does an IGMP message to a
// group whose total length is below its (whole) header go to the multicast target, whose
// network names the fault and drops it.
//
// Down (PushDown): a packet of at most `mtu` IP bytes passes; a larger one is fragmented
// (RFC 791), or with don't-fragment answered with ICMP "fragmentation needed" carrying the MTU
// (RFC 1191) and dropped. Every buffer is consumed.
//
// The next-hop reference of a buffer names where its next hop is: the buffer's own next-hop
// address for unicast and broadcast, the receiving Router::Layer (stored as Layer*) for
// multicast handed to the RIP or multicast target.
//
// The three builders make ready IPv4 packets with the link prefix: an ICMP message (TTL 255)
// and IGMPv2 and IGMPv3 messages (TTL 1), don't-fragment, with a fresh identification.
//
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "net/core/Protocol.h"
#include "net/core/RouterInterface.h"
#include "runtime/IpAddr.h"
#include "runtime/String.h"

namespace Corvane {

class Group;
class MssgQueue;
struct MssgBuf;

namespace VLAN {
class Interface;
}

namespace Router {

class Core;

class Layer : public Interface, public ::Protocol {
public:
    enum Param {
        kVerifyVersion,
        kVerifyLength,
        kVerifySource,
        kVerifyChecksum,
        kForced,
        kMetric,
        kMtu,
        kParamCount
    };
    enum Counter {
        kNormBroadcast,
        kVlanBroadcast,
        kNormMulticast,
        kVlanMulticast,
        kNormUnicast,
        kVlanUnicast,
        kErrorVersion,
        kErrorLength,
        kErrorSource,
        kErrorChecksum,
        kErrorVlan,
        kErrorTtl,
        kErrorRoute,
        kMtuDrop,
        kMtuFrag,
        kMtuPass,
        kCounterCount
    };

    // Registers the interface under name (metric 1, down, not forced); both tables at their
    // defaults; no peer, multicast or RIP target.
    Layer(Core* core, VLAN::Interface* vlans, const char* name);
    // Removes every route of VLANs 1 to 4095 that leaves by this layer, then leaves the
    // registry.
    ~Layer() override;

    // Parameters back to their defaults and loaded from the group (null: defaults); then the
    // metric (low 8 bits) and forced flag of the interface. True.
    virtual bool Reload(const Corvane::Group* group);
    bool PushUp(MssgBuf* buf) override;
    // Always true: the buffer is sent, fragmented or released.
    bool PushDown(MssgBuf* buf) override;

    void SetPeer(::Protocol* peer) { m_peer = peer; }
    ::Protocol* GetPeer() const { return m_peer; }
    void SetMulticast(::Protocol* target) { m_multicast = target; }
    void SetRip(::Protocol* target) { m_rip = target; }

    // An ICMP error about the offending packet, towards its source, by the route back to it;
    // nothing without such a route. The offending buffer stays the caller's.
    void SendIcmpError(uint8_t type, uint8_t code, uint32_t rest, const MssgBuf* offending);

    // One name for both bases.
    const char* GetName() const { return Interface::GetName(); }
    Core* GetCore() const { return m_core; }
    VLAN::Interface* GetVlans() const { return m_vlans; }
    ParamSet& GetParams() { return m_params; }
    ParamSet& GetCounters() { return m_counters; }
    long Count(Counter counter) const { return m_counters.GetWord(counter); }
    long Param(Param param) const { return m_params.GetWord(param); }

private:
    void Bump(Counter counter) { m_counters.Increment(counter); }
    // The header checks; true when the packet may be routed (errors counted).
    bool Verify(MssgBuf* buf, const uint8_t* ip, uint16_t vlan_id);
    bool RouteUnicast(MssgBuf* buf, uint8_t* ip, uint16_t vlan_id, IpAddr own);
    void Fragment(MssgBuf* whole, MssgQueue& out);

    ParamSet m_params;
    ParamSet m_counters;
    ParamValue m_param_values[kParamCount];
    ParamValue m_counter_values[kCounterCount];
    Core* m_core;
    VLAN::Interface* m_vlans;
    ::Protocol* m_peer = nullptr;
    ::Protocol* m_multicast = nullptr;
    ::Protocol* m_rip = nullptr;
};

// The sizes of the builders' frame.
constexpr uint32_t kIpHeaderSize = 20;
constexpr uint32_t kIcmpHeaderSize = 8;

// An ICMP message (type, code, checksum, the rest-of-header word, then length data bytes) to
// destination from source; null when no buffer is available or the message would not fit the
// data area. Addresses with the first octet in the most significant byte.
MssgBuf* BuildIcmpPacket(uint16_t vlan_id, uint32_t destination, uint32_t source, uint8_t type,
                         uint8_t code, uint32_t rest, const uint8_t* data, uint32_t length);
// An IGMPv2 message (query 0x11 with max response 100, reports 0x12 and 0x16, leave 0x17).
// Null with the error text set for no buffer or another type; null with the text untouched
// when the codec fails.
MssgBuf* BuildIgmpV2Packet(uint16_t vlan_id, uint32_t destination, uint32_t source, uint8_t type,
                           uint32_t group, string& error);
// An IGMPv3 message: a query for 0x11 (max response 100, QRV 2, QQIC 125, no sources), a
// report of one record for 0x22 (MODE_IS_EXCLUDE, a join) and 0x17 (CHANGE_TO_INCLUDE_MODE,
// a leave). Failures as above.
MssgBuf* BuildIgmpV3Packet(uint16_t vlan_id, uint32_t destination, uint32_t source, uint8_t type,
                           uint32_t group, string& error);

}  // namespace Router
}  // namespace Corvane
