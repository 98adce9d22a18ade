/*
 * Exercises scheduling units in small trees: a TestRoot on top, units below it, and the priority
 * groups that come and go as children are added, moved or destroyed. Parameters enter as text
 * through MakeGroup and Configure, or go straight into the rate and loop controls where a test
 * needs exact credits, keys or demands. Grants are then driven by SelectLoop with Allocate or
 * Charge, or by RunGroups on the root, and read back from the pool, the credits and the keys.
 * Console words go through Say, which captures what a unit prints. Children are attached by raw
 * pointer, so a tree relies on units detaching themselves on destruction.
 */
#include "qos/core/GroupQoSUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "qos/core/test/ScriptedRandom.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;
using namespace Corvane::GroupQoS;

namespace {

// A root as the program's roots are: its own unit bps, one requester served at a time.
class TestRoot : public Unit {
public:
    // The unit bps is the divisor that turns a rate into a slice, as in 1002000 / 8000 = 125.25 in
    // the slice test; tests that do not look at slices keep the default of 8.
    explicit TestRoot(const char* name, int32_t bps = 8) : Unit(name), bps(bps) {}
    int32_t GetUnitBps() override { return bps; }
    bool IsWeightedShare() override { return false; }
    int32_t bps;
};

// The returned pointer owns the group while Configure gets the raw pointer, so callers keep the
// result in a local for the length of the call. Values are text even for numbers, which lets a
// test send "nan" or "-2.5" through the unit's own parsing.
std::unique_ptr<Group> MakeGroup(std::vector<std::pair<const char*, const char*>> keys)
{
    auto group = std::make_unique<Group>("SERVICE_LEVEL_1");
    for (const auto& key : keys)
        group->SetValue(key.first, key.second);
    return group;
}

// With a caller's sink the output goes there and the returned string, taken from the unused local
// sink, is empty. Pass a sink when text keeps arriving after the command has returned, as trace
// output does.
std::string Say(Unit& unit, std::vector<const char*> words, Writable* sink = nullptr)
{
    TextSink local;
    unit.Command(sink ? sink : &local, static_cast<int>(words.size()), words.data());
    return local.Take();
}

// Keeps the order in which the unit iterates its groups, so a comparison checks the sorting
// (highest priority first) as well as which groups exist.
std::vector<uint32_t> GroupPriorities(Unit& unit)
{
    std::vector<uint32_t> priorities;
    for (PriorityGroup* group : unit.GetGroups())
        priorities.push_back(group->GetPriority());
    return priorities;
}

// Configure(nullptr) must leave a usable unit: CIR rate 0, MIR unlimited, cost 1, priority 0. The
// demand of 500 is set so that the missing CIR rate is what denies eligibility, not a lack of
// demand.
TEST(UnitTest, DefaultConfigurationIsNeverCirEligibleAndUnlimitedOutsideTheCirLoop)
{
    TestRoot root("root");
    Unit leaf("leaf");
    ASSERT_TRUE(root.AddChild(&leaf));
    EXPECT_TRUE(leaf.Configure(nullptr));
    EXPECT_EQ(leaf.CirRate().GetRate(), 0);
    EXPECT_FALSE(leaf.MirRate().IsLimited());
    EXPECT_EQ(leaf.GetCost(), 1.0);
    EXPECT_EQ(leaf.GetPriority(), 0u);
    leaf.CirLoop().SetDemand(500);
    EXPECT_FALSE(leaf.IsCirEligible());
    leaf.SelectLoop(kLoopMir);
    EXPECT_EQ(leaf.GetLimit(), 2147483647);
    // A zero limited CIR rate has no credit: in the CIR loop the limit is 0.
    leaf.SelectLoop(kLoopCir);
    EXPECT_EQ(leaf.GetLimit(), 0);
}

// The first row is eligible and each later row changes one input of it, so a failure points at a
// single condition. The rate -1 means unlimited, which is not eligible either, because CIR needs a
// limited rate above 0.
TEST(UnitTest, CirEligibilityNeedsALimitedPositiveRateDemandAndCir)
{
    struct Case {
        const char* cir_bps;
        int32_t demand;
        bool enabled;
        bool eligible;
    } cases[] = {
        {"64000", 100, true, true}, {"-1", 100, true, false},  {"0", 100, true, false},
        {"-5", 100, true, false},   {"64000", 0, true, false}, {"64000", 100, false, false},
    };
    for (const Case& c : cases) {
        Unit unit("u");
        auto group = MakeGroup({{"cir_bps", c.cir_bps}});
        unit.Configure(group.get());
        unit.CirLoop().SetDemand(c.demand);
        unit.SetCirEnabled(c.enabled);
        EXPECT_EQ(unit.IsCirEligible(), c.eligible) << c.cir_bps << " " << c.demand;
    }
    Unit unlimited("u");
    auto group = MakeGroup({{"cir_bps", "-1"}});
    unlimited.Configure(group.get());
    EXPECT_FALSE(unlimited.CirRate().IsLimited());
}

// Zero, a negative number, NaN and text that is no number end the same way: cost 1.0 and exactly
// one warning. NaN needs its own row because every ordered comparison with it is false, so a plain
// "cost <= 0" test would let it through.
TEST(UnitTest, ConfigureTakesTheNameAndRepairsABadCost)
{
    const char* bad_costs[] = {"0", "-2.5", "nan", "words"};
    for (const char* cost : bad_costs) {
        Unit unit("old");
        auto group = MakeGroup({{"cost", cost}, {"name", "Voice Gold"}});
        unit.Configure(group.get());
        EXPECT_EQ(unit.GetCost(), 1.0) << cost;
        EXPECT_STREQ(unit.GetName(), "Voice Gold");
        TextSink sink;
        unit.PrintWarnings(&sink);
        EXPECT_EQ(sink.text, "[1]\tConfiguration for cost negative\n") << cost;
    }
    // Without a name in the group the unit keeps the one from its constructor, and a valid cost
    // leaves no warning.
    Unit fine("fine");
    auto group = MakeGroup({{"cost", "2.5"}});
    fine.Configure(group.get());
    EXPECT_EQ(fine.GetCost(), 2.5);
    EXPECT_EQ(fine.GetWarningCount(), 0);
    EXPECT_STREQ(fine.GetName(), "fine");
}

TEST(UnitTest, SlicesFollowTheRatesOverTheUnitBps)
{
    // The single draw is about half of 2^31, which is what puts the carry at 0.5 within the 1e-9
    // tolerance.
    ScriptedRandom draws({1073741823});
    TestRoot root("root", 8000);
    Unit leaf("leaf");
    root.AddChild(&leaf);
    // 1002000 / 8000 = 125.25 gives slice 125 and fraction 0.25, while 2000000 / 8000 = 250
    // divides evenly and leaves no fraction.
    auto group = MakeGroup({{"cir_bps", "1002000"}, {"max_bps", "2000000"}});
    leaf.Configure(group.get());
    EXPECT_EQ(leaf.CirRate().GetSlice(), 125);
    EXPECT_DOUBLE_EQ(leaf.CirRate().GetSliceFraction(), 0.25);
    EXPECT_NEAR(leaf.CirRate().GetCarry(), 0.5, 1e-9);  // phase drawn for a fraction
    EXPECT_EQ(leaf.MirRate().GetSlice(), 250);
    EXPECT_EQ(leaf.MirRate().GetSliceFraction(), 0.0);
    EXPECT_EQ(leaf.GetStoredUnitBps(), 8000);

    ParamSet* stats = leaf.GetGroupStats();
    EXPECT_EQ(stats->GetInteger("unit_bps"), 8000);
    EXPECT_EQ(stats->GetInteger("cir_slice"), 125);
    EXPECT_EQ(stats->GetInteger("mir_slice"), 250);

    // 0 keeps the slices; the unlimited RT loop never gets one.
    leaf.SetUnitBps(0);
    EXPECT_EQ(leaf.CirRate().GetSlice(), 125);
    EXPECT_EQ(leaf.GetStoredUnitBps(), 0);
    EXPECT_EQ(leaf.RtRate().GetSlice(), 0);

    // Setting the value on the root reaches the leaf, whose slice is worked out again as 1002000 /
    // 1000 = 1002.
    root.SetUnitBpsTree(1000);
    EXPECT_EQ(leaf.CirRate().GetSlice(), 1002);
    EXPECT_EQ(root.GetStoredUnitBps(), 1000);
}

// Both units start in group 5. Moving a to 9 leaves group 5 alive because b is still in it; moving
// b to 1 empties it, so the list goes from {9, 5} to {9, 1}. The group list and the unit's own
// group pointer have to change together.
TEST(UnitTest, ANewPriorityMovesTheUnitAndAnEmptiedGroupDisappears)
{
    TestRoot root("root");
    Unit a("a"), b("b");
    auto p5 = MakeGroup({{"priority", "5"}});
    auto p9 = MakeGroup({{"priority", "9"}});
    auto p1 = MakeGroup({{"priority", "1"}});
    a.Configure(p5.get());
    b.Configure(p5.get());
    root.AddChild(&a);
    root.AddChild(&b);
    EXPECT_EQ(GroupPriorities(root), std::vector<uint32_t>{5});
    a.Configure(p9.get());
    EXPECT_EQ(GroupPriorities(root), (std::vector<uint32_t>{9, 5}));
    EXPECT_EQ(a.GetGroup(), root.FindGroup(9));
    b.Configure(p1.get());
    EXPECT_EQ(GroupPriorities(root), (std::vector<uint32_t>{9, 1}));
    EXPECT_TRUE(root.FindGroup(9)->Contains(&a));
    EXPECT_TRUE(root.FindGroup(1)->Contains(&b));
    // The same priority again changes nothing.
    PriorityGroup* before = b.GetGroup();
    b.Configure(p1.get());
    EXPECT_EQ(b.GetGroup(), before);
    EXPECT_EQ(root.GetChildren().Count(), 2);
}

// A repeated add succeeds without a second entry or a warning. An add from another parent also
// returns true: the child moves, the old parent loses the child and its emptied group, and the
// child records a warning. The return value alone therefore does not tell a move from a first add.
TEST(UnitTest, AddChildTwiceAndFromAnotherParent)
{
    TestRoot first("first"), second("second");
    Unit child("child");
    EXPECT_FALSE(first.AddChild(nullptr));
    EXPECT_TRUE(first.AddChild(&child));
    EXPECT_FALSE(first.IsLeaf());
    EXPECT_TRUE(first.AddChild(&child));
    EXPECT_EQ(first.GetChildren().Count(), 1);
    EXPECT_EQ(child.GetWarningCount(), 0);

    EXPECT_TRUE(second.AddChild(&child));
    EXPECT_EQ(child.GetParent(), &second);
    EXPECT_EQ(first.GetChildren().Count(), 0);
    EXPECT_TRUE(first.GetGroups().IsEmpty());
    EXPECT_FALSE(first.IsLeaf());  // not set back
    TextSink sink;
    child.PrintWarnings(&sink);
    EXPECT_EQ(sink.text, "[1]\tAddChild fail: differnt parent already control\n");
}

// A unit may become neither its own child nor the child of one of its descendants, since walks
// down the tree would then never end. The refused calls must also leave no trace: the parents stay
// as they were and leaf still counts as a leaf.
TEST(UnitTest, AddChildRefusesACycle)
{
    TestRoot root("root");
    Unit middle("middle"), leaf("leaf");
    root.AddChild(&middle);
    middle.AddChild(&leaf);
    EXPECT_FALSE(root.AddChild(&root));
    EXPECT_FALSE(leaf.AddChild(&root));
    EXPECT_FALSE(leaf.AddChild(&middle));
    EXPECT_EQ(middle.GetParent(), &root);
    EXPECT_EQ(leaf.GetParent(), &middle);
    EXPECT_TRUE(leaf.IsLeaf());
}

TEST(UnitTest, DestructionDetachesBothWays)
{
    auto root = std::make_unique<TestRoot>("root");
    Unit keeper("keeper");
    {
        // This unit dies first, while it is queued in the MIR table with demand 10. Its destructor
        // has to take it out of the child list, the group and the table, or root would be left
        // with dangling pointers in any of the three.
        Unit gone("gone");
        root->AddChild(&gone);
        root->AddChild(&keeper);
        gone.MirLoop().SetDemand(10);
        gone.Activate();
    }
    EXPECT_EQ(root->GetChildren().Count(), 1);
    EXPECT_EQ(root->FindGroup(0)->GetRequesterCount(), 1);
    EXPECT_TRUE(root->FindGroup(0)->Table(kLoopMir).IsEmpty());
    // The root is reset by hand because keeper, declared later, would otherwise be destroyed first
    // and the opposite order would go untested. The surviving child must end up with null parent
    // and group pointers.
    root.reset();
    EXPECT_EQ(keeper.GetParent(), nullptr);
    EXPECT_EQ(keeper.GetGroup(), nullptr);
}

TEST(UnitTest, WarningsKeepTheLastElevenNumberedFromOne)
{
    Unit unit("unit");
    TextSink sink;
    unit.PrintWarnings(&sink);
    EXPECT_EQ(sink.Take(), "No warnings, unit runs clean\n");
    // Twelve warnings go into a store of eleven, so w1 drops out and w2 is printed as [1], up to
    // w12 as [11]. The number is the position in the printed list, not the count at which the
    // warning was added.
    for (int i = 1; i <= 12; ++i)
        unit.AddWarning(("w" + std::to_string(i)).c_str());
    std::string expected;
    for (int i = 1; i <= 11; ++i)
        expected += "[" + std::to_string(i) + "]\tw" + std::to_string(i + 1) + "\n";
    EXPECT_EQ(Say(unit, {"warning"}), expected);
    // The statistic counts warnings added, 12, while GetWarningCount gives those still held, 11.
    // An unknown second word prints nothing and clears nothing; reset brings both the list and the
    // statistic back to empty.
    EXPECT_EQ(unit.GetGroupStats()->GetInteger("num_warning"), 12);
    EXPECT_EQ(Say(unit, {"warning", "other"}), "");
    EXPECT_EQ(unit.GetWarningCount(), 11);
    EXPECT_EQ(Say(unit, {"WARNING", "reset"}), "");
    EXPECT_EQ(unit.GetGroupStats()->GetInteger("num_warning"), 0);
    EXPECT_EQ(Say(unit, {"warning"}), "No warnings, unit runs clean\n");
}

// Pending demand is demand less pool, held between 0 and the limit, and the grant is the smaller
// of that and the offer. With demand 600 and pool 200, 400 is pending and all of it is granted
// from 1000; with credit 250 the limit cuts 600 down to 250. A pool above the demand or a negative
// credit gives 0, not a negative grant.
TEST(UnitTest, AllocateNeverGrantsMoreThanDemandLessPoolNorTheLimit)
{
    struct Case {
        int32_t offered, demand, pool, mir_credit, pending, granted;
    } cases[] = {
        {1000, 600, 0, 5000, 600, 600},
        {1000, 600, 200, 5000, 400, 400},
        {1000, 600, 800, 5000, 0, 0},
        {300, 600, 0, 5000, 600, 300},
        {1000, 600, 0, 250, 250, 250},
        {1000, 600, 0, -40, 0, 0},
        {1000, 2147483647, -5, 2147483647, 2147483647, 1000},  // demand - pool saturates
    };
    for (const Case& c : cases) {
        Unit unit("u");
        unit.MirRate().SetRate(8000);
        unit.MirRate().SetCredit(c.mir_credit);
        unit.MirLoop().SetDemand(c.demand);
        unit.SetAvailable(c.pool);
        unit.SelectLoop(kLoopMir);
        EXPECT_EQ(unit.GetPendingDemand(), c.pending) << c.offered << "/" << c.demand;
        EXPECT_EQ(unit.Allocate(c.offered), c.granted) << c.offered << "/" << c.demand;
        // The grant is added to the pool that was there before, so the second row ends at 200 +
        // 400 = 600 and the last one at -5 + 1000 = 995.
        EXPECT_EQ(unit.GetAvailable(), c.pool + c.granted);
    }
}

// The limit in the CIR loop is the smaller of the two credits, never below 0. MIR is unlimited at
// first so that the CIR credit shows through (300, then -20 read as 0); then CIR is set to the
// maximum so that the MIR credit of 90 decides.
TEST(UnitTest, TheCirLimitIsTheCirCreditWithinTheMirCredit)
{
    Unit unit("u");
    unit.CirRate().SetRate(8000);
    unit.MirRate().SetRate(kUnlimitedRate);
    unit.SelectLoop(kLoopCir);
    unit.CirRate().SetCredit(300);
    EXPECT_EQ(unit.GetLimit(), 300);
    unit.CirRate().SetCredit(-20);
    EXPECT_EQ(unit.GetLimit(), 0);
    unit.CirRate().SetCredit(2147483647);
    unit.MirRate().SetRate(8000);
    unit.MirRate().SetCredit(90);
    EXPECT_EQ(unit.GetLimit(), 90);
    // A loop number outside the known ones falls back to the MIR credit for the limit, while
    // demand and key read as 0.
    unit.SelectLoop(7);
    EXPECT_EQ(unit.GetLimit(), 90);
    EXPECT_EQ(unit.GetLoopDemand(), 0);
    EXPECT_EQ(unit.GetKey(), 0u);
}

// One leaf with CIR credit 1000 and MIR credit 2000, from which the tests subtract. The credits
// are set after Configure, because Configure applies the default rates and would undo them.
class ChargeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.AddChild(&leaf);
        leaf.Configure(nullptr);
        leaf.CirRate().SetRate(8000);
        leaf.CirRate().SetCredit(1000);
        leaf.MirRate().SetRate(16000);
        leaf.MirRate().SetCredit(2000);
    }
    // The flag is loaded into the root's parameters although the leaf is the unit charged: legacy
    // fairness is a setting of the parent.
    void Legacy()
    {
        auto group = MakeGroup({{"legacy_fairness", "1"}});
        root.GetGroupParams()->Load(group.get());
    }
    uint32_t Key(int kind) { return leaf.Loop(kind).GetKey(); }

    TestRoot root{"root"};
    // Gives the tests one accessor by loop number. The values 0 and 1 have to agree with kLoopCir
    // and kLoopRt, as any other number selects the MIR loop. The member stands after root, so it
    // is destroyed first.
    struct LoopView : Unit {
        using Unit::Unit;
        LoopCtrl& Loop(int kind)
        {
            return kind == 0 ? CirLoop() : kind == 1 ? RtLoop() : MirLoop();
        }
    } leaf{"leaf"};
};

// At cost 1 the key advances by the amount charged, 0 to 300, and the MIR credit drops from 2000
// to 1700.
TEST_F(ChargeFixture, ChargeInTheBeLoopTouchesOnlyTheBeKeyAndTheMirCredit)
{
    leaf.SelectLoop(kLoopMir);
    leaf.Charge(300);
    EXPECT_EQ(Key(kLoopMir), 300u);
    EXPECT_EQ(Key(kLoopCir), 0u);
    EXPECT_EQ(Key(kLoopRt), 0u);
    EXPECT_EQ(leaf.CirRate().GetCredit(), 1000);
    EXPECT_EQ(leaf.MirRate().GetCredit(), 1700);
}

// The first charge of 100 moves the CIR key alone and takes 100 from both credits. With legacy
// fairness on, the second moves all three keys, so CIR stands at 200 and the others at 100.
TEST_F(ChargeFixture, ChargeInTheCirLoopTakesBothCreditsAndLegacyFairnessAdvancesTheOtherKeys)
{
    leaf.SelectLoop(kLoopCir);
    leaf.Charge(100);
    EXPECT_EQ(Key(kLoopCir), 100u);
    EXPECT_EQ(Key(kLoopRt), 0u);
    EXPECT_EQ(Key(kLoopMir), 0u);
    EXPECT_EQ(leaf.CirRate().GetCredit(), 900);
    EXPECT_EQ(leaf.MirRate().GetCredit(), 1900);

    Legacy();
    leaf.SelectLoop(kLoopCir);
    leaf.Charge(100);
    EXPECT_EQ(Key(kLoopCir), 200u);
    EXPECT_EQ(Key(kLoopRt), 100u);
    EXPECT_EQ(Key(kLoopMir), 100u);
    EXPECT_EQ(leaf.GetKey(), 200u);  // the CIR loop is current again

    // From the RT loop the extra advance reaches the MIR key but not the CIR key: 100 + 50 = 150
    // for RT and MIR, and CIR stays at 200. The RT rate is unlimited, so its credit stays at the
    // maximum.
    leaf.SelectLoop(kLoopRt);
    leaf.Charge(50);
    EXPECT_EQ(Key(kLoopRt), 150u);
    EXPECT_EQ(Key(kLoopMir), 150u);
    EXPECT_EQ(Key(kLoopCir), 200u);
    EXPECT_EQ(leaf.RtRate().GetCredit(), 2147483647);
}

// Two leaves under a root that serves one at a time: the leaf of the higher priority
// group is served first, a leaf without demand not at all.
TEST(UnitTest, RunGroupsServesHigherPriorityGroupsFirst)
{
    TestRoot root("root");
    Unit high("high"), low("low"), idle("idle");
    auto p7 = MakeGroup({{"priority", "7"}});
    high.Configure(p7.get());
    low.Configure(nullptr);
    idle.Configure(nullptr);
    // low is added before high, so being served first can come only from the priority and not from
    // the order of adding.
    root.AddChild(&low);
    root.AddChild(&high);
    root.AddChild(&idle);
    for (Unit* leaf : {&high, &low}) {
        leaf->MirLoop().SetDemand(600);
        leaf->RefillRates();
        leaf->Activate();
    }
    idle.Activate();
    EXPECT_TRUE(high.MirLoop().IsQueued());
    EXPECT_FALSE(idle.MirLoop().IsQueued());
    // Both leaves ask for 600 out of a pool of 1000: high takes its full 600 and low gets the
    // remaining 400, which leaves the root with 0.
    root.SetAvailable(1000);
    root.RunGroups();
    EXPECT_EQ(high.GetAvailable(), 600);
    EXPECT_EQ(low.GetAvailable(), 400);
    EXPECT_EQ(root.GetAvailable(), 0);
    EXPECT_EQ(high.MirLoop().GetKey(), 600u);
    // The threshold of each group was the pool when it ran.
    EXPECT_EQ(root.FindGroup(7)->Table(kLoopMir).GetThreshold(), 1000);
    EXPECT_EQ(root.FindGroup(0)->Table(kLoopMir).GetThreshold(), 400);
}

TEST(UnitTest, CommandWordsAndTheirUsage)
{
    TestRoot root("root");
    Unit child("Voice Gold");
    root.AddChild(&child);
    EXPECT_EQ(
        Say(root, {}),
        "Usage:\tparams|gparams|stats|gstats|status|gstatus|alloc|NMSGQoSstats|debug {level|off}");
    EXPECT_EQ(Say(root, {"bogus"}), Say(root, {}));
    // The arrow hands the words after the child's name to that child. An underscore in the typed
    // name matches a space in the real one, but the length and the case of letters must agree,
    // whereas command words ignore case.
    EXPECT_EQ(Say(root, {"->"}), "Usage:\t-> Child_name <Console Command>");
    EXPECT_EQ(Say(root, {"->", "Voice_Gold", "gparams", "show", "priority"}), "priority = 0\n");
    EXPECT_EQ(Say(root, {"->", "Voice Gold", "gparams", "show", "cost"}), "cost = 1.000000\n");
    EXPECT_EQ(Say(root, {"->", "Voice_Gol"}), "No Child Voice_Gol\n");
    EXPECT_EQ(Say(root, {"->", "voice_gold"}), "No Child voice_gold\n");
    EXPECT_EQ(Say(root, {"->", "Voice_Gold"}), Say(root, {}));
    EXPECT_EQ(Say(root, {"NMSGQOSSTATS"}), "No NMS GQoS stats\n");
    EXPECT_EQ(Say(root, {"params"}), "");
    EXPECT_EQ(Say(root, {"stats"}), "");
    EXPECT_EQ(Say(root, {"status"}), "");
    EXPECT_EQ(Say(root, {"gstats", "show", "num_bonus"}), "num_bonus = 0\n");
    // The set takes effect at once: IsSticky reads the new value without another Configure.
    EXPECT_EQ(Say(root, {"GParams", "set", "sticky_cir_enabled", "1"}).find("unknown"),
              std::string::npos);
    EXPECT_TRUE(root.IsSticky());
}

TEST(UnitTest, StatusAndAllocationPrintTheTree)
{
    TestRoot root("root");
    Unit child("child");
    root.AddChild(&child);
    child.MirRate().SetRate(8000);
    child.MirRate().SetCredit(-12);
    child.MirLoop().SetKey(77);
    // The status text contains each unit's address, which differs from run to run, so the expected
    // text is put together with the same %p format.
    char root_address[32], child_address[32];
    snprintf(root_address, sizeof root_address, "%p", static_cast<void*>(&root));
    snprintf(child_address, sizeof child_address, "%p", static_cast<void*>(&child));
    std::string expected = std::string("root [") + root_address +
                           "] Root[N] Leaf[N] Children[1] Bonus[0] <Lmt, Key> CIR[0, 0] RT[N/A, 0] "
                           "MIR[Unlimited, 0] \n" +
                           " PriGrp(0) - 1 Requesters, CIR_Key[0], RT_Key[0], MIR_Key[0] \n" +
                           "  child [" + child_address +
                           "] Root[N] Leaf[Y] Children[0] Bonus[0] <Lmt, Key> CIR[0, 0] RT[N/A, 0] "
                           "MIR[-12, 77] \n";
    // A fresh unit's MIR rate control is limited with credit 0 until Configure.
    root.MirRate().SetRate(kUnlimitedRate);
    root.MirRate().Refill();
    EXPECT_EQ(Say(root, {"gstatus"}), expected);
    EXPECT_EQ(Say(root, {"alloc"}), "root: Demand[0] RTDemand [0] Allocation[0] Bonus[0] \n"
                                    " child: Demand[0] RTDemand [0] Allocation[0] Bonus[0] \n");
}

TEST(UnitTest, DebugJoinsAndLeavesTheTraceSet)
{
    TestRoot root("root");
    Unit leaf("leaf");
    root.AddChild(&leaf);
    leaf.Configure(nullptr);
    leaf.MirLoop().SetDemand(100);
    leaf.Activate();
    TextSink sink;
    EXPECT_EQ(Say(leaf, {"debug"}, &sink), "");
    EXPECT_FALSE(leaf.IsTraceOn());
    // Both units trace into one sink, which outlives the commands because the text is written
    // later, during RunGroups.
    Say(leaf, {"debug", "5"}, &sink);
    Say(root, {"debug", "7"}, &sink);
    EXPECT_TRUE(leaf.IsTraceOn());
    root.SetAvailable(100);
    root.RunGroups();
    // Key=0 is the key before the grant of 100 is charged to it.
    EXPECT_NE(sink.text.find("\nleaf [Key=0] Allocated 100"), std::string::npos);
    EXPECT_NE(sink.text.find("\n\n[PriGrp(0)] START\n"), std::string::npos);
    Say(leaf, {"debug", "off"}, &sink);
    Say(root, {"debug", "off"}, &sink);
    EXPECT_FALSE(leaf.IsTraceOn());
    EXPECT_FALSE(root.IsTraceOn());
    // Emptying the sink makes the usage text the first thing in it; rfind with position 0 then
    // works as a starts-with check.
    sink.Take();
    Say(leaf, {"debug", "loud"}, &sink);
    EXPECT_EQ(sink.text.rfind("Usage:\t", 0), 0u);
}

// A parameter absent from the new group counts as its default, so dropping cost 2 is a change back
// to 1. A key outside the compared set, such as depth, does not count.
TEST(UnitTest, HasConfigChangedComparesTheSixParameters)
{
    Unit unit("u");
    auto group = MakeGroup({{"cir_bps", "64000"}, {"cost", "2"}});
    unit.Configure(group.get());
    EXPECT_FALSE(unit.HasConfigChanged(group.get()));
    auto other = MakeGroup({{"cir_bps", "64000"}, {"cost", "3"}});
    EXPECT_TRUE(unit.HasConfigChanged(other.get()));
    auto fewer = MakeGroup({{"cir_bps", "64000"}});
    EXPECT_TRUE(unit.HasConfigChanged(fewer.get()));  // cost back to its default
    auto unrelated = MakeGroup({{"cir_bps", "64000"}, {"cost", "2"}, {"depth", "9"}});
    EXPECT_FALSE(unit.HasConfigChanged(unrelated.get()));
}

// The credit of 55 was set after Configure, so finding it in the clone shows that the running
// state is copied and not only the configured rate.
TEST(UnitTest, CloneFromCopiesTablesAndRates)
{
    Unit source("gold");
    auto group = MakeGroup({{"max_bps", "128000"}, {"priority", "4"}});
    source.Configure(group.get());
    source.MirRate().SetCredit(55);
    Unit clone("x");
    clone.CloneFrom(&source);
    EXPECT_STREQ(clone.GetName(), "gold_Clone");
    EXPECT_EQ(clone.GetPriority(), 4u);
    EXPECT_EQ(clone.MirRate().GetRate(), 128000);
    EXPECT_EQ(clone.MirRate().GetCredit(), 55);
}

TEST(UnitTest, DemandsSaturateInsteadOfTurningNegative)
{
    Unit unit("u");
    EXPECT_EQ(unit.GetRtDemand(), 0);  // a new unit asks for nothing
    unit.SetDemand(0);
    EXPECT_EQ(unit.GetDemand(), 0);  // only a negative demand means unlimited
    unit.SetDemand(-1);
    EXPECT_EQ(unit.GetDemand(), 2147483647);
    // 2147483000 + 1000 is 353 past the largest int32_t, so a plain addition would overflow; the
    // sum stops at 2147483647, the same value a negative demand is turned into.
    unit.SetDemand(2147483000);
    unit.AddDemand(1000);
    EXPECT_EQ(unit.GetDemand(), 2147483647);
    unit.SetDemand(10);
    unit.AddDemand(5);
    EXPECT_EQ(unit.GetDemand(), 15);
    unit.SetRtDemand(-7);
    EXPECT_EQ(unit.GetRtDemand(), 2147483647);
}

}  // namespace
