#include "net/core/StatsLayers.h"

#include <gtest/gtest.h>

#include "messages/CXDR.h"
#include "messages/IpStats.h"
#include "net/core/test/LayerFixtures.h"
#include "net/core/test/PoolBooks.h"

using namespace Corvane;

namespace {

class StatsLayersTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        IpStats::Process() = IpStats();
    }
};

TEST_F(StatsLayersTest, ClassificationByProtocolAndPort)
{
    struct Case {
        const char* what;
        Bytes packet;
        int word;  // -1: none
        bool http;
    } cases[] = {
        {"icmp", Ipv4Packet(1, 8), MssgBuf::kStatsIcmpPackets, false},
        {"igmp", Ipv4Packet(2, 8), MssgBuf::kStatsIgmpPackets, false},
        {"udp", Ipv4Packet(17, 8, 80, 80), MssgBuf::kStatsUdpPackets, false},
        {"tcp to 80", Ipv4Packet(6, 8, 1024, 80), MssgBuf::kStatsTcpPackets, true},
        {"tcp from 80", Ipv4Packet(6, 8, 80, 1024), MssgBuf::kStatsTcpPackets, true},
        {"tcp other", Ipv4Packet(6, 8, 1024, 8080), MssgBuf::kStatsTcpPackets, false},
        {"gre", Ipv4Packet(47, 8), -1, false},
        // Too short for a header: left unclassified.
        {"19-byte header",
         [] {
             Bytes b = Ipv4Packet(6, 8);
             b.resize(23);
             return b;
         }(),
         -1, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        MssgBuf* buf = BufferWith(c.packet);
        IpStats::Classify(buf);
        IpStats::Classify(buf);  // assigned, not added
        for (int w = 0; w < MssgBuf::kStatsWords; w += 2) {
            bool set = w == c.word || (c.http && w == MssgBuf::kStatsHttpPackets);
            EXPECT_EQ(buf->m_stats[w], set ? 1u : 0u) << w;
            EXPECT_EQ(buf->m_stats[w + 1], set ? c.packet.size() - 4 : 0u) << w;
        }
        MssgBuf::Release(buf, "test");
    }
}

TEST_F(StatsLayersTest, TcpPortsAreReadOnlyWhenPresent)
{
    // A header announcing 15 words (60 bytes) of which the buffer holds 24: the ports
    // behind it are not read, whatever stale bytes lie there.
    Bytes packet = Ipv4Packet(6, 0, 80, 80);
    packet[4] = 0x4F;
    MssgBuf* buf = BufferWith(packet);
    memset(buf->Data() + buf->m_length, 0, 64);  // stale zeros that are not port 80
    StoreBe16(buf->Data() + 4 + 60, 80);
    IpStats::Classify(buf);
    EXPECT_EQ(buf->m_stats[MssgBuf::kStatsTcpPackets], 1u);
    EXPECT_EQ(buf->m_stats[MssgBuf::kStatsHttpPackets], 0u);
    MssgBuf::Release(buf, "test");
}

TEST_F(StatsLayersTest, ReceivedCountOnlyFromTheSatelliteAndSentOnlyWhenPulled)
{
    UpperStatsLayer upper;
    LowerStatsLayer lower;
    Recorder top, link;
    top.SetLower(&upper);
    upper.SetUpper(&top);
    upper.SetLower(&lower);
    lower.SetUpper(&upper);
    lower.SetLower(&link);

    // Up from the satellite through both layers: counted.
    ASSERT_TRUE(lower.PushUp(BufferWith(Ipv4Packet(6, 960, 1024, 80))));
    IpStats& s = IpStats::Process();
    EXPECT_EQ(s.m_rx_tcp_frames, 1u);
    EXPECT_EQ(s.m_rx_tcp_bytes, 1000u);
    EXPECT_EQ(s.m_rx_http_frames, 1u);
    EXPECT_EQ(s.m_rx_http_bytes, 1000u);
    // Into the upper layer without the mark: not counted.
    ASSERT_TRUE(upper.PushUp(BufferWith(Ipv4Packet(17, 10))));
    EXPECT_EQ(s.m_rx_udp_frames, 0u);

    // Down: classified on the way, counted only when pulled.
    ASSERT_TRUE(upper.PushDown(BufferWith(Ipv4Packet(17, 10))));
    EXPECT_EQ(s.m_tx_udp_frames, 0u);
    MssgBuf* queued = BufferWith(Ipv4Packet(17, 10));
    IpStats::Classify(queued);
    top.Offer(queued);
    MssgBuf* pulled = lower.PullDown(nullptr);
    ASSERT_EQ(pulled, queued);
    EXPECT_TRUE(pulled->m_flags & MssgBuf::kFlagCountStats);
    EXPECT_EQ(s.m_tx_udp_frames, 1u);
    EXPECT_EQ(s.m_tx_udp_bytes, 38u);
    MssgBuf::Release(pulled, "test");
    EXPECT_EQ(s.GetTxFrames(), 1u);
}

TEST_F(StatsLayersTest, RecordCodesAs68Bytes)
{
    IpStats record;
    record.m_rx_udp_frames = 2;
    uint8_t bytes[80] = {};
    CXDR xdr(CXDR::XDR_ENCODE, bytes, sizeof bytes);
    ASSERT_TRUE(record.XdrProc(&xdr));
    EXPECT_EQ(xdr.GetPosition(), 68u);
    for (int i = 0; i < 68; ++i)
        EXPECT_EQ(bytes[i], i == 31 ? 2 : 0) << i;
}

}  // namespace
