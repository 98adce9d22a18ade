// The seven readers over options texts: what each stores, what it refuses, and what a
// refusal leaves behind.
#include "net/ConfigReaders.h"

#include <gtest/gtest.h>

#include <string>

#include "config/Options.h"

using namespace Corvane;
using namespace Corvane::Config;

namespace {

Options Parsed(const char* text)
{
    Options options;
    EXPECT_TRUE(options.Parse(text, true)) << text;
    return options;
}

std::string Text(IpAddr address)
{
    return address.ToString().Text();
}

TEST(NATInterfaceReader, ReadsEachVlanWithItsDefaults)
{
    NATInterface nat;
    Options options =
        Parsed("[SAT0]\nnat_enabled = 1\n"
               "[sat0_7]\nnat_enabled = 0\nnat_idle_timeout = 5000\nnat_close_timeout =\n");
    EXPECT_TRUE(nat.Parse("sat0", &options));
    EXPECT_TRUE(nat.IsEnabled(1));
    EXPECT_EQ(10800000u, nat.GetIdleTimeout(1));
    EXPECT_EQ(30000u, nat.GetCloseTimeout(1));
    EXPECT_FALSE(nat.IsEnabled(7));
    EXPECT_EQ(5000u, nat.GetIdleTimeout(7));
    EXPECT_EQ(0u, nat.GetCloseTimeout(7));  // an empty value reads as 0 ms
    // never configured: the zeros of an entry a getter made
    EXPECT_FALSE(nat.IsEnabled(9));
    EXPECT_EQ(0u, nat.GetIdleTimeout(9));
    EXPECT_EQ(0u, nat.GetCloseTimeout(9));
}

TEST(NATInterfaceReader, ReloadsTurnOffAndKeepMalformedSettings)
{
    NATInterface nat;
    Options on = Parsed("[sat0]\nnat_enabled = 1\nnat_idle_timeout = 100\n");
    ASSERT_TRUE(nat.Parse("sat0", &on));

    // a malformed flag keeps the old state; the entry fails unless a later key reads
    Options bad_flag = Parsed("[sat0]\nnat_enabled = yes\n");
    EXPECT_FALSE(nat.Parse("sat0", &bad_flag));
    EXPECT_TRUE(nat.IsEnabled(1));
    Options bad_then_good = Parsed("[sat0]\nnat_enabled = yes\nnat_close_timeout = 7\n");
    EXPECT_TRUE(nat.Parse("sat0", &bad_then_good));
    EXPECT_TRUE(nat.IsEnabled(1));
    EXPECT_EQ(7u, nat.GetCloseTimeout(1));

    // a malformed timeout keeps the old value and fails the entry
    ASSERT_TRUE(nat.Parse("sat0", &on));
    Options bad_timeout = Parsed("[sat0]\nnat_enabled = 1\nnat_idle_timeout = 5s\n");
    EXPECT_FALSE(nat.Parse("sat0", &bad_timeout));
    EXPECT_EQ(100u, nat.GetIdleTimeout(1));

    // without the key NAT goes off again
    Options absent = Parsed("[sat0]\nnat_idle_timeout = 200\n");
    EXPECT_TRUE(nat.Parse("sat0", &absent));
    EXPECT_FALSE(nat.IsEnabled(1));
}

TEST(PerVlanReaders, RefuseIdsAbove4095)
{
    NATInterface nat;
    VLANInterface vlan;
    RIPInterface rip;
    for (uint16_t id : {uint16_t(4096), uint16_t(65535)}) {
        EXPECT_FALSE(nat.SetEnabled(id, true));
        EXPECT_FALSE(nat.SetIdleTimeout(id, 1));
        EXPECT_FALSE(nat.SetCloseTimeout(id, 1));
        EXPECT_FALSE(nat.IsEnabled(id));
        EXPECT_EQ(0u, nat.GetIdleTimeout(id));
        EXPECT_EQ(0u, nat.GetCloseTimeout(id));
        EXPECT_FALSE(vlan.SetAddress(id, IpAddr(1)));
        EXPECT_FALSE(vlan.SetNetmask(id, IpAddr(1)));
        EXPECT_FALSE(vlan.SetGateway(id, IpAddr(1)));
        EXPECT_EQ(0u, vlan.GetAddress(id).Value());
        EXPECT_FALSE(rip.SetEnabled(id, true));
        EXPECT_FALSE(rip.IsEnabled(id));
    }
    EXPECT_TRUE(nat.SetEnabled(4095, true));
    EXPECT_TRUE(nat.IsEnabled(4095));
    EXPECT_TRUE(vlan.SetGateway(0, IpAddr(5)));
    EXPECT_EQ(5u, vlan.GetGateway(0).Value());
}

TEST(VLANInterfaceReader, ReadsAddressesAndKeepsMalformedOnes)
{
    VLANInterface vlan;
    EXPECT_EQ("0.0.0.0", Text(vlan.GetAddress(3)));
    Options options =
        Parsed("[ETH0]\naddress = 192.168.0.1\nnetmask = 255.255.255.0\ngateway = 192.168.0.254\n"
               "[ETH0_10]\naddress = 10.1.0.1\n");
    EXPECT_TRUE(vlan.Parse("ETH0", &options));
    EXPECT_EQ("192.168.0.1", Text(vlan.GetAddress(1)));
    EXPECT_EQ("255.255.255.0", Text(vlan.GetNetmask(1)));
    EXPECT_EQ("192.168.0.254", Text(vlan.GetGateway(1)));
    EXPECT_EQ("10.1.0.1", Text(vlan.GetAddress(10)));
    EXPECT_EQ("0.0.0.0", Text(vlan.GetNetmask(10)));

    // the result is that of the last key present; a malformed value is not stored
    struct Case {
        const char* text;
        bool result;
    } cases[] = {
        {"[ETH0]\naddress = 10.0.0.300\n", false},
        {"[ETH0]\naddress = 10.0.0.300\ngateway = 1.1.1.1\n", true},
        {"[ETH0]\naddress = 2.2.2.2\ngateway = 1.1.1\n", false},
    };
    for (const Case& c : cases) {
        Options o = Parsed(c.text);
        EXPECT_EQ(c.result, vlan.Parse("ETH0", &o)) << c.text;
    }
    EXPECT_EQ("2.2.2.2", Text(vlan.GetAddress(1)));
    EXPECT_EQ("1.1.1.1", Text(vlan.GetGateway(1)));
    EXPECT_EQ("255.255.255.0", Text(vlan.GetNetmask(1)));
}

TEST(RIPInterfaceReader, RipOnlyWhereNatIsOff)
{
    RIPInterface rip;
    Options options = Parsed("[ETH0]\nrip_enabled = 1\n"
                             "[ETH0_2]\nrip_enabled = 1\nnat_enabled = 1\n"
                             "[ETH0_3]\nnat_enabled = 1\n"
                             "[ETH0_4]\nrip_enabled = 1\nnat_enabled = 0\n");
    EXPECT_TRUE(rip.Parse("ETH0", &options));
    EXPECT_TRUE(rip.IsEnabled(1));
    EXPECT_FALSE(rip.IsEnabled(2));
    EXPECT_FALSE(rip.IsEnabled(3));
    EXPECT_TRUE(rip.IsEnabled(4));

    // without rip_enabled the entry is left alone, nat_enabled included
    Options untouched = Parsed("[ETH0]\nnat_enabled = 1\n");
    EXPECT_TRUE(rip.Parse("ETH0", &untouched));
    EXPECT_TRUE(rip.IsEnabled(1));

    Options bad_rip = Parsed("[ETH0]\nrip_enabled = on\n");
    EXPECT_FALSE(rip.Parse("ETH0", &bad_rip));
    EXPECT_TRUE(rip.IsEnabled(1));
    Options bad_nat = Parsed("[ETH0]\nrip_enabled = 0\nnat_enabled = 2\n");
    EXPECT_FALSE(rip.Parse("ETH0", &bad_nat));
    EXPECT_FALSE(rip.IsEnabled(1));  // the RIP flag was stored before nat_enabled failed

    // SetEnabled stores the RIP flag only: VLAN 2 keeps NAT on
    EXPECT_TRUE(rip.SetEnabled(2, true));
    EXPECT_FALSE(rip.IsEnabled(2));
}

TEST(VLANListReader, ListsEachVlanOnceAfterVlan1)
{
    VLANList list;
    EXPECT_EQ(1, list.Count());
    EXPECT_EQ(1, list.GetVlan(0));
    Options options = Parsed("[ETH0]\n[ETH0_10]\n[ETH0:10]\n[ETH0_1]\n[ETH0_20]\n");
    EXPECT_TRUE(list.Parse("ETH0", &options));
    ASSERT_EQ(3, list.Count());
    EXPECT_EQ(1, list.GetVlan(0));
    EXPECT_EQ(10, list.GetVlan(1));
    EXPECT_EQ(20, list.GetVlan(2));
    list.Clear();
    EXPECT_EQ(1, list.Count());
    EXPECT_EQ(1, list.GetVlan(0));
    EXPECT_EQ(0, list.GetVlan(4096));
}

TEST(VLANListReader, StopsWhenFull)
{
    VLANList list;
    for (uint16_t id = 2; id <= 4096; ++id)
        ASSERT_TRUE(list.AddVlan(id)) << id;  // 1 and 2 to 4096: 4096 ids fill the table
    EXPECT_EQ(4096, list.Count());
    EXPECT_TRUE(list.AddVlan(7));  // already listed
    EXPECT_FALSE(list.AddVlan(5000));
    Options options = Parsed("[ETH0]\n");
    EXPECT_FALSE(list.Parse("ETH0", &options));
}

TEST(StaticMcastReader, OneEntryPerGroupKey)
{
    StaticMcastAddr mcast;
    Options options = Parsed("[ETH0]\ngroup = 239.1.1.1\ngroup_2 = 239.1.1.2\nmygroup = 239.9.9.9\n"
                             "[ETH0_5]\nGroups = 10.0.0.1\n");
    EXPECT_TRUE(mcast.Parse("ETH0", &options));
    ASSERT_EQ(3, mcast.Count());
    EXPECT_EQ(1, mcast.GetIndex(0));
    EXPECT_EQ("239.1.1.1", Text(mcast.GetAddress(0)));
    EXPECT_EQ(1, mcast.GetIndex(1));
    EXPECT_EQ("239.1.1.2", Text(mcast.GetAddress(1)));
    EXPECT_EQ(5, mcast.GetIndex(2));
    EXPECT_EQ("10.0.0.1", Text(mcast.GetAddress(2)));  // any address is taken

    // a malformed address stops the parse; entries before it stay counted
    mcast.Clear();
    Options bad = Parsed("[ETH0]\ngroup = 239.1.1.1\ngroup_3 = 239.1.1\ngroup_4 = 239.1.1.4\n");
    EXPECT_FALSE(mcast.Parse("ETH0", &bad));
    ASSERT_EQ(1, mcast.Count());
    EXPECT_EQ("239.1.1.1", Text(mcast.GetAddress(0)));
}

TEST(RouteListReader, RequiredKeysAndMetricRange)
{
    RouteList routes;
    std::string twenty(20, 'i');
    Options options =
        Parsed(("[ROUTE]\ninterface = sat0\nnetwork = 0.0.0.0\nnetmask = 0.0.0.0\n"
                "gateway = 10.0.0.1\nmetric = 0\n"
                "[ROUTE_2]\ninterface = " +
                twenty +
                "\nnetwork = 10.2.0.0\nnetmask = 255.255.0.0\ngateway = 10.0.0.2\nmetric = 255\n"
                "[ROUTE_3]\ninterface = eth0\nnetwork = 10.3.0.0\nnetmask = 255.255.0.0\n"
                "gateway = 10.0.0.3\n"
                "[ROUTE_4]\ninterface = eth0\nnetwork = 10.4.0.0\nnetmask = 255.255.0.0\n"
                "gateway = 10.0.0.4\nmetric = 1\n")
                   .c_str());
    EXPECT_FALSE(routes.Parse("ROUTE", &options));  // ROUTE_3 has no metric
    ASSERT_EQ(2, routes.Count());
    EXPECT_EQ(1, routes.GetIndex(0));
    EXPECT_STREQ("sat0", routes.GetInterface(0));
    EXPECT_EQ("10.0.0.1", Text(routes.GetGateway(0)));
    EXPECT_EQ(0, routes.GetMetric(0));
    EXPECT_EQ(2, routes.GetIndex(1));
    EXPECT_EQ(std::string(15, 'i'), routes.GetInterface(1));
    EXPECT_EQ("10.2.0.0", Text(routes.GetNetwork(1)));
    EXPECT_EQ("255.255.0.0", Text(routes.GetNetmask(1)));
    EXPECT_EQ(255, routes.GetMetric(1));

    const char* refused[] = {
        "[ROUTE]\ninterface = a\nnetwork = 1.0.0.0\nnetmask = 255.0.0.0\ngateway = 1.1.1.1\n"
        "metric = 256\n",
        "[ROUTE]\ninterface = a\nnetwork = 1.0.0.0\nnetmask = 255.0.0.0\ngateway = 1.1.1.1\n"
        "metric = 1x\n",
        "[ROUTE]\nnetwork = 1.0.0.0\nnetmask = 255.0.0.0\ngateway = 1.1.1.1\nmetric = 1\n",
        "[ROUTE]\ninterface = a\nnetmask = 255.0.0.0\ngateway = 1.1.1.1\nmetric = 1\n",
        "[ROUTE]\ninterface = a\nnetwork = 1.0.0.0\nnetmask = 255.0.0.0\ngateway = 1.1.1\n"
        "metric = 1\n",
    };
    for (const char* text : refused) {
        RouteList fresh;
        Options o = Parsed(text);
        EXPECT_FALSE(fresh.Parse("ROUTE", &o)) << text;
        EXPECT_EQ(0, fresh.Count()) << text;
    }
    EXPECT_EQ(nullptr, routes.GetInterface(4096));
    EXPECT_EQ("0.0.0.0", Text(routes.GetGateway(4096)));
    EXPECT_FALSE(routes.SetMetric(4096, 1));
}

TEST(RuleListReader, PortRangesAndProtocols)
{
    struct Case {
        const char* protocol;
        const char* port_range;
        bool accepted;
        uint16_t first, last;
    } cases[] = {
        {"6", "8080", true, 8080, 8080},    {"17", "1000-2000", true, 1000, 2000},
        {"0", "65535", true, 65535, 65535}, {"6", "9000-8000", false, 0, 0},
        {"6", "70000", false, 0, 0},        {"6", "100-70000", false, 0, 0},
        {"6", "100-200x", false, 0, 0},     {"65536", "80", false, 0, 0},
        {"tcp", "80", false, 0, 0},
    };
    for (const Case& c : cases) {
        RuleList rules;
        std::string text = std::string("[RULE_3]\nprotocol = ") + c.protocol +
                           "\naddress = 192.168.0.5\nport_range = " + c.port_range + "\n";
        Options options = Parsed(text.c_str());
        EXPECT_EQ(c.accepted, rules.Parse("RULE", &options)) << text;
        ASSERT_EQ(c.accepted ? 1 : 0, rules.Count()) << text;
        if (!c.accepted)
            continue;
        const NAT::Rule* rule = rules.GetRule(0);
        ASSERT_NE(nullptr, rule);
        EXPECT_EQ(3, rule->GetVlanId());
        EXPECT_EQ(static_cast<uint16_t>(atoi(c.protocol)), rule->GetProtocol());
        EXPECT_EQ(c.first, rule->GetFirstPort()) << text;
        EXPECT_EQ(c.last, rule->GetLastPort()) << text;
        EXPECT_EQ("192.168.0.5", Text(rule->GetDestination()));
    }
    RuleList rules;
    Options missing = Parsed("[RULE]\nprotocol = 6\nport_range = 80\n");
    EXPECT_FALSE(rules.Parse("RULE", &missing));
    EXPECT_EQ(nullptr, rules.GetRule(4096));
    EXPECT_FALSE(rules.SetRule(4096, NAT::Rule()));
}

TEST(ListReaders, ClearResetsOnlyTheCount)
{
    RuleList rules;
    Options two = Parsed("[RULE]\nprotocol = 6\naddress = 1.1.1.1\nport_range = 80\n"
                         "[RULE_2]\nprotocol = 17\naddress = 2.2.2.2\nport_range = 53\n");
    ASSERT_TRUE(rules.Parse("RULE", &two));
    ASSERT_EQ(2, rules.Count());
    rules.Clear();
    EXPECT_EQ(0, rules.Count());
    Options one = Parsed("[RULE]\nprotocol = 1\naddress = 3.3.3.3\nport_range = 0\n");
    ASSERT_TRUE(rules.Parse("RULE", &one));
    ASSERT_EQ(1, rules.Count());
    EXPECT_EQ("3.3.3.3", Text(rules.GetRule(0)->GetDestination()));
    EXPECT_EQ("2.2.2.2", Text(rules.GetRule(1)->GetDestination()));  // stale, beyond the count
}

}  // namespace
