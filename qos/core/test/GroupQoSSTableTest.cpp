#include "qos/core/GroupQoSSTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qos/core/test/FakeRequester.h"

using namespace Corvane;
using namespace Corvane::GroupQoS;

namespace {

// A table of one kind with requesters keyed as given (inserted in that order).
class TableFixture : public ::testing::Test {
protected:
    FakeRequester* Add(const std::string& name, uint32_t key, double cost = 1.0)
    {
        requesters.push_back(std::make_unique<FakeRequester>(name, cost));
        FakeRequester* requester = requesters.back().get();
        requester->Loop(table.GetKind()).SetKey(key);
        table.Insert(requester);
        return requester;
    }
    std::string PopName()
    {
        Requester* requester = table.PopNext();
        return requester ? requester->GetName() : "(none)";
    }

    STable table;
    std::vector<std::unique_ptr<FakeRequester>> requesters;
};

TEST_F(TableFixture, InsertRepairsAKeyInThePastButKeepsOneThatWrappedAhead)
{
    struct Case {
        uint32_t running;
        uint32_t key;
        uint32_t kept;
        bool warned;
    } cases[] = {
        {1000, 900, 1000, true},
        {1000, 1000, 1000, false},
        {1000, 5000, 5000, false},
        {3000000000u, 100, 100, false},       // far below: wrapped ahead
        {2147483647u, 1, 2147483647u, true},  // 2147483646 behind
        {2147483648u, 0, 0, false},           // 2147483648 behind
    };
    for (const Case& c : cases) {
        STable fresh;
        fresh.SetRunningKey(c.running);
        FakeRequester requester("r");
        requester.Loop(kLoopCir).SetKey(c.key);
        fresh.Insert(&requester);
        EXPECT_TRUE(requester.Loop(kLoopCir).IsQueued());
        EXPECT_EQ(requester.Loop(kLoopCir).GetKey(), c.kept) << c.running << " " << c.key;
        if (c.warned)
            EXPECT_EQ(requester.warnings,
                      std::vector<std::string>{"CIR key sanity check fail when insert"});
        else
            EXPECT_TRUE(requester.warnings.empty()) << c.running << " " << c.key;
    }
}

TEST_F(TableFixture, InsertOfAQueuedRequesterChangesNothing)
{
    FakeRequester* a = Add("a", 10);
    a->Loop(kLoopCir).SetKey(99);  // changed behind the table's back
    table.Insert(a);
    EXPECT_EQ(table.GetCount(), 1);
}

TEST_F(TableFixture, PopNextTakesTheFirstKeyAtOrAfterTheRunningKeyAndWraps)
{
    Add("k5", 5);
    Add("k10a", 10);
    Add("k10b", 10);
    Add("k20", 20);
    table.SetRunningKey(12);
    EXPECT_EQ(PopName(), "k20");
    EXPECT_EQ(table.GetRunningKey(), 20u);
    table.SetRunningKey(21);
    EXPECT_EQ(PopName(), "k5");
    EXPECT_EQ(table.GetRunningKey(), 5u);
    // Equal keys leave in insertion order; the flag stays set for the caller to clear.
    EXPECT_EQ(PopName(), "k10a");
    EXPECT_TRUE(requesters[1]->Loop(kLoopCir).IsQueued());
    EXPECT_EQ(PopName(), "k10b");
    EXPECT_EQ(PopName(), "(none)");
}

TEST_F(TableFixture, PopEqualKeysTakesTheSharersAndTheGapToTheNextKey)
{
    Add("a", 10, 1.0);
    Add("b", 10, 4.0);
    Add("c", 30);
    Dlist<Requester*> list;
    uint32_t gap = 0;
    double weights = 0.0;
    table.PopEqualKeys(list, &gap, &weights);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_STREQ(list.First()->Value()->GetName(), "a");
    EXPECT_EQ(gap, 20u);
    EXPECT_DOUBLE_EQ(weights, 1.25);
    EXPECT_EQ(table.GetRunningKey(), 10u);
    EXPECT_EQ(table.GetCount(), 1);

    // The walk does not wrap: from the largest key there is no next key.
    table.PopEqualKeys(list, &gap, &weights);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(gap, 2147483647u);
    EXPECT_EQ(table.GetRunningKey(), 30u);

    table.PopEqualKeys(list, &gap, &weights);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(gap, 2147483647u);
    EXPECT_EQ(weights, 0.0);
}

TEST_F(TableFixture, RemoveFindsAnEntryWhoseKeyMovedAndWarns)
{
    FakeRequester* a = Add("a", 10);
    FakeRequester* b = Add("b", 10);
    table.Remove(a);
    EXPECT_FALSE(a->Loop(kLoopCir).IsQueued());
    EXPECT_TRUE(a->warnings.empty());
    EXPECT_FALSE(table.Holds(a));

    b->Loop(kLoopCir).SetKey(77);
    table.Remove(b);
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_EQ(b->warnings, std::vector<std::string>{"Remove from CIR loop search whole map"});

    // Not queued: nothing at all.
    table.Remove(b);
    EXPECT_EQ(b->warnings.size(), 1u);
}

TEST_F(TableFixture, ActivateStartsAtTheRunningKeyAndNeverDoublesAnEntry)
{
    FakeRequester* far = Add("far", 900000);
    table.SetRunningKey(50);
    table.Activate(far);
    EXPECT_EQ(table.GetCount(), 1);
    EXPECT_EQ(far->Loop(kLoopCir).GetKey(), 50u);
    EXPECT_EQ(PopName(), "far");
    EXPECT_TRUE(table.IsEmpty());
}

TEST_F(TableFixture, UpdateClampsAKeyRunningTooFarAheadAlsoAcrossTheWrap)
{
    struct Case {
        uint32_t running;
        uint32_t key;
        int32_t bytes;
        double cost;
        uint32_t expected;
        bool warned;
    } cases[] = {
        {0, 1500, 500, 1.0, 1600, true},
        {0, 1000, 500, 1.0, 1500, false},
        {0, 1000, 600, 1.0, 1600, false},  // exactly at the limit
        {4294967000u, 4294967000u, 200, 1.0, 4294967200u, false},
        {4294967000u, 4294967000u, 2000, 1.0, 1304, true},  // limit wraps past 2^32
        {0, 0, 100, 2.0, 200, false},
        {0, 0, 100, 1e7, 1000000000u, false},  // cost x threshold saturates
    };
    for (const Case& c : cases) {
        STable fresh;
        fresh.SetKind(kLoopMir);
        fresh.SetRunningKey(c.running);
        FakeRequester requester("r", c.cost);
        requester.Loop(kLoopMir).SetKey(c.key);
        fresh.Update(&requester, c.bytes);
        EXPECT_EQ(requester.Loop(kLoopMir).GetKey(), c.expected) << c.running << "+" << c.bytes;
        EXPECT_EQ(requester.warnings.size(), c.warned ? 1u : 0u) << c.running << "+" << c.bytes;
        if (c.warned) {
            EXPECT_EQ(requester.warnings[0], "BE key adjust exceed threshold");
        }
        EXPECT_TRUE(fresh.IsEmpty());
    }
}

TEST_F(TableFixture, UpdateOfAQueuedRequesterPutsItBackUnderItsNewKey)
{
    FakeRequester* a = Add("a", 100);
    Add("b", 150);
    table.Update(a, 100);
    EXPECT_TRUE(a->Loop(kLoopCir).IsQueued());
    EXPECT_EQ(PopName(), "b");
    EXPECT_EQ(PopName(), "a");
}

TEST_F(TableFixture, PruneDropsTheFrontWithoutDemand)
{
    FakeRequester* a = Add("a", 1);
    FakeRequester* b = Add("b", 2);
    FakeRequester* c = Add("c", 3);
    a->wanted = 0;
    b->wanted = 0;
    c->wanted = 10;
    table.Prune();
    EXPECT_EQ(table.GetCount(), 1);
    EXPECT_FALSE(a->Loop(kLoopCir).IsQueued());
    EXPECT_FALSE(b->Loop(kLoopCir).IsQueued());
    EXPECT_TRUE(c->Loop(kLoopCir).IsQueued());
    EXPECT_EQ(table.GetRunningKey(), 3u);
}

TEST_F(TableFixture, DumpListsEntriesInKeyOrder)
{
    table.SetKind(kLoopRt);
    Add("x", 20);
    Add("y", 7);
    EXPECT_EQ(std::string(table.Dump().Text()),
              "\nRT table with running key 0\n7: y [7] 20: x [20] \n");
    table.SetKind(9);
    table.Clear();
    EXPECT_EQ(std::string(table.Dump().Text()), "\nUNKNOWN table with running key 0\n\n");
}

}  // namespace

// The table against a plain model: a list of (key, arrival) pairs searched by hand, over a
// long random run of inserts, activations, removals and pops near the 32-bit wrap.
TEST(STableModelTest, AgreesWithAPlainListOverARandomRun)
{
    struct Entry {
        uint32_t key;
        long arrival;
        FakeRequester* requester;
    };
    std::vector<std::unique_ptr<FakeRequester>> pool;
    for (int i = 0; i < 8; ++i)
        pool.push_back(std::make_unique<FakeRequester>("r" + std::to_string(i)));
    STable table;
    std::vector<Entry> model;
    uint32_t running = 4294967000u;
    table.SetRunningKey(running);
    long arrival = 0;
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    auto model_insert = [&](FakeRequester* r, uint32_t key) {
        if (key < running && running - key <= 2147483646u)
            key = running;
        model.push_back({key, arrival++, r});
    };
    auto model_find = [&](FakeRequester* r) {
        for (size_t i = 0; i < model.size(); ++i)
            if (model[i].requester == r)
                return static_cast<int>(i);
        return -1;
    };
    for (int step = 0; step < 20000; ++step) {
        FakeRequester* r = pool[next() % pool.size()].get();
        switch (next() % 4) {
        case 0: {  // insert with a key near the running key
            uint32_t key = running + (next() % 2000) - 1000;
            if (model_find(r) >= 0)
                break;  // queued: a key is never changed behind the table
            model_insert(r, key);
            r->Loop(kLoopCir).SetKey(key);
            table.Insert(r);
            break;
        }
        case 1: {
            int at = model_find(r);
            if (at >= 0)
                model.erase(model.begin() + at);
            model_insert(r, running);
            table.Activate(r);
            break;
        }
        case 2: {
            int at = model_find(r);
            if (at >= 0)
                model.erase(model.begin() + at);
            table.Remove(r);
            break;
        }
        default: {
            int best = -1;
            for (int pass = 0; pass < 2 && best < 0; ++pass)
                for (size_t i = 0; i < model.size(); ++i) {
                    if (pass == 0 && model[i].key < running)
                        continue;
                    if (best < 0 || model[i].key < model[best].key ||
                        (model[i].key == model[best].key && model[i].arrival < model[best].arrival))
                        best = static_cast<int>(i);
                }
            Requester* popped = table.PopNext();
            if (best < 0) {
                ASSERT_EQ(popped, nullptr) << "step " << step;
                break;
            }
            ASSERT_EQ(popped, model[best].requester) << "step " << step;
            running = model[best].key;
            model.erase(model.begin() + best);
            popped->SetQueued(false);
            break;
        }
        }
        ASSERT_EQ(table.GetCount(), static_cast<int>(model.size())) << "step " << step;
        ASSERT_EQ(table.GetRunningKey(), running) << "step " << step;
    }
}

// Prune against the formula it had before its shortcut (every front entry popped, its flag
// cleared, and the first one with demand inserted again), on pairs of equal tables over
// random keys (many equal) and demands: the same entries, order, flags and running key.
TEST(STableModelTest, PruneAgreesWithPopAndInsertAgain)
{
    uint32_t seed = 777;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::unique_ptr<FakeRequester>> mine, theirs;
        STable fast, slow;
        const uint32_t running = round % 3 == 0 ? 4294967290u : next() % 8;
        fast.SetRunningKey(running);
        slow.SetRunningKey(running);
        const int n = 1 + static_cast<int>(next() % 6);
        for (int i = 0; i < n; ++i) {
            const uint32_t key = running + next() % 4;  // equal keys are common
            const int32_t wanted = next() % 3 == 0 ? 0 : 5;
            for (auto* side : {&mine, &theirs}) {
                side->push_back(std::make_unique<FakeRequester>("r" + std::to_string(i)));
                side->back()->wanted = wanted;
                side->back()->Loop(kLoopCir).SetKey(key);
            }
            fast.Insert(mine.back().get());
            slow.Insert(theirs.back().get());
        }
        // Pops happen between prunes in a pull: one first, now and then.
        if (next() % 2) {
            if (Requester* r = fast.PopNext())
                r->SetQueued(false);
            if (Requester* r = slow.PopNext())
                r->SetQueued(false);
        }
        fast.Prune();
        while (!slow.IsEmpty()) {
            Requester* requester = slow.PopNext();
            requester->SetQueued(false);
            if (requester->GetPendingDemand() > 0) {
                slow.Insert(requester);
                break;
            }
        }
        ASSERT_EQ(fast.GetRunningKey(), slow.GetRunningKey()) << "round " << round;
        ASSERT_EQ(fast.GetCount(), slow.GetCount()) << "round " << round;
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(mine[i]->Loop(kLoopCir).IsQueued(), theirs[i]->Loop(kLoopCir).IsQueued())
                << "round " << round << " r" << i;
            ASSERT_EQ(mine[i]->Loop(kLoopCir).GetKey(), theirs[i]->Loop(kLoopCir).GetKey());
            ASSERT_EQ(mine[i]->warnings, theirs[i]->warnings);
        }
        while (!slow.IsEmpty()) {
            Requester* a = fast.PopNext();
            Requester* b = slow.PopNext();
            ASSERT_NE(a, nullptr);
            ASSERT_STREQ(a->GetName(), b->GetName()) << "round " << round;
            ASSERT_EQ(fast.GetRunningKey(), slow.GetRunningKey());
        }
        ASSERT_TRUE(fast.IsEmpty());
    }
}

// Entries taken out keep their nodes for later insertions; a long run of pops and inserts
// with more entries than nodes kept keeps every entry and the order of equal keys.
TEST(STableModelTest, ReusedNodesKeepEveryEntryAndTheOrderOfEqualKeys)
{
    std::vector<std::unique_ptr<FakeRequester>> pool;
    STable table;
    for (int i = 0; i < 10; ++i) {
        pool.push_back(std::make_unique<FakeRequester>("r" + std::to_string(i)));
        pool.back()->Loop(kLoopCir).SetKey(100);
        table.Insert(pool.back().get());
    }
    for (int turn = 0; turn < 50; ++turn) {
        std::vector<Requester*> out;
        for (int i = 0; i < 7; ++i) {
            out.push_back(table.PopNext());
            out.back()->SetQueued(false);
        }
        for (Requester* r : out)
            table.Insert(r);  // behind the three left, in the order taken
        ASSERT_EQ(table.GetCount(), 10);
    }
    // 50 turns of moving the first 7 of 10 to the back: a rotation by 350 % 10 = 0.
    for (int i = 0; i < 10; ++i)
        EXPECT_STREQ(table.PopNext()->GetName(), ("r" + std::to_string(i)).c_str());
    EXPECT_TRUE(table.IsEmpty());
}
