#include "net/core/RouterNetwork.h"

#include <gtest/gtest.h>

#include "config/Options.h"
#include "net/core/IgmpCodec.h"
#include "net/core/Mux.h"
#include "net/core/RouterMulticast.h"
#include "net/core/test/RouterFixtures.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;
using namespace Corvane::Router;
using namespace Corvane::Router::test;

namespace {

// An IGMP packet from a host of VLAN vlan, built as a host would.
MssgBuf* Igmp(uint8_t version, uint8_t type, const char* group, uint16_t vlan = 1,
              const char* source = "10.1.1.2")
{
    string error;
    MssgBuf* buf = version == 2
                       ? BuildIgmpV2Packet(vlan, A(group), A(source), type, A(group), error)
                       : BuildIgmpV3Packet(vlan, A(group), A(source), type, A(group), error);
    return buf;
}

// A v3 report of the records (type, group, source count).
MssgBuf* V3Report(const std::vector<std::tuple<uint8_t, const char*, int>>& records)
{
    IgmpReportHeader report;
    for (const auto& r : records) {
        IgmpReportHeader::GroupRecord record;
        record.m_record_type = std::get<0>(r);
        record.m_group = Ip(std::get<1>(r));
        record.m_num_sources = uint16_t(std::get<2>(r));
        for (int i = 0; i < std::get<2>(r); ++i)
            record.m_sources.AddTail(Ip("10.7.7.7"));
        report.AddGroupRecord(record);
    }
    report.m_num_records = uint16_t(records.size());
    uint8_t message[256];
    int length = sizeof message;
    string error;
    EXPECT_TRUE(report.Encode(message, length, error));
    EXPECT_TRUE(IgmpSetChecksum(message, length, error));
    PacketSpec s;
    s.protocol = 2;
    s.destination = "224.0.0.22";
    s.payload = uint32_t(length);
    Bytes b = Packet(s);
    memcpy(&b[24], message, size_t(length));
    return BufferWith(b);
}

class RouterNetworkTest : public testing::Test {
protected:
    RouterNetworkTest()
    {
        addresses.own[1] = Ip("10.1.1.1");
        addresses.own[3] = Ip("10.3.0.1");
        multicast.AddNetwork(&eth0, "eth0");
        multicast.AddNetwork(&int0, "int0");
        multicast.AddNetwork(&sat0, "sat0");
        eth0.SetLower(&eth0_out);
        int0.SetLower(&int0_out);
        sat0.SetLower(&sat0_out);
        Multicast::ResetGeneralQueryCountdown();
    }
    bool Up(Network& n, MssgBuf* buf)
    {
        bool taken = n.PushUp(buf);
        if (!taken)
            MssgBuf::Release(buf, "test");
        return taken;
    }
    int32_t Counter(Network& n, uint16_t vlan, const char* group)
    {
        for (const Network::Group& g : n.GetGroups())
            if (g.vlan_id == vlan && g.group == Ip(group))
                return g.counter;
        return -1000;
    }

    VlanAddresses addresses;
    Multicast multicast;
    EthernetNetwork eth0{&addresses, "eth0"};
    EthernetNetwork int0{&addresses, "int0"};
    SatelliteNetwork sat0{&addresses, "sat0"};
    Recorder eth0_out{"eth0-out"}, int0_out{"int0-out"}, sat0_out{"sat0-out"};
};

TEST_F(RouterNetworkTest, ReportsJoinRoutableGroupsAndPropagate)
{
    EXPECT_TRUE(Up(eth0, Igmp(2, kIgmpReportV2, "224.0.0.5")));
    EXPECT_TRUE(eth0.GetGroups().empty());
    EXPECT_TRUE(int0_out.seen.empty());

    EXPECT_TRUE(Up(eth0, Igmp(2, kIgmpReportV2, "239.1.1.1")));
    EXPECT_EQ(Counter(eth0, 1, "239.1.1.1"), 125);
    // Forwarded to the other networks, not back to eth0, with each one's own address.
    ASSERT_EQ(int0_out.seen.size(), 1u);
    ASSERT_EQ(sat0_out.seen.size(), 1u);
    EXPECT_TRUE(eth0_out.seen.empty());
    EXPECT_EQ(LoadBe32(&int0_out.seen[0].data[4 + 12]), A("10.1.1.1"));

    // A leave brings the counter to 0; with igmp_leave_ignore it is dropped.
    EXPECT_TRUE(Up(eth0, Igmp(2, kIgmpLeave, "239.1.1.1")));
    EXPECT_EQ(Counter(eth0, 1, "239.1.1.1"), 0);
    Group group("ETH0");
    group.SetValue("igmp_leave_ignore", "1");
    eth0.Reload(&group);
    EXPECT_TRUE(Up(eth0, Igmp(2, kIgmpReportV2, "239.1.1.1")));
    EXPECT_TRUE(Up(eth0, Igmp(2, kIgmpLeave, "239.1.1.1")));
    EXPECT_EQ(Counter(eth0, 1, "239.1.1.1"), 125);

    // A bad checksum is counted and dropped.
    MssgBuf* bad = Igmp(2, kIgmpReportV2, "239.2.2.2");
    bad->Data()[24 + 2] ^= 0xFF;
    EXPECT_TRUE(Up(eth0, bad));
    EXPECT_EQ(eth0.Count(Network::kBadChecksum), 1);
    EXPECT_EQ(Counter(eth0, 1, "239.2.2.2"), -1000);
}

TEST_F(RouterNetworkTest, V3RecordsUpToTheFirstThatIsNoGroup)
{
    EXPECT_TRUE(Up(eth0, V3Report({{2, "239.5.5.5", 0}, {2, "10.0.0.1", 0}, {2, "239.6.6.6", 0}})));
    EXPECT_EQ(Counter(eth0, 1, "239.5.5.5"), 125);
    EXPECT_EQ(Counter(eth0, 1, "239.6.6.6"), -1000);
    EXPECT_EQ(int0_out.seen.size(), 1u);

    // CHANGE_TO_INCLUDE_MODE without sources is a leave, with one a join.
    EXPECT_TRUE(Up(eth0, V3Report({{3, "239.5.5.5", 0}, {3, "239.7.7.7", 1}})));
    EXPECT_EQ(Counter(eth0, 1, "239.5.5.5"), 0);
    EXPECT_EQ(Counter(eth0, 1, "239.7.7.7"), 125);

    // Nothing changed: released, not forwarded.
    EXPECT_TRUE(Up(eth0, V3Report({{2, "224.0.0.7", 0}})));
    EXPECT_EQ(int0_out.seen.size(), 2u);

    // With igmp_leave_ignore a leave ends the report: the join after it is not taken.
    Group group("ETH0");
    group.SetValue("igmp_leave_ignore", "1");
    eth0.Reload(&group);
    EXPECT_TRUE(Up(eth0, V3Report({{1, "239.7.7.7", 0}, {2, "239.8.8.8", 0}})));
    EXPECT_EQ(Counter(eth0, 1, "239.7.7.7"), 125);
    EXPECT_EQ(Counter(eth0, 1, "239.8.8.8"), -1000);
    EXPECT_EQ(int0_out.seen.size(), 2u);
}

TEST_F(RouterNetworkTest, ExcludeListsBlockJoins)
{
    Options options;
    options.FindGroup("ETH0_1", true)->SetValue("exclude", "239.1.0.0-239.1.255.255");
    EXPECT_TRUE(eth0.LoadExcludeLists(&options, {1, 3}));
    EXPECT_TRUE(Up(eth0, Igmp(2, kIgmpReportV2, "239.1.2.3")));
    EXPECT_TRUE(
        Up(eth0, V3Report({{2, "239.9.9.9", 0}, {2, "239.1.2.3", 0}, {2, "239.8.8.8", 0}})));
    EXPECT_TRUE(Up(eth0, Igmp(2, kIgmpReportV2, "239.1.2.3", 3, "10.3.0.2")));
    EXPECT_EQ(Counter(eth0, 1, "239.1.2.3"), -1000);
    EXPECT_EQ(Counter(eth0, 1, "239.9.9.9"), 125);
    EXPECT_EQ(Counter(eth0, 1, "239.8.8.8"), -1000);
    EXPECT_EQ(Counter(eth0, 3, "239.1.2.3"), 125);
}

TEST_F(RouterNetworkTest, DataLeavesOnlyForMembersOfItsVlan)
{
    eth0.AddGroup(3, Ip("239.1.1.1"), 125);
    PacketSpec s;
    s.destination = "239.1.1.1";
    s.vlan = 3;
    s.source = "10.3.0.9";
    // From int0 up: reaches eth0 only while VLAN 3 has the group.
    EXPECT_TRUE(Up(int0, PacketBuffer(s)));
    ASSERT_EQ(eth0_out.seen.size(), 1u);
    EXPECT_EQ(eth0_out.seen[0].data[4 + 8], 63);
    EXPECT_TRUE(VerifyIpv4HeaderChecksum(&eth0_out.seen[0].data[4]));
    s.vlan = 1;
    EXPECT_TRUE(Up(int0, PacketBuffer(s)));
    EXPECT_EQ(eth0_out.seen.size(), 1u);

    // TTL 1 (and 0, which must not wrap to 255) on an Ethernet network expires; link-local
    // data never goes up.
    s.vlan = 3;
    for (uint8_t ttl : {1, 0}) {
        s.ttl = ttl;
        EXPECT_TRUE(Up(int0, PacketBuffer(s)));
    }
    EXPECT_EQ(int0.Count(Network::kTtlExpire), 2);
    EXPECT_EQ(eth0_out.seen.size(), 1u);
    s.ttl = 64;
    s.destination = "224.0.0.251";
    EXPECT_TRUE(Up(int0, PacketBuffer(s)));
    EXPECT_EQ(eth0_out.seen.size(), 1u);

    // The satellite side never sends to 239.252.0.0/14.
    sat0.AddGroup(1, Ip("239.252.1.1"), 200);
    s.vlan = 1;
    s.destination = "239.252.1.1";
    EXPECT_TRUE(Up(eth0, PacketBuffer(s)));
    EXPECT_TRUE(sat0_out.seen.empty());
    EXPECT_EQ(sat0.Count(Network::kDownNotPermit), 1);

    // igmp_off hands every buffer back.
    Group off("ETH0");
    off.SetValue("igmp_off", "1");
    int0.Reload(&off);
    MssgBuf* buf = PacketBuffer(s);
    EXPECT_FALSE(int0.PushUp(buf));
    EXPECT_FALSE(int0.PushDown(buf));
    MssgBuf::Release(buf, "test");
}

TEST_F(RouterNetworkTest, EthernetGroupsAreQueriedAtZeroAndGoAtMinusTwelve)
{
    eth0.AddGroup(1, Ip("239.1.1.1"), 2);
    sat0.AddGroup(1, Ip("239.1.1.1"), 2);
    int tick = 0;
    int queried_at = -1, gone_at = -1, sat_gone_at = -1;
    while (tick < 400 && (gone_at < 0 || sat_gone_at < 0)) {
        ++tick;
        size_t before = eth0_out.seen.size();
        eth0.Tick(0);
        sat0.Tick(0);
        if (eth0_out.seen.size() == before + 2 && queried_at < 0)
            queried_at = tick;
        if (gone_at < 0 && Counter(eth0, 1, "239.1.1.1") == -1000)
            gone_at = tick;
        if (sat_gone_at < 0 && Counter(sat0, 1, "239.1.1.1") == -1000)
            sat_gone_at = tick;
        if (tick == 3 || tick == 3 + 10) {  // the query's tick and the last a member
            EXPECT_TRUE(eth0.IsMember(1, Ip("239.1.1.1")));
        }
    }
    // Counter 2, 1, 0 (the query), then -1 ... -11 still members, deleted when it is -12.
    EXPECT_EQ(queried_at, 3);
    EXPECT_EQ(gone_at, 3 + 12);
    EXPECT_EQ(sat_gone_at, 2 + 136 + 1);
    ASSERT_GE(eth0_out.seen.size(), 2u);
    const Bytes& v2 = eth0_out.seen[0].data;
    EXPECT_EQ(v2[24], 0x11);
    EXPECT_EQ(LoadBe32(&v2[28]), A("239.1.1.1"));
    EXPECT_EQ(LoadBe32(&v2[4 + 12]), A("10.1.1.1"));  // the own address put in on the way down
    EXPECT_EQ(eth0_out.seen[1].data.size(), 24u + 12);
    EXPECT_TRUE(sat0_out.seen.empty());
}

TEST_F(RouterNetworkTest, MulticastCopiesToEveryTargetAndQueriesOnSchedule)
{
    // Two targets: the later one gets a copy, the earlier one the buffer itself.
    int0.AddGroup(1, Ip("239.1.1.1"), 125);
    sat0.AddGroup(1, Ip("239.1.1.1"), 125);
    PacketSpec s;
    s.destination = "239.1.1.1";
    MssgBuf* buf = PacketBuffer(s);
    MssgBuf* original = buf;
    buf->m_next_hop_ref = &eth0;
    // A recorder keeps no pointer; tell the buffers apart by refusing at int0 and finding the
    // original released by the multicast layer.
    EXPECT_TRUE(multicast.PushUp(buf));
    EXPECT_EQ(int0_out.seen.size(), 1u);
    EXPECT_EQ(sat0_out.seen.size(), 1u);
    EXPECT_STREQ(original->m_released_by, "recorder");

    // No target: released naming the multicast layer.
    s.destination = "239.4.4.4";
    buf = PacketBuffer(s);
    original = buf;
    EXPECT_TRUE(multicast.PushUp(buf));
    EXPECT_STREQ(original->m_released_by, "multicast");

    // General queries at the first tick, then 1250 ticks later, only on Ethernet networks.
    std::vector<int> query_ticks;
    for (int tick = 1; tick <= 2600; ++tick) {
        size_t before = eth0_out.seen.size();
        multicast.Tick(0);
        if (eth0_out.seen.size() > before)
            query_ticks.push_back(tick);
    }
    ASSERT_GE(query_ticks.size(), 3u);
    EXPECT_EQ(query_ticks[0], 1);
    EXPECT_EQ(query_ticks[1], 1251);
    EXPECT_EQ(query_ticks[2], 2501);
    const Bytes& q = eth0_out.seen[0].data;
    EXPECT_EQ(LoadBe32(&q[4 + 16]), A("224.0.0.1"));
    EXPECT_EQ(LoadBe32(&q[28]), 0u);
    EXPECT_EQ(LoadBe16(&q[0]), 1);
    EXPECT_TRUE(sat0_out.seen.size() == 1u);
}

// An IGMP message from the LAN behind a 24-byte header (the router alert option) whose total
// length is `total`, type `type` and one record for 239.1.1.1, with 6 bytes of Ethernet
// filler behind it.
MssgBuf* AlertedIgmp(uint8_t type, uint16_t total)
{
    Bytes b(4 + 24 + 16 + 6, 0);
    StoreBe16(&b[0], 1);
    StoreBe16(&b[2], 0x0800);
    uint8_t* ip = &b[4];
    ip[0] = 0x46;
    StoreBe16(ip + 2, total);
    ip[8] = 1;
    ip[9] = 2;
    StoreBe32(ip + 12, A("10.1.1.2"));
    StoreBe32(ip + 16, A("224.0.0.22"));
    StoreBe32(ip + 20, 0x94040000u);
    uint8_t* igmp = ip + 24;
    igmp[0] = type;
    StoreBe16(igmp + 6, 1);
    igmp[8] = 2;  // MODE_IS_EXCLUDE, no sources: a join
    StoreBe32(igmp + 12, A("239.1.1.1"));
    string error;
    EXPECT_TRUE(IgmpSetChecksum(igmp, 16, error));
    SetIpv4HeaderChecksum(ip);
    return BufferWith(b);
}

// Up the LAN column's top and its router layer: an IGMPv3 report whose total length is below
// its header is named at level 0 by the network ("Invalid IP header sizes"), where the router
// layer lets it through (verify_length off); nothing reads past its header, no group is
// joined, the buffer goes back. With verify_length on it is the router layer's length error.
TEST_F(RouterNetworkTest, AV3ReportWhoseTotalIsBelowItsHeaderIsNamed)
{
    Router3 r;
    r.eth0.SetMulticast(&eth0);
    MUX::IP::Down top;
    top.SetUpper(&r.eth0);
    TextSink trace;
    eth0.GetTrace().AddMember(0, &trace);
    struct Case {
        const char* verify_length;
        uint8_t type;
        uint16_t total;
        const char* said;
        int length_errors;
        int32_t counter;  // of 239.1.1.1
    } cases[] = {
        {"0", kIgmpReportV3, 20, "Invalid IP header sizes 24 > 20\n", 0, -1000},
        {"0", kIgmpReportV3, 23, "Invalid IP header sizes 24 > 23\n", 0, -1000},
        {"1", kIgmpReportV3, 20, "", 1, -1000},
        {"0", kIgmpReportV2, 20, "", 0, -1000},  // not a v3 report: released silently
        {"0", kIgmpReportV3, 40, "", 0, 125},    // whole: joined
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.verify_length) + " " + std::to_string(c.total));
        Group group("ETH0");
        group.SetValue("verify_source", "0");
        group.SetValue("verify_length", c.verify_length);
        r.eth0.Reload(&group);
        eth0.Reload(nullptr);
        const long errors = r.eth0.Count(Layer::kErrorLength);
        MssgBuf* buf = AlertedIgmp(c.type, c.total);
        if (!top.PushUp(buf))
            MssgBuf::Release(buf, "test");
        EXPECT_EQ(c.said, trace.Take());
        EXPECT_EQ(errors + c.length_errors, r.eth0.Count(Layer::kErrorLength));
        EXPECT_EQ(c.counter, Counter(eth0, 1, "239.1.1.1"));
        EXPECT_EQ(MssgBuf::TotalCount(), MssgBuf::FreeCount()) << "the buffer went back";
    }
    eth0.GetTrace().RemoveMember(&trace);
}

TEST(RouterMulticastFilterTest, SourceZeroIsDropped)
{
    Recorder up("up");
    MulticastFilter filter(nullptr, nullptr, "sat0");
    filter.SetUpper(&up);
    PacketSpec s;
    s.destination = "239.1.1.1";
    s.source = "0.0.0.0";
    MssgBuf* buf = PacketBuffer(s);
    EXPECT_TRUE(filter.PushUp(buf));
    EXPECT_STREQ(buf->m_released_by, "McastFilter");
    s.source = "10.1.1.2";
    EXPECT_TRUE(filter.PushUp(PacketBuffer(s)));
    EXPECT_EQ(up.seen.size(), 1u);
}

}  // namespace

namespace {

// The own host's memberships follow it to another column: the groups leave this network at once
// (no copy of their data goes out of it) and keep the later of the two counters on the other.
TEST_F(RouterNetworkTest, MovedGroupsLeaveAtOnceAndKeepTheLaterCounter)
{
    EthernetNetwork int1{&addresses, "int1"};
    int0.AddGroup(1, Ip("239.192.0.0"), 120);
    int0.AddGroup(3, Ip("239.3.3.3"), 40);
    int1.AddGroup(1, Ip("239.192.0.0"), 125);
    int1.AddGroup(1, Ip("239.1.1.1"), 7);
    int0.MoveGroupsTo(int1);
    EXPECT_TRUE(int0.GetGroups().empty());
    EXPECT_FALSE(int0.IsMember(1, Ip("239.192.0.0")));
    EXPECT_EQ(125, Counter(int1, 1, "239.192.0.0"));
    EXPECT_EQ(40, Counter(int1, 3, "239.3.3.3"));
    EXPECT_EQ(7, Counter(int1, 1, "239.1.1.1"));
    EXPECT_EQ(3u, int1.GetGroups().size());

    int1.AddGroup(1, Ip("239.192.0.0"), 10);
    int0.AddGroup(1, Ip("239.192.0.0"), 100);
    int0.MoveGroupsTo(int1);
    EXPECT_EQ(100, Counter(int1, 1, "239.192.0.0")) << "the later report's counter";
}

}  // namespace
