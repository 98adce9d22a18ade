/*
 * Pulls single fields out of a raw packet and matches them against rule predicates. PacketBytes
 * and the port helpers turn the buffer into bounds-checked big-endian numbers, and a field's
 * Extract leaves the result in m_value. IntProcessor and IPv6AddrProcessor then compare that
 * stored value with one interval, or search a tree node's ordered index for the branch that holds
 * it. FastMssgProcessor wraps a field class and replaces the branch search with an exact-value
 * lookup. The value stays in the object, so Evaluate or GetChild answers for the packet of the
 * latest Extract. Reload works on the rule side, parsing the field's option into the rule.
 */
#include "qos/classifier/MssgProcessor.h"

#include "config/Options.h"
#include "messages/MssgBuf.h"
#include "qos/classifier/Rule.h"
#include "qos/classifier/RuleSetTree.h"
#include "runtime/PacketHeader.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

// Used both as the level a writer joins the trace set with and as the level the trace lines are
// printed at, so the two have to change together.
constexpr int kTraceLevel = 5;
constexpr uint32_t kIp = MssgBuf::kLinkPrefix;  // the IP header's offset in the data
constexpr uint32_t kIpv6FixedHeader = 40;

// The buffer's data, read without ever going past its end: bytes beyond read as 0.
class PacketBytes {
public:
    // Keeps only the buffer's data pointer and length, so the object must not be used after the
    // buffer's data goes away or changes length.
    explicit PacketBytes(const MssgBuf* buf) : m_data(buf->Data()), m_length(buf->m_length) {}

    uint8_t At(uint32_t offset) const { return offset < m_length ? m_data[offset] : 0; }
    // Each byte is bounds-checked on its own, so a field cut by the end of the data keeps its
    // leading byte: 0x1F 0x90 reads as 8080, but as 0x1F00 = 7936 when the second byte is missing.
    uint32_t Be16(uint32_t offset) const { return (uint32_t(At(offset)) << 8) | At(offset + 1); }
    uint32_t Be32(uint32_t offset) const { return (Be16(offset) << 16) | Be16(offset + 2); }

    // Empty or too short data gives version 0, which the callers treat like any other packet that
    // is not IPv6.
    int IpVersion() const { return At(kIp) >> 4; }
    bool IsIpv6() const { return IpVersion() == 6; }
    // The transport header's offset behind an IPv4 header.
    uint32_t Ipv4Transport() const { return kIp + (At(kIp) & 0x0F) * 4u; }
    uint8_t Ipv4Tos() const { return At(kIp + 1); }
    uint8_t Ipv4Protocol() const { return At(kIp + 9); }
    // The traffic class straddles two bytes: its high half is the low nibble of byte 0, its low
    // half the high nibble of byte 1. For 0x6B 0x80 the sum is 0x6B0 + 0x08 = 0x6B8, and the mask
    // drops the version nibble to leave 0xB8.
    uint32_t Ipv6TrafficClass() const { return ((At(kIp) * 16u) + (At(kIp + 1) / 16u)) & 0xFF; }
    uint8_t Ipv6NextHeader() const { return At(kIp + 6); }
    // The offset counts from the IP header, unlike that of At, which counts from the start of the
    // data.
    UInt128 Ipv6Address(uint32_t offset) const
    {
        uint8_t bytes[16];
        for (uint32_t i = 0; i < 16; ++i)
            bytes[i] = At(kIp + offset + i);
        return Ipv6BytesToValue(bytes);
    }
    // The offset of the TCP (or UDP) header that the extension-header walk finds within the
    // data, or 0 when there is none.
    uint32_t Ipv6Transport(int protocol) const
    {
        // Must come before the subtraction below: the lengths are unsigned, so a packet shorter
        // than the link prefix would wrap to a huge count. At least 4 + 40 = 44 bytes are needed
        // for the walk to start.
        if (m_length < kIp + kIpv6FixedHeader)
            return 0;
        const uint8_t* ip = m_data + kIp;
        const int available = static_cast<int>(m_length - kIp);
        // Any protocol other than TCP selects the UDP walk, so callers pass one of these two only.
        const uint8_t* found = protocol == kProtocolTcp ? Ipv6FindTcpHeaderWithin(ip, available)
                                                        : Ipv6FindUdpHeaderWithin(ip, available);
        // The result counts from the start of the data, link prefix included, so it can go
        // straight to Be16. A header found inside the IP packet lies at 4 or beyond, which leaves
        // 0 free to mean "none".
        return found ? static_cast<uint32_t>(found - m_data) : 0;
    }

private:
    const uint8_t* m_data;
    uint32_t m_length;
};

// The port at offset 0 (source) or 2 (destination) of the transport header behind the IPv4
// header, whatever the protocol.
uint32_t Ipv4Port(const MssgBuf* buf, uint32_t port_offset)
{
    PacketBytes packet(buf);
    // With a first header byte of 0x45 the transport header starts at 4 + 5 x 4 = 24, so the
    // source port is read at 24 and the destination port at 26. IPv4 options raise the low nibble
    // and move both.
    return packet.Be16(packet.Ipv4Transport() + port_offset);
}

// Reads the port at offset 0 (source) or 2 (destination) of the transport header that the
// IPv6 walk finds for the protocol.
bool ExtractIpv6WalkedPort(const MssgBuf* buf, int protocol, uint32_t port_offset, uint32_t* value)
{
    PacketBytes packet(buf);
    *value = 0;
    // The output is already 0 here, so a failure does not leave the previous packet's port in the
    // processor.
    if (!packet.IsIpv6())
        return false;
    uint32_t transport = packet.Ipv6Transport(protocol);
    if (!transport)
        return false;
    *value = packet.Be16(transport + port_offset);
    return true;
}

// Reads the port right behind the IPv6 fixed header when its next header is TCP or UDP.
bool ExtractIpv6DirectPort(const MssgBuf* buf, uint32_t port_offset, uint32_t* value)
{
    PacketBytes packet(buf);
    *value = 0;
    if (!packet.IsIpv6())
        return false;
    // Extension headers are not followed: a packet whose fixed header names one of them fails here
    // even if TCP or UDP comes later. On success the ports lie at 44 and 46, and a packet cut off
    // before them still succeeds, with port 0.
    int next = packet.Ipv6NextHeader();
    if (next != kProtocolTcp && next != kProtocolUdp)
        return false;
    *value = packet.Be16(kIp + kIpv6FixedHeader + port_offset);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// MssgProcessor

MssgProcessor::MssgProcessor(const char* trace_name, int kind, uint32_t lowest, uint32_t highest,
                             const UInt32* value_ops)
    : m_value_kind(kind), m_lowest(lowest), m_highest(highest), m_value_ops(value_ops),
      m_trace_name(trace_name)
{}

MssgProcessor::~MssgProcessor() = default;

string MssgProcessor::GetTraceName() const
{
    return m_trace_name;
}

// The base accepts every value; IntProcessor narrows this to the field's bounds, while the IPv6
// address processors keep it.
bool MssgProcessor::InRange(uint32_t) const
{
    return true;
}

bool MssgProcessor::Reload(Rule* rule, const Group* group)
{
    // A null group is handled like a group without the key: the rule is left alone and the load
    // succeeds.
    const Key* key = group ? group->FindKey(GetName()) : nullptr;
    if (!key)
        return true;
    PredicateParser parser;
    PredicateParser::Expression expression = parser.Init(key->GetValue(), m_value_kind, this);
    if (expression == PredicateParser::kMalformed || expression == PredicateParser::kWrongMask) {
        PrintLevel(0, "Rule is not well defined\n");
        return expression == PredicateParser::kWrongMask;
    }
    // Next is called until it reports the end; any step other than the end or a syntax error
    // simply continues. On an error nothing done to the rule by earlier steps is undone here, so a
    // caller that gets false must not count on an unchanged rule.
    for (;;) {
        int step = parser.Next(rule);
        if (step == PredicateParser::kEnd)
            break;
        if (step == PredicateParser::kSyntaxError) {
            PrintLevel(0, "syntax error in loop %s\n", GetName());
            return false;
        }
    }
    // Runs only once all items have been read without a syntax error.
    if (!parser.PostProcess(rule)) {
        PrintLevel(0, "MssgProcessor::Reload PostProcess() failed for  %s\n", GetName());
        return false;
    }
    return true;
}

bool MssgProcessor::SetMemberTrace(Writable* writer, bool on)
{
    const bool member = m_trace.FindMember(writer) != nullptr;
    if (member == on)
        return true;
    m_trace.RemoveMember(writer);
    if (on) {
        m_trace.AddMember(kTraceLevel, writer);
        writer->Printf("enable member trace on %s\n", GetTraceName().Text());
        return true;
    }
    // The false returned after this line says that tracing is now off, not that the call failed.
    writer->Printf("disable member trace on %s\n", GetTraceName().Text());
    return false;
}

// ---------------------------------------------------------------------------------------
// IntProcessor

IntProcessor::IntProcessor(const char* trace_name, int predicate, const char* name, uint32_t lowest,
                           uint32_t highest, int kind)
    : MssgProcessor(trace_name, kind, lowest, highest, nullptr), m_value(0), m_predicate(predicate),
      m_name(name), m_own_ops(lowest, highest)
{
    // Set here because the base class is constructed before m_own_ops exists. The pointer refers
    // into this very object, so a member-wise copy of a processor would still point at the
    // source's operations.
    m_value_ops = &m_own_ops;
}

// The operations are shared, not owned: ops must be non-null, since its bounds are read here, and
// must outlive the processor. m_own_ops is filled too, but m_value_ops stays on ops.
IntProcessor::IntProcessor(const char* trace_name, int predicate, const char* name,
                           const UInt32* ops)
    : MssgProcessor(trace_name, kValueIPv4, ops->Lowest(), ops->Highest(), ops), m_value(0),
      m_predicate(predicate), m_name(name), m_own_ops(ops->Lowest(), ops->Highest())
{}

bool IntProcessor::Evaluate(const MssgBuf*, const IntervalIntf* interval)
{
    // The emptiness test avoids building the value and interval strings on each call when nobody
    // is tracing.
    if (!m_trace.IsEmpty())
        m_trace.PrintfLevel(kTraceLevel, "Evaluate(%s) by %s against interval %s\n",
                            m_value_ops->ToString(m_value).Text(), GetName(),
                            interval->ToString().Text());
    // The size tells the interval's type, so this test has to precede the cast: an interval of
    // another width is a plain mismatch, not an error.
    if (interval->ValueSize() != 4)
        return false;
    return static_cast<const Interval32*>(interval)->Contains(&m_value);
}

RuleSetTree* IntProcessor::GetChild(const RuleSetTree* node) const
{
    if (!m_trace.IsEmpty())
        m_trace.PrintfLevel(kTraceLevel, "GetChild(%s) on %s\n",
                            m_value_ops->ToString(m_value).Text(), GetName());
    // The index is keyed by the upper end of each interval, so lower_bound finds the only
    // candidate, provided the intervals do not overlap. With branches 10-20 and 30-40, value 15
    // lands on key 20 and matches; 25 lands on key 40, but its low end 30 is above 25, so the
    // result is null; 41 runs off the end.
    const RuleSetTree::Index32& index = node->OrderedIndex32();
    auto it = index.lower_bound(m_value);
    if (it == index.end() || it->second.low > m_value)
        return nullptr;
    return it->second.child;
}

bool IntProcessor::InRange(uint32_t value) const
{
    // Both bounds are inclusive: for DSCP, 63 passes and 64 does not.
    return m_lowest <= value && value <= m_highest;
}

// ---------------------------------------------------------------------------------------
// IPv6AddrProcessor

IPv6AddrProcessor::IPv6AddrProcessor(const char* trace_name, int predicate, const char* name)
    : MssgProcessor(trace_name, kValueIPv6, 0, 0xFFFFFFFFu, nullptr), m_predicate(predicate),
      m_name(name)
{}

bool IPv6AddrProcessor::Evaluate(const MssgBuf*, const IntervalIntf* interval)
{
    if (!m_trace.IsEmpty())
        m_trace.PrintfLevel(kTraceLevel,
                            "IPv6AddrProcessor::Evaluate (%s) on %s against interval %s\n",
                            m_value.ToHexString().Text(), GetName(), interval->ToString().Text());
    // The size that marks a 128-bit interval is 20, not the 16 bytes of the address alone. The
    // cast below relies on it.
    if (interval->ValueSize() != 20)
        return false;
    return static_cast<const Interval128*>(interval)->Contains(&m_value);
}

RuleSetTree* IPv6AddrProcessor::GetChild(const RuleSetTree* node) const
{
    if (!m_trace.IsEmpty())
        m_trace.PrintfLevel(kTraceLevel, "GetChild by %s, Value is %s\n", GetName(),
                            m_value.ToHexString().Text());
    // The same search by upper end as in IntProcessor::GetChild, on the node's 128-bit index.
    const RuleSetTree::Index128& index = node->OrderedIndex128();
    auto it = index.lower_bound(m_value);
    if (it == index.end() || m_value < it->second.low)
        return nullptr;
    return it->second.child;
}

// ---------------------------------------------------------------------------------------
// FastMssgProcessor

template <typename P, typename T>
string FastMssgProcessor<P, T>::GetTraceName() const
{
    // The qualified call reaches the wrapped class's version; an unqualified one would call this
    // override again without end.
    return string::Format("%s(Fast)", P::GetTraceName().Text());
}

template <typename P, typename T>
int FastMssgProcessor<P, T>::GetFastIndexKind() const
{
    // T serves only as a switch through its size; the value itself stays a uint32_t. This choice
    // must agree with the branch taken in GetChild, or a node would be given one index and
    // searched through the other.
    return sizeof(T) == 1 ? MssgProcessor::kDirectIndex : MssgProcessor::kHashIndex;
}

template <typename P, typename T>
RuleSetTree* FastMssgProcessor<P, T>::GetChild(const RuleSetTree* node) const
{
    // The this-> is required because m_value comes from a base class that depends on the template
    // parameter.
    const uint32_t value = this->m_value;
    if (!this->m_trace.IsEmpty())
        this->m_trace.PrintfLevel(kTraceLevel, "FastMssgProcessor::GetChild(%u) on %s\n", value,
                                  this->GetName());
    if (sizeof(T) == 1) {
        const std::vector<RuleSetTree*>& table = node->DirectTable();
        // The mask keeps only the low byte, which loses nothing for the fields instantiated with
        // uint8_t, as their values end at 255 or lower. A table too short for the slot, an empty
        // one included, means no branch.
        const uint32_t slot = value & 0xFF;
        return slot < table.size() ? table[slot] : nullptr;
    }
    return node->FindExact(value);
}

// ---------------------------------------------------------------------------------------
// The fields

IPv4SrcAddrProcessor::IPv4SrcAddrProcessor()
    : IntProcessor("IPv4SrcAddrProcessor", kPredSrcIPv4, "SOURCE_IP_ADDR", &IPv4ValueOps())
{}

bool IPv4SrcAddrProcessor::Extract(const MssgBuf* buf)
{
    m_value = PacketBytes(buf).Be32(kIp + 12);
    return true;
}

IPv4DestAddrProcessor::IPv4DestAddrProcessor()
    : IntProcessor("IPv4DestAddrProcessor", kPredDestIPv4, "DEST_IP_ADDR", &IPv4ValueOps())
{}

bool IPv4DestAddrProcessor::Extract(const MssgBuf* buf)
{
    m_value = PacketBytes(buf).Be32(kIp + 16);
    return true;
}

// Shares its option key with IPv4SrcAddrProcessor, so Reload on either looks up the same option;
// the predicate id and value kind tell them apart.
IPv6SrcAddrProcessor::IPv6SrcAddrProcessor()
    : IPv6AddrProcessor("IPv6SrcAddrProcessor", kPredSrcIPv6, "SOURCE_IP_ADDR")
{}

bool IPv6SrcAddrProcessor::Extract(const MssgBuf* buf)
{
    PacketBytes packet(buf);
    if (packet.IsIpv6())
        m_value = packet.Ipv6Address(8);
    else
        m_value.AssignUInt32(packet.Be32(kIp + 12));
    return true;
}

IPv6DestAddrProcessor::IPv6DestAddrProcessor()
    : IPv6AddrProcessor("IPv6DestAddrProcessor", kPredDestIPv6, "DEST_IP_ADDR")
{}

bool IPv6DestAddrProcessor::Extract(const MssgBuf* buf)
{
    PacketBytes packet(buf);
    if (packet.IsIpv6())
        m_value = packet.Ipv6Address(24);
    else
        m_value.AssignUInt32(packet.Be32(kIp + 16));
    return true;
}

IPv4SrcPortProcessor::IPv4SrcPortProcessor(const char* trace_name)
    : IntProcessor(trace_name, kPredSrcPort, "SOURCE_PORT", 0, 65535, kValueUnsigned)
{}

bool IPv4SrcPortProcessor::Extract(const MssgBuf* buf)
{
    PacketBytes packet(buf);
    int protocol = packet.Ipv4Protocol();
    // Cleared before the protocol test so that a failed Extract does not keep an old port. A
    // caller has to heed the false, since Evaluate would otherwise test port 0 as if it were real.
    m_value = 0;
    if (protocol != kProtocolTcp && protocol != kProtocolUdp)
        return false;
    m_value = Ipv4Port(buf, 0);
    return true;
}

IPv4DestPortProcessor::IPv4DestPortProcessor(const char* trace_name)
    : IntProcessor(trace_name, kPredDestPort, "DEST_PORT", 0, 65535, kValueUnsigned)
{}

bool IPv4DestPortProcessor::Extract(const MssgBuf* buf)
{
    PacketBytes packet(buf);
    int protocol = packet.Ipv4Protocol();
    m_value = 0;
    if (protocol != kProtocolTcp && protocol != kProtocolUdp)
        return false;
    m_value = Ipv4Port(buf, 2);
    return true;
}

// Succeeds for every packet, so the caller must already know the protocol; for another one, the
// first transport bytes would pass as a port. The UDP variant reads the same bytes, as both
// headers begin with the two ports.
bool IPv4TcpSrcPortProcessor::Extract(const MssgBuf* buf)
{
    m_value = Ipv4Port(buf, 0);
    return true;
}

bool IPv4UdpSrcPortProcessor::Extract(const MssgBuf* buf)
{
    m_value = Ipv4Port(buf, 0);
    return true;
}

bool IPv4TcpDestPortProcessor::Extract(const MssgBuf* buf)
{
    m_value = Ipv4Port(buf, 2);
    return true;
}

bool IPv4UdpDestPortProcessor::Extract(const MssgBuf* buf)
{
    m_value = Ipv4Port(buf, 2);
    return true;
}

// Inherits the option key, predicate id and range from the IPv4 port processor, so a port
// predicate is written the same way for both IP versions; only the extraction differs.
bool IPv6SrcPortProcessor::Extract(const MssgBuf* buf)
{
    return ExtractIpv6DirectPort(buf, 0, &m_value);
}

bool IPv6DestPortProcessor::Extract(const MssgBuf* buf)
{
    return ExtractIpv6DirectPort(buf, 2, &m_value);
}

// Unlike IPv6SrcPortProcessor, this can find a port behind extension headers, at the cost of the
// walk.
bool IPv6TcpSrcPortProcessor::Extract(const MssgBuf* buf)
{
    return ExtractIpv6WalkedPort(buf, kProtocolTcp, 0, &m_value);
}

bool IPv6UdpSrcPortProcessor::Extract(const MssgBuf* buf)
{
    return ExtractIpv6WalkedPort(buf, kProtocolUdp, 0, &m_value);
}

bool IPv6TcpDestPortProcessor::Extract(const MssgBuf* buf)
{
    return ExtractIpv6WalkedPort(buf, kProtocolTcp, 2, &m_value);
}

bool IPv6UdpDestPortProcessor::Extract(const MssgBuf* buf)
{
    return ExtractIpv6WalkedPort(buf, kProtocolUdp, 2, &m_value);
}

IPv4ProtocolProcessor::IPv4ProtocolProcessor(const char* trace_name)
    : IntProcessor(trace_name, kPredProtocol, "PROTOCOL", 0, 255, kValueUnsigned)
{}

bool IPv4ProtocolProcessor::Extract(const MssgBuf* buf)
{
    m_value = PacketBytes(buf).Ipv4Protocol();
    return true;
}

IPv4DscpProcessor::IPv4DscpProcessor(const char* trace_name)
    : IntProcessor(trace_name, kPredDscp, "DSCP", 0, 63, kValueUnsigned)
{}

bool IPv4DscpProcessor::Extract(const MssgBuf* buf)
{
    // Drops the two low (ECN) bits: a TOS byte of 0xB8 = 184 gives 46.
    m_value = PacketBytes(buf).Ipv4Tos() / 4u;
    return true;
}

IPv4TosProcessor::IPv4TosProcessor(const char* trace_name)
    : IntProcessor(trace_name, kPredTos, "TOS", 0, 15, kValueUnsigned)
{}

bool IPv4TosProcessor::Extract(const MssgBuf* buf)
{
    // Keeps bits 4 to 1, between the precedence and the lowest bit: 184 & 30 = 24, halved to 12,
    // so the result fits 0 to 15.
    m_value = (PacketBytes(buf).Ipv4Tos() & 30u) / 2u;
    return true;
}

IPv4PrecedenceProcessor::IPv4PrecedenceProcessor(const char* trace_name)
    : IntProcessor(trace_name, kPredPrecedence, "PRECEDENCE", 0, 7, kValueUnsigned)
{}

bool IPv4PrecedenceProcessor::Extract(const MssgBuf* buf)
{
    // The top three bits: 184 / 32 = 5.
    m_value = PacketBytes(buf).Ipv4Tos() / 32u;
    return true;
}

bool IPv6ProtocolProcessor::Extract(const MssgBuf* buf)
{
    PacketBytes packet(buf);
    // Takes the fixed header's next-header byte as it is, so with extension headers the value is
    // the number of the first of them, not TCP or UDP.
    m_value = packet.IsIpv6() ? packet.Ipv6NextHeader() : 0;
    return packet.IsIpv6();
}

bool IPv6DscpProcessor::Extract(const MssgBuf* buf)
{
    PacketBytes packet(buf);
    m_value = packet.IsIpv6() ? packet.Ipv6TrafficClass() / 4u : 0;
    return packet.IsIpv6();
}

bool IPv6TosProcessor::Extract(const MssgBuf* buf)
{
    PacketBytes packet(buf);
    m_value = packet.IsIpv6() ? (packet.Ipv6TrafficClass() & 30u) / 2u : 0;
    return packet.IsIpv6();
}

bool IPv6PrecedenceProcessor::Extract(const MssgBuf* buf)
{
    PacketBytes packet(buf);
    // The top three traffic class bits are bits 3 to 1 of the first header byte, so the second
    // byte is not needed: 0x6B / 2 = 53, and 53 & 7 = 5. The mask removes the version nibble.
    m_value = packet.IsIpv6() ? (packet.At(kIp) / 2u) & 7u : 0;
    return packet.IsIpv6();
}

VlanIdProcessor::VlanIdProcessor()
    : IntProcessor("VlanIdProcessor", kPredVlanId, "VLAN_ID", 0, 4095, kValueUnsigned)
{}

bool VlanIdProcessor::Extract(const MssgBuf* buf)
{
    // The tag sits at the very start of the data, before the IP header. A tag of 0x6064 gives VLAN
    // 100 once its top four bits are dropped.
    m_value = PacketBytes(buf).Be16(0) & 4095u;
    return true;
}

MeshProcessor::MeshProcessor()
    : IntProcessor("MeshProcessor", kPredIsMesh, "IS_MESH", 0, 1, kValueUnsigned)
{}

bool MeshProcessor::Extract(const MssgBuf* buf)
{
    // Comes from the buffer's own field, not from packet bytes, and reduces any non-zero key to 1
    // to fit the range 0 to 1.
    m_value = buf->m_dist_key != 0 ? 1 : 0;
    return true;
}

IsIPv6Processor::IsIPv6Processor()
    : IntProcessor("IsIPv6Processor", kPredIsIPv6, "IS_IPv6", 0, 1, kValueUnsigned)
{}

bool IsIPv6Processor::Extract(const MssgBuf* buf)
{
    // A packet that is not IPv6 is a valid answer here, so 0 comes with success, in contrast to
    // the IPv6 field processors, which fail.
    m_value = PacketBytes(buf).IsIpv6() ? 1 : 0;
    return true;
}

// The fast variants the registry makes.
template class FastMssgProcessor<IPv4SrcAddrProcessor, uint32_t>;
// The template's bodies live in this source file, so a combination used elsewhere needs its own
// line here to link. GetChild reads the value into a uint32_t, which limits the list to fields
// derived from IntProcessor.
template class FastMssgProcessor<IPv4DestAddrProcessor, uint32_t>;
template class FastMssgProcessor<IPv4SrcPortProcessor, uint32_t>;
template class FastMssgProcessor<IPv4DestPortProcessor, uint32_t>;
template class FastMssgProcessor<IPv6SrcPortProcessor, uint32_t>;
template class FastMssgProcessor<IPv6DestPortProcessor, uint32_t>;
template class FastMssgProcessor<IPv4TcpSrcPortProcessor, uint32_t>;
template class FastMssgProcessor<IPv4UdpSrcPortProcessor, uint32_t>;
template class FastMssgProcessor<IPv4TcpDestPortProcessor, uint32_t>;
template class FastMssgProcessor<IPv4UdpDestPortProcessor, uint32_t>;
template class FastMssgProcessor<IPv6TcpSrcPortProcessor, uint32_t>;
template class FastMssgProcessor<IPv6UdpSrcPortProcessor, uint32_t>;
template class FastMssgProcessor<IPv6TcpDestPortProcessor, uint32_t>;
template class FastMssgProcessor<IPv6UdpDestPortProcessor, uint32_t>;
// These fields fit in one byte, so they can use the direct table.
template class FastMssgProcessor<IPv4ProtocolProcessor, uint8_t>;
template class FastMssgProcessor<IPv6ProtocolProcessor, uint8_t>;
template class FastMssgProcessor<IPv4DscpProcessor, uint8_t>;
template class FastMssgProcessor<IPv6DscpProcessor, uint8_t>;
template class FastMssgProcessor<IPv4TosProcessor, uint8_t>;
template class FastMssgProcessor<IPv6TosProcessor, uint8_t>;
template class FastMssgProcessor<IPv4PrecedenceProcessor, uint8_t>;
template class FastMssgProcessor<IPv6PrecedenceProcessor, uint8_t>;
// A VLAN id has 12 bits and needs the hash: under the direct table's mask, 300 would fall on slot
// 44.
template class FastMssgProcessor<VlanIdProcessor, uint32_t>;

}  // namespace Corvane
