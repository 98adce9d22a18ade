/*
 * Pins down how doubles become integers of 16, 32 and 64 bits when the value has a fraction, lies
 * out of range or is not a number. SaturatingCast cuts the fraction off, while SaturatingRound
 * goes to the nearest integer first; both stop at the limits of the target type and turn NaN into
 * 0.
 */
#include "runtime/Saturate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using Corvane::SaturatingCast;
using Corvane::SaturatingRound;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SaturateTest, LimitsNanAndTruncation)
{
    // Each row gives one input and its result in four types. For example -2.9 is cut toward zero
    // to -2 where the type is signed and is held at 0 where it is unsigned. A plain C++ cast of an
    // out-of-range double is undefined, so no row could rely on one.
    struct Case {
        double value;
        int16_t s16;
        uint16_t u16;
        int32_t s32;
        uint32_t u32;
    } cases[] = {
        {0.0, 0, 0, 0, 0},
        {2.9, 2, 2, 2, 2},
        {-2.9, -2, 0, -2, 0},
        {-0.5, 0, 0, 0, 0},
        {32767.0, 32767, 32767, 32767, 32767},
        {32768.0, 32767, 32768, 32768, 32768},
        {-32769.0, -32768, 0, -32769, 0},
        {65536.0, 32767, 65535, 65536, 65536},
        {4294967295.0, 32767, 65535, 2147483647, 4294967295u},
        {4294967296.5, 32767, 65535, 2147483647, 4294967295u},
        {-3e9, -32768, 0, -2147483647 - 1, 0},
        {1e300, 32767, 65535, 2147483647, 4294967295u},
        {kInf, 32767, 65535, 2147483647, 4294967295u},
        {-kInf, -32768, 0, -2147483647 - 1, 0},
        {kNaN, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SaturatingCast<int16_t>(c.value), c.s16) << c.value;
        EXPECT_EQ(SaturatingCast<uint16_t>(c.value), c.u16) << c.value;
        EXPECT_EQ(SaturatingCast<int32_t>(c.value), c.s32) << c.value;
        EXPECT_EQ(SaturatingCast<uint32_t>(c.value), c.u32) << c.value;
    }
}

TEST(SaturateTest, SixtyFourBitEdges)
{
    // 2^63 is the first double beyond int64_t; the double just below it converts exactly.
    EXPECT_EQ(SaturatingCast<int64_t>(9223372036854775808.0), INT64_MAX);
    // Doubles just below 2^63 are 1024 apart, which makes this the largest one that fits.
    EXPECT_EQ(SaturatingCast<int64_t>(9223372036854774784.0), 9223372036854774784LL);
    EXPECT_EQ(SaturatingCast<int64_t>(-9223372036854775808.0), INT64_MIN);
    // This is 2^64, one more than UINT64_MAX, which a double cannot hold exactly.
    EXPECT_EQ(SaturatingCast<uint64_t>(18446744073709551616.0), UINT64_MAX);
    EXPECT_EQ(SaturatingCast<uint64_t>(-1.0), 0u);
    EXPECT_EQ(SaturatingCast<int64_t>(kNaN), 0);
}

TEST(SaturateTest, RoundingGoesToTheNearestInteger)
{
    // A float option such as -0.7 dBm is -0.69999998... as a double; times ten it must
    // still give -7 tenths.
    EXPECT_EQ(SaturatingRound<int16_t>(static_cast<double>(-0.7f) * 10.0), -7);
    // Halves go away from zero; rounding to even would give 2 and -2 here.
    EXPECT_EQ(SaturatingRound<int16_t>(2.5), 3);
    EXPECT_EQ(SaturatingRound<int16_t>(-2.5), -3);
    EXPECT_EQ(SaturatingRound<int16_t>(1e6), 32767);
    EXPECT_EQ(SaturatingRound<int16_t>(kNaN), 0);
}

}  // namespace
