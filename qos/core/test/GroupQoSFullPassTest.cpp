/*
 * Runs the full pass over small trees of units, where Init carries demand up from the leaves,
 * limited by MIR credit, and Allocation carries bytes down and returns what found no taker.
 * UpdateStats then turns the outcome into counters, and bytes left at the root can be shared out
 * among bonus requesters. The units are plain local objects linked by AddChild, and the tests set
 * credit, demand and available bytes by hand to reach one step at a time. Where the order of
 * children matters, the random draws are scripted.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qos/core/GroupQoSUnit.h"
#include "qos/core/test/ScriptedRandom.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;
using namespace Corvane::GroupQoS;

namespace {

// The full pass runs only under a unit that says it is the root.
class PassRoot : public Unit {
public:
    explicit PassRoot(const char* name) : Unit(name) {}
    bool IsRoot() override { return true; }
    int32_t GetUnitBps() override { return 8; }
};

// A unit that records the order in which the pass visits it.
class Probe : public Unit {
public:
    Probe(const char* name, std::vector<std::string>* log) : Unit(name), m_log(log) {}
    void Init() override
    {
        // Logged before the base call, because Unit::Init goes on to the children: a parent then
        // stands before them in the log.
        m_log->push_back(GetName());
        Unit::Init();
    }

private:
    // Owned by the test and shared by its probes, so it is declared before them.
    std::vector<std::string>* m_log;
};

TEST(FullPassTest, AllocationOnALeafOrAChildlessUnitDoesNothing)
{
    PassRoot root("root");
    Unit leaf("leaf");
    TextSink sink;
    // Tracing is turned up so that the empty sink below proves something: Allocation has to return
    // before its first trace line.
    const char* debug[] = {"debug", "9"};
    root.Command(&sink, 2, debug);
    leaf.Command(&sink, 2, debug);
    root.SetAvailable(100);
    root.Allocation();
    leaf.SetAvailable(100);
    leaf.Allocation();
    EXPECT_EQ(sink.text, "");
    EXPECT_EQ(root.GetAvailable(), 100);
    EXPECT_EQ(root.GetGroupStats()->GetInteger("num_no_bonus"), 0);
}

TEST(FullPassTest, InitPassesUpNoMoreThanTheMirCredit)
{
    // Init adds the slice to the credit and passes up the smaller of credit and demand, at least
    // 0. A credit of -100 plus a slice of 1300 lets 1200 of the 5000 through, while -10 with no
    // refill passes nothing. An unlimited rate ignores the credit.
    struct Case {
        int64_t mir_rate;
        int32_t slice;
        int32_t credit;  // before Init's refill
        int32_t demand;
        int32_t passed_up;
    } cases[] = {
        {8000, 0, -10, 5000, 0},
        {8000, 1200, 0, 5000, 1200},
        {8000, 1300, -100, 5000, 1200},
        {8000, 9000, 0, 5000, 5000},
        {kUnlimitedRate, 0, 0, 5000, 5000},
    };
    for (const Case& c : cases) {
        PassRoot root("root");
        Unit leaf("leaf");
        root.AddChild(&leaf);
        leaf.Configure(nullptr);
        // Set after Configure, so that Init works with exactly the values of the case.
        leaf.MirRate().SetRate(c.mir_rate);
        leaf.MirRate().SetSlice(c.slice);
        leaf.MirRate().SetCredit(c.credit);
        leaf.SetDemand(c.demand);
        root.Init();
        EXPECT_EQ(root.GetDemand(), c.passed_up) << c.credit;
        // The root's statistics count the limited amount, not what the leaf asked for.
        EXPECT_EQ(root.GetGroupStats()->GetInteger("num_requested"), c.passed_up);
        // The leaf's own loops carry its whole demand.
        EXPECT_EQ(leaf.MirLoop().GetDemand(), c.demand);
        EXPECT_TRUE(leaf.MirLoop().IsQueued());
    }
}

TEST(FullPassTest, ChildWalksStartAtARandomChildUnlessSticky)
{
    std::vector<std::string> log;
    PassRoot root("root");
    Probe a("a", &log), b("b", &log), c("c", &log);
    for (Unit* child : {&a, &b, &c})
        root.AddChild(child);
    {
        ScriptedRandom draws({5});  // 5 mod 3: the third child first
        root.Init();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"c", "a", "b"}));
    log.clear();
    auto sticky = std::make_unique<Group>("g");
    sticky->SetValue("sticky_cir_enabled", "1");
    root.Configure(sticky.get());
    {
        ScriptedRandom draws({4});
        root.Init();
        // Sticky mode must not draw at all; a draw of 4 would have started at b.
        EXPECT_EQ(ScriptedRandom::Draws(), 0);
    }
    // The earlier start at c left no mark on the child list, which still runs in the order of
    // adding.
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
}

// root -> middle -> leaf: the middle unit takes from its MIR loop, hands on what its leaf
// wants and returns the rest; the root records what was allocated.
TEST(FullPassTest, AMiddleUnitReturnsWhatItDidNotPlace)
{
    ScriptedRandom draws({0});
    PassRoot root("root");
    Unit middle("middle"), leaf("leaf");
    root.AddChild(&middle);
    middle.AddChild(&leaf);
    // The cast gives the list one element type; a PassRoot pointer beside Unit pointers would not
    // compile here.
    for (Unit* unit : {static_cast<Unit*>(&root), &middle, &leaf})
        unit->Configure(nullptr);
    leaf.SetDemand(300);
    root.Init();
    EXPECT_EQ(middle.GetDemand(), 300);
    EXPECT_EQ(root.GetDemand(), 300);
    // The middle unit takes its demand (300) when the root's groups run; the top-up from
    // its MIR loop then finds nothing more to take, and its leaf gets the 300.
    root.SetAvailable(1000);
    TextSink sink;
    const char* debug[] = {"debug", "5"};
    middle.Command(&sink, 2, debug);
    const char* root_debug[] = {"debug", "7"};
    root.Command(&sink, 2, root_debug);
    root.Allocation();
    EXPECT_NE(sink.text.find("\n\n[root] Allocation START, Available = 1000 "), std::string::npos)
        << "a line of level 7";
    EXPECT_EQ(leaf.GetAvailable(), 300);
    EXPECT_EQ(middle.GetAvailable(), 300);  // what its leaf got, after UpdateStats
    // 1000 less the 300 taken by the middle unit.
    EXPECT_EQ(root.GetAvailable(), 700);
    // The root counts the 1000 it held when the pass began, not the 700 left at the end.
    EXPECT_EQ(root.GetGroupStats()->GetInteger("num_no_bonus"), 1000);
    EXPECT_EQ(leaf.GetGroupStats()->GetInteger("num_no_bonus"), 300);
    EXPECT_EQ(leaf.GetGroupStats()->GetInteger("num_request_not_met"), 0);
}

TEST(FullPassTest, UnplacedBytesGoBackToTheParent)
{
    PassRoot root("root");
    Unit middle("middle"), leaf("leaf");
    root.AddChild(&middle);
    middle.AddChild(&leaf);
    middle.Configure(nullptr);
    leaf.Configure(nullptr);
    leaf.SetDemand(100);
    root.SetAvailable(1000);
    middle.SetAvailable(450);
    TextSink sink;
    const char* debug[] = {"debug", "5"};
    root.Command(&sink, 2, debug);
    middle.Init();  // the leaf's loops get its demand
    // Set again after Init, so Allocation starts from a known 450.
    middle.SetAvailable(450);
    middle.Allocation();
    EXPECT_EQ(leaf.GetAvailable(), 100);
    EXPECT_EQ(middle.GetAvailable(), 0);
    // The leaf takes 100 of the 450, and the other 350 are added to the root's 1000.
    EXPECT_EQ(root.GetAvailable(), 1350);
    // Debugging was switched on for the root alone, so it is the parent that reports the returned
    // bytes.
    EXPECT_NE(sink.text.find("\nmiddle Return 350 UnAllocated"), std::string::npos);
}

TEST(FullPassTest, UpdateStatsCountsUnmetRequests)
{
    PassRoot root("root");
    Unit leaf("leaf");
    root.AddChild(&leaf);
    leaf.Configure(nullptr);
    leaf.CirRate().SetRate(8000);
    // CIR credit still unused while demand is unmet counts as a missed CIR. The request is missed
    // as well, with 200 bytes available for a demand of 500.
    leaf.CirRate().SetCredit(50);
    leaf.SetDemand(500);
    leaf.SetAvailable(200);
    root.UpdateStats();
    ParamSet* stats = leaf.GetGroupStats();
    EXPECT_EQ(stats->GetInteger("num_requested"), 500);
    EXPECT_EQ(stats->GetInteger("num_no_bonus"), 200);
    EXPECT_EQ(stats->GetInteger("num_cir_not_met"), 1);
    EXPECT_EQ(stats->GetInteger("num_request_not_met"), 1);
    leaf.CirRate().SetCredit(0);
    // With the credit at 0 the CIR counter stays at 1, while the request is still short and counts
    // again.
    root.UpdateStats();
    EXPECT_EQ(stats->GetInteger("num_cir_not_met"), 1);
    EXPECT_EQ(stats->GetInteger("num_request_not_met"), 2);
}

class BonusFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (Unit* unit : {&a, &b, &c}) {
            root.AddChild(unit);
            unit->Configure(nullptr);
            root.AddBonusRequester(unit);
        }
        // Adding a member again reports success but does not list it twice: the count below stays
        // 3.
        EXPECT_TRUE(root.AddBonusRequester(&a));
        EXPECT_FALSE(root.AddBonusRequester(nullptr));
        EXPECT_EQ(root.GetBonusRequesters().Count(), 3);
    }

    // Declared before the units, so the scripted draws cover their whole life.
    ScriptedRandom draws{{0}};
    PassRoot root{"root"};
    Unit a{"a"}, b{"b"}, c{"c"};
};

TEST_F(BonusFixture, BonusSharesRoundWithACarry)
{
    root.SetAvailable(1000);
    root.BonusLoop();
    // A third is 333.33. The first share rounds to 333 and carries 0.33, the second comes to
    // 333.67 and rounds to 334, and the carry of -0.33 brings the third back to 333. The total is
    // 1000, with no byte lost.
    EXPECT_EQ(a.GetAvailable(), 333);
    EXPECT_EQ(b.GetAvailable(), 334);
    EXPECT_EQ(c.GetAvailable(), 333);
    EXPECT_EQ(root.GetAvailable(), 0);
    EXPECT_EQ(b.GetGroupStats()->GetInteger("num_bonus"), 334);
}

TEST_F(BonusFixture, ARequesterThatTakesLessSitsOutAndRejoinsAtTheEnd)
{
    a.MirRate().SetRate(8000);
    a.MirRate().SetCredit(100);
    root.SetAvailable(1000);
    root.BonusLoop();
    // The MIR credit of 100 caps the share of about 333. What is refused goes to the other two,
    // and the grant uses up the credit.
    EXPECT_EQ(a.GetAvailable(), 100);
    EXPECT_EQ(a.MirRate().GetCredit(), 0);
    EXPECT_EQ(b.GetAvailable() + c.GetAvailable(), 900);
    EXPECT_EQ(root.GetAvailable(), 0);
    std::vector<std::string> order;
    for (Unit* unit : root.GetBonusRequesters())
        order.push_back(unit->GetName());
    EXPECT_EQ(order, (std::vector<std::string>{"b", "c", "a"}));
}

TEST_F(BonusFixture, TheBonusLimitIsTheLeastMirCreditOnTheWayUp)
{
    Unit grandchild("g");
    a.AddChild(&grandchild);
    grandchild.Configure(nullptr);
    EXPECT_EQ(grandchild.GetBonusLimit(), 2147483647);
    a.MirRate().SetRate(8000);
    a.MirRate().SetCredit(40);
    EXPECT_EQ(grandchild.GetBonusLimit(), 40);
    a.MirRate().SetCredit(-5);
    // A negative credit gives a limit of 0, not a negative one.
    EXPECT_EQ(grandchild.GetBonusLimit(), 0);
    EXPECT_EQ(root.GetBonusLimit(), 2147483647);
    // The root accepts no bonus for itself, although its limit is the largest possible.
    EXPECT_EQ(root.GrantBonus(100), 0);
    a.MirRate().SetCredit(40);
    EXPECT_EQ(grandchild.GrantBonus(100), 40);
    // The grant is booked on the parent too: a gets the 40 as available bytes and pays them from
    // its credit.
    EXPECT_EQ(a.GetAvailable(), 40);
    EXPECT_EQ(a.MirRate().GetCredit(), 0);
}

}  // namespace
