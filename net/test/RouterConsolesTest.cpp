#include "net/RouterConsoles.h"

#include <gtest/gtest.h>

#include "console/Command.h"
#include "console/test/MemorySession.h"
#include "net/core/RouterMulticast.h"
#include "net/core/RouterNetwork.h"
#include "net/core/test/RouterFixtures.h"

using namespace Corvane;
using namespace Corvane::Router;
using namespace Corvane::Router::test;

namespace {

class RouterConsolesTest : public testing::Test {
protected:
    void SetUp() override
    {
        Console::ResetCommandTree();
        RegisterIpConsole(&r.core);
        RegisterIgmpConsole(&multicast);
        multicast.AddNetwork(&eth0_net, "eth0");
        eth0_net.AddGroup(1, Ip("239.1.2.3"), 125);
    }
    void TearDown() override { Console::ResetCommandTree(); }
    std::string Run(const std::string& line, uint32_t level = Console::kLevelAdmin)
    {
        session.SetUserLevel(level);
        std::string text = line;
        Console::RootCommand()->Execute(session.GetUserLevel(), &session, &text[0]);
        return session.Take();
    }

    Router3 r;
    Multicast multicast;
    EthernetNetwork eth0_net{&r.addresses, "eth0"};
    Console::MemorySession session;
};

TEST_F(RouterConsolesTest, TableListsEveryRouteWithItsState)
{
    r.core.AddRoute(1, Ip("10.99.0.0"), Ip("255.255.255.0"), Ip("10.1.1.9"), &r.eth0, 2, 180, "D");
    std::string out = Run("ip 1 table");
    EXPECT_EQ(out.substr(0, out.find("\r\n") + 2),
              "VLAN Network         Netmask         Nexthop         Interface Cost TTL Flags\r\n");
    EXPECT_NE(
        out.find(
            "   1 10.99.0.0       255.255.255.0   10.1.1.9        eth0         3 180 (D+)\r\n"),
        std::string::npos)
        << out;
    EXPECT_NE(
        out.find(
            "   1 10.1.1.1        255.255.255.255 10.1.1.1        int0         2 N/A (A+)\r\n"),
        std::string::npos)
        << out;
    EXPECT_EQ(out.find("   5 "), std::string::npos);
    // Without a VLAN id every VLAN; an interface down shows '-'.
    r.sat0.SetUp(false);
    out = Run("ip table");
    EXPECT_NE(
        out.find(
            "   5 0.0.0.0         0.0.0.0         192.168.0.1     sat0         2 N/A (S-)\r\n"),
        std::string::npos)
        << out;
}

TEST_F(RouterConsolesTest, WordsAndTheirAnswers)
{
    struct Case {
        const char* line;
        const char* expected;  // a part of the answer
    } cases[] = {
        {"ip 0 table", "VLan ID should be within 1 and 4095\n"},
        {"ip 4096 table", "VLan ID should be within 1 and 4095\n"},
        {"ip 5", "USAGE: ip\r\n\tinterfaces\r\n"},
        {"ip", "USAGE: ip\r\n"},
        {"ip lookup 224.1.2.3 255.255.255.255 8.8.8.8 10.1.1.5 1.2.3",
         "Destination     Interface Next Hop       \r\n"
         "224.1.2.3       Multicast 224.0.0.0      \r\n"
         "255.255.255.255 Broadcast 255.255.255.255\r\n"
         "8.8.8.8         sat0      192.168.0.1    \r\n"
         "10.1.1.5        eth0      10.1.1.5       \r\n"
         "1.2.3 - Invalid Address!\r\n"},
        {"ip interfaces", "Interface Cost State\r\n"},
        {"ip add 10.7.0.0 255.255.0.0 10.1.1.4 nosuch", "Unknown Interface 'nosuch'\r\n"},
        {"ip add 10.7.0.x 255.255.0.0 10.1.1.4 eth0", "Invalid Address '10.7.0.x'\r\n"},
        {"ip del 10.7.0.0 255.255.0 10.1.1.4", "Invalid Mask '255.255.0'\r\n"},
        {"ip del 10.7.0.0 255.255.0.0 10.1.1.300", "Invalid Gateway '10.1.1.300'\r\n"},
        {"ip 7 log status", "No vlan with this id available\r\n"},
        {"ip 1 log", "ip <vid> log {dump|on|off|status|clear}\r\n"},
        {"ip 1 log status", "Route Log is Disabled\r\n"},
        {"ip 1 mode", "VLAN table 1 uses fast (trie) algorithm\n"},
        {"ip eth0 params", "mtu = 1500"},
        {"ip eth0 stats", "error_length = 0"},
    };
    for (const Case& c : cases) {
        std::string out = Run(c.line);
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.line << "\n" << out;
    }
}

TEST_F(RouterConsolesTest, ChangesNeedTheAdminLevel)
{
    const char* add = "ip 5 add 10.7.0.0 255.255.0.0 10.5.0.4 eth0";
    EXPECT_NE(Run(add, Console::kLevelUser).find("USAGE: ip"), std::string::npos);
    EXPECT_EQ(r.core.FindRoute(5, Ip("10.7.0.0"), Ip("255.255.0.0"), Ip("10.5.0.4"), &r.eth0),
              nullptr);
    EXPECT_EQ(Run(add), "");
    Route* route = r.core.FindRoute(5, Ip("10.7.0.0"), Ip("255.255.0.0"), Ip("10.5.0.4"), &r.eth0);
    ASSERT_NE(route, nullptr);
    EXPECT_STREQ(route->GetSource(), "S");

    Run("ip 5 del 10.7.0.0 255.255.0.0 10.5.0.4", Console::kLevelUser);
    EXPECT_NE(r.core.FindRoute(5, Ip("10.7.0.0"), Ip("255.255.0.0"), Ip("10.5.0.4"), &r.eth0),
              nullptr);
    Run("ip 5 del 10.7.0.0 255.255.0.0 10.5.0.4");  // the interface defaults to eth0
    EXPECT_EQ(r.core.FindRoute(5, Ip("10.7.0.0"), Ip("255.255.0.0"), Ip("10.5.0.4"), &r.eth0),
              nullptr);

    Run("ip eth0 params set mtu 576", Console::kLevelUser);
    EXPECT_EQ(r.eth0.Param(Layer::kMtu), 1500);
    Run("ip eth0 params set mtu 576");
    EXPECT_EQ(r.eth0.Param(Layer::kMtu), 576);

    Run("ip 1 log on", Console::kLevelUser);
    EXPECT_NE(Run("ip 1 log status", Console::kLevelUser).find("Disabled"), std::string::npos);
    Run("ip 1 log on");
    EXPECT_NE(Run("ip 1 log status", Console::kLevelUser).find("Enabled"), std::string::npos);

    Run("igmp params eth0 set igmp_timeout 20", Console::kLevelUser);
    EXPECT_EQ(eth0_net.GetThreshold(), -11);
    Run("igmp params eth0 set igmp_timeout 20");
    EXPECT_EQ(eth0_net.GetThreshold(), -21);
}

TEST_F(RouterConsolesTest, IgmpWords)
{
    struct Case {
        const char* line;
        const char* expected;
    } cases[] = {
        {"igmp table",
         "VLAN Group           Interface TTL\r\n   1 239.1.2.3       eth0      125\r\n"},
        {"igmp", "Usage: table|params network|stats network|debug network [level|on|off]\n"},
        {"igmp debug eth0", "Usage: table"},
        {"igmp stats nosuch", "Network not found\n"},
        {"igmp stats eth0", "ttl_expire = 0"},
        {"igmp debug eth0 on", "Enabling Multicast Debug output (DebugLevel:3)\n"},
        {"igmp debug eth0 off", "Quenching Network Debug output\n"},
        {"igmp debug eth0 7", "Enabling Multicast Debug output (DebugLevel:7)\n"},
    };
    // Debug output is the administrator's to set: a user gets the usage line.
    EXPECT_NE(Run("igmp debug eth0 on", Console::kLevelUser).find("Usage: table"),
              std::string::npos);
    EXPECT_EQ(eth0_net.GetTrace().Count(), 0);
    for (const Case& c : cases) {
        std::string out = Run(c.line, Console::kLevelAdmin);
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.line << "\n" << out;
    }
    EXPECT_EQ(eth0_net.GetTrace().Count(), 1);
    eth0_net.GetTrace().Clear();
}

}  // namespace
