/*
 * Checks that the root timer turns a manager's next due time into one event loop timer, and that a
 * loop pass fires the due timers and arms the loop again for the next. Fake time moves forward
 * with each pass, so the remaining times can be compared exactly.
 */
#include "control/RootTimer.h"

#include <gtest/gtest.h>

#include "control/test/TestLoop.h"
#include "runtime/Tick.h"

using namespace Corvane;

namespace {

class Counter : public Timer::Oneshot {
public:
    explicit Counter(const char* name) : Oneshot(name) {}
    void OnTimeout(uint32_t) override { ++fired; }
    int fired = 0;
};

long MsUntil(const timeval& expiry)
{
    // The microsecond difference may be negative and still adds up: from 4.9 s to 5.1 s gives 1000
    // - 800 = 200 ms.
    timeval now = EventLoopTime();
    return (expiry.tv_sec - now.tv_sec) * 1000L + (expiry.tv_usec - now.tv_usec) / 1000;
}

}  // namespace

TEST(RootTimer, ArmsOnTheLoopClockAndNoTimerMeansAbout25Days)
{
    FakeTime time;
    TestLoop loop(&time);
    RootManager manager(&loop);

    // -1 stands for "no timer" and is armed as the largest 32-bit signed number of milliseconds,
    // 2147483647, or about 24.8 days.
    struct Case {
        long ms;
        long expected;
    } cases[] = {{0, 0}, {250, 250}, {-1, 2147483647L}, {2147483647L, 2147483647L}};
    for (const Case& c : cases) {
        EXPECT_TRUE(manager.root.Reschedule(c.ms));
        EXPECT_TRUE(manager.root.IsActive());
        EXPECT_EQ(MsUntil(manager.root.m_expiry), c.expected) << c.ms;
        EXPECT_EQ(loop.TimerCount(), 1) << "re-arming replaces the timer";
    }
    EXPECT_STREQ(manager.root.m_name, "RootTimer");
    EXPECT_STREQ(ErrorRootTimer(&manager, &loop).m_name, "ErrorRootTimer");

    manager.root.Cancel();
    EXPECT_FALSE(manager.root.IsActive());
    EXPECT_EQ(loop.TimerCount(), 0);
}

TEST(RootTimer, FiresTheManagersDueTimersThroughTheLoop)
{
    FakeTime time;
    TestLoop loop(&time);
    RootManager manager(&loop);
    Counter early("early"), late("late");
    early.SetManager(&manager);
    late.SetManager(&manager);
    early.Start(100);
    late.Start(300);
    ASSERT_TRUE(manager.root.IsActive());
    EXPECT_EQ(MsUntil(manager.root.m_expiry), 100);

    // A system clock stepped back by an hour leaves the loop's timers where they were.
    SetSystemTime(static_cast<time_t>(time.Clock().Milliseconds() / 1000 - 3600));
    EXPECT_EQ(MsUntil(manager.root.m_expiry), 100);

    loop.RunOnePass();
    EXPECT_EQ(FakeTime::Elapsed(), 100);
    EXPECT_EQ(early.fired, 1);
    EXPECT_EQ(late.fired, 0);
    EXPECT_TRUE(manager.root.IsActive()) << "re-armed for the later timer";
    // The later timer was started at 0 for 300 ms and 100 ms have passed, so 200 remain.
    EXPECT_EQ(MsUntil(manager.root.m_expiry), 200);

    loop.RunOnePass();
    EXPECT_EQ(FakeTime::Elapsed(), 300);
    EXPECT_EQ(late.fired, 1);
    EXPECT_EQ(MsUntil(manager.root.m_expiry), 2147483647L) << "no timer left";
}
