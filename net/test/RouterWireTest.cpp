// The router against real peers: the LAN column ("eth0") under the eth0 router layer, an
// "int0" side (an IP multiplexer with the ICMP echo layer at protocol 1 and the IGMP layer at
// 2, the own host missing) under the int0 router layer, and a third router layer "sat0" over a
// recorder, with the routes a stack manager adds; a router network per layer joined by the
// multicast layer, and RIP on eth0. The peer's Linux stack sits across a veth pair in another
// namespace, its VLAN 5 a tap that the relay of sim/ tags onto the veth. The unit holds
// 10.1.0.1 (VLAN 1) and 10.5.0.1 (VLAN 5); the peer 10.1.0.2 and 10.5.0.2.
//
// RIP runs against two peers: FRR's zebra and ripd in the peer's namespace, each with its own
// configuration, sockets and pid files in the peer's directory (never the system's), and a
// small script that listens on 224.0.0.9 port 520, writes every entry it hears, and sends
// one response from any port.
//
// Runs as root, with ip, busybox ping, python3 and tshark (skipped otherwise); the FRR test
// fails when FRR or ethtool is missing (tools/install-deps installs them).
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "config/Options.h"
#include "hw/fpga/PacketDriver.h"
#include "hw/fpga/test/PeerNamespace.h"
#include "net/RouterConsoles.h"
#include "net/core/ICMPLayer.h"
#include "net/core/IGMPLayer.h"
#include "net/core/RIPInterface.h"
#include "net/core/RIPLayer.h"
#include "net/core/RouterCore.h"
#include "net/core/RouterLayer.h"
#include "net/core/RouterMulticast.h"
#include "net/core/RouterNetwork.h"
#include "net/core/StatsLayers.h"
#include "net/core/RouteTable.h"
#include "net/core/VLANTable.h"
#include "net/core/test/LanColumn.h"
#include "net/core/test/LayerFixtures.h"
#include "net/core/test/RouterFixtures.h"
#include "net/core/MacLayer.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/RealTimeLoop.h"

using namespace Corvane;

namespace {

const uint8_t kUnitMac[6] = {0x02, 0x17, 0x00, 0x00, 0x00, 0x01};
const char kUnitMacText[] = "02:17:00:00:00:01";

struct Text : Writable {
    int write(const char* data, int len) override
    {
        text.append(data, size_t(len));
        return len;
    }
    std::string Take()
    {
        std::string t;
        t.swap(text);
        return t;
    }
    std::string text;
};

// The peer's RIP speaker: hears 224.0.0.9:520 on its VLAN 1 address and writes
// "address/mask metric" per entry; sends one response from port `port` for `network`.
const char kRipSpeaker[] = R"(
import socket, struct, sys, time
mode = sys.argv[1]
if mode == "listen":
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("224.0.0.9", 520))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 socket.inet_aton("224.0.0.9") + socket.inet_aton("10.1.0.2"))
    out = open(sys.argv[2], "a", buffering=1)
    while True:
        data, peer = s.recvfrom(2048)
        for i in range(4, len(data) - 19, 20):
            fam, tag, a, m, nh, metric = struct.unpack("!HH4s4s4sI", data[i:i + 20])
            out.write("%s/%s %d from %s\n" % (socket.inet_ntoa(a), socket.inet_ntoa(m), metric, peer[0]))
else:
    port, network = int(sys.argv[2]), sys.argv[3]
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    # SO_NO_CHECK: no UDP checksum, which the veth would leave to an offload that never runs.
    s.setsockopt(socket.SOL_SOCKET, 11, 1)
    s.bind(("10.1.0.2", port))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("10.1.0.2"))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
    msg = struct.pack("!BBH", 2, 2, 0) + struct.pack("!HH4s4s4sI", 2, 0,
        socket.inet_aton(network), socket.inet_aton("255.255.255.0"), b"\0\0\0\0", 1)
    s.sendto(msg, ("224.0.0.9", 520))
)";

// A socket of the peer that joins 239.1.2.3 on its VLAN 1 address until it is killed.
const char kJoiner[] = R"(
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
             socket.inet_aton("239.1.2.3") + socket.inet_aton("10.1.0.2"))
time.sleep(60)
)";

// The peer's FRR daemons: zebra (the peer's kernel table) and ripd, version 2 on the VLAN 1
// side with a route of RIP's own, updates every 5 s.
const char kFrrDaemons[] = "/usr/lib/frr";
const char kRipdConfig[] = "hostname t17ripd\n"
                           "router rip\n"
                           " version 2\n"
                           " network t17v\n"
                           " route 10.99.0.0/24\n"
                           " timers basic 5 180 120\n";

class RouterWireTest : public testing::Test {
protected:
    void SetUp() override
    {
#if defined(__s390x__)
        GTEST_SKIP() << "packet sockets are not run under qemu-user (big-endian build)";
#endif
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root";
        if (access(SORVIK_VLAN_RELAY, X_OK) != 0 || !Have("tshark") || !Have("busybox") ||
            !Have("python3"))
            GTEST_SKIP() << "needs the relay, tshark, busybox and python3";
        ASSERT_TRUE(peer.Create());
        std::string why = unit.Enter();
        if (!why.empty())
            GTEST_SKIP() << why;
        std::string lan =
            ConnectVlanPeer(peer, "t17", SORVIK_VLAN_RELAY, kUnitMacText, "02:17:00:00:00:05");
        ASSERT_EQ(lan, "");
        ASSERT_EQ(peer.Run("ip route add 10.200.0.0/16 via 10.1.0.1 && "
                           "ip route add 10.77.0.0/16 via 10.5.0.1"),
                  0);
        std::ofstream(peer.Dir() + "/rip.py") << kRipSpeaker;
        std::ofstream(peer.Dir() + "/join.py") << kJoiner;
        peer.Start("tshark -q -i t17v -w " + peer.Dir() + "/lan.pcap", "tshark");
        // tshark takes seconds to start, a minute on a machine loaded many times over.
        for (int i = 0; i < 3000 && ReadAll(peer.Dir() + "/lan.pcap").empty(); ++i)
            usleep(20000);
        ASSERT_FALSE(ReadAll(peer.Dir() + "/lan.pcap").empty())
            << ReadAll(peer.Dir() + "/tshark.out");
        usleep(200000);
        Wire();
    }
    void TearDown() override
    {
        if (driver)
            column->shim.SetDriver(nullptr);
        RIP::Layer::ResetStandby();
    }

    void Wire()
    {
        Router::Multicast::ResetGeneralQueryCountdown();
        RIP::Layer::ResetStandby();
        column.reset(new LanColumn(&eth0, kUnitMac));
        column->addresses.own[1] = IpAddr(0x0A010001);
        column->addresses.own[5] = IpAddr(0x0A050001);
        tables.SetManager(&column->manager);
        eth0.SetLower(&column->ip);
        // The own-host side: replies and reports come up through the multiplexer.
        int_ip.SetUpper(&int0);
        int_ip.SetLower(&own_host);
        int_ip.AddMapping(1, &icmp);
        int_ip.AddMapping(2, &igmp);
        icmp.SetUpper(&int_ip);
        icmp.SetLower(&own_host);
        igmp.SetUpper(&int_ip);
        igmp.SetLower(&discard);
        igmp.SetManager(&column->manager);
        int0.SetLower(&int_ip);
        sat0.SetLower(&satellite);
        eth0.SetPeer(&int0);
        int0.SetPeer(&eth0);
        Router::Layer* layers[3] = {&eth0, &int0, &sat0};
        Router::Network* networks[3] = {&eth0_net, &int0_net, &sat0_net};
        for (int i = 0; i < 3; ++i) {
            layers[i]->SetUp(true);
            layers[i]->SetMulticast(networks[i]);
            multicast.AddNetwork(networks[i], layers[i]->GetName());
        }
        eth0_net.SetLower(&column->ip);
        int0_net.SetLower(&int_ip);
        sat0_net.SetLower(&satellite);
        rip.SetLower(&eth0);
        eth0.SetRip(&rip);
        core.SetHandler(&rip);
        eth0.SetHandler(&core);
        rip.SetManager(&column->manager);
        // The routes of the stack manager's set-up, and one of the satellite side.
        for (uint16_t vlan : {1, 5}) {
            IpAddr own = column->addresses.own[vlan];
            core.AddRoute(vlan, own, IpAddr(0xFFFFFFFFu), own, &int0, 1, 0,
                          Router::kRouteFlagsAutomatic);
            core.AddRoute(vlan, IpAddr(own.Value() & 0xFFFFFF00u), IpAddr(0xFFFFFF00u), IpAddr(),
                          &eth0, 1, 0, Router::kRouteFlagsAutomatic);
        }
        core.AddRoute(1, IpAddr(0x0AC80000u), IpAddr(0xFFFF0000u), IpAddr(0xC0A80001u), &sat0, 1, 0,
                      Router::kRouteFlagsStatic);
        core.AddRoute(5, IpAddr(0x0A4D0000u), IpAddr(0xFFFF0000u), IpAddr(0xC0A80001u), &sat0, 1, 0,
                      Router::kRouteFlagsStatic);

        driver.reset(new PacketDriver(&loop));
        driver->SetInterface(&column->shim);
        column->shim.SetDriver(driver.get());
        Group eth("ETH0");
        eth.SetValue("interface", "t17u");
        ASSERT_TRUE(driver->Configure(&eth, kUnitMac));
    }
    std::string Ip(const std::string& words)
    {
        std::vector<std::string> w{"ip"};
        size_t at = 0;
        while (at < words.size()) {
            size_t end = words.find(' ', at);
            w.push_back(words.substr(at, end - at));
            at = end == std::string::npos ? words.size() : end + 1;
        }
        std::vector<char*> argv;
        for (std::string& s : w)
            argv.push_back(&s[0]);
        Text out;
        IpCommand(&core, &out, false, int(argv.size()), argv.data());
        return out.Take();
    }
    std::string IgmpTable()
    {
        char name[] = "igmp", word[] = "table";
        char* argv[] = {name, word, nullptr};
        Text out;
        IgmpCommand(&multicast, &out, false, 2, argv);
        return out.Take();
    }
    std::string Capture(const std::string& filter, const std::string& fields)
    {
        return peer.Output("tshark -r " + peer.Dir() + "/lan.pcap -Y \"" + filter +
                           "\" -T fields " + fields);
    }
    // Runs the loop until done holds, for about seconds at most.
    bool RunFor(int seconds, std::function<bool()> done)
    {
        for (int i = 0; i < seconds * 1000 / (20 * 150) + 1 && !done(); ++i)
            loop.RunUntil(done);
        return done();
    }
    // Starts zebra, then ripd, in the peer's namespace with their files under dir; "" once
    // ripd answers on its vty socket, else what failed.
    std::string StartFrr(const std::string& dir)
    {
        std::ofstream(dir + "/zebra.conf") << "hostname t17zebra\n";
        std::ofstream(dir + "/ripd.conf") << kRipdConfig;
        const std::string common =
            " -u frr -g frr -P 0 --vty_socket " + dir + " -z " + dir + "/zserv.api";
        peer.Start(std::string(kFrrDaemons) + "/zebra -f " + dir + "/zebra.conf -i " + dir +
                       "/zebra.pid --log file:" + dir + "/zebra.log" + common,
                   "zebra");
        for (int i = 0; i < 3000 && access((dir + "/zserv.api").c_str(), F_OK) != 0; ++i)
            usleep(20000);
        if (access((dir + "/zserv.api").c_str(), F_OK) != 0)
            return "zebra did not start: " + ReadAll(peer.Dir() + "/zebra.out");
        peer.Start(std::string(kFrrDaemons) + "/ripd -f " + dir + "/ripd.conf -i " + dir +
                       "/ripd.pid --log file:" + dir + "/ripd.log" + common,
                   "ripd");
        for (int i = 0; i < 250; ++i) {
            if (Vtysh(dir, "show ip rip").find("10.99.0.0/24") != std::string::npos)
                return std::string();
            usleep(20000);
        }
        return "ripd did not start: " + ReadAll(peer.Dir() + "/ripd.out");
    }
    std::string Vtysh(const std::string& dir, const std::string& command)
    {
        return peer.Output("vtysh --config_dir " + dir + " --vty_socket " + dir + " -d ripd -c \"" +
                           command + "\"");
    }
    void StopFrr()
    {
        for (const char* daemon : {"ripd", "zebra"}) {
            peer.Stop(daemon, "TERM");
            for (int i = 0; i < 250 && peer.IsRunning(daemon); ++i)
                usleep(20000);
            EXPECT_FALSE(peer.IsRunning(daemon)) << daemon;
        }
    }
    void StopCapture()
    {
        peer.Stop("tshark");
        for (int i = 0; i < 250 && peer.IsRunning("tshark"); ++i)
            usleep(20000);
    }

    Peer peer{"t17p"};
    TestNamespace unit{"t17u"};
    LogCapture log;
    RealTimeLoop loop{20, 150};
    Router::VLANTable tables{&Router::MakeTable};
    Router::Core core{&tables};
    VlanAddresses* addresses()
    {
        return &column->addresses;
    }
    // The column's address table lives in the column; the layers made before it take it
    // from there through this stand-in.
    struct Addresses : VLAN::Interface {
        explicit Addresses(RouterWireTest* t) : test(t) {}
        IpAddr GetAddress(uint16_t v) override { return test->addresses()->GetAddress(v); }
        bool SetAddress(uint16_t, IpAddr) override { return false; }
        IpAddr GetNetmask(uint16_t v) override { return test->addresses()->GetNetmask(v); }
        bool SetNetmask(uint16_t, IpAddr) override { return false; }
        IpAddr GetGateway(uint16_t) override { return IpAddr(); }
        bool SetGateway(uint16_t, IpAddr) override { return false; }
        RouterWireTest* test;
    } vlans{this};
    Router::Layer eth0{&core, &vlans, "eth0"};
    Router::Layer int0{&core, &vlans, "int0"};
    Router::Layer sat0{&core, &vlans, "sat0"};
    Recorder own_host{"own-host"};
    Recorder satellite{"satellite"};
    Null::Layer discard;
    MUX::IP::Down int_ip;
    ICMP::Layer icmp{&vlans};
    IGMP::Layer igmp{&vlans};
    Router::EthernetNetwork eth0_net{&vlans, "eth0"};
    Router::EthernetNetwork int0_net{&vlans, "int0"};
    Router::SatelliteNetwork sat0_net{&vlans, "sat0"};
    Router::Multicast multicast;
    Router::test::RipVlans rip_enabled{1};
    RIP::Layer rip{&core, &eth0, &vlans, &rip_enabled};
    std::unique_ptr<LanColumn> column;
    std::unique_ptr<PacketDriver> driver;
};

TEST_F(RouterWireTest, PingIsAnsweredAndTtlExpiryReported)
{
    peer.Start("busybox ping -c 2 -W 2 -I 10.5.0.2 10.5.0.1", "ping");
    std::string out;
    loop.RunUntil([&] {
        out = ReadAll(peer.Dir() + "/ping.out");
        return out.find("ttl=") != std::string::npos;
    });
    EXPECT_NE(out.find("from 10.5.0.1: seq=0 ttl=254"), std::string::npos) << out;

    peer.Start("busybox ping -c 1 -W 2 -t 1 -I 10.5.0.2 10.77.1.1", "ttl");
    loop.RunUntil([] { return false; });
    StopCapture();
    std::string exceeded =
        Capture("icmp.type == 11 && vlan.id == 5", "-E occurrence=f -e ip.src -e ip.ttl");
    EXPECT_NE(exceeded.find("10.5.0.1\t255"), std::string::npos)
        << exceeded << ReadAll(peer.Dir() + "/ttl.out");
    EXPECT_EQ(eth0.Count(Router::Layer::kErrorTtl), 1);
}

TEST_F(RouterWireTest, RipLearnsFromTheScriptedPeerAndAdvertisesTheThirdInterface)
{
    peer.Start("python3 " + peer.Dir() + "/rip.py listen " + peer.Dir() + "/heard.txt", "listen");
    usleep(500000);
    ASSERT_EQ(peer.Run("python3 " + peer.Dir() + "/rip.py send 520 10.99.0.0"), 0);
    ASSERT_EQ(peer.Run("python3 " + peer.Dir() + "/rip.py send 5200 10.98.0.0"), 0);
    std::string table;
    loop.RunUntil([&] {
        table = Ip("table");
        return table.find("10.99.0.0") != std::string::npos;
    });
    EXPECT_NE(
        table.find(
            "   1 10.99.0.0       255.255.255.0   10.1.0.2        eth0         2 180 (D+)\r\n"),
        std::string::npos)
        << table;
    EXPECT_EQ(table.find("10.98.0.0"), std::string::npos) << table;
    // The TTL counts down with the table's ticks.
    tables.GetTable(1)->OnTimeout(0);
    EXPECT_NE(Ip("1 table").find(
                  "10.99.0.0       255.255.255.0   10.1.0.2        eth0         2 179 (D+)"),
              std::string::npos);

    // An update: the peer hears the third interface's route, not its own back.
    rip.OnInterfaceChange(&eth0);
    rip.OnTimeout(0);
    std::string heard;
    loop.RunUntil([&] {
        heard = ReadAll(peer.Dir() + "/heard.txt");
        return heard.find("10.200.0.0") != std::string::npos;
    });
    EXPECT_NE(heard.find("10.200.0.0/255.255.0.0 2 from 10.1.0.1"), std::string::npos) << heard;
    // Split horizon: nothing learned or connected through eth0 goes back out of it.
    size_t line_start = 0;
    while (line_start < heard.size()) {
        size_t end = heard.find('\n', line_start);
        std::string line = heard.substr(line_start, end - line_start);
        line_start = end == std::string::npos ? heard.size() : end + 1;
        if (line.find("from 10.1.0.1") == std::string::npos)
            continue;
        EXPECT_NE(line.find("10.200.0.0/"), std::string::npos) << line;
    }
}

// The same exchange with FRR: the unit installs ripd's own route; its answer to ripd's request
// and its update put the third interface's route into ripd's table and, through zebra, the
// peer's kernel table.
TEST_F(RouterWireTest, RipWithFrrAsThePeer)
{
    ASSERT_EQ(access((std::string(kFrrDaemons) + "/ripd").c_str(), X_OK), 0)
        << "FRR is not installed (tools/install-deps installs it)";
    ASSERT_TRUE(Have("vtysh") && Have("ethtool")) << "tools/install-deps installs vtysh, ethtool";
    // The unit checks UDP checksums, which the veth leaves to an offload that never runs.
    ASSERT_EQ(peer.Run("ethtool -K t17v tx off >/dev/null"), 0);
    // The route to the third interface comes from RIP only.
    ASSERT_EQ(peer.Run("ip route del 10.200.0.0/16"), 0);
    const std::string frr = peer.Dir() + "/frr";
    ASSERT_EQ(peer.Run("mkdir -p " + frr + " && chown frr:frr " + frr), 0);
    std::string why = StartFrr(frr);
    ASSERT_EQ(why, "");

    std::string table;
    EXPECT_TRUE(RunFor(15, [&] {
        table = Ip("table");
        return table.find("10.99.0.0") != std::string::npos;
    })) << ReadAll(frr + "/ripd.log");
    EXPECT_NE(
        table.find(
            "   1 10.99.0.0       255.255.255.0   10.1.0.2        eth0         2 180 (D+)\r\n"),
        std::string::npos)
        << table;
    tables.GetTable(1)->OnTimeout(0);
    EXPECT_NE(Ip("1 table").find(
                  "10.99.0.0       255.255.255.0   10.1.0.2        eth0         2 179 (D+)"),
              std::string::npos);

    // A response from another port than RIP's changes nothing.
    ASSERT_EQ(peer.Run("python3 " + peer.Dir() + "/rip.py send 5200 10.98.0.0"), 0);
    rip.OnInterfaceChange(&eth0);
    rip.OnTimeout(0);
    std::string rip_table, kernel;
    auto in_the_kernel = [&] {
        rip_table = Vtysh(frr, "show ip rip");
        kernel = peer.Output("ip route show 10.200.0.0/16");
        return kernel.find("proto rip") != std::string::npos;
    };
    EXPECT_TRUE(RunFor(15, in_the_kernel)) << rip_table << kernel << ReadAll(frr + "/ripd.log");
    bool learned = false;
    for (size_t at = 0; at < rip_table.size();) {
        size_t end = rip_table.find('\n', at);
        std::string line = rip_table.substr(at, end - at);
        at = end == std::string::npos ? rip_table.size() : end + 1;
        if (line.compare(0, 4, "R(n)") == 0 && line.find("10.200.0.0/16") != std::string::npos)
            learned = line.find("10.1.0.1") != std::string::npos &&
                      line.find(" 3 ") != std::string::npos;  // the unit's 2, plus 1
    }
    EXPECT_TRUE(learned) << rip_table;
    EXPECT_NE(kernel.find("10.200.0.0/16"), std::string::npos) << kernel;
    EXPECT_NE(kernel.find("via 10.1.0.1 dev t17v proto rip"), std::string::npos) << kernel;
    EXPECT_EQ(Ip("table").find("10.98.0.0"), std::string::npos);

    StopFrr();
}

TEST_F(RouterWireTest, IgmpSnoopingAndQueriesOnTheWire)
{
    peer.Start("python3 " + peer.Dir() + "/join.py", "join");
    std::string groups;
    loop.RunUntil([&] {
        groups = IgmpTable();
        return groups.find("239.1.2.3") != std::string::npos;
    });
    EXPECT_NE(groups.find("   1 239.1.2.3       eth0      125\r\n"), std::string::npos) << groups;

    // The leave (before any query: a Linux host that has heard an IGMPv2 query leaves only
    // when it sent the last report itself): the group is queried at the next tick, together
    // with the first general queries, then goes.
    peer.Stop("join", "TERM");
    loop.RunUntil([&] {
        groups = IgmpTable();
        return groups.find("239.1.2.3       eth0        0") != std::string::npos;
    });
    EXPECT_NE(groups.find("   1 239.1.2.3       eth0        0\r\n"), std::string::npos) << groups;
    multicast.Tick(0);
    loop.RunUntil([] { return false; });
    for (int tick = 0; tick < 12; ++tick)
        multicast.Tick(0);
    EXPECT_EQ(IgmpTable().find("239.1.2.3       eth0"), std::string::npos) << IgmpTable();

    StopCapture();
    std::string queries = Capture("igmp.type == 0x11 && ip.src == 10.1.0.1 && !vlan",
                                  "-e igmp.version -e igmp.maddr");
    EXPECT_NE(queries.find("2\t0.0.0.0"), std::string::npos) << queries;
    EXPECT_NE(queries.find("3\t0.0.0.0"), std::string::npos) << queries;
    EXPECT_NE(queries.find("2\t239.1.2.3"), std::string::npos) << queries;
    EXPECT_NE(queries.find("3\t239.1.2.3"), std::string::npos) << queries;
}

}  // namespace
