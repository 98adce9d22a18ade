#include "runtime/LogLimiter.h"

#include <gtest/gtest.h>

#include "runtime/test/FakeTick.h"

using namespace Corvane;

// A burst passes, the rest of the window is counted, the next window reports the count;
// across the tick's wrap.
TEST(LogLimiter, BurstPerWindowThenReportsWhatWasHeldBack)
{
    FakeTick tick(0xFFFFFFFFu - 500);
    LogLimiter limiter(3, 1000);
    uint32_t held = 99;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(limiter.Allow(&held)) << i;
        EXPECT_EQ(held, 0u);
    }
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(limiter.Allow(&held));
    EXPECT_EQ(limiter.Suppressed(), 5u);
    tick.Advance(999);
    EXPECT_FALSE(limiter.Allow(&held));
    tick.Advance(1);  // past the wrap, one window later
    ASSERT_TRUE(limiter.Allow(&held));
    EXPECT_EQ(held, 6u);
    EXPECT_EQ(limiter.Suppressed(), 0u);
    ASSERT_TRUE(limiter.Allow(&held));
    EXPECT_EQ(held, 0u);
}
