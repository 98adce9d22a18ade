// IpStats: the unit's IP statistics record, 17 counters that the statistics layers add to
// and that the tray status report carries (sums of the UDP, TCP and ICMP counters, and a
// copy of all 17). It lives here, beside the messages that carry it, so that the IP stack
// above and the messages below share one record.
#pragma once

#include <cstdint>

#include "messages/CEncodableItem.h"

namespace Corvane {

struct MssgBuf;

class IpStats : public CEncodableItem {
public:
    enum { kCounters = 17 };

    IpStats();

    // The 17 counters in order as u32 words, no header; fails at the first word that
    // fails.
    bool XdrProc(CXDR* xdr) override;
    bool Encode(CXDR* xdr) { return XdrProc(xdr); }
    using CEncodableItem::Encode;

    uint32_t GetTxFrames() const { return m_tx_udp_frames + m_tx_tcp_frames + m_tx_icmp_frames; }
    uint32_t GetRxFrames() const { return m_rx_udp_frames + m_rx_tcp_frames + m_rx_icmp_frames; }
    uint32_t GetTxBytes() const { return m_tx_udp_bytes + m_tx_tcp_bytes + m_tx_icmp_bytes; }
    uint32_t GetRxBytes() const { return m_rx_udp_bytes + m_rx_tcp_bytes + m_rx_icmp_bytes; }

    // Classification of a prefixed packet into the buffer's statistics words (ICMP, IGMP,
    // UDP, TCP and TCP with port 80 as source or destination: 1 and the IP length, the
    // buffer length less the prefix). Assigned, not added. Fields are read only when the
    // buffer holds them: the protocol byte needs the prefix and a 20-byte header, the ports
    // the whole header the IHL announces and 4 bytes behind it; otherwise the words of that
    // class stay unset.
    static void Classify(MssgBuf* buf);
    // Adds the buffer's words to the receive counters, only for a buffer marked as coming
    // from the satellite (flag bit 31).
    void AddReceived(const MssgBuf* buf);
    // Adds the buffer's words to the transmit counters.
    void AddTransmitted(const MssgBuf* buf);
    // The process-wide record the statistics layers fill.
    static IpStats& Process();

    bool operator==(const IpStats& other) const;
    bool operator!=(const IpStats& other) const { return !(*this == other); }

    uint32_t m_tx_udp_bytes;
    uint32_t m_tx_udp_frames;
    uint32_t m_tx_tcp_bytes;
    uint32_t m_tx_tcp_frames;
    uint32_t m_tx_icmp_bytes;
    uint32_t m_tx_icmp_frames;
    uint32_t m_rx_udp_bytes;
    uint32_t m_rx_udp_frames;
    uint32_t m_rx_tcp_bytes;
    uint32_t m_rx_tcp_frames;
    uint32_t m_rx_icmp_bytes;
    uint32_t m_rx_icmp_frames;
    uint32_t m_tx_http_bytes;
    uint32_t m_tx_http_frames;
    uint32_t m_rx_http_bytes;
    uint32_t m_rx_http_frames;
    uint32_t m_num_collects;
};

}  // namespace Corvane
