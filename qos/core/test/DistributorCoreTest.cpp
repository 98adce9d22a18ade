#include "qos/core/DistributorCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "net/core/PullRequest.h"
#include "qos/core/PacketIdMgr.h"
#include "qos/core/test/DistributorFixture.h"
#include "qos/core/test/ScriptedRandom.h"
#include "runtime/Writable.h"

using namespace Corvane;
using namespace Corvane::QoS::Distributor;
using namespace Corvane::test;

namespace {

class Discard : public Writable {
public:
    int write(const char*, int len) override { return len; }
};

template <typename T>
class CallRecorder : public CallbackBuffer1<T> {
public:
    void Invoke(T value) override { calls.push_back(value); }
    std::vector<T> calls;
};

struct Distributor {
    Distributor(uint32_t type, uint32_t vr, const char* text)
    {
        core.reset(new Core(&ids, type, vr, false));
        core->SetTimerManager(&timers);
        core->SetUpper(&upper);
        core->SetLower(&lower);
        Options options = ParseOptions(text);
        reloaded = core->Reload(&options);
    }
    ~Distributor()
    {
        core.reset();
        upper.Clear();
    }
    PoolBalance balance;
    TestManager timers;
    PacketIdMgr ids;
    RecordingLayer upper;
    RecordingLayer lower;
    std::unique_ptr<Core> core;
    bool reloaded = false;
};

TEST(DistributorCoreTest, PushDownPicksTheLevelOrLevelZero)
{
    Distributor d(Core::kPpDistributor, 0, "[GLOBAL]\n");
    ASSERT_TRUE(d.reloaded);
    ASSERT_NE(d.core->GetServiceLevel(0), nullptr);
    EXPECT_TRUE(d.core->PushDown(MakePacket(Pattern(10), 0, 7)));
    EXPECT_EQ(d.core->GetServiceLevel(0)->GetQueuedPackets(), 1u);
    d.core->GetServiceLevel(0)->ClearAll();

    // A VR without service levels drops and counts, and still takes the buffer.
    Distributor none(Core::kPpDistributor, 5, "[GLOBAL]\n");
    EXPECT_EQ(none.core->GetServiceLevel(0), nullptr);
    EXPECT_TRUE(none.core->PushDown(MakePacket(Pattern(10), 0, 7)));
    EXPECT_EQ(none.core->GetStat(Core::kNumPushdownNoSlAccept), 1);
    EXPECT_FALSE(none.core->PushDown(nullptr));
}

TEST(DistributorCoreTest, FirstPacketAnnouncesDataOnce)
{
    Distributor d(Core::kPpDistributor, 3,
                  "[SERVICE_LEVEL_1]\nvirtual_remote_id = 3\nservice_level_id = 0\n");
    auto* recorder = new CallRecorder<uint16_t>();
    d.core->SetDataAvailable(recorder);
    recorder->Release();
    EXPECT_TRUE(d.core->IsEmpty());
    ASSERT_TRUE(d.core->PushDown(MakePacket(Pattern(10))));
    ASSERT_TRUE(d.core->PushDown(MakePacket(Pattern(10))));
    EXPECT_EQ(recorder->calls, std::vector<uint16_t>{3});
    EXPECT_EQ(d.lower.pull_needed, 1);
    // Drained, the next packet announces again.
    for (int i = 0; i < 2; ++i)
        MssgBuf::Release(d.core->PullDown(nullptr), "test");
    EXPECT_EQ(d.core->PullDown(nullptr), nullptr);
    EXPECT_TRUE(d.core->IsEmpty());
    EXPECT_EQ(d.core->GetStat(Core::kNumEmpty), 1);
    ASSERT_TRUE(d.core->PushDown(MakePacket(Pattern(10))));
    EXPECT_EQ(recorder->calls.size(), 2u);
    EXPECT_EQ(d.lower.pull_needed, 2);
    d.core->GetServiceLevel(0)->ClearAll();
}

TEST(DistributorCoreTest, LevelWithRoomAgainCallsQueueAvailable)
{
    Distributor d(
        Core::kPpDistributor, 0,
        "[SERVICE_LEVEL_0]\nvirtual_remote_id = 0\nservice_level_id = 3\nmax_depth_bytes = 5000\n");
    auto* recorder = new CallRecorder<unsigned>();
    d.core->SetQueueAvailable(recorder);
    recorder->Release();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(d.core->PushDown(MakePacket(Pattern(1200), 0, 3)));
    // 1400 bytes left is below the 1600-byte threshold.
    EXPECT_FALSE(d.core->HasRoom(3));
    MssgBuf::Release(d.core->PullDown(nullptr), "test");
    EXPECT_TRUE(d.core->HasRoom(3));
    EXPECT_EQ(recorder->calls, std::vector<unsigned>{3});
    MssgBuf::Release(d.core->PullDown(nullptr), "test");
    EXPECT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(d.core->GetServiceLevel(3)->GetStat(ServiceLevel::kNumQueueAvailableDispatch), 1);
    d.core->GetServiceLevel(3)->ClearAll();
}

TEST(DistributorCoreTest, PullHeldByRateLimitLeavesEmptyFlagClear)
{
    Distributor d(
        Core::kPpDistributor, 0,
        "[SERVICE_LEVEL_0]\nvirtual_remote_id = 0\nservice_level_id = 0\nmax_bps = 8000\n");
    d.core->Tick(1000);
    d.core->Tick(1100);
    ASSERT_TRUE(d.core->PushDown(MakePacket(Pattern(500))));
    ASSERT_TRUE(d.core->PushDown(MakePacket(Pattern(500))));
    MssgBuf* first = d.core->PullDown(nullptr);
    ASSERT_NE(first, nullptr);
    MssgBuf::Release(first, "test");
    EXPECT_EQ(d.core->PullDown(nullptr), nullptr);
    EXPECT_FALSE(d.core->IsEmpty());
    EXPECT_EQ(d.core->GetStat(Core::kNumEmpty), 0);
    EXPECT_EQ(d.core->GetStat(Core::kNumSlOutOfLimit), 1);
    d.core->GetServiceLevel(0)->ClearAll();
}

// A service level that hands out buffers of given lengths, to check the core's segment
// rules on what comes back.
class ScriptedLevel : public ServiceLevel {
public:
    ScriptedLevel(Core* core, uint32_t length) : ServiceLevel(9, core, nullptr), m_length(length) {}
    int32_t Allocate(int32_t) override
    {
        MssgBuf* buf = MakePacket(Pattern(m_length));
        m_core_ref->SetPulledBuffer(buf);
        return static_cast<int32_t>(m_length);
    }
    bool IsMirEligible() override { return true; }
    Core* m_core_ref = nullptr;

private:
    uint32_t m_length;
};

TEST(DistributorCoreTest, RemoteSegmentsArePaddedOrDropped)
{
    struct Case {
        uint32_t length;
        uint32_t out;  // 0: dropped
        Core::ChopStat counted;
    };
    const Case cases[] = {
        {97, 99, Core::kTxPartialPacket},
        {98, 98, Core::kTxPartialPacket},
        {100, 100, Core::kTxPayloadSizePacket},
        {101, 0, Core::kTxDropInvalidSize},
    };
    for (const Case& c : cases) {
        Distributor d(Core::kRemoteDistributor, 1, "[GLOBAL]\n");
        ASSERT_TRUE(d.reloaded);
        d.core->SetPayloadSize(100);
        ScriptedLevel level(d.core.get(), c.length);
        level.m_core_ref = d.core.get();
        level.Configure(nullptr);
        level.Activate();
        MssgBuf* buf = d.core->PullDown(nullptr);
        EXPECT_EQ(d.core->GetChopStat(c.counted), 1) << c.length;
        if (c.out == 0) {
            EXPECT_EQ(buf, nullptr);
            continue;
        }
        ASSERT_NE(buf, nullptr) << c.length;
        Bytes expected = Pattern(c.length);
        if (c.out > c.length)
            expected.insert(expected.end(), {0, 0});
        EXPECT_EQ(Contents(buf), expected) << c.length;
        MssgBuf::Release(buf, "test");
    }
}

TEST(DistributorCoreTest, ReloadFailuresAndFlushTimeout)
{
    {
        PrintCapture capture;
        Distributor d(Core::kGenericDistributor, 0, "[DISTRIBUTOR_CHOPPER]\ntx_passthru = 0\n");
        EXPECT_FALSE(d.reloaded);
        EXPECT_EQ(PrintCapture::Text(),
                  "GENERIC_DISTRIBUTOR_VR0 Reload Fail: chop params payload size not set!\n");
    }
    {
        PrintCapture capture;
        Distributor d(Core::kRemoteDistributor, 2, "[UPSTREAM_VR_1]\nflush_timeout = 5\n");
        EXPECT_FALSE(d.reloaded);
        EXPECT_EQ(PrintCapture::Text(), "REMOTE_DISTRIBUTOR_VR2 Reload Fail: required key "
                                        "virtual_remote_id missing from group [UPSTREAM_VR_1]\n");
    }
    Distributor d(Core::kRemoteDistributor, 2,
                  "[UPSTREAM_VR_1]\nvirtual_remote_id = 2\nflush_timeout = 0\n");
    EXPECT_TRUE(d.reloaded);
    {
        PrintCapture capture;
        EXPECT_FALSE(d.core->Reload(nullptr));
        Distributor unknown(Core::kMulticastDistributor + 1, 0,
                            "[DISTRIBUTOR_CHOPPER]\npayload_size = 100\n");
        EXPECT_FALSE(unknown.reloaded);
    }
    EXPECT_EQ(d.core->GetUnitBps(), 8000);
    EXPECT_EQ(d.core->GetParams()->GetWord(Core::kFlushTimeout), 1);
    // The remote always chops.
    EXPECT_FALSE(d.core->IsTxPassthru());
}

TEST(DistributorCoreTest, UnreliableOnlyPullSkipsReliableOnlyLevels)
{
    Distributor d(
        Core::kPpDistributor, 0,
        "[SERVICE_LEVEL_0]\nvirtual_remote_id = 0\nservice_level_id = 0\nreliable_only = 1\n"
        "[SERVICE_LEVEL_1]\nvirtual_remote_id = 0\nservice_level_id = 1\n");
    ASSERT_TRUE(d.core->PushDown(MakePacket(Pattern(10, 1), 0, 0)));
    ASSERT_TRUE(d.core->PushDown(MakePacket(Pattern(20, 2), 0, 1)));
    PullRequest request = PullRequest::ForVr(0);
    request.SetReliableAllowed(0);
    MssgBuf* buf = d.core->PullDown(&request);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(Contents(buf), Pattern(20, 2));
    MssgBuf::Release(buf, "test");
    EXPECT_EQ(d.core->GetServiceLevel(0)->GetStat(ServiceLevel::kNumRejoinRequest), 1);
    EXPECT_EQ(d.core->GetStat(Core::kNumSlRejoin), 1);
    // The rejoin put the level back: an ordinary pull takes its packet.
    request.SetReliableAllowed(1);
    buf = d.core->PullDown(&request);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(Contents(buf), Pattern(10, 1));
    MssgBuf::Release(buf, "test");
}

TEST(DistributorCoreTest, LevelZeroOfVrZeroStaysActiveAcrossReloads)
{
    Distributor d(Core::kPpDistributor, 0,
                  "[SERVICE_LEVEL_0]\nvirtual_remote_id = 0\nservice_level_id = 0\nmax_pps = 5\n"
                  "[SERVICE_LEVEL_1]\nvirtual_remote_id = 0\nservice_level_id = 3\n");
    ASSERT_TRUE(d.reloaded);
    ServiceLevel* zero = d.core->GetServiceLevel(0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->GetParam(ServiceLevel::kMaxPps), 5);
    for (int round = 0; round < 2; ++round) {
        Options options = ParseOptions("[GLOBAL]\n");
        ASSERT_TRUE(d.core->Reload(&options));
        EXPECT_EQ(d.core->GetServiceLevel(0), zero) << round;
        EXPECT_EQ(d.core->GetServiceLevel(3), nullptr) << round;
        EXPECT_EQ(d.core->GetActiveServiceLevels().Count(), 1) << round;
        EXPECT_EQ(zero->GetParam(ServiceLevel::kMaxPps), -1) << round;
    }
    // Listed as active, it is flushed and served.
    ASSERT_TRUE(d.core->PushDown(MakePacket(Pattern(10))));
    d.core->Tick(1000);
    d.core->Tick(1100);
    MssgBuf* buf = d.core->PullDown(nullptr);
    ASSERT_NE(buf, nullptr);
    MssgBuf::Release(buf, "test");
}

TEST(DistributorCoreTest, TraceEndsByItselfEvenWithAZeroLimit)
{
    struct Case {
        uint32_t type;
        const char* vr;
        int ticks;
    };
    const Case cases[] = {
        {Core::kRemoteDistributor, "[UPSTREAM_VR_1]\nvirtual_remote_id = 1\nflush_timeout = 100\n",
         10},
        // 1000 / 2000 is 0: the first tick ends the trace.
        {Core::kRemoteDistributor, "[UPSTREAM_VR_1]\nvirtual_remote_id = 1\nflush_timeout = 2000\n",
         1},
    };
    for (const Case& c : cases) {
        Distributor d(c.type, 1, c.vr);
        ASSERT_TRUE(d.reloaded);
        Discard session;
        d.core->GetTraceSet().AddMember(5, &session);
        int ticks = 0;
        uint32_t now = 1000;
        while (!d.core->GetTraceSet().IsEmpty() && ticks < 100) {
            d.core->Tick(now += 100);
            ++ticks;
        }
        EXPECT_EQ(ticks, c.ticks) << c.vr;
    }
}

}  // namespace

// A reload that fails on a level without its id changes nothing: a level reloaded before
// the faulty one would otherwise have moved to another priority and freed its emptied
// group, which the pull order still names.
TEST(DistributorCoreTest, AFailedReloadKeepsTheLevelsAndThePullOrderInForce)
{
    const char* kLevels =
        "[SERVICE_LEVEL_0]\nvirtual_remote_id = 0\nservice_level_id = 0\npriority = 1\n"
        "[SERVICE_LEVEL_1]\nvirtual_remote_id = 0\nservice_level_id = 1\npriority = 2\n";
    Distributor d(Core::kPpDistributor, 0, kLevels);
    ASSERT_TRUE(d.reloaded);
    GroupQoS::PriorityGroup* first = d.core->GetServiceLevel(0)->GetGroup();
    ASSERT_NE(first, nullptr);
    {
        PrintCapture capture;
        Options broken = ParseOptions(
            "[SERVICE_LEVEL_0]\nvirtual_remote_id = 0\nservice_level_id = 0\npriority = 2\n"
            "[SERVICE_LEVEL_1]\nvirtual_remote_id = 0\npriority = 2\n");
        EXPECT_FALSE(d.core->Reload(&broken));
        EXPECT_EQ(PrintCapture::Text(), "PP_DISTRIBUTOR_VR0 Reload Fail: required key "
                                        "service_level_id missing from group [SERVICE_LEVEL_1]\n");
    }
    EXPECT_EQ(d.core->GetServiceLevel(0)->GetPriority(), 1u);
    EXPECT_EQ(d.core->GetServiceLevel(0)->GetGroup(), first);
    ASSERT_NE(d.core->GetServiceLevel(1), nullptr);
    // The next frame pulls both levels through the old pull order.
    ASSERT_TRUE(d.core->PushDown(MakePacket(Pattern(10, 1), 0, 0)));
    ASSERT_TRUE(d.core->PushDown(MakePacket(Pattern(20, 2), 0, 1)));
    d.core->Tick(1000);
    d.core->Tick(1100);
    Discard sink;
    d.core->PrintStatus("", &sink);
    std::vector<Bytes> pulled;
    while (MssgBuf* buf = d.core->PullDown(nullptr)) {
        pulled.push_back(Contents(buf));
        MssgBuf::Release(buf, "test");
    }
    std::sort(pulled.begin(), pulled.end());
    EXPECT_EQ(pulled, (std::vector<Bytes>{Pattern(10, 1), Pattern(20, 2)}));
}
