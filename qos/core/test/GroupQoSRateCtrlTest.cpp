/*
 * Checks the credit arithmetic of RateCtrl, the key arithmetic of LoopCtrl and the saturating add
 * and subtract. A refill gives a slice of credit plus a carried fraction, and Take spends it; a
 * loop key is a 32-bit number that wraps and keeps its fractional part for the next advance. Fixed
 * cases pin exact numbers, while the random runs compare against a small model and use constant
 * seeds, so a failing run and step can be repeated.
 */
#include "qos/core/GroupQoSRateCtrl.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "qos/core/test/ScriptedRandom.h"

using namespace Corvane;
using namespace Corvane::GroupQoS;

namespace {

// The slice and fraction are given directly, so a case does not have to derive them from the rate
// of 1000, which only has to differ from the unlimited one.
RateCtrl Limited(int32_t slice, double fraction, int32_t credit = 0)
{
    RateCtrl rate;
    rate.SetRate(1000);
    rate.SetSlice(slice);
    rate.SetSliceFraction(fraction);
    rate.SetCredit(credit);
    return rate;
}

// The carry grows 0.25, 0.5, 0.75, 1.0, and exactly 1.0 gives no extra byte yet. The fifth refill
// reaches 1.25, pays 11 and keeps 0.25, so the next 11 comes four ticks later.
TEST(RateCtrlTest, RefillCarriesTheFractionAndGivesTheExtraByteOnlyPastOne)
{
    RateCtrl rate = Limited(10, 0.25);
    std::vector<int32_t> credits;
    for (int tick = 0; tick < 9; ++tick) {
        // Read before the refill on purpose: the prediction must not move the carry, or the
        // sequence checked below would shift.
        int32_t predicted = rate.NextCredit();
        rate.Refill();
        EXPECT_EQ(rate.GetCredit(), predicted) << "tick " << tick;
        credits.push_back(rate.GetCredit());
    }
    EXPECT_EQ(credits, (std::vector<int32_t>{10, 10, 10, 10, 11, 10, 10, 10, 11}));
}

TEST(RateCtrlTest, DebtCarriesIntoTheNextTickAndLeftOverCreditIsDropped)
{
    struct Case {
        int32_t left;
        // Credit left over is not added up (5 gives 10, not 15), while debt is paid from the new
        // slice: -15 + 10 = -5. The lowest debt plus 10 still fits in 32 bits.
        int32_t expected;
    } cases[] = {{5, 10}, {0, 10}, {-3, 7}, {-15, -5}, {INT32_MIN, INT32_MIN + 10}};
    for (const Case& c : cases) {
        RateCtrl rate = Limited(10, 0.0, c.left);
        rate.Refill();
        EXPECT_EQ(rate.GetCredit(), c.expected) << "left " << c.left;
    }
}

TEST(RateCtrlTest, UnlimitedAndFreshRateControls)
{
    RateCtrl fresh;
    EXPECT_TRUE(fresh.IsLimited());
    EXPECT_EQ(fresh.GetCredit(), 0);
    EXPECT_STREQ(fresh.ToText(), "0");

    RateCtrl unlimited;
    unlimited.SetRate(kUnlimitedRate);
    // A debt must not show through on an unlimited control: both the prediction and the refill
    // give the largest value, and taking bytes leaves it there.
    unlimited.SetCredit(-50);
    EXPECT_EQ(unlimited.NextCredit(), 2147483647);
    unlimited.Refill();
    EXPECT_EQ(unlimited.GetCredit(), 2147483647);
    EXPECT_STREQ(unlimited.ToText(), "Unlimited");
    unlimited.Take(1000);
    EXPECT_EQ(unlimited.GetCredit(), 2147483647);

    RateCtrl limited = Limited(10, 0.0, -7);
    EXPECT_STREQ(limited.ToText(), "-7");
    // -7 - 2147483647 would be -2147483654, below the 32-bit range, so the credit stops at
    // INT32_MIN instead of wrapping to a positive number.
    limited.Take(INT32_MAX);
    EXPECT_EQ(limited.GetCredit(), INT32_MIN);
}

TEST(RateCtrlTest, RandomizePhaseDrawsTheCarryOnlyWithAFraction)
{
    // The scripted draw is just under half of 2^31, so the carry comes out near 0.5 but not
    // exactly, hence the tolerance below.
    ScriptedRandom draws({1073741823});
    RateCtrl with_fraction = Limited(10, 0.5);
    with_fraction.RandomizePhase();
    EXPECT_NEAR(with_fraction.GetCarry(), 0.5, 1e-9);

    RateCtrl whole = Limited(10, 0.0);
    // With a zero fraction the carry must stay as it was; 0.125 is exact in binary, so plain
    // equality works.
    whole.SetCarry(0.125);
    whole.RandomizePhase();
    EXPECT_EQ(whole.GetCarry(), 0.125);
}

TEST(RateCtrlTest, CopyFromTakesEveryNumber)
{
    RateCtrl source = Limited(7, 0.75, -4);
    source.SetCarry(0.5);
    RateCtrl copy;
    copy.CopyFrom(&source);
    // A null source leaves the numbers from the copy before it in place.
    copy.CopyFrom(nullptr);
    EXPECT_EQ(copy.GetRate(), 1000);
    EXPECT_EQ(copy.GetSlice(), 7);
    EXPECT_EQ(copy.GetSliceFraction(), 0.75);
    EXPECT_EQ(copy.GetCredit(), -4);
    EXPECT_EQ(copy.GetCarry(), 0.5);
}

TEST(LoopCtrlTest, AdvanceKeyKeepsTheFractionAndWraps)
{
    LoopCtrl loop;
    loop.AdvanceKey(2.5);
    EXPECT_EQ(loop.GetKey(), 2u);
    EXPECT_EQ(loop.GetKeyFraction(), 0.5);
    // 0.5 carried + 2.5 = 3.0, so the key moves by 3, from 2 to 5, and nothing is left over.
    loop.AdvanceKey(2.5);
    EXPECT_EQ(loop.GetKey(), 5u);
    EXPECT_EQ(loop.GetKeyFraction(), 0.0);

    loop.SetKey(4294967290u);
    loop.AdvanceKey(10.0);
    EXPECT_EQ(loop.GetKey(), 4u);

    // A huge amount (a large cost) wraps like the key instead of overflowing the conversion.
    loop.SetKey(100);
    loop.AdvanceKey(3.0 * 4294967296.0 + 7.25);
    EXPECT_EQ(loop.GetKey(), 107u);
    EXPECT_EQ(loop.GetKeyFraction(), 0.25);

    loop.Reset();
    // Sums that are not finite are ignored as a whole, so neither key nor fraction is spoiled for
    // later calls.
    loop.AdvanceKey(INFINITY);
    loop.AdvanceKey(NAN);
    EXPECT_EQ(loop.GetKey(), 0u);
    EXPECT_EQ(loop.GetKeyFraction(), 0.0);
    // A negative sum stays in the fraction as debt and the key does not move back; later amounts
    // pay it off first.
    loop.AdvanceKey(-3.0);
    EXPECT_EQ(loop.GetKey(), 0u);
}

TEST(LoopCtrlTest, ResetKeepsTheRate)
{
    LoopCtrl loop;
    loop.Rate().SetRate(5000);
    loop.SetKey(9);
    loop.SetDemand(100);
    loop.SetQueued(true);
    loop.AdvanceKey(0.5);
    loop.Reset();
    EXPECT_EQ(loop.GetKey(), 0u);
    EXPECT_EQ(loop.GetKeyFraction(), 0.0);
    EXPECT_EQ(loop.GetDemand(), 0);
    EXPECT_FALSE(loop.IsQueued());
    EXPECT_EQ(loop.Rate().GetRate(), 5000);
}

// AdvanceKey against its former single formula, over random runs of amounts: small charges,
// negative ones (a fraction below 0 carried), sums at and around 2^32 and far beyond it,
// NaN and infinities. Key and fraction must match bit for bit after every step.
TEST(LoopCtrlTest, AdvanceKeyAgreesWithItsFormerFormula)
{
    struct Model {
        uint32_t key = 0;
        double fraction = 0.0;
        void Advance(double amount)
        {
            double sum = fraction + amount;
            // NaN would pass both comparisons below and reach the integer conversion, which is
            // undefined for it.
            if (!std::isfinite(sum))
                return;
            if (sum < 0.0) {
                fraction = sum;
                return;
            }
            // Converting a double of 2^32 or more to uint32_t is undefined, so the sum is reduced
            // first. The key wraps at the same modulus, so the result is unchanged.
            if (sum >= 4294967296.0)
                sum = std::fmod(sum, 4294967296.0);
            uint32_t whole = static_cast<uint32_t>(sum);
            key += whole;
            fraction = sum - whole;
        }
    };
    uint32_t seed = 99;
    auto next = [&seed]() {
        // The low bits of such a generator repeat after short periods, so they are dropped.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    const double edges[] = {
        4294967296.0, 4294967295.5, 4294967295.0, std::nextafter(4294967296.0, 0.0),
        -0.0,         0.0,          -1e-9,        1e300,
        -1e300,       NAN,          INFINITY,     -INFINITY};
    for (int run = 0; run < 200; ++run) {
        // Fresh for each run, because an edge such as -1e300 leaves a debt that small amounts
        // cannot pay, and the key would then stand still.
        LoopCtrl loop;
        Model model;
        for (int step = 0; step < 200; ++step) {
            double amount;
            switch (next() % 5) {
            case 0:
                amount = edges[next() % (sizeof edges / sizeof edges[0])];
                break;
            case 1:
                amount = -static_cast<double>(next() % 1000) / 8.0;
                break;
            case 2:
                amount = static_cast<double>(next()) * static_cast<double>(next() % 600);
                break;
            default:
                amount = static_cast<double>(next() % 100000) / 16.0;
                break;
            }
            loop.AdvanceKey(amount);
            model.Advance(amount);
            ASSERT_EQ(loop.GetKey(), model.key) << "run " << run << " step " << step;
            const double fraction = loop.GetKeyFraction();
            // Compared as bytes because == treats 0.0 and -0.0 as equal.
            ASSERT_EQ(std::memcmp(&fraction, &model.fraction, sizeof fraction), 0)
                << "run " << run << " step " << step << " amount " << amount;
        }
    }
}

// SaturatingAdd and SaturatingSub against the wide sum clamped, at the limits and at random.
TEST(SaturatingTest, AddAndSubAgreeWithTheClampedWideResult)
{
    auto clamp = [](int64_t value) {
        return value > INT32_MAX   ? INT32_MAX
               : value < INT32_MIN ? INT32_MIN
                                   : static_cast<int32_t>(value);
    };
    std::vector<int32_t> values = {0, 1, -1, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
    uint32_t seed = 5;
    for (int i = 0; i < 2000; ++i) {
        seed = seed * 1103515245u + 12345u;
        values.push_back(static_cast<int32_t>(seed));
    }
    for (size_t i = 0; i < values.size(); i += 1)
        for (size_t j = 0; j < values.size(); j += 37) {
            const int32_t a = values[i];
            const int32_t b = values[j];
            // One operand is widened before the sum, since a 32-bit overflow would be undefined.
            ASSERT_EQ(SaturatingAdd(a, b), clamp(static_cast<int64_t>(a) + b)) << a << " + " << b;
            ASSERT_EQ(SaturatingSub(a, b), clamp(static_cast<int64_t>(a) - b)) << a << " - " << b;
        }
}

}  // namespace
