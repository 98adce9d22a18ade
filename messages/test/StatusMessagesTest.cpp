// The status and statistics messages: the tray status report, the Ethernet statistics,
// the exception records and the keep-alive statistics.
#include <gtest/gtest.h>

#include <vector>

#include "messages/EthernetStatsMsgs.h"
#include "messages/ExceptionRecordMsgs.h"
#include "messages/NmsKeepAliveStatsMsg.h"
#include "messages/SystemTrayRspMsg.h"
#include "messages/test/WireFixture.h"
#include "runtime/Mem.h"

namespace {

Bytes At(const Bytes& b, size_t offset, size_t n)
{
    return Bytes(b.begin() + offset, b.begin() + offset + n);
}

uint32_t WordAt(const Bytes& b, size_t offset)
{
    return uint32_t(b[offset]) << 24 | uint32_t(b[offset + 1]) << 16 |
           uint32_t(b[offset + 2]) << 8 | b[offset + 3];
}

TEST(StatusMessagesTest, TrayReportLayoutAtVersionOne)
{
    SystemTrayRspMsg report;
    report.SetAssemblyPartNumber("1037-01");
    report.SetSerialNumber(4294967295u);
    Bytes wire = Encode(report);
    ASSERT_EQ(wire.size(), 744u);
    EXPECT_EQ(At(wire, 0, 4), (Bytes{0, 1, 0, 0x4b}));
    // Field 19: the empty software version, then 0xFF to its width.
    Bytes version(32, 0xff);
    version[0] = 0;
    EXPECT_EQ(At(wire, 76, 32), version);
    // The records: satellite modem at 120, Ethernet at 340, modem parameters with their
    // own header at 484 (their receive frequency two words on), IP statistics at 596.
    EXPECT_EQ(WordAt(wire, 484), 1u);
    EXPECT_EQ(WordAt(wire, 484 + 24), 1325000000u);
    EXPECT_EQ(WordAt(wire, 592), 0u);  // last word of the modem parameters
    // Field 34 (beam value 999.0) and 35, 36 (map cells 256).
    EXPECT_EQ(At(wire, 692, 12), (Bytes{0x44, 0x79, 0xc0, 0, 0, 0, 1, 0, 0, 0, 1, 0}));
    // Fields 40 and 41: texts with their NUL, then 0xFF.
    EXPECT_EQ(At(wire, 716, 16), (Bytes{'1', '0', '3', '7', '-', '0', '1', 0, 0xff, 0xff, 0xff,
                                        0xff, 0xff, 0xff, 0xff, 0xff}));
    EXPECT_EQ(At(wire, 732, 12),
              (Bytes{'4', '2', '9', '4', '9', '6', '7', '2', '9', '5', 0, 0xff}));

    SystemTrayRspMsg back(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_TRUE(back == report);
    EXPECT_STREQ(back.GetSerialNumber().Text(), "4294967295");
    EXPECT_EQ(back.GetBeamValue(), 999.0f);
    for (size_t n = 0; n < wire.size(); n += 4) {
        SystemTrayRspMsg cut;
        EXPECT_FALSE(DecodeInto(cut, wire, n)) << n;
    }
}

// The report's scalar fields all distinct (field k holds 0x100 + k, each flag 1), each at its
// word: fields 1-18 from byte 4, 20-22 from byte 108, 27-39 from byte 664.
TEST(StatusMessagesTest, TrayReportScalarFieldsInTheirOrder)
{
    SystemTrayRspMsg report;
    report.m_in_network = true;
    report.m_state_duration = 0x102;
    report.m_tx_bit_rate = 0x103;
    report.m_rx_bit_rate = 0x104;
    report.m_tx_frames = 0x105;
    report.m_rx_frames = 0x106;
    report.m_tx_bytes = 0x107;
    report.m_rx_bytes = 0x108;
    report.m_snr = 0x109;
    report.m_network_led_code = 0x10a;
    report.m_temperature_state = 0x10b;
    report.m_tdm_lost_count = 0x10c;
    report.m_rx_power = 0x10d;
    report.m_status_valid = true;
    report.m_tx_synth_locked = false;
    report.m_tx_dc_current_good = true;
    report.m_temperature = 0x111;
    report.m_device_id = 0x112;
    report.m_reserved = 0x114;
    report.m_tick = 0x115;
    report.m_tx_power_bits = 0x116;
    report.m_network_led_state = 0x11b;
    report.m_status_led_state = 0x11c;
    report.m_tx_led_state = 0x11d;
    report.m_rx_led_state = 0x11e;
    report.m_upstream_code = static_cast<SystemTrayRspMsg::UpstreamCode>(0x11f);
    report.m_beam_state = 0x120;
    report.m_lnb_voltage_present = true;
    report.m_beam_value_bits = 0x122;
    report.m_map_cell_value1 = 0x123;
    report.m_map_cell_value2 = 0x124;
    report.m_beam_state_high = 0x125;
    report.m_antenna_client_status = 0x126;
    report.m_stored_uptime = 0x127;
    Bytes wire = Encode(report);
    ASSERT_EQ(wire.size(), 744u);
    auto expect = [](uint32_t field) -> uint32_t {
        if (field == 1 || field == 14 || field == 16 || field == 33)
            return 1;
        return field == 15 ? 0 : 0x100 + field;
    };
    for (uint32_t field = 1; field <= 18; ++field)
        EXPECT_EQ(WordAt(wire, 4 * field), expect(field)) << field;
    for (uint32_t field = 20; field <= 22; ++field)
        EXPECT_EQ(WordAt(wire, 108 + 4 * (field - 20)), expect(field)) << field;
    for (uint32_t field = 27; field <= 39; ++field)
        EXPECT_EQ(WordAt(wire, 664 + 4 * (field - 27)), expect(field)) << field;

    SystemTrayRspMsg back;
    ASSERT_TRUE(DecodeInto(back, wire));
    EXPECT_TRUE(back == report);
    EXPECT_EQ(back.m_tx_frames, 0x105u);
    EXPECT_EQ(back.m_stored_uptime, 0x127u);
}

TEST(StatusMessagesTest, TrayReportFieldsLandAtTheirOffsets)
{
    SystemTrayRspMsg report;
    report.m_in_network = true;
    report.m_temperature = -5;
    report.m_device_id = 0x01020304;
    report.SetSoftwareVersion("12.1.0.3");
    report.SetTxPower(-1.5f);
    report.m_sat_modem_stats.m_counters[SatModemStats::kRxBuffersReceived] = 6;
    report.m_ethernet_stats.m_counters[EthernetStats::kRxPackets] = 10;
    report.m_ip_stats.m_num_collects = 17;
    report.m_network_led_state = 1;
    report.m_upstream_code = static_cast<SystemTrayRspMsg::UpstreamCode>(3);
    report.m_stored_uptime = 39;
    Bytes wire = Encode(report);
    EXPECT_EQ(WordAt(wire, 4), 1u);
    EXPECT_EQ(WordAt(wire, 4 + 16 * 4), 0xfffffffbu);
    EXPECT_EQ(WordAt(wire, 72), 0x01020304u);
    EXPECT_EQ(At(wire, 76, 10), (Bytes{'1', '2', '.', '1', '.', '0', '.', '3', 0, 0xff}));
    EXPECT_EQ(WordAt(wire, 116), 0xbfc00000u);   // -1.5f
    EXPECT_EQ(WordAt(wire, 120 + 5 * 4), 6u);    // word 6 of the modem statistics
    EXPECT_EQ(WordAt(wire, 384), 10u);           // word 12 of the Ethernet statistics
    EXPECT_EQ(WordAt(wire, 596 + 16 * 4), 17u);  // last IP counter
    EXPECT_EQ(WordAt(wire, 664), 1u);            // network LED state
    EXPECT_EQ(WordAt(wire, 680), 3u);            // upstream code
    EXPECT_EQ(WordAt(wire, 712), 39u);           // stored uptime

    SystemTrayRspMsg back;
    ASSERT_TRUE(DecodeInto(back, wire));
    EXPECT_TRUE(back == report);
    EXPECT_STREQ(back.GetSoftwareVersion().Text(), "12.1.0.3");
    EXPECT_EQ(back.GetTxPower(), -1.5f);
}

TEST(StatusMessagesTest, TrayReportAtVersionZeroLacksLedAndUpstreamWords)
{
    SystemTrayRspMsg report;
    report.m_network_led_state = 1;
    report.m_upstream_code = static_cast<SystemTrayRspMsg::UpstreamCode>(2);
    report.m_beam_state = 32;
    report.SetVersion(0);
    Bytes wire = Encode(report);
    ASSERT_EQ(wire.size(), 724u);
    EXPECT_EQ(WordAt(wire, 664), 32u);  // field 32 follows the IP statistics

    // Decoded at version 0: the LED words keep their constructor values, the upstream
    // code is 0 whatever the object held.
    SystemTrayRspMsg back;
    back.m_upstream_code = static_cast<SystemTrayRspMsg::UpstreamCode>(1);
    ASSERT_TRUE(DecodeInto(back, wire));
    EXPECT_EQ(back.GetVersion(), 0);
    EXPECT_EQ(back.m_network_led_state, 0u);
    EXPECT_EQ(back.m_upstream_code, 0);
    EXPECT_EQ(back.m_beam_state, 32u);

    // A later version does not carry them either.
    report.SetVersion(2);
    EXPECT_EQ(Encode(report).size(), 724u);
}

TEST(StatusMessagesTest, EthernetStatisticsMessages)
{
    EthernetStats stats;
    stats.m_counters[0] = 1;
    stats.m_counters[35] = 36;
    EthernetStatsRspMsg answer;
    answer.SetStats(stats);
    Bytes wire = Encode(answer);
    ASSERT_EQ(wire.size(), 4u + 36 * 4);
    EXPECT_EQ(WordAt(wire, 0), 41u);
    EXPECT_EQ(WordAt(wire, 4), 1u);
    EXPECT_EQ(WordAt(wire, 144), 36u);
    EthernetStatsRspMsg back;
    ASSERT_TRUE(DecodeInto(back, wire));
    EXPECT_TRUE(back.GetStats() == stats);

    struct Case {
        Message* message;
        uint32_t header;
    };
    EthernetStatsReqMsg request;
    ResetEthernetStatsReqMsg reset;
    SystemTrayReqMsg tray;
    ResetSystemTrayReqMsg reset_tray;
    ExceptionRecordReqMsg exceptions;
    for (const Case& c : {Case{&request, 40}, Case{&reset, 42}, Case{&tray, 74},
                          Case{&reset_tray, 76}, Case{&exceptions, 77}}) {
        wire = Encode(*c.message);
        ASSERT_EQ(wire.size(), 4u);
        EXPECT_EQ(WordAt(wire, 0), c.header);
    }
}

TEST(StatusMessagesTest, ExceptionRecordsAtMostTen)
{
    ExceptionRecordRspMsg records;
    records.SetFirstWord(-2);
    for (int i = 0; i < 10; ++i)
        records.AddRecord({{i, -i, 2 * i, 3}});
    Bytes wire = Encode(records);
    ASSERT_EQ(wire.size(), 12u + 10 * 16);
    EXPECT_EQ(At(wire, 0, 12), (Bytes{0, 0, 0, 0x4e, 0xff, 0xff, 0xff, 0xfe, 0, 0, 0, 10}));
    ExceptionRecordRspMsg back;
    ASSERT_TRUE(DecodeInto(back, wire));
    EXPECT_TRUE(back == records);

    records.AddRecord({{11, 0, 0, 0}});
    Bytes unused;
    EXPECT_FALSE(TryEncode(records, &unused));

    // Counts above ten fail at once, a negative one too; a short body keeps the records
    // decoded before the gap.
    Bytes eleven = wire;
    eleven[11] = 11;
    EXPECT_FALSE(DecodeInto(back, eleven));
    Bytes negative = wire;
    negative[8] = 0xff;
    EXPECT_FALSE(DecodeInto(back, negative));
    EXPECT_FALSE(DecodeInto(back, wire, 12 + 3 * 16 + 8));
    ASSERT_EQ(back.GetRecords().size(), 3u);
    EXPECT_EQ(back.GetRecords()[2].words[2], 4);
}

// Version 3, every field distinct (field k holds k, the flag 1), the lists' words too, in the
// table's order.
TEST(StatusMessagesTest, KeepAliveStatisticsFieldsInTheirOrder)
{
    NmsKeepAliveStatsMsg stats;
    stats.SetVersion(3);
    stats.m_field1 = 1;
    stats.m_field2 = 2;
    for (int32_t i = 0; i < 8; ++i)
        stats.m_fields3_10[i] = 3 + i;
    stats.m_field11 = 11;
    stats.m_fields12_13[0] = 12;
    stats.m_fields12_13[1] = 13;
    stats.m_field14 = 14;
    stats.m_field15 = 15;
    stats.m_field16 = 16;
    stats.m_fields17_18[0] = 17;
    stats.m_fields17_18[1] = 18;
    stats.m_field19 = true;
    for (uint32_t i = 0; i < 15; ++i)
        stats.m_fields20_34[i] = 20 + i;
    stats.m_fields35_36[0] = 35;
    stats.m_fields35_36[1] = 36;
    for (uint32_t i = 0; i < 3; ++i)
        stats.m_fields37_39[i] = 37 + i;
    stats.m_field40 = 40;
    SCPCInroute scpc;
    for (uint32_t i = 0; i < 6; ++i)
        scpc.m_words[i] = 0x500 + i;
    stats.m_scpc_inroutes.push_back(scpc);
    TDMAInroute tdma;
    for (uint32_t i = 0; i < 6; ++i)
        tdma.m_words[i] = 0x600 + i;
    stats.m_tdma_inroutes.push_back(tdma);
    Bytes expected = Word(0x0003006d);
    for (uint32_t k = 1; k <= 40; ++k)
        expected = Concat({expected, Word(k == 19 ? 1 : k)});
    expected = Concat({expected, Word(1)});
    for (uint32_t i = 0; i < 6; ++i)
        expected = Concat({expected, Word(0x500 + i)});
    expected = Concat({expected, Word(1)});
    for (uint32_t i = 0; i < 6; ++i)
        expected = Concat({expected, Word(0x600 + i)});
    EXPECT_EQ(Encode(stats), expected);
    NmsKeepAliveStatsMsg back;
    ASSERT_TRUE(DecodeInto(back, expected));
    EXPECT_TRUE(back == stats);
    ExpectEveryCutRefused<NmsKeepAliveStatsMsg>(expected);
}

TEST(StatusMessagesTest, KeepAliveStatisticsByVersion)
{
    NmsKeepAliveStatsMsg stats;
    EXPECT_EQ(Encode(stats).size(), 52u);
    struct Case {
        uint16_t version;
        size_t size;
    } cases[] = {{0, 52}, {1, 60}, {2, 144}, {3, 172}, {4, 172}};
    for (const Case& c : cases) {
        stats.SetVersion(c.version);
        EXPECT_EQ(Encode(stats).size(), c.size) << c.version;
    }

    stats.SetVersion(3);
    stats.m_field1 = 1;
    stats.m_field2 = 2;
    stats.m_field14 = -14;
    stats.SetFlag1Enabled(false);
    stats.SetFlag2(true);
    stats.m_field40 = 40;
    SCPCInroute scpc;
    scpc.m_words[5] = 0x41;
    stats.m_scpc_inroutes.push_back(scpc);
    stats.m_scpc_inroutes.push_back(scpc);
    TDMAInroute tdma;
    tdma.m_words[0] = 0x42;
    stats.m_tdma_inroutes.push_back(tdma);
    Bytes wire = Encode(stats);
    ASSERT_EQ(wire.size(), 172u + 3 * 24);
    EXPECT_EQ(At(wire, 0, 12), (Bytes{0, 3, 0, 0x6d, 0, 0, 0, 1, 0, 0, 0, 2}));
    EXPECT_EQ(WordAt(wire, 56), 0xfffffff2u);  // field 14, sign-extended
    EXPECT_EQ(WordAt(wire, 60), 6u);           // field 15: bits 1 and 2

    NmsKeepAliveStatsMsg back;
    ASSERT_TRUE(DecodeInto(back, wire));
    EXPECT_TRUE(back == stats);
    EXPECT_TRUE(back.IsFlag0Enabled());
    EXPECT_FALSE(back.IsFlag1Enabled());
    EXPECT_TRUE(back.GetFlag2());

    // A list cut short keeps the inroutes decoded before the gap.
    NmsKeepAliveStatsMsg cut;
    EXPECT_FALSE(DecodeInto(cut, wire, 172 - 4 + 24 + 8));
    EXPECT_EQ(cut.m_scpc_inroutes.size(), 1u);
    // A count far beyond the bytes fails without reserving for it.
    Bytes liar = wire;
    liar[164] = 0x7f;
    EXPECT_FALSE(DecodeInto(cut, liar));

    NmsKeepAliveStatsMsg copy(back);
    EXPECT_TRUE(copy == stats);
    copy.Clear();
    EXPECT_TRUE(copy.m_scpc_inroutes.empty());
    EXPECT_EQ(copy.m_field1, 0);
    EXPECT_FALSE(copy == stats);
    copy = back;
    EXPECT_TRUE(copy == stats);
}

}  // namespace
