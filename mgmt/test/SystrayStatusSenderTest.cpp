#include "mgmt/SystrayStatusSender.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "config/Options.h"
#include "messages/SystemTrayRspMsg.h"
#include "mgmt/report/test/UdpPeer.h"
#include "runtime/Timer.h"
#include "runtime/test/FakeTick.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

class TestManager : public Timer::Manager {
public:
    TestManager() : Manager("test", 2) {}
    bool Reschedule() override { return true; }
};

class FakeStack : public TrayStackStatus {
public:
    int GetUpstreamType() override { return 2; }
    int GetSatelliteState() override { return 4; }
    bool GetLanPortCounters(LanPortCounters* counters) override
    {
        counters->rx_packets = 11;
        counters->tx_bytes = 66;
        return true;
    }
};

std::string Destinations(const MultiSendMessage& sender)
{
    TextSink out;
    sender.Dump(&out);
    return out.text;
}

// The loopback interface carries the group in these tests.
const char kLan[] = "[ETH0]\ninterface = lo\n";

// Whether the system sets a socket's multicast transmit interface: qemu-user (the big-endian
// build's) refuses the option outright, and the reloads that set it are left out there.
bool MulticastInterfaceSettable()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ip_mreqn request{};
    request.imr_ifindex = static_cast<int>(if_nametoindex("lo"));
    const bool refused =
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &request, sizeof request) != 0 &&
        errno == ENOPROTOOPT;
    close(fd);
    return !refused;
}

TEST(SystrayStatusSenderReload, SettingsDestinationsAndTimer)
{
    struct Case {
        const char* name;
        std::string options;
        bool ok;
        uint16_t mode;
        uint32_t interval;
        const char* destinations;
        bool sending;
        const char* log;  // a line that must be logged, or ""
    } cases[] = {
        {"defaults", kLan, true, 1, 1000, "INET;239.255.255.1;9001\n", true, ""},
        {"short interval raised", std::string(kLan) + "[SYSTEM_TRAY]\ninterval = 200\n", true, 1,
         1000, "INET;239.255.255.1;9001\n", true, ""},
        {"long interval kept", std::string(kLan) + "[SYSTEM_TRAY]\ninterval = 5000\n", true, 1,
         5000, "INET;239.255.255.1;9001\n", true, ""},
        {"off", "[SYSTEM_TRAY]\nmode = 0\n", true, 0, 1000, "", false, ""},
        {"server only without a server", "[SYSTEM_TRAY]\nmode = 2\n", true, 2, 1000, "", true, ""},
        {"server only, port 0", "[SYSTEM_TRAY]\nmode = 2\nserver = 10.0.0.5\nport = 0\n", true, 2,
         1000, "", true, ""},
        {"both",
         std::string(kLan) + "[SYSTEM_TRAY]\nmode = 3\nserver = 10.0.0.5\nport = 7000\n"
                             "service_monitor_group = 239.1.2.3\nservice_monitor_port = 9100\n",
         true, 3, 1000, "INET;239.1.2.3;9100\nINET;10.0.0.5;7000\n", true, ""},
        {"unknown mode sends to nobody", "[SYSTEM_TRAY]\nmode = 5\nserver = 10.0.0.5\n", true, 5,
         1000, "", true, ""},
        {"unicast group needs no interface",
         "[ETH0]\ninterface = t28a-none\n[SYSTEM_TRAY]\nservice_monitor_group = 10.1.1.1\n", true,
         1, 1000, "INET;10.1.1.1;9001\n", true, ""},
        {"group not an address", "[SYSTEM_TRAY]\nservice_monitor_group = tray.local\n", false, 0,
         1000, "", false, "print:SystrayStatusSender::Reload: Failed to parse address\n"},
        {"no such LAN interface", "[ETH0]\ninterface = t28a-none\n", false, 0, 1000,
         "INET;239.255.255.1;9001\n", false,
         "print:SystrayStatusSender::Reload: Failed to set mcast tx interface\n"},
    };
    for (const Case& c : cases) {
        // A successful reload to a multicast group sets the transmit interface.
        if (c.ok && std::string(c.destinations).find("INET;239.") == 0 &&
            !MulticastInterfaceSettable())
            continue;
        LogCapture log;
        FakeTick tick(5000);
        TestManager manager;
        SystrayStatusSender sender;
        sender.SetTimerManager(&manager);
        Options options;
        ASSERT_TRUE(options.Parse(c.options.c_str(), true)) << c.name;
        EXPECT_EQ(sender.Reload(&options), c.ok) << c.name << "\n" << log.Text();
        EXPECT_EQ(sender.GetMode(), c.mode) << c.name;
        EXPECT_EQ(sender.GetInterval(), c.interval) << c.name;
        EXPECT_EQ(Destinations(sender), c.destinations) << c.name;
        EXPECT_EQ(sender.IsSending(), c.sending) << c.name;
        if (*c.log) {
            EXPECT_TRUE(log.Has(c.log)) << c.name << "\n" << log.Text();
        }
    }
}

TEST(SystrayStatusSenderReload, FailuresWithoutOptionsOrTimerManager)
{
    LogCapture log;
    SystrayStatusSender sender;
    EXPECT_FALSE(sender.Reload(nullptr));
    EXPECT_TRUE(log.Has("print:SystrayStatusSender::Reload: Invalid reference to options\n"));

    Options options;
    ASSERT_TRUE(options.Parse("[SYSTEM_TRAY]\nmode = 2\n", true));
    EXPECT_FALSE(sender.Reload(&options));
    EXPECT_TRUE(log.Has("print:SystrayStatusSender::Reload: activate timer failed\n"))
        << log.Text();
}

// A sender that was sending and whose next reload fails stops: the tray is off, not left
// running on the settings before.
TEST(SystrayStatusSenderReload, AFailedReloadLeavesTheTrayOff)
{
    if (!MulticastInterfaceSettable())
        GTEST_SKIP() << "the system refuses IP_MULTICAST_IF";
    LogCapture log;
    FakeTick tick(5000);
    TestManager manager;
    SystrayStatusSender sender;
    sender.SetTimerManager(&manager);
    Options good, missing;
    ASSERT_TRUE(good.Parse(kLan, true));
    ASSERT_TRUE(missing.Parse("[ETH0]\ninterface = t28a-none\n", true));
    ASSERT_TRUE(sender.Reload(&good)) << log.Text();
    ASSERT_TRUE(sender.IsSending());
    EXPECT_FALSE(sender.Reload(&missing));
    EXPECT_FALSE(sender.IsSending());
    EXPECT_EQ(sender.GetMode(), SystrayStatusSender::kOff);
    ASSERT_TRUE(sender.Reload(&good)) << "a good reload turns it on again";
    EXPECT_TRUE(sender.IsSending());
}

TEST(SystrayStatusSenderReload, ReloadToOffStopsTheSendingAndKeepsPeers)
{
    FakeTick tick(5000);
    TestManager manager;
    SystrayStatusSender sender;
    sender.SetTimerManager(&manager);
    Options on, off;
    ASSERT_TRUE(on.Parse("[SYSTEM_TRAY]\nmode = 2\n", true));
    ASSERT_TRUE(off.Parse("[SYSTEM_TRAY]\nmode = 0\n", true));
    ASSERT_TRUE(sender.Reload(&on));
    sender.AddClient(0x0A000009u);
    ASSERT_TRUE(sender.IsSending());
    ASSERT_TRUE(sender.Reload(&off));
    EXPECT_FALSE(sender.IsSending());
    EXPECT_EQ(Destinations(sender), "INET;10.0.0.9;9001\n");
}

TEST(SystrayStatusSenderReload, ModemParametersAreRefilledFromTheOptions)
{
    FakeTick tick(5000);
    TestManager manager;
    SystrayStatusSender sender;
    sender.SetTimerManager(&manager);
    Options options;
    ASSERT_TRUE(options.Parse("[SYSTEM_TRAY]\nmode = 2\n[MODEM_PARAMETERS]\nrx_freq = 1234567\n"
                              "tx_power_in_dbm = -7.5\n",
                              true));
    ASSERT_TRUE(sender.Reload(&options));
    EXPECT_EQ(ConfiguredModemParams().m_rx_freq, 1234567u);
    EXPECT_EQ(ConfiguredModemParams().m_tx_power, -75);
}

class SystrayStatusSenderSend : public ::testing::Test {
protected:
    void SetUp() override
    {
        sender.SetTimerManager(&manager);
        sender.SetStackStatus(&stack);
        std::string text = "[SYSTEM_TRAY]\nmode = 1\ninterval = 1000\n"
                           "service_monitor_group = 127.0.0.1\nservice_monitor_port = " +
                           std::to_string(group.Port()) + "\n[MODEM_PARAMETERS]\nrx_freq = 42\n";
        ASSERT_TRUE(options.Parse(text.c_str(), true));
        ASSERT_TRUE(sender.Reload(&options));
    }

    // Moves the clock by ms and fires what is due; the datagrams each peer got.
    void Advance(uint32_t ms)
    {
        for (uint32_t step = 0; step < ms; step += 100) {
            tick.Advance(100);
            manager.FireExpired();
        }
        Flush(sender.Socket());
    }

    FakeTick tick{5000};
    TestManager manager;
    FakeStack stack;
    UdpPeer group;
    Options options;
    SystrayStatusSender sender;
};

TEST_F(SystrayStatusSenderSend, OneReportPerIntervalToTheGroup)
{
    Advance(1000);  // the first expiry falls within one interval
    auto first = group.Receive();
    ASSERT_EQ(first.size(), 1u);
    Advance(3000);
    auto more = group.Receive();
    ASSERT_EQ(more.size(), 3u);

    const std::vector<uint8_t>& datagram = more.back();
    ASSERT_GE(datagram.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(datagram.begin(), datagram.begin() + 4),
              (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x4B}));
    SystemTrayRspMsg report;
    ASSERT_TRUE(report.Decode(datagram.data(), static_cast<uint32_t>(datagram.size())));
    EXPECT_TRUE(report.m_in_network);  // satellite state 4
    EXPECT_EQ(report.m_modem_params.m_rx_freq, 42u);
    EXPECT_EQ(report.m_ethernet_stats.m_counters[EthernetStats::kRxPackets], 11u);
    EXPECT_EQ(report.m_ethernet_stats.m_counters[EthernetStats::kTxBytes], 66u);
    EXPECT_EQ(static_cast<int32_t>(report.m_upstream_code), 1);  // TDMA
}

TEST_F(SystrayStatusSenderSend, NothingWithoutTheStackStatus)
{
    sender.SetStackStatus(nullptr);
    Advance(3000);
    EXPECT_EQ(group.Receive(50).size(), 0u);
    sender.SendStatus(1);
    Flush(sender.Socket());
    EXPECT_EQ(group.Receive(50).size(), 0u);
}

TEST_F(SystrayStatusSenderSend, PeersAddedOnRequestGetTheReportsUntilRemoved)
{
    // A peer on the loopback address at the monitor port: the group's own receiver.
    // Check the text form and the membership first.
    const uint32_t loopback = 0x7F000001u;
    EXPECT_TRUE(sender.HasClient(loopback));  // the group address is 127.0.0.1 here
    sender.AddClient(0x0A000007u);
    EXPECT_TRUE(sender.HasClient(0x0A000007u));
    EXPECT_TRUE(sender.HasClient(("INET;10.0.0.7;" + std::to_string(group.Port())).c_str()));
    EXPECT_EQ(sender.ClientCount(), 2);
    sender.RemoveClient(0x0A000007u);
    EXPECT_FALSE(sender.HasClient(0x0A000007u));

    sender.RemoveClient(loopback);
    Advance(2000);
    EXPECT_EQ(group.Receive(50).size(), 0u);
    sender.AddClient(loopback);
    Advance(1000);
    EXPECT_EQ(group.Receive().size(), 1u);
}

TEST_F(SystrayStatusSenderSend, ReloadKeepsOneEntryPerAddress)
{
    ASSERT_TRUE(sender.Reload(&options));
    EXPECT_EQ(sender.ClientCount(), 1);
    Advance(1000);
    EXPECT_EQ(group.Receive().size(), 1u);
}

}  // namespace
