// The LAN packet driver. The frame tests run as root in a network namespace of their own on
// a veth pair made there (skipped otherwise): the driver on one end under a device shim,
// a raw socket of the test on the other end as the LAN.
#include "hw/fpga/PacketDriver.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "config/Options.h"
#include "runtime/test/TestFiles.h"
#include "net/core/DeviceShim.h"
#include "net/core/test/LayerFixtures.h"
#include "net/core/test/PoolBooks.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/RealTimeLoop.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

// The first byte 0x02 marks a locally administered unicast address. The unit and peer addresses
// are the ones given to the two veth ends below; no interface has kOtherMac.
const uint8_t kUnitMac[6] = {0x02, 0x16, 0x00, 0x00, 0x00, 0x01};
const uint8_t kPeerMac[6] = {0x02, 0x16, 0x00, 0x00, 0x00, 0x02};
const uint8_t kOtherMac[6] = {0x02, 0x16, 0x00, 0x00, 0x00, 0x03};
const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Builds an Ethernet frame of exactly length bytes, with the header and the optional tag counted
// in. A tag of 0 means untagged. The filler bytes hold their own position, so a shifted or cut
// frame does not compare equal, and mark replaces the last of them.
Bytes Frame(const uint8_t* to, const uint8_t* from, size_t length, uint8_t mark, uint16_t tag = 0)
{
    Bytes f;
    f.reserve(length + 4);
    for (int i = 0; i < 6; ++i)
        f.push_back(to[i]);
    for (int i = 0; i < 6; ++i)
        f.push_back(from[i]);
    if (tag) {
        // 0x8100 announces an 802.1Q tag, and the two bytes after it hold the tag in network
        // order. 0xA005, for example, is priority 5 on VLAN 5.
        f.push_back(0x81);
        f.push_back(0x00);
        f.push_back(uint8_t(tag >> 8));
        f.push_back(uint8_t(tag));
    }
    f.push_back(0x88);  // a local experimental ethertype
    f.push_back(0xB5);
    while (f.size() < length)
        f.push_back(uint8_t(f.size()));
    f.back() = mark;
    return f;
}

class PacketDriverTest : public PoolBooksTest {};

// A frame is kept when it is addressed to the unit, to broadcast or to a multicast group, unless
// the unit itself is the source. The source check wins even when the destination is the unit.
TEST_F(PacketDriverTest, WhichFramesConcernTheUnit)
{
    struct Case {
        const uint8_t* to;
        const uint8_t* from;
        bool kept;
    } cases[] = {
        {kUnitMac, kPeerMac, true},    {kBroadcast, kPeerMac, true}, {kOtherMac, kPeerMac, false},
        {kBroadcast, kUnitMac, false}, {kUnitMac, kUnitMac, false},
    };
    // The low bit of the first byte marks a group address; 01:00:5E is the range used for IPv4
    // multicast.
    const uint8_t multicast[6] = {0x01, 0x00, 0x5E, 0x01, 0x02, 0x03};
    for (const Case& c : cases)
        EXPECT_EQ(PacketDriver::Accepts(Frame(c.to, c.from, 60, 0).data(), kUnitMac), c.kept);
    EXPECT_TRUE(PacketDriver::Accepts(Frame(multicast, kPeerMac, 60, 0).data(), kUnitMac));
}

TEST_F(PacketDriverTest, InterfaceNamesOverFifteenCharactersFail)
{
    LogCapture log;
    PacketDriver driver;
    Group group("ETH0");
    // Linux interface names take 16 bytes with the closing null, so 15 characters is the longest
    // name that fits.
    group.SetValue("interface", "abcdefghijklmnop");  // 16
    EXPECT_FALSE(driver.Configure(&group, kUnitMac));
    EXPECT_FALSE(driver.IsOpen());

    TextSink out;
    driver.ConsoleCommand(&out, 0, nullptr);
    EXPECT_EQ(out.text, "Usage: stats|params");
}

// The far end of the LAN: a raw packet socket on one interface, closed with the object. It sends
// and receives whole frames, Ethernet header included.
class LanPeer {
public:
    explicit LanPeer(const char* ifname)
    {
        m_fd = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
        sockaddr_ll local{};
        local.sll_family = AF_PACKET;
        local.sll_protocol = htons(ETH_P_ALL);
        local.sll_ifindex = int(if_nametoindex(ifname));
        m_index = local.sll_ifindex;
        // The bind ties the socket to this one interface; an unbound packet socket would hear
        // every interface in the namespace.
        bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        int on = 1;
        setsockopt(m_fd, SOL_PACKET, PACKET_AUXDATA, &on, sizeof on);
    }
    ~LanPeer() { close(m_fd); }
    bool Send(const Bytes& frame)
    {
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_ifindex = m_index;
        to.sll_halen = 6;
        memcpy(to.sll_addr, frame.data(), 6);
        // A raw packet socket sends the bytes as given, so the header comes from the frame and the
        // address serves to pick the interface. A short send counts as a failure.
        return sendto(m_fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to),
                      sizeof to) == ssize_t(frame.size());
    }
    // A frame that arrived (not one this socket sent), or empty.
    Bytes Receive()
    {
        uint8_t block[2048];
        sockaddr_ll from{};
        socklen_t size = sizeof from;
        for (;;) {
            // Does not wait: an empty queue ends the loop with an empty frame, so callers have to
            // poll.
            ssize_t n = recvfrom(m_fd, block, sizeof block, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &size);
            if (n < 0)
                return Bytes();
            // A socket opened for ETH_P_ALL also gets copies of frames leaving the interface.
            // Those are passed over and the next one is read.
            if (from.sll_pkttype != PACKET_OUTGOING)
                return Bytes(block, block + n);
        }
    }

private:
    int m_fd;
    int m_index;
};

class PacketDriverLanTest : public PacketDriverTest, public testing::WithParamInterface<int> {};

TEST_P(PacketDriverLanTest, FramesBothWaysOnAVethPair)
{
#if defined(__s390x__)
    GTEST_SKIP() << "packet sockets are not run under qemu-user (big-endian build)";
#endif
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    TestNamespace ns("t16p");
    std::string why = ns.Enter();
    if (!why.empty())
        GTEST_SKIP() << why;
    // No IPv6: the kernel's own multicast would mix with the test's frames.
    if (TestNamespace::Run("sysctl -qw net.ipv6.conf.all.disable_ipv6=1 "
                           "net.ipv6.conf.default.disable_ipv6=1 && "
                           "ip link add t16a type veth peer name t16b") != 0)
        GTEST_SKIP() << "no veth pair";
    ASSERT_EQ(
        TestNamespace::Run("ip link set t16a address 02:16:00:00:00:01 up && ip link set t16b "
                           "address 02:16:00:00:00:02 up"),
        0);

    // The system root takes the receive-limit write.
    char root[] = "/tmp/t16-sysroot-XXXXXX";
    // mkdtemp writes the final name into its argument, hence the array and not a string literal.
    ASSERT_NE(mkdtemp(root), nullptr);
    std::string dir = std::string(root) + "/proc/sys/net/core";
    // The file starts at 4096 so that the driver's write of 131071 can be seen below.
    ASSERT_EQ(TestNamespace::Run("mkdir -p " + dir + " && echo 4096 > " + dir + "/rmem_max"), 0);
    const char* saved = getenv("SORVIK_SYSROOT");
    // Copied because setenv may invalidate the string that getenv returned. The pointer itself is
    // later tested only for null.
    std::string saved_root = saved ? saved : "";
    setenv("SORVIK_SYSROOT", root, 1);

    {
        // The inner scope ends the life of the socket, loop, shim and driver before the
        // environment is restored and the directory removed.
        LanPeer peer("t16b");
        RealTimeLoop loop(20, 50);
        DeviceShim shim("eth0", 64, 512);
        Recorder above;
        shim.SetUpper(&above);
        std::unique_ptr<PacketDriver> driver(new PacketDriver(&loop));
        driver->SetInterface(&shim);
        shim.SetDriver(driver.get());
        Group group("ETH0");
        group.SetValue("interface", "t16a");
        // The limit covers the whole frame with header and tag: 200 bytes pass below, while 202 do
        // not.
        group.SetValue("mtu", "200");
        group.SetValue("read_method", std::to_string(GetParam()).c_str());
        ASSERT_TRUE(driver->Configure(&group, kUnitMac));
        // The test parameter is the read_method value: 0 leaves the driver unmapped and 1 maps it.
        EXPECT_EQ(driver->IsMapped(), GetParam() != 0);
        EXPECT_EQ(ReadAll(dir + "/rmem_max"), "131071");

        // Frames the unit must not take, then the ones it must; the mark in the last byte
        // tells them apart.
        ASSERT_TRUE(peer.Send(Frame(kOtherMac, kPeerMac, 60, 1)));
        ASSERT_TRUE(peer.Send(Frame(kUnitMac, kPeerMac, 300, 2)));  // over mtu
        // 198 bytes on the socket, 202 with its tag: over mtu.
        ASSERT_TRUE(peer.Send(Frame(kUnitMac, kPeerMac, 202, 3, 0x0005)));
        ASSERT_TRUE(peer.Send(Frame(kUnitMac, kPeerMac, 60, 4)));
        ASSERT_TRUE(peer.Send(Frame(kBroadcast, kPeerMac, 60, 5, 0xA005)));
        ASSERT_TRUE(peer.Send(Frame(kUnitMac, kPeerMac, 200, 6)));
        // The frames to be refused were sent first, so once the third good one is up they have
        // been dealt with, and a count of exactly three shows that none got through.
        loop.RunUntil([&] { return above.seen.size() >= 3; });
        ASSERT_EQ(above.seen.size(), 3u);
        EXPECT_EQ(above.seen[0].data, Frame(kUnitMac, kPeerMac, 60, 4));
        // The tag the kernel took out is back in the frame.
        EXPECT_EQ(above.seen[1].data, Frame(kBroadcast, kPeerMac, 60, 5, 0xA005));
        EXPECT_EQ(above.seen[2].data, Frame(kUnitMac, kPeerMac, 200, 6));
        EXPECT_EQ(driver->Value(PacketDriver::kRxPackets), 3);
        // The second 60 includes the 4 bytes of the tag that was put back.
        EXPECT_EQ(driver->Value(PacketDriver::kRxBytes), 60 + 60 + 200);
        // The two frames over the mtu, marked 2 and 3. The frame for another address is ignored
        // without being counted as a drop.
        EXPECT_EQ(driver->Value(PacketDriver::kRxDropped), 2);

        // Down the shim and out to the peer.
        Bytes out = Frame(kPeerMac, kUnitMac, 80, 7, 0x0005);
        ASSERT_TRUE(shim.PushDown(BufferWith(out)));
        Bytes got;
        // Receive does not block, so it is polled from the loop's condition while the loop keeps
        // running.
        loop.RunUntil([&] {
            got = peer.Receive();
            return !got.empty();
        });
        // The peer's kernel takes the tag out again.
        Bytes untagged = out;
        // The tag sits behind the two 6-byte addresses, in bytes 12 to 15, so the 80-byte frame
        // reaches the test as 76 bytes. The driver's byte count still says 80.
        untagged.erase(untagged.begin() + 12, untagged.begin() + 16);
        EXPECT_EQ(got, untagged);
        EXPECT_EQ(driver->Value(PacketDriver::kTxPackets), 1);
        EXPECT_EQ(driver->Value(PacketDriver::kTxBytes), 80);
        // The driver does not take its own frame back.
        EXPECT_EQ(above.seen.size(), 3u);

        TextSink text;
        const char* stats[] = {"stats"};
        driver->ConsoleCommand(&text, 1, stats);
        EXPECT_NE(text.text.find("rx_packets = 3"), std::string::npos) << text.text;
        driver->ResetStatistics();
        EXPECT_EQ(driver->Value(PacketDriver::kRxPackets), 0);

        // The shim lets go of the driver before it is deleted, so it is not left with a dangling
        // pointer. The loop the driver was given is still alive at this point.
        shim.SetDriver(nullptr);
        driver.reset();
    }
    // A variable that was unset is removed again and not set to an empty string; the saved pointer
    // tells the two cases apart.
    if (saved)
        setenv("SORVIK_SYSROOT", saved_root.c_str(), 1);
    else
        unsetenv("SORVIK_SYSROOT");
    TestNamespace::Run(std::string("rm -rf ") + root);
}

INSTANTIATE_TEST_SUITE_P(ReadMethods, PacketDriverLanTest, testing::Values(0, 1));

}  // namespace
