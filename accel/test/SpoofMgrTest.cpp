// The pass-through spoofer as the demultiplexer's TCP handler: plain TCP passes both ways,
// compressed segments are released and counted, MTU reports are left unconsumed.
#include "accel/SpoofMgr.h"

#include <gtest/gtest.h>

#include "config/Options.h"
#include "net/IPv4Protocol.h"
#include "net/core/test/LayerFixtures.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

TEST(SpoofMgr, PassesPlainTcpAndDropsCompressedSegments)
{
    Recorder above{"above"}, below{"below"};
    IPv4Protocol ipv4;
    SpoofMgr spoof;
    ipv4.SetUpper(&above);
    ipv4.SetLower(&below);
    ipv4.SetTcpHandler(&spoof);
    Bytes tcp = Ipv4Packet(6, 4);
    EXPECT_TRUE(ipv4.PushDown(BufferWith(tcp)));
    ASSERT_EQ(below.seen.size(), 1u);
    EXPECT_EQ(below.seen[0].data, tcp);
    EXPECT_TRUE(ipv4.PushUp(BufferWith(tcp)));
    ASSERT_EQ(above.seen.size(), 1u);
    Bytes compressed = tcp;
    compressed[4] = 0x80;
    EXPECT_TRUE(ipv4.PushUp(BufferWith(compressed)));
    EXPECT_EQ(above.seen.size(), 1u);
    EXPECT_EQ(spoof.Count(SpoofMgr::kRxCompressedDropped), 1);
    EXPECT_EQ(spoof.Count(SpoofMgr::kTxPackets), 1);

    ICMP_mtu_exceeded report;
    spoof.OnIcmpMtuExceeded(&report);
    EXPECT_EQ(report.consume, 0);
    SpoofMgr::ServiceLevelDepthQuery query{5, 7};
    spoof.GetServiceLevelDepth(&query);
    EXPECT_EQ(query.depth, 0u);
}

TEST(SpoofMgr, ConsoleShowsItsStatisticsAndItsOneParameter)
{
    Recorder below{"below"};
    SpoofMgr spoof;
    spoof.SetLower(&below);
    EXPECT_TRUE(spoof.PushDown(BufferWith(Ipv4Packet(6, 4))));
    TextSink out;
    auto run = [&](std::vector<const char*> words) {
        spoof.Command(&out, static_cast<int>(words.size()), words.data());
        return out.Take();
    };
    EXPECT_EQ("tx_packets = 1\nrx_packets = 0\nrx_compressed_dropped = 0\n", run({"stats"}));
    EXPECT_EQ("tx_packets = 1\n", run({"stats", "show", "tx_packets"}));
    EXPECT_EQ("spoof_enabled = 0\n", run({"params"}));
    EXPECT_EQ("Usage: spoof stats|params\n", run({}));
    EXPECT_EQ("Usage: spoof stats|params\n", run({"list"}));
}

// New options reload the parameters only when they hold the group: a set without it
// leaves them as they are, and the set itself untouched.
TEST(SpoofMgr, NewOptionsReloadFromTheirSpoofGroupOnly)
{
    SpoofMgr spoof;
    TextSink out;
    const char* params[] = {"params"};
    Options with;
    with.SetValue("SPOOF", "spoof_enabled", "1");
    spoof.OnOptions(with);
    spoof.Command(&out, 1, params);
    EXPECT_EQ("spoof_enabled = 1\n", out.Take());
    Options without;
    without.SetValue("NMS", "is_nms_managed", "1");
    spoof.OnOptions(without);
    spoof.Command(&out, 1, params);
    EXPECT_EQ("spoof_enabled = 1\n", out.Take());
    EXPECT_EQ(nullptr, without.GetGroup("SPOOF"));
}

}  // namespace
}  // namespace Corvane
