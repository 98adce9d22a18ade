#include "messages/IpStats.h"

namespace Corvane {

namespace {

// The counters in wire order.
uint32_t IpStats::* const kCounterFields[IpStats::kCounters] = {
    &IpStats::m_tx_udp_bytes,  &IpStats::m_tx_udp_frames,  &IpStats::m_tx_tcp_bytes,
    &IpStats::m_tx_tcp_frames, &IpStats::m_tx_icmp_bytes,  &IpStats::m_tx_icmp_frames,
    &IpStats::m_rx_udp_bytes,  &IpStats::m_rx_udp_frames,  &IpStats::m_rx_tcp_bytes,
    &IpStats::m_rx_tcp_frames, &IpStats::m_rx_icmp_bytes,  &IpStats::m_rx_icmp_frames,
    &IpStats::m_tx_http_bytes, &IpStats::m_tx_http_frames, &IpStats::m_rx_http_bytes,
    &IpStats::m_rx_http_frames, &IpStats::m_num_collects,
};

}  // namespace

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

bool IpStats::XdrProc(CXDR* xdr) {
    for (uint32_t IpStats::*counter : kCounterFields) {
        if (!xdr->XdrUInt(&(this->*counter))) return false;
    }
    return true;
}

bool IpStats::operator==(const IpStats& other) const {
    for (uint32_t IpStats::*counter : kCounterFields) {
        if (this->*counter != other.*counter) return false;
    }
    return true;
}

}  // namespace Corvane
