// GRE layer: tunnels from the options, stripping and rebuilding byte for byte, the
// acceleration test (short, enhanced, multicast, foreign packets pass unchanged), bypass, and
// the console.
#include "net/GRELayer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "config/Options.h"
#include "net/core/test/LayerFixtures.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

constexpr uint32_t kLocal = 0xC0A80105;   // 192.168.1.5, the LAN router
constexpr uint32_t kRemote = 0x0A090807;  // 10.9.8.7, the far end

// Both tunnels share the far end and differ in local address and VLANs, so the source address
// decides which one a packet from the LAN belongs to. TunnelPacket's default source matches the
// first, which is Handler(0).
const char kTunnels[] =
    "[GRE_1]\norigin_vlan_id=1\ngre_vlan_id=7\nlocal_addr=192.168.1.5\nremote_addr=10.9.8.7\n"
    "[GRE_2]\norigin_vlan_id=3\ngre_vlan_id=8\nlocal_addr=192.168.3.5\nremote_addr=10.9.8.7\n";

// A tunnel packet from the LAN: prefix of VLAN 1, outer header (protocol 47), GRE header of
// the flags (8 bytes with the checksum bit), the inner packet of inner bytes' length.
Bytes TunnelPacket(uint16_t flags, const Bytes& inner, uint32_t source = kLocal)
{
    // Only the checksum bit lengthens the header built here; packets flagged with a key or a
    // sequence number still get 4 bytes. With the bit set, the extra 4 bytes stay zero.
    uint32_t gre = (flags & 0x8000) ? 8 : 4;
    Bytes b(4 + 20 + gre, 0);
    StoreBe16(&b[0], 0x0001);
    StoreBe16(&b[2], 0x0800);
    uint8_t* ip = &b[4];
    ip[0] = 0x45;
    // The outer length counts whatever is passed as inner, so padding appended to it counts as
    // tunnel payload too.
    StoreBe16(ip + 2, uint16_t(20 + gre + inner.size()));
    ip[8] = 64;
    ip[9] = 47;
    StoreBe32(ip + 12, source);
    StoreBe32(ip + 16, kRemote);
    SetIpv4HeaderChecksum(ip);
    StoreBe16(ip + 20, flags);
    StoreBe16(ip + 22, 0x0800);
    b.insert(b.end(), inner.begin(), inner.end());
    return b;
}

// An inner IPv4 packet (no prefix) of the given type of service and destination.
Bytes Inner(uint8_t tos = 0x28, uint32_t dest = 0x0A000002, uint32_t payload = 16)
{
    // The helper returns a packet with the link prefix, which is cut off at the end because a
    // tunnel carries the bare IP packet. Storing another destination makes the header checksum
    // stale, so it is computed again.
    Bytes p = Ipv4Packet(17, payload, 1000, 2000, 1, tos);
    StoreBe32(&p[4 + 16], dest);
    SetIpv4HeaderChecksum(&p[4]);
    return Bytes(p.begin() + 4, p.end());
}

// Puts the layer between two recorders and loads kTunnels, so a test starts with two working
// tunnels. Options and recorders are declared before the layer and so outlive it.
struct Gre : ::testing::Test {
    Gre()
    {
        layer.SetUpper(&above);
        layer.SetLower(&below);
        EXPECT_TRUE(options.Parse(kTunnels, false));
        EXPECT_TRUE(layer.Reload(&options));
    }
    // Sends one packet down and returns what reached the lower recorder, or nothing if the layer
    // kept it. Comparing the sizes before and after avoids returning an older packet. It also
    // expects true from PushDown, meaning that the buffer was taken. Up does the same the other
    // way.
    Bytes Down(const Bytes& packet)
    {
        size_t before = below.seen.size();
        EXPECT_TRUE(layer.PushDown(BufferWith(packet)));
        return below.seen.size() > before ? below.seen.back().data : Bytes();
    }
    Bytes Up(const Bytes& packet)
    {
        size_t before = above.seen.size();
        EXPECT_TRUE(layer.PushUp(BufferWith(packet)));
        return above.seen.size() > before ? above.seen.back().data : Bytes();
    }
    // Takes the words behind the command's own name, so an empty list stands for the bare command.
    std::string Run(std::vector<const char*> words)
    {
        layer.Command(&out, int(words.size()), words.data());
        return out.Take();
    }

    Options options;
    Recorder above{"above"};
    Recorder below{"below"};
    GRELayer layer;
    TextSink out;
};

TEST_F(Gre, ChecksummedTunnelPacketIsStrippedAndRebuiltWithAPlainHeader)
{
    Bytes inner = Inner();
    Bytes padded = inner;
    padded.insert(padded.end(), {0, 0, 0, 0, 0, 0});  // Ethernet padding behind the packet
    Bytes down = Down(TunnelPacket(0x8000, padded));
    // The prefix now carries VLAN 7, the tunnel's gre_vlan_id. The six bytes of padding are
    // missing because the result ends where the inner packet's own total length says.
    Bytes expected = {0x00, 0x07, 0x08, 0x00};
    expected.insert(expected.end(), inner.begin(), inner.end());
    EXPECT_EQ(down, expected);
    EXPECT_EQ(layer.Count(GRELayer::kPushDown), 1);
    EXPECT_EQ(layer.Handler(0)->Count(GREHandler::kPushDown), 1);

    Bytes up = Up(down);
    // The rebuilt GRE header has 4 bytes, although the packet that came down had 8 with the
    // checksum bit set.
    ASSERT_EQ(up.size(), 4 + 20 + 4 + inner.size());
    EXPECT_EQ(Bytes(up.begin(), up.begin() + 4), (Bytes{0x00, 0x01, 0x08, 0x00}));
    const uint8_t* ip = &up[4];
    EXPECT_EQ(ip[0], 0x45);
    EXPECT_EQ(ip[1], 0x28);  // the inner type of service
    EXPECT_EQ(LoadBe16(ip + 2), 20 + 4 + inner.size());
    EXPECT_EQ(LoadBe16(ip + 6), 0);
    // The layer writes its own time to live rather than repeating the 64 of the packet that came
    // down.
    EXPECT_EQ(ip[8], 125);
    EXPECT_EQ(ip[9], 47);
    // Upward the packet travels from the far end to the LAN router, so the two addresses swap
    // places.
    EXPECT_EQ(LoadBe32(ip + 12), kRemote);
    EXPECT_EQ(LoadBe32(ip + 16), kLocal);
    EXPECT_TRUE(VerifyIpv4HeaderChecksum(ip));
    EXPECT_EQ(Bytes(up.begin() + 24, up.begin() + 28), (Bytes{0x00, 0x00, 0x08, 0x00}));
    EXPECT_EQ(Bytes(up.begin() + 28, up.end()), inner);
    EXPECT_EQ(layer.Count(GRELayer::kPushUp), 1);
    // Each rebuilt packet takes the next identification.
    Bytes again = Up(down);
    // The identification sits at byte 8: 4 bytes of prefix plus offset 4 in the IP header.
    EXPECT_NE(LoadBe16(&again[8]), LoadBe16(&up[8]));
}

TEST_F(Gre, PacketsThatAreNotAcceleratedPassUnchangedAndAreCounted)
{
    Bytes inner = Inner();
    Bytes not_gre = TunnelPacket(0, inner);
    not_gre[4 + 9] = 17;
    Bytes no_ipv4 = TunnelPacket(0, inner);
    StoreBe16(&no_ipv4[4 + 22], 0x86DD);
    Bytes short_outer = TunnelPacket(0, inner);
    // Version 4 with a header length of 4 words, which is 16 bytes and below the IPv4 minimum of
    // 20.
    short_outer[4] = 0x44;
    Bytes ipv6 = TunnelPacket(0, inner);
    ipv6[4] = 0x65;
    Bytes full = TunnelPacket(0x8000, inner);
    // The truncated cases each stop one byte short of a header: 19 of the inner 20 bytes, 7 of the
    // 8 GRE bytes, 3 of 4, and 19 of the outer 20. The multicast case is about the inner
    // destination, 224.0.0.5.
    struct Case {
        const char* what;
        Bytes packet;
        // The counter that tells the reason. Most cases raise only kPushDownNonGre; enhanced and
        // multicast packets raise that and their own, while a packet without a tunnel raises
        // kNotAccelerated and leaves kPushDownNonGre alone.
        GRELayer::Stat also;
    } cases[] = {
        {"key", TunnelPacket(0x2000, inner), GRELayer::kNotAcceleratedEnhanced},
        {"sequence", TunnelPacket(0x1000, inner), GRELayer::kNotAcceleratedEnhanced},
        {"multicast", TunnelPacket(0, Inner(0, 0xE0000005)), GRELayer::kNotAcceleratedMulticast},
        {"not protocol 47", not_gre, GRELayer::kPushDownNonGre},
        {"not IPv4 inside", no_ipv4, GRELayer::kPushDownNonGre},
        {"IHL 4", short_outer, GRELayer::kPushDownNonGre},
        {"version 6", ipv6, GRELayer::kPushDownNonGre},
        {"no inner header", Bytes(full.begin(), full.begin() + 4 + 20 + 8 + 19),
         GRELayer::kPushDownNonGre},
        {"no checksummed GRE header", Bytes(full.begin(), full.begin() + 4 + 20 + 7),
         GRELayer::kPushDownNonGre},
        {"no GRE header", Bytes(full.begin(), full.begin() + 4 + 20 + 3),
         GRELayer::kPushDownNonGre},
        {"no outer header", Bytes(full.begin(), full.begin() + 4 + 19), GRELayer::kPushDownNonGre},
        {"no tunnel", TunnelPacket(0, inner, 0xC0A80106), GRELayer::kNotAccelerated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one layer, so the counters keep growing and are read before the packet
        // is sent.
        long non_gre = layer.Count(GRELayer::kPushDownNonGre);
        long also = layer.Count(c.also);
        EXPECT_EQ(Down(c.packet), c.packet);
        if (c.also == GRELayer::kNotAccelerated) {
            EXPECT_EQ(layer.Count(c.also), also + 1);
            EXPECT_EQ(layer.Count(GRELayer::kPushDownNonGre), non_gre);
        } else {
            EXPECT_EQ(layer.Count(GRELayer::kPushDownNonGre), non_gre + 1);
            if (c.also != GRELayer::kPushDownNonGre) {
                EXPECT_EQ(layer.Count(c.also), also + 1);
            }
        }
    }
    EXPECT_EQ(layer.Count(GRELayer::kPushDown), 0);
    // Every cut of a tunnel packet: nothing read beyond the end, nothing accelerated.
    for (size_t n = 0; n < 4 + 20 + 8 + 20; ++n) {
        Bytes cut(full.begin(), full.begin() + long(n));
        EXPECT_EQ(Down(cut), cut) << n;
    }
    EXPECT_EQ(layer.Count(GRELayer::kPushDown), 0);
    // No tunnel has VLAN 9 as its gre_vlan_id, so the packet is not wrapped and goes on as it
    // came.
    Bytes other_vlan = {0x00, 0x09, 0x08, 0x00, 0x45};
    EXPECT_EQ(Up(other_vlan), other_vlan);
    EXPECT_EQ(layer.Count(GRELayer::kPushUpNonGre), 1);
}

TEST_F(Gre, AFailedRewriteIsReleasedAndTaken)
{
    Bytes inner = Inner();
    inner[3] = 19;  // inner total length 19
    inner[2] = 0;
    // The outer headers match a tunnel, but an inner length of 19 is less than an IPv4 header, so
    // the rewrite fails after the handler was chosen. Both the layer and the handler count it.
    // PushDown still returns true, so the caller must not touch the buffer again.
    EXPECT_TRUE(Down(TunnelPacket(0, inner)).empty());
    EXPECT_EQ(layer.Count(GRELayer::kFailPushDown), 1);
    EXPECT_EQ(layer.Handler(0)->Count(GREHandler::kFailPushDown), 1);
    // No headroom for the outer headers on the way up.
    MssgBuf* tight = BufferWith({0x00, 0x07, 0x08, 0x00, 0x45, 0, 0, 20}, 10);
    EXPECT_TRUE(layer.PushUp(tight));
    EXPECT_EQ(layer.Count(GRELayer::kFailPushUp), 1);
    EXPECT_TRUE(above.seen.empty());
}

TEST_F(Gre, ReloadBuildsConsecutiveTunnelsAndBypassesWithoutThem)
{
    EXPECT_EQ(layer.HandlerCount(), 2u);
    Options gap;
    // Sections are read from GRE_1 upward until one is absent. With only GRE_2 present there are
    // no tunnels, which still counts as a successful reload.
    ASSERT_TRUE(gap.Parse("[GRE_2]\ngre_vlan_id=8\n", false));
    EXPECT_TRUE(layer.Reload(&gap));
    EXPECT_EQ(layer.HandlerCount(), 0u);
    Bytes packet = TunnelPacket(0, Inner());
    EXPECT_EQ(Down(packet), packet);
    EXPECT_EQ(Up(packet), packet);
    EXPECT_EQ(layer.Count(GRELayer::kBypassPushDown), 1);
    EXPECT_EQ(layer.Count(GRELayer::kBypassPushUp), 1);

    Options bad;
    // The second address is malformed, so the reload reports failure, yet the first tunnel,
    // already built, stays in place.
    ASSERT_TRUE(bad.Parse("[GRE_1]\nlocal_addr=1.2.3.4\n[GRE_2]\nlocal_addr=1.2.3\n", false));
    EXPECT_FALSE(layer.Reload(&bad));
    EXPECT_EQ(layer.HandlerCount(), 1u);
    // A null options pointer succeeds and leaves the existing tunnel alone.
    EXPECT_TRUE(layer.Reload(nullptr));
    EXPECT_EQ(layer.HandlerCount(), 1u);
}

// Only a tunnel that comes up turns the bypass off: a first tunnel that fails leaves the layer
// bypassing both ways, as one that is absent does.
TEST_F(Gre, BypassStaysOnUntilATunnelComesUp)
{
    // The result of the reload and the bypass are separate matters: the third case fails on its
    // second tunnel, but the first is up, so bypass is off. The order helps too, because the first
    // case has to turn bypass on after the fixture's working tunnels, and the third has to turn it
    // off again.
    const struct {
        const char* text;
        bool reloads;
        bool bypass;
    } cases[] = {
        {"[GRE_1]\nlocal_addr=1.2.3\n", false, true},
        {"[GRE_2]\ngre_vlan_id=8\n", true, true},
        {"[GRE_1]\nlocal_addr=1.2.3.4\n[GRE_2]\nlocal_addr=1.2.3\n", false, false},
        {kTunnels, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Options next;
        ASSERT_TRUE(next.Parse(c.text, false));
        EXPECT_EQ(c.reloads, layer.Reload(&next));
        // Read after the reload, so that the differences below come from the two packets alone.
        const int down = layer.Count(GRELayer::kBypassPushDown);
        const int up = layer.Count(GRELayer::kBypassPushUp);
        Bytes packet = TunnelPacket(0, Inner());
        Down(packet);
        Up(packet);
        EXPECT_EQ(down + (c.bypass ? 1 : 0), layer.Count(GRELayer::kBypassPushDown));
        EXPECT_EQ(up + (c.bypass ? 1 : 0), layer.Count(GRELayer::kBypassPushUp));
    }
}

TEST_F(Gre, ConsoleSetsBypassAndShowsTunnels)
{
    EXPECT_EQ(Run({"vlan", "7", "bypass_tx", "on"}), "GRE VLAN ID 7 bypass Tx packets is ON\n");
    Bytes packet = TunnelPacket(0, Inner());
    EXPECT_EQ(Down(packet), packet);
    // A bypass set on one tunnel acts after the tunnel was found: the packet is unchanged, yet the
    // layer counts it as pushed down and the handler records the bypass. The bypass of the whole
    // layer has counters of its own.
    EXPECT_EQ(layer.Count(GRELayer::kPushDown), 1);
    EXPECT_EQ(layer.Handler(0)->Count(GREHandler::kBypassPushDown), 1);
    EXPECT_EQ(Run({"vlan", "9", "stats"}), "Can not find GRE VLAN ID 9\n");
    EXPECT_EQ(Run({"bypass_rx", "on"}), "bypass Rx packets is ON\n");
    // A word other than on or off leaves the setting alone and prints its present state.
    EXPECT_EQ(Run({"bypass_rx", "maybe"}), "bypass Rx packets is ON\n");
    const std::string usage = "gre debug [on|off|level] | stats | list | bypass_tx | bypass_rx | "
                              "vlan <gre_vlan_id> [stats|params|bypass_tx|bypass_rx]\n";
    EXPECT_EQ(Run({}), usage);
    EXPECT_EQ(Run({"vlan", "7"}), usage);
    EXPECT_EQ(Run({"debug"}), usage);
    EXPECT_EQ(Run({"debug", "on"}), "GRE Enabling Output (DebugLevel:3)\n");
    EXPECT_EQ(Run({"debug", "5"}), "GRE Enabling Output (DebugLevel:5)\n");
    EXPECT_EQ(Run({"debug", "off"}), "GRE Disabling Output\n");
    std::string list = Run({"list"});
    EXPECT_EQ(list.find("\n[GRE_1]\n"), 0u);
    EXPECT_NE(list.find("\n[GRE_2]\n"), std::string::npos);
    EXPECT_NE(list.find("10.9.8.7"), std::string::npos);
}

// The rebuilt tunnel packets, written to a raw-IPv4 capture, decode in tshark as IPv4, GRE
// and the inner UDP packet without a malformed mark or a bad checksum.
TEST_F(Gre, RebuiltPacketsDecodeCleanlyInTshark)
{
    if (system("command -v tshark >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no tshark";
    // A writable array, because mkstemp replaces the X letters in place with the name it created.
    char path[] = "/tmp/t36_gre_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* f = fdopen(fd, "wb");
    auto put32 = [&](uint32_t v) { fwrite(&v, 4, 1, f); };  // the capture's own byte order
    auto put16 = [&](uint16_t v) { fwrite(&v, 2, 1, f); };
    // The capture's file header: the magic number, from which a reader learns the byte order,
    // version 2.4, two zero fields, the largest packet length and the link type.
    put32(0xa1b2c3d4);
    put16(2);
    put16(4);
    put32(0);
    put32(0);
    put32(65535);
    put32(101);  // raw IP
    for (uint8_t tos : {0x00, 0x28, 0xB8}) {
        Bytes down = Down(TunnelPacket(0x8000, Inner(tos)));
        Bytes up = Up(down);
        ASSERT_GT(up.size(), 4u);
        // A record header holds seconds, microseconds, captured length and original length. The
        // type of service doubles as the microseconds, so the three records get rising times of 0,
        // 40 and 184. The 4-byte prefix is left out because raw IP starts at the IP header.
        put32(1);
        put32(tos);
        put32(uint32_t(up.size() - 4));
        put32(uint32_t(up.size() - 4));
        fwrite(up.data() + 4, 1, up.size() - 4, f);
    }
    // Closing flushes the buffered records; tshark, started below, would otherwise read an
    // incomplete file.
    fclose(f);
    std::string command =
        std::string("tshark -n -o ip.check_checksum:TRUE -o udp.check_checksum:TRUE -V -r ") +
        path + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_TRUE(p);
    std::string text;
    char chunk[4096];
    size_t n;
    // Reads the output to its end before pclose, so that tshark cannot stall or fail on a pipe
    // nobody empties.
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0)
        text.append(chunk, n);
    pclose(p);
    unlink(path);
    EXPECT_EQ(text.find("Malformed"), std::string::npos) << text;
    EXPECT_EQ(text.find("[Bad"), std::string::npos) << text;
    size_t gre = 0, count = 0;
    while ((gre = text.find("Generic Routing Encapsulation (IP)", gre)) != std::string::npos) {
        ++count;
        // Steps past the match just found, or the next search would find it again. One heading is
        // expected per type of service, hence 3.
        ++gre;
    }
    EXPECT_EQ(count, 3u) << text;
    EXPECT_NE(text.find("Time to Live: 125"), std::string::npos);
    EXPECT_NE(text.find("Destination Port: 2000"), std::string::npos);
}

}  // namespace
}  // namespace Corvane
