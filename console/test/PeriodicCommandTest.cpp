// "pcmd": listing, runs on the timer grid through the command tree with the session's
// level, the sub-commands, and the end of the commands with their session.
#include "console/PeriodicCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/Command.h"
#include "console/test/MemorySession.h"
#include "runtime/Timer.h"
#include "runtime/test/FakeTick.h"

namespace Corvane {
namespace Console {
namespace {

// Types "pcmd" lines into an in-memory session and moves a fake clock to check when scheduled
// commands run and what they print. Run sends a line through the command tree, and Elapse moves
// the tick and then fires the timers by hand. Both return the output gathered since the last take,
// so a check sees just its own step.
class TestManager : public Timer::Manager {
public:
    TestManager() : Manager("test", 2) {}
    bool Reschedule() override { return true; }
};

// Static, so it outlives a test; SetUp sets it back to 0.
int s_runs = 0;

// Its words as it got them; a handler may read argv[argc], which every caller ends with a
// null pointer.
int CountCommand(void*, Session* session, int argc, char** argv)
{
    ++s_runs;
    // argc counts argv[0] too: "count a b" prints "count:3 a b".
    session->Printf("count:%d%s", argc, argv[argc] ? " (argv not ended by a null)" : "");
    for (int i = 1; i < argc; ++i)
        session->Printf(" %s", argv[i]);
    session->Printf("\n");
    return 0;
}

// The random phase of a periodic timer is 0: the first run falls one period after the
// start.
int LowestRandom()
{
    return 0;
}

class PeriodicCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetCommandTree();
        AddCommand(kMaskAnyLevel, CountCommand, nullptr, "count", "Count", false);
        AddCommand(kMaskAdmin, CountCommand, nullptr, "secret", "Debug count", true);
        // The manager is passed as the context of "pcmd", which puts its timers there; NextTimeout
        // on m_manager therefore tells whether one is pending.
        AddCommand(kMaskAdmin, PcmdCommand, &m_manager, "pcmd", "Periodic Console Command", false);
        // Must be in place before the first "pcmd", or the expected times would shift by a random
        // phase.
        m_old_random = SetRandomSource(LowestRandom);
        s_runs = 0;
        m_session.SetUserLevel(kLevelAdmin);
    }
    void TearDown() override
    {
        SetRandomSource(m_old_random);
        ResetCommandTree();
    }

    std::string Run(const std::string& line)
    {
        // Execute takes a writable, null-ended buffer, so the line is copied instead of casting
        // its const away.
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\0');
        RootCommand()->Execute(m_session.GetUserLevel(), &m_session, buffer.data());
        return m_session.Take();
    }
    std::string Elapse(uint32_t ms)
    {
        // The tick must move first: FireExpired judges what is due by the current tick.
        m_tick.Advance(ms);
        m_manager.FireExpired();
        return m_session.Take();
    }

    FakeTick m_tick{3723004};  // 01:02:03.004
    TestManager m_manager;
    // Declared after the manager and so destroyed before it: commands that end with the session
    // still find their manager alive.
    MemorySession m_session;
    RandomSource m_old_random = nullptr;
};

TEST_F(PeriodicCommandTest, ListsThenRunsOncePerPeriodWithItsWords)
{
    EXPECT_EQ("0 : \"count a b \" every 1000 msec\r\n", Run("pcmd 1000 count a b"));
    // One millisecond short of the period of 1000; the next Elapse(1) completes it at
    // 01:02:04.004.
    EXPECT_EQ("", Elapse(999));
    // args[0] (the period text) stands in the place of argv[0].
    EXPECT_EQ("\r\n\r\n[01:02:04:004] count a b \r\ncount:3 a b\n", Elapse(1));
    EXPECT_EQ("", Elapse(999));
    EXPECT_EQ("\r\n\r\n[01:02:05:004] count a b \r\ncount:3 a b\n", Elapse(1));
    EXPECT_EQ(2, s_runs);
}

TEST_F(PeriodicCommandTest, SubCommands)
{
    // The steps share one session and depend on their order: ids 0 and 1 are given out first,
    // deleting the unknown id 7 changes nothing, and the last step gets id 2.
    struct Step {
        const char* line;
        const char* output;
    } steps[] = {
        {"pcmd", "pcmd dump|clear|del [id]| [n mesc] command"},
        {"pcmd bogus", "pcmd dump|clear|del [id]| [n mesc] command"},
        {"pcmd del", "pcmd dump|clear|del [id]| [n mesc] command"},
        {"pcmd del x", "pcmd dump|clear|del [id]| [n mesc] command"},
        {"pcmd 500 count x", "0 : \"count x \" every 500 msec\r\n"},
        {"pcmd 0 count y", "1 : \"count y \" every 0 msec\r\n"},
        {"pcmd dump", "0 : \"count x \" every 500 msec\r\n1 : \"count y \" every 0 msec\r\n"},
        {"pcmd del 7", ""},
        {"pcmd del 0", ""},
        {"pcmd dump", "1 : \"count y \" every 0 msec\r\n"},
        {"pcmd clear", ""},
        {"pcmd dump", ""},
        // Ids keep growing after a clear.
        {"pcmd 100 count z", "2 : \"count z \" every 100 msec\r\n"},
    };
    for (const Step& step : steps)
        EXPECT_EQ(step.output, Run(step.line)) << step.line;
    EXPECT_EQ(1, m_session.GetPeriodicMgr().Count());
}

TEST_F(PeriodicCommandTest, PeriodZeroNeverRuns)
{
    Run("pcmd 0 count");
    // -1 means that no timer is pending: the command is listed but never armed.
    EXPECT_EQ(-1, m_manager.NextTimeout());
    EXPECT_EQ("", Elapse(100000));
    EXPECT_EQ(0, s_runs);
}

TEST_F(PeriodicCommandTest, EachRunIsCheckedAgainstTheLevelAndDebugMode)
{
    // The command is accepted although it is restricted; the refusal comes at each run.
    Run("pcmd 1000 secret");
    const std::string refusal =
        "-- Command not accessible (use start_debug_mode to access restricted commands) \r\n";
    EXPECT_EQ("\r\n\r\n[01:02:04:004] secret \r\n" + refusal, Elapse(1000));
    m_session.StartDebugMode();
    m_session.Take();
    EXPECT_EQ("\r\n\r\n[01:02:05:004] secret \r\ncount:1\n", Elapse(1000));
    EXPECT_EQ(1, s_runs);
    // A level that may not use the command sees it as unknown.
    m_session.SetUserLevel(kLevelUser);
    EXPECT_EQ("\r\n\r\n[01:02:06:004] secret \r\nUnknown Command: 'secret'\n", Elapse(1000));
}

TEST_F(PeriodicCommandTest, CommandThatClearsItsOwnListRunsSafely)
{
    // The running command removes its own entry, so the run must not rely on that entry
    // afterwards.
    Run("pcmd 1000 pcmd clear");
    EXPECT_EQ("\r\n\r\n[01:02:04:004] pcmd clear \r\n", Elapse(1000));
    EXPECT_EQ(0, m_session.GetPeriodicMgr().Count());
    EXPECT_EQ(-1, m_manager.NextTimeout());
}

TEST_F(PeriodicCommandTest, CommandsEndWithTheirSession)
{
    {
        MemorySession other;
        other.SetUserLevel(kLevelAdmin);
        char line[] = "pcmd 1000 count";
        RootCommand()->Execute(kLevelAdmin, &other, line);
        // Shows that a timer was armed; without this the check after the block would prove
        // nothing.
        EXPECT_NE(-1, m_manager.NextTimeout());
    }
    EXPECT_EQ(-1, m_manager.NextTimeout());
    EXPECT_EQ("", Elapse(5000));
    EXPECT_EQ(0, s_runs);
}

}  // namespace
}  // namespace Console
}  // namespace Corvane
