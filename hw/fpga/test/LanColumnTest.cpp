// The LAN column against real peers: the packet driver under the LAN layers (shim, MAC
// layer, MAC multiplexer with ARP and the IP multiplexer, precedence and ARP on the way
// down) in one network namespace; the peer's Linux stack in another, across a veth pair.
// This kernel has no 802.1Q devices, so the peer's VLAN 5 is a tap whose frames the relay
// of sim/ tags onto the veth. The unit holds 10.1.0.1 on VLAN 1 and 10.5.0.1 on VLAN 5;
// the peer 10.1.0.2 on the veth and 10.5.0.2 on the tap.
//
// Runs as root, with ip, busybox ping, socat and tshark (skipped otherwise).
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "config/Options.h"
#include "runtime/test/TestFiles.h"
#include "hw/fpga/PacketDriver.h"
#include "net/core/test/LanColumn.h"
#include "net/core/test/LayerFixtures.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/RealTimeLoop.h"
#include "hw/fpga/test/PeerNamespace.h"

using namespace Corvane;

namespace {

const uint8_t kUnitMac[6] = {0x02, 0x16, 0x00, 0x00, 0x00, 0x01};
const char kUnitMacText[] = "02:16:00:00:00:01";

TEST(LanColumnTest, ArpAndTrafficWithAVlanPeer)
{
#if defined(__s390x__)
    GTEST_SKIP() << "packet sockets are not run under qemu-user (big-endian build)";
#endif
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    if (access(SORVIK_VLAN_RELAY, X_OK) != 0 || !Have("socat") || !Have("tshark") ||
        !Have("busybox"))
        GTEST_SKIP() << "needs the relay, socat, tshark and busybox";
    Peer peer("t16p");
    ASSERT_TRUE(peer.Create());
    TestNamespace unit("t16u");
    std::string why = unit.Enter();
    if (!why.empty())
        GTEST_SKIP() << why;
    std::string lan =
        ConnectVlanPeer(peer, "t16", SORVIK_VLAN_RELAY, kUnitMacText, "02:16:00:00:00:05");
    ASSERT_EQ(lan, "");
    peer.Start("tshark -q -i t16v -w " + peer.Dir() + "/lan.pcap", "tshark");

    // The unit's column.
    LogCapture log;  // keeps the driver's start-up lines out of the test output
    RealTimeLoop loop(20, 200);
    Recorder router("router");
    LanColumn column(&router, kUnitMac);
    column.addresses.own[1] = IpAddr(0x0A010001);
    column.addresses.own[5] = IpAddr(0x0A050001);
    DeviceShim& shim = column.shim;
    ARP::Layer& arp = column.arp;
    MUX::IP::Down& ip = column.ip;
    PacketDriver driver(&loop);
    driver.SetInterface(&shim);
    shim.SetDriver(&driver);
    Group eth("ETH0");
    eth.SetValue("interface", "t16u");
    ASSERT_TRUE(driver.Configure(&eth, kUnitMac));
    // tshark takes its time to start: the capture file gets its header once it captures.
    for (int i = 0; i < 500 && ReadAll(peer.Dir() + "/lan.pcap").empty(); ++i)
        usleep(20000);
    ASSERT_FALSE(ReadAll(peer.Dir() + "/lan.pcap").empty()) << ReadAll(peer.Dir() + "/tshark.out");
    usleep(200000);

    // A packet to the peer on VLAN 5 waits for the peer's answer, then reaches it.
    peer.Start("socat -u UDP4-RECV:4016,bind=10.5.0.2 OPEN:" + peer.Dir() + "/udp.txt,creat",
               "socat");
    usleep(300000);
    Bytes packet = Ipv4Packet(17, 3, 4000, 4016, 0x0005);
    StoreBe32(&packet[4 + 12], 0x0A050001);
    StoreBe32(&packet[4 + 16], 0x0A050002);
    memcpy(&packet[4 + 28], "t16", 3);
    SetUdpChecksum(&packet[4]);
    SetIpv4HeaderChecksum(&packet[4]);
    MssgBuf* buf = BufferWith(packet);
    buf->m_next_hop = 0x0A050002;
    ASSERT_TRUE(ip.PushDown(buf));
    EXPECT_EQ(arp.PendingCount(), 1u);
    loop.RunUntil([&] { return ReadAll(peer.Dir() + "/udp.txt") == "t16"; });
    EXPECT_EQ(ReadAll(peer.Dir() + "/udp.txt"), "t16");
    EXPECT_EQ(arp.PendingCount(), 0u);
    EXPECT_EQ(arp.Count(ARP::Layer::kQueries), 1);

    // The peer asks for 10.5.0.1 on VLAN 5: answered.
    ASSERT_EQ(peer.Run("ip neigh flush dev t16tap"), 0);
    peer.Start("busybox ping -c 3 -W 1 10.5.0.1", "ping5");
    std::string neigh;
    loop.RunUntil([&] {
        neigh = peer.Output("ip neigh show 10.5.0.1");
        return neigh.find(kUnitMacText) != std::string::npos;
    });
    EXPECT_NE(neigh.find(kUnitMacText), std::string::npos) << neigh;
    EXPECT_GE(arp.Count(ARP::Layer::kReplies), 1);
    long replies = arp.Count(ARP::Layer::kReplies);

    // On VLAN 1 it is not, while reply is 0.
    peer.Start("busybox ping -c 2 -W 1 10.1.0.1", "ping1");
    loop.RunUntil([] { return false; });  // its 200 passes: a few seconds
    neigh = peer.Output("ip neigh show 10.1.0.1");
    EXPECT_EQ(neigh.find(kUnitMacText), std::string::npos) << neigh;
    EXPECT_EQ(arp.Count(ARP::Layer::kReplies), replies);
    EXPECT_GE(arp.Count(ARP::Layer::kRxNorm), 1);

    // What went over the wire: the unit's ARP replies carry tag 5.
    peer.Stop("tshark");
    for (int i = 0; i < 250 && peer.IsRunning("tshark"); ++i)
        usleep(20000);
    std::string tagged = peer.Output("tshark -r " + peer.Dir() +
                                     "/lan.pcap -Y \"arp.opcode == 2 && vlan.id == 5 && "
                                     "eth.src == 02:16:00:00:00:01\" -T fields -e vlan.id");
    EXPECT_NE(tagged.find("5"), std::string::npos) << tagged;
    std::string untagged =
        peer.Output("tshark -r " + peer.Dir() +
                    "/lan.pcap -Y \"arp.opcode == 2 && !vlan && "
                    "eth.src == 02:16:00:00:00:01\" -T fields -e arp.src.proto_ipv4");
    EXPECT_EQ(untagged, "");

    shim.SetDriver(nullptr);
}

}  // namespace
