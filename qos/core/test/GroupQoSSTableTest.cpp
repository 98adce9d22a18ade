/*
 * Exercises STable, which hands out requesters in key order, starting at a running key and going
 * round past 2^32. Small scenarios pin exact keys, warnings and order; long seeded runs drive the
 * table beside a plain list, a multimap table or a second STable and compare the two. The key and
 * the queued flag live in the requester, separately for each loop kind, so table and requester
 * have to agree. A pop leaves the flag set, and the caller must clear it before the requester can
 * be inserted again.
 */
#include "qos/core/GroupQoSSTable.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qos/core/test/FakeRequester.h"
#include "runtime/Saturate.h"

using namespace Corvane;
using namespace Corvane::GroupQoS;

namespace {

// A table of one kind with requesters keyed as given (inserted in that order).
class TableFixture : public ::testing::Test {
protected:
    // The key is set before Insert, which files the entry under it. The loop is picked by the
    // table's kind, so a test that changes the kind has to do so before adding.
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
    // Held by pointer so that a requester keeps its address when the vector grows; the table
    // refers to it by that address.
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
    // A key counts as past when it is below the running key by at most 2147483646, and is then
    // raised to the running key. From 3000000000 down to 100 is 2999999900, so that key is taken
    // as wrapped ahead and kept.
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
    // Insert stops at the queued flag, so the changed key neither adds a second entry nor refiles
    // the first.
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
    // The first key at or after 12 is 20. From 21 there is none, so the search starts over at the
    // smallest, 5, and the running key follows it down.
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
    // Keys 10 and 10 leave together, and the gap is 30 - 10 = 20. The weights are inverse costs:
    // 1/1 + 1/4 = 1.25.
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

    // An empty table still writes both outputs, so the values of the previous call do not linger.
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

    // The entry is still filed under 10 while the requester now says 77. The lookup by key misses,
    // and the table falls back to searching all entries, which it reports with a warning.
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
    // The old entry at 900000 has to go before the new one at 50 is made; a leftover would be
    // popped later as a second "far".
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
    // The key moves by bytes x cost and may lead the running key by at most cost x threshold, 1600
    // here at cost 1. In the wrapped case 4294967000 + 1600 - 2^32 = 1304. At cost 1e7 the limit
    // saturates at 2147483647, so a lead of 1000000000 passes.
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
            // The warning text for kLoopMir says BE.
            EXPECT_EQ(requester.warnings[0], "BE key adjust exceed threshold");
        }
        // A requester that was not queued before the update is not queued by it.
        EXPECT_TRUE(fresh.IsEmpty());
    }
}

TEST_F(TableFixture, UpdateOfAQueuedRequesterPutsItBackUnderItsNewKey)
{
    FakeRequester* a = Add("a", 100);
    Add("b", 150);
    // The key goes from 100 to 200, so the entry must be refiled behind b at 150; left under the
    // old key it would pop first.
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
    // Pruning stops at the first requester with demand and leaves it queued. The running key moves
    // to that requester's key, 3, as if it had been popped and put back.
    table.Prune();
    EXPECT_EQ(table.GetCount(), 1);
    EXPECT_FALSE(a->Loop(kLoopCir).IsQueued());
    EXPECT_FALSE(b->Loop(kLoopCir).IsQueued());
    EXPECT_TRUE(c->Loop(kLoopCir).IsQueued());
    EXPECT_EQ(table.GetRunningKey(), 3u);
}

TEST_F(TableFixture, DumpListsEntriesInKeyOrder)
{
    // Set before the adds, because Add writes the key into the loop of the table's current kind.
    table.SetKind(kLoopRt);
    Add("x", 20);
    Add("y", 7);
    // Each entry shows the key it is filed under, the name, and in brackets the key the requester
    // holds now.
    EXPECT_EQ(std::string(table.Dump().Text()),
              "\nRT table with running key 0\n7: y [7] 20: x [20] \n");
    // A kind outside the known loops prints as UNKNOWN, and an empty table still prints its header
    // and closing line break.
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
    // Only 296 below 2^32, so keys soon fall on both sides of the wrap.
    uint32_t running = 4294967000u;
    table.SetRunningKey(running);
    long arrival = 0;
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    auto model_insert = [&](FakeRequester* r, uint32_t key) {
        // The same repair as the table's: a key slightly in the past is raised to the running key.
        // Without it the model would order such entries differently.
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
            // Gives keys from 1000 behind to 999 ahead of the running key; the unsigned arithmetic
            // wraps by itself.
            uint32_t key = running + (next() % 2000) - 1000;
            if (model_find(r) >= 0)
                break;  // queued: a key is never changed behind the table
            model_insert(r, key);
            r->Loop(kLoopCir).SetKey(key);
            table.Insert(r);
            break;
        }
        case 1: {
            // Activation moves a queued requester rather than adding it twice, so its old model
            // entry goes first. The new arrival number puts it behind others with the same key.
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
            // The first pass looks only at keys from the running key on. The second, reached when
            // the first finds nothing, takes the smallest key of all, which is the wrap.
            for (int pass = 0; pass < 2 && best < 0; ++pass)
                for (size_t i = 0; i < model.size(); ++i) {
                    if (pass == 0 && model[i].key < running)
                        continue;
                    // Among equal keys the earliest arrival wins.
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
            // PopNext leaves the flag set. If it stayed so, the table would ignore the next insert
            // of this requester while the model accepted it.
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
        // A third of the rounds work near the top of the 32-bit range, the others start between 0
        // and 7.
        const uint32_t running = round % 3 == 0 ? 4294967290u : next() % 8;
        fast.SetRunningKey(running);
        slow.SetRunningKey(running);
        const int n = 1 + static_cast<int>(next() % 6);
        for (int i = 0; i < n; ++i) {
            const uint32_t key = running + next() % 4;  // equal keys are common
            const int32_t wanted = next() % 3 == 0 ? 0 : 5;
            // Each side gets its own twin, since key and flag live in the requester and one object
            // could not be queued in both tables.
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
                // Putting it back files it behind others with its key: with a and b both at 5 and
                // both wanting bytes, popping and inserting a leaves b, a. The direct form has to
                // produce the same order.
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
        // Draining both sides compares the order of the entries, which the counts and flags above
        // cannot show.
        while (!slow.IsEmpty()) {
            Requester* a = fast.PopNext();
            Requester* b = slow.PopNext();
            ASSERT_NE(a, nullptr);
            ASSERT_STREQ(a->GetName(), b->GetName()) << "round " << round;
            ASSERT_EQ(fast.GetRunningKey(), slow.GetRunningKey());
        }
        // The loop ends with the slow side, so an extra entry in the fast one would only show
        // here.
        ASSERT_TRUE(fast.IsEmpty());
    }
}

// A long run of pops and inserts among many equal keys keeps every entry and the order in
// which equal keys went in.
TEST(STableModelTest, ARotationOfEqualKeysKeepsEveryEntryAndTheirOrder)
{
    std::vector<std::unique_ptr<FakeRequester>> pool;
    STable table;
    for (int i = 0; i < 10; ++i) {
        pool.push_back(std::make_unique<FakeRequester>("r" + std::to_string(i)));
        // With one key shared by all ten, the running key stays at 100 and only the insertion
        // order decides who leaves.
        pool.back()->Loop(kLoopCir).SetKey(100);
        table.Insert(pool.back().get());
    }
    for (int turn = 0; turn < 50; ++turn) {
        std::vector<Requester*> out;
        for (int i = 0; i < 7; ++i) {
            out.push_back(table.PopNext());
            // Insert skips a requester whose flag is set, so without this the seven would be lost
            // to the table.
            out.back()->SetQueued(false);
        }
        // After the first turn the order is r7, r8, r9, r0 to r6.
        for (Requester* r : out)
            table.Insert(r);  // behind the three left, in the order taken
        ASSERT_EQ(table.GetCount(), 10);
    }
    // 50 turns of moving the first 7 of 10 to the back: a rotation by 350 % 10 = 0.
    for (int i = 0; i < 10; ++i)
        EXPECT_STREQ(table.PopNext()->GetName(), ("r" + std::to_string(i)).c_str());
    EXPECT_TRUE(table.IsEmpty());
}

namespace {

// The table as it was before its entries moved to a sorted array: a multimap from key to
// requester, the reference for the differential test below. Only the operations differ
// from STable's; warnings and texts are the same.
class MultimapTable {
public:
    explicit MultimapTable(int kind) : m_kind(kind) {}

    void Insert(Requester* requester)
    {
        // The flag and key calls that follow act on the selected loop, so each operation selects
        // its own kind first.
        requester->SelectLoop(m_kind);
        if (requester->IsQueued())
            return;
        requester->SetQueued(true);
        uint32_t key = requester->GetKey();
        // With the running key at 4294967290, a key of 4 is 4294967286 below it, too far to be
        // late, so it counts as wrapped ahead. A key of 4294967280 is 10 behind and gets repaired.
        if (key < m_running_key && m_running_key - key <= 2147483646u) {
            requester->AddWarning(
                string::Format("%s key sanity check fail when insert", KindText(m_kind)).Text());
            // The requester's key is repaired together with the filed one; if they differed,
            // Remove would miss the entry by key.
            requester->SetKey(m_running_key);
            key = m_running_key;
        }
        // A multimap puts a new entry after those with an equal key, which gives first in, first
        // out among sharers.
        m_entries.insert(Entries::value_type(key, requester));
    }
    Requester* PopNext()
    {
        Entries::iterator it = NextEntry();
        if (it == m_entries.end())
            return nullptr;
        Requester* requester = it->second;
        m_entries.erase(it);
        requester->SelectLoop(m_kind);
        // Taken from the requester, not from the erased entry. The two differ when the key was
        // changed while queued, and the running key then follows the newer value.
        m_running_key = requester->GetKey();
        return requester;
    }
    void PopEqualKeys(Dlist<Requester*>& list, uint32_t* gap, double* weight_sum)
    {
        list.Clear();
        // The values reported when the table is empty; this gap is also reported when no larger
        // key follows.
        uint32_t found_gap = 2147483647u;
        double weights = 0.0;
        Entries::iterator it = NextEntry();
        if (it != m_entries.end()) {
            uint32_t first_key = it->first;
            while (it != m_entries.end()) {
                if (it->first != first_key) {
                    // The walk goes upward through sorted keys, so this difference cannot wrap.
                    found_gap = it->first - first_key;
                    break;
                }
                Requester* requester = it->second;
                list.AddTail(requester);
                double cost = requester->GetCost();
                // A cost of zero or less adds no weight, which avoids dividing by zero.
                if (cost > 0.0)
                    weights += 1.0 / cost;
                it = m_entries.erase(it);
            }
        }
        // Only the first sharer gets its loop selected here, so a caller that clears flags has to
        // select the loop on each one itself.
        if (!list.IsEmpty()) {
            Requester* first = list.First()->Value();
            first->SelectLoop(m_kind);
            m_running_key = first->GetKey();
        }
        *gap = found_gap;
        *weight_sum = weights;
    }
    void Remove(Requester* requester)
    {
        requester->SelectLoop(m_kind);
        if (!requester->IsQueued())
            return;
        // Cleared before the search, so the requester counts as not queued whether or not an entry
        // turns up.
        requester->SetQueued(false);
        auto range = m_entries.equal_range(requester->GetKey());
        // Sharers of a key are told apart by address; removing by key alone would drop them all.
        for (Entries::iterator it = range.first; it != range.second; ++it)
            if (it->second == requester) {
                m_entries.erase(it);
                return;
            }
        // Reached when the key was changed while queued: the entry is still there, but under the
        // old key.
        for (Entries::iterator it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->second == requester) {
                requester->AddWarning(
                    string::Format("Remove from %s loop search whole map", KindText(m_kind))
                        .Text());
                m_entries.erase(it);
                return;
            }
    }
    void Activate(Requester* requester)
    {
        Remove(requester);
        requester->SetQueued(false);
        // Must come after Remove, which looks the entry up by the old key; the other way round it
        // would search the whole map and warn.
        requester->SetKey(m_running_key);
        Insert(requester);
    }
    void Update(Requester* requester, int32_t bytes)
    {
        requester->SelectLoop(m_kind);
        bool was_queued = requester->IsQueued();
        // The entry comes out before its key advances, because afterwards it could no longer be
        // found by key.
        if (was_queued)
            Remove(requester);
        requester->AdvanceKey(bytes);
        // A costly requester may run further ahead: cost 2 with a threshold of 1600 allows 3200.
        // The cast saturates where the product exceeds 32 bits.
        int32_t limit = SaturatingCast<int32_t>(requester->GetCost() * m_threshold);
        // The signed difference measures across the wrap: key 200 with a running key of 4294967000
        // is 496 ahead. A key that is behind gives a negative number and is not clamped.
        int32_t ahead = static_cast<int32_t>(requester->GetKey() - m_running_key);
        if (ahead > limit) {
            requester->AddWarning(
                string::Format("%s key adjust exceed threshold", KindText(m_kind)).Text());
            requester->SetKey(m_running_key + static_cast<uint32_t>(limit));
        }
        if (was_queued)
            Insert(requester);
    }
    // Pop and insert again, the form Prune had before its shortcut.
    void Prune()
    {
        // Each pop moves the running key, so when nobody has demand the table ends empty with the
        // running key at the last requester dropped.
        while (!m_entries.empty()) {
            Requester* requester = PopNext();
            requester->SetQueued(false);
            if (requester->GetPendingDemand() > 0) {
                Insert(requester);
                return;
            }
        }
    }
    std::string Dump()
    {
        string text =
            string::Format("\n%s table with running key %u\n", KindText(m_kind), m_running_key);
        for (const Entries::value_type& entry : m_entries) {
            entry.second->SelectLoop(m_kind);
            // Showing the filed key beside the requester's own makes a moved key visible, as in
            // "10: r1 [77]".
            text.AppendFormat("%u: %s [%u] ", entry.first, entry.second->GetName(),
                              entry.second->GetKey());
        }
        text.AppendFormat("\n");
        return text.Text();
    }
    bool Holds(const Requester* requester) const
    {
        // Goes by the entries and not by the flag, since a popped requester may still have its
        // flag set.
        for (const Entries::value_type& entry : m_entries)
            if (entry.second == requester)
                return true;
        return false;
    }

    int GetCount() const { return static_cast<int>(m_entries.size()); }
    bool IsEmpty() const { return m_entries.empty(); }
    uint32_t GetRunningKey() const { return m_running_key; }
    void SetRunningKey(uint32_t key) { m_running_key = key; }
    void SetThreshold(int32_t bytes) { m_threshold = bytes; }

private:
    using Entries = std::multimap<uint32_t, Requester*>;
    Entries::iterator NextEntry()
    {
        if (m_entries.empty())
            return m_entries.end();
        // Nothing at or after the running key means the search goes round to the smallest key; the
        // map is not empty here, so begin() is a real entry.
        Entries::iterator it = m_entries.lower_bound(m_running_key);
        return it != m_entries.end() ? it : m_entries.begin();
    }

    Entries m_entries;
    int m_kind;
    uint32_t m_running_key = 0;
    int32_t m_threshold = STable::kDefaultThreshold;
};

// The two sides hold different twin objects, so lists are compared by name and order instead of by
// address.
std::string Names(const Dlist<Requester*>& list)
{
    std::string names;
    for (Requester* requester : list)
        names += std::string(requester->GetName()) + " ";
    return names;
}

}  // namespace

// The table against its former multimap form, on twin requesters (one set per side) over
// many random runs of every operation, keys bunched near the running key (many equal) and
// across the 32-bit wrap, keys changed behind the table now and then (the whole-table
// search), demands and costs varied: after each step the same results, running key, count,
// entries in order (Dump), queued flags, keys and warnings.
TEST(STableModelTest, AgreesWithTheMultimapTableOverRandomRuns)
{
    uint32_t seed = 20240229;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int run = 0; run < 400; ++run) {
        const int kind = static_cast<int>(next() % kLoopCount);
        const int count = 1 + static_cast<int>(next() % 12);
        const uint32_t start = run % 4 == 0 ? 4294967000u : next();
        const uint32_t spread = run % 3 == 0 ? 4 : 3000;  // few distinct keys, or many
        STable table;
        MultimapTable model(kind);
        table.SetKind(kind);
        table.SetRunningKey(start);
        model.SetRunningKey(start);
        const int32_t threshold = 50 + static_cast<int32_t>(next() % 3000);
        table.SetThreshold(threshold);
        model.SetThreshold(threshold);
        std::vector<std::unique_ptr<FakeRequester>> mine, theirs;
        for (int i = 0; i < count; ++i) {
            // About a quarter of the requesters get a cost from 0.25 to 3.0 in steps of 0.25,
            // which varies both the weights and the lead allowed in Update.
            const double cost = (next() % 4 == 0) ? 0.25 * (1 + next() % 12) : 1.0;
            mine.push_back(std::make_unique<FakeRequester>("r" + std::to_string(i), cost));
            theirs.push_back(std::make_unique<FakeRequester>("r" + std::to_string(i), cost));
        }
        for (int step = 0; step < 300; ++step) {
            const size_t i = next() % static_cast<size_t>(count);
            FakeRequester* a = mine[i].get();
            FakeRequester* b = theirs[i].get();
            const uint32_t running = table.GetRunningKey();
            const uint32_t op = next() % 10;
            std::string what;
            switch (op) {
            case 0:
            case 1: {  // insert at a key near the running key, some in the past
                // With a spread of 3000 the key lies from 750 behind to 2249 ahead; with 4, from 1
                // behind to 2 ahead, so equal keys are frequent.
                const uint32_t key = running + next() % spread - spread / 4;
                // A queued twin keeps its key, so the insert is a plain no-op; stale keys are left
                // to the separate operation below.
                for (FakeRequester* r : {a, b})
                    if (!r->Loop(kind).IsQueued())
                        r->Loop(kind).SetKey(key);
                table.Insert(a);
                model.Insert(b);
                break;
            }
            case 2: {
                Requester* x = table.PopNext();
                Requester* y = model.PopNext();
                what = std::string(x ? x->GetName() : "-") + " / " + (y ? y->GetName() : "-");
                // Both sides must run empty at the same step, which also makes the use of y below
                // valid whenever x is set.
                ASSERT_EQ(x == nullptr, y == nullptr) << what;
                if (x) {
                    ASSERT_STREQ(x->GetName(), y->GetName());
                    x->SetQueued(false);
                    y->SetQueued(false);
                }
                break;
            }
            case 3: {
                Dlist<Requester*> x, y;
                // The outputs start with different values on each side, so one that was left
                // unwritten cannot pass as equal.
                uint32_t gap_x = 1, gap_y = 2;
                double sum_x = -1.0, sum_y = -2.0;
                table.PopEqualKeys(x, &gap_x, &sum_x);
                model.PopEqualKeys(y, &gap_y, &sum_y);
                ASSERT_EQ(Names(x), Names(y));
                ASSERT_EQ(gap_x, gap_y);
                // Exact equality of doubles holds only if both sides add the same weights in the
                // same order.
                ASSERT_EQ(sum_x, sum_y);
                for (Dlist<Requester*>* list : {&x, &y})
                    for (Requester* r : *list) {
                        // The flag belongs to a loop, so the right one has to be selected before
                        // clearing it.
                        r->SelectLoop(kind);
                        r->SetQueued(false);
                    }
                break;
            }
            case 4:
                if (next() % 2) {
                    table.Remove(a);
                } else {
                    // Another loop is selected on purpose: SelectAndRemove has to switch to the
                    // table's own kind before it looks at flag and key.
                    a->SelectLoop((kind + 1) % kLoopCount);
                    table.SelectAndRemove(a);
                }
                model.Remove(b);
                break;
            case 5:
                table.Activate(a);
                model.Activate(b);
                break;
            case 6: {
                // Up to 3999 bytes against thresholds of 50 to 3049, so leads fall on both sides
                // of the limit.
                const int32_t bytes = static_cast<int32_t>(next() % 4000);
                table.Update(a, bytes);
                model.Update(b, bytes);
                break;
            }
            case 7: {
                for (auto* side : {&mine, &theirs})
                    for (int j = 0; j < count; ++j)
                        (*side)[j]->wanted = static_cast<int32_t>((seed >> j) % 3 == 0 ? 0 : 7);
                next();
                table.Prune();
                model.Prune();
                break;
            }
            case 8:  // a key moved behind the table's back
                if (next() % 4 == 0) {
                    // If the requester is queued, its entry stays under the old key. Later
                    // removals, activations and updates then take the whole-table search, and
                    // their warnings are compared too.
                    const uint32_t key = running + next() % spread;
                    a->Loop(kind).SetKey(key);
                    b->Loop(kind).SetKey(key);
                }
                break;
            default:
                ASSERT_EQ(table.Holds(a), model.Holds(b));
                break;
            }
            ASSERT_EQ(table.GetRunningKey(), model.GetRunningKey())
                << "run " << run << " step " << step;
            ASSERT_EQ(table.GetCount(), model.GetCount()) << "run " << run << " step " << step;
            // The dump covers the filed keys and the order of the entries, so a misfiled entry
            // shows at the step that caused it.
            ASSERT_EQ(std::string(table.Dump().Text()), model.Dump())
                << "run " << run << " step " << step << " op " << op;
            for (int j = 0; j < count; ++j) {
                // The loops of the other kinds are compared as well, so a write to the wrong loop
                // would be noticed.
                for (int k = 0; k < kLoopCount; ++k) {
                    ASSERT_EQ(mine[j]->Loop(k).IsQueued(), theirs[j]->Loop(k).IsQueued());
                    ASSERT_EQ(mine[j]->Loop(k).GetKey(), theirs[j]->Loop(k).GetKey());
                }
                ASSERT_EQ(mine[j]->warnings, theirs[j]->warnings)
                    << "run " << run << " step " << step << " op " << op;
            }
        }
    }
}
