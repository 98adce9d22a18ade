#include "messages/IpStats.h"

#include "messages/MssgBuf.h"
#include "runtime/ByteOrder.h"

namespace Corvane {

namespace {

// The counters in wire order.
uint32_t IpStats::*const kCounterFields[IpStats::kCounters] = {
    &IpStats::m_tx_udp_bytes,   &IpStats::m_tx_udp_frames,  &IpStats::m_tx_tcp_bytes,
    &IpStats::m_tx_tcp_frames,  &IpStats::m_tx_icmp_bytes,  &IpStats::m_tx_icmp_frames,
    &IpStats::m_rx_udp_bytes,   &IpStats::m_rx_udp_frames,  &IpStats::m_rx_tcp_bytes,
    &IpStats::m_rx_tcp_frames,  &IpStats::m_rx_icmp_bytes,  &IpStats::m_rx_icmp_frames,
    &IpStats::m_tx_http_bytes,  &IpStats::m_tx_http_frames, &IpStats::m_rx_http_bytes,
    &IpStats::m_rx_http_frames, &IpStats::m_num_collects,
};

}  // namespace

IpStats::IpStats()
    : m_tx_udp_bytes(0), m_tx_udp_frames(0), m_tx_tcp_bytes(0), m_tx_tcp_frames(0),
      m_tx_icmp_bytes(0), m_tx_icmp_frames(0), m_rx_udp_bytes(0), m_rx_udp_frames(0),
      m_rx_tcp_bytes(0), m_rx_tcp_frames(0), m_rx_icmp_bytes(0), m_rx_icmp_frames(0),
      m_tx_http_bytes(0), m_tx_http_frames(0), m_rx_http_bytes(0), m_rx_http_frames(0),
      m_num_collects(0)
{}

bool IpStats::XdrProc(CXDR* xdr)
{
    for (uint32_t IpStats::*counter : kCounterFields) {
        if (!xdr->XdrUInt(&(this->*counter)))
            return false;
    }
    return true;
}

bool IpStats::operator==(const IpStats& other) const
{
    for (uint32_t IpStats::*counter : kCounterFields) {
        if (this->*counter != other.*counter)
            return false;
    }
    return true;
}

namespace {
constexpr uint8_t kIcmp = 1, kIgmp = 2, kTcp = 6, kUdp = 17;
constexpr uint16_t kHttpPort = 80;
constexpr uint32_t kIpv4MinHeader = 20;

void Mark(MssgBuf* buf, int word, uint32_t length)
{
    buf->m_stats[word] = 1;
    buf->m_stats[word + 1] = length;
}
}  // namespace

void IpStats::Classify(MssgBuf* buf)
{
    if (buf->m_length < MssgBuf::kLinkPrefix + kIpv4MinHeader)
        return;
    const uint8_t* ip = buf->Data() + MssgBuf::kLinkPrefix;
    uint32_t length = buf->m_length - MssgBuf::kLinkPrefix;
    switch (ip[9]) {
    case kIcmp:
        Mark(buf, MssgBuf::kStatsIcmpPackets, length);
        break;
    case kIgmp:
        Mark(buf, MssgBuf::kStatsIgmpPackets, length);
        break;
    case kUdp:
        Mark(buf, MssgBuf::kStatsUdpPackets, length);
        break;
    case kTcp: {
        Mark(buf, MssgBuf::kStatsTcpPackets, length);
        uint32_t header = (ip[0] & 0x0F) * 4u;
        if (header >= kIpv4MinHeader && header + 4 <= length &&
            (LoadBe16(ip + header) == kHttpPort || LoadBe16(ip + header + 2) == kHttpPort))
            Mark(buf, MssgBuf::kStatsHttpPackets, length);
        break;
    }
    default:
        break;
    }
}

void IpStats::AddReceived(const MssgBuf* buf)
{
    if (!(buf->m_flags & MssgBuf::kFlagCountStats))
        return;
    const uint32_t* w = buf->m_stats;
    m_rx_icmp_frames += w[MssgBuf::kStatsIcmpPackets];
    m_rx_icmp_bytes += w[MssgBuf::kStatsIcmpBytes];
    m_rx_udp_frames += w[MssgBuf::kStatsUdpPackets];
    m_rx_udp_bytes += w[MssgBuf::kStatsUdpBytes];
    m_rx_tcp_frames += w[MssgBuf::kStatsTcpPackets];
    m_rx_tcp_bytes += w[MssgBuf::kStatsTcpBytes];
    m_rx_http_frames += w[MssgBuf::kStatsHttpPackets];
    m_rx_http_bytes += w[MssgBuf::kStatsHttpBytes];
}

void IpStats::AddTransmitted(const MssgBuf* buf)
{
    const uint32_t* w = buf->m_stats;
    m_tx_icmp_frames += w[MssgBuf::kStatsIcmpPackets];
    m_tx_icmp_bytes += w[MssgBuf::kStatsIcmpBytes];
    m_tx_udp_frames += w[MssgBuf::kStatsUdpPackets];
    m_tx_udp_bytes += w[MssgBuf::kStatsUdpBytes];
    m_tx_tcp_frames += w[MssgBuf::kStatsTcpPackets];
    m_tx_tcp_bytes += w[MssgBuf::kStatsTcpBytes];
    m_tx_http_frames += w[MssgBuf::kStatsHttpPackets];
    m_tx_http_bytes += w[MssgBuf::kStatsHttpBytes];
}

IpStats& IpStats::Process()
{
    static IpStats record;
    return record;
}

}  // namespace Corvane
