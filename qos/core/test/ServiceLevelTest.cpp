/*
 * Drives one service level inside a real distributor core, from options text through queueing and
 * rate accounting to the buffers pulled out. Packets enter through Push on the level or PushDown
 * on the core, and leave through Dequeue or PullDown. Tests hand the clock to Tick themselves,
 * usually one call to set a starting time and a second to close a period of known length. A buffer
 * that was pulled, or that Push refused, belongs to the test, which must release it; an accepted
 * one belongs to the level.
 */
#include "qos/core/ServiceLevel.h"

#include <gtest/gtest.h>

#include <memory>

#include "net/core/PullRequest.h"
#include "qos/core/DistributorCore.h"
#include "qos/core/PacketIdMgr.h"
#include "qos/core/test/DistributorFixture.h"

using namespace Corvane;
using namespace Corvane::QoS::Distributor;
using namespace Corvane::test;

namespace {

// A distributor of VR 0 whose service level 0 is configured by the text: a pass-through
// PP distributor, or a chopping remote with the given payload size.
struct LevelUnderTest {
    // Checks with EXPECT because googletest's fatal ASSERT macros cannot be used in a constructor;
    // a failed reload is therefore reported and the test body still runs.
    LevelUnderTest(uint32_t type, uint32_t payload, const char* level_options,
                   const char* vr_options = "")
        : core(&ids, type, 0, false)
    {
        // The order of the pieces matters: vr_options must come before the SERVICE_LEVEL_0 header
        // to land in the VR's group, while level_options follow it and configure the level.
        std::string text = std::string(type == Core::kPpDistributor ? "[DOWNSTREAM_VR_1]\n"
                                                                    : "[UPSTREAM_VR_1]\n") +
                           "virtual_remote_id = 0\n" + vr_options +
                           "\n[SERVICE_LEVEL_0]\nvirtual_remote_id = 0\nservice_level_id = 0\n" +
                           level_options + "\n";
        Options options = ParseOptions(text.c_str());
        core.SetTimerManager(&timers);
        EXPECT_TRUE(core.Reload(&options));
        if (type == Core::kRemoteDistributor)
            core.SetPayloadSize(payload);
        // Fetched last, once the reload has built the level and the payload size is in place.
        level = core.GetServiceLevel(0);
    }
    // Detaches the timers while core and timers both still exist; the members are destroyed only
    // after this body, in reverse order of declaration.
    ~LevelUnderTest() { core.SetTimerManager(nullptr); }
    // Declared first so that it is destroyed last, after core has gone. Keep it ahead of the other
    // members.
    PoolBalance balance;
    TestManager timers;
    PacketIdMgr ids;
    Core core;
    // Points into core and is not owned here.
    ServiceLevel* level = nullptr;
};

// The payload argument of 0 has no effect, since the base sets a payload size just for the remote
// type.
struct PassThrough : LevelUnderTest {
    explicit PassThrough(const char* level_options, const char* vr_options = "")
        : LevelUnderTest(Core::kPpDistributor, 0, level_options, vr_options)
    {}
};

struct Chopping : LevelUnderTest {
    Chopping(uint32_t payload, const char* level_options)
        : LevelUnderTest(Core::kRemoteDistributor, payload, level_options)
    {}
};

// Depth in bytes is rate * milliseconds / 8000: 1000000 bps over 100 ms gives 12500. 64000 bps
// would give 800, so the floor of 3004 applies, as it does at rate 0.
TEST(ServiceLevelTest, DepthFromMillisecondsAndItsFloor)
{
    struct Case {
        uint32_t rate;
        long depth;
    };
    for (const Case& c :
         {Case{1000000, 12500}, Case{64000, 3004}, Case{0, 3004}, Case{4294967295u, 2147483647}}) {
        // The largest rate needs the long 100000 ms window: over 100 ms it would give about 53.7
        // million bytes, which still fits and would not reach the limit of 2147483647.
        PassThrough d("max_depth_bytes = 0\nmax_depth_ms = 100000");
        if (c.rate != 4294967295u) {
            PassThrough small("max_depth_bytes = 0\nmax_depth_ms = 100");
            small.core.SetDataRate(c.rate);
            EXPECT_EQ(small.level->GetParam(ServiceLevel::kMaxDepthBytes), c.depth) << c.rate;
        } else {
            // A product beyond 32 bits saturates instead of wrapping.
            d.core.SetDataRate(c.rate);
            EXPECT_EQ(d.level->GetParam(ServiceLevel::kMaxDepthBytes), c.depth);
        }
    }
}

// Holds for a level without a packet rate; with max_pps set, kPpsSlice is already nonzero right
// after the reload.
TEST(ServiceLevelTest, StatsStartAtZero)
{
    PassThrough d("max_depth_bytes = 0\nmax_depth_ms = 100");
    for (unsigned stat = 0; stat < ServiceLevel::kStatCount; ++stat)
        EXPECT_EQ(d.level->GetStat(static_cast<ServiceLevel::Stat>(stat)), 0) << "stat " << stat;
}

// Ten packets of 1600 queue 16000 bytes. Another 499 would reach 16499, the default limit, and is
// refused; 498 makes 16498 and fits.
TEST(ServiceLevelTest, DepthLimitIsStrictlyLess)
{
    PassThrough d("");
    ServiceLevel& level = *d.level;
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(level.Push(MakePacket(Pattern(1600))));
    MssgBuf* exact = MakePacket(Pattern(499));  // would make 16499
    EXPECT_FALSE(level.CanAccept(exact));
    EXPECT_FALSE(level.Push(exact));
    // CanAccept and Push both said no, yet the count is 1: asking and then pushing does not count
    // a refusal twice. A reliable packet has its own counter, so kRejectedPackets stays 0.
    EXPECT_EQ(level.GetStat(ServiceLevel::kRejectReliable), 1);
    EXPECT_EQ(level.GetStat(ServiceLevel::kRejectedPackets), 0);
    MssgBuf::Release(exact, "test");
    EXPECT_TRUE(level.Push(MakePacket(Pattern(498))));
    EXPECT_EQ(level.GetQueuedBytes(), 16498u);
    level.ClearAll();
}

TEST(ServiceLevelTest, UnreliablePacketsMakeRoomOldestFirst)
{
    struct Case {
        const char* queue;  // R reliable, U unreliable, 1000 bytes each
        bool drop_oldest;
        bool accepted;
        const char* left;  // what remains queued, in order
        ServiceLevel::Stat counted;
    };
    // Each queue holds 5000 of 5500 bytes, so one more packet would make 6000. In the first case
    // the oldest U goes, leaving 4000, and the newcomer brings it back to 5000 at the tail: RURUR
    // becomes RRURU.
    const Case cases[] = {
        {"RURUR", true, true, "RRURU", ServiceLevel::kDroppedPackets},
        {"RRRRR", true, false, "RRRRR", ServiceLevel::kRejectedAllCannotDrop},
        {"UUUUU", false, false, "UUUUU", ServiceLevel::kRejectedDropNewest},
    };
    for (const Case& c : cases) {
        PassThrough d(c.drop_oldest ? "max_depth_bytes = 5500"
                                    : "max_depth_bytes = 5500\ndrop_oldest_uis_first = 0");
        ServiceLevel& level = *d.level;
        for (const char* k = c.queue; *k; ++k)
            ASSERT_TRUE(
                level.Push(MakePacket(Pattern(1000, static_cast<uint8_t>(*k)), 0, 0, *k == 'U')));
        MssgBuf* packet = MakePacket(Pattern(1000, 'U'), 0, 0, true);
        EXPECT_EQ(level.Push(packet), c.accepted) << c.queue;
        if (!c.accepted)
            MssgBuf::Release(packet, "test");
        std::string left;
        while (MssgBuf* buf = level.Dequeue()) {
            // Read from the flag and not from the payload byte, so the check covers what the level
            // itself goes by.
            left += buf->m_flags & MssgBuf::kFlagUnreliable ? 'U' : 'R';
            MssgBuf::Release(buf, "test");
        }
        EXPECT_EQ(left, c.left) << c.queue;
        EXPECT_EQ(level.GetStat(c.counted), 1) << c.queue;
    }
}

// 100 packets per second at a 10 ms tick is a slice of 1 packet. The unit rate of 800 bps is one
// byte per tick, 8000 / 10.
TEST(ServiceLevelTest, PacketRateQuotaOneBufferPerTick)
{
    PassThrough d("max_pps = 100", "flush_timeout = 10");
    EXPECT_EQ(d.core.GetUnitBps(), 800);
    ServiceLevel& level = *d.level;
    EXPECT_EQ(level.GetStat(ServiceLevel::kPpsSlice), 1);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(d.core.PushDown(MakePacket(Pattern(100))));
    uint32_t now = 1000;
    d.core.Tick(now);
    for (int tick = 0; tick < 3; ++tick) {
        // Two ticks have passed before the first pull, yet it yields one buffer.
        d.core.Tick(now += 10);
        MssgBuf* first = d.core.PullDown(nullptr);
        ASSERT_NE(first, nullptr) << tick;
        MssgBuf::Release(first, "test");
        EXPECT_EQ(d.core.PullDown(nullptr), nullptr) << tick;
        // Held by the limit, not empty.
        EXPECT_FALSE(d.core.IsEmpty()) << tick;
    }
    // One count for each second pull that the limit turned away. The fourth packet is still queued
    // and is cleared below.
    EXPECT_EQ(level.GetStat(ServiceLevel::kGetOutOfPpsLimit), 3);
    level.ClearAll();
}

TEST(ServiceLevelTest, RateDemandPersistsForTheConfiguredTicks)
{
    PassThrough d("demand_persistent_timeout = 25", "flush_timeout = 10");
    ServiceLevel& level = *d.level;
    // 25 ms at 10 ms per tick is 2.5 ticks, rounded up to 3.
    EXPECT_EQ(level.GetPersistenceTicks(), 3);
    uint32_t now = 1000;
    d.core.Tick(now);
    ASSERT_TRUE(d.core.PushDown(MakePacket(Pattern(1000))));
    d.core.Tick(now += 10);
    // Works out at 1009 bytes * 10 = 10090. The packet is never pulled, so the later drop to 0
    // shows that this demand follows arrivals and not queue depth.
    const uint32_t held = level.ComputeRateDemand(100, nullptr, nullptr, nullptr);
    // 1000 bytes and 9 bytes of estimated overhead in 10 ms, over a 100 ms period.
    EXPECT_EQ(held, 1009u * 8000 / 10 * 100 / 8000);
    // The demand lasts three ticks: the one that saw the packet and two quiet ones.
    for (int tick = 1; tick <= 3; ++tick) {
        d.core.Tick(now += 10);
        EXPECT_EQ(level.ComputeRateDemand(100, nullptr, nullptr, nullptr), tick <= 2 ? held : 0u)
            << tick;
    }
    level.ClearAll();
}

// 80000 bps is 1000 bytes per 100 ms. The capped demand is the credit of 1000 plus what the rate
// allows in the requested period: 2000 for 100 ms, 1000 for a period of 0. Without a maximum rate
// the full 3000 bytes are asked for.
TEST(ServiceLevelTest, DepthDemandCapFollowsTheMaximumRate)
{
    struct Case {
        const char* options;
        int32_t period_ms;
        uint32_t demand;
        uint8_t flag;
        uint8_t min_level;
    };
    // 3000 bytes queued; after one 100 ms tick the MIR credit holds one slice.
    const Case cases[] = {
        {"", 100, 3000, 0, 0},
        {"max_bps = 80000\nfeathering_needed = 1", 100, 1000 + 1000, 1, 0},
        {"max_bps = 80000\nmin_level_trigger = 1", 0, 1000, 0, 1},
    };
    for (const Case& c : cases) {
        PassThrough d(c.options);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(d.level->Push(MakePacket(Pattern(1000))));
        d.core.Tick(1000);
        d.core.Tick(1100);
        // Starts at -1 so that the expected 0 proves the call wrote it.
        int32_t realtime = -1;
        uint8_t flag = 0, min_level = 0;
        EXPECT_EQ(d.level->ComputeDepthDemand(c.period_ms, &realtime, &flag, &min_level), c.demand)
            << c.options;
        EXPECT_EQ(realtime, 0);
        EXPECT_EQ(flag, c.flag) << c.options;
        EXPECT_EQ(min_level, c.min_level) << c.options;
        d.level->ClearAll();
    }
}

// A payload size of 4 or less, the all-ones value, or a time_out of 0 gives no chopper. Push still
// returns true then: the level takes the packet and counts it as dropped, so the caller must not
// release it.
TEST(ServiceLevelTest, NoChopperWithoutUsablePayloadOrTimeOut)
{
    struct Case {
        uint32_t payload;
        const char* options;
        bool chops;
    };
    const Case cases[] = {
        {0, "", false},
        {1, "", false},
        {3, "", false},
        {4, "", false},
        {0xFFFFFFFFu, "", false},
        {5, "", true},
        {100, "time_out = 0", false},
        {100, "", true},
    };
    for (const Case& c : cases) {
        Chopping d(c.payload, c.options);
        ASSERT_TRUE(d.level->Push(MakePacket(Pattern(3), 7)));
        EXPECT_EQ(d.level->ChopperCount(), c.chops ? 1 : 0) << c.payload << c.options;
        EXPECT_EQ(d.level->GetStat(ServiceLevel::kDroppedPackets), c.chops ? 0 : 1) << c.payload;
        EXPECT_EQ(d.level->GetStat(ServiceLevel::kTxPackets), c.chops ? 1 : 0) << c.payload;
        if (c.chops) {
            MssgBuf* buf = d.core.PullDown(nullptr);
            ASSERT_NE(buf, nullptr);
            // At P 5 the 3 bytes fill a buffer behind a 2-byte header; at 100 they take a
            // 4-byte header and the padding word.
            EXPECT_EQ(buf->m_length, c.payload == 5 ? 5u : 9u);
            MssgBuf::Release(buf, "test");
        }
    }
}

// With no payload size the packet is dropped, but its 300 bytes still count as incoming: 24000 bps
// over the 100 ms between the ticks, although it was pushed before the first of them.
TEST(ServiceLevelTest, OverheadEstimateWithoutPayloadSizeAddsNothing)
{
    Chopping d(0, "");
    ASSERT_TRUE(d.level->Push(MakePacket(Pattern(300), 7)));
    d.core.Tick(1000);
    d.core.Tick(1100);
    EXPECT_EQ(d.level->GetStat(ServiceLevel::kEstOverheadBps), 0);
    EXPECT_EQ(d.level->GetStat(ServiceLevel::kIncomingBps), 300 * 8000 / 100);
}

TEST(ServiceLevelTest, QueueWaitingForIdsIsDispatchedWhenTheyReturn)
{
    Chopping d(100, "");
    DestPacketIdMgr* dest = d.ids.GetOrCreate(7);
    std::vector<int> lent;
    // Lends out 127 ids of destination 7, after which a packet for it can only wait in the queue.
    // The cast merely supplies a non-null pointer; dest is no Chopper and must not be used as one.
    for (int i = 0; i < 127; ++i)
        lent.push_back(dest->Allocate(reinterpret_cast<Chopper*>(dest)));
    ASSERT_TRUE(d.core.PushDown(MakePacket(Pattern(300), 7)));
    EXPECT_EQ(d.level->GetQueuedPackets(), 1u);
    EXPECT_EQ(d.core.PullDown(nullptr), nullptr);
    for (int id : lent)
        dest->Free(id);
    d.core.Tick(1000);
    d.core.Tick(1100);
    // The ids are back: the next pull dispatches the queued packet and sends its head.
    MssgBuf* head = d.core.PullDown(nullptr);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->m_length, 100u);
    MssgBuf::Release(head, "test");
    int pulled = 1;
    while (MssgBuf* buf = d.core.PullDown(nullptr)) {
        ++pulled;
        MssgBuf::Release(buf, "test");
    }
    // Each 100-byte buffer spends 2 bytes on its header, leaving 98 for data: three full ones
    // carry 294 of the 300 bytes and the fourth the last 6.
    EXPECT_EQ(pulled, 4);  // 98 + 98 + 98 + 6
    EXPECT_EQ(d.level->GetQueuedPackets(), 0u);
}

// The chopper of a destination is found again for each of its packets, whatever the
// destination of the packet before, and none survives the choppers' rebuild on a new
// payload size.
TEST(ServiceLevelTest, EachDestinationKeepsItsOwnChopper)
{
    Chopping d(100, "");
    // Repeats and alternates keys so that a lookup that merely remembered the previous destination
    // would fail.
    const uint16_t keys[] = {7, 7, 9, 7, 9, 9, 7, 11, 7};
    for (uint16_t key : keys)
        ASSERT_TRUE(d.level->Push(MakePacket(Pattern(10, uint8_t(key)), key)));
    ASSERT_EQ(d.level->ChopperCount(), 3);
    const struct {
        uint16_t key;
        long packets;
    } expected[] = {{7, 5}, {9, 3}, {11, 1}};
    for (const auto& e : expected) {
        Chopper* chopper = d.level->FindChopper(e.key);
        ASSERT_NE(chopper, nullptr) << e.key;
        EXPECT_EQ(chopper->GetDestination(), e.key);
        EXPECT_EQ(chopper->GetStat(Chopper::kNumProcessed), e.packets) << e.key;
    }
    // A lookup does not create a chopper; GetOrCreateChopper returns the existing one when there
    // is one.
    EXPECT_EQ(d.level->FindChopper(8), nullptr);
    EXPECT_EQ(d.level->GetOrCreateChopper(7), d.level->FindChopper(7));

    // The new size discards the choppers along with the data they had not sent: the pulls at the
    // end find the one packet pushed afterwards, and nothing for 7 or 11.
    d.core.SetPayloadSize(80);
    EXPECT_EQ(d.level->ChopperCount(), 0);
    for (uint16_t key : {7, 9, 11})
        EXPECT_EQ(d.level->FindChopper(key), nullptr) << key;
    ASSERT_TRUE(d.level->Push(MakePacket(Pattern(10), 9)));
    ASSERT_EQ(d.level->ChopperCount(), 1);
    ASSERT_NE(d.level->FindChopper(9), nullptr);
    EXPECT_EQ(d.level->FindChopper(9)->GetPayloadSize(), 80);
    EXPECT_EQ(d.level->FindChopper(7), nullptr);
    MssgBuf* buf = d.core.PullDown(nullptr);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(buf->m_dist_key, 9u);
    MssgBuf::Release(buf, "test");
    EXPECT_EQ(d.core.PullDown(nullptr), nullptr);
}

}  // namespace
