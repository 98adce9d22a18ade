// The hub's controller: its features lists, retries, responses and dynamic options.
#include "link/FeaturesControllerMaster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/GlobalParams.h"
#include "link/test/DfoeFixtures.h"
#include "messages/compress/CompressedOptionsDataMsg.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

Bytes Ack(uint32_t a, uint32_t b, uint32_t c)
{
    Bytes m(13, 0);
    m[0] = kDfoeSolicitAck;
    StoreBe32(&m[1], a);
    StoreBe32(&m[5], b);
    StoreBe32(&m[9], c);
    return m;
}

Bytes Rsp(uint32_t client_sn, uint32_t answered, const Bytes& bitmap)
{
    Bytes m(9, 0);
    m[0] = kDfoeFeaturesRsp;
    StoreBe32(&m[1], client_sn);
    StoreBe32(&m[5], answered);
    for (uint8_t byte : bitmap)
        m.push_back(byte);
    return m;
}

// Periodic timers start half a period in.
int HalfWay()
{
    return 2147483647 / 2;
}

class MasterTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        saved_random = SetRandomSource(HalfWay);
        hub.reset(new DfoeLayer(true, 291));
        master = static_cast<FeaturesControllerMaster*>(hub->GetController());
        master->SetParent(nullptr);
        hub->SetLower(&lower);
        hub->SetTimerGroup(&timers);
        master->Trace().AddMember(2, &trace);
    }
    void TearDown() override
    {
        hub.reset();
        lower.Clear();
        SetRandomSource(saved_random);
        PoolBooksTest::TearDown();
    }
    void Reload(Options& options) { ASSERT_TRUE(hub->Reload(&options)); }
    void Reload(const char* text = "[DFOE]\ndfoe_options_only = 0\n")
    {
        ASSERT_TRUE(options.Parse(text, true));
        Reload(options);
    }
    bool Feed(const Bytes& bytes)
    {
        MssgBuf* buf = MakeBuffer(bytes);
        const bool r = master->ProcessMessage(buf);
        MssgBuf::Release(buf, "test");
        return r;
    }
    void Advance(uint32_t ms)
    {
        for (uint32_t i = 0; i < ms; ++i) {
            tick.Advance(1);
            timers.FireExpired();
        }
    }
    std::string State() const { return master->CurrentStateName(); }
    // The remote's acknowledgement that it lacks our map.
    Bytes LacksOurMap() const { return Ack(master->GetPeerSN(), master->GetSN() + 1, 0); }
    std::vector<Bytes> Lists() const
    {
        std::vector<Bytes> out;
        for (const auto& entry : master->GetLists())
            out.push_back(DataOf(entry.second));
        return out;
    }

    RandomSource saved_random = nullptr;
    FakeTick tick{0};
    DfoeTimers timers;
    RecordingLower lower;
    TextSink trace;
    Options options;
    std::unique_ptr<DfoeLayer> hub;
    FeaturesControllerMaster* master = nullptr;
};

TEST_F(MasterTest, FeaturesLists)
{
    // An empty map (or one with only disabled features) is one list of one empty record.
    master->AddFeature(Feature(9, 9, 9, kFeatureDisabled, "disabled"));
    Reload();
    master->GetStateMachine().OnEvent(FeaturesControllerMaster::kEvAcquired);
    Feed(LacksOurMap());
    ASSERT_EQ("exchanging", State());
    Bytes expected = {0x03, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
    StoreBe32(&expected[1], master->GetSN());
    EXPECT_EQ(std::vector<Bytes>{expected}, Lists());
    Advance(2);
    const std::vector<Bytes> sent = lower.OfType(kDfoeFeaturesList);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(expected, Bytes(sent[0].begin() + 6, sent[0].end()));

    // (1,2,3) and (2,0,1): two category records.
    master->AddFeature(Feature(1, 2, 3, kFeatureEnabled, "a"));
    master->AddFeature(Feature(2, 0, 1, kFeatureEnabled, "b"));
    EXPECT_EQ("soliciting", State()) << "a change while exchanging restarts";
    Feed(LacksOurMap());
    ASSERT_EQ("exchanging", State());
    expected = {0x03, 0,    0,    0,    0,    0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01,
                0x00, 0x02, 0x00, 0x03, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01};
    StoreBe32(&expected[1], master->GetSN());
    EXPECT_EQ(std::vector<Bytes>{expected}, Lists());

    // A big map: every list within its bounds, one list per tick, all in order.
    for (uint16_t m = 0; m < 800; ++m)
        master->AddFeature(Feature(static_cast<uint8_t>(3 + m / 300), m, 0, kFeatureEnabled, "x"));
    Feed(LacksOurMap());
    ASSERT_EQ("exchanging", State());
    const std::vector<Bytes> lists = Lists();
    ASSERT_GE(lists.size(), 3u);
    size_t features = 0;
    for (size_t i = 0; i < lists.size(); ++i) {
        EXPECT_LE(lists[i].size(), 9u + 1481 + 4 + 4) << i;
        EXPECT_EQ(i, LoadBe16(&lists[i][5]));
        EXPECT_EQ(lists.size(), LoadBe16(&lists[i][7]));
        for (size_t at = 9; at < lists[i].size(); at += 4 + 4 * LoadBe16(&lists[i][at + 2]))
            features += LoadBe16(&lists[i][at + 2]);
    }
    EXPECT_EQ(802u, features);
    lower.Clear();
    Advance(1);
    EXPECT_LE(lower.OfType(kDfoeFeaturesList).size(), 1u);
    Advance(lists.size() + 2);
    EXPECT_EQ(lists.size(), lower.OfType(kDfoeFeaturesList).size());
}

// Options-only is on unless the options turn it off: the master then takes the remote's
// numbers from its acknowledgement instead of sending its map.
TEST_F(MasterTest, OptionsOnlyByDefaultAdoptsTheRemotesNumbers)
{
    const struct {
        const char* text;
        bool adopts;
    } cases[] = {
        {"[DFOE]\n", true},
        {"[LL]\nretry = 7\n", true},
        {"[DFOE]\ndfoe_options_only = 2\n", true},
        {"[DFOE]\ndfoe_options_only = 0\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        hub.reset(new DfoeLayer(true, 291));
        master = static_cast<FeaturesControllerMaster*>(hub->GetController());
        master->SetParent(nullptr);
        hub->SetLower(&lower);
        hub->SetTimerGroup(&timers);
        master->AddFeature(Feature(1, 2, 3, kFeatureEnabled, "a"));
        Options fresh;
        ASSERT_TRUE(fresh.Parse(c.text, true));
        Reload(fresh);
        master->GetStateMachine().OnEvent(FeaturesControllerMaster::kEvAcquired);
        const uint32_t own = master->GetSN();
        Feed(Ack(700, own + 55, 0));
        if (c.adopts) {
            EXPECT_EQ(700u, master->GetPeerSN());
            EXPECT_EQ(own + 55, master->GetSN());
            EXPECT_NE("exchanging", State());
        } else {
            EXPECT_EQ(own, master->GetSN());
            EXPECT_EQ("exchanging", State());
        }
    }
}

TEST_F(MasterTest, RetryLimitSendsTheMapFiveTimesThenSolicits)
{
    master->AddFeature(Feature(1, 2, 3, kFeatureEnabled, "a"));
    Reload("[DFOE]\ndfoe_options_only = 0\ndfoe_features_map_interval = 1000\n");
    master->GetStateMachine().OnEvent(FeaturesControllerMaster::kEvAcquired);
    Feed(LacksOurMap());
    ASSERT_EQ("exchanging", State());
    // Sent on entry and at the activity ticks 500, 1500, 2500 and 3500 ms in.
    Advance(4000);
    EXPECT_EQ(5u, lower.OfType(kDfoeFeaturesList).size());
    EXPECT_EQ("exchanging", State());
    Advance(1000);
    EXPECT_EQ(5u, lower.OfType(kDfoeFeaturesList).size());
    EXPECT_EQ("soliciting", State()) << "event 8";
    // The statistics count the solicitations sent, from 0.
    EXPECT_EQ(static_cast<long>(lower.OfType(kDfoeSolicit).size()),
              master->Count(FeaturesControllerMaster::kTxSolicit));
}

TEST_F(MasterTest, FeaturesResponses)
{
    master->AddFeature(Feature(1, 2, 3, kFeatureEnabled, "a"));
    master->AddFeature(Feature(2, 0, 1, kFeatureEnabled, "b"));
    Reload();
    master->GetStateMachine().OnEvent(FeaturesControllerMaster::kEvAcquired);
    Feed(LacksOurMap());
    ASSERT_EQ("exchanging", State());
    const uint32_t sn = master->GetSN();
    Feed(Rsp(500, sn - 1, {0x80}));  // answers an older map
    EXPECT_EQ("exchanging", State());
    Feed(Rsp(500, sn, {}));  // the bitmap ends before the features
    EXPECT_EQ("exchanging", State());
    Feed(Rsp(500, sn, {0x80}));
    EXPECT_EQ("pushing", State());
    EXPECT_EQ(500u, master->GetPeerSN());
    EXPECT_EQ(kFeatureEnabled, master->GetState(FeatureKey(1, 2, 3)));
    EXPECT_EQ(kFeatureOff, master->GetState(FeatureKey(2, 0, 1)));
    master->GetStateMachine().OnEvent(FeaturesControllerMaster::kEvRemoteLacksMap);
    ASSERT_EQ("exchanging", State());
    Feed(Rsp(500, master->GetSN(), {0xC0}));  // the same response again
    EXPECT_EQ("exchanging", State());
    EXPECT_EQ(kFeatureOff, master->GetState(FeatureKey(2, 0, 1)));

    // Short messages are not read.
    for (uint32_t n = 1; n < 13; ++n) {
        trace.Take();
        Bytes cut = Ack(1, 2, 3);
        cut.resize(n);
        Feed(cut);
        if (n < 9) {
            Bytes rsp = Rsp(1, 2, {});
            rsp.resize(n);
            Feed(rsp);
        }
        EXPECT_EQ(n < 9 ? 2u : 1u,
                  static_cast<unsigned>(std::count(trace.text.begin(), trace.text.end(), '!')))
            << n;
    }
    EXPECT_EQ("exchanging", State());
}

TEST_F(MasterTest, DynamicOptions)
{
    ParamSet* global = GetGlobalParams().FindSet("GLOBAL");
    ASSERT_NE(nullptr, global);
    global->SetValue("remote_distributor_flush_timeout", ParamValue::Integer(50));
    ASSERT_TRUE(options.Parse("[DFOE]\ndfoe_options_only = 0\n"
                              "[RMT_UPSTREAM_VR_1]\nrate = 9\n"
                              "[rmt_upstream_vr_2]\nflush_timeout = 7\n"
                              "[RMT_LL]\nwindow = 64\n"
                              "[RMTX]\nnot = pushed\n"
                              "[ETH0]\nip = 1.2.3.4\n",
                              true));
    EXPECT_EQ(std::string("[LL]\n\twindow = 64\n\n"
                          "[UPSTREAM_VR_1]\n\trate = 9\n\tflush_timeout = 50\n\n"
                          "[upstream_vr_2]\n\tflush_timeout = 7\n\n"),
              master->BuildDynamicOptions(options).Text());
    master->SetPushEth0Group(true);
    EXPECT_NE(std::string::npos, std::string(master->BuildDynamicOptions(options).Text())
                                     .find("[ETH0]\n\tip = 1.2.3.4\n\n"));
    master->SetPushEth0Group(false);
    global->SetValue("remote_distributor_flush_timeout", ParamValue::Integer(0));
    EXPECT_EQ(std::string::npos,
              std::string(master->BuildDynamicOptions(options).Text()).find("flush_timeout = 50"));
    global->SetValue("remote_distributor_flush_timeout", ParamValue::Integer(50));

    // The segments decode back to the text.
    Reload(options);
    const uint32_t sn = master->GetOptionsSN();
    ASSERT_EQ(1u, master->GetOptionsQueue().Count());
    const MssgBuf* seg = master->GetOptionsQueue().Oldest();
    ASSERT_GT(seg->m_length, 13u);
    EXPECT_EQ(kDfoeOptions, seg->Data()[0]);
    EXPECT_EQ(sn, LoadBe32(seg->Data() + 1));
    EXPECT_EQ(sn, LoadBe32(seg->Data() + 5)) << "message id";
    EXPECT_EQ(0x80, seg->Data()[11]);
    CompressedOptionsDataMsg decoded;
    ASSERT_TRUE(decoded.Decode(seg->Data() + 13, seg->m_length - 13));
    EXPECT_EQ(std::string(master->BuildDynamicOptions(options).Text()),
              decoded.GetOptionsText().Text());

    // Unchanged groups keep the number; a changed value raises it by one and, while acked,
    // moves the machine to pushing.
    Reload(options);
    EXPECT_EQ(sn, master->GetOptionsSN());
    master->GetStateMachine().OnEvent(FeaturesControllerMaster::kEvAcquired);
    Feed(Ack(master->GetPeerSN(), master->GetSN(), sn));
    ASSERT_EQ("acked", State());
    EXPECT_TRUE(hub->IsDataTransfer());
    // Entering acked answers with a SOLICIT_ACK, counted from 0.
    ASSERT_EQ(1u, lower.OfType(kDfoeSolicitAck).size());
    EXPECT_EQ(1, master->Count(FeaturesControllerMaster::kTxSolicitAck));
    options.SetValue("RMT_LL", "window", "65");
    Reload(options);
    EXPECT_EQ(sn + 1, master->GetOptionsSN());
    EXPECT_EQ("pushing", State());
    EXPECT_FALSE(hub->IsDataTransfer());
    options.SetValue("DFOE", "dfoe_solicit_interval", "3000");  // not a pushed group
    Reload(options);
    EXPECT_EQ(sn + 1, master->GetOptionsSN());
    global->SetValue("remote_distributor_flush_timeout", ParamValue::Integer(0));
}

// Options too big for the compression buffer fail every reload that meets them, not only
// the first; once they fit, the reload builds the segments.
TEST_F(MasterTest, OptionsThatCannotBeEncodedFailEveryReload)
{
    ASSERT_TRUE(options.Parse("[DFOE]\ndfoe_options_only = 0\n[RMT_LL]\nwindow = 64\n", true));
    // Values that do not compress: well over the buffer's 94,784 bytes however coded.
    uint32_t seed = 12345;
    for (int i = 0; i < 3000; ++i) {
        std::string value;
        for (int c = 0; c < 64; ++c) {
            seed = seed * 1103515245u + 12345u;
            value += static_cast<char>('!' + (seed >> 16) % 90);
        }
        options.SetValue("RMT_LL", ("key_" + std::to_string(i)).c_str(), value.c_str());
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(hub->Reload(&options)) << "attempt " << attempt;
        EXPECT_EQ(0u, master->GetOptionsQueue().Count());
    }
    Options small;
    ASSERT_TRUE(small.Parse("[DFOE]\ndfoe_options_only = 0\n[RMT_LL]\nwindow = 64\n", true));
    EXPECT_TRUE(hub->Reload(&small));
    EXPECT_EQ(1u, master->GetOptionsQueue().Count());
    // Too big again after a good version: refused each time, the good segments kept.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(hub->Reload(&options)) << "again " << attempt;
        EXPECT_EQ(1u, master->GetOptionsQueue().Count());
    }
}

TEST_F(MasterTest, OptionsRetryAndLinkEvents)
{
    Reload("[DFOE]\ndfoe_options_only = 0\ndfoe_options_interval = 1000\n"
           "dfoe_options_retry_limit = 3\n[RMT_LL]\nwindow = 64\n");
    master->GetStateMachine().OnEvent(FeaturesControllerMaster::kEvAcquired);
    ASSERT_EQ("soliciting", State());
    Feed(Ack(master->GetPeerSN(), master->GetSN(), master->GetOptionsSN() + 1));
    ASSERT_EQ("pushing", State());
    Advance(2000);
    EXPECT_EQ(3u, lower.OfType(kDfoeOptions).size());
    EXPECT_EQ("pushing", State());
    Advance(1000);
    EXPECT_EQ("soliciting", State());
    EXPECT_EQ(3u, lower.OfType(kDfoeOptions).size());

    // Out of the network only after an acquisition; it stops the machine.
    hub->OnRemoteOutOfNetwork();
    EXPECT_EQ("soliciting", State()) << "never acquired";
    hub->OnRemoteAcquired();
    EXPECT_EQ("soliciting", State());
    hub->OnRemoteOutOfNetwork();
    EXPECT_EQ("", State());
    EXPECT_TRUE(master->IsAlwaysDataTransfer());
}

}  // namespace
