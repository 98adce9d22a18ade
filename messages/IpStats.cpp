#include "messages/IpStats.h"

namespace Corvane {

IpStats::IpStats()
    : m_tx_udp_bytes(0),
      m_tx_udp_frames(0),
      m_tx_tcp_bytes(0),
      m_tx_tcp_frames(0),
      m_tx_icmp_bytes(0),
      m_tx_icmp_frames(0),
      m_rx_udp_bytes(0),
      m_rx_udp_frames(0),
      m_rx_tcp_bytes(0),
      m_rx_tcp_frames(0),
      m_rx_icmp_bytes(0),
      m_rx_icmp_frames(0),
      m_tx_http_bytes(0),
      m_tx_http_frames(0),
      m_rx_http_bytes(0),
      m_rx_http_frames(0),
      m_num_collects(0) {}

const uint32_t* IpStats::Counter(int index) const {
    const uint32_t* const counters[kCounters] = {
        &m_tx_udp_bytes,  &m_tx_udp_frames,  &m_tx_tcp_bytes,   &m_tx_tcp_frames,
        &m_tx_icmp_bytes, &m_tx_icmp_frames, &m_rx_udp_bytes,   &m_rx_udp_frames,
        &m_rx_tcp_bytes,  &m_rx_tcp_frames,  &m_rx_icmp_bytes,  &m_rx_icmp_frames,
        &m_tx_http_bytes, &m_tx_http_frames, &m_rx_http_bytes,  &m_rx_http_frames,
        &m_num_collects,
    };
    return counters[index];
}

uint32_t* IpStats::Counter(int index) {
    return const_cast<uint32_t*>(static_cast<const IpStats*>(this)->Counter(index));
}

bool IpStats::XdrProc(CXDR* xdr) {
    for (int i = 0; i < kCounters; ++i) {
        if (!xdr->XdrUInt(Counter(i))) return false;
    }
    return true;
}

bool IpStats::operator==(const IpStats& other) const {
    for (int i = 0; i < kCounters; ++i) {
        if (*Counter(i) != *other.Counter(i)) return false;
    }
    return true;
}

}  // namespace Corvane
