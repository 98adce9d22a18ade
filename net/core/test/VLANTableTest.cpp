#include "net/core/VLANTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/core/FastTable.h"
#include "net/core/SlowTable.h"
#include "net/core/test/RouteFixtures.h"
#include "runtime/test/FakeTick.h"

using namespace Corvane;
using namespace Corvane::Router;
using namespace Corvane::Router::test;

namespace {

int g_made = 0;
Table* MakeTable()
{
    ++g_made;
    return new FastTable;
}
Table* NoTable()
{
    ++g_made;
    return nullptr;
}

// The top of the timer tree; the test fires it by hand.
class TopManager : public Timer::Manager {
public:
    TopManager() : Manager("top", 0) {}
    bool Reschedule() override { return true; }
};

int ZeroRandom()
{
    return 0;
}

class VLANTableTest : public ::testing::Test {
protected:
    VLANTableTest() : lan("lan0", 1), vlans(&MakeTable)
    {
        g_made = 0;
        vlans.SetManager(&top);
    }

    TestInterface lan;
    TopManager top;
    VLANTable vlans;
};

TEST_F(VLANTableTest, TablesAreMadeOnTheFirstAddOfAValidVlan)
{
    for (uint16_t vlan : {4096, 4097, 65535}) {
        std::unique_ptr<Route> route(MakeRoute(&lan, "10.0.0.0", "255.0.0.0"));
        EXPECT_FALSE(vlans.Add(vlan, route.get())) << vlan;
        EXPECT_EQ(vlans.GetTable(vlan), nullptr);
    }
    EXPECT_EQ(g_made, 0);

    ASSERT_TRUE(vlans.Add(5, MakeRoute(&lan, "10.0.0.0", "255.0.0.0")));
    Table* table = vlans.GetTable(5);
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(table->GetName(), "vlan5");
    EXPECT_EQ(table->GetManager(), &vlans);
    EXPECT_TRUE(table->IsActive());
    EXPECT_TRUE(vlans.IsScheduled(table));
    EXPECT_TRUE(top.IsScheduled(&vlans));

    // Later adds reuse it; a VLAN that loses its routes keeps its table.
    ASSERT_TRUE(vlans.Add(5, MakeRoute(&lan, "10.1.0.0", "255.255.0.0")));
    EXPECT_EQ(g_made, 1);
    Route probe(&lan);
    probe.SetNetwork(Ip("10.0.0.0"));
    probe.SetMask(Ip("255.0.0.0"));
    std::unique_ptr<Route> again(MakeRoute(&lan, "10.0.0.0", "255.0.0.0"));
    EXPECT_FALSE(vlans.Add(5, again.get()));  // a refused route stays the caller's
    EXPECT_NE(vlans.Find(5, probe), nullptr);
    EXPECT_EQ(vlans.Find(6, probe), nullptr);
    EXPECT_TRUE(vlans.HasRouteVia(5, Ip("10.1.1.1"), &lan));
    EXPECT_FALSE(vlans.HasRouteVia(6, Ip("10.1.1.1"), &lan));
    vlans.Remove(5, probe);
    probe.SetNetwork(Ip("10.1.0.0"));
    probe.SetMask(Ip("255.255.0.0"));
    vlans.Remove(5, probe);
    vlans.Remove(6, probe);
    EXPECT_EQ(vlans.GetTable(5), table);
    EXPECT_EQ(vlans.Lookup(5, Ip("10.1.1.1")), nullptr);

    // VLAN 0 and 4095 are slots like any other.
    ASSERT_TRUE(vlans.Add(0, MakeRoute(&lan, "10.0.0.0", "255.0.0.0")));
    ASSERT_TRUE(vlans.Add(4095, MakeRoute(&lan, "10.0.0.0", "255.0.0.0")));
    EXPECT_STREQ(vlans.GetTable(4095)->GetName(), "vlan4095");
    EXPECT_EQ(Describe(vlans.Lookup(0, Ip("10.2.3.4"))), "10.0.0.0/255.0.0.0 via 0.0.0.0 dev lan0");
    EXPECT_EQ(vlans.Lookup(7, Ip("10.2.3.4")), nullptr);
    EXPECT_EQ(g_made, 3);
}

TEST(VLANTable, AFactoryWithoutATableRefusesTheRoute)
{
    TestInterface lan("lan0", 1);
    TopManager top;
    VLANTable vlans(&NoTable);
    vlans.SetManager(&top);
    g_made = 0;
    std::unique_ptr<Route> route(MakeRoute(&lan, "10.0.0.0", "255.0.0.0"));
    EXPECT_FALSE(vlans.Add(1, route.get()));
    EXPECT_EQ(g_made, 1);
    EXPECT_EQ(vlans.GetTable(1), nullptr);
}

TEST_F(VLANTableTest, AgeingRunsFromTheTimers)
{
    FakeTick tick(5000);
    RandomSource old = SetRandomSource(&ZeroRandom);  // first tick one period after the start

    Route* route = MakeRoute(&lan, "10.0.0.0", "255.0.0.0");
    route->SetAgeing(true);
    ASSERT_TRUE(vlans.Add(5, route));
    Route probe(&lan);
    probe.SetNetwork(Ip("10.0.0.0"));
    probe.SetMask(Ip("255.0.0.0"));

    EXPECT_EQ(vlans.Lookup(5, Ip("10.0.0.1")), route);
    for (int second = 1; second <= 61; ++second) {
        tick.Advance(1000);
        top.FireExpired();
        ASSERT_EQ(vlans.Find(5, probe) != nullptr, second < 61) << second;
        ASSERT_EQ(vlans.Lookup(5, Ip("10.0.0.1")), nullptr) << second;
    }
    SetRandomSource(old);
    EXPECT_EQ(vlans.GetTable(5)->PrintLog(nullptr)->Count(), 1);  // the deletion by timeout
}

}  // namespace
