#include "rx/rolloff/RollOff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Corvane {
namespace {

TEST(RollOffTest, FactorOfEveryCode)
{
    const struct {
        int code;
        float factor;
    } cases[] = {
        {0, 0.35f}, {1, 0.25f}, {2, 0.20f}, {3, 0.15f}, {4, -1.0f}, {-1, -1.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(RollOffFactor(c.code), c.factor) << c.code;
}

TEST(RollOffTest, CodeOfFactorsRoundedToHundredths)
{
    const struct {
        double factor;
        int code;
    } cases[] = {
        {0.35, 0},    {0.25, 1},   {0.20, 2},   {0.15, 3},
        {0.10, 3},    {0.05, 3},   {0.30, -1},  {0.0, -1},
        {0.354, 0},   {0.3549, 0}, {0.3451, 0}, {0.3449, -1},
        {0.2051, -1}, {-0.35, -1}, {1e30, -1},  {std::numeric_limits<double>::quiet_NaN(), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RollOffCode(c.factor), c.code) << c.factor;
    // The float factors of the codes come back to their codes.
    for (int code = 0; code < 4; ++code)
        EXPECT_EQ(RollOffCode(RollOffFactor(code)), code);
}

}  // namespace
}  // namespace Corvane
