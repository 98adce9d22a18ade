// The DFOE layer: its gate, the headers of the messages it sends, its console.
#include "link/DfoeLayer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/test/MemorySession.h"
#include "link/FeaturesControllerClient.h"
#include "link/test/DfoeFixtures.h"
#include "runtime/test/LogCapture.h"

using namespace Corvane;

namespace {

// A controller whose numbers a test sets.
class NumberedController : public FeaturesController {
public:
    // Writes the three numbers straight into the base's fields, in the order in which a SOLICIT
    // carries them: local, peer, options. A test gets a message with known contents without
    // building a features map first.
    NumberedController(DfoeLayer* layer, uint32_t local, uint32_t peer, uint32_t options)
        : FeaturesController(string("numbered"), layer, nullptr)
    {
        m_sn = local;
        m_peer_sn = peer;
        m_options_sn = options;
    }
    bool IsAlwaysDataTransfer() override { return false; }
    void BuildStateMachine() override {}
};

// Puts a real layer between two recorders: top sends packets into it and keeps what it passes up,
// lower keeps what it sends down. The links are bare pointers and own nothing; the fixture owns
// all three objects.
class DfoeLayerTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        admin.SetUserLevel(Console::kLevelAdmin);
        layer.reset(new DfoeLayer(false));
        layer->SetLower(&lower);
        layer->SetUpper(&top);
        top.SetLower(layer.get());
    }
    void TearDown() override
    {
        // The layer goes before the base's tear-down, which checks the pool's books, so that it
        // has let go of its buffers by then. lower holds copies of the bytes, not buffers.
        layer.reset();
        lower.Clear();
        PoolBooksTest::TearDown();
    }
    // Runs one console line and returns what it printed. The line is cut at single spaces, so two
    // spaces in a row would make an empty word: "features enable 9,9,9" gives three words, and
    // argv[0] is the command itself, not a program name.
    std::string Console(const std::string& line)
    {
        std::vector<std::string> words;
        size_t at = 0;
        while (at < line.size()) {
            size_t end = line.find(' ', at);
            if (end == std::string::npos)
                end = line.size();
            words.push_back(line.substr(at, end - at));
            at = end + 1;
        }
        std::vector<char*> argv;
        // The pointers lead into the strings in words, so that vector must not change until
        // Command has returned.
        for (std::string& w : words)
            argv.push_back(&w[0]);
        // Drops what earlier steps left in the session, traces for instance, so that the returned
        // text comes from this command alone.
        admin.Take();
        layer->Command(&admin, static_cast<int>(argv.size()), argv.data());
        return admin.Take();
    }

    Console::MemorySession admin;
    RecordingLower lower;
    UserTop top;
    std::unique_ptr<DfoeLayer> layer;
};

TEST_F(DfoeLayerTest, ReceiveGate)
{
    // The three 10-byte rows use one and the same frame, whose control word 7F DC 00 01 differs
    // from DFOE's in the last bit. What changes between them is the gate: closed refuses it, data
    // transfer passes it, and receive-only passes it under a counter of its own.
    struct Case {
        Bytes frame;
        bool data_transfer, rx_enabled;
        bool taken;
        DfoeLayer::Stat counted;  // kStatCount: the controller got it
        size_t up;                // packets that reached the layer above
    } cases[] = {
        // Exactly 6 bytes is not DFOE: the user path refuses it.
        {{0x80, 0x01, 0x7F, 0xDC, 0x00, 0x00}, false, false, false, DfoeLayer::kPushUpRejected, 0},
        {{0x80, 0x01, 0x7F, 0xDC, 0x00, 0x01, 0, 0, 0, 9},
         false,
         false,
         false,
         DfoeLayer::kPushUpRejected,
         0},
        {{0x80, 0x01, 0x7F, 0xDC, 0x00, 0x01, 0, 0, 0, 9},
         true,
         false,
         true,
         DfoeLayer::kPushUp,
         1},
        {{0x80, 0x01, 0x7F, 0xDC, 0x00, 0x01, 0, 0, 0, 9},
         false,
         true,
         true,
         DfoeLayer::kPushUpRxOnly,
         1},
        // DFOE whatever the address and the flags; released by the layer.
        {{0x12, 0x34, 0x7F, 0xDC, 0x00, 0x00, 0x09}, false, false, true, DfoeLayer::kStatCount, 0},
        {{0x80, 0x00, 0x7F, 0xDC, 0x00, 0x00, 0x09}, true, true, true, DfoeLayer::kStatCount, 0},
    };
    for (const Case& c : cases) {
        // A new layer for each row starts with a closed gate and zero counters, so the exact
        // counts below hold. top is shared by the rows and has to be emptied by hand.
        DfoeLayer fresh(false);
        fresh.SetUpper(&top);
        top.received.clear();
        if (c.data_transfer)
            fresh.SetDataTransfer(true);
        if (c.rx_enabled)
            fresh.EnableRx();
        MssgBuf* buf = MakeBuffer(c.frame);
        const bool taken = fresh.PushUp(buf);
        // A refused buffer still belongs to the caller. After true it must not be touched, since
        // the layer or the one above has released it.
        if (!taken)
            MssgBuf::Release(buf, "test");
        EXPECT_EQ(c.taken, taken) << c.frame.size();
        // Checks the whole counter array, so a frame counted twice or under a second heading fails
        // too. With kStatCount as the expected value s never matches, and all counters must be
        // zero.
        for (int s = 0; s < DfoeLayer::kStatCount; ++s)
            EXPECT_EQ(s == c.counted ? 1 : 0, fresh.Count(static_cast<DfoeLayer::Stat>(s)))
                << "stat " << s << " of a " << c.frame.size() << "-byte frame";
        EXPECT_EQ(c.up, top.received.size());
    }
}

// Walks one layer through closed, forced, open and receive-only. The counters are never reset, so
// each expected 1 also shows that the other phases did not touch that counter.
TEST_F(DfoeLayerTest, TransmitGate)
{
    // Closed: refused and counted, the layer above never asked.
    EXPECT_FALSE(top.Send(1));
    // A null result proves little here, because both recorders return null from their pull methods
    // anyway. It is the pulls counts that show the gate stopped the request.
    EXPECT_EQ(nullptr, layer->PullDown(nullptr));
    EXPECT_EQ(0, top.pulls);
    EXPECT_EQ(nullptr, layer->PullUp(nullptr));
    EXPECT_EQ(0, lower.pulls);
    EXPECT_EQ(1, layer->Count(DfoeLayer::kPushDownRejected));
    EXPECT_EQ(1, layer->Count(DfoeLayer::kPullDownRejected));
    EXPECT_EQ(1, layer->Count(DfoeLayer::kPullUpRejected));

    // Forced by the controller.
    Options options;
    ASSERT_TRUE(options.Parse("[DFOE]\ndfoe_always_data_transfer = 1\n", true));
    ASSERT_TRUE(layer->Reload(&options));
    EXPECT_TRUE(top.Send(2));
    layer->PullDown(nullptr);
    EXPECT_EQ(1, layer->Count(DfoeLayer::kPushDownForced));
    EXPECT_EQ(1, layer->Count(DfoeLayer::kPullDownForced));
    EXPECT_EQ(1, top.pulls);
    // The option is taken out again before the gate opens, so the calls below must land in the
    // plain counters and not in the forced ones.
    options.Parse("[DFOE]\n", true);
    ASSERT_TRUE(layer->Reload(&options));

    // Open.
    layer->SetDataTransfer(true);
    EXPECT_TRUE(top.Send(3));
    layer->PullDown(nullptr);
    layer->PullUp(nullptr);
    EXPECT_EQ(1, layer->Count(DfoeLayer::kPushDown));
    EXPECT_EQ(1, layer->Count(DfoeLayer::kPullDown));
    EXPECT_EQ(1, layer->Count(DfoeLayer::kPullUp));
    layer->SetDataTransfer(false);
    layer->EnableRx();
    layer->PullUp(nullptr);
    EXPECT_EQ(1, layer->Count(DfoeLayer::kPullUpRxOnly));
    // Packets 2 and 3 went down; packet 1 was refused and released by top.
    EXPECT_EQ(2u, lower.frames.size());
}

TEST_F(DfoeLayerTest, SolicitBehindTheLinkHeader)
{
    NumberedController controller(layer.get(), 1, 5, 258);
    // The address goes out with its top bit set: 0x1234 becomes 0x9234, and the multicast's 0x7FFD
    // becomes 0xFFFD. After the six header bytes come the type byte and three big-endian words, 1,
    // 5 and 258 (0x0102).
    layer->SetHDLCAddress(0x1234);
    MssgBuf* solicit = controller.CreateSolicit(kDfoeSolicit);
    ASSERT_NE(nullptr, solicit);
    EXPECT_TRUE(controller.SendMessage(solicit));
    ASSERT_EQ(1u, lower.frames.size());
    EXPECT_EQ((Bytes{0x92, 0x34, 0x7F, 0xDC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                     0x00, 0x05, 0x00, 0x00, 0x01, 0x02}),
              lower.frames[0]);
    EXPECT_EQ(188u, lower.keys[0]);
    EXPECT_EQ(0x20000000u, lower.flags[0] & 0x20000000u);

    // The receive-only multicast: the control address, flag bit 29 left alone.
    EXPECT_TRUE(layer->SendDfoeMssgMulticast(MakeBuffer({0x06})));
    EXPECT_EQ((Bytes{0xFF, 0xFD, 0x7F, 0xDC, 0x00, 0x00, 0x06}), lower.frames[1]);
    EXPECT_EQ(0u, lower.flags[1] & 0x20000000u);

    // Without a layer a message stays the caller's.
    NumberedController alone(nullptr, 0, 0, 0);
    MssgBuf* kept = alone.CreateSolicit(kDfoeSolicitAck);
    EXPECT_FALSE(alone.SendMessage(kept));
    MssgBuf::Release(kept, "test");
}

// The return value does not say who owns the buffer. The unicast send answers true even when the
// header does not fit or the lower layer refuses, the multicast send answers false, and in both
// cases the buffer is already gone.
TEST_F(DfoeLayerTest, SendFailuresAlwaysConsumeTheBuffer)
{
    LogCapture log;
    // Four bytes of headroom cannot hold the six-byte link header, which makes InsertHeader fail.
    EXPECT_TRUE(layer->SendDfoeMssg(MakeBuffer({0x00}, 4)));
    EXPECT_TRUE(log.Has("0:DfoeLayer::SendDfoeMssg() -- Failed to InsertHeader\n")) << log.Text();
    EXPECT_FALSE(layer->SendDfoeMssgMulticast(MakeBuffer({0x06}, 4)));
    EXPECT_TRUE(log.Has("1:DfoeLayer::SendDfoeMssg() -- Failed to InsertHeader\n")) << log.Text();
    // A refusing lower leaves the buffer with its caller, so here it is the layer that has to
    // release it.
    lower.refuse = true;
    EXPECT_TRUE(layer->SendDfoeMssg(MakeBuffer({0x00})));
    EXPECT_FALSE(layer->SendDfoeMssgMulticast(MakeBuffer({0x06})));
    EXPECT_FALSE(layer->SendDfoeMssg(nullptr));
    EXPECT_TRUE(lower.frames.empty());
    // The pool's books are checked at tear-down.
}

TEST_F(DfoeLayerTest, Console)
{
    Options options;
    ASSERT_TRUE(options.Parse("[DFOE]\n", true));
    ASSERT_TRUE(layer->Reload(&options));
    const std::string status = Console("status");
    EXPECT_EQ(0u, status.find("data_transfer = 0\nrx_enabled = 0\nhdlc = 0x0\n"
                              "target_peer_features_map_ver="))
        << status;
    EXPECT_NE(std::string::npos, status.find("local_features_map_ver = ")) << status;
    EXPECT_NE(std::string::npos, status.find("current_state = \"acking\"")) << status;
    EXPECT_EQ("Features not in the features map\n", Console("features enable 9,9,9"));
    EXPECT_EQ("Usage: stats|params|debug|bounce|status|features|state|options\n", Console("frob"));
    EXPECT_EQ("Usage: dynamic|static|all\n", Console("options"));

    // "debug on" joins both the layer's and the controller's trace sets.
    Console("debug on");
    layer->SetHDLCAddress(0x42);
    const std::string traced = admin.Take();
    EXPECT_NE(std::string::npos, traced.find("DFOE: -- SetHDLCAddress(), from 0x0, to 0x42\n"));
    EXPECT_NE(std::string::npos, Console("bounce").find("DFOE:CTRL -- Bounce\n"));
    // Upper case works for this command, unlike the receive-only handler's "debug OFF", which sets
    // level 0. The silent bounce below shows that the session has left the controller's trace set
    // as well.
    Console("debug OFF");
    layer->SetHDLCAddress(0x43);
    EXPECT_EQ("", admin.Take());
    EXPECT_EQ("", Console("bounce"));

    // Outside FIPS mode an admin passes the CSP check; without a session nothing happens.
    layer->Command(nullptr, 0, nullptr);
}

class CountingRequester : public FeaturesRequester {
public:
    void OnFeatures() override { ++calls; }
    int calls = 0;
};

// A requester can be registered through the controller or through its own SetController, and both
// ways must end in one list entry and one back pointer. The controller is declared first, so it
// outlives the requesters.
TEST_F(DfoeLayerTest, FeaturesRequestersConvergeFromEitherSide)
{
    NumberedController controller(layer.get(), 1, 2, 3);
    CountingRequester detached;
    EXPECT_EQ(kFeatureDisabled, detached.QueryFeature(1, 2, 3));
    controller.AddFeature(Feature(1, 2, 3, kFeatureEnabled, "x"));
    EXPECT_EQ(kFeatureOff, controller.GetState(FeatureKey(1, 2, 3))) << "a new feature starts off";
    {
        CountingRequester a;
        EXPECT_TRUE(controller.AddFeaturesRequester(&a));
        EXPECT_FALSE(controller.AddFeaturesRequester(&a));
        // Already in the list through AddFeaturesRequester, so this must not add a second entry;
        // the single call counted below proves it.
        a.SetController(&controller);
        EXPECT_EQ(&controller, a.GetController());
        EXPECT_EQ(kFeatureOff, a.QueryFeature(1, 2, 3));
        detached.SetController(&controller);
        controller.NotifyFeaturesRequesters();
        EXPECT_EQ(1, a.calls) << "registered once";
        EXPECT_EQ(1, detached.calls);
    }
    // The requester that died left the list; the other one is still told.
    controller.NotifyFeaturesRequesters();
    EXPECT_EQ(2, detached.calls);
    EXPECT_TRUE(controller.RemoveFeaturesRequester(&detached));
    EXPECT_EQ(nullptr, detached.GetController());
    EXPECT_FALSE(controller.RemoveFeaturesRequester(&detached));

    // A bounce moves the local map's number, so the peer's next SOLICIT no longer matches.
    const uint32_t sn = controller.GetSN();
    controller.BounceAll();
    EXPECT_NE(sn, controller.GetSN());
}

}  // namespace
