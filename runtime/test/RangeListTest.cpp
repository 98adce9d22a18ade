/*
 * Checks RangeList, a set of integers kept as ordered ranges with both ends included, and the
 * functions that work on it. Tables of cases cover the search for a free value, inserting and
 * removing; one test uses these together to hand out identifiers. Containment, subtraction and
 * stepping through members are compared with plain vectors for every pair of a few shapes. Fill
 * and Read convert between pairs and lists, so the comparisons see the exact split into ranges,
 * not just the members.
 */
#include "runtime/RangeList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

using namespace Corvane;

namespace {

typedef std::vector<std::pair<int, int>> Ranges;

// Appends the ranges as given, so callers pass them in ascending order and without overlap.
void Fill(RangeList& list, const Ranges& ranges)
{
    for (const auto& r : ranges)
        list.AddTail(range_t<int>{r.first, r.second});
}

Ranges Read(const RangeList& list)
{
    Ranges out;
    for (const range_t<int>& r : list)
        out.emplace_back(r.lo, r.hi);
    return out;
}

}  // namespace

TEST(RangeList, FirstFree)
{
    // The result is the lowest value from start upwards that is in no range. With 1-3 and 5-7,
    // start 4 gives 4 itself, while start 5 gives 8. When a range reaches INT_MAX nothing is free
    // above it, and the result is INT_MIN.
    struct Case {
        Ranges ranges;
        int start;
        int expected;
    };
    const Case cases[] = {
        {{}, 1, 1},
        {{{1, 3}}, 1, 4},
        {{{2, 5}}, 1, 1},
        {{{1, 3}, {5, 7}}, 1, 4},
        {{{1, 3}, {5, 7}}, 5, 8},
        {{{1, 3}, {5, 7}}, 4, 4},
        {{{0, 0}, {2, 9}}, 1, 1},
        {{{1, INT_MAX}}, 1, INT_MIN},
    };
    for (const Case& c : cases) {
        RangeList list;
        Fill(list, c.ranges);
        EXPECT_EQ(RangeListFirstFree(list, c.start), c.expected) << "start " << c.start;
    }
}

TEST(RangeList, InsertAndRemove)
{
    // An inserted value joins the ranges it touches: 4 between 1-3 and 5-7 gives 1-7, while 5
    // after 1-3 stays a range of its own. Removing from the middle splits a range, so 1-9 without
    // 5 becomes 1-4 and 6-9, and removing the only value of a range drops it.
    struct Case {
        Ranges before;
        bool insert;
        int value;
        Ranges after;
    };
    const Case cases[] = {
        {{{1, 3}, {5, 7}}, true, 4, {{1, 7}}},
        {{{1, 3}}, true, 0, {{0, 3}}},
        {{{1, 3}}, true, 2, {{1, 3}}},
        {{{1, 3}}, true, 4, {{1, 4}}},
        {{{1, 3}}, true, 5, {{1, 3}, {5, 5}}},
        {{{5, 7}}, true, 2, {{2, 2}, {5, 7}}},
        {{}, true, 9, {{9, 9}}},
        {{{1, 2}, {6, 7}}, true, 4, {{1, 2}, {4, 4}, {6, 7}}},
        {{{1, 2}, {4, 4}, {6, 7}}, true, 5, {{1, 2}, {4, 7}}},
        {{{1, 9}}, false, 5, {{1, 4}, {6, 9}}},
        {{{1, 1}}, false, 1, {}},
        {{{1, 9}}, false, 10, {{1, 9}}},
        {{{1, 9}}, false, 1, {{2, 9}}},
        {{{1, 9}}, false, 9, {{1, 8}}},
        {{{1, 3}, {5, 7}}, false, 4, {{1, 3}, {5, 7}}},
        {{{1, 3}, {5, 7}}, false, 6, {{1, 3}, {5, 5}, {7, 7}}},
        {{}, false, 3, {}},
    };
    for (const Case& c : cases) {
        RangeList list;
        Fill(list, c.before);
        bool ok = c.insert ? RangeListInsert(list, c.value) : RangeListRemove(list, c.value);
        // True even when the list stays as it was, as when 2 is inserted into 1-3, so the result
        // doesn't tell whether anything changed.
        EXPECT_TRUE(ok);
        EXPECT_EQ(Read(list), c.after) << (c.insert ? "insert " : "remove ") << c.value;
    }
}

TEST(RangeList, AllocatesLowestFreeIdentifiers)
{
    RangeList ids;
    for (int expected = 1; expected <= 5; ++expected) {
        int id = RangeListFirstFree(ids, 1);
        EXPECT_EQ(id, expected);
        ASSERT_TRUE(RangeListInsert(ids, id));
    }
    EXPECT_EQ(Read(ids), (Ranges{{1, 5}}));
    // The two removals leave 1, 3 and 5 as separate ranges. Each gap is then handed out again,
    // lowest first, until 1-5 is whole.
    ASSERT_TRUE(RangeListRemove(ids, 2));
    ASSERT_TRUE(RangeListRemove(ids, 4));
    EXPECT_EQ(RangeListFirstFree(ids, 1), 2);
    ASSERT_TRUE(RangeListInsert(ids, 2));
    EXPECT_EQ(RangeListFirstFree(ids, 1), 4);
    ASSERT_TRUE(RangeListInsert(ids, 4));
    EXPECT_EQ(Read(ids), (Ranges{{1, 5}}));
    EXPECT_EQ(RangeListFirstFree(ids, 1), 6);
}

TEST(RangeList, SetOperationsAgainstAModel)
{
    // Every list of ranges within 0..11 drawn from a few shapes, compared with std::set.
    const Ranges shapes[] = {
        {}, {{3, 3}}, {{0, 1}, {3, 3}}, {{2, 5}}, {{0, 11}}, {{1, 2}, {4, 6}, {9, 10}},
        {{5, 5}, {7, 8}}, {{0, 0}, {11, 11}}, {{-1, 0}},
    };
    // Spells out each value; the shapes are in ascending order, so the result is too.
    auto members = [](const Ranges& ranges) {
        std::vector<int> out;
        for (const auto& r : ranges)
            for (int i = r.first; i <= r.second; ++i)
                out.push_back(i);
        return out;
    };
    for (const Ranges& a : shapes) {
        // Each shape also meets itself, where the difference has to be empty.
        for (const Ranges& b : shapes) {
            RangeList la, lb;
            Fill(la, a);
            Fill(lb, b);
            const std::vector<int> ma = members(a), mb = members(b);

            // Works range by range: each range of b has to fit in a single range of a, which is
            // enough because no two ranges of a shape touch. An empty b is contained in any list.
            bool all_inside = true;
            for (const auto& r : b) {
                bool inside = false;
                for (const auto& o : a)
                    inside = inside || (o.first <= r.first && r.second <= o.second);
                all_inside = all_inside && inside;
            }
            // Has to be checked before Subtract, which changes la in place.
            EXPECT_EQ(all_inside, RangeList::Contains(la, lb));

            ASSERT_TRUE(RangeList::Subtract(la, lb));
            std::vector<int> expected;
            for (int m : ma)
                if (std::find(mb.begin(), mb.end(), m) == mb.end())
                    expected.push_back(m);
            std::vector<int> visited;
            int member = 0;
            // NextMember finds the first member at or above from, so going on from member + 1
            // visits each once. The walk starts at -1, the lowest value in the shapes.
            for (int from = -1; la.NextMember(from, &member); from = member + 1)
                visited.push_back(member);
            EXPECT_EQ(expected, members(Read(la)));
            EXPECT_EQ(expected, visited);
            // The result stays ordered and disjoint.
            const Ranges result = Read(la);
            for (size_t i = 1; i < result.size(); ++i)
                EXPECT_LT(result[i - 1].second, result[i].first);
        }
    }
}

TEST(RangeList, NextMemberAndText)
{
    RangeList list;
    EXPECT_EQ("", std::string(list.ToString().Text()));
    int member = 42;
    EXPECT_FALSE(list.NextMember(-1, &member));
    Fill(list, {{0, 1}, {3, 3}});
    // A range of one value prints as that value alone, without a dash.
    EXPECT_EQ("0-1,3", std::string(list.ToString().Text()));
    // 2 lies in the gap, so the search moves on to 3.
    ASSERT_TRUE(list.NextMember(2, &member));
    EXPECT_EQ(3, member);
    EXPECT_FALSE(list.NextMember(4, &member));
    RangeList negative;
    Fill(negative, {{-3, -2}, {7, 9}});
    // In "-3--2" the first dash after the 3 separates the ends and the next is the minus sign of
    // -2.
    EXPECT_EQ("-3--2,7-9", std::string(negative.ToString().Text()));
}
