/*
 * Checks the helpers that calibration loading and lookups rest on: the number readers, the integer
 * interpolation and the bracket searches. Most checks are table rows run under SCOPED_TRACE, so a
 * failure names its input.
 */
#include "tx/calibration/CalibrationData.h"

#include <gtest/gtest.h>

#include <climits>

namespace Corvane {
namespace {

TreeOptions Leaf(const char* text)
{
    TreeOptions node("v");
    node.SetText(string(text));
    return node;
}

TEST(CalibrationDataTest, NumericForms)
{
    // Each text goes through all four readers, because they differ in base and width: "010" is 10,
    // 16, 8 and 10. "-12" as hex is -18 kept in 32 bits, hence 4294967278. Only the C-style reader
    // keeps all nine digits of 0x123456789.
    struct Case {
        const char* text;
        int64_t hex_or_decimal, hex, c_integer, decimal;
    } cases[] = {
        {"0x1F", 31, 31, 31, 0},
        {"0X1f", 31, 31, 31, 0},
        {"1F", 1, 31, 1, 1},
        {"010", 10, 16, 8, 10},
        {"-12", -12, 4294967278, -12, -12},
        {"0x123456789", 0x23456789, 0x23456789, 0x123456789, 0},
        {"", 0, 0, 0, 0},
        {"abc", 0, 0xabc, 0, 0},
        {"zz", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TreeOptions node = Leaf(c.text);
        EXPECT_EQ(c.hex_or_decimal, ReadHexOrDecimal(&node));
        EXPECT_EQ(c.hex, ReadHex(&node));
        EXPECT_EQ(c.c_integer, ReadCInteger(&node));
        EXPECT_EQ(c.decimal, ReadDecimal(&node));
    }
    TreeOptions real = Leaf("-3.25");
    EXPECT_DOUBLE_EQ(-3.25, ReadReal(&real));
    TreeOptions words = Leaf("dBm");
    EXPECT_DOUBLE_EQ(0.0, ReadReal(&words));
    EXPECT_EQ(0, ReadDecimal(nullptr));
}

TEST(CalibrationDataTest, InterpolationTruncatesTowardZeroAndMultipliesWide)
{
    EXPECT_EQ(3, InterpolateLinear(0, 0, 3, 10, 1));
    EXPECT_EQ(-3, InterpolateLinear(0, 0, 3, -10, 1));
    EXPECT_EQ(10, InterpolateLinear(0, 0, 3, 10, 3));
    EXPECT_EQ(20, InterpolateLinear(0, 0, 3, 10, 6));  // beyond the end: the line goes on
    EXPECT_EQ(7, InterpolateLinear(5, 7, 5, 9, 100));  // one point: its value
    // (x - x1) (y2 - y1) = 100000 * 100000 overflows 32 bits.
    EXPECT_EQ(50000, InterpolateLinear(0, 0, 200000, 100000, 100000));
    // The line reaches twice INT_MAX at x = 2, so the result must clamp.
    EXPECT_EQ(INT_MAX, InterpolateLinear(0, 0, 1, INT_MAX, 2));
    // The product here is about -1.8e19, too large even for 64 bits, and the answer must still
    // clamp to INT_MIN.
    EXPECT_EQ(INT_MIN, InterpolateLinear(INT_MIN, INT_MAX, INT_MIN + 1, INT_MIN, INT_MAX));
}

TEST(CalibrationDataTest, Brackets)
{
    std::map<int, int> map = {{10, 1}, {20, 2}, {30, 3}};
    // An exact hit becomes the lower end, as 20 gives 2 and 3. Outside the keys the clamped form
    // repeats the end entry, while the extrapolating form returns the two nearest entries so that
    // a line can be drawn through them.
    struct Case {
        int key;
        int clamp_lo, clamp_hi, extra_lo, extra_hi;
    } cases[] = {
        {5, 1, 1, 1, 2},  {10, 1, 2, 1, 2}, {15, 1, 2, 1, 2},
        {20, 2, 3, 2, 3}, {30, 3, 3, 2, 3}, {99, 3, 3, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        auto clamp = ClampedBracket(map, c.key);
        auto extra = ExtrapolatedBracket(map, c.key);
        EXPECT_EQ(c.clamp_lo, *clamp.lo);
        EXPECT_EQ(c.clamp_hi, *clamp.hi);
        EXPECT_EQ(c.extra_lo, *extra.lo);
        EXPECT_EQ(c.extra_hi, *extra.hi);
        auto entries = ExtrapolatedEntries(map, c.key);
        EXPECT_EQ(c.extra_lo, entries.v1);
        EXPECT_EQ(c.extra_hi, entries.v2);
    }
    std::map<int, int> one = {{10, 1}};
    auto b = ExtrapolatedBracket(one, 50);
    // With one entry both ends are that same entry, which interpolation treats as a constant.
    EXPECT_EQ(b.lo, b.hi);
    EXPECT_FALSE(ClampedBracket(std::map<int, int>(), 1));
    EXPECT_FALSE(ExtrapolatedBracket(std::map<int, int>(), 1));
}

}  // namespace
}  // namespace Corvane
