#include "net/core/RouterCore.h"

#include <gtest/gtest.h>

#include "config/Options.h"
#include "net/core/RouteTable.h"
#include "net/core/VLANTable.h"
#include "net/core/test/RouterFixtures.h"
#include "runtime/Writable.h"

using namespace Corvane;
using namespace Corvane::Router;
using namespace Corvane::Router::test;

namespace {

struct Counting : Interface::Handler {
    void OnInterfaceChange(Interface* iface) override { changed.push_back(iface); }
    std::vector<Interface*> changed;
};

class RouterCoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        Group core_group("CORE");
        core_group.SetValue("log", "enable");
        ApplyCoreOptions(&core_group);
    }
    void TearDown() override { ApplyCoreOptions(nullptr); }
    int LogRecords(uint16_t vlan)
    {
        return tables.GetTable(vlan) ? tables.GetTable(vlan)->PrintLog(nullptr)->Count() : -1;
    }

    VLANTable tables{&MakeTable};
    Core core{&tables};
    TestInterface eth0{"eth0"};
    TestInterface sat0{"sat0"};
};

TEST_F(RouterCoreTest, TheSameRouteTwiceIsOneRouteLoggedOnceAndRefreshed)
{
    EXPECT_TRUE(core.AddRoute(3, Ip("10.0.0.0"), Ip("255.0.0.0"), Ip("10.1.1.9"), &eth0, 2, 180,
                              kRouteFlagsRip));
    EXPECT_TRUE(
        core.AddRoute(3, Ip("10.0.0.0"), Ip("255.0.0.0"), Ip("10.1.1.9"), &eth0, 5, 30, "D"));
    int routes = 0;
    core.ForEachRoute(
        3, [](Route*, void* n) { ++*static_cast<int*>(n); }, &routes);
    EXPECT_EQ(routes, 1);
    EXPECT_EQ(LogRecords(3), 1);
    Route* route = core.FindRoute(3, Ip("10.0.0.0"), Ip("255.0.0.0"), Ip("10.1.1.9"), &eth0);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->GetMetric(), 5);
    EXPECT_EQ(route->GetAge(), 30);
    EXPECT_TRUE(route->IsAgeing());
    // A static refresh makes it a route that does not age.
    core.AddRoute(3, Ip("10.0.0.0"), Ip("255.0.0.0"), Ip("10.1.1.9"), &eth0, 5, 0, "S");
    EXPECT_FALSE(route->IsAgeing());
    EXPECT_STREQ(route->GetSource(), "S");

    // Removal is logged once, and only for a route that was there.
    core.RemoveRoute(3, Ip("10.0.0.0"), Ip("255.0.0.0"), Ip("10.1.1.9"), &eth0);
    core.RemoveRoute(3, Ip("10.0.0.0"), Ip("255.0.0.0"), Ip("10.1.1.9"), &eth0);
    EXPECT_EQ(LogRecords(3), 2);
    EXPECT_EQ(core.FindRoute(3, Ip("10.0.0.0"), Ip("255.0.0.0"), Ip("10.1.1.9"), &eth0), nullptr);
}

TEST_F(RouterCoreTest, ChoiceByUsablePrefixThenCostThenOrder)
{
    TestInterface down("down", 1, false);
    core.AddRoute(1, Ip("10.1.0.0"), Ip("255.255.0.0"), Ip("10.9.0.1"), &eth0, 1, 0, "S");
    core.AddRoute(1, Ip("10.1.2.0"), Ip("255.255.255.0"), Ip("10.9.0.2"), &down, 1, 0, "S");
    uint32_t hop = 0;
    EXPECT_EQ(core.Lookup(1, Ip("10.1.2.3"), &hop), &eth0);
    EXPECT_EQ(hop, A("10.9.0.1"));
    down.SetForced(true);
    EXPECT_EQ(core.Lookup(1, Ip("10.1.2.3"), &hop), &down);

    // Two gateways to 10.0.0.0/8: the lower interface plus route metric, the earlier on a tie.
    core.AddRoute(2, Ip("10.0.0.0"), Ip("255.0.0.0"), Ip("1.1.1.1"), &eth0, 3, 0, "S");
    core.AddRoute(2, Ip("10.0.0.0"), Ip("255.0.0.0"), Ip("2.2.2.2"), &sat0, 2, 0, "S");
    EXPECT_EQ(core.Lookup(2, Ip("10.3.3.3"), &hop), &sat0);
    sat0.SetMetric(2);
    EXPECT_EQ(core.Lookup(2, Ip("10.3.3.3"), &hop), &eth0);

    // The cost saturates: 200 + 100 is 255, not 44.
    TestInterface far("far", 200);
    core.AddRoute(4, Ip("10.0.0.0"), Ip("255.0.0.0"), Ip("3.3.3.3"), &far, 100, 0, "S");
    core.AddRoute(4, Ip("10.0.0.0"), Ip("255.0.0.0"), Ip("4.4.4.4"), &eth0, 250, 0, "S");
    EXPECT_EQ(core.Lookup(4, Ip("10.3.3.3"), &hop), &eth0);
    EXPECT_EQ(core.FindRoute(4, Ip("10.0.0.0"), Ip("255.0.0.0"), Ip("3.3.3.3"), &far)->GetCost(),
              255u);
    core.AddRoute(4, Ip("10.0.0.0"), Ip("255.0.0.0"), Ip("5.5.5.5"), &far, 56, 0, "S");
    EXPECT_EQ(core.FindRoute(4, Ip("10.0.0.0"), Ip("255.0.0.0"), Ip("5.5.5.5"), &far)->GetCost(),
              255u)
        << "256 is above the top too";
    core.RemoveInterfaceRoutes(4, &far);

    // A VLAN without a table, and one above 4095.
    EXPECT_EQ(core.Lookup(7, Ip("10.3.3.3"), &hop), nullptr);
    EXPECT_FALSE(
        core.AddRoute(4096, Ip("10.0.0.0"), Ip("255.0.0.0"), Ip("1.1.1.1"), &eth0, 1, 0, "S"));
    EXPECT_TRUE(core.VerifySource(1, Ip("10.1.7.7"), &eth0));
    EXPECT_FALSE(core.VerifySource(1, Ip("10.1.7.7"), &sat0));
}

TEST_F(RouterCoreTest, InterfaceRoutesGoWithTheirInterfaceAndChangesReachTheHandler)
{
    core.AddRoute(1, Ip("10.1.0.0"), Ip("255.255.0.0"), Ip("0.0.0.0"), &eth0, 1, 0, "A");
    core.AddRoute(1, Ip("10.2.0.0"), Ip("255.255.0.0"), Ip("0.0.0.0"), &sat0, 1, 0, "A");
    core.AddRoute(1, Ip("10.3.0.0"), Ip("255.255.0.0"), Ip("0.0.0.0"), &eth0, 1, 0, "A");
    core.RemoveInterfaceRoutes(1, &eth0);
    int routes = 0;
    core.ForEachRoute(
        1, [](Route*, void* n) { ++*static_cast<int*>(n); }, &routes);
    EXPECT_EQ(routes, 1);
    EXPECT_EQ(LogRecords(1), 5);

    Counting rip;
    eth0.SetHandler(&core);
    eth0.SetMetric(4);  // no handler on the core yet
    core.SetHandler(&rip);
    eth0.SetMetric(5);
    eth0.SetUp(false);
    eth0.SetUp(false);
    EXPECT_EQ(rip.changed, (std::vector<Interface*>{&eth0, &eth0}));
}

TEST_F(RouterCoreTest, CoreOptionsChooseTheKindAndLogOfNewTables)
{
    struct Case {
        const char* type;
        const char* log;
        const char* kind;
        bool logging;
    } cases[] = {
        {nullptr, nullptr, "FastTable", false},
        {"trie", "enable", "FastTable", true},
        {"list", "disable", "SlowTable", false},
    };
    for (const Case& c : cases) {
        Group group("CORE");
        if (c.type)
            group.SetValue("type", c.type);
        if (c.log)
            group.SetValue("log", c.log);
        ApplyCoreOptions(&group);
        std::unique_ptr<Table> table(MakeTable());
        EXPECT_STREQ(table->TableKind(), c.kind);
        EXPECT_EQ(table->IsLogEnabled(), c.logging);
    }
}

}  // namespace
