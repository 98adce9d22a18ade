// The pass-through UDP handler: plain UDP both ways through the demultiplexer, compressed
// headers (first nibbles 9 to 11) released and counted, the compressor reloaded with it.
#include "accel/UdpSessionMgr.h"

#include <gtest/gtest.h>

#include "config/Options.h"
#include "net/IPv4Protocol.h"
#include "net/core/test/LayerFixtures.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

TEST(UdpSessionMgr, PassesPlainUdpAndDropsCompressedHeaders)
{
    Recorder above{"above"}, below{"below"};
    IPv4Protocol ipv4;
    UdpSessionMgr udp;
    ipv4.SetUpper(&above);
    ipv4.SetLower(&below);
    ipv4.SetUdpHandler(&udp);
    Bytes packet = Ipv4Packet(17, 12);
    EXPECT_TRUE(ipv4.PushDown(BufferWith(packet)));
    ASSERT_EQ(1u, below.seen.size());
    EXPECT_EQ(packet, below.seen[0].data);
    EXPECT_TRUE(ipv4.PushUp(BufferWith(packet)));
    ASSERT_EQ(1u, above.seen.size());
    for (uint8_t first : {0x90, 0xA5, 0xBF}) {
        Bytes compressed = packet;
        compressed[4] = first;
        EXPECT_TRUE(ipv4.PushUp(BufferWith(compressed)));
    }
    EXPECT_EQ(1u, above.seen.size());
    EXPECT_EQ(3, udp.Count(UdpSessionMgr::kRxCompressedDropped));
    EXPECT_EQ(1, udp.Count(UdpSessionMgr::kRxPackets));
    EXPECT_EQ(1, udp.Count(UdpSessionMgr::kTxPackets));

    Options options;
    ASSERT_TRUE(ParseOptionsText(&options, "[UDP]\nx = 1\n", true));
    TextSink out;
    const char* set[] = {"params", "set", "Threshold", "10"};
    udp.GetCompression().Command(&out, 4, set);
    EXPECT_TRUE(udp.Reload(&options));
    EXPECT_TRUE(options.FindGroup("UDP", false)->IsReferenced());
    EXPECT_EQ(10u, udp.GetCompression().GetCompressor().GetThreshold());
    const char* stats[] = {"stats"};
    udp.Command(&out, 1, stats);
    EXPECT_NE(std::string::npos, out.Take().find("rx_compressed_dropped = 3"));
    udp.Command(&out, 0, nullptr);
    EXPECT_EQ("Usage: udp stats\n", out.Take());
}

}  // namespace
}  // namespace Corvane
