#include "runtime/RateLimitedLog.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/test/LogCapture.h"

using namespace Corvane;

namespace {

timeval s_now = {1000, 0};
timeval FakeNow()
{
    return s_now;
}

class RateLimitedLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_now = {1000, 0};
        m_clock = SetEventLoopClock(FakeNow);
    }
    void TearDown() override { SetEventLoopClock(m_clock); }

    // Moves the clock on and fires what is due on the keeper.
    void Advance(long ms)
    {
        s_now = TimevalAddMs(s_now, ms);
        while (BaseTimer* t = keeper.FirstTimer()) {
            if (TimevalBefore(s_now, t->m_expiry))
                break;
            keeper.RemoveTimer(t);
            t->OnExpiry(s_now);
        }
    }

    TimeKeeper keeper;
    EventLoopClockFn m_clock = nullptr;
};

// A flood: the burst as it comes, then one count line when the interval ends, then a new
// burst in the next interval.
TEST_F(RateLimitedLogTest, FloodGivesBurstThenCountPerInterval)
{
    LogCapture log;
    {
        RateLimitedLog limited("udp query", 3, 3, 10000, &keeper);
        for (int i = 0; i < 100000; ++i)
            limited.Print("bad datagram %d\n", i);
        ASSERT_EQ(3u, log.lines.size()) << log.Text();
        EXPECT_EQ("3:bad datagram 0\n", log.lines[0]);
        EXPECT_EQ("3:bad datagram 2\n", log.lines[2]);
        EXPECT_EQ(99997u, limited.Suppressed());

        Advance(9999);
        EXPECT_EQ(3u, log.lines.size());
        Advance(1);
        ASSERT_EQ(4u, log.lines.size());
        EXPECT_EQ("3:udp query: 99997 more lines in the last 10 s\n", log.lines[3]);
        EXPECT_EQ(0u, limited.Suppressed());

        // A quiet interval ends without a line; the next one has its burst again.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(i < 3, limited.Print("again %d\n", i));
        EXPECT_EQ("3:again 2\n", log.lines.back());
        EXPECT_EQ(2u, limited.Suppressed());
    }
    // Going away with a count held prints it and leaves no timer behind.
    EXPECT_EQ("3:udp query: 2 more lines in the last 10 s\n", log.lines.back());
    EXPECT_EQ(nullptr, keeper.FirstTimer());
}

// Lines within the burst are never held back, and a quiet log prints no count line.
TEST_F(RateLimitedLogTest, SlowSourceIsNeverLimited)
{
    LogCapture log;
    RateLimitedLog limited("dhcp", 2, 2, 1000, &keeper);
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(limited.Print("line %d\n", i));
        Advance(600);
    }
    EXPECT_EQ(20u, log.lines.size());
    EXPECT_FALSE(log.HasPart("more lines"));
}

// An interval of none or below none is the default one of 10 s.
TEST_F(RateLimitedLogTest, NoIntervalIsTheDefault)
{
    for (long interval : {0L, -5L}) {
        LogCapture log;
        RateLimitedLog limited("arp", 2, 1, interval, &keeper);
        for (int i = 0; i < 5; ++i)
            limited.Print("line %d\n", i);
        Advance(9999);
        EXPECT_EQ(1u, log.lines.size()) << interval << "\n" << log.Text();
        Advance(1);
        EXPECT_EQ("2:arp: 4 more lines in the last 10 s\n", log.lines.back()) << interval;
    }
}

}  // namespace
