// What both route table kinds promise alike: lookups, costs, usability, the walks, ageing
// and the log of route changes.
#include "net/core/RouteTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "net/core/FastTable.h"
#include "net/core/RouteList.h"
#include "net/core/SlowTable.h"
#include "net/core/test/RouteFixtures.h"
#include "runtime/Writable.h"
#include "runtime/test/FakeTick.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;
using namespace Corvane::Router;
using namespace Corvane::Router::test;

namespace {

// Walks the table, collecting descriptions; optionally removes each route it is given.
struct Collector {
    Table* table = nullptr;
    bool remove = false;
    std::vector<std::string> seen;

    static void Visit(Route* route, void* self)
    {
        auto* c = static_cast<Collector*>(self);
        c->seen.push_back(Describe(route));
        if (c->remove)
            c->table->Remove(*route);
    }
};

template <typename T>
class RouteTableTest : public ::testing::Test {
protected:
    RouteTableTest() : lan("lan0", 1), sat("sat0", 1) {}

    // Adds and expects the table to take the route.
    Route* Put(Interface* iface, const char* network, const char* mask,
               const char* gateway = "0.0.0.0", uint8_t metric = 1)
    {
        Route* route = MakeRoute(iface, network, mask, gateway, metric);
        EXPECT_TRUE(table.Add(route)) << Describe(route);
        return route;
    }
    // The stored route that is the same as the one described.
    Route* FindLike(Interface* iface, const char* network, const char* mask,
                    const char* gateway = "0.0.0.0")
    {
        Route probe(iface);
        probe.SetNetwork(Ip(network));
        probe.SetMask(Ip(mask));
        probe.SetGateway(Ip(gateway));
        return table.Find(probe);
    }
    std::string LookupOf(const char* address) { return Describe(table.Lookup(Ip(address))); }
    std::vector<std::string> Walk(bool best_only, bool remove = false)
    {
        Collector c;
        c.table = &table;
        c.remove = remove;
        if (best_only)
            table.ForEachBest(&Collector::Visit, &c);
        else
            table.ForEach(&Collector::Visit, &c);
        return c.seen;
    }

    TestInterface lan;
    TestInterface sat;
    T table;
};

using Kinds = ::testing::Types<FastTable, SlowTable>;
TYPED_TEST_SUITE(RouteTableTest, Kinds);

TYPED_TEST(RouteTableTest, LookupTakesTheMostSpecificUsablePrefix)
{
    this->Put(&this->sat, "0.0.0.0", "0.0.0.0", "10.0.0.1");
    this->Put(&this->lan, "10.1.2.0", "255.255.255.0");
    this->Put(&this->lan, "10.0.0.0", "255.0.0.0");
    TestInterface down("down0", 1, false);
    this->Put(&down, "10.1.2.128", "255.255.255.128");

    EXPECT_EQ(this->LookupOf("10.1.2.7"), "10.1.2.0/255.255.255.0 via 0.0.0.0 dev lan0");
    EXPECT_EQ(this->LookupOf("10.9.9.9"), "10.0.0.0/255.0.0.0 via 0.0.0.0 dev lan0");
    EXPECT_EQ(this->LookupOf("192.0.2.1"), "0.0.0.0/0.0.0.0 via 10.0.0.1 dev sat0");
    // The /25 over a down interface is skipped until the interface is forced.
    EXPECT_EQ(this->LookupOf("10.1.2.200"), "10.1.2.0/255.255.255.0 via 0.0.0.0 dev lan0");
    down.SetForced(true);
    EXPECT_EQ(this->LookupOf("10.1.2.200"), "10.1.2.128/255.255.255.128 via 0.0.0.0 dev down0");

    // An expired age makes a route unusable as well.
    this->FindLike(&this->lan, "10.1.2.0", "255.255.255.0")->SetAge(-1);
    EXPECT_EQ(this->LookupOf("10.1.2.7"), "10.0.0.0/255.0.0.0 via 0.0.0.0 dev lan0");

    const bool trie = std::is_same<TypeParam, FastTable>::value;
    EXPECT_STREQ(this->table.TableKind(), trie ? "FastTable" : "SlowTable");
}

TYPED_TEST(RouteTableTest, CostsSaturateAndTiesGoToTheEarlier)
{
    const struct {
        uint8_t metric_a, iface_a, metric_b, iface_b;
        const char* winner;
    } cases[] = {
        // 200 + 100 saturates at 255 and loses to 45 (a wrapping sum would give 44).
        {100, 200, 44, 1, "b"}, {255, 255, 254, 0, "b"},
        {10, 10, 19, 1, "a"},  // equal cost: the earlier inserted
        {1, 1, 1, 0, "b"},      {0, 0, 0, 0, "a"},
    };
    for (const auto& c : cases) {
        TestInterface a("a", c.iface_a);
        TestInterface b("b", c.iface_b);
        TypeParam table;
        ASSERT_TRUE(table.Add(MakeRoute(&a, "10.0.0.0", "255.0.0.0", "0.0.0.0", c.metric_a)));
        ASSERT_TRUE(table.Add(MakeRoute(&b, "10.0.0.0", "255.0.0.0", "0.0.0.0", c.metric_b)));
        Route* best = table.Lookup(Ip("10.1.1.1"));
        ASSERT_NE(best, nullptr);
        EXPECT_STREQ(best->GetInterface()->GetName(), c.winner)
            << int(c.metric_a) << "+" << int(c.iface_a) << " vs " << int(c.metric_b) << "+"
            << int(c.iface_b);
    }
}

TYPED_TEST(RouteTableTest, SameRouteIsNetworkMaskGatewayAndInterface)
{
    Route* stored = this->Put(&this->lan, "10.0.0.0", "255.0.0.0", "10.0.0.1", 5);

    // Metric, age, VLAN and source do not make another route.
    std::unique_ptr<Route> twin(MakeRoute(&this->lan, "10.0.0.0", "255.0.0.0", "10.0.0.1", 9));
    twin->SetAge(30);
    twin->SetVlanId(7);
    twin->SetSource("rip");
    EXPECT_FALSE(this->table.Add(twin.get()));
    EXPECT_EQ(this->table.Find(*twin), stored);

    // Any of the four does.
    std::unique_ptr<Route> other_gw(MakeRoute(&this->lan, "10.0.0.0", "255.0.0.0", "10.0.0.2"));
    std::unique_ptr<Route> other_if(MakeRoute(&this->sat, "10.0.0.0", "255.0.0.0", "10.0.0.1"));
    std::unique_ptr<Route> other_mask(MakeRoute(&this->lan, "10.0.0.0", "255.255.0.0", "10.0.0.1"));
    EXPECT_EQ(this->table.Find(*other_gw), nullptr);
    EXPECT_EQ(this->table.Find(*other_if), nullptr);
    EXPECT_EQ(this->table.Find(*other_mask), nullptr);
    EXPECT_TRUE(this->table.Add(other_gw.release()));
    EXPECT_TRUE(this->table.Add(other_if.release()));
    EXPECT_TRUE(this->table.Add(other_mask.release()));
    EXPECT_EQ(this->Walk(false).size(), 4u);

    // Remove by a probe, by the stored object itself, and of something not stored.
    this->table.Remove(*twin);
    EXPECT_EQ(this->table.Find(*twin), nullptr);
    Route* gw2 = this->FindLike(&this->lan, "10.0.0.0", "255.0.0.0", "10.0.0.2");
    ASSERT_NE(gw2, nullptr);
    this->table.Remove(*gw2);
    this->table.Remove(*twin);
    EXPECT_EQ(this->Walk(false),
              (std::vector<std::string>{"10.0.0.0/255.0.0.0 via 10.0.0.1 dev sat0",
                                        "10.0.0.0/255.255.0.0 via 10.0.0.1 dev lan0"}));
}

TYPED_TEST(RouteTableTest, HasRouteViaNeedsAUsableRouteOverThatInterface)
{
    this->Put(&this->lan, "10.0.0.0", "255.0.0.0");
    Route* sat_route = this->Put(&this->sat, "10.1.0.0", "255.255.0.0");
    EXPECT_TRUE(this->table.HasRouteVia(Ip("10.1.2.3"), &this->lan));
    EXPECT_TRUE(this->table.HasRouteVia(Ip("10.1.2.3"), &this->sat));
    EXPECT_FALSE(this->table.HasRouteVia(Ip("10.2.0.1"), &this->sat));
    EXPECT_FALSE(this->table.HasRouteVia(Ip("11.0.0.1"), &this->lan));
    sat_route->SetAge(-5);
    EXPECT_FALSE(this->table.HasRouteVia(Ip("10.1.2.3"), &this->sat));
    this->sat.SetUp(false);
    sat_route->SetAge(0);
    EXPECT_FALSE(this->table.HasRouteVia(Ip("10.1.2.3"), &this->sat));
    this->sat.SetForced(true);
    EXPECT_TRUE(this->table.HasRouteVia(Ip("10.1.2.3"), &this->sat));
}

TYPED_TEST(RouteTableTest, WalksSeeUnusableRoutesAndMayRemoveWhatTheyAreGiven)
{
    TestInterface down("down0", 1, false);
    this->Put(&down, "10.0.0.0", "255.0.0.0", "1.1.1.1");
    this->Put(&down, "10.0.0.0", "255.0.0.0", "2.2.2.2");
    this->Put(&this->lan, "10.0.0.0", "255.0.0.0", "3.3.3.3", 9);
    this->Put(&this->lan, "10.0.0.0", "255.0.0.0", "4.4.4.4", 2);
    this->Put(&down, "172.16.0.0", "255.240.0.0", "5.5.5.5");

    EXPECT_EQ(this->Walk(false).size(), 5u);
    // The best of each prefix, or its first route when none is usable.
    std::vector<std::string> best = this->Walk(true);
    std::sort(best.begin(), best.end());
    EXPECT_EQ(best, (std::vector<std::string>{"10.0.0.0/255.0.0.0 via 4.4.4.4 dev lan0",
                                              "172.16.0.0/255.240.0.0 via 5.5.5.5 dev down0"}));
    EXPECT_NE(this->FindLike(&down, "172.16.0.0", "255.240.0.0", "5.5.5.5"), nullptr);

    // Removing every route from inside the walks; the prefix lists go after the walk.
    EXPECT_EQ(this->Walk(true, true).size(), 2u);
    EXPECT_EQ(this->Walk(false, true).size(), 3u);
    EXPECT_TRUE(this->Walk(false).empty());
    EXPECT_EQ(this->table.Lookup(Ip("10.0.0.1")), nullptr);
    // The table works on after its lists went away inside a walk.
    this->Put(&this->lan, "10.0.0.0", "255.0.0.0");
    EXPECT_EQ(this->LookupOf("10.0.0.1"), "10.0.0.0/255.0.0.0 via 0.0.0.0 dev lan0");
}

TYPED_TEST(RouteTableTest, AgeingRoutesExpireSixtyOneTicksAfterTheirLastAge)
{
    Route* zero = this->Put(&this->lan, "10.0.0.0", "255.0.0.0");
    zero->SetAgeing(true);
    Route* five = this->Put(&this->lan, "10.1.0.0", "255.255.0.0");
    five->SetAgeing(true);
    five->SetAge(5);
    Route* fixed = this->Put(&this->lan, "10.1.2.0", "255.255.255.0");
    fixed->SetAge(0);

    for (int tick = 1; tick <= 66; ++tick) {
        this->table.OnTimeout(0);
        bool zero_there = tick < 61;
        bool five_there = tick < 66;
        ASSERT_EQ(this->FindLike(&this->lan, "10.0.0.0", "255.0.0.0") != nullptr, zero_there)
            << tick;
        ASSERT_EQ(this->FindLike(&this->lan, "10.1.0.0", "255.255.0.0") != nullptr, five_there)
            << tick;
        // Usable while the age is 0 or more.
        std::string at = this->LookupOf("10.1.9.9");
        ASSERT_EQ(at, tick <= 5 ? "10.1.0.0/255.255.0.0 via 0.0.0.0 dev lan0" : "none") << tick;
    }
    EXPECT_EQ(fixed->GetAge(), 0);
    EXPECT_EQ(this->LookupOf("10.1.2.3"), "10.1.2.0/255.255.255.0 via 0.0.0.0 dev lan0");

    // Each expiry was logged as a deletion by timeout.
    TextSink out;
    this->table.PrintLog(&out);
    EXPECT_NE(out.text.find("10.0.0.0         255.0.0.0        0.0.0.0          lan0       "
                            "Del by Timeout\n"),
              std::string::npos)
        << out.text;
    EXPECT_EQ(this->table.PrintLog(nullptr)->Count(), 2);
}

TYPED_TEST(RouteTableTest, LogRecordsNameTheInterface)
{
    FakeTick tick(86400000u + 3723004u);  // 01:02:03.004 on the second day
    TestInterface nameless("", 1);
    std::unique_ptr<Route> a(MakeRoute(&this->lan, "10.1.0.0", "255.255.0.0", "10.0.0.254"));
    std::unique_ptr<Route> b(MakeRoute(&nameless, "10.2.0.0", "255.255.0.0"));
    std::unique_ptr<Route> c(MakeRoute(nullptr, "10.3.0.0", "255.255.0.0"));

    EXPECT_TRUE(this->table.IsLogEnabled());
    this->table.LogEvent(a.get(), true, Log::kConfig);
    this->table.LogEvent(b.get(), false, Log::kRip);
    this->table.LogEvent(c.get(), true, 9);
    this->table.SetLogEnabled(false);
    this->table.LogEvent(a.get(), true, Log::kConfig);

    TextSink out;
    this->table.PrintLog(&out);
    EXPECT_EQ(out.text,
              "[01:02:03:004] 10.1.0.0         255.255.0.0      10.0.0.254       lan0       "
              "Add by Config\n"
              "[01:02:03:004] 10.2.0.0         255.255.0.0      0.0.0.0          NULL       "
              "Del by RIP\n"
              "[01:02:03:004] 10.3.0.0         255.255.0.0      0.0.0.0          X          "
              "Add by Unknown Reason\n"
              "\r\n3 records\r\n");

    this->table.ClearLog();
    out.text.clear();
    this->table.PrintLog(&out);
    EXPECT_EQ(out.text, "\r\n0 records\r\n");
}

TEST(RouteList, BestAndForBestOfOnePrefix)
{
    TestInterface up("up", 3);
    TestInterface down("down", 0, false);
    SlowList list(Ip("10.0.0.0"), Ip("255.0.0.0"));
    EXPECT_EQ(list.Best(IpAddr()), nullptr);
    Collector none;
    list.ForBest(&Collector::Visit, &none);
    EXPECT_TRUE(none.seen.empty());

    ASSERT_TRUE(list.Add(MakeRoute(&down, "10.0.0.0", "255.0.0.0", "1.1.1.1")));
    EXPECT_EQ(list.Best(IpAddr()), nullptr);
    Collector first;
    list.ForBest(&Collector::Visit, &first);
    EXPECT_EQ(first.seen, std::vector<std::string>{"10.0.0.0/255.0.0.0 via 1.1.1.1 dev down"});

    ASSERT_TRUE(list.Add(MakeRoute(&up, "10.0.0.0", "255.0.0.0", "2.2.2.2")));
    EXPECT_EQ(Describe(list.Best(IpAddr())), "10.0.0.0/255.0.0.0 via 2.2.2.2 dev up");
    EXPECT_TRUE(list.HasRouteVia(IpAddr(), &up));
    EXPECT_FALSE(list.HasRouteVia(IpAddr(), &down));
    EXPECT_TRUE(list.Matches(Ip("10.200.0.1")));
    EXPECT_FALSE(list.Matches(Ip("11.0.0.1")));
}

}  // namespace
