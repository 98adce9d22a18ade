// The application version, mesh debug and debug destination messages.
#include <gtest/gtest.h>

#include <vector>

#include "messages/ApplicationVersionRequest.h"
#include "messages/DebugDestRequestMsg.h"
#include "messages/NmsNRDMeshDebugRequestMsg.h"
#include "messages/test/WireFixture.h"
#include "runtime/Mem.h"

namespace {

TEST(HousekeepingMessagesTest, FixedWireForms)
{
    ApplicationVersionRequest request;
    EXPECT_EQ(Encode(request), (Bytes{0, 0, 0x02, 0x58}));

    DebugDestRequestMsg debug_dest;
    EXPECT_EQ(Encode(debug_dest), (Bytes{0, 0, 0, 0x36, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Flag, then the two destination words, in that order.
    DebugDestRequestMsg dest(true, 0x0a0b0c0d, 0x01020304);
    EXPECT_EQ(Encode(dest), Concat({Word(0x36), Word(1), Word(0x0a0b0c0d), Word(0x01020304)}));

    NmsNRDMeshDebugRequestMsg mesh_request;
    EXPECT_EQ(Encode(mesh_request),
              (Bytes{0, 0, 0, 119, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
    NmsNRDMeshDebugRequestMsg start(-2, 7, 0x0a000102, 300, true);
    Bytes wire = Encode(start);
    EXPECT_EQ(wire, (Bytes{0,  0, 0, 119, 0xff, 0xff, 0xff, 0xfe, 0, 0, 0, 7,
                           10, 0, 1, 2,   0,    0,    0x01, 0x2c, 0, 0, 0, 1}));
    NmsNRDMeshDebugRequestMsg back(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_TRUE(back == start);
    EXPECT_EQ(back.GetPeerIp(), 0x0a000102u);

    NmsNRDMeshDebugRspMsg answer(-2, 7, false, kMeshDebugTooManyPeers);
    EXPECT_EQ(Encode(answer),
              (Bytes{0, 0, 0, 120, 0xff, 0xff, 0xff, 0xfe, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 3}));

    NmsNRDMeshDebugStatsMsg stats;
    stats.SetDid(5);
    stats.SetRequester(7);
    stats.SetTick(0x01020304);
    stats.SetTxAttempts(10);
    stats.SetTxBursts(9);
    stats.SetRxBursts(8);
    stats.SetRxDropped(1);
    wire = Encode(stats);
    EXPECT_EQ(wire, (Bytes{0, 0,  0, 121, 0, 0, 0, 5, 0, 0, 0, 7, 1, 2, 3, 4, 0, 0,
                           0, 10, 0, 0,   0, 9, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 0}));
    NmsNRDMeshDebugStatsMsg stats_back(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_TRUE(stats_back == stats);
}

TEST(HousekeepingMessagesTest, ApplicationVersionResponse)
{
    ApplicationVersionResponse response("KZQ-12_1_0_3-Build-77", "Final_Build", "",
                                        Corvane::string("12.1.0.3"));
    Bytes wire = Encode(response);
    Bytes expected = {0, 0, 0x02, 0x59, 0, 0, 0, 21};
    for (char c : std::string("KZQ-12_1_0_3-Build-77"))
        expected.push_back(c);
    expected.insert(expected.end(), {0, 0, 0, 0, 0, 0, 11});
    for (char c : std::string("Final_Build"))
        expected.push_back(c);
    expected.insert(expected.end(), {0, 0, 0, 0, 0, 0, 0, 0, 8});
    for (char c : std::string("12.1.0.3"))
        expected.push_back(c);
    EXPECT_EQ(wire, expected);

    ApplicationVersionResponse back;
    ASSERT_TRUE(back.Decode(wire.data(), static_cast<uint32_t>(wire.size())));
    EXPECT_STREQ(back.GetBuildLabel(), "KZQ-12_1_0_3-Build-77");
    EXPECT_STREQ(back.GetBuildComment(), "Final_Build");
    EXPECT_STREQ(back.GetBuildInfo(), "");
    EXPECT_STREQ(back.GetCodeVersion().Text(), "12.1.0.3");
    EXPECT_TRUE(back == response);

    // Any cut fails; what was read before the cut is kept, and decoding again into the same
    // message replaces the texts.
    for (size_t n = 4; n < wire.size(); ++n) {
        ApplicationVersionResponse cut("old", "old", "old", Corvane::string("old"));
        EXPECT_FALSE(cut.Decode(wire.data(), static_cast<uint32_t>(n))) << n;
        EXPECT_STREQ(cut.GetBuildLabel(), n >= 32 ? "KZQ-12_1_0_3-Build-77" : "old") << n;
        EXPECT_TRUE(cut.Decode(wire.data(), static_cast<uint32_t>(wire.size())));
        EXPECT_TRUE(cut == response);
    }
}

TEST(HousekeepingMessagesTest, RequestsReportWhetherTheyDecodedWhole)
{
    const uint8_t body[] = {0, 0, 0, 119, 0, 0, 0, 4, 0, 0, 0, 7, 10, 0, 0, 1};
    NmsNRDMeshDebugRequestMsg request;
    EXPECT_FALSE(request.Decode(body, sizeof body));
    EXPECT_EQ(request.GetDid(), 4);
    EXPECT_EQ(request.GetRequester(), 7);
    EXPECT_EQ(request.GetPeerIp(), 0x0a000001u);
    EXPECT_EQ(request.GetPeerVlan(), 1);
    EXPECT_FALSE(request.IsEnable());
}

}  // namespace
