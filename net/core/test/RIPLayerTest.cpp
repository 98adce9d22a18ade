#include "net/core/RIPLayer.h"

#include <gtest/gtest.h>

#include <map>

#include "config/Options.h"
#include "net/core/RIPInterface.h"
#include "net/core/RouteTable.h"
#include "net/core/test/RouterFixtures.h"
#include "runtime/test/LogCapture.h"

using namespace Corvane;
using namespace Corvane::Router;
using namespace Corvane::Router::test;

namespace {

struct Entry {
    const char* address;
    const char* mask;
    const char* next_hop;
    uint32_t metric;
    uint16_t family = 2;
};

// A RIP message from source (UDP ports as given) with the entries, or with raw extra bytes.
Bytes RipPacket(uint8_t command, const std::vector<Entry>& entries, const char* source = "10.1.1.9",
                uint16_t source_port = 520, uint32_t extra = 0, uint8_t version = 2)
{
    const uint32_t length = 4 + 20 * uint32_t(entries.size()) + extra;
    PacketSpec s;
    s.source = source;
    s.destination = "224.0.0.9";
    s.protocol = 17;
    s.payload = 8 + length;
    Bytes b = Packet(s);
    uint8_t* udp = &b[24];
    StoreBe16(udp, source_port);
    StoreBe16(udp + 2, 520);
    StoreBe16(udp + 4, uint16_t(8 + length));
    uint8_t* m = udp + 8;
    memset(m, 0, length);
    m[0] = command;
    m[1] = version;
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t* e = m + 4 + 20 * i;
        StoreBe16(e, entries[i].family);
        StoreBe32(e + 4, A(entries[i].address));
        StoreBe32(e + 8, A(entries[i].mask));
        StoreBe32(e + 12, A(entries[i].next_hop));
        StoreBe32(e + 16, entries[i].metric);
    }
    SetUdpChecksum(&b[4]);
    SetIpv4HeaderChecksum(&b[4]);
    return b;
}

class RIPLayerTest : public testing::Test {
protected:
    RIPLayerTest() : rip(&r.core, &r.eth0, &r.addresses, &enabled)
    {
        RIP::Layer::ResetStandby();
        rip.SetLower(&r.eth0);
        r.eth0.SetRip(&rip);
        r.core.SetHandler(&rip);
        r.eth0.SetHandler(&r.core);
        rip.SetManager(&timers);
    }
    ~RIPLayerTest() override { RIP::Layer::ResetStandby(); }

    // Through eth0, as the column hands it up; whether RIP took it.
    bool Receive(const Bytes& packet)
    {
        MssgBuf* buf = BufferWith(packet);
        bool taken = r.eth0.PushUp(buf);
        if (!taken)
            MssgBuf::Release(buf, "test");
        return taken;
    }
    Route* Learned(const char* address, const char* mask, const char* gateway)
    {
        return r.core.FindRoute(1, Ip(address), Ip(mask), Ip(gateway), &r.eth0);
    }
    // The entries of every message eth0 sent, message by message.
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> Sent()
    {
        std::vector<std::vector<std::pair<uint32_t, uint32_t>>> messages;
        for (const auto& seen : r.eth0_column.below.seen) {
            const Bytes& b = seen.data;
            std::vector<std::pair<uint32_t, uint32_t>> entries;
            for (size_t at = 36; at + 20 <= b.size(); at += 20)
                entries.emplace_back(LoadBe32(&b[at + 4]), LoadBe32(&b[at + 16]));
            messages.push_back(entries);
        }
        return messages;
    }

    Router3 r;
    RipVlans enabled{1};
    StandaloneTimerManager timers;
    RIP::Layer rip;
};

TEST_F(RIPLayerTest, ResponsesAreLearnedAsDynamicRoutes)
{
    EXPECT_TRUE(Receive(RipPacket(2, {{"10.99.0.0", "255.255.255.0", "0.0.0.0", 3},
                                      {"10.98.0.0", "255.255.0.0", "10.1.1.20", 1},
                                      {"10.97.0.0", "255.255.0.0", "10.1.1.1", 1}})));
    Route* route = Learned("10.99.0.0", "255.255.255.0", "10.1.1.9");
    ASSERT_NE(route, nullptr);
    EXPECT_STREQ(route->GetSource(), "D");
    EXPECT_EQ(route->GetAge(), 180);
    EXPECT_EQ(route->GetCost(), 4u);  // 3 + interface metric 1
    EXPECT_NE(Learned("10.98.0.0", "255.255.0.0", "10.1.1.20"), nullptr);
    // A next hop equal to the own address is ignored.
    EXPECT_EQ(Learned("10.97.0.0", "255.255.0.0", "10.1.1.1"), nullptr);

    // Entries that are refused: family, host bits, special addresses, metric 17, metric 16 for
    // a route that is not there.
    EXPECT_TRUE(Receive(RipPacket(2, {{"10.50.0.0", "255.255.0.0", "0.0.0.0", 1, 7},
                                      {"10.51.0.1", "255.255.0.0", "0.0.0.0", 1},
                                      {"224.0.0.0", "240.0.0.0", "0.0.0.0", 1},
                                      {"127.0.0.0", "255.0.0.0", "0.0.0.0", 1},
                                      {"255.255.255.255", "255.255.255.255", "0.0.0.0", 1},
                                      {"10.52.0.0", "255.255.0.0", "0.0.0.0", 17},
                                      {"10.53.0.0", "255.255.0.0", "0.0.0.0", 16}})));
    int routes = 0;
    r.core.ForEachRoute(
        1, [](Route* rt, void* n) { *static_cast<int*>(n) += rt->IsAgeing(); }, &routes);
    EXPECT_EQ(routes, 2);
}

TEST_F(RIPLayerTest, APoisonedRouteIgnoresBetterMetricsUntilRemoved)
{
    auto metric = [&]() {
        Route* route = Learned("10.99.0.0", "255.255.255.0", "10.1.1.9");
        return route ? int(route->GetMetric()) : -1;
    };
    Receive(RipPacket(2, {{"10.99.0.0", "255.255.255.0", "0.0.0.0", 5}}));
    Receive(RipPacket(2, {{"10.99.0.0", "255.255.255.0", "0.0.0.0", 7}}));
    EXPECT_EQ(metric(), 5);  // a worse metric from the same gateway does not update
    Receive(RipPacket(2, {{"10.99.0.0", "255.255.255.0", "0.0.0.0", 16}}));
    EXPECT_EQ(metric(), 16);
    EXPECT_EQ(Learned("10.99.0.0", "255.255.255.0", "10.1.1.9")->GetAge(), -1);
    Receive(RipPacket(2, {{"10.99.0.0", "255.255.255.0", "0.0.0.0", 2}}));
    EXPECT_EQ(metric(), 16);
    // Aged out 60 ticks later; then metric 2 is learned again.
    Table* table = r.tables.GetTable(1);
    for (int tick = 0; tick < 60; ++tick)
        table->OnTimeout(0);
    EXPECT_EQ(metric(), -1);
    Receive(RipPacket(2, {{"10.99.0.0", "255.255.255.0", "0.0.0.0", 2}}));
    EXPECT_EQ(metric(), 2);
    // Static routes are never changed by RIP.
    r.core.AddRoute(1, Ip("10.77.0.0"), Ip("255.255.0.0"), Ip("10.1.1.9"), &r.eth0, 9, 0, "S");
    Receive(RipPacket(2, {{"10.77.0.0", "255.255.0.0", "0.0.0.0", 1}}));
    EXPECT_EQ(Learned("10.77.0.0", "255.255.0.0", "10.1.1.9")->GetMetric(), 9);
}

TEST_F(RIPLayerTest, PacketsThatAreNotANeighboursResponseAreHandedBack)
{
    // The router's own reverse-path check is off, so RIP's subnet test is the one that counts.
    Group eth0_group("ETH0");
    eth0_group.SetValue("verify_source", "0");
    r.eth0.Reload(&eth0_group);
    const std::vector<Entry> one = {{"10.99.0.0", "255.255.255.0", "0.0.0.0", 1}};
    Bytes bad_checksum = RipPacket(2, one);
    bad_checksum[24 + 6] ^= 1;
    struct Case {
        const char* what;
        Bytes packet;
    } cases[] = {
        {"source port 5200", RipPacket(2, one, "10.1.1.9", 5200)},
        {"version 1", RipPacket(2, one, "10.1.1.9", 520, 0, 1)},
        {"bad UDP checksum", bad_checksum},
        {"another subnet", RipPacket(2, one, "10.4.4.4")},
        {"unknown command", RipPacket(9, one)},
        {"over 504 bytes", RipPacket(2, std::vector<Entry>(25, one[0]), "10.1.1.9", 520, 1)},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Receive(c.packet)) << c.what;
        EXPECT_EQ(Learned("10.99.0.0", "255.255.255.0", "10.1.1.9"), nullptr) << c.what;
    }
    EXPECT_EQ(rip.Count(RIP::Layer::kErrorSource), 1);
}

// The stack managers start the layer on every reload: the source check a reload set stays.
TEST_F(RIPLayerTest, StartKeepsTheReloadedSourceCheck)
{
    Group eth0_group("ETH0");
    eth0_group.SetValue("verify_source", "0");
    r.eth0.Reload(&eth0_group);
    for (const char* value : {"0", "1"}) {
        SCOPED_TRACE(value);
        const char* network = value[0] == '0' ? "10.99.0.0" : "10.98.0.0";
        const std::vector<Entry> one = {{network, "255.255.255.0", "0.0.0.0", 1}};
        Group rip_group("RIP");
        rip_group.SetValue("verify_source", value);
        ASSERT_TRUE(rip.Reload(30, &rip_group));
        ASSERT_TRUE(rip.Start(30));
        EXPECT_EQ(rip.GetParams().GetInteger("verify_source"), value[0] - '0');
        const long errors = rip.Count(RIP::Layer::kErrorSource);
        const bool learned = Receive(RipPacket(2, one, "10.4.4.4"));
        EXPECT_EQ(learned, value[0] == '0');
        EXPECT_EQ(Learned(network, "255.255.255.0", "10.4.4.4") != nullptr, value[0] == '0');
        EXPECT_EQ(rip.Count(RIP::Layer::kErrorSource), errors + (value[0] == '1' ? 1 : 0));
    }
}

TEST_F(RIPLayerTest, RequestsWithAWholeEntryAreAnsweredOutsideStandby)
{
    // 20 to 23 bytes hold no whole entry behind the 4-byte header; 24 do.
    struct Case {
        uint32_t extra;  // bytes behind the header
        bool answered;
    } cases[] = {{0, false}, {16, false}, {19, false}, {20, true}, {23, true}};
    for (const Case& c : cases) {
        size_t before = r.eth0_column.below.seen.size();
        EXPECT_FALSE(Receive(RipPacket(1, {}, "10.1.1.9", 520, c.extra))) << c.extra;
        EXPECT_EQ(r.eth0_column.below.seen.size(), before + (c.answered ? 1 : 0)) << c.extra;
    }
    {
        LogCapture log;
        EXPECT_TRUE(rip.SetStandby(true));
        EXPECT_TRUE(log.Has("print:RIP: Setting standby mode ON\n")) << log.Text();
    }
    EXPECT_FALSE(r.eth0.IsUp());
    size_t before = r.eth0_column.below.seen.size();
    Receive(RipPacket(1, {}, "10.1.1.9", 520, 20));
    EXPECT_EQ(r.eth0_column.below.seen.size(), before);
    // Responses are still learned in standby.
    EXPECT_TRUE(Receive(RipPacket(2, {{"10.99.0.0", "255.255.255.0", "0.0.0.0", 1}})));
}

TEST_F(RIPLayerTest, AdvertisementsFollowTheRules)
{
    // 30 usable prefixes via sat0: 25 + 5 entries. Routes via eth0 (split horizon), int0
    // (own host) and flagged "M" are left out.
    for (int i = 0; i < 27; ++i) {
        char network[16];
        snprintf(network, sizeof network, "10.%d.0.0", 100 + i);
        r.core.AddRoute(1, Ip(network), Ip("255.255.0.0"), Ip("192.168.0.1"), &r.sat0, 1, 0, "S");
    }
    r.core.AddRoute(1, Ip("10.200.0.0"), Ip("255.255.0.0"), Ip("192.168.0.1"), &r.sat0, 1, 0, "M");
    r.core.AddRoute(1, Ip("10.201.0.0"), Ip("255.255.0.0"), Ip("192.168.0.1"), &r.sat0, 20, 0, "S");
    r.core.AddRoute(1, Ip("10.202.0.0"), Ip("255.255.0.0"), Ip("192.168.0.2"), &r.sat0, 1, -1, "D");
    // With the default route: 30 entries.
    rip.Start(3);
    for (int tick = 0; tick < 3; ++tick)
        rip.OnTimeout(0);
    auto messages = Sent();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].size(), 25u);
    EXPECT_EQ(messages[1].size(), 5u);
    std::map<uint32_t, uint32_t> metric;
    for (const auto& m : messages)
        for (const auto& e : m)
            metric[e.first] = e.second;
    EXPECT_EQ(metric.count(A("10.200.0.0")), 0u);
    EXPECT_EQ(metric.count(A("10.1.1.0")), 0u);
    EXPECT_EQ(metric.count(A("10.1.1.1")), 0u);
    EXPECT_EQ(metric[A("10.201.0.0")], 16u);  // cost 21 capped
    EXPECT_EQ(metric[A("10.202.0.0")], 16u);  // unusable
    EXPECT_EQ(metric[A("10.100.0.0")], 2u);

    // The frame: VLAN 1, TTL 1, from the own address to 224.0.0.9, ports 520, lengths.
    const Bytes& b = r.eth0_column.below.seen[1].data;
    EXPECT_EQ(b.size(), 36u + 5 * 20);
    EXPECT_EQ(LoadBe16(&b[0]), 1);
    EXPECT_EQ(b[4 + 8], 1);
    EXPECT_EQ(LoadBe16(&b[4 + 2]), 32 + 5 * 20);
    EXPECT_EQ(LoadBe32(&b[4 + 12]), A("10.1.1.1"));
    EXPECT_EQ(LoadBe32(&b[4 + 16]), A("224.0.0.9"));
    EXPECT_EQ(LoadBe16(&b[24]), 520);
    EXPECT_EQ(LoadBe16(&b[26]), 520);
    EXPECT_EQ(LoadBe16(&b[28]), 12 + 5 * 20);
    EXPECT_EQ(b[32], 2);
    EXPECT_EQ(b[33], 2);
    EXPECT_EQ(LoadBe16(&b[34]), 0);  // the header's zero word
    EXPECT_TRUE(VerifyIpv4HeaderChecksum(&b[4]));

    // Next updates every 30 ticks; an interface change brings one to the next tick.
    r.eth0_column.below.seen.clear();
    for (int tick = 0; tick < 29; ++tick)
        rip.OnTimeout(0);
    EXPECT_TRUE(r.eth0_column.below.seen.empty());
    r.eth0.SetMetric(3);
    rip.OnTimeout(0);
    EXPECT_EQ(Sent().size(), 2u);
    EXPECT_EQ(rip.GetCountdown(), 30);

    // In standby nothing goes, even with the interface brought up again.
    r.eth0_column.below.seen.clear();
    rip.SetStandby(true);
    r.eth0.SetUp(true);
    rip.OnInterfaceChange(&r.eth0);
    rip.OnTimeout(0);
    EXPECT_TRUE(r.eth0_column.below.seen.empty());
}

}  // namespace
