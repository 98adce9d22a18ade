/*
 * Hands out the packet field processors that rule loading, tree building and matching share. The
 * registry object holds the processors as plain members, plus arrays of pointers to those members:
 * general rows, IPv6 rows and port slots. Get turns a predicate id and what the caller knows of
 * the packet's path (protocol, IPv6, fast or plain) into one cell of these arrays. The pointers
 * refer to the registry's own members, so the single static instance is reached by reference, and
 * callers must not delete what they receive.
 */
#include "qos/classifier/ProcessorTable.h"

namespace Corvane {

namespace {

template <typename P, typename T>
using Fast = FastMssgProcessor<P, T>;

// One instance of every processor; no two cells share an object.
struct Registry {
    // Both pointers lead to members of the same Registry. A null fast pointer marks a field
    // without a fast variant, so a caller that asks for the fast one has to test the result.
    struct GeneralRow {
        MssgProcessor* plain;
        MssgProcessor* fast;
    };

    // General table.
    IPv4SrcAddrProcessor src_ipv4;
    Fast<IPv4SrcAddrProcessor, uint32_t> src_ipv4_fast;
    IPv4DestAddrProcessor dest_ipv4;
    Fast<IPv4DestAddrProcessor, uint32_t> dest_ipv4_fast;
    IPv6SrcAddrProcessor src_ipv6;
    IPv6DestAddrProcessor dest_ipv6;
    IPv4SrcPortProcessor src_port;
    Fast<IPv4SrcPortProcessor, uint32_t> src_port_fast;
    IPv4DestPortProcessor dest_port;
    Fast<IPv4DestPortProcessor, uint32_t> dest_port_fast;
    IPv4ProtocolProcessor protocol;
    Fast<IPv4ProtocolProcessor, uint8_t> protocol_fast;
    IPv4DscpProcessor dscp;
    Fast<IPv4DscpProcessor, uint8_t> dscp_fast;
    IPv4TosProcessor tos;
    Fast<IPv4TosProcessor, uint8_t> tos_fast;
    IPv4PrecedenceProcessor precedence;
    Fast<IPv4PrecedenceProcessor, uint8_t> precedence_fast;
    VlanIdProcessor vlan;
    Fast<VlanIdProcessor, uint32_t> vlan_fast;
    MeshProcessor mesh;
    IsIPv6Processor is_ipv6;

    // IPv6 table.
    IPv6SrcAddrProcessor v6_src_ipv4;
    IPv6DestAddrProcessor v6_dest_ipv4;
    IPv6SrcAddrProcessor v6_src_ipv6;
    IPv6DestAddrProcessor v6_dest_ipv6;
    IPv6SrcPortProcessor v6_src_port;
    Fast<IPv6SrcPortProcessor, uint32_t> v6_src_port_fast;
    IPv6DestPortProcessor v6_dest_port;
    Fast<IPv6DestPortProcessor, uint32_t> v6_dest_port_fast;
    IPv6ProtocolProcessor v6_protocol;
    Fast<IPv6ProtocolProcessor, uint8_t> v6_protocol_fast;
    IPv6DscpProcessor v6_dscp;
    Fast<IPv6DscpProcessor, uint8_t> v6_dscp_fast;
    IPv6TosProcessor v6_tos;
    Fast<IPv6TosProcessor, uint8_t> v6_tos_fast;
    IPv6PrecedenceProcessor v6_precedence;
    Fast<IPv6PrecedenceProcessor, uint8_t> v6_precedence_fast;
    VlanIdProcessor v6_vlan;
    Fast<VlanIdProcessor, uint32_t> v6_vlan_fast;
    MeshProcessor v6_mesh;
    IsIPv6Processor v6_is_ipv6;

    // Port tables: TCP source, UDP source, TCP destination, UDP destination, each with its
    // fast variant.
    IPv4TcpSrcPortProcessor tcp_src;
    Fast<IPv4TcpSrcPortProcessor, uint32_t> tcp_src_fast;
    IPv4UdpSrcPortProcessor udp_src;
    Fast<IPv4UdpSrcPortProcessor, uint32_t> udp_src_fast;
    IPv4TcpDestPortProcessor tcp_dest;
    Fast<IPv4TcpDestPortProcessor, uint32_t> tcp_dest_fast;
    IPv4UdpDestPortProcessor udp_dest;
    Fast<IPv4UdpDestPortProcessor, uint32_t> udp_dest_fast;
    IPv6TcpSrcPortProcessor v6_tcp_src;
    Fast<IPv6TcpSrcPortProcessor, uint32_t> v6_tcp_src_fast;
    IPv6UdpSrcPortProcessor v6_udp_src;
    Fast<IPv6UdpSrcPortProcessor, uint32_t> v6_udp_src_fast;
    IPv6TcpDestPortProcessor v6_tcp_dest;
    Fast<IPv6TcpDestPortProcessor, uint32_t> v6_tcp_dest_fast;
    IPv6UdpDestPortProcessor v6_udp_dest;
    Fast<IPv6UdpDestPortProcessor, uint32_t> v6_udp_dest_fast;

    // The row index is the predicate id, so the order must follow the kPred constants. The plain
    // column has no empty cell; Rule::Reload relies on that and uses the result without a null
    // test.
    GeneralRow general[kPredicateCount] = {
        {&src_ipv4, &src_ipv4_fast}, {&dest_ipv4, &dest_ipv4_fast},
        {&src_ipv6, nullptr},        {&dest_ipv6, nullptr},
        {&src_port, &src_port_fast}, {&dest_port, &dest_port_fast},
        {&protocol, &protocol_fast}, {&dscp, &dscp_fast},
        {&tos, &tos_fast},           {&precedence, &precedence_fast},
        {&vlan, &vlan_fast},         {&mesh, nullptr},
        {&is_ipv6, nullptr},
    };
    // Rows 0 and 1 hold IPv6 address processors under the ids of the IPv4 address fields, which is
    // why ChoosePredicate does not split on those ids below an IPv6 branch.
    GeneralRow ipv6[kPredicateCount] = {
        {&v6_src_ipv4, nullptr},
        {&v6_dest_ipv4, nullptr},
        {&v6_src_ipv6, nullptr},
        {&v6_dest_ipv6, nullptr},
        {&v6_src_port, &v6_src_port_fast},
        {&v6_dest_port, &v6_dest_port_fast},
        {&v6_protocol, &v6_protocol_fast},
        {&v6_dscp, &v6_dscp_fast},
        {&v6_tos, &v6_tos_fast},
        {&v6_precedence, &v6_precedence_fast},
        {&v6_vlan, &v6_vlan_fast},
        {&v6_mesh, nullptr},
        {&v6_is_ipv6, nullptr},
    };
    // The first index is the IPv6 flag, the second the slot number that Get computes; reordering a
    // row means changing that sum too.
    MssgProcessor* ports[2][8] = {
        {&tcp_src, &tcp_src_fast, &udp_src, &udp_src_fast, &tcp_dest, &tcp_dest_fast, &udp_dest,
         &udp_dest_fast},
        {&v6_tcp_src, &v6_tcp_src_fast, &v6_udp_src, &v6_udp_src_fast, &v6_tcp_dest,
         &v6_tcp_dest_fast, &v6_udp_dest, &v6_udp_dest_fast},
    };
};

Registry& TheRegistry()
{
    // Built on the first call, so a static initializer elsewhere that calls Get early still finds
    // a complete registry.
    static Registry registry;
    return registry;
}

// Made before main, as every processor is expected to exist for the whole run.
const Registry& s_made_at_start = TheRegistry();

}  // namespace

MssgProcessor* ProcessorTable::Get(int id, int protocol, bool ipv6, bool fast)
{
    if (id < 0 || id >= kPredicateCount)
        return nullptr;
    Registry& registry = TheRegistry();
    if ((id == kPredSrcPort || id == kPredDestPort) &&
        (protocol == kProtocolTcp || protocol == kProtocolUdp)) {
        // Destination adds 4, UDP adds 2 and fast adds 1. The fast UDP destination port is 4 + 2 +
        // 1 = 7, the last cell; the plain TCP source port is 0.
        int slot =
            (id == kPredDestPort ? 4 : 0) + (protocol == kProtocolUdp ? 2 : 0) + (fast ? 1 : 0);
        return registry.ports[ipv6 ? 1 : 0][slot];
    }
    // Ports land here too when the protocol is neither TCP nor UDP, for instance the 0 that
    // Rule::Reload passes.
    const Registry::GeneralRow& row = ipv6 ? registry.ipv6[id] : registry.general[id];
    return fast ? row.fast : row.plain;
}

}  // namespace Corvane
