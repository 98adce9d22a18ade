/*
 * Checks the tick, a 32-bit millisecond count taken from the clock in force: it wraps, can be
 * restarted at a chosen value, and runs on evenly while the system time is set or slewed. The
 * fixture puts a hand-driven clock in force, so expected ticks are exact; the remaining tests
 * cover the clocks on their own, the default clock under a system root, and FakeTick. The clock in
 * force is shared state, so whoever replaces it here puts the former one back.
 */
#include "runtime/Tick.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/Clock.h"
#include "runtime/SystemRoot.h"
#include "runtime/test/FakeTick.h"

using namespace Corvane;

namespace {

class ManualClockInForce : public ::testing::Test {
protected:
    // SetClock hands back the clock it replaces. TearDown reinstates that one while m_clock, a
    // member, still exists, so no later test reads a destroyed clock.
    void SetUp() override { m_previous = SetClock(&m_clock); }
    void TearDown() override { SetClock(m_previous); }

    ManualClock m_clock{1700000000000LL};
    Clock* m_previous = nullptr;
};

}  // namespace

TEST_F(ManualClockInForce, TickCountsMillisecondsFromInitTickAndWraps)
{
    m_clock.SetMilliseconds((1LL << 32) * 400 - 10);  // 10 ms before the clock's 32-bit wrap
    InitTick(0);
    EXPECT_EQ(GetTick(), 0u);
    m_clock.Advance(20);
    EXPECT_EQ(GetTick(), 20u);

    EXPECT_EQ(InitTick(0), 20u);  // returns the tick before the change
    EXPECT_EQ(GetTick(), 0u);
    InitTick(5);  // the base moves 5 ms ahead of the clock
    // After InitTick(n) the tick reads 0 - n modulo 2^32: here 0 - 5 = 0xFFFFFFFB, reaching 0 five
    // milliseconds later.
    EXPECT_EQ(GetTick(), 0xFFFFFFFBu);
    m_clock.Advance(5);
    EXPECT_EQ(GetTick(), 0u);

    // Microseconds count in whole milliseconds.
    struct timeval when = {1800000000, 999999};
    m_clock.Set(when);
    InitTick(0);
    m_clock.Advance(1);
    EXPECT_EQ(GetTick(), 1u);
}

TEST_F(ManualClockInForce, SettingAndSlewingTheClockKeepTheTickContinuous)
{
    InitTick(0u - 1234u);
    ASSERT_EQ(GetTick(), 1234u);

    EXPECT_EQ(SetSystemTime(1800000000), 0);
    EXPECT_EQ(m_clock.Milliseconds(), 1800000000000LL);
    EXPECT_EQ(GetTick(), 1234u);

    m_clock.Advance(500);
    // The step is taken between whole seconds, so the clock's half second survives. The tick shows
    // only the 500 ms advanced before: 1234 + 500 = 1734.
    EXPECT_EQ(SlewSystemTime(1800000010), 0);  // 10 s ahead of the clock's seconds
    EXPECT_EQ(m_clock.Milliseconds(), 1800000010500LL);
    EXPECT_EQ(GetTick(), 1734u);

    SetSystemTime(1600000000);  // backwards as well
    EXPECT_EQ(GetTick(), 1734u);
    m_clock.Advance(6);
    EXPECT_EQ(GetTick(), 1740u);
}

TEST_F(ManualClockInForce, FailedChangesLeaveClockAndTickAlone)
{
    InitTick(0);
    m_clock.Advance(40);
    m_clock.FailWith(EPERM);
    errno = 0;
    EXPECT_EQ(SetSystemTime(1900000000), -1);
    EXPECT_EQ(errno, EPERM);
    m_clock.FailWith(EINVAL);
    EXPECT_EQ(SlewSystemTime(1900000000), -1);
    EXPECT_EQ(errno, EINVAL);
    // Only the 40 ms advanced by hand show, and a refused change is not counted.
    EXPECT_EQ(m_clock.Milliseconds(), 1700000000040LL);
    EXPECT_EQ(GetTick(), 40u);
    EXPECT_EQ(m_clock.SetCount() + m_clock.SlewCount(), 0u);
}

TEST(ManualClock, ReadsSecondsAndMicrosecondsEitherSideOfTheEpoch)
{
    struct Case {
        int64_t ms;
        long sec;
        long usec;
    };
    // Seconds round down, which keeps the microseconds in 0 to 999999 before the epoch too: -1500
    // ms is -2 s plus 500000 us.
    const Case cases[] = {
        {0, 0, 0},        {1500, 1, 500000}, {2000, 2, 0},
        {-1, -1, 999000}, {-1000, -1, 0},    {-1500, -2, 500000},
    };
    for (const Case& c : cases) {
        ManualClock clock(c.ms);
        struct timeval now = {};
        EXPECT_EQ(clock.Read(&now), 0) << c.ms;
        EXPECT_EQ(now.tv_sec, c.sec) << c.ms;
        EXPECT_EQ(now.tv_usec, c.usec) << c.ms;
    }
}

TEST(RecordingClock, RecordsWithoutActing)
{
    RecordingClock clock;
    struct timeval when = {12345, 0}, delta = {-3, 0};
    EXPECT_EQ(clock.Set(when), 0);
    EXPECT_EQ(clock.Slew(delta), 0);
    EXPECT_EQ(clock.SetCount(), 1u);
    EXPECT_EQ(clock.SlewCount(), 1u);
    EXPECT_EQ(clock.LastSet().tv_sec, 12345);
    EXPECT_EQ(clock.LastSlew().tv_sec, -3);
    struct timeval now;
    ASSERT_EQ(clock.Read(&now), 0);
    EXPECT_GT(now.tv_sec, 1600000000);  // the host's time, untouched
}

// Under a system root the default clock only records, in the board's call log.
TEST(DefaultClock, UnderASystemRootTheHostClockIsNeverSet)
{
    char dir[] = "/tmp/sorvik-tick-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string var_dir = std::string(dir) + "/var", log_dir = var_dir + "/log";
    ASSERT_EQ(mkdir(var_dir.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(log_dir.c_str(), 0755), 0);
    setenv("SORVIK_SYSROOT", dir, 1);
    Clock* previous = SetClock(nullptr);
    ASSERT_TRUE(HasSystemRoot());

    // The current second: harmless even if it reached the host.
    time_t now = time(nullptr);
    // Puts the tick at 77. Real time passes here, hence a range below instead of one value.
    InitTick(0u - 77u);
    EXPECT_EQ(SetSystemTime(now), 0);
    EXPECT_EQ(SlewSystemTime(now + 100), 0);
    uint32_t tick = GetTick();
    EXPECT_GE(tick, 77u);
    EXPECT_LT(tick, 77u + 1000u);

    std::ifstream in(log_dir + "/sim-calls.log");
    std::string set_line, slew_line;
    std::getline(in, set_line);
    std::getline(in, slew_line);
    EXPECT_EQ(set_line, "settimeofday " + std::to_string(static_cast<long long>(now)));
    // 99 when the host's second turned over between time() and the slew.
    EXPECT_TRUE(slew_line == "adjtime 100" || slew_line == "adjtime 99") << slew_line;

    SetClock(previous);
    unsetenv("SORVIK_SYSROOT");
    // From the inside out, as rmdir takes only an empty directory.
    unlink((log_dir + "/sim-calls.log").c_str());
    rmdir(log_dir.c_str());
    rmdir(var_dir.c_str());
    rmdir(dir);
}

TEST(FakeTick, PositionsAndAdvancesTheTick)
{
    FakeTick tick(0xFFFFFFF0u);
    EXPECT_EQ(GetTick(), 0xFFFFFFF0u);
    // 0xFFFFFFF0 + 0x20 wraps to 0x10.
    tick.Advance(0x20);
    EXPECT_EQ(GetTick(), 0x10u);
    tick.Set(3);
    EXPECT_EQ(GetTick(), 3u);
}
