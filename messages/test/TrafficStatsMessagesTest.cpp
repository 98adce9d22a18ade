// The traffic statistics messages: records coded with and without their header, fields
// that depend on the version, collections that impose their version, tunnel statistics.
#include <gtest/gtest.h>

#include <vector>

#include "messages/DVBS2_HLCTunnelStatsMsg.h"
#include "messages/IpStatMsgs.h"
#include "messages/IpStats.h"
#include "messages/MssgBuf.h"
#include "messages/OTAStatMsgs.h"
#include "messages/test/WireFixture.h"
#include "runtime/Mem.h"

namespace {

using Corvane::IpStats;
using Corvane::MssgBuf;

// A buffer's per-protocol words add into the record's sums of its direction: received only
// when marked for counting, sent always. IGMP has no sum of its own.
TEST(TrafficStatsMessagesTest, IpStatisticsAddEachWordToItsDirection)
{
    struct Case {
        int word;
        uint32_t IpStats::*rx;
        uint32_t IpStats::*tx;
    } cases[] = {
        {MssgBuf::kStatsIcmpPackets, &IpStats::m_rx_icmp_frames, &IpStats::m_tx_icmp_frames},
        {MssgBuf::kStatsIcmpBytes, &IpStats::m_rx_icmp_bytes, &IpStats::m_tx_icmp_bytes},
        {MssgBuf::kStatsUdpPackets, &IpStats::m_rx_udp_frames, &IpStats::m_tx_udp_frames},
        {MssgBuf::kStatsUdpBytes, &IpStats::m_rx_udp_bytes, &IpStats::m_tx_udp_bytes},
        {MssgBuf::kStatsTcpPackets, &IpStats::m_rx_tcp_frames, &IpStats::m_tx_tcp_frames},
        {MssgBuf::kStatsTcpBytes, &IpStats::m_rx_tcp_bytes, &IpStats::m_tx_tcp_bytes},
        {MssgBuf::kStatsHttpPackets, &IpStats::m_rx_http_frames, &IpStats::m_tx_http_frames},
        {MssgBuf::kStatsHttpBytes, &IpStats::m_rx_http_bytes, &IpStats::m_tx_http_bytes},
    };
    MssgBuf* buf = MssgBuf::Allocate("test", MssgBuf::kDefaultHeadroom);
    ASSERT_NE(buf, nullptr);
    for (int w = 0; w < MssgBuf::kStatsWords; ++w)
        buf->m_stats[w] = 100u + w;
    IpStats stats;
    stats.AddReceived(buf);  // not marked: nothing
    buf->m_flags |= MssgBuf::kFlagCountStats;
    stats.AddReceived(buf);
    stats.AddReceived(buf);
    stats.AddTransmitted(buf);
    for (const Case& c : cases) {
        EXPECT_EQ(stats.*c.rx, 2 * (100u + c.word)) << c.word;
        EXPECT_EQ(stats.*c.tx, 100u + c.word) << c.word;
    }
    MssgBuf::Release(buf, "test");
}

TEST(TrafficStatsMessagesTest, IpRecordsAndTheirCollection)
{
    IpStatDataMsg record(0xfffe);
    record.m_word = 1;
    record.m_counters[13] = 0x01020304;
    Bytes wire = Encode(record);
    ASSERT_EQ(wire.size(), 68u);
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 12),
              (Bytes{0, 0, 0x01, 0x91, 0, 0, 0xff, 0xfe, 0, 0, 0, 1}));
    EXPECT_EQ(Bytes(wire.end() - 4, wire.end()), (Bytes{1, 2, 3, 4}));

    IpStatCollectMsg empty;
    empty.m_word1 = 1;
    empty.m_word2 = 2;
    empty.m_short1 = 3;
    empty.m_short2 = 4;
    empty.m_value = -1;
    EXPECT_EQ(Encode(empty), (Bytes{0, 0, 0x01, 0x92, 0, 0, 0, 1, 0, 0, 0,    2,    0,    0,
                                    0, 3, 0,    0,    0, 4, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}));

    // The sender may choose the type; each record takes 64 bytes, without its header.
    IpStatCollectMsg collection(777);
    collection.m_records.AddTail(record);
    collection.m_records.AddTail(IpStatDataMsg(5));
    wire = Encode(collection);
    ASSERT_EQ(wire.size(), 28u + 2 * 64);
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 4), (Bytes{0, 0, 0x03, 0x09}));
    EXPECT_EQ(Bytes(wire.begin() + 28, wire.begin() + 32), (Bytes{0, 0, 0xff, 0xfe}));
    IpStatCollectMsg back;
    ASSERT_TRUE(DecodeInto(back, wire));
    EXPECT_TRUE(back == collection);
    EXPECT_EQ(back.GetType(), 777);

    IpStatCollectMsg copy(back);
    EXPECT_TRUE(copy == back);
    copy = empty;
    EXPECT_TRUE(copy == empty);
    EXPECT_EQ(copy.m_records.Count(), 0);

    // A count above the records present fails and keeps the records decoded before.
    wire[23] = 3;
    IpStatCollectMsg partial;
    EXPECT_FALSE(DecodeInto(partial, wire));
    EXPECT_EQ(partial.m_records.Count(), 2);
}

TEST(TrafficStatsMessagesTest, OverTheAirRecordsByVersion)
{
    struct Case {
        uint16_t version;
        size_t cast_bytes;
        size_t ota_bytes;
    } cases[] = {{0, 12, 36}, {1, 12, 36}, {2, 16, 40}, {3, 124, 40}, {4, 12, 40}};
    for (const Case& c : cases) {
        OTACastStatDataMsg cast;
        cast.SetVersion(c.version);
        cast.m_count = 7;
        cast.m_counters[27] = 9;
        Bytes wire = Encode(cast);
        EXPECT_EQ(wire.size(), c.cast_bytes) << c.version;
        OTACastStatDataMsg cast_back;
        ASSERT_TRUE(DecodeInto(cast_back, wire));
        EXPECT_EQ(cast_back.m_count, c.version == 2 ? 7u : 0u);
        EXPECT_EQ(cast_back.m_counters[27], c.version == 3 ? 9u : 0u);

        OTAStatDataMsg ota;
        ota.SetVersion(c.version);
        ota.m_signed_value = -3;
        wire = Encode(ota);
        EXPECT_EQ(wire.size(), c.ota_bytes) << c.version;
        OTAStatDataMsg ota_back;
        ASSERT_TRUE(DecodeInto(ota_back, wire));
        EXPECT_EQ(ota_back.m_signed_value, c.version >= 2 ? -3 : 0);
    }
}

TEST(TrafficStatsMessagesTest, TheCollectionVersionDecidesItsRecordsFields)
{
    OTAStatCollectMsg collection;
    collection.SetVersion(3);
    OTACastStatDataMsg cast;  // its own version 0 does not count
    cast.m_counters[0] = 11;
    collection.m_cast_records1.AddTail(cast);
    Bytes wire = Encode(collection);
    EXPECT_EQ(wire.size(), 4u + 20 + 4 + 120 + 4 + 4);
    EXPECT_EQ(collection.m_cast_records1.First()->Value().GetVersion(), 3);

    OTAStatCollectMsg back;
    ASSERT_TRUE(DecodeInto(back, wire));
    EXPECT_TRUE(back == collection);
    ExpectEveryCutRefused<OTAStatCollectMsg>(wire);
    EXPECT_EQ(back.m_cast_records1.First()->Value().m_counters[0], 11u);

    OTAStatCollectMsg v2(999);
    v2.SetVersion(2);
    v2.m_cast_records2.AddTail(OTACastStatDataMsg());
    v2.m_ota_records.AddTail(OTAStatDataMsg());
    wire = Encode(v2);
    EXPECT_EQ(wire.size(), 4u + 20 + 4 + 4 + 12 + 4 + 36);
    OTAStatCollectMsg v2_back;
    ASSERT_TRUE(DecodeInto(v2_back, wire));
    EXPECT_TRUE(v2_back == v2);
    OTAStatCollectMsg copy(v2_back);
    EXPECT_TRUE(copy == v2);
}

TEST(TrafficStatsMessagesTest, TunnelStatistics)
{
    DVBS2_HLCTunnelStatsMsg m;
    m.m_value = -1;
    m.m_fixed_entries[27].words[9] = 0x0a0b0c0d;
    Bytes wire = Encode(m);
    ASSERT_EQ(wire.size(), 1156u);
    EXPECT_EQ(Bytes(wire.end() - 8, wire.end()), (Bytes{0x0a, 0x0b, 0x0c, 0x0d, 0, 0, 0, 0}));
    // The fields left alone code as 0.
    EXPECT_EQ(Bytes(wire.begin() + 4, wire.begin() + 36),
              Concat({Word(0), Word(0xffffffff), Word(0), Word(0), Word(0), Word(0), Word(0),
                      Word(0)}));

    DVBS2_HLCTunnelStatsMsg::KeyedEntry entry;
    entry.words[0] = 42;
    entry.words[6] = 7;
    m.AddEntry(entry);
    entry.words[0] = 43;
    m.AddEntry(entry);
    wire = Encode(m);
    ASSERT_EQ(wire.size(), 1156u + 2 * 28);

    DVBS2_HLCTunnelStatsMsg back;
    back.AddEntry(entry);  // replaced by the decoded entries
    ASSERT_TRUE(DecodeInto(back, wire));
    EXPECT_TRUE(back == m);
    ASSERT_NE(back.FindEntry(43), nullptr);
    EXPECT_EQ(back.FindEntry(43)->words[6], 7u);
    EXPECT_EQ(back.FindEntry(44), nullptr);
    DVBS2_HLCTunnelStatsMsg copy(back);
    EXPECT_TRUE(copy == m);

    // A keyed count above the entries present fails, keeping the entries before.
    wire[1155] = 3;
    DVBS2_HLCTunnelStatsMsg partial;
    EXPECT_FALSE(DecodeInto(partial, wire));
    EXPECT_EQ(partial.GetKeyedEntries().size(), 2u);
}

// Every field against its table, neighbours distinct: the tunnel statistics' scalar words and
// the over-the-air records' identifier and word.
TEST(TrafficStatsMessagesTest, FieldsInTheirOrder)
{
    DVBS2_HLCTunnelStatsMsg tunnel;
    tunnel.m_word1 = 0x11;
    tunnel.m_value = -2;
    tunnel.m_word2 = 0x33;
    tunnel.m_short = 0x4444;
    tunnel.m_word3 = 0x55;
    tunnel.m_word4 = 0x66;
    tunnel.m_word5 = 0x77;
    tunnel.m_fixed_entries[0].words[0] = 0x88;
    Bytes wire = Encode(tunnel);
    ASSERT_EQ(wire.size(), 1156u);
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 36),
              Concat({Word(0x00000514), Word(0x11), Word(0xfffffffe), Word(0x33), Word(0x4444),
                      Word(0x55), Word(0x66), Word(0x77), Word(0x88)}));
    DVBS2_HLCTunnelStatsMsg tunnel_back;
    ASSERT_TRUE(DecodeInto(tunnel_back, wire));
    EXPECT_TRUE(tunnel_back == tunnel);

    OTACastStatDataMsg cast;
    cast.SetVersion(2);
    cast.m_id = 0x0102;
    cast.m_word = 0x0a0b0c0d;
    cast.m_count = 0x33;
    const Bytes cast_wire = Concat({Word(0x00020193), Word(0x0102), Word(0x0a0b0c0d), Word(0x33)});
    EXPECT_EQ(Encode(cast), cast_wire);
    OTACastStatDataMsg cast_back;
    ASSERT_TRUE(DecodeInto(cast_back, cast_wire));
    EXPECT_TRUE(cast_back == cast);

    OTAStatDataMsg ota;
    ota.SetVersion(2);
    ota.m_id = 0x0102;
    ota.m_word = 0x0a0b0c0d;
    for (uint32_t i = 0; i < 6; ++i)
        ota.m_counters[i] = 0x20 + i;
    ota.m_signed_value = -7;
    const Bytes ota_wire = Concat({Word(0x00020194), Word(0x0102), Word(0x0a0b0c0d), Word(0x20),
                                   Word(0x21), Word(0x22), Word(0x23), Word(0x24), Word(0x25),
                                   Word(0xfffffff9)});
    EXPECT_EQ(Encode(ota), ota_wire);
    OTAStatDataMsg ota_back;
    ASSERT_TRUE(DecodeInto(ota_back, ota_wire));
    EXPECT_TRUE(ota_back == ota);
}

}  // namespace
