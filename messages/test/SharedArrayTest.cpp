#include "messages/SharedArray.h"

#include <gtest/gtest.h>

#include <vector>

using Corvane::SharedArray;

namespace {

// An element with a virtual destructor, like the link-maintenance records; it records
// the order in which live elements are destroyed.
struct Record {
    static std::vector<int>* s_destroyed;

    Record() : value(0) {}
    explicit Record(int v) : value(v) {}
    Record(const Record&) = default;
    Record& operator=(const Record&) = default;
    virtual ~Record()
    {
        if (s_destroyed && value != 0)
            s_destroyed->push_back(value);
    }
    int value;
};
std::vector<int>* Record::s_destroyed = nullptr;

using Array = SharedArray<Record>;

std::vector<int> Values(const Array& a)
{
    std::vector<int> out;
    for (uint32_t i = 0; i < a.Count(); ++i)
        out.push_back(a.Get(i).value);
    return out;
}

Array Filled(int n)
{
    Array a;
    for (int i = 1; i <= n; ++i)
        EXPECT_TRUE(a.Append(Record(i)));
    return a;
}

TEST(SharedArrayTest, GrowthAndCopyOnWrite)
{
    Array a;
    EXPECT_TRUE(a.IsNull());
    EXPECT_EQ(a.Count(), 0u);
    ASSERT_TRUE(a.Append(Record(1)));
    EXPECT_EQ(a.Capacity(), 4u);
    for (int i = 2; i <= 5; ++i)
        ASSERT_TRUE(a.Append(Record(i)));
    EXPECT_EQ(a.Capacity(), 8u);

    // A shrink to 5 elements in a 5-element body, then a copy: the copy's first append
    // gets a body of 5 + 4 and the original stays as it was.
    Array five;
    ASSERT_TRUE(five.Resize(5));
    EXPECT_EQ(five.Capacity(), 5u);
    Array copy = five;
    EXPECT_TRUE(copy.SharesBodyWith(five));
    EXPECT_EQ(five.References(), 2);
    ASSERT_TRUE(copy.Append(Record(6)));
    EXPECT_EQ(copy.Capacity(), 9u);
    EXPECT_EQ(copy.Count(), 6u);
    EXPECT_EQ(five.Count(), 5u);
    EXPECT_EQ(five.Capacity(), 5u);
    EXPECT_EQ(five.References(), 1);

    Array b = a;
    b.At(0).value = 100;
    EXPECT_EQ(Values(a), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Values(b), (std::vector<int>{100, 2, 3, 4, 5}));
    EXPECT_EQ(b.Capacity(), 5u);  // the detached copy is exactly as large as the count

    ASSERT_TRUE(a.Insert(2, Record(9)));
    EXPECT_EQ(Values(a), (std::vector<int>{1, 2, 9, 3, 4, 5}));
    EXPECT_FALSE(a.Insert(7, Record(9)));
    EXPECT_FALSE(Array().Insert(1, Record(9)));
}

TEST(SharedArrayTest, OutOfRangeAccess)
{
    Array a = Filled(3);
    EXPECT_EQ(a.Get(3).value, 0);
    EXPECT_EQ(&a.Get(3), &Array::Zero());
    EXPECT_EQ(Array().Get(0).value, 0);

    // At detaches a shared body even for an index out of range, and a write through the
    // element it then returns reaches no array.
    Array b = a;
    b.At(10).value = 7;
    EXPECT_FALSE(b.SharesBodyWith(a));
    EXPECT_EQ(a.Get(10).value, 0);
    EXPECT_EQ(b.At(11).value, 0);
    EXPECT_EQ(Array::Zero().value, 0);

    Array null;
    EXPECT_TRUE(null.MakeUnique());
    EXPECT_FALSE(null.IsNull());
    EXPECT_EQ(null.Count(), 0u);
}

TEST(SharedArrayTest, EraseResizeAndInsertAll)
{
    Array a = Filled(5);
    ASSERT_TRUE(a.Erase(2, 10));
    EXPECT_EQ(Values(a), (std::vector<int>{1, 2}));
    EXPECT_FALSE(a.Erase(2, 1));
    EXPECT_FALSE(Array().Erase(0, 1));

    Array shared = Filled(5);
    Array keep = shared;
    ASSERT_TRUE(shared.Erase(1, 2));
    EXPECT_EQ(Values(shared), (std::vector<int>{1, 4, 5}));
    EXPECT_EQ(shared.Capacity(), 3u);
    EXPECT_EQ(Values(keep), (std::vector<int>{1, 2, 3, 4, 5}));

    // Resize (0) keeps an owned body's storage; growing again shows zeros, not the
    // elements given up.
    Array r = Filled(4);
    ASSERT_TRUE(r.Resize(0));
    EXPECT_EQ(r.Count(), 0u);
    EXPECT_EQ(r.Capacity(), 4u);
    ASSERT_TRUE(r.Resize(2));
    EXPECT_EQ(Values(r), (std::vector<int>{0, 0}));
    ASSERT_TRUE(r.Resize(6));
    EXPECT_EQ(r.Capacity(), 6u);
    EXPECT_EQ(Values(r), (std::vector<int>(6, 0)));

    // AppendAll into a null handle shares the other's body; a write through either
    // handle then detaches it.
    Array source = Filled(3);
    Array target;
    ASSERT_TRUE(target.AppendAll(source));
    EXPECT_TRUE(target.SharesBodyWith(source));
    target.At(0).value = 50;
    EXPECT_EQ(Values(source), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Values(target), (std::vector<int>{50, 2, 3}));
    EXPECT_FALSE(Array().InsertAll(1, source));

    ASSERT_TRUE(target.InsertAll(1, target));
    EXPECT_EQ(Values(target), (std::vector<int>{50, 50, 2, 3, 2, 3}));
    EXPECT_EQ(target.Capacity(), 6u);
    ASSERT_TRUE(target.Erase(0, 2));
    ASSERT_TRUE(target.InsertAll(4, Filled(2)));  // fits in place
    EXPECT_EQ(target.Capacity(), 6u);
    EXPECT_EQ(Values(target), (std::vector<int>{2, 3, 2, 3, 1, 2}));
}

struct Number {
    int value = 0;
    bool operator!=(const Number& other) const { return value != other.value; }
};

TEST(SharedArrayTest, SameElementsComparesCountAndValuesNotBodies)
{
    SharedArray<Number> a;
    SharedArray<Number> b;
    EXPECT_TRUE(a.SameElements(b));  // two null handles
    ASSERT_TRUE(b.Resize(0));
    EXPECT_TRUE(a.SameElements(b));  // null and empty
    ASSERT_TRUE(a.Append(Number{1}) && a.Append(Number{2}));
    ASSERT_TRUE(b.Append(Number{1}));
    EXPECT_FALSE(a.SameElements(b));
    ASSERT_TRUE(b.Append(Number{3}));
    EXPECT_FALSE(a.SameElements(b));
    b.At(1).value = 2;
    EXPECT_TRUE(a.SameElements(b));
    EXPECT_FALSE(a.SharesBodyWith(b));
}

TEST(SharedArrayTest, AssignCopyBuildsAnOwnBodyAtItsFinalSize)
{
    Array source = Filled(9);
    Array copy;
    ASSERT_TRUE(copy.AssignCopy(source));
    EXPECT_FALSE(copy.SharesBodyWith(source));
    EXPECT_EQ(copy.References(), 1);
    EXPECT_EQ(source.References(), 1);
    EXPECT_EQ(copy.Capacity(), 9u);
    EXPECT_EQ(Values(copy), Values(source));
    copy.At(0).value = 100;
    EXPECT_EQ(source.Get(0).value, 1);

    ASSERT_TRUE(copy.AssignCopy(copy));  // itself
    EXPECT_EQ(Values(copy), (std::vector<int>{100, 2, 3, 4, 5, 6, 7, 8, 9}));
    ASSERT_TRUE(copy.AssignCopy(Array()));
    EXPECT_TRUE(copy.IsNull());
}

TEST(SharedArrayTest, ElementsAreDestroyedOnceWhenTheLastHandleGoes)
{
    std::vector<int> destroyed;
    {
        Array a = Filled(3);
        Record::s_destroyed = &destroyed;
        Array b = a;
        b.Clear();
        EXPECT_TRUE(b.IsNull());
        EXPECT_TRUE(destroyed.empty());
    }
    Record::s_destroyed = nullptr;
    EXPECT_EQ(destroyed, (std::vector<int>{3, 2, 1}));
}

}  // namespace
