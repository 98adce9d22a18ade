#include "runtime/DHashTable.h"

#include <gtest/gtest.h>

using namespace Corvane;

namespace {

struct Lease {
    static int s_alive;
    int key;
    int value;
    Lease(int k, int v = 0) : key(k), value(v) { ++s_alive; }
    Lease(const Lease& o) : key(o.key), value(o.value) { ++s_alive; }
    ~Lease() { --s_alive; }
    bool operator==(const Lease& o) const { return key == o.key; }
    static int Hash(const Lease& l) { return l.key; }  // may be negative
};
int Lease::s_alive = 0;

typedef DHashTable<Lease, 7, &Lease::Hash> Table;

}  // namespace

TEST(DHashTable, InsertFindRemoveAcrossCollisions)
{
    {
        Table table;
        // 3, 10 and -1 share bucket 3 (-1 taken as unsigned: 4294967295 % 7 = 3).
        EXPECT_EQ(Table::BucketOf(Lease(3)), 3);
        EXPECT_EQ(Table::BucketOf(Lease(10)), 3);
        EXPECT_EQ(Table::BucketOf(Lease(-1)), 3);
        for (int key : {3, 10, -1, 5})
            ASSERT_TRUE(table.Insert(Lease(key, key * 100)));
        EXPECT_EQ(table.Count(), 4);
        EXPECT_EQ(table.Bucket(3).Count(), 3);

        for (int key : {3, 10, -1, 5}) {
            Lease* found = table.Find(Lease(key));
            ASSERT_NE(found, nullptr) << key;
            EXPECT_EQ(found->value, key * 100);
        }
        EXPECT_EQ(table.Find(Lease(17)), nullptr);  // same bucket, absent

        EXPECT_TRUE(table.Remove(Lease(10)));
        EXPECT_FALSE(table.Remove(Lease(10)));
        EXPECT_EQ(table.Find(Lease(10)), nullptr);
        EXPECT_NE(table.Find(Lease(3)), nullptr);
        EXPECT_NE(table.Find(Lease(-1)), nullptr);
        EXPECT_EQ(table.Count(), 3);

        ASSERT_TRUE(table.Insert(Lease(3, 1)));  // a duplicate goes behind the first
        EXPECT_EQ(table.Find(Lease(3))->value, 300);
        EXPECT_EQ(Lease::s_alive, 4);
    }
    EXPECT_EQ(Lease::s_alive, 0);  // destroying the table destroys its elements

    Table table;
    table.Insert(Lease(1));
    table.Insert(Lease(2));
    table.Clear();
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.Find(Lease(1)), nullptr);
    EXPECT_EQ(Lease::s_alive, 0);
}
