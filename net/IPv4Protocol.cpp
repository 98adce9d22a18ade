// The IPv4 demultiplexer of the satellite path and its ICMP intercept.
#include "net/IPv4Protocol.h"

#include <cstdlib>
#include <cstring>

#include "config/Options.h"
#include "messages/MssgBuf.h"
#include "runtime/ByteOrder.h"
#include "runtime/HexDump.h"
#include "runtime/PacketHeader.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

// Down and up, the two paths read the IP version nibble and the IPv4 protocol byte, count the
// packet and pick a handler slot; with no handler chosen the packet goes to the plain neighbour
// layer. The handlers share the demultiplexer's upper and lower neighbours, which the setters keep
// in step whatever the order of wiring. The ICMP intercept is itself such a handler: it checks a
// message on its way down, may report it to a callback, and either releases it or passes it on. A
// true result means the buffer was taken, a false one leaves it with the caller.
constexpr uint32_t kPrefix = MssgBuf::kLinkPrefix;
constexpr uint8_t kIcmp = 1;
constexpr uint8_t kIgmp = 2;
constexpr uint8_t kTcp = 6;
constexpr uint8_t kUdp = 17;
constexpr uint8_t kL2tp = 115;
constexpr uint32_t kProtocolByte = 9;
// Covers the more-fragments flag and the 13-bit offset but not the don't-fragment flag: 0x4000
// gives 0 (a whole packet), while 0x2000 (a first fragment) and 0x00B9 (a later one) do not.
constexpr uint16_t kFragmentBits = 0x3FFF;
constexpr uint8_t kUnreachable = 3;
constexpr uint8_t kFragmentationNeeded = 4;
constexpr uint32_t kIcmpHeader = 8;
const char kIcmpOwner[] = "IcmpV4Intercept::PushDown";

const ParamDefinition kIpv4Params[] = {
    {"ipv4_debug_level", ParamValue::Integer(0)},
};
// Rows must stay in the order of IPv4Protocol::Stat, because Increment and Count use the
// enumerator as the row index.
const ParamDefinition kIpv4Stats[IPv4Protocol::kStatCount] = {
    {"num_tx_tcp_pkts", ParamValue::Integer(0)},
    {"num_rx_tcp_pkts", ParamValue::Integer(0)},
    {"num_tx_udp_pkts", ParamValue::Integer(0)},
    {"num_rx_udp_pkts", ParamValue::Integer(0)},
    {"num_tx_icmp_pkts", ParamValue::Integer(0)},
    {"num_rx_igmp_pkts", ParamValue::Integer(0)},
    {"num_tx_pkts", ParamValue::Integer(0)},
    {"num_rx_pkts", ParamValue::Integer(0)},
    {"num_rx_tcp_compressed_pkts", ParamValue::Integer(0)},
    {"num_rx_udp_compressed_pkts", ParamValue::Integer(0)},
    {"num_rx_bad_pkts", ParamValue::Integer(0)},
    {"num_tx_ipv6", ParamValue::Integer(0)},
    {"num_rx_ipv6", ParamValue::Integer(0)},
    {"num_tx_l2tp_pkts", ParamValue::Integer(0)},
    {"num_rx_l2tp_pkts", ParamValue::Integer(0)},
};
// Read by position: GetWord(0) in IcmpV4Intercept::PushDown is this row, so a new parameter
// belongs after it.
const ParamDefinition kIcmpParams[] = {
    {"icmp_filter_bad_checksums", ParamValue::Integer(1)},
};
const ParamDefinition kIcmpStats[IcmpV4Intercept::kStatCount] = {
    {"PacketsChecksumFiltered", ParamValue::Integer(0)},
    {"PacketsBadChecksumPassthru", ParamValue::Integer(0)},
};

}  // namespace

IPv4Protocol::IPv4Protocol()
    : Protocol(string("IPV4", false)), m_params(1, m_param_values, kIpv4Params),
      m_stats(kStatCount, m_stat_values, kIpv4Stats)
{
    m_params.Reset();
    m_stats.Reset();
}

IPv4Protocol::~IPv4Protocol() = default;

// A null layer empties the slot, and its traffic then takes the plain path. The handler that was
// there before keeps the neighbours it was given.
void IPv4Protocol::SetHandler(Slot slot, Protocol* layer)
{
    m_handlers[slot] = layer;
    if (layer) {
        layer->SetUpper(m_upper);
        layer->SetLower(m_lower);
    }
}

// Handlers already in their slots learn of the new neighbour here, and later ones get it in
// SetHandler, so layers and handlers can be attached in either order.
void IPv4Protocol::SetUpper(Protocol* layer)
{
    for (Protocol* h : m_handlers)
        if (h)
            h->SetUpper(layer);
    Protocol::SetUpper(layer);
}

void IPv4Protocol::SetLower(Protocol* layer)
{
    for (Protocol* h : m_handlers)
        if (h)
            h->SetLower(layer);
    Protocol::SetLower(layer);
}

bool IPv4Protocol::ReloadGroup(const Group* group)
{
    // Defaults come first, so a key missing from the group returns to its default instead of
    // keeping the value of the previous load. A null group leaves the defaults alone.
    m_params.Reset();
    if (group)
        m_params.Load(group);
    return true;
}

bool IPv4Protocol::Reload(Options* options)
{
    return ReloadGroup(options ? options->FindGroup("IPV4", false) : nullptr);
}

void IPv4Protocol::SetBadPacketHook(CallbackBuffer* hook)
{
    m_bad_hook = hook;
}

// A count of 0 is off, -1 dumps without end, and a positive count falls by one per packet until it
// reaches 0. At most size bytes are shown, cut to the packet: size 64 with a 40-byte buffer dumps
// 40. A size of 0 or less still prints the text and uses up one count.
void IPv4Protocol::Dump(const char* text, MssgBuf* buf, int32_t* count, int32_t size)
{
    if (*count == 0 || *count < -1)
        return;
    PrintLevel(1, "%s", text);
    uint32_t n = size > 0 ? uint32_t(size) : 0;
    HexDumpToTrace(buf->Data(), n < buf->m_length ? n : buf->m_length);
    if (*count != -1)
        --*count;
}

bool IPv4Protocol::PushDown(MssgBuf* buf)
{
    Dump("PushDown\n", buf, &m_dump_down_count, m_dump_down_size);
    buf->m_flags |= MssgBuf::kFlagUnreliable;
    m_stats.Increment(kTxPkts);
    Protocol* handler = nullptr;
    const uint8_t* ip = buf->Data() + kPrefix;
    // The length is tested before the first IP byte is read; a buffer with nothing behind the
    // prefix gets version 0, which matches neither branch and goes on to the lower layer.
    int version = buf->m_length > kPrefix ? ip[0] >> 4 : 0;
    if (version == 4 && buf->m_length > kPrefix + kProtocolByte) {
        // IGMP has no case on this path, so it leaves through the lower layer even when an IGMP
        // handler is set.
        switch (ip[kProtocolByte]) {
        case kTcp:
            m_stats.Increment(kTxTcp);
            handler = m_handlers[kTcpSlot];
            break;
        case kUdp:
            m_stats.Increment(kTxUdp);
            handler = m_handlers[kUdpSlot];
            break;
        case kIcmp:
            m_stats.Increment(kTxIcmp);
            handler = m_handlers[kIcmpSlot];
            break;
        case kL2tp:
            m_stats.Increment(kTxL2tp);
            handler = m_handlers[kL2tpSlot];
            break;
        default:
            break;
        }
    } else if (version == 6) {
        m_stats.Increment(kTxIpv6);
    }
    // The handler's answer is final. There is no second try through the lower layer after a
    // refusal, since the handler may already have changed the buffer.
    if (handler)
        return handler->PushDown(buf);
    return Protocol::PushDown(buf);
}

bool IPv4Protocol::PushUp(MssgBuf* buf)
{
    Dump("PushUp\n", buf, &m_dump_up_count, m_dump_up_size);
    m_stats.Increment(kRxPkts);
    // Needed before ip[0] is read. The hook fires here as well as for an unknown nibble, and the
    // caller keeps the buffer in both cases.
    if (buf->m_length <= kPrefix) {
        m_stats.Increment(kRxBad);
        if (m_bad_hook.Get())
            m_bad_hook.Get()->Invoke();
        return false;
    }
    const uint8_t* ip = buf->Data() + kPrefix;
    Protocol* handler = nullptr;
    // The high nibble decides: a plain IPv4 header starting with 0x45 gives 4. The values 8 to 11
    // are compression marks in the same place, so they are matched before any IPv4 field is read.
    switch (ip[0] >> 4) {
    case 4:
        if (buf->m_length <= kPrefix + kProtocolByte)
            break;  // too short to name its protocol: no handler
        // ICMP has no case here, so replies go straight to the upper layer and the ICMP slot sees
        // traffic only on the way down.
        switch (ip[kProtocolByte]) {
        case kTcp:
            m_stats.Increment(kRxTcp);
            handler = m_handlers[kTcpSlot];
            break;
        case kUdp:
            m_stats.Increment(kRxUdp);
            handler = m_handlers[kUdpSlot];
            break;
        case kIgmp:
            m_stats.Increment(kRxIgmp);
            handler = m_handlers[kIgmpSlot];
            break;
        case kL2tp:
            m_stats.Increment(kRxL2tp);
            handler = m_handlers[kL2tpSlot];
            break;
        default:
            break;
        }
        break;
    case 6:
        m_stats.Increment(kRxIpv6);
        break;
    case 8:
        m_stats.Increment(kRxTcpCompressed);
        handler = m_handlers[kTcpSlot];
        break;
    case 9:
    case 10:
    case 11:
        m_stats.Increment(kRxUdpCompressed);
        handler = m_handlers[kUdpSlot];
        break;
    // An unknown nibble returns at once, so such a packet does not reach the upper layer.
    default:
        m_stats.Increment(kRxBad);
        if (m_bad_hook.Get())
            m_bad_hook.Get()->Invoke();
        return false;
    }
    if (handler)
        return handler->PushUp(buf);
    return Protocol::PushUp(buf);
}

void IPv4Protocol::PrintHandlers(Writable* out)
{
    // Indexed by Slot, so the names must follow the order of that enum.
    const char* names[kSlotCount] = {"TCP", "UDP", "ICMP", "IGMP", "L2TP"};
    for (int i = 0; i < kSlotCount; ++i) {
        // Full-width hexadecimal of the handler's address (0 for none).
        out->Printf("%s\t-> 0x%0*lX\n", names[i], int(sizeof(void*) * 2),
                    (unsigned long)(uintptr_t)m_handlers[i]);
    }
}

void IPv4Protocol::Command(Writable* out, int argc, const char* const* argv)
{
    // With no words an empty string is compared, which matches nothing and ends in the usage text.
    const char* word = argc > 0 ? argv[0] : "";
    if (strcmp(word, "stats") == 0) {
        m_stats.Command(out, argc - 1, argv + 1);
    } else if (strcmp(word, "params") == 0) {
        m_params.Command(out, argc - 1, argv + 1);
    } else if (strcmp(word, "mux") == 0) {
        PrintHandlers(out);
    } else if (strcmp(word, "dumpb") == 0 && argc == 4) {
        // "dumpb up 3 64" dumps the next three packets going up, 64 bytes each at most. A count
        // that is not a number parses as 0 and so turns the dump off; a direction other than up or
        // down changes nothing and prints nothing.
        int32_t count = int32_t(strtol(argv[2], nullptr, 10));
        int32_t size = int32_t(strtol(argv[3], nullptr, 10));
        if (strcmp(argv[1], "up") == 0) {
            m_dump_up_count = count;
            m_dump_up_size = size;
        } else if (strcmp(argv[1], "down") == 0) {
            m_dump_down_count = count;
            m_dump_down_size = size;
        }
    } else {
        out->Printf("Usage: stats|params|mux|dumpb {up|down} <count> <size>\r\n");
    }
}

IcmpV4Intercept::IcmpV4Intercept()
    : Protocol(string("IcmpV4Intercept", false)), m_params(1, m_param_values, kIcmpParams),
      m_stats(kStatCount, m_stat_values, kIcmpStats)
{
    m_params.Reset();
    m_stats.Reset();
}

IcmpV4Intercept::~IcmpV4Intercept() = default;

bool IcmpV4Intercept::Reload(const Group* group)
{
    m_params.Reset();
    if (group)
        m_params.Load(group);
    return true;
}

void IcmpV4Intercept::SetMtuCallback(CallbackBuffer1<ICMP_mtu_exceeded*>* callback)
{
    m_mtu_callback = callback;
}

void IcmpV4Intercept::Command(Writable* out, int argc, const char* const* argv)
{
    const char* word = argc > 0 ? argv[0] : "";
    if (strcmp(word, "stats") == 0)
        m_stats.Command(out, argc - 1, argv + 1);
    else if (strcmp(word, "params") == 0)
        m_params.Command(out, argc - 1, argv + 1);
    else
        out->Printf("Usage: stats|params\n");
}

// Works in stages: prove that the IPv4 packet is whole, verify the ICMP checksum, then look for a
// fragmentation-needed message that quotes a TCP header. Failing a length or type test sends the
// packet on; only a filtered checksum or a consuming callback ends it here.
bool IcmpV4Intercept::PushDown(MssgBuf* buf)
{
    buf->m_flags |= MssgBuf::kFlagUnreliable;
    // The checksum covers the IPv4 total length: filter only what the buffer holds whole.
    uint32_t length = buf->m_length;
    if (length < kPrefix + 20)
        return Protocol::PushDown(buf);
    uint8_t* ip = buf->Data() + kPrefix;
    uint32_t ihl = uint32_t(ip[0] & 0x0F) * 4;
    uint32_t total = LoadBe16(ip + 2);
    // With the usual 5-word header ihl is 20, so total must be at least 28. These tests must
    // precede VerifyIcmpChecksum, which gets only the header pointer and no buffer length.
    if (ihl < 20 || total < ihl + kIcmpHeader || total > length - kPrefix)
        return Protocol::PushDown(buf);
    if (!VerifyIcmpChecksum(ip)) {
        // The ICMP checksum covers the whole message, so a single fragment is expected to fail it.
        // Fragments therefore pass whatever the filter parameter says, and are counted as passed
        // through.
        bool fragment = (LoadBe16(ip + 6) & kFragmentBits) != 0;
        if (!fragment && m_params.GetWord(0) != 0) {
            m_stats.Increment(kChecksumFiltered);
            MssgBuf::Release(buf, kIcmpOwner);
            return true;
        }
        m_stats.Increment(kBadChecksumPassthru);
        return Protocol::PushDown(buf);
    }
    const uint8_t* icmp = ip + ihl;
    const uint8_t* quoted = icmp + kIcmpHeader;
    // Bytes of the original packet quoted behind the ICMP header: total 56 with a 20-byte header
    // leaves 28, a 20-byte quoted header and 8 bytes of TCP.
    uint32_t quoted_room = total - ihl - kIcmpHeader;
    // The room test stands before the protocol test so that quoted[9] is read only when a minimal
    // quoted header is there.
    if (icmp[0] == kUnreachable && icmp[1] == kFragmentationNeeded && quoted_room >= 20 &&
        quoted[kProtocolByte] == kTcp) {
        uint32_t quoted_ihl = uint32_t(quoted[0] & 0x0F) * 4;
        // A quoted header with options moves the ports: at 24 bytes, 28 bytes of room are just
        // enough for the two 16-bit ports.
        if (quoted_ihl >= 20 && quoted_room >= quoted_ihl + 4) {
            ICMP_mtu_exceeded report;
            report.key.vlan_id = LoadBe16(buf->Data()) & 0x0FFF;
            // Addresses and ports are copied in the direction of the quoted packet, so source is
            // the sender of the TCP segment that was too big, not the sender of this ICMP message.
            report.key.source = LoadBe32(quoted + 12);
            report.key.destination = LoadBe32(quoted + 16);
            report.key.source_port = LoadBe16(quoted + quoted_ihl);
            report.key.dest_port = LoadBe16(quoted + quoted_ihl + 2);
            report.mtu = LoadBe16(icmp + 6);
            report.consume = 0;
            // The report lives on the stack, so the callback may use the pointer only during the
            // call. With no callback set, consume stays 0 and the message goes on.
            if (m_mtu_callback.Get())
                m_mtu_callback.Get()->Invoke(&report);
            if (report.consume) {
                MssgBuf::Release(buf, kIcmpOwner);
                return true;
            }
        }
    }
    return Protocol::PushDown(buf);
}

}  // namespace Corvane
