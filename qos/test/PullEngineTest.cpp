// The pull engine: the order of sources in one pull, sharing and its rotation, the idle
// and active lists, pushes between and during pulls, the tick and its rates, reloads, the
// demand face and the console.
#include "qos/PullEngine.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/Options.h"
#include "qos/QoSDispatch.h"
#include "qos/core/test/DistributorFixture.h"
#include "runtime/Print.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace QoS {
namespace {

// Above the engine: per VR a queue of buffer sizes; records every request it is asked with.
class VrSource : public Protocol {
public:
    VrSource() : Protocol(string("vr source")) {}
    MssgBuf* PullDown(PullRequest* request) override
    {
        asked.push_back(request->VrId());
        meshes.push_back(request->Mesh());
        requests.emplace_back(request->Bytes(), request->Bytes() + PullRequest::kSize);
        std::deque<uint32_t>& queue = queued[request->VrId()];
        if (queue.empty())
            return nullptr;
        MssgBuf* buf = MssgBuf::Allocate("vr source", 32);
        buf->AddTrailer(queue.front());
        buf->Data()[0] = uint8_t(request->VrId());
        queue.pop_front();
        return buf;
    }
    std::map<uint16_t, std::deque<uint32_t>> queued;
    std::vector<uint16_t> asked;
    std::vector<uint8_t> meshes;
    std::vector<std::vector<uint8_t>> requests;  // the nine bytes of each
};

// Below the engine: keeps what is pushed down unless told to refuse.
class Below : public Protocol {
public:
    Below() : Protocol(string("below")) {}
    ~Below() override
    {
        for (MssgBuf* buf : got)
            MssgBuf::Release(buf, "below");
    }
    bool PushDown(MssgBuf* buf) override
    {
        if (refuse)
            return false;
        got.push_back(buf);
        return true;
    }
    std::vector<MssgBuf*> got;
    bool refuse = false;
};

// One message of a tag, once per RequestActive/RequestOpportunistic.
class Control : public OpportunisticSending::Requester {
public:
    Control(const char* name, OpportunisticSending::Manager* m, uint8_t tag)
        : Requester(name, m), tag(tag)
    {
        m->AddRequester(this);
    }
    MssgBuf* CreateMessage(int32_t) override
    {
        MssgBuf* buf = MssgBuf::Allocate("control", 32);
        buf->AddTrailer(10)[0] = tag;
        return buf;
    }
    int GetDemand(int32_t) override { return 4; }
    uint8_t tag;
};

struct Fixture {
    explicit Fixture(const std::string& text, std::vector<int> vrs = {0, 1, 2},
                     int default_vr = 0)
        : manager("opmgr"), engine(&manager)
    {
        engine.SetManager(&timers);
        engine.SetUpper(&above);
        engine.SetLower(&below);
        std::string all = text;
        for (int vr : vrs)
            all += "[UPSTREAM_VR_" + std::to_string(vr) + "]\nvirtual_remote_id = " +
                   std::to_string(vr) + "\n";
        EXPECT_TRUE(options.Parse(all.c_str(), true)) << options.GetError();
        reloaded = engine.Reload(&options, "UPSTREAM_VR", "UPSTREAM_PR_QOS");
        engine.SetDefaultVR(default_vr);
    }
    // One pull for VR v: the tag of the buffer (its first byte), -1 for none.
    int Pull(int v, uint16_t inroute = 0, uint16_t permit = 0)
    {
        PullRequest request = PullRequest::ForVr(uint16_t(v));
        request.SetInrouteId(inroute);
        request.SetMeshPermit(permit);
        MssgBuf* buf = engine.PullDown(&request);
        if (!buf)
            return -1;
        int tag = buf->m_length ? buf->Data()[0] : 0;
        MssgBuf::Release(buf, "test");
        return tag;
    }
    std::string Run(std::vector<const char*> words)
    {
        words.insert(words.begin(), "pull_engine");
        DispatchPullEngineCommand(&engine, &out, int(words.size()), words.data());
        return out.Take();
    }
    test::PoolBalance balance;
    test::TestManager timers;
    Options options;
    VrSource above;
    Below below;
    OpportunisticSending::Manager manager;
    PullEngine engine;
    TextSink out;
    bool reloaded = false;
};

MssgBuf* Pushed(uint8_t tag, uint32_t flags = 0, const char* owner = "pusher")
{
    MssgBuf* buf = MssgBuf::Allocate(owner, 32);
    buf->AddTrailer(20)[0] = tag;
    buf->m_flags |= flags;
    return buf;
}

TEST(PullEngine, OnePullTakesTheFirstSourceThatGivesABuffer)
{
    Fixture f("");
    ASSERT_TRUE(f.reloaded);
    Control active("active", &f.manager, 0xA1);
    Control opportunistic("opp", &f.manager, 0x0B);
    f.engine.SetSlotSpan(7);  // the free VR

    // A scripted run: what is made available before each pull, and what comes out.
    struct Step {
        const char* what;
        int vr;
        std::function<void()> before;
        int tag;
    };
    const std::vector<Step> steps = {
        {"nothing anywhere: waste", 1, [] {}, -1},
        {"demand VR takes an active message first", 1,
         [&] {
             active.RequestActive();
             f.above.queued[1] = {30};
         },
         0xA1},
        {"then its own VR", 1, [] {}, 1},
        {"another VR takes the active message after its own data", 2,
         [&] {
             active.RequestActive();
             f.above.queued[2] = {30};
         },
         2},
        {"...then it is next", 2, [] {}, 0xA1},
        {"an empty VR is filled from another", 2, [&] { f.above.queued[0] = {30}; }, 0},
        {"the pushdown queue on the default VR before its data", 0,
         [&] {
             EXPECT_TRUE(f.engine.PushDown(Pushed(0x55)));
             f.above.queued[0] = {30};
         },
         0x55},
        {"a held push comes before sharing", 1, [&] { EXPECT_TRUE(f.engine.PushDown(Pushed(0x56))); },
         0x56},
        {"...then the other VR's data", 1, [] {}, 0},
        {"opportunistic messages last", 1, [&] { opportunistic.RequestOpportunistic(); }, 0x0B},
        {"the free VR pulls no VR directly, it shares", 7, [&] { f.above.queued[2] = {30}; }, 2},
        {"a VR without a layer is counted and shared", 5, [&] { f.above.queued[1] = {30}; }, 1},
    };
    for (const Step& s : steps) {
        s.before();
        EXPECT_EQ(f.Pull(s.vr), s.tag) << s.what;
    }
    EXPECT_EQ(f.engine.GetStat(PullEngine::kTxNumActiveMssg), 2);
    EXPECT_EQ(f.engine.GetStat(PullEngine::kTxNumFromPushdownQueue), 2);
    EXPECT_EQ(f.engine.GetStat(PullEngine::kTxNumOpportunistic), 1);
    EXPECT_EQ(f.engine.GetStat(PullEngine::kTxNumWaste), 1);
    EXPECT_EQ(f.engine.GetStat(PullEngine::kTxNoVridMatch), 1);
    EXPECT_EQ(f.engine.GetStat(PullEngine::kNumPulldown), long(steps.size()));
    // The request above names the layer pulled and is the engine's own copy.
    for (uint16_t vr : f.above.asked)
        EXPECT_LE(vr, 2);
}

TEST(PullEngine, SharingFollowsCrossShareTheFreeVrAndTheTimeplan)
{
    struct Case {
        const char* what;
        const char* params;
        bool timeplan;
        int vr;
        int tag;
    };
    const Case cases[] = {
        {"cross share on", "", false, 1, 2},
        {"cross share off: only the VR itself", "[PULL_ENGINE]\ncross_share_enabled = 0\n", false,
         1, -1},
        {"cross share off, free VR still shares", "[PULL_ENGINE]\ncross_share_enabled = 0\n",
         false, 7, 2},
        {"timeplan off: no sharing", "", true, 1, -1},
        {"timeplan off, free VR: the default VR only", "", true, 7, 0},
        {"local control shares always", "[PULL_ENGINE]\nlocal_qos_control = 1\n", true, 1, 2},
    };
    for (const Case& c : cases) {
        Fixture f(c.params);
        f.engine.SetSlotSpan(7);
        f.engine.SetShareDisabledByTimeplan(c.timeplan);
        f.above.queued[2] = {30};
        if (c.vr == 7 && c.timeplan)
            f.above.queued[0] = {30};
        EXPECT_EQ(f.Pull(c.vr), c.tag) << c.what;
        f.above.queued.clear();
    }
}

TEST(PullEngine, SharingRotatesAndStopsAfterMaxTries)
{
    // No default VR (-1 names none); without cross sharing each pull asks only its own VR.
    Fixture f("[PULL_ENGINE]\nmax_num_share_try = 2\ncross_share_enabled = 0\n",
              {1, 2, 3, 4, 5, 6}, -1);
    EXPECT_EQ(f.engine.AllLayers().size(), 6u);
    for (int vr = 1; vr <= 6; ++vr)
        EXPECT_EQ(f.Pull(vr), -1);
    EXPECT_EQ(f.above.asked, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(f.engine.ActiveLayers().size(), 0u);
    EXPECT_EQ(f.engine.IdleLayers().size(), 6u);
    // The free VR shares: two tries, and the next pull starts where this one stopped.
    f.engine.SetSlotSpan(7);
    f.above.asked.clear();
    EXPECT_EQ(f.Pull(7), -1);
    EXPECT_EQ(f.above.asked, (std::vector<uint16_t>{1, 2}));
    f.above.asked.clear();
    f.above.queued[4] = {40};
    EXPECT_EQ(f.Pull(7), 4);
    EXPECT_EQ(f.above.asked, (std::vector<uint16_t>{3, 4}));
    // A layer that delivers goes back to the tail of the active list.
    ASSERT_EQ(f.engine.ActiveLayers().size(), 1u);
    EXPECT_EQ(f.engine.ActiveLayers().front()->GetVrId(), 4);
    EXPECT_FALSE(f.engine.GetLayer(4)->IsIdle());
    f.engine.ActivateVR(1);
    f.engine.ActivateVR(-1);
    f.engine.ActivateVR(256);
    EXPECT_EQ(f.engine.ActiveLayers().size(), 2u);
    EXPECT_EQ(f.engine.ActiveLayers().back()->GetVrId(), 1);
    f.engine.SetDefaultVR(300);  // above 255: stored, no layer made
    EXPECT_EQ(f.engine.GetLayer(300), nullptr);
    f.engine.GetStats();
    EXPECT_EQ(f.engine.GetStat(PullEngine::kDefaultVrid), 300);
}

// The owner's side of the re-activation callback: records the VRs it is told and activates
// those it still holds data for.
struct Reactivator {
    void OnEmpty(uint16_t vr)
    {
        told.push_back(vr);
        if (holding.count(vr))
            engine->ActivateVR(vr);
    }
    PullEngine* engine;
    std::set<uint16_t> holding;
    std::vector<uint16_t> told;
};

// Every pull from a layer that comes back empty tells the re-activation callback the
// layer's VR once it went idle; a pull that delivers, or a layer that may not send, tells
// nothing. An owner that activates the VR again keeps its layer on the active list.
TEST(PullEngine, AnEmptyPullTellsTheReactivationCallback)
{
    Fixture f("[UPSTREAM_VR_9]\nvirtual_remote_id = 9\nis_mesh = 1\n"
              "[PULL_ENGINE]\ncross_share_enabled = 0\n",
              {1, 2, 3}, -1);
    ASSERT_TRUE(f.reloaded);
    Reactivator owner{&f.engine, {2}, {}};
    f.engine.SetReactivateCallback(MakeCallback(&owner, &Reactivator::OnEmpty).Get());

    f.above.queued[1] = {10};
    EXPECT_EQ(f.Pull(1), 1);
    EXPECT_EQ(f.Pull(9, 0, 0), -1);  // a mesh VR without a permit may not send: no pull
    EXPECT_EQ(owner.told, std::vector<uint16_t>{});
    EXPECT_EQ(f.Pull(1), -1);
    EXPECT_EQ(f.Pull(2), -1);
    EXPECT_EQ(f.Pull(3), -1);
    EXPECT_EQ(owner.told, (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_TRUE(f.engine.GetLayer(1)->IsIdle());
    EXPECT_FALSE(f.engine.GetLayer(2)->IsIdle()) << "its owner still holds data";
    EXPECT_TRUE(f.engine.GetLayer(3)->IsIdle());
    ASSERT_FALSE(f.engine.ActiveLayers().empty());
    EXPECT_EQ(f.engine.ActiveLayers().back()->GetVrId(), 2);

    // Sharing tells each layer it tried; a callback taken off is told nothing.
    f.engine.SetSlotSpan(7);
    owner.told.clear();
    const size_t before = f.above.asked.size();
    EXPECT_EQ(f.Pull(7), -1);
    EXPECT_FALSE(owner.told.empty());
    EXPECT_EQ(owner.told,
              std::vector<uint16_t>(f.above.asked.begin() + long(before), f.above.asked.end()));
    f.engine.SetReactivateCallback(nullptr);
    owner.told.clear();
    EXPECT_EQ(f.Pull(3), -1);
    EXPECT_EQ(owner.told, std::vector<uint16_t>{});
}

TEST(PullEngine, MeshInrouteAndRateLimitsHoldALayer)
{
    Fixture f("[UPSTREAM_VR_9]\nvirtual_remote_id = 9\nis_mesh = 1\n"
              "[UPSTREAM_VR_8]\nvirtual_remote_id = 8\ndevoted_inroute_id = 3\n"
              "[UPSTREAM_VR_6]\nvirtual_remote_id = 6\nmax_bps = 8000\n"
              "[PULL_ENGINE]\ncross_share_enabled = 0\n",
              {});
    ASSERT_TRUE(f.reloaded);
    f.above.queued[9] = {10, 10};
    EXPECT_EQ(f.Pull(9, 0, 0), -1);  // a mesh VR needs a permit
    EXPECT_EQ(f.Pull(9, 0, 1), 9);
    EXPECT_EQ(f.above.meshes.back(), 1);
    EXPECT_EQ(f.engine.GetLayer(9)->GetStat(PullLayer::kNumCannotPulldown), 1);
    f.above.queued[8] = {10, 10};
    EXPECT_EQ(f.Pull(8, 2), -1);  // devoted to inroute 3
    EXPECT_EQ(f.Pull(8, 3), 8);
    // 8000 bps at 40 bytes a tick (rate factor 40 at the 200 ms tick): one slot of 100
    // bytes overdraws the credit until refilled.
    f.engine.SetMaxSlots(100);
    PullLayer* six = f.engine.GetLayer(6);
    six->MirRate().SetCredit(40);
    f.above.queued[6] = {10, 10};
    EXPECT_EQ(f.Pull(6), 6);
    EXPECT_EQ(six->MirRate().GetCredit(), -60);
    EXPECT_EQ(f.Pull(6), -1);
}

TEST(PullEngine, PushesBetweenPullsWaitUnlessForcedOrUnrestricted)
{
    struct Case {
        const char* params;
        uint32_t flags;
        bool refuse;
        bool taken;
        size_t below;
        uint32_t queued;
    };
    const Case cases[] = {
        {"", 0, false, true, 0, 1},
        {"", MssgBuf::kFlagForceToGo, false, true, 1, 0},
        {"[PULL_ENGINE]\npushdown_restricted = 0\n", 0, false, true, 1, 0},
        {"[PULL_ENGINE]\npushdown_restricted = 0\n", 0, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        Fixture f(c.params);
        f.below.refuse = c.refuse;
        MssgBuf* buf = Pushed(1, c.flags);
        EXPECT_EQ(f.engine.PushDown(buf), c.taken);
        EXPECT_EQ(f.below.got.size(), c.below);
        EXPECT_EQ(f.engine.GetPushdownDepth(), c.queued);
        if (!c.taken) {
            EXPECT_EQ(f.engine.GetStat(PullEngine::kNumPushdownFailed), 1);
            MssgBuf::Release(buf, "test");
        }
        const long expect_queued = c.queued;
        EXPECT_EQ(f.engine.GetStat(PullEngine::kNumPushdownRestrictedQueued), expect_queued);
    }

    // During a pull a push goes straight down and its bytes are reported at the next pull.
    Fixture f("");
    struct Pusher : VrSource {
        PullEngine* engine = nullptr;
        MssgBuf* PullDown(PullRequest* request) override
        {
            if (engine)
                engine->PushDown(Pushed(9));
            engine = nullptr;
            return VrSource::PullDown(request);
        }
    } pusher;
    pusher.engine = &f.engine;
    f.engine.SetUpper(&pusher);
    f.Pull(1);
    EXPECT_EQ(f.below.got.size(), 1u);
    EXPECT_EQ(f.engine.GetStat(PullEngine::kNumPushdownDuringPulldown), 1);
    // Bytes pushed straight down between pulls are reported at the next pull.
    EXPECT_TRUE(f.engine.PushDown(Pushed(9, MssgBuf::kFlagForceToGo)));
    f.Pull(1);
    EXPECT_EQ(f.engine.GetStat(PullEngine::kTxUncountableBytes), 20);
    f.engine.GetStats();
    EXPECT_STREQ(f.engine.GetStats()->GetValue(PullEngine::kLatestPushdownDuringPulldownOwner)
                     ->GetText(),
                 "pusher");
    // Each push names its owner in place of the one before.
    for (const char* owner : {"pushes", "pusher"}) {
        EXPECT_TRUE(f.engine.PushDown(Pushed(9, MssgBuf::kFlagForceToGo, owner)));
        EXPECT_STREQ(
            f.engine.GetStats()->GetValue(PullEngine::kLatestPushdownForceToGoOwner)->GetText(),
            owner);
    }
}

TEST(PullEngine, TickFramesSetThePeriodAndTheRateFactor)
{
    struct Case {
        uint32_t frame;
        const char* params;
        long period;
        long stats;
        int32_t unit_bps;
        long reloaded;  // the period of the next reload, from the frame kept
    };
    const Case cases[] = {
        {100, "", 200, 1000, 40, 200},  // as reloaded
        {5, "", 200, 1000, 40, 10},     // 10 ms or less changes nothing but the frame
        {40, "", 80, 1000, 100, 80},
        {40, "[PULL_ENGINE]\nstats_flush_timeout = 50\n", 80, 200, 100, 80},  // raised at reload
        {200, "[PULL_ENGINE]\nstats_flush_timeout = 300\n", 400, 400, 20, 400},
        {100, "[PULL_ENGINE]\nflush_frame_factor = 3\n", 300, 1000, 26, 300},
    };
    for (const Case& c : cases) {
        Fixture f(c.params);
        f.engine.SetTickFrames(c.frame);
        EXPECT_EQ(f.engine.GetParam(PullEngine::kCtrlFlushTimeout), c.period) << c.frame;
        EXPECT_EQ(f.engine.GetParam(PullEngine::kStatsFlushTimeout), c.stats) << c.frame;
        EXPECT_EQ(f.engine.GetUnitBps(), c.unit_bps) << c.frame;
        // The layers' credits follow: 80000 bps at the new factor.
        EXPECT_EQ(f.engine.GetLayer(1)->GetStoredUnitBps(), c.unit_bps) << c.frame;
        EXPECT_TRUE(f.engine.IsActive());
        ASSERT_TRUE(f.engine.Reload(&f.options, "UPSTREAM_VR", "UPSTREAM_PR_QOS"));
        EXPECT_EQ(f.engine.GetParam(PullEngine::kCtrlFlushTimeout), c.reloaded) << c.frame;
    }
}

TEST(PullEngine, TickComputesRatesOverTheWrappingTick)
{
    Fixture f("[PULL_ENGINE]\nstats_flush_timeout = 1000\n");
    f.engine.SetMaxSlots(100);
    f.engine.Tick(0xFFFFFC00u);  // a period end: from 0
    f.above.queued[1] = {50, 150};
    f.Pull(1);
    f.Pull(1);
    f.engine.Tick(0xFFFFFFFFu);  // 1023 ms later
    const PullLayer* one = f.engine.GetLayer(1);
    EXPECT_EQ(one->GetStat(PullLayer::kDataBps), 200 * 8000 / 1023);
    EXPECT_EQ(one->GetStat(PullLayer::kOtaBps), 250 * 8000 / 1023);
    f.engine.Tick(1000);  // 1001 ms later across the wrap
    EXPECT_EQ(one->GetStat(PullLayer::kDataBps), 0);
    EXPECT_EQ(f.engine.GetStat(PullEngine::kStatsFlushCount), 3);
    EXPECT_EQ(f.engine.GetStat(PullEngine::kCtrlFlushCount), 3);
}

TEST(PullEngine, ReloadsMakeAndDeleteLayersAndFail)
{
    test::PrintCapture capture;
    Fixture f("[PULL_ENGINE]\ndemand_request_vrid = 4\n", {0, 3});
    EXPECT_TRUE(f.reloaded);
    EXPECT_EQ(test::PrintCapture::Text(),
              "PullEngine::Reload() - No VR found for demand_request_vrid = 4\n");
    EXPECT_EQ(f.engine.GetParam(PullEngine::kDemandRequestVrid), 3);  // created last
    EXPECT_EQ(f.engine.AllLayers().size(), 2u);

    struct Case {
        const char* text;
        bool ok;
        const char* printed;
    };
    const Case cases[] = {
        {"[UPSTREAM_VR_1]\nvirtual_remote_id = 3\n", true,
         "PullEngine::Reload() - No VR found for demand_request_vrid = 1\n"},
        {"[UPSTREAM_VR]\nvirtual_remote_id = 3\n[UPSTREAM_VR_X]\n", false,
         "PullEngine::Reload - [UPSTREAM_VR_X] missing key virtual_remote_id\n"},
        {"[UPSTREAM_VR_1]\nvirtual_remote_id = 300\n", false,
         "PullEngine::Reload - Fail to update pull layer for VR 300\n"},
        {"[UPSTREAM_VR_1]\nvirtual_remote_id = -1\n", false,
         "PullEngine::Reload - Fail to update pull layer for VR -1\n"},
    };
    for (const Case& c : cases) {
        test::PrintCapture::Text().clear();
        Options options;
        ASSERT_TRUE(options.Parse(c.text, true));
        f.engine.Periodic::Deactivate();
        EXPECT_EQ(f.engine.Reload(&options, "UPSTREAM_VR", "UPSTREAM_PR_QOS"), c.ok) << c.text;
        EXPECT_EQ(test::PrintCapture::Text(), c.printed);
        EXPECT_EQ(f.engine.IsActive(), c.ok);  // a failed reload does not restart the tick
    }
    // The first reload left only VR 3: VR 0's layer is gone, VR 3's kept.
    EXPECT_EQ(f.engine.GetLayer(0), nullptr);
    ASSERT_NE(f.engine.GetLayer(3), nullptr);
    EXPECT_FALSE(f.engine.Reload(nullptr, "UPSTREAM_VR", nullptr));
    // The default VR at -1 indexes nothing.
    f.engine.SetDefaultVR(-1);
    EXPECT_EQ(f.Pull(5), -1);
    EXPECT_EQ(f.engine.PullDown(nullptr), nullptr);
}

// A pull without a request asks above with the request of the default VR, byte for byte
// what a pull given PullRequest::ForVr (default VR) asks with.
TEST(PullEngine, APullWithoutARequestAsksWithTheDefaultVrsRequest)
{
    for (int default_vr : {0, 2, 300}) {
        SCOPED_TRACE(default_vr);
        std::vector<std::vector<uint8_t>> seen[2];
        for (int given = 0; given < 2; ++given) {
            Fixture f("", {0, 2}, 0);
            f.engine.SetDefaultVR(default_vr);
            f.above.queued[uint16_t(default_vr)] = {20};
            PullRequest request = PullRequest::ForVr(uint16_t(default_vr));
            for (int pull = 0; pull < 2; ++pull) {
                MssgBuf* buf = f.engine.PullDown(given ? &request : nullptr);
                if (buf)
                    MssgBuf::Release(buf, "test");
            }
            seen[given] = f.above.requests;
        }
        EXPECT_EQ(seen[0], seen[1]);
        ASSERT_FALSE(seen[0].empty());
        EXPECT_EQ(seen[0][0][0], 1);  // marker
        EXPECT_EQ(seen[0][0][1], 1);  // reliable allowed
    }
}

TEST(PullEngine, DemandIsTheManagersForTheDemandVrOnly)
{
    Fixture f("");
    Control active("active", &f.manager, 1);
    active.RequestActive();
    uint8_t a = 7, b = 7;
    int32_t rt = 7;
    EXPECT_EQ(f.engine.GetDemand(0, &a, &rt, &b), 0);
    EXPECT_EQ(f.engine.GetDemand(1, &a, &rt, &b), 4);
    EXPECT_EQ(a + b + rt, 21);  // untouched
    EXPECT_EQ(f.engine.GetStat(PullEngine::kNumNonZeroDemand), 1);
    EXPECT_EQ(f.engine.GetStat(PullEngine::kLatestNonZeroDemand), 4);
    active.Deactivate();
}

TEST(PullEngine, ConsoleWords)
{
    Fixture f("");
    struct Case {
        std::vector<const char*> words;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{}, "Usage:\tparams|gparams|stats|gstats|status|gstatus|alloc|NMSGQoSstats|debug "
             "{level|off}|reset|opmgr|vr {ID|*}"},
        {{"opmgr"}, "Usage:\tparams|stats|trace|requester"},
        {{"vr", "300", "status"}, "Invalid VR ID\n"},
        {{"vr", "-1", "status"}, "Invalid VR ID\n"},
        {{"vr", "5", "status"}, "Invalid VR ID\n"},
        {{"vr"}, ""},
        {{"vr", "x", "status"}, ""},
        {{"reset"}, ""},
        {{"vr", "1", "status"}, "1    0         0        0        [ACTIVE]\r\n"},
        {{"status"}, "Num VR   = 3\t3 [ACTIVE] 0 [IDLE]\r\nPullDown = 0\r\n"
                     "VRID PullDown  DATA_BPS OTA_BPS  STATUS  \r\n"
                     "0    0         0        0        [ACTIVE]\r\n"
                     "1    0         0        0        [ACTIVE]\r\n"
                     "2    0         0        0        [ACTIVE]\r\n"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const char* w : c.words)
            line += std::string(w) + " ";
        EXPECT_EQ(f.Run(c.words), c.out) << line;
    }
    EXPECT_EQ(f.Run({"vr", "*", "status"}).size(), 3 * std::string("0    0         0        0        [ACTIVE]\r\n").size());
    f.Pull(1);
    EXPECT_NE(f.Run({"vr", "1", "stats"}).find("num_pulldown_empty"), std::string::npos);
    // Asked for itself, then once more while sharing: sharing rotates through every layer.
    EXPECT_EQ(f.engine.GetLayer(1)->GetStat(PullLayer::kNumPulldownEmpty), 2);
    f.Run({"reset"});
    EXPECT_EQ(f.engine.GetLayer(1)->GetStat(PullLayer::kNumPulldownEmpty), 0);
    TextSink sink;
    DispatchPullEngineCommand(nullptr, &sink, 1, std::vector<const char*>{"x"}.data());
    EXPECT_EQ(sink.Take(), "Invalid Pull Engine\r\n");
    DispatchPullEngineCommand(nullptr, nullptr, 0, nullptr);
    DispatchDistributorCommand(nullptr, &sink, 1, std::vector<const char*>{"qos"}.data());
    EXPECT_EQ(sink.Take(), "Invalid distributor\r\n");
    DispatchClassifierCommand(nullptr, &sink, 1, std::vector<const char*>{"x"}.data());
    EXPECT_EQ(sink.Take(), "Invalid Classifier\r\n");
    DispatchDistributorCommand(nullptr, nullptr, 1, std::vector<const char*>{"qos"}.data());
}

}  // namespace
}  // namespace QoS
}  // namespace Corvane
