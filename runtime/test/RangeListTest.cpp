#include "runtime/RangeList.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

using namespace Corvane;

namespace {

typedef std::vector<std::pair<int, int>> Ranges;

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
    ASSERT_TRUE(RangeListRemove(ids, 2));
    ASSERT_TRUE(RangeListRemove(ids, 4));
    EXPECT_EQ(RangeListFirstFree(ids, 1), 2);
    ASSERT_TRUE(RangeListInsert(ids, 2));
    EXPECT_EQ(RangeListFirstFree(ids, 1), 4);
    ASSERT_TRUE(RangeListInsert(ids, 4));
    EXPECT_EQ(Read(ids), (Ranges{{1, 5}}));
    EXPECT_EQ(RangeListFirstFree(ids, 1), 6);
}
