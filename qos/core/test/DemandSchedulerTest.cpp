#include "qos/core/DemandScheduler.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <vector>

using namespace Corvane;
using namespace Corvane::Demand;

namespace {

// A source that answers for the VRs of its table, sets flag A for its own VRs and records
// what it was asked.
class TableSource : public Interface {
public:
    TableSource() : Interface(string("table")) {}
    int32_t GetDemand(uint32_t vr_id, uint8_t* flag_a, int32_t* realtime, uint8_t*) override
    {
        asked.push_back(vr_id);
        auto it = demand.find(vr_id);
        if (it == demand.end())
            return 0;
        *flag_a = 1;
        *realtime = it->second / 2;
        return it->second;
    }
    std::map<uint32_t, int32_t> demand;
    std::vector<uint32_t> asked;
};

std::vector<uint16_t> Drain(Queue& queue)
{
    std::vector<uint16_t> ids;
    while (!queue.IsEmpty()) {
        ids.push_back(queue.Front());
        queue.Pop();
    }
    return ids;
}

TEST(DemandInterfaceTest, DefaultsReportNothing)
{
    string name("dist");
    Interface source(name);
    EXPECT_STREQ(source.GetName(), "dist");
    EXPECT_EQ(source.GetPeriod(), 100);
    source.SetPeriod(-5);
    EXPECT_EQ(source.GetPeriod(), -5);
    uint8_t a = 7, b = 9;
    int32_t rt = 55;
    EXPECT_EQ(source.GetDemand(1, &a, &rt, &b), 0);
    EXPECT_EQ(rt, 0);
    EXPECT_EQ(a, 7);
    rt = 55;
    EXPECT_EQ(source.GetRateDemand(100, &a, &rt, &b), 0);
    EXPECT_EQ(rt, 0);
    rt = 55;
    EXPECT_EQ(source.GetDepthDemand(100, &a, &rt, &b), 0);
    EXPECT_EQ(rt, 0);
    Interface nameless{string()};
    EXPECT_STREQ(nameless.GetName(), "");
}

TEST(DemandQueueTest, HoldsAt256AndWrapsItsIndices)
{
    Queue queue;
    EXPECT_EQ(queue.Front(), 0);
    EXPECT_FALSE(queue.Pop());
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(queue.Push(static_cast<uint16_t>(i + 1)));
    EXPECT_FALSE(queue.Push(999));
    EXPECT_EQ(queue.Count(), 256);
    EXPECT_TRUE(queue.Pop());
    EXPECT_TRUE(queue.Push(1000));
    EXPECT_FALSE(queue.Push(1001));
    EXPECT_EQ(queue.Front(), 2);
}

TEST(DemandQueueTest, RemoveKeepsTheOrderAlsoAcrossTheWrap)
{
    for (int offset : {0, 250}) {
        Queue queue;
        for (int i = 0; i < offset; ++i) {
            queue.Push(0);
            queue.Pop();
        }
        for (uint16_t id : {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 12})
            queue.Push(id);
        EXPECT_FALSE(queue.Remove(0)) << "offset " << offset;  // the popped ones are gone
        EXPECT_TRUE(queue.Remove(12));
        EXPECT_FALSE(queue.Remove(99));
        EXPECT_TRUE(queue.Remove(19));
        EXPECT_EQ(Drain(queue), (std::vector<uint16_t>{10, 11, 13, 14, 15, 16, 17, 18, 12}))
            << "offset " << offset;
    }
}

// The scheduler against a model of its two queues and countdown, over a script of calls.
TEST(DemandSchedulerTest, IdleVrsDropOutAndComeBackEveryTenthCall)
{
    Scheduler scheduler;
    EXPECT_EQ(scheduler.NextVR(), 0);
    scheduler.Reset();
    TableSource source;
    scheduler.Register(&source);
    for (uint16_t vr : {1, 2, 3})
        scheduler.Enqueue(vr);
    std::vector<uint16_t> reported;
    for (int call = 1; call <= 10; ++call) {
        uint16_t vr = scheduler.NextVR();
        reported.push_back(vr);
        uint8_t a = 0, b = 0;
        int32_t rt = 0;
        scheduler.GetDemand(vr, &a, &rt, &b);
    }
    EXPECT_EQ(reported, (std::vector<uint16_t>{2, 3, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(DemandSchedulerTest, AVrWithDemandKeepsItsTurn)
{
    Scheduler scheduler;
    TableSource source;
    source.demand[2] = 40;
    scheduler.Register(&source);
    for (uint16_t vr : {1, 2, 3})
        scheduler.Enqueue(vr);
    std::vector<uint16_t> reported;
    for (int call = 0; call < 6; ++call) {
        uint16_t vr = scheduler.NextVR();
        reported.push_back(vr);
        uint8_t a = 0, b = 0;
        int32_t rt = 0;
        scheduler.GetDemand(vr, &a, &rt, &b);
    }
    // 1 was reported first without being asked (the initial total is 0) and idles.
    EXPECT_EQ(reported, (std::vector<uint16_t>{2, 3, 2, 2, 2, 2}));
    EXPECT_EQ(scheduler.GetIdle().Count(), 2);
}

TEST(DemandSchedulerTest, ActivateBringsBackOnlyAnIdleVr)
{
    Scheduler scheduler;
    scheduler.Enqueue(4);
    EXPECT_EQ(scheduler.NextVR(), 0);  // 4 had no demand: idle
    EXPECT_EQ(scheduler.GetIdle().Count(), 1);
    scheduler.Activate(4);
    EXPECT_EQ(scheduler.GetLastTotal(), 1u);
    EXPECT_EQ(scheduler.GetIdle().Count(), 0);
    // The next call keeps it at the head instead of demoting it unasked.
    EXPECT_EQ(scheduler.NextVR(), 4);
    scheduler.Activate(4);  // active already: nothing
    scheduler.Activate(8);  // unknown: nothing
    EXPECT_EQ(scheduler.GetActive().Count(), 1);
}

TEST(DemandSchedulerTest, GetDemandSumsEverySourceAndWraps)
{
    Scheduler scheduler;
    uint8_t a = 0, b = 0;
    int32_t rt = 99;
    EXPECT_EQ(scheduler.GetDemand(1, &a, &rt, &b), 0);
    EXPECT_EQ(rt, 0);
    TableSource one, two;
    one.demand[1] = 2000000000;
    two.demand[1] = 200000000;
    two.demand[5] = 10;
    scheduler.Register(&one);
    scheduler.Register(&two);
    scheduler.Register(&two);
    EXPECT_EQ(scheduler.GetDemand(5, &a, &rt, &b), 20);
    EXPECT_EQ(rt, 10);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(two.asked, (std::vector<uint32_t>{5, 5}));
    int32_t total = scheduler.GetDemand(1, &a, &rt, &b);
    EXPECT_EQ(static_cast<uint32_t>(total), 2400000000u);  // arrives negative
    EXPECT_LT(total, 0);
}

TEST(DemandSchedulerTest, TheSourceTableHolds272)
{
    Scheduler scheduler;
    Interface source{string("s")};
    for (int i = 0; i < 272; ++i)
        ASSERT_TRUE(scheduler.Register(&source));
    EXPECT_FALSE(scheduler.Register(&source));
    EXPECT_EQ(scheduler.GetSourceCount(), 272);
    scheduler.Reset();
    EXPECT_EQ(scheduler.GetSourceCount(), 0);
    EXPECT_TRUE(scheduler.Register(&source));
}

}  // namespace
