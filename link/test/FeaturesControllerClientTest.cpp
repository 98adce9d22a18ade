// The remote's controller, fed the hub's messages one by one.
#include "link/FeaturesControllerClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/test/DfoeFixtures.h"
#include "messages/MsgAssembler.h"
#include "messages/compress/CompressedOptionsDataMsg.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

Bytes Solicit(uint8_t type, uint32_t a, uint32_t b, uint32_t c)
{
    Bytes m(13, 0);
    m[0] = type;
    StoreBe32(&m[1], a);
    StoreBe32(&m[5], b);
    StoreBe32(&m[9], c);
    return m;
}

// One features list: category records of (module, version) pairs.
Bytes List(
    uint32_t sn, uint16_t index, uint16_t count,
    const std::vector<std::pair<uint8_t, std::vector<std::pair<uint16_t, uint16_t>>>>& records)
{
    Bytes m(9, 0);
    m[0] = kDfoeFeaturesList;
    StoreBe32(&m[1], sn);
    StoreBe16(&m[5], index);
    StoreBe16(&m[7], count);
    for (const auto& r : records) {
        m.push_back(0);
        m.push_back(r.first);
        m.push_back(static_cast<uint8_t>(r.second.size() >> 8));
        m.push_back(static_cast<uint8_t>(r.second.size()));
        for (const auto& f : r.second) {
            m.push_back(static_cast<uint8_t>(f.first >> 8));
            m.push_back(static_cast<uint8_t>(f.first));
            m.push_back(static_cast<uint8_t>(f.second >> 8));
            m.push_back(static_cast<uint8_t>(f.second));
        }
    }
    return m;
}

class ClientTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        layer.reset(new DfoeLayer(false));
        layer->SetLower(&lower);
        layer->SetTimerGroup(&timers);
        client.reset(new FeaturesControllerClient(string("client"), layer.get(), nullptr));
        client->Trace().AddMember(2, &trace);
    }
    void TearDown() override
    {
        client.reset();
        layer.reset();
        lower.Clear();
        PoolBooksTest::TearDown();
    }
    void Reload(const char* text = "[DFOE]\ndfoe_options_only = 0\n")
    {
        Options options;
        ASSERT_TRUE(options.Parse(text, true));
        ASSERT_TRUE(client->Reload(&options));
    }
    bool Feed(const Bytes& bytes)
    {
        MssgBuf* buf = MakeBuffer(bytes);
        const bool r = client->ProcessMessage(buf);
        MssgBuf::Release(buf, "test");
        return r;
    }
    std::string State() const { return client->CurrentStateName(); }
    Bytes AllAgree(uint8_t type) const
    {
        return Solicit(type, client->GetPeerSN(), client->GetSN(), client->GetOptionsSN());
    }
    void Advance(uint32_t ms)
    {
        for (uint32_t i = 0; i < ms; ++i) {
            tick.Advance(1);
            timers.FireExpired();
        }
    }

    FakeTick tick{0};
    DfoeTimers timers;
    RecordingLower lower;
    TextSink trace;
    std::unique_ptr<DfoeLayer> layer;
    std::unique_ptr<FeaturesControllerClient> client;
};

TEST_F(ClientTest, PassthruIgnoresMessagesAndOpensThePath)
{
    Reload("[DFOE]\ndfoe_passthru = 1\n");
    EXPECT_TRUE(layer->IsDataTransfer());
    EXPECT_FALSE(Feed(AllAgree(kDfoeSolicit)));
    EXPECT_EQ(0, client->Count(FeaturesControllerClient::kRxSolicit));
    EXPECT_FALSE(client->ProcessMessage(nullptr));
}

TEST_F(ClientTest, EveryStateMovesToReloadedWhenAllAgree)
{
    using C = FeaturesControllerClient;
    struct Case {
        const char* name;
        std::vector<unsigned> path;
    } cases[] = {
        {"acking", {}},
        {"soliciting", {C::kEvRestart}},
        {"exchanging", {C::kEvPeerLacksOurMap}},
        {"reloaded", {C::kEvAllAgree}},
        {"reloaded_acked", {C::kEvAllAgree, C::kEvAckAllAgree}},
    };
    Reload();
    for (const Case& c : cases) {
        client->GetStateMachine().Restart(DFOE::kNoEvent);
        for (unsigned e : c.path)
            client->GetStateMachine().OnEvent(e);
        ASSERT_EQ(c.name, State());
        lower.Clear();
        EXPECT_TRUE(Feed(AllAgree(kDfoeSolicit)));
        EXPECT_EQ("reloaded", State()) << c.name;
        EXPECT_TRUE(layer->IsRxEnabled()) << c.name;
        ASSERT_EQ(1u, lower.OfType(kDfoeSolicitAck).size()) << c.name;
    }
    // The hub's acknowledgement with every number equal opens the data path.
    EXPECT_TRUE(Feed(AllAgree(kDfoeSolicitAck)));
    EXPECT_EQ("reloaded_acked", State());
    EXPECT_TRUE(layer->IsDataTransfer());
    // An acknowledgement that disagrees in any number goes back to acking.
    for (int field = 0; field < 3; ++field) {
        client->GetStateMachine().OnEvent(C::kEvAllAgree);
        Bytes ack = AllAgree(kDfoeSolicitAck);
        ack[4 + 4 * field] ^= 1;
        Feed(ack);
        EXPECT_EQ("acking", State()) << field;
        EXPECT_FALSE(layer->IsDataTransfer());
    }
}

// Under dfoe_options_only the client adopts the hub's numbers: bytes 1-4 as its peer-map
// number, bytes 5-8 as its own map's.
TEST_F(ClientTest, OptionsOnlyAdoptsTheHubsNumbersInTheirOrder)
{
    Reload("[DFOE]\ndfoe_options_only = 1\n");
    for (uint8_t type : {kDfoeSolicit, kDfoeSolicitAck}) {
        Feed(Solicit(type, 0x0a0b0c0d + type, 0x01020304 + type, 0x55));
        EXPECT_EQ(0x0a0b0c0du + type, client->GetPeerSN()) << int(type);
        EXPECT_EQ(0x01020304u + type, client->GetSN()) << int(type);
    }
}

TEST_F(ClientTest, FeaturesListsCompleteAMap)
{
    Reload();
    const uint32_t sn = 0x01020304;
    const Bytes list0 = List(sn, 0, 2, {{1, {{2, 3}}}});
    const Bytes list1 = List(sn, 1, 2, {{2, {{0, 1}}}});
    const uint32_t local = client->GetSN();
    EXPECT_TRUE(Feed(list1));
    EXPECT_EQ("acking", State());
    EXPECT_TRUE(Feed(list0));
    EXPECT_EQ("exchanging", State()) << "event 4";
    EXPECT_EQ(sn, client->GetPeerSN());
    EXPECT_EQ(local + 1, client->GetSN()) << "our map moves on so the hub takes the response";
    EXPECT_EQ(2u, client->GetPeerMap().size());
    EXPECT_EQ(1, client->Count(FeaturesControllerClient::kRxFeaturesMap));
    const size_t responses = lower.OfType(kDfoeFeaturesRsp).size();
    EXPECT_EQ(1u, responses);
    Feed(list0);  // event 5: exchanging again, one more response
    EXPECT_EQ(responses + 1, lower.OfType(kDfoeFeaturesRsp).size());
    Feed(list1);  // nothing
    EXPECT_EQ(responses + 1, lower.OfType(kDfoeFeaturesRsp).size());
    EXPECT_EQ(1, client->Count(FeaturesControllerClient::kRxFeaturesMap));

    // A list of a new map while another is half collected drops the half map.
    Feed(List(sn + 7, 0, 3, {{9, {{1, 1}}}}));
    Feed(List(sn + 8, 1, 2, {{8, {{2, 2}}}}));
    EXPECT_EQ(sn + 8, client->GetTargetSN());
    EXPECT_EQ(1u, client->GetPeerMap().size());
    EXPECT_EQ(1u, client->GetPeerMap().count(FeatureKey(8, 2, 2)));
    EXPECT_EQ(sn, client->GetPeerSN());
}

TEST_F(ClientTest, ResponseBitmapAndFeaturesSync)
{
    Reload();
    for (uint16_t v = 1; v <= 9; ++v)
        if (v != 8)
            client->AddFeature(Feature(1, 0, v, kFeatureEnabled, "f"));
    client->AddFeature(Feature(4, 4, 4, kFeatureEnabled, "ours only"));
    std::vector<std::pair<uint16_t, uint16_t>> features;
    for (uint16_t v = 1; v <= 9; ++v)
        features.emplace_back(0, v);
    Feed(List(77, 0, 1, {{1, features}}));
    ASSERT_EQ("exchanging", State());
    const Bytes rsp = client->GetFeaturesResponse();
    ASSERT_EQ(11u, rsp.size());
    EXPECT_EQ(0xFE, rsp[9]) << "features 1-7 known, 8 not";
    EXPECT_EQ(0x80, rsp[10]) << "the ninth in the top bit of the second byte";
    EXPECT_EQ(77u, LoadBe32(&rsp[5]));
    EXPECT_EQ(client->GetSN(), LoadBe32(&rsp[1]));

    // Moving on to options syncs the states and tells the requesters.
    EXPECT_EQ(kFeatureOff, client->GetState(FeatureKey(1, 0, 1)));
    Feed(AllAgree(kDfoeSolicit));
    EXPECT_EQ("reloaded", State());
    EXPECT_EQ(kFeatureEnabled, client->GetState(FeatureKey(1, 0, 1)));
    EXPECT_EQ(kFeatureOff, client->GetState(FeatureKey(4, 4, 4)));
}

TEST_F(ClientTest, AtMostAResponseWorthOfPeerFeaturesIsKept)
{
    Reload();
    // 50 lists of 250 features: more than one response can answer.
    for (uint16_t i = 0; i < 50; ++i) {
        std::vector<std::pair<uint16_t, uint16_t>> features;
        for (uint16_t k = 0; k < 250; ++k)
            features.emplace_back(i, k);
        Feed(List(5, i, 50, {{3, features}}));
    }
    ASSERT_EQ("exchanging", State());
    EXPECT_EQ(kDfoeMaxPeerFeatures, client->GetPeerMap().size());
    EXPECT_EQ(kDfoeMaxResponse, client->GetFeaturesResponse().size());
}

TEST_F(ClientTest, ShortMessagesAreUnrecognised)
{
    Reload();
    struct Case {
        Bytes full;
        uint32_t fixed;
    } cases[] = {
        {AllAgree(kDfoeSolicit), 13},
        {AllAgree(kDfoeSolicitAck), 13},
        {List(1, 0, 1, {}), 9},
        {Bytes{kDfoeOptions, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0x80, 0}, 5},
    };
    for (const Case& c : cases) {
        for (uint32_t n = 1; n < c.fixed; ++n) {
            trace.Take();
            const Bytes cut(c.full.begin(), c.full.begin() + n);
            EXPECT_TRUE(Feed(cut));
            EXPECT_EQ("DFOE:CTRL -- Recvd unrecognized message\n", trace.Take())
                << "type " << int(c.full[0]) << ", " << n << " bytes";
            EXPECT_EQ("acking", State());
        }
    }
    // A list whose index is not below its count.
    trace.Take();
    Feed(List(1, 2, 2, {{1, {{1, 1}}}}));
    Feed(List(1, 0, 0, {}));
    EXPECT_EQ("DFOE:CTRL -- Recvd unrecognized message\nDFOE:CTRL -- Recvd unrecognized message\n",
              trace.Take());
    EXPECT_TRUE(client->GetPeerMap().empty());
    EXPECT_EQ(0, client->Count(FeaturesControllerClient::kRxSolicit));
    EXPECT_EQ(0, client->Count(FeaturesControllerClient::kRxFeaturesList));
    EXPECT_EQ(0, client->Count(FeaturesControllerClient::kRxOptionsSegments));
}

TEST_F(ClientTest, OptionsSegments)
{
    Reload();
    // The current version is dropped but still moves the machine (event 6).
    Bytes same = {kDfoeOptions, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 1, 2};
    StoreBe32(&same[1], client->GetOptionsSN());
    Feed(same);
    EXPECT_EQ("reloaded", State());
    EXPECT_EQ(1, client->Count(FeaturesControllerClient::kRxOptionsSegments));
    EXPECT_EQ(0, client->Count(FeaturesControllerClient::kRxOptions));

    // A version that does not decode leaves the options and their number in force.
    const uint32_t sn = client->GetOptionsSN();
    Bytes bad = {kDfoeOptions, 0, 0,    0,    9,    0,    0,    0,    9,   0, 0,
                 0x80,         0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    LogCapture log;
    Feed(bad);
    EXPECT_TRUE(
        log.Has("2:FeaturesControllerClient::ProcessOptions() - failed to decompress options\n"))
        << log.Text();
    EXPECT_EQ(sn, client->GetOptionsSN());

    // A good version in two segments.
    CompressedOptionsDataMsg message;
    message.SetOptionsText(string("[LL]\n\twindow = 64\n\n"));
    uint8_t coded[4096];
    uint32_t size = sizeof coded;
    ASSERT_TRUE(message.Encode(coded, &size));
    std::vector<Bytes> segments;
    for (uint32_t half = 0; half < 2; ++half) {
        const uint32_t from = half ? size / 2 : 0, to = half ? size : size / 2;
        Bytes seg = {kDfoeOptions,
                     0,
                     0,
                     0,
                     42,
                     0,
                     0,
                     0,
                     42,
                     0,
                     static_cast<uint8_t>(half),
                     static_cast<uint8_t>(half ? 0x80 : 0),
                     0};
        seg.insert(seg.end(), coded + from, coded + to);
        segments.push_back(seg);
    }
    RecordingOptionsRequester requester;
    ASSERT_TRUE(client->AddOptionsRequester(&requester));
    Feed(segments[1]);
    EXPECT_EQ(sn, client->GetOptionsSN());
    Feed(segments[0]);
    EXPECT_EQ(42u, client->GetOptionsSN());
    EXPECT_EQ(1, requester.calls) << "delivered on entering reloaded again";
    EXPECT_STREQ("64", requester.last.GetValue("LL", "window"));
    EXPECT_STREQ("0", requester.last.GetValue("DFOE", "dfoe_options_only")) << "static kept";

    // A reload in reloaded hands the requesters the new static options over the dynamic
    // ones, and opens receive again; data transfer waits for the hub's next acknowledgement.
    ASSERT_EQ("reloaded", State());
    Reload("[DFOE]\ndfoe_options_only = 0\n[LL]\n\tmax_frame = 9\n");
    EXPECT_EQ("reloaded", State());
    EXPECT_EQ(2, requester.calls) << "delivered by the reload";
    EXPECT_STREQ("9", requester.last.GetValue("LL", "max_frame"));
    EXPECT_STREQ("64", requester.last.GetValue("LL", "window"));
    EXPECT_TRUE(layer->IsRxEnabled());
    EXPECT_FALSE(layer->IsDataTransfer());
}

TEST_F(ClientTest, LinkEventsAndReloads)
{
    // The first reload starts the machine without bouncing; nothing is sent.
    Reload();
    EXPECT_EQ("acking", State());
    EXPECT_TRUE(lower.frames.empty());
    // Losing the network while stopped, or when told to ignore it, does nothing.
    client->GetStateMachine().Stop();
    client->OnRemoteOutOfNetwork();
    EXPECT_EQ("", State());
    client->GetStateMachine().Start(DFOE::kNoEvent);
    Reload("[DFOE]\ndfoe_ignore_rmt_out = 1\n");
    client->OnRemoteOutOfNetwork();
    EXPECT_EQ("acking", State());
    Reload();
    client->OnRemoteOutOfNetwork();
    EXPECT_EQ("", State());
    // A later reload while stopped bounces the exchange: soliciting, a SOLICIT out.
    Reload();
    EXPECT_EQ("soliciting", State());
    EXPECT_EQ(1u, lower.OfType(kDfoeSolicit).size());
    // Acquisition bounces too, and the solicit interval paces the SOLICITs.
    client->OnRemoteAcquired();
    EXPECT_EQ("soliciting", State());
    const size_t sent = lower.OfType(kDfoeSolicit).size();
    Advance(10000);
    EXPECT_EQ(sent + 2, lower.OfType(kDfoeSolicit).size());
}

}  // namespace
