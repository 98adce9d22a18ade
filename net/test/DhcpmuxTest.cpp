// The DHCP multiplexer and the "dhcp" console command: group names, steering by the VLAN of
// the link prefix, the servers' neighbours, reloads, and the console's words and levels.
#include "net/Dhcpmux.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "config/Options.h"
#include "console/test/MemorySession.h"
#include "net/DHCPServer.h"
#include "net/DhcpConsole.h"
#include "net/core/test/PoolBooks.h"
#include "net/test/DhcpFixtures.h"
#include "runtime/test/FakeTick.h"

namespace Corvane {
namespace {

using namespace DhcpTest;

TEST(DhcpGroupNameTest, NamesAndVlans)
{
    struct Case {
        const char* name;
        int vlan;
    };
    const Case cases[] = {
        {"DHCP", 1},        {"DHCP_1", 1},   {"DHCP_7", 7},     {"DHCP_4095", 4095},
        {"DHCP_12abc", 12}, {"DHCP_0", 0},   {"DHCP_4096", -1}, {"DHCP_99999999999", -1},
        {"dhcp_2", -1},     {"Dhcp", -1},    {"DHCP_", -1},     {"DHCPX", -1},
        {"DHCP2", -1},      {"DHCP_-1", -1}, {"DNS", -1},       {"", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.vlan, ParseDhcpGroupName(c.name)) << c.name;
    EXPECT_EQ(-1, ParseDhcpGroupName(nullptr));
    EXPECT_STREQ("DHCP_4095", DhcpGroupName(4095).Text());
    EXPECT_STREQ("DHCP_1", DhcpGroupName(1).Text());
}

// A mux that never held the server port closes nothing as it goes, descriptor 0 neither.
TEST(DhcpmuxLifeTest, AMuxThatNeverHeldThePortClosesNoDescriptor)
{
    if (fcntl(0, F_GETFD) == -1) {
        ASSERT_EQ(0, open("/dev/null", O_RDONLY));
    }
    {
        Dhcpmux mux;
    }
    EXPECT_NE(-1, fcntl(0, F_GETFD));
}

class DhcpmuxTest : public PoolBooksTest, protected LanRig, public DhcpConsoleHost {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        Console::ResetCommandTree();
        SetDhcpDebugLevel(-1);
        vlans.Set(1, "192.168.1.1", "255.255.255.0");
        vlans.Set(5, "192.168.5.1", "255.255.255.0");
        mux.Init(&arp, &vlans, &manager);
        mux.SetUpper(&upper);
        mux.SetLower(&lower);
        session.SetUserLevel(Console::kLevelAdmin);
    }
    void TearDown() override
    {
        upper.Clear();
        lower.Clear();
        Console::ResetCommandTree();
        SetDhcpDebugLevel(-1);
        PoolBooksTest::TearDown();
    }
    Dhcpmux* GetDhcpmux() override { return &mux; }
    Options* GetCurrentOptions() override { return &options; }

    void Load(const char* text)
    {
        ASSERT_TRUE(options.Parse(text, true)) << options.GetError();
        ASSERT_TRUE(mux.Reload(&options));
    }
    std::string Run(const std::string& line)
    {
        std::string text = line;
        Console::RootCommand()->Execute(session.GetUserLevel(), &session, &text[0]);
        return session.Take();
    }
    std::string Servers()
    {
        std::string text;
        for (const Dhcpmux::entry& e : mux.Entries())
            text += std::to_string(e.vlan_id) + " ";
        return text;
    }

    Options options;
    Dhcpmux mux;
    Console::MemorySession session;
};

std::string Format(const void* pointer)
{
    char text[32];
    snprintf(text, sizeof text, "%p", pointer);
    return text;
}

const char kServerGroup[] =
    "\tdhcp_mode = 1\n\tdhcp_dns_server_ip = 192.168.1.53\n\tdhcp_dns_server2_ip = 8.8.4.4\n"
    "\tdhcp_gateway_ip = 192.168.1.1\n";

TEST_F(DhcpmuxTest, ReloadMakesOneServerPerVlanAndKeepsThem)
{
    const std::string text = std::string("[DHCP]\n") + kServerGroup +
                             "[DHCP_1]\n\tdhcp_mode = 2\n" + "[dhcp_2]\n" + kServerGroup +
                             "[DHCP_5]\n" + kServerGroup + "[DHCP_5000]\n" + kServerGroup +
                             "[DHCP_7]\n\tdhcp_mode = 9\n";
    Load(text.c_str());
    EXPECT_EQ("1 5 7 ", Servers());
    // "DHCP" sorts before "DHCP_1", so it configures VLAN 1.
    EXPECT_TRUE(mux.FindServer(1)->IsServer());
    EXPECT_EQ(DHCPServer::kOperating, mux.FindServer(5)->GetState());
    EXPECT_EQ(DHCPServer::kFailed, mux.FindServer(7)->GetState());
    EXPECT_EQ(nullptr, mux.FindServer(2));
    // A reload keeps the servers as they are, even when their group went.
    DHCPServer* first = mux.FindServer(1);
    Load((std::string("[DHCP_9]\n") + kServerGroup).c_str());
    EXPECT_EQ("1 5 7 9 ", Servers());
    EXPECT_EQ(first, mux.FindServer(1));
    EXPECT_FALSE(mux.Reload(nullptr));
    // AddServer refuses a taken or impossible VLAN id.
    DHCPServer spare(3, &arp, &vlans);
    EXPECT_FALSE(mux.AddServer(&spare, 1));
    EXPECT_FALSE(mux.AddServer(&spare, 4096));
}

TEST_F(DhcpmuxTest, BuffersGoToTheServerOfTheirVlan)
{
    Load((std::string("[DHCP_5]\n") + kServerGroup).c_str());
    DHCPServer* server = mux.FindServer(5);
    ASSERT_NE(nullptr, server);
    // Set before the server existed, the neighbours still reach it.
    EXPECT_EQ(&upper, server->GetUpper());
    EXPECT_EQ(&lower, server->GetLower());

    // Tag 0xA005: priority bits over VLAN 5. The server takes the DHCP message (and
    // starts its probes), the same packet on VLAN 6 passes down.
    Packet discover;
    discover.tag = 0xA005;
    ASSERT_TRUE(mux.PushDown(ToBuffer(discover.Build())));
    EXPECT_TRUE(lower.down.empty());
    EXPECT_EQ(10, server->ProbeList().Count());
    discover.tag = 6;
    ASSERT_TRUE(mux.PushDown(ToBuffer(discover.Build())));
    EXPECT_EQ(1u, lower.down.size());
    // A buffer too short for a link prefix passes down as it is.
    MssgBuf* tiny = ToBuffer({0x00, 0x05, 0x08});
    ASSERT_TRUE(mux.PushDown(tiny));
    ASSERT_EQ(2u, lower.down.size());
    EXPECT_EQ(tiny, lower.down.back());
    lower.Clear();

    // The answers climb to the multiplexer's upper layer.
    tick.Advance(5000);
    manager.FireExpired();
    discover.tag = 5;
    ASSERT_TRUE(mux.PushDown(ToBuffer(discover.Build())));
    ASSERT_EQ(1u, upper.up.size());
    EXPECT_EQ(5, LoadBe16(upper.up[0]->Data()));
    EXPECT_EQ(5, upper.up[0]->m_vlan);
    EXPECT_TRUE(mux.PushUp(ToBuffer({1, 2, 3, 4})));
    EXPECT_EQ(2u, upper.up.size());
    // Without a lower layer an untaken buffer stays the caller's.
    mux.SetLower(nullptr);
    MssgBuf* left = ToBuffer({0, 9, 8, 0});
    EXPECT_FALSE(mux.PushDown(left));
    MssgBuf::Release(left, "test");
}

TEST_F(DhcpmuxTest, ConsoleListsUnknownVlansAndSetsTheDebugLevelForAll)
{
    RegisterDhcpConsole(this);
    Load((std::string("[DHCP]\n") + kServerGroup + "[DHCP_5]\n" + kServerGroup).c_str());
    const std::string list =
        std::string("dhcp VID [ stats | params | leases | scans | extensions | "
                    "debug [on|off|level] ]\nValid VLAN ID's are: ") +
        "1 => DHCP(" + Format(mux.FindServer(1)) + ")5 => DHCP(" + Format(mux.FindServer(5)) +
        ")\n";
    EXPECT_EQ(list, Run("dhcp"));
    EXPECT_EQ("VLAN ID 7 not found\n" + list, Run("dhcp 7"));
    EXPECT_EQ("VLAN ID 0 not found\n" + list, Run("dhcp x"));

    const std::string status = "DHCPServer Operating as Server\n";
    EXPECT_EQ(status + "DHCP: Setting debug output level 3.\n", Run("dhcp 5 debug on"));
    EXPECT_EQ(3, GetDhcpDebugLevel());
    EXPECT_EQ(status + "DHCP: Setting debug output level 4.\n", Run("dhcp 1 debug 4"));
    EXPECT_EQ(4, GetDhcpDebugLevel());
    EXPECT_EQ(status + "DHCP: Quenching debug output.\n", Run("dhcp 5 debug off"));
    EXPECT_EQ(-1, GetDhcpDebugLevel());
    const std::string usage =
        "dhcp VID [ stats | params | leases | scans | extensions | debug [on|off|level] ]\n";
    EXPECT_EQ(status + usage, Run("dhcp 5 debug"));
    EXPECT_EQ(status + usage, Run("dhcp 5 debug loud"));
    EXPECT_EQ(status + usage, Run("dhcp 5 frobnicate"));
    EXPECT_EQ(status + usage, Run("dhcp 5"));
}

TEST_F(DhcpmuxTest, ConsoleShowsRangesLeasesAndScans)
{
    RegisterDhcpConsole(this);
    Load((std::string("[DHCP]\n") + kServerGroup +
          "\tdhcp_lease_range = 192.168.1.10-192.168.1.12, 192.168.1.1\n")
             .c_str());
    const std::string status = "DHCPServer Operating as Server\n";
    const std::string params = Run("dhcp 1 params");
    EXPECT_EQ(0u,
              params.find(status +
                          "To change these settings, you must flash the options file and reset\n"
                          "Managed IP address Ranges: 192.168.1.10-192.168.1.12\n"));
    EXPECT_NE(std::string::npos, params.find("dhcp_mode"));
    tick.Advance(2000);
    manager.FireExpired();
    EXPECT_EQ(
        status +
            "Managed address ranges: 192.168.1.10-192.168.1.12\n"
            "UnScanned address ranges: \n"
            "Scanned address ranges: 192.168.1.10-192.168.1.12\n"
            "Currently Scanning addresses:\n  192.168.1.10 \n  192.168.1.11 \n  192.168.1.12 \n"
            "Free addresses:\n"
            "Occupied Non-Leased addresses:\n",
        Run("dhcp 1 scans"));
    tick.Advance(5000);
    manager.FireExpired();
    ASSERT_TRUE(mux.PushDown(ToBuffer(Packet().Build())));
    EXPECT_EQ(status + "ALLOCATED Loan to HW address (02:00:00:00:00:11)\n"
                       " IpAdress 192.168.1.10,  expires in ~43200 seconds\n",
              Run("dhcp 1 leases"));
    tick.Advance(1500);
    EXPECT_NE(std::string::npos, Run("dhcp 1 leases").find("expires in ~43198 seconds"));
    EXPECT_EQ(status + "Valid DHCP Extension codes are: 1 - 255 \n"
                       "Valid DHCP Extension Data Types are: ipv4_address, string, hex_binary \n"
                       "Added DHCP Extensions code:\n",
              Run("dhcp 1 extensions"));
    EXPECT_EQ(status + "show: map is empty\n", Run("dhcp 1 stats"));
}

TEST_F(DhcpmuxTest, ConsoleDisablesAndEnablesFromTheVlansOwnGroup)
{
    RegisterDhcpConsole(this);
    Load((std::string("[DHCP]\n") + kServerGroup).c_str());
    // Below admin the state does not change.
    session.SetUserLevel(Console::kLevelUser);
    const std::string usage =
        "dhcp VID [ stats | params | leases | scans | extensions | debug [on|off|level] ]\n";
    EXPECT_EQ("DHCPServer Operating as Server\n" + usage, Run("dhcp 1 disable"));
    session.SetUserLevel(Console::kLevelAdmin);
    EXPECT_EQ("DHCPServer Operating as Server\nDisabling DHCP\n", Run("dhcp 1 disable"));
    EXPECT_EQ(DHCPServer::kDisabled, mux.FindServer(1)->GetState());
    EXPECT_EQ("DHCPServer disabled\nTo enable DHCP, type \"dhcp enable\"\n", Run("dhcp 1 leases"));
    // Configured from "DHCP", the server is enabled from "DHCP_1", which does not exist.
    EXPECT_EQ("DHCPServer disabled\nDHCP console, failed to get group DHCP_1\n",
              Run("dhcp 1 enable"));
    options.FindGroup("DHCP_1", true)->SetValue("dhcp_mode", "5");
    EXPECT_EQ("DHCPServer disabled\nFailed to enable DHCP: \"Unknown DHCP mode 5\"\n",
              Run("dhcp 1 enable"));
    Group* group = options.FindGroup("DHCP_1", true);
    group->SetValue("dhcp_mode", "2");
    group->SetValue("dhcp_relayto", "10.0.0.1");
    session.SetUserLevel(Console::kLevelUser);
    EXPECT_EQ("Unknown DHCP mode 5\nTo enable DHCP, type \"dhcp enable\"\n", Run("dhcp 1 enable"));
    session.SetUserLevel(Console::kLevelAdmin);
    EXPECT_EQ("Unknown DHCP mode 5\nDHCP Enabled\n", Run("dhcp 1 enable"));
    EXPECT_TRUE(mux.FindServer(1)->IsRelay());
}

}  // namespace
}  // namespace Corvane
