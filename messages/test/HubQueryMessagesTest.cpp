// The hub-side configuration query, its answer by query kind, and the multicast blade
// query.
#include <gtest/gtest.h>

#include <vector>

#include "config/PVDID.h"
#include "messages/NmsQueryHPBMsgs.h"
#include "messages/NmsQueryMcastBladeMsgs.h"
#include "messages/test/WireFixture.h"
#include "runtime/ByteOrder.h"
#include "runtime/Mem.h"

using Query = NmsQueryHPBMsg;
using Response = NmsQueryHPBRspMsg;

namespace {

TEST(HubQueryMessagesTest, QueryFieldsByKind)
{
    Query view(Query::kQueryView, 5, 6, 7, 0x10);
    EXPECT_EQ(Encode(view), (Bytes{0, 0, 0, 0x73, 0, 0, 0, 0x10, 0, 0, 0, 0}));
    Query net(Query::kQueryNet, 5, 6, 7);
    EXPECT_EQ(Encode(net), (Bytes{0, 0, 0, 0x73, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 5}));
    Query remote(Query::kQueryRemote, 5, 6, 7);
    Bytes wire = Encode(remote);
    EXPECT_EQ(wire,
              (Bytes{0, 0, 0, 0x73, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 7, 0, 0, 0, 6, 0, 0, 0, 5}));
    Query back(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_TRUE(back == remote);

    EXPECT_STREQ(net.ToString().Text(), "QUERY_NET net 5");
    EXPECT_STREQ(Query(12).ToString().Text(), "UNKNOWN type: 12");
    EXPECT_STREQ(Query(Query::kQueryGlobalSmall).ToString().Text(), "QUERY_GLOBAL_SMALL");
    Corvane::string device;
    Corvane::PVDID(7u).toString(device);
    EXPECT_STREQ(remote.ToString().Text(),
                 Corvane::string::Format("QUERY_REMOTE net 5 remote %s", device.Text()).Text());
}

TEST(HubQueryMessagesTest, ResponsesByKindAndStatus)
{
    const Bytes global_query = {0, 0, 0, 0x73, 0, 0, 0, 0, 0, 0, 0, 1};

    Response failed(Query(Query::kQuerySystem), Response::kInrouteNotExist, "ignored");
    EXPECT_EQ(Encode(failed), Concat({{0, 0, 0, 0x74, 0, 0, 0, 0},
                                      {0, 0, 0, 0x73, 0, 0, 0, 0, 0, 0, 0, 5},
                                      {0, 0, 0, 2}}));
    EXPECT_STREQ(failed.StatusText().Text(), "INROUTE_NOT_EXIST");
    EXPECT_STREQ(Response(Query(), 9, "").StatusText().Text(), "UNKNOWN");

    Response global(Query(Query::kQueryGlobal), Response::kOk, "abc");
    Bytes wire = Encode(global);
    EXPECT_EQ(wire, Concat({{0, 0, 0, 0x74, 0, 0, 0, 0},
                            global_query,
                            {0, 0, 0, 0, 0, 0, 0, 3, 0x61, 0x62, 0x63, 0, 0, 0, 0, 0}}));

    ASSERT_TRUE(global.AddLine("one"));
    ASSERT_TRUE(global.AddLine(""));
    wire = Encode(global);
    EXPECT_EQ(Bytes(wire.begin() + 32, wire.end()),
              (Bytes{0, 0, 0, 2, 0, 0, 0, 3, 'o', 'n', 'e', 0, 0, 0, 0, 0}));
    Response back(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_TRUE(back == global);
    EXPECT_EQ(back.GetLines().Count(), 2);

    // A system query and a kind above 7 (unsigned: a negative one too) cannot be answered
    // with status 0, in either direction.
    bool ok = true;
    for (int32_t kind : {int32_t(Query::kQuerySystem), 8, -1}) {
        SCOPED_TRACE(kind);
        Response unknown(Query(kind), Response::kOk, "x");
        Encode(unknown, &ok);
        EXPECT_FALSE(ok);
        Bytes text_wire = Encode(global);
        Corvane::StoreBe32(&text_wire[16], uint32_t(kind));
        Response decoded(Query(), Response::kOk, "");
        EXPECT_FALSE(DecodeInto(decoded, text_wire));
        EXPECT_STREQ(decoded.GetResultText().Text(), "");
    }
    Response no_view(Query(Query::kQueryView), nullptr);
    Encode(no_view, &ok);
    EXPECT_FALSE(ok);

    // A body that stops in the lines fails and keeps the lines decoded before.
    wire = Encode(global);
    wire.resize(wire.size() - 4);
    Response partial(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_EQ(partial.GetLines().Count(), 1);
}

TEST(HubQueryMessagesTest, ViewTree)
{
    auto* tree = new Response::view;
    tree->m_view_word = 3;
    auto* net = new Response::network;
    net->m_id = 4;
    auto* in = new Response::inroute;
    in->m_id = 5;
    in->m_remotes.AddTail(7);
    in->m_remotes.AddTail(9);
    net->m_inroutes.AddTail(in);
    tree->m_networks.AddTail(net);
    Response response(Query(Query::kQueryView, 0, 0, 0, 0x20), tree);
    Bytes wire = Encode(response);
    const Bytes tree_words = {0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 1,
                              0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0, 9};
    EXPECT_EQ(wire, Concat({{0, 0, 0, 0x74, 0, 0, 0, 0},
                            {0, 0, 0, 0x73, 0, 0, 0, 0x20, 0, 0, 0, 0},
                            {0, 0, 0, 0},
                            tree_words}));
    // A buffer without room for the last remote fails the encode.
    Bytes room(wire.size() - 1);
    uint32_t size = static_cast<uint32_t>(room.size());
    EXPECT_FALSE(response.Encode(room.data(), &size));
    Response back(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_TRUE(back == response);
    ASSERT_NE(back.GetView(), nullptr);
    EXPECT_EQ(back.GetView()->m_networks.First()->Value()->m_inroutes.Count(), 1);

    // A tree cut inside the second network keeps the first network.
    Bytes two_nets = Concat({Bytes(wire.begin(), wire.begin() + 24),
                             {0, 0, 0, 3, 0, 0, 0, 2},
                             Bytes(wire.begin() + 32, wire.end()),
                             {0, 0, 0, 8, 0, 0, 0, 1}});
    Response cut(two_nets.data(), static_cast<uint32_t>(two_nets.size()));
    ASSERT_NE(cut.GetView(), nullptr);
    EXPECT_EQ(cut.GetView()->m_networks.Count(), 1);
}

TEST(HubQueryMessagesTest, MulticastBladeQuery)
{
    NmsQueryMcastBladeReqMsg request;
    EXPECT_EQ(Encode(request), (Bytes{0, 0, 0x01, 0xf6, 0, 0, 0, 0}));

    NmsQueryMcastBladeRspMsg response;
    response.SetTimeStamp(1);
    response.AddEntry(2, 3);
    response.AddEntry(0xffffffff, 0);
    Bytes wire = Encode(response);
    EXPECT_EQ(wire, (Bytes{0, 0, 0x01, 0xf7, 0, 0, 0,    1,    0,    0,    0, 2, 0, 0,
                           0, 2, 0,    0,    0, 3, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}));
    NmsQueryMcastBladeRspMsg back(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_TRUE(back == response);

    // Decoding appends; a count past the pairs present fails after the pairs there are.
    ASSERT_TRUE(back.Decode(wire.data(), static_cast<uint32_t>(wire.size())));
    EXPECT_EQ(back.GetEntries().size(), 4u);
    wire[11] = 0x7f;
    NmsQueryMcastBladeRspMsg partial;
    EXPECT_FALSE(partial.Decode(wire.data(), static_cast<uint32_t>(wire.size())));
    EXPECT_EQ(partial.GetEntries().size(), 2u);
}

}  // namespace
