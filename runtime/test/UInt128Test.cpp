/*
 * Checks a 128-bit value type through its public calls: 32-bit add and subtract, ordering, bitwise
 * operations, assignment and text. Make builds operands and expected results from words in storage
 * order, so the least significant word is its second argument and the most significant its third.
 * The tests share no state beyond the constant at the top.
 */
#include "runtime/UInt128.h"

#include <gtest/gtest.h>

using namespace Corvane;

namespace {

// Words in storage order: low half (w0 high, w1 low) first, then the high half (w2, w3).
UInt128 Make(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    const uint32_t words[4] = {w0, w1, w2, w3};
    return UInt128(words);
}

const uint32_t kOnes = 0xFFFFFFFFu;

}  // namespace

TEST(UInt128, CarryAndBorrowCrossTheHalves)
{
    // A full low half overflows into w3, the lower word of the high half, so 7 becomes 8 while w2
    // stays 0.
    EXPECT_EQ(Make(kOnes, kOnes, 0, 7).Add32(1), Make(0, 0, 0, 8));
    EXPECT_EQ(Make(kOnes, kOnes, 0, kOnes).Add32(1), Make(0, 0, 1, 0));  // into w2 via w3
    EXPECT_EQ(UInt128::AllOnes().Add32(1), UInt128::Zero());
    EXPECT_EQ(Make(0, kOnes, 0, 0).Add32(2), Make(1, 1, 0, 0));  // w1 into w0
    // 5 + 0xFFFFFFFF is 0x100000004, so w1 keeps 4 and w0 takes the carry.
    EXPECT_EQ(Make(0, 5, 0, 0).Add32(kOnes), Make(1, 4, 0, 0));

    EXPECT_EQ(UInt128::Zero().Sub32(1), UInt128::AllOnes());
    EXPECT_EQ(Make(0, 0, 0, 8).Sub32(1), Make(kOnes, kOnes, 0, 7));
    EXPECT_EQ(Make(1, 1, 0, 0).Sub32(2), Make(0, kOnes, 0, 0));
    EXPECT_EQ(Make(3, 9, 4, 5).Sub32(9), Make(3, 0, 4, 5));
}

TEST(UInt128, OrderFollowsTheValueNotTheStorage)
{
    // Increasing values: every word's weight in turn, w1 < w0 < w3 < w2.
    const UInt128 ascending[] = {
        UInt128::Zero(),          Make(0, 1, 0, 0), Make(0, kOnes, 0, 0),         Make(1, 0, 0, 0),
        Make(kOnes, kOnes, 0, 0), Make(0, 0, 0, 1), Make(kOnes, kOnes, 0, kOnes), Make(0, 0, 1, 0),
        UInt128::AllOnes(),
    };
    const int n = sizeof ascending / sizeof ascending[0];
    for (int i = 0; i < n; ++i) {
        // Both orders of a pair and each value against itself are compared, so 9 values give 81
        // checks of each operator.
        for (int j = 0; j < n; ++j) {
            EXPECT_EQ(ascending[i] < ascending[j], i < j) << i << " < " << j;
            EXPECT_EQ(ascending[i] == ascending[j], i == j) << i << " == " << j;
        }
    }
}

TEST(UInt128, BitwiseOperationsAndAssignment)
{
    UInt128 a = Make(0xF0F0F0F0u, 0x12345678u, 0, kOnes);
    UInt128 b = Make(0xFF00FF00u, 0x0000FFFFu, kOnes, 0);
    EXPECT_EQ(a.And(b), Make(0xF000F000u, 0x00005678u, 0, 0));
    EXPECT_EQ(a.Or(b), Make(0xFFF0FFF0u, 0x1234FFFFu, kOnes, kOnes));
    EXPECT_EQ(a.Not(), Make(0x0F0F0F0Fu, 0xEDCBA987u, kOnes, 0));
    EXPECT_EQ(UInt128::Zero().Not(), UInt128::AllOnes());

    // Only w1 may be non-zero afterwards; w0 and w3 held other bits, so a partial assignment would
    // show.
    a.AssignUInt32(42);
    EXPECT_EQ(a, Make(0, 42, 0, 0));
    const uint32_t words[4] = {1, 2, 3, 4};
    a.AssignWords(words);
    EXPECT_EQ(a.Word(0), 1u);
    EXPECT_EQ(a.Word(3), 4u);
    UInt128 copy(a);
    EXPECT_EQ(copy, a);
    UInt128 assigned;
    assigned = a;
    EXPECT_EQ(assigned, a);
}

TEST(UInt128, TextIsTheFourWordsInStorageOrder)
{
    EXPECT_STREQ(UInt128::Zero().ToString().Text(), "0X0000");
    EXPECT_STREQ(Make(0, 1, 0, 0).ToString().Text(), "0X0100");
    // Each word prints in hex without leading zeros, here abc, 0, deadbeef and 10, so the length
    // varies and word borders are not marked.
    EXPECT_STREQ(Make(0xABC, 0, 0xDEADBEEF, 0x10).ToString().Text(), "0Xabc0deadbeef10");
    EXPECT_STREQ(UInt128::AllOnes().ToHexString().Text(), "0Xffffffffffffffffffffffffffffffff");
}

TEST(UInt128, SubclassesPrintValuesTheirOwnWayButKeepTheHexText)
{
    struct Decimal : UInt128 {
        string ToString(const UInt128& value) const override
        {
            return string::Format("low word %u", value.Word(1));
        }
    };
    Decimal ops;
    // The call goes through a base reference, so the override must be reached by virtual dispatch.
    // 300 is 0x12c, which gives 0, 12c, 0, 0 in the hex text.
    const UInt128& base = ops;
    UInt128 v = Make(0, 300, 0, 0);
    EXPECT_STREQ(base.ToString(v).Text(), "low word 300");
    EXPECT_STREQ(base.ToHexString(v).Text(), "0X012c00");
}
