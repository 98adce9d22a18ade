// Router::Network: IGMP snooping, group ageing and the multicast gate of one interface.
#include "net/core/RouterNetwork.h"

#include <cstdio>

#include "config/Options.h"
#include "messages/MssgBuf.h"
#include "net/core/IgmpCodec.h"
#include "net/core/Mux.h"
#include "net/core/RouterLayer.h"
#include "net/core/VLANInterface.h"
#include "runtime/AddressText.h"
#include "runtime/ByteOrder.h"
#include "runtime/PacketHeader.h"
#include "runtime/Print.h"

namespace Corvane {
namespace Router {

namespace {

// Learns from the IGMP messages of one interface which groups are wanted there, and lets down
// multicast data for those groups only. PushUp sorts packets into data, v3 reports and other IGMP
// messages; the handlers keep joins and leaves as counters in the group table, and ForwardUp
// passes the packet to the multicast layer. That layer calls PushDown on other networks, where
// IsMember reads their table. Tick lowers the counters and removes entries below the threshold, so
// a join lasts only as long as new reports renew it.
constexpr char kOwner[] = "network";
constexpr uint8_t kProtocolIgmp = 2;
constexpr uint8_t kModeIsInclude = 1;
constexpr uint8_t kChangeToInclude = 3;

// The rows follow the order of Network::Param. The poll rate and the timeout count calls of Tick,
// which Multicast::Tick makes once a second.
const ParamDefinition kParams[Network::kParamCount] = {
    {"igmp_leave_ignore", ParamValue::Integer(0)},
    {"igmp_pollrate", ParamValue::Integer(125)},
    {"igmp_timeout", ParamValue::Integer(10)},
    {"igmp_verify_checksum", ParamValue::Integer(1)},
    {"igmp_off", ParamValue::Integer(0)},
    {"use_ttl", ParamValue::Integer(1)},
    {"enable_verify_down", ParamValue::Integer(1)},
};
const ParamDefinition kCounters[Network::kCounterCount] = {
    {"igmp_bad_checksum_packets", ParamValue::Integer(0)},
    {"ttl_expire", ParamValue::Integer(0)},
    {"down_not_permit", ParamValue::Integer(0)},
};

bool IsMulticast(IpAddr a)
{
    return (a.Value() & 0xF0000000u) == 0xE0000000u;
}
bool IsLinkLocalGroup(uint32_t a)
{
    return (a & 0xFFFFFF00u) == 0xE0000000u;
}
uint16_t VlanOf(const MssgBuf* buf)
{
    return LoadBe16(buf->Data()) & 0x0FFF;
}

// The IGMP message of a complete packet and its length.
const uint8_t* IgmpMessage(const uint8_t* ip, int* length)
{
    // The message starts behind any IP options: IHL 6 and a total length of 32 put it at byte 24
    // with a length of 8. The packet must be complete, or the length could come out negative.
    uint32_t header = (ip[0] & 0x0Fu) * 4u;
    *length = int(LoadBe16(ip + 2)) - int(header);
    return ip + header;
}

// The same from a buffer, null when the buffer does not hold its whole packet.
const uint8_t* IgmpMessage(const MssgBuf* buf, const uint8_t** ip, int* length)
{
    *ip = MUX::CompleteIpv4Header(buf);
    return *ip ? IgmpMessage(*ip, length) : nullptr;
}

}  // namespace

Network::Network(VLAN::Interface* vlans, const char* name, Kind kind)
    : ::Protocol(string(name)), m_params(kParamCount, m_param_values, kParams),
      m_counters(kCounterCount, m_counter_values, kCounters), m_vlans(vlans), m_kind(kind)
{
    m_params.Reset();
    m_counters.Reset();
    RecomputeThreshold();
}

Network::~Network() = default;

void Network::RecomputeThreshold()
{
    // The counter value below which a group is dead. With the defaults it is -(125 + 10) = -135
    // for a satellite network and -(10 + 1) = -11 otherwise. A join starts at 125, so on Ethernet
    // the group is a member until its counter reaches -12, 137 ticks later. Both inputs are
    // parameters, so this has to run again after each load.
    const long timeout = Param(kTimeout);
    m_threshold = int32_t(m_kind == kSatellite ? -(Param(kPollRate) + timeout) : -(timeout + 1));
}

bool Network::Reload(const Corvane::Group* group)
{
    m_params.Reset();
    if (group)
        m_params.Load(group);
    RecomputeThreshold();
    return true;
}

bool Network::LoadExcludeLists(Options* options, const std::vector<uint16_t>& vlan_ids)
{
    // Cleared before the kind is tested, so a reload drops old lists even when no new one is
    // found. VLAN 5 reads its list from the section ETH0_5.
    m_exclude.clear();
    if (m_kind != kEthernet || !options)
        return true;
    for (uint16_t vlan_id : vlan_ids) {
        char name[16];
        snprintf(name, sizeof name, "ETH0_%d", vlan_id);
        const char* text = options->GetValue(name, "exclude");
        if (!text)
            continue;
        if (!IpRangeList::Parse(m_exclude[vlan_id], text))
            PrintLevel(0, "Processing error:Exclude list on vlan %d\n", vlan_id);
    }
    return true;
}

void Network::AddGroup(uint16_t vlan_id, IpAddr group, int32_t counter)
{
    // Keeps one entry per VLAN and group, which lets IsMember stop at its first match. The counter
    // is overwritten even by a lower value: a leave takes it from 125 straight to 0.
    for (Group& g : m_groups) {
        if (g.vlan_id == vlan_id && g.group == group) {
            g.counter = counter;
            return;
        }
    }
    m_groups.push_back(Group{vlan_id, group, counter});
}

void Network::MoveGroupsTo(Network& other)
{
    for (const Group& g : m_groups) {
        // AddGroup overwrites, so the larger counter is picked first: 40 here and 90 there leave
        // 90. The other network must not be this one, because the clear at the end would empty it
        // as well.
        int32_t counter = g.counter;
        for (const Group& there : other.m_groups) {
            if (there.vlan_id == g.vlan_id && there.group == g.group && there.counter > counter)
                counter = there.counter;
        }
        other.AddGroup(g.vlan_id, g.group, counter);
    }
    m_groups.clear();
}

bool Network::IsMember(uint16_t vlan_id, IpAddr group) const
{
    for (const Group& g : m_groups) {
        // Uses the same limit as Tick, so a group that has run out stops being a member even
        // before Tick erases its entry.
        if (g.vlan_id == vlan_id && g.group == group)
            return g.counter >= m_threshold;
    }
    return false;
}

bool Network::IsRoutableGroup(IpAddr address) const
{
    return !IsLinkLocalGroup(address.Value());
}

bool Network::CheckDownstream(IpAddr address)
{
    if (Param(kVerifyDown) && (address.Value() & 0xFFFC0000u) == 0xEFFC0000u) {
        m_counters.Increment(kDownNotPermit);
        return false;
    }
    return true;
}

bool Network::ReleaseBuffer(MssgBuf* buf)
{
    // The constant true lets handlers end with one return that both drops the buffer and reports
    // it as consumed.
    MssgBuf::Release(buf, kOwner);
    return true;
}

bool Network::ForwardUp(MssgBuf* buf)
{
    // Names this network as the source, so that Multicast::Forward leaves it out; it replaces the
    // reference that Router::Layer put there. Without a multicast layer the caller keeps the
    // buffer.
    buf->m_next_hop_ref = this;
    return m_multicast ? m_multicast->PushUp(buf) : false;
}

bool Network::IsExcluded(uint16_t vlan_id, IpAddr group)
{
    if (m_kind != kEthernet)
        return false;
    auto it = m_exclude.find(vlan_id);
    if (it == m_exclude.end() || !IpRangeList::Contains(it->second, group))
        return false;
    TracePrintf(&m_trace, 2, "Authorize Block! %08X:%s vid: %d\n", group.Value(),
                group.ToString().Text(), vlan_id);
    return true;
}

bool Network::PushUp(MssgBuf* buf)
{
    if (Param(kOff))
        return false;
    uint8_t* ip = const_cast<uint8_t*>(MUX::CompleteIpv4Header(buf));
    if (!ip) {
        TraceShortV3Report(buf);
        return ReleaseBuffer(buf);
    }
    if (ip[9] != kProtocolIgmp) {
        if (IsLinkLocalGroup(LoadBe32(ip + 16)))
            return ReleaseBuffer(buf);
        if (m_kind == kEthernet && Param(kUseTtl)) {
            // A TTL of 1 would reach 0 on the way, so the packet is dropped; 2 goes on as 1. The
            // header checksum covers the TTL and is set again after the change.
            if (ip[8] <= 1) {
                m_counters.Increment(kTtlExpire);
                return ReleaseBuffer(buf);
            }
            --ip[8];
            SetIpv4HeaderChecksum(ip);
        }
        return ForwardUp(buf);
    }
    int length = 0;
    const uint8_t* message = IgmpMessage(ip, &length);
    IgmpV2Header header;
    string error;
    // The v2 decoder is used for v3 reports as well, since the type is the first byte in each
    // version and only the type is needed here to choose a handler.
    if (!IgmpDecodeV2(header, message, length, error)) {
        TracePrintf(&m_trace, 3, "Unable to Parse IGMP Header: %s\n", error.Text());
        return ReleaseBuffer(buf);
    }
    if (Param(kVerifyChecksum) && !IgmpCheckChecksum(message, length, error)) {
        m_counters.Increment(kBadChecksum);
        TracePrintf(&m_trace, 3, "IGMP Header Checksum verification failed: %s\n", error.Text());
        return ReleaseBuffer(buf);
    }
    return header.m_type == kIgmpReportV3 ? HandleV3Report(buf) : HandleReport(buf);
}

void Network::TraceShortV3Report(const MssgBuf* buf)
{
    // Only the header and the IGMP type behind it are read: the total length says nothing
    // of what follows.
    const uint8_t* ip = MUX::Ipv4HeaderInBuffer(buf);
    if (!ip || ip[9] != kProtocolIgmp)
        return;
    const uint32_t header = (ip[0] & 0x0Fu) * 4u;
    const uint32_t total = LoadBe16(ip + 2);
    // Traced only when the total length is below the header, for example 20 against 24, and the
    // buffer goes on past the header, so that the type byte can be read.
    if (total >= header || buf->m_length <= MssgBuf::kLinkPrefix + header ||
        ip[header] != kIgmpReportV3)
        return;
    TracePrintf(&m_trace, 0, "Invalid IP header sizes %u > %u\n", header, total);
}

bool Network::HandleReport(MssgBuf* buf)
{
    const uint8_t* ip = nullptr;
    int length = 0;
    const uint8_t* message = IgmpMessage(buf, &ip, &length);
    IgmpV2Header header;
    string error;
    if (!message || !IgmpDecodeV2(header, message, length, error))
        return ReleaseBuffer(buf);
    const uint16_t vlan_id = VlanOf(buf);
    const IpAddr group = header.m_group;
    // Tested before the type, so queries and leaves for an excluded group are dropped as well as
    // joins.
    if (IsExcluded(vlan_id, group))
        return ReleaseBuffer(buf);
    const string source = IpAddr(ip + 12).ToString();
    switch (header.m_type) {
    case kIgmpQuery:
        if (m_kind == kSatellite || !(IsMulticast(group) || group == kIpAddrAny))
            return ReleaseBuffer(buf);
        TracePrintf(&m_trace, 4, "IGMP QUERY:%s  Group:%s Src:%s\n", Name(),
                    group.ToString().Text(), source.Text());
        return ForwardUp(buf);
    case kIgmpReportV1:
    case kIgmpReportV2:
        if (!IsRoutableGroup(group) || !IsMulticast(group))
            return ReleaseBuffer(buf);
        TracePrintf(&m_trace, 3, "IGMP JOIN:%s  Group:%s Src:%s\n", Name(), group.ToString().Text(),
                    source.Text());
        AddGroup(vlan_id, group, int32_t(Param(kPollRate)));
        return ForwardUp(buf);
    case kIgmpLeave:
        if (Param(kLeaveIgnore) || !IsMulticast(group))
            return ReleaseBuffer(buf);
        // A leave does not erase the entry, because other hosts may still listen. At 0 the next
        // Tick on an Ethernet network sends a group query; a host that answers with a report lifts
        // the counter back to 125, and otherwise it sinks below the threshold.
        AddGroup(vlan_id, group, 0);
        TracePrintf(&m_trace, 3, "IGMP LEAVE:%s  Group:%s Src:%s\n", Name(),
                    group.ToString().Text(), source.Text());
        return ForwardUp(buf);
    default:
        return ReleaseBuffer(buf);
    }
}

bool Network::HandleV3Report(MssgBuf* buf)
{
    const uint8_t* ip = nullptr;
    int length = 0;
    const uint8_t* message = IgmpMessage(buf, &ip, &length);
    if (!message)
        return ReleaseBuffer(buf);
    IgmpReportHeader report;
    string error;
    if (!report.Decode(message, length, error)) {
        TracePrintf(&m_trace, 3, "Unable to Parse IGMP v3 Report: %s\n", error.Text());
        return ReleaseBuffer(buf);
    }
    const uint16_t vlan_id = VlanOf(buf);
    const string source = IpAddr(ip + 12).ToString();
    bool changed = false;
    for (auto* node = report.m_records.First(); node; node = node->Next()) {
        const IgmpReportHeader::GroupRecord* record = node->Value();
        const IpAddr group = record->m_group;
        if (!IsMulticast(group) || IsExcluded(vlan_id, group))
            break;
        // Include mode with an empty source list asks for nothing, so it is a leave. Include mode
        // with one source is taken as a join of the whole group, since the table keeps no sources.
        const bool leave =
            record->m_num_sources == 0 &&
            (record->m_record_type == kModeIsInclude || record->m_record_type == kChangeToInclude);
        if (!leave) {
            if (!IsRoutableGroup(group))
                continue;
            TracePrintf(&m_trace, 3, "IGMP JOINv3:%s  Group:%s Src:%s type =0x%x\n", Name(),
                        group.ToString().Text(), source.Text(), record->m_record_type);
            AddGroup(vlan_id, group, int32_t(Param(kPollRate)));
            changed = true;
        } else {
            if (Param(kLeaveIgnore))
                break;
            TracePrintf(&m_trace, 3, "IGMP LEAVEv3:%s  Group:%s Src:%s\n", Name(),
                        group.ToString().Text(), source.Text());
            AddGroup(vlan_id, group, 0);
            changed = true;
        }
    }
    // A report that changed nothing, such as one holding only link-local groups, is not passed on.
    return changed ? ForwardUp(buf) : ReleaseBuffer(buf);
}

bool Network::PushDown(MssgBuf* buf)
{
    if (Param(kOff))
        return false;
    uint8_t* ip = const_cast<uint8_t*>(MUX::CompleteIpv4Header(buf));
    if (!ip)
        return ReleaseBuffer(buf);
    const IpAddr destination(ip + 16);
    buf->m_next_hop = destination.Value();
    buf->m_next_hop_ref = &buf->m_next_hop;
    const uint16_t vlan_id = VlanOf(buf);
    if (ip[9] != kProtocolIgmp) {
        // The scope test comes first, so a refused group is counted in down_not_permit whether or
        // not it is a member.
        if (m_kind == kSatellite && !CheckDownstream(destination))
            return ReleaseBuffer(buf);
        if (!IsMember(vlan_id, destination))
            return ReleaseBuffer(buf);
        return m_lower ? m_lower->PushDown(buf) : false;
    }
    const IpAddr own = m_vlans ? m_vlans->GetAddress(vlan_id) : kIpAddrAny;
    // Queries built here and in Multicast::Tick start with source 0, and forwarded messages carry
    // another host's address; both leave with this interface's address. Only the IP header
    // checksum needs renewing, because the IGMP checksum does not cover addresses in the IP
    // header.
    own.CopyTo(ip + 12);
    SetIpv4HeaderChecksum(ip);
    int length = 0;
    const uint8_t* message = IgmpMessage(ip, &length);
    IgmpV2Header header;
    string error;
    if (!IgmpDecodeV2(header, message, length, error)) {
        TracePrintf(&m_trace, 3, "Unable to Parse IGMP Header: %s\n", error.Text());
        return ReleaseBuffer(buf);
    }
    switch (header.m_type) {
    case kIgmpReportV1:
    case kIgmpReportV2:
    case kIgmpLeave:
    case kIgmpReportV3:
        break;
    case kIgmpQuery:
        // Only an Ethernet network sends queries out; reports and leaves pass on every kind.
        if (m_kind == kEthernet)
            break;
        return ReleaseBuffer(buf);
    default:
        return ReleaseBuffer(buf);
    }
    return m_lower ? m_lower->PushDown(buf) : false;
}

void Network::SendGroupQuery(const Group& group)
{
    const uint32_t address = group.group.Value();
    if (!IsMulticast(group.group))
        PrintLevel(0, "\n WRONG Mcast address query = %u.%u.%u.%u\n", address >> 24,
                   (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
    string error;
    MssgBuf* v2 = BuildIgmpV2Packet(group.vlan_id, address, 0, kIgmpQuery, address, error);
    if (!v2)
        TracePrintf(&m_trace, 3, "Could not create IGMP v2 Query: %s\n", error.Text());
    else if (!PushDown(v2)) {
        TracePrintf(&m_trace, 3, "Unable to pushdown IGMP v2 Query\n");
        MssgBuf::Release(v2, kOwner);
    }
    // Emptied because a codec failure leaves the text untouched, and the trace below would then
    // show the v2 error.
    error = string();
    MssgBuf* v3 = BuildIgmpV3Packet(group.vlan_id, address, 0, kIgmpQuery, address, error);
    if (!v3)
        TracePrintf(&m_trace, 3, "Could not create IGMP v3 Query: %s\n", error.Text());
    else if (!PushDown(v3)) {
        TracePrintf(&m_trace, 3, "Unable to pushdown IGMP v3 Query\n");
        MssgBuf::Release(v3, kOwner);
    }
}

void Network::Tick(uint32_t)
{
    // The order matters: dead entries go first, the query is sent at exactly 0, and the counter is
    // lowered last, so each run down to the threshold asks once. After a leave with the default
    // timeout, the first tick queries and the thirteenth erases. Nothing called from this loop may
    // change m_groups, because the iterator and the reference given to SendGroupQuery point into
    // it.
    for (auto it = m_groups.begin(); it != m_groups.end();) {
        if (it->counter < m_threshold) {
            TracePrintf(&m_trace, 3, "IGMP Remove:%s  Group:%s\n", Name(),
                        it->group.ToString().Text());
            it = m_groups.erase(it);
            continue;
        }
        if (it->counter == 0 && m_kind == kEthernet) {
            TracePrintf(&m_trace, 3, "IGMP Create Query:%s  Group:%s\n", Name(),
                        it->group.ToString().Text());
            if (m_multicast)
                SendGroupQuery(*it);
        }
        --it->counter;
        ++it;
    }
}

}  // namespace Router
}  // namespace Corvane
