/*
 * Checks the run count, longest run and total time that Profiling keeps per name between Start and
 * End. A manual clock drives the tick, so the durations are exact. Enable begins a measuring
 * period and Disable ends it, after which the report adds the period and each name's share. The
 * figures are static, not held by the fixture, and misuse shows up as log messages in m_log.
 */
#include "runtime/Profiling.h"

#include <gtest/gtest.h>
#include <string>

#include "runtime/Clock.h"
#include "runtime/Tick.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

// A manual clock behind the tick, and the level-1 messages captured.
class ProfilingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_old_clock = SetClock(&m_clock);
        // Comes after the clock is replaced, so that the tick starts at 0 on the manual clock.
        InitTick(0);
        m_clock.Advance(1000);  // the tick reads 1000
    }
    void TearDown() override
    {
        Profiling::Disable();
        // The manual clock is destroyed with the fixture and must not stay installed.
        SetClock(m_old_clock);
    }
    std::string Report()
    {
        TextSink sink;
        Profiling::Report(&sink);
        return sink.text;
    }
    void Run(const char* name, int ms)
    {
        Profiling::Start(name);
        m_clock.Advance(ms);
        Profiling::End(name);
    }

    ManualClock m_clock;
    Clock* m_old_clock = nullptr;
    LogCapture m_log;
};

}  // namespace

TEST_F(ProfilingTest, ReportGivesPeriodAndSharesOnlyOnceDisabled)
{
    Profiling::Enable();
    Run("rx", 10);
    Run("alpha", 5);
    Run("alpha", 20);
    // Sorted by name, not by first run. For alpha the runs of 5 and 20 give a maximum of 20 and a
    // total of 25.
    EXPECT_EQ(Report(), "alpha: 2 [run] 20 [max msec] 25 [total msec] \n"
                        "rx: 1 [run] 10 [max msec] 10 [total msec] \n");
    // Idle time counts towards the period: 10 + 5 + 20 + 15 = 50, so alpha has 25 / 50 and rx 10 /
    // 50.
    m_clock.Advance(15);
    Profiling::Disable();
    EXPECT_EQ(Report(), "For past 50 [msec]\n"
                        "alpha: 2 [run] 20 [max msec] 25 [total msec] 50.00%\n"
                        "rx: 1 [run] 10 [max msec] 10 [total msec] 20.00%\n");

    // Disabled: nothing is measured, the figures stay.
    Run("alpha", 7);
    Run("new", 7);
    EXPECT_NE(Report().find("alpha: 2 [run]"), std::string::npos);
    EXPECT_EQ(Report().find("new"), std::string::npos);
    EXPECT_EQ(m_log.Text(), "");
}

TEST_F(ProfilingTest, MisuseIsReportedAndChangesNothing)
{
    Profiling::Enable();
    Profiling::Start("s");  // tick 1000
    m_clock.Advance(4);
    Profiling::Start("s");
    EXPECT_EQ(m_log.Text(), "1:START ERROR! s start_tick = 1000 (re-entry?)\n");
    m_clock.Advance(6);
    Profiling::End("s");  // closes the run of the first start
    m_log.lines.clear();
    // The first End reset the start tick to zero, which is how an End without a Start is noticed.
    Profiling::End("s");
    Profiling::End("never");
    EXPECT_EQ(m_log.Text(), "1:END ERROR! Start tick is zero for s\n"
                            "1:END ERROR! No record for never\n");
    // Measured from the first start, 1010 - 1000 = 10; the refused second start would have given
    // 6.
    EXPECT_EQ(Report(), "s: 1 [run] 10 [max msec] 10 [total msec] \n");
}

TEST_F(ProfilingTest, EnableStartsOverAndNoPeriodWhileEnabled)
{
    Profiling::Enable();
    Run("old", 3);
    Profiling::Disable();
    Profiling::Enable();
    // Enabling again has dropped the record of "old".
    EXPECT_EQ(Report(), "");
    Run("fresh", 2);
    EXPECT_EQ(Report(), "fresh: 1 [run] 2 [max msec] 2 [total msec] \n");
}

TEST_F(ProfilingTest, ARunAcrossTheTickWrapIsMeasured)
{
    InitTick(6);  // the tick reads 2^32 - 6
    Profiling::Enable();
    // The tick goes from 2^32 - 6 to 4, and the unsigned difference is still 10.
    Run("wrap", 10);
    Profiling::Disable();
    // The run is measured; the period's end lies below its start, so no period is shown.
    EXPECT_EQ(Report(), "wrap: 1 [run] 10 [max msec] 10 [total msec] \n");
}
