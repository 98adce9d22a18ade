// Router::Layer: receive checks and routing, MTU fitting and fragmentation, ICMP errors and the
// packet builders.
#include "net/core/RouterLayer.h"

#include <cstring>

#include "config/Options.h"
#include "messages/MssgBuf.h"
#include "net/core/IgmpCodec.h"
#include "net/core/Mux.h"
#include "net/core/RouterCore.h"
#include "net/core/VLANInterface.h"
#include "runtime/ByteOrder.h"
#include "runtime/PacketHeader.h"

namespace Corvane {
namespace Router {

namespace {

// Checks packets coming up from a column, counts their faults and sends them on by destination;
// packets going down are fitted to the MTU. PushUp runs Verify before it picks a path, and unicast
// goes through RouteUnicast to the PushDown of the layer that the core's lookup names. PushDown
// cuts with Fragment or answers through SendIcmpError, which itself ends in the PushDown of the
// layer towards the source. A true answer means the buffer is consumed, a false one that the
// caller still owns it and must release it. The builders at the end also make the IGMP queries.
constexpr char kOwner[] = "router";
constexpr uint16_t kEthertypeIp = 0x0800;
constexpr uint8_t kProtocolIcmp = 1;
constexpr uint8_t kProtocolIgmp = 2;
constexpr uint8_t kIcmpTimeExceeded = 11;
constexpr uint8_t kIcmpUnreachable = 3;
constexpr uint8_t kIcmpFragmentationNeeded = 4;
constexpr uint16_t kFlagDontFragment = 0x4000;
constexpr uint16_t kFlagMoreFragments = 0x2000;
constexpr uint32_t kRipGroup = 0xE0000009u;  // 224.0.0.9
constexpr uint32_t kVlanMask = 0x0FFF;
// The builders' message starts behind the prefix and a 20-byte header.
constexpr uint32_t kBuiltHeader = MssgBuf::kLinkPrefix + kIpHeaderSize;

// The rows stand in the order of Layer::Param, because Param(kMtu) and the other reads go by that
// index; a row out of place would make one switch act as another.
const ParamDefinition kParams[Layer::kParamCount] = {
    {"verify_version", ParamValue::Integer(1)}, {"verify_length", ParamValue::Integer(1)},
    {"verify_source", ParamValue::Integer(1)},  {"verify_checksum", ParamValue::Integer(1)},
    {"forced", ParamValue::Integer(0)},         {"metric", ParamValue::Integer(1)},
    {"mtu", ParamValue::Integer(1500)},
};
const ParamDefinition kCounters[Layer::kCounterCount] = {
    {"norm_broadcast", ParamValue::Integer(0)}, {"vlan_broadcast", ParamValue::Integer(0)},
    {"norm_multicast", ParamValue::Integer(0)}, {"vlan_multicast", ParamValue::Integer(0)},
    {"norm_unicast", ParamValue::Integer(0)},   {"vlan_unicast", ParamValue::Integer(0)},
    {"error_version", ParamValue::Integer(0)},  {"error_length", ParamValue::Integer(0)},
    {"error_source", ParamValue::Integer(0)},   {"error_checksum", ParamValue::Integer(0)},
    {"error_vlan", ParamValue::Integer(0)},     {"error_ttl", ParamValue::Integer(0)},
    {"error_route", ParamValue::Integer(0)},    {"mtu_drop", ParamValue::Integer(0)},
    {"mtu_frag", ParamValue::Integer(0)},       {"mtu_pass", ParamValue::Integer(0)},
};

// The VLAN id is the low 12 bits of the first two bytes; the upper four are masked off, so 0x6005
// gives VLAN 5.
uint16_t VlanOf(const MssgBuf* buf)
{
    return LoadBe16(buf->Data()) & kVlanMask;
}
bool IsMulticast(uint32_t address)
{
    return (address & 0xF0000000u) == 0xE0000000u;
}
// The low half of the first byte counts 32-bit words: 0x45 gives 5 * 4 = 20 bytes, and the largest
// value, 15, gives 60.
uint32_t HeaderLength(const uint8_t* ip)
{
    return (ip[0] & 0x0Fu) * 4u;
}

// The builders' common frame: prefix, a 20-byte header, total length set; the message is
// written behind it by the caller. Null when no buffer is available.
MssgBuf* StartFrame(const char* owner, uint16_t vlan_id, uint32_t destination, uint32_t source,
                    uint8_t ttl, uint8_t protocol)
{
    MssgBuf* buf = MssgBuf::Allocate(owner, MssgBuf::kDefaultHeadroom);
    if (!buf)
        return nullptr;
    uint8_t* d = buf->Data();
    StoreBe16(d, vlan_id & kVlanMask);
    StoreBe16(d + 2, kEthertypeIp);
    uint8_t* ip = d + MssgBuf::kLinkPrefix;
    ip[0] = 0x45;
    ip[1] = 0;
    // Zero stands in until FinishFrame knows the message length. FinishFrame also sets the
    // checksum and m_length, so a builder has to call it before the buffer goes out.
    StoreBe16(ip + 2, 0);
    StoreBe16(ip + 4, NextIpIdentification());
    StoreBe16(ip + 6, kFlagDontFragment);
    ip[8] = ttl;
    ip[9] = protocol;
    StoreBe32(ip + 12, source);
    StoreBe32(ip + 16, destination);
    return buf;
}

// Sets total length, header checksum and data length for a message of length bytes.
void FinishFrame(MssgBuf* buf, uint32_t message_length)
{
    uint8_t* ip = buf->Data() + MssgBuf::kLinkPrefix;
    StoreBe16(ip + 2, uint16_t(kIpHeaderSize + message_length));
    SetIpv4HeaderChecksum(ip);
    buf->m_length = kBuiltHeader + message_length;
}

// Room for the message behind the frame's headers.
uint32_t MessageRoom(const MssgBuf* buf)
{
    // The headroom, the link prefix and the IP header all count as used. Comparing before
    // subtracting keeps the unsigned result from wrapping, so a full buffer gives 0.
    uint32_t used = buf->m_offset + kBuiltHeader;
    return used < MssgBuf::kDataSize ? MssgBuf::kDataSize - used : 0;
}

}  // namespace

Layer::Layer(Core* core, VLAN::Interface* vlans, const char* name)
    : Interface(name, 1), ::Protocol(string(name)), m_params(kParamCount, m_param_values, kParams),
      m_counters(kCounterCount, m_counter_values, kCounters), m_core(core), m_vlans(vlans)
{
    // The value arrays are declared after the two sets and so are constructed after them; the
    // defaults can be written only here in the body, once the arrays exist.
    m_params.Reset();
    m_counters.Reset();
}

Layer::~Layer()
{
    // Lookup hands out interface pointers that RouteUnicast and SendIcmpError call into, so no
    // route may still name this layer once it is gone.
    if (m_core) {
        for (uint32_t vlan = 1; vlan <= kVlanMask; ++vlan)
            m_core->RemoveInterfaceRoutes(uint16_t(vlan), this);
    }
}

bool Layer::Reload(const Group* group)
{
    m_params.Reset();
    if (group)
        m_params.Load(group);
    // Only the low 8 bits of the metric count: 257 becomes 1 and 256 becomes 0. The counters keep
    // running across a reload.
    SetMetric(uint8_t(Param(kMetric) & 0xFF));
    SetForced(Param(kForced) != 0);
    return true;
}

// Runs every enabled check even after one has failed, so a packet with two faults bumps two
// counters.
bool Layer::Verify(MssgBuf* buf, const uint8_t* ip, uint16_t vlan_id)
{
    bool error = false;
    if (Param(kVerifyVersion) && (ip[0] >> 4) != 4) {
        Bump(kErrorVersion);
        error = true;
    }
    // The bounds were checked; the switch adds that no bytes trail the packet.
    if (Param(kVerifyLength) && LoadBe16(ip + 2) != buf->m_length - MssgBuf::kLinkPrefix) {
        Bump(kErrorLength);
        error = true;
    }
    if (Param(kVerifyChecksum) && !VerifyIpv4HeaderChecksum(ip)) {
        Bump(kErrorChecksum);
        error = true;
    }
    IpAddr source(ip + 12);
    if (Param(kVerifySource) && source != kIpAddrAny &&
        !(m_core && m_core->VerifySource(vlan_id, source, this))) {
        Bump(kErrorSource);
        error = true;
    }
    return !error;
}

bool Layer::PushUp(MssgBuf* buf)
{
    if (!buf)
        return false;
    uint8_t* ip = const_cast<uint8_t*>(MUX::CompleteIpv4Header(buf));
    // With verify_length off, an IGMP message to a group whose total length is below its own
    // header (the header whole in the buffer) goes on to the router network, which names the
    // fault and drops it; nothing else reads such a packet.
    const uint8_t* header = ip ? nullptr : MUX::Ipv4HeaderInBuffer(buf);
    // IHL 6 with a total length of 20 is such a case: the header alone takes 24 bytes. The RIP
    // group is left out because its packets would go to the RIP target instead of the router
    // network.
    const bool short_igmp = header && !Param(kVerifyLength) && header[9] == kProtocolIgmp &&
                            LoadBe16(header + 2) < (header[0] & 0x0Fu) * 4u &&
                            IsMulticast(LoadBe32(header + 16)) &&
                            LoadBe32(header + 16) != kRipGroup;
    if (short_igmp)
        ip = const_cast<uint8_t*>(header);
    if (!ip) {
        Bump(kErrorLength);
        MssgBuf::Release(buf, kOwner);
        return true;
    }
    const uint16_t vlan_id = VlanOf(buf);
    const bool norm = vlan_id == 1;
    // Verify comes before the VLAN test, so a packet on a VLAN without an address still has its
    // header faults counted, next to error_vlan.
    const bool ok = Verify(buf, ip, vlan_id);
    const IpAddr own = m_vlans ? m_vlans->GetAddress(vlan_id) : kIpAddrAny;
    // A missing VLAN table and a VLAN without an address both end here, so below this test m_vlans
    // is not null.
    if (own == kIpAddrAny) {
        Bump(kErrorVlan);
        MssgBuf::Release(buf, kOwner);
        return true;
    }
    if (!ok) {
        MssgBuf::Release(buf, kOwner);
        return true;
    }
    const uint32_t destination = LoadBe32(ip + 16);
    const uint32_t directed = own.Value() | ~m_vlans->GetNetmask(vlan_id).Value();
    // Without a multicast target nobody further up could name the fault, so the packet is counted
    // and dropped here like any other with a bad length.
    if (short_igmp && !m_multicast) {
        Bump(kErrorLength);
        MssgBuf::Release(buf, kOwner);
        return true;
    }
    if (destination == kIpAddrBroadcast.Value() || destination == directed) {
        Bump(norm ? kNormBroadcast : kVlanBroadcast);
        buf->m_next_hop = kIpAddrBroadcast.Value();
        buf->m_next_hop_ref = &buf->m_next_hop;
        return m_peer ? m_peer->PushDown(buf) : false;
    }
    if (IsMulticast(destination)) {
        Bump(norm ? kNormMulticast : kVlanMulticast);
        buf->m_next_hop = destination;
        buf->m_next_hop_ref = this;
        ::Protocol* target = destination == kRipGroup ? m_rip : m_multicast;
        return target ? target->PushUp(buf) : false;
    }
    if (!m_core)
        return false;
    Bump(norm ? kNormUnicast : kVlanUnicast);
    return RouteUnicast(buf, ip, vlan_id, own);
}

bool Layer::RouteUnicast(MssgBuf* buf, uint8_t* ip, uint16_t vlan_id, IpAddr own)
{
    const uint32_t destination = LoadBe32(ip + 16);
    const uint8_t ttl = ip[8];
    // TTL 1 is enough for a packet that ends at this VLAN's own address, since it is not
    // forwarded; TTL 0 never is. The buffer is not released on this path, so SendIcmpError can
    // still quote it.
    if (ttl == 0 || (ttl == 1 && destination != own.Value())) {
        Bump(kErrorTtl);
        // A time-exceeded message that runs out itself gets no answer, or errors could breed
        // further errors. Its type byte is read only when the total length reaches beyond the
        // header.
        const uint32_t header = HeaderLength(ip);
        const bool is_time_exceeded =
            ip[9] == kProtocolIcmp && LoadBe16(ip + 2) > header && ip[header] == kIcmpTimeExceeded;
        if (!is_time_exceeded)
            SendIcmpError(kIcmpTimeExceeded, 0, 0, buf);
        return false;
    }
    // TTL 1 for the own address is the one case that skips this step and keeps its header
    // unchanged.
    if (ttl >= 2) {
        ip[8] = uint8_t(ttl - 1);
        // RFC 1141: the TTL is the high byte of its word, so the sum grows by 0x100.
        uint32_t sum = uint32_t(LoadBe16(ip + 10)) + 0x100u;
        // The carry is folded back in: 0xFF12 + 0x100 = 0x10012, which becomes 0x0012 + 1 =
        // 0x0013.
        sum = (sum & 0xFFFFu) + (sum >> 16);
        StoreBe16(ip + 10, uint16_t(sum));
    }
    uint32_t next_hop = 0;
    Interface* out = m_core->Lookup(vlan_id, IpAddr(destination), &next_hop);
    if (!out) {
        if (ip[9] != kProtocolIcmp)
            Bump(kErrorRoute);
        return false;
    }
    // If the lookup leaves next_hop at 0, PushDown puts the packet's own destination in its place.
    buf->m_next_hop = next_hop;
    buf->m_next_hop_ref = &buf->m_next_hop;
    Layer* layer = dynamic_cast<Layer*>(out);
    if (!layer) {
        Bump(kErrorRoute);
        return false;
    }
    return layer->PushDown(buf);
}

// Cuts pieces off the front until the rest fits, and appends new buffers to out; whole stays the
// caller's. With an MTU of 1500 and a 20-byte header, a 4000-byte packet becomes 1500 bytes at
// offset 0, 1500 at offset 185 and 1040 at offset 370. A break leaves the pieces queued so far in
// out, and PushDown sends them.
void Layer::Fragment(MssgBuf* whole, MssgQueue& out)
{
    MssgBuf* current = whole;
    const uint32_t mtu = uint32_t(Param(kMtu));
    for (;;) {
        const uint8_t* ip = current->Data() + MssgBuf::kLinkPrefix;
        const uint32_t header = HeaderLength(ip);
        const uint32_t total = LoadBe16(ip + 2);
        if (mtu <= header)
            break;
        // Offsets count in units of 8 bytes, so each piece but the last must carry a multiple of
        // 8. An MTU of 1499 leaves 1479 bytes, which rounds down to 184 units or 1472 bytes.
        const uint32_t n = (mtu - header) / 8;
        const uint32_t payload = total - header;
        if (n < 1 || n * 8 >= payload)
            break;
        MssgBuf* first = MssgBuf::Allocate(kOwner, MssgBuf::kDefaultHeadroom);
        if (!first)
            break;
        MssgBuf::CopyAttributes(first, whole);
        const uint32_t first_length = MssgBuf::kLinkPrefix + header + n * 8;
        if (first_length > first->Tailroom()) {
            MssgBuf::Release(first, kOwner);
            break;
        }
        memcpy(first->Data(), current->Data(), first_length);
        first->m_length = first_length;
        uint8_t* fip = first->Data() + MssgBuf::kLinkPrefix;
        StoreBe16(fip + 2, uint16_t(header + n * 8));
        StoreBe16(fip + 6, uint16_t(LoadBe16(ip + 6) | kFlagMoreFragments));
        SetIpv4HeaderChecksum(fip);
        out.Append(first);

        MssgBuf* rest = MssgBuf::Allocate(kOwner, MssgBuf::kDefaultHeadroom);
        if (!rest)
            break;
        MssgBuf::CopyAttributes(rest, whole);
        const uint32_t rest_payload = payload - n * 8;
        // Later pieces carry only the 20-byte fixed header, so the options of a longer header
        // travel in the first piece alone and the room is reckoned with 20 bytes.
        if (MssgBuf::kLinkPrefix + kIpHeaderSize + rest_payload > rest->Tailroom()) {
            MssgBuf::Release(rest, kOwner);
            break;
        }
        uint8_t* r = rest->Data();
        memcpy(r, current->Data(), MssgBuf::kLinkPrefix);
        uint8_t* rip = r + MssgBuf::kLinkPrefix;
        CopyIpv4FixedHeader(rip, ip);
        memcpy(rip + kIpHeaderSize, ip + header + n * 8, rest_payload);
        rest->m_length = MssgBuf::kLinkPrefix + kIpHeaderSize + rest_payload;
        StoreBe16(rip + 2, uint16_t(kIpHeaderSize + rest_payload));
        // The offset is the low 13 bits of this word, so adding n moves it on and leaves the flags
        // alone. If the packet was itself a fragment with more to follow, its last piece keeps
        // that flag.
        StoreBe16(rip + 6, uint16_t(LoadBe16(ip + 6) + n));
        SetIpv4HeaderChecksum(rip);
        // Released only now, because ip points into current and was read just above. In the first
        // round current is whole, which PushDown releases.
        if (current != whole)
            MssgBuf::Release(current, kOwner);
        current = rest;
        if (kIpHeaderSize + rest_payload <= mtu) {
            out.Append(rest);
            return;
        }
    }
    if (current != whole)
        MssgBuf::Release(current, kOwner);
}

bool Layer::PushDown(MssgBuf* buf)
{
    if (!buf)
        return true;
    MssgQueue queue;
    const uint32_t mtu = uint32_t(Param(kMtu));
    const uint32_t ip_length =
        buf->m_length >= MssgBuf::kLinkPrefix ? buf->m_length - MssgBuf::kLinkPrefix : 0;
    // The limit is inclusive: with an MTU of 1500, 1500 bytes behind the prefix pass and 1501 do
    // not.
    if (ip_length <= mtu) {
        queue.Append(buf);
        Bump(kMtuPass);
    } else if (const uint8_t* ip = MUX::CompleteIpv4Header(buf)) {
        if (LoadBe16(ip + 6) & kFlagDontFragment) {
            // ICMP and multicast packets are dropped without an answer. The ICMP case also ends a
            // recursion: SendIcmpError sends its message through PushDown with don't-fragment set,
            // and an error too large for that MTU must not cause another.
            if (ip[9] != kProtocolIcmp && !IsMulticast(LoadBe32(ip + 16)))
                SendIcmpError(kIcmpUnreachable, kIcmpFragmentationNeeded, mtu, buf);
            Bump(kMtuDrop);
        } else {
            Fragment(buf, queue);
            Bump(kMtuFrag);
        }
        // Fragment and SendIcmpError only copy from buf, so it is released here after both.
        MssgBuf::Release(buf, kOwner);
    } else {
        // Larger than the MTU and no whole header to cut it by.
        Bump(kMtuDrop);
        MssgBuf::Release(buf, kOwner);
    }
    while (MssgBuf* out = queue.Take()) {
        // A next hop of 0 means the destination is taken as directly reachable. The length test
        // keeps the read of the destination inside the data.
        if (out->m_next_hop == 0 && out->m_length >= kBuiltHeader) {
            out->m_next_hop = LoadBe32(out->Data() + MssgBuf::kLinkPrefix + 16);
            out->m_next_hop_ref = &out->m_next_hop;
        }
        // A lower layer that answers false has not taken the buffer, so it is released here; that
        // is how PushDown can always answer true.
        if (!m_lower || !m_lower->PushDown(out))
            MssgBuf::Release(out, kOwner);
    }
    return true;
}

void Layer::SendIcmpError(uint8_t type, uint8_t code, uint32_t rest, const MssgBuf* offending)
{
    const uint8_t* ip = MUX::CompleteIpv4Header(offending);
    if (!ip || !m_core)
        return;
    const uint16_t vlan_id = VlanOf(offending);
    const uint32_t source = LoadBe32(ip + 12);
    uint32_t next_hop = 0;
    // The cast keeps a null from Lookup null, so one test covers both a missing route and a route
    // over an interface that is not a Layer.
    Layer* out = dynamic_cast<Layer*>(m_core->Lookup(vlan_id, IpAddr(source), &next_hop));
    if (!out)
        return;
    const uint32_t own = out->m_vlans ? out->m_vlans->GetAddress(vlan_id).Value() : 0;
    // The header and 8 bytes behind it, or what a shorter packet holds.
    uint32_t quoted = HeaderLength(ip) + 8;
    const uint32_t total = LoadBe16(ip + 2);
    // A 20-byte header asks for 28 bytes; a packet of 24 bytes in all gives 24, so the copy does
    // not run past its end.
    if (quoted > total)
        quoted = total;
    MssgBuf* error = BuildIcmpPacket(vlan_id, source, own, type, code, rest, ip, quoted);
    if (!error)
        return;
    error->m_next_hop = next_hop;
    error->m_next_hop_ref = &error->m_next_hop;
    if (!out->PushDown(error))
        MssgBuf::Release(error, kOwner);
}

MssgBuf* BuildIcmpPacket(uint16_t vlan_id, uint32_t destination, uint32_t source, uint8_t type,
                         uint8_t code, uint32_t rest, const uint8_t* data, uint32_t length)
{
    MssgBuf* buf = StartFrame("ICMP", vlan_id, destination, source, 255, kProtocolIcmp);
    if (!buf)
        return nullptr;
    // Length is compared with the room first, so the subtraction cannot wrap, however large length
    // is.
    if (length > MessageRoom(buf) || kIcmpHeaderSize > MessageRoom(buf) - length) {
        MssgBuf::Release(buf, "ICMP");
        return nullptr;
    }
    uint8_t* m = buf->Data() + kBuiltHeader;
    m[0] = type;
    m[1] = code;
    StoreBe16(m + 2, 0);
    StoreBe32(m + 4, rest);
    if (length)
        memcpy(m + kIcmpHeaderSize, data, length);
    FinishFrame(buf, kIcmpHeaderSize + length);
    // Must follow FinishFrame: the function gets only the IP header, so the message length has to
    // come from the total length stored there.
    SetIcmpChecksum(buf->Data() + MssgBuf::kLinkPrefix);
    return buf;
}

MssgBuf* BuildIgmpV2Packet(uint16_t vlan_id, uint32_t destination, uint32_t source, uint8_t type,
                           uint32_t group, string& error)
{
    MssgBuf* buf = StartFrame("IGMPV2", vlan_id, destination, source, 1, kProtocolIgmp);
    if (!buf) {
        error = "Could not allocate Message Buffer for IGMP v2 packet";
        return nullptr;
    }
    IgmpV2Header header;
    header.m_type = type;
    switch (type) {
    case kIgmpQuery:
        // In tenths of a second, so hosts have 10 seconds to answer.
        header.m_max_resp_time = 100;
        break;
    case kIgmpReportV1:
    case kIgmpReportV2:
    case kIgmpLeave:
        header.m_max_resp_time = 0;
        break;
    default:
        error = "Unknown IGMP v2 type";
        MssgBuf::Release(buf, "Unknown IGMP v2 type");
        return nullptr;
    }
    header.m_group = IpAddr(group);
    uint8_t* m = buf->Data() + kBuiltHeader;
    // Goes into the encoder as the room available and comes back as the size of the message, which
    // FinishFrame then uses.
    int length = int(MessageRoom(buf));
    string ignored;
    if (!IgmpEncodeV2(header, m, length, ignored) || !IgmpSetChecksum(m, length, ignored)) {
        MssgBuf::Release(buf, "IGMP Header formatting failed");
        return nullptr;
    }
    FinishFrame(buf, uint32_t(length));
    return buf;
}

MssgBuf* BuildIgmpV3Packet(uint16_t vlan_id, uint32_t destination, uint32_t source, uint8_t type,
                           uint32_t group, string& error)
{
    MssgBuf* buf = StartFrame("IGMPV3", vlan_id, destination, source, 1, kProtocolIgmp);
    if (!buf) {
        error = "Could not allocate Message Buffer for IGMP v3 packet";
        return nullptr;
    }
    uint8_t* m = buf->Data() + kBuiltHeader;
    int length = int(MessageRoom(buf));
    string ignored;
    bool encoded = false;
    if (type == kIgmpQuery) {
        IgmpQueryHeader query;
        query.m_type = kIgmpQuery;
        // Codes below 128 stand for themselves: 100 tenths of a second here, and 125 seconds in
        // the QQIC. The 2 in m_s_qrv leaves the suppress flag, bit 3, clear.
        query.SetMaxRespCode(100);
        query.m_group = IpAddr(group);
        query.m_s_qrv = 2;
        query.m_qqic = 125;
        encoded = query.Encode(m, length, ignored);
    } else if (type == kIgmpReportV3 || type == kIgmpLeave) {
        constexpr uint8_t kModeIsExclude = 2;
        constexpr uint8_t kChangeToInclude = 3;
        IgmpReportHeader report;
        report.m_type = kIgmpReportV3;
        IgmpReportHeader::GroupRecord record;
        // IGMPv3 has no leave message of its own, so a leave is a report that changes to include
        // mode with no sources. Exclude mode with no sources asks for everything sent to the
        // group. Network::HandleV3Report reads both the same way.
        record.m_record_type = type == kIgmpLeave ? kChangeToInclude : kModeIsExclude;
        record.m_group = IpAddr(group);
        encoded = report.AddGroupRecord(record) != nullptr;
        report.m_num_records = 1;
        encoded = encoded && report.Encode(m, length, ignored);
    } else {
        error = "Unknown IGMP v3 type";
        MssgBuf::Release(buf, "Unknown IGMP v3 type");
        return nullptr;
    }
    if (!encoded || !IgmpSetChecksum(m, length, ignored)) {
        MssgBuf::Release(buf, "IGMP v3 Report Header formatting failed");
        return nullptr;
    }
    FinishFrame(buf, uint32_t(length));
    return buf;
}

}  // namespace Router
}  // namespace Corvane
