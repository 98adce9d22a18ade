#include "runtime/IdTable.h"

#include <gtest/gtest.h>
#include <cstring>

using namespace Corvane;

namespace {

const IdName kModulations[] = {
    {0, "BPSK"}, {1, "QPSK"}, {2, "8PSK"}, {1, "Duplicate"}, {-1, ""},
};

const IdName kEmpty[] = {{-1, ""}};

}  // namespace

TEST(IdTable, LookupNameById)
{
    EXPECT_STREQ(LookupNameById(1, kModulations, "?"), "QPSK");  // the first row of the id
    EXPECT_STREQ(LookupNameById(2, kModulations, "?"), "8PSK");
    EXPECT_STREQ(LookupNameById(7, kModulations, "?"), "?");
    EXPECT_STREQ(LookupNameById(-1, kModulations, "?"), "?");  // the end row is not a row
    EXPECT_STREQ(LookupNameById(0, kEmpty, ""), "");
}

TEST(IdTable, LookupIdByName)
{
    EXPECT_EQ(LookupIdByName("8PSK", kModulations, true, -9), 2);
    EXPECT_EQ(LookupIdByName("qpsk", kModulations, true, -9), -9);
    EXPECT_EQ(LookupIdByName("qpsk", kModulations, false, -9), 1);
    EXPECT_EQ(LookupIdByName("", kModulations, false, -9), -9);  // the end row's "" is no match
    EXPECT_EQ(LookupIdByName(nullptr, kModulations, true, -9), -9);
}

TEST(IdTable, CountAndRowEquality)
{
    EXPECT_EQ(CountTableEntries(kModulations), 4);
    EXPECT_EQ(CountTableEntries(kEmpty), 0);

    char name[] = "QPSK";  // a different pointer with the same text
    EXPECT_TRUE(kModulations[1] == (IdName{1, name}));
    EXPECT_FALSE(kModulations[1] != (IdName{1, name}));
    EXPECT_TRUE(kModulations[1] != (IdName{2, name}));
    EXPECT_TRUE(kModulations[1] != kModulations[3]);
}
