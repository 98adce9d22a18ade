/*
 * Drives a PriorityGroup without any real units: a fake owner holds the pool of bytes and fake
 * requesters take scripted amounts from it. Activate enters a requester in the table of one loop,
 * and Run goes through the CIR, RT and best-effort loops for as long as the pool lasts. What a
 * requester takes is charged to it and moves its key on by cost times bytes, which decides who is
 * served next. The tests cover membership, the sticky, single and weighted-share modes, and what
 * happens to requesters that take nothing.
 */
#include "qos/core/GroupQoSPriorityGroup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qos/core/test/FakeRequester.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;
using namespace Corvane::GroupQoS;

namespace {

// The owning unit's resource face: a pool, the two modes, and a record of released groups
// and trace texts.
class FakeOwner : public Resource {
public:
    // Follows the pool, so the group sees the end of its bytes as soon as it sets the pool to 0.
    bool HasAvailable() override { return pool > 0; }
    int32_t GetAvailable() override { return pool; }
    void SetAvailable(int32_t bytes) override { pool = bytes; }
    bool IsSticky() override { return sticky; }
    bool IsWeightedShare() override { return weighted; }
    // Keeps the pointer and deletes nothing, because the groups here are fixture members or
    // locals.
    void ReleaseGroup(PriorityGroup* group) override { released.push_back(group); }
    bool IsTraceOn() override { return tracing; }
    // Ignores the level and does not look at tracing; the group itself is expected to ask
    // IsTraceOn first.
    void TraceText(int, const char* text) override { trace += text; }

    int32_t pool = 0;
    bool sticky = false;
    bool weighted = false;
    bool tracing = false;
    std::vector<PriorityGroup*> released;
    std::string trace;
};

class GroupFixture : public ::testing::Test {
protected:
    FakeRequester* Add(const std::string& name, double cost = 1.0)
    {
        // Held by pointer, so a requester keeps its address when the vector grows; the group
        // stores that address.
        requesters.push_back(std::make_unique<FakeRequester>(name, cost));
        FakeRequester* requester = requesters.back().get();
        EXPECT_TRUE(group.AddRequester(requester));
        return requester;
    }
    std::vector<std::string> ListOrder() const
    {
        std::vector<std::string> names;
        for (Requester* requester : group.GetRequesters())
            names.push_back(requester->GetName());
        return names;
    }

    // Requesters outlive the group, whose destructor resets them.
    FakeOwner owner;
    std::vector<std::unique_ptr<FakeRequester>> requesters;
    PriorityGroup group{&owner, 3};
};

TEST_F(GroupFixture, MembershipRefusesNullAndDuplicates)
{
    FakeRequester* a = Add("a");
    EXPECT_FALSE(group.AddRequester(a));
    EXPECT_FALSE(group.AddRequester(nullptr));
    EXPECT_TRUE(group.Contains(a));
    EXPECT_EQ(group.GetRequesterCount(), 1);
    EXPECT_STREQ(group.GetName(), "PriGrp(3)");
}

TEST_F(GroupFixture, AnEmptyGroupDoesNothingOnRunNotEvenItsTrace)
{
    // With tracing on, an empty trace shows that Run returns before its START line.
    owner.tracing = true;
    owner.pool = 1000;
    group.Run();
    EXPECT_EQ(owner.trace, "");
    EXPECT_EQ(owner.pool, 1000);
}

TEST_F(GroupFixture, RemovingTheLastRequesterHandsTheGroupToItsOwner)
{
    FakeRequester* a = Add("a");
    FakeRequester* b = Add("b");
    group.Activate(kLoopCir, a);
    group.Activate(kLoopMir, a);
    group.RemoveRequester(a);
    EXPECT_FALSE(group.Contains(a));
    EXPECT_TRUE(group.Table(kLoopCir).IsEmpty());
    EXPECT_TRUE(group.Table(kLoopMir).IsEmpty());
    EXPECT_FALSE(a->Loop(kLoopCir).IsQueued());
    // One reset, although the requester stood in two tables.
    EXPECT_EQ(a->resets, 1);
    // The group still holds b, so it must not be handed over yet.
    EXPECT_TRUE(owner.released.empty());
    group.RemoveRequester(b);
    EXPECT_EQ(owner.released, std::vector<PriorityGroup*>{&group});
}

TEST_F(GroupFixture, StickyCirLoopDrainsTheQueuedAndMovesTheOthersBehind)
{
    owner.sticky = true;
    FakeRequester* a = Add("A");
    FakeRequester* b = Add("B");
    FakeRequester* c = Add("C");
    group.Activate(kLoopCir, c);
    // The turns take 300, 300, 100 and then 0, and the turn that takes nothing ends its stay in
    // the table.
    c->per_turn = 300;
    c->wanted = 700;
    owner.pool = 5000;
    group.CirLoop();
    // C moves to the front, while A and B keep their order between themselves.
    EXPECT_EQ(ListOrder(), (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_TRUE(group.Table(kLoopCir).IsEmpty());
    EXPECT_FALSE(c->Loop(kLoopCir).IsQueued());
    // Drained in turns of 300 until it took nothing; the others were never offered.
    EXPECT_EQ(c->offers, (std::vector<int32_t>{5000, 4700, 4400, 4300}));
    EXPECT_EQ(c->charged, 700);
    EXPECT_EQ(owner.pool, 4300);
    EXPECT_TRUE(a->offers.empty());
    EXPECT_TRUE(b->offers.empty());
}

TEST_F(GroupFixture, SingleModeServesInProportionToTheInverseCost)
{
    FakeRequester* cheap = Add("cheap", 1.0);
    FakeRequester* dear = Add("dear", 2.0);
    // Each turn takes 1000 bytes, which moves the key by 1000 for cheap and by 2000 for dear, so
    // cheap is served twice as often.
    cheap->per_turn = dear->per_turn = 1000;
    group.Activate(kLoopMir, cheap);
    group.Activate(kLoopMir, dear);
    for (int pull = 0; pull < 300; ++pull) {
        // Exactly one turn's worth, so each Run makes a single offer and 300 runs make 300 offers.
        owner.pool = 1000;
        group.Run();
    }
    EXPECT_EQ(cheap->offers.size() + dear->offers.size(), 300u);
    EXPECT_NEAR(static_cast<double>(cheap->offers.size()) / dear->offers.size(), 2.0, 0.05);
    // Each is offered all the owner's bytes.
    EXPECT_EQ(cheap->offers.front(), 1000);
}

TEST_F(GroupFixture, BytesUsedUpInTheCirLoopLeaveTheOtherLoopsUnrun)
{
    owner.tracing = true;
    FakeRequester* cir = Add("cir");
    FakeRequester* be = Add("be");
    // Equal to the pool below, so the first turn leaves nothing for the later loops.
    cir->per_turn = 400;
    group.Activate(kLoopCir, cir);
    group.Activate(kLoopMir, be);
    owner.pool = 400;
    group.Run();
    EXPECT_EQ(cir->taken, 400);
    EXPECT_TRUE(be->offers.empty());
    EXPECT_EQ(owner.trace.find("[RT  Loop]"), std::string::npos);
    EXPECT_EQ(owner.trace.find("[BE  Loop]"), std::string::npos);

    owner.trace.clear();
    owner.pool = 100;
    // Still in the CIR table from the first run, it is now offered the 100 bytes and takes none,
    // so they pass on to the best-effort loop.
    cir->wanted = 0;
    group.Run();
    EXPECT_NE(owner.trace.find(
                  "\n\n[PriGrp(3)] START\n\n[CIR Loop] START, 1 Requesters, Sticky Mode OFF"),
              std::string::npos);
    EXPECT_NE(owner.trace.find("\n\n[RT  Loop] Disabled in GQoS\n\n[BE  Loop] START, 1 Requesters"),
              std::string::npos);
    EXPECT_EQ(be->taken, 100);
}

TEST_F(GroupFixture, ARequesterOfferedBytesThatTakesNoneLeavesTheTable)
{
    FakeRequester* idle = Add("idle");
    FakeRequester* busy = Add("busy");
    idle->wanted = 0;
    // Takes 100, 100 and 50 until the pool of 250 is gone.
    busy->per_turn = 100;
    group.Activate(kLoopMir, idle);
    group.Activate(kLoopMir, busy);
    owner.pool = 250;
    group.Run();
    EXPECT_FALSE(group.Table(kLoopMir).Holds(idle));
    EXPECT_FALSE(idle->Loop(kLoopMir).IsQueued());
    EXPECT_EQ(idle->offers.size(), 1u);
    EXPECT_EQ(busy->taken, 250);
}

TEST_F(GroupFixture, RunningOutPrunesRequestersWithoutDemandFromTheFront)
{
    FakeRequester* a = Add("a");
    FakeRequester* b = Add("b");
    a->per_turn = 500;
    a->wanted = 500;  // served, then without demand at the front
    b->wanted = 10;
    group.Activate(kLoopMir, a);
    group.Activate(kLoopMir, b);
    b->Loop(kLoopMir).SetKey(10000);
    // Taken out and put back so that the table places b by its new key.
    group.Table(kLoopMir).Remove(b);
    group.Table(kLoopMir).Insert(b);
    owner.pool = 500;
    group.Run();
    // The pool is already empty here, so a leaves for lack of demand and not because it refused an
    // offer.
    EXPECT_FALSE(group.Table(kLoopMir).Holds(a));
    EXPECT_TRUE(group.Table(kLoopMir).Holds(b));
    // Pruning stops at b, which still wants bytes, and the running key moves up to the key of this
    // new front.
    EXPECT_EQ(group.Table(kLoopMir).GetRunningKey(), 10000u);
}

TEST_F(GroupFixture, WeightedShareSplitsByInverseCostWithinTheGap)
{
    owner.weighted = true;
    FakeRequester* light = Add("light", 1.0);
    FakeRequester* heavy = Add("heavy", 3.0);
    FakeRequester* later = Add("later", 1.0);
    light->per_turn = heavy->per_turn = later->per_turn = 1000000;
    group.Activate(kLoopMir, light);
    group.Activate(kLoopMir, heavy);
    later->Loop(kLoopMir).SetKey(50);
    // Entered directly with its key of 50, while the other two stand at 0; this sets the gap that
    // limits the first round.
    group.Table(kLoopMir).Insert(later);
    owner.pool = 400;
    group.BeLoop();
    // Weights 1 and 1/3, share 400 / (4/3) = 300, but the next key is only 50 away: a round
    // gives 50 and 16 (50 x 1/3) bytes at most.
    ASSERT_FALSE(light->offers.empty());
    EXPECT_EQ(light->offers[0], 50);
    // The exact 16.67 is cut to 16, which moves the key of heavy by 16 x 3 = 48 and keeps it
    // within the gap.
    EXPECT_EQ(heavy->offers[0], 16);
    // Rounding down in the rounds must not strand bytes: the whole pool is placed in the end.
    EXPECT_EQ(light->taken + heavy->taken + later->taken, 400);
    EXPECT_EQ(owner.pool, 0);
}

TEST_F(GroupFixture, WeightedShareWithoutAGapSharesTheWholePool)
{
    owner.weighted = true;
    FakeRequester* light = Add("light", 1.0);
    FakeRequester* heavy = Add("heavy", 3.0);
    group.Activate(kLoopMir, light);
    group.Activate(kLoopMir, heavy);
    light->wanted = 300;
    heavy->wanted = 100;
    owner.pool = 400;
    group.BeLoop();
    // Both keys are equal and no third one follows, so the share of 400 / (4/3) = 300 applies in
    // full: 300 for light and 300 x 1/3 = 100 for heavy, in a single round.
    EXPECT_EQ(light->offers, std::vector<int32_t>{300});
    EXPECT_EQ(heavy->offers, std::vector<int32_t>{100});
    EXPECT_EQ(owner.pool, 0);
}

TEST_F(GroupFixture, WeightedShareAmountsSaturateForExtremeCosts)
{
    owner.weighted = true;
    FakeRequester* tiny = Add("tiny", 1e-10);  // weight 1e10: quantum x weight is past 2^31
    FakeRequester* huge = Add("huge", 1e12);
    group.Activate(kLoopMir, tiny);
    group.Activate(kLoopMir, huge);
    // Stops tiny short of the pool, so the remaining 300 have to reach huge despite its weight of
    // 1e-12.
    tiny->wanted = 700;
    owner.pool = 1000;
    group.BeLoop();
    EXPECT_EQ(tiny->offers.front(), 1000);  // the whole pool, not a wrapped amount
    EXPECT_EQ(tiny->taken, 700);
    EXPECT_EQ(huge->taken, 300);
    EXPECT_EQ(owner.pool, 0);
}

TEST_F(GroupFixture, StatusListsTheGroupAndItsRequestersDeeper)
{
    Add("a");
    Add("b");
    // A value other than 0 in one table shows that each key is printed in its own place.
    group.Table(kLoopMir).SetRunningKey(42);
    TextSink sink;
    group.PrintStatus(" ", &sink);
    EXPECT_EQ(sink.text,
              " PriGrp(3) - 2 Requesters, CIR_Key[0], RT_Key[0], MIR_Key[42] \n  a\n  b\n");
}

TEST(PriorityGroupTest, DestructionResetsTheRequestersStillHeld)
{
    FakeOwner owner;
    // Declared outside the block because the group's destructor still calls it.
    FakeRequester a("a");
    {
        PriorityGroup group(&owner, 0);
        group.AddRequester(&a);
        group.Activate(kLoopCir, &a);
        a.Loop(kLoopCir).SetKey(5);
    }
    EXPECT_EQ(a.resets, 1);
    EXPECT_FALSE(a.Loop(kLoopCir).IsQueued());
    // Destruction does not report to the owner, unlike removing the last requester.
    EXPECT_TRUE(owner.released.empty());
}

}  // namespace
