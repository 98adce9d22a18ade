#include "control/TimeOfDay.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/Options.h"
#include "control/Heartbeat.h"
#include "control/test/TestLoop.h"
#include "runtime/test/TestFiles.h"
#include "runtime/test/TempDir.h"

using namespace Corvane;

namespace {

const int64_t kApril2014 = 1398366587;  // 2014-04-24 19:09:47 UTC
const char kApril2014Xml[] =
    "<time-of-day>\n\t<utc_time>2014-04-24 19:09:47</utc_time>\n</time-of-day>\n";

// The local time zone set while alive.
class TimeZone {
public:
    explicit TimeZone(const char* zone)
    {
        const char* old = getenv("TZ");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    std::string m_old;
};

// A clock whose slews the kernel would refuse as too large (and its steps, when set_error
// is set).
class NoSlewClock : public ManualClock {
public:
    using ManualClock::ManualClock;
    int Slew(const struct timeval&) override
    {
        errno = slew_error;
        return -1;
    }
    int Set(const struct timeval& when) override
    {
        if (set_error == 0)
            return ManualClock::Set(when);
        errno = set_error;
        return -1;
    }
    int slew_error = EINVAL;
    int set_error = 0;
};

// A board tree with the state file's directory.
class Board {
public:
    Board() : root(dir.Path())
    {
        for (const char* sub : {"/etc", "/etc/corvane", "/etc/corvane/sorvik"})
            mkdir((dir.Path() + sub).c_str(), 0755);
        state = dir.Path() + TimeOfDay::kStateFile;
    }

    TempDir dir;
    SystemRootScope root;
    std::string state;
};

int64_t ClockSeconds()
{
    timeval now;
    CurrentClock().Read(&now);
    return now.tv_sec;
}

}  // namespace

TEST(TimeOfDayFile, BuildsTheThreeLinesInUtc)
{
    TimeZone zone("EST5EDT");
    EXPECT_EQ(TimeOfDay::BuildTimeOfDayXml(kApril2014).Text(), std::string(kApril2014Xml));
    // The board's time is 32 bits wide: only the low 32 bits count.
    EXPECT_EQ(TimeOfDay::BuildTimeOfDayXml(kApril2014 + (int64_t(1) << 32)).Text(),
              std::string(kApril2014Xml));
}

TEST(TimeOfDayFile, ReadsBackAsUtcWhateverTheLocalZone)
{
    Board board;
    TimeZone zone("IST-5:30");  // UTC+05:30: a local-time reader would be 19800 s off

    struct Case {
        const char* text;
        int64_t expected;
    } cases[] = {
        {kApril2014Xml, kApril2014},
        {"<?xml version=\"1.0\"?>\n<time-of-day a=\"b\"><other>x</other>"
         "<utc_time> 2014-04-24 19:09:47 </utc_time></time-of-day>",
         kApril2014},
        {"<time-of-day><utc_time>1970-01-01 00:00:00</utc_time></time-of-day>", 0},
        {"<time-of-day><utc_time>yesterday</utc_time></time-of-day>", 0},
        {"<time-of-day><utc-time>2014-04-24 19:09:47</utc-time></time-of-day>", 0},
        {"<time-of-day><utc_time>2014-04-24 19:09:47</utc_time>", 0},  // not well-formed
    };
    for (const Case& c : cases) {
        board.dir.Write("etc/corvane/sorvik/sorvik_state.xml", c.text);
        EXPECT_EQ(TimeOfDay::ReadTimeOfDay(), c.expected) << c.text;
    }
    unlink(board.state.c_str());
    EXPECT_EQ(TimeOfDay::ReadTimeOfDay(), 0);
}

TEST(TimeOfDayFile, SaveGoesThroughATemporaryFileWithMode0744)
{
    Board board;
    PrintCapture log;
    mode_t old_mask = umask(077);
    board.dir.Write("etc/corvane/sorvik/sorvik_state.xml", "old");
    std::string kept = board.dir / "kept";
    ASSERT_EQ(link(board.state.c_str(), kept.c_str()), 0);

    EXPECT_TRUE(TimeOfDay::SaveTimeOfDay(kApril2014));
    umask(old_mask);
    EXPECT_EQ(log.Take(), "Time saved\n");
    EXPECT_EQ(ReadAll(board.state), kApril2014Xml);
    EXPECT_EQ(ReadAll(kept), "old") << "the old file was replaced, not rewritten in place";
    struct stat st;
    ASSERT_EQ(stat(board.state.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0744u);
    EXPECT_NE(access((board.state + ".tmp").c_str(), F_OK), 0);
    EXPECT_EQ(TimeOfDay::ReadTimeOfDay(), kApril2014);

    // A write that fails leaves the old file whole.
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit zero = {0, old_limit.rlim_max};
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &zero), 0);
    EXPECT_FALSE(TimeOfDay::SaveTimeOfDay(kApril2014 + 86400));
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(ReadAll(board.state), kApril2014Xml);
    EXPECT_NE(access((board.state + ".tmp").c_str(), F_OK), 0);
}

TEST(TimeOfDayFile, RestoreMovesALaggingClockForwardOnly)
{
    Board board;
    PrintCapture log;
    struct Case {
        const char* file;
        int64_t clock;
        int64_t expected_clock;
    } cases[] = {
        {kApril2014Xml, kApril2014 - 1000, kApril2014},
        {kApril2014Xml, kApril2014, kApril2014},
        {kApril2014Xml, kApril2014 + 1000, kApril2014 + 1000},
        {"<time-of-day><utc_time>1970-01-01 00:00:00</utc_time></time-of-day>", 5, 5},
        {"<time-of-day><utc_time>2038-01-19 03:14:07</utc_time></time-of-day>", 5, 5},
    };
    for (const Case& c : cases) {
        ManualClock clock(c.clock * 1000);
        Clock* previous = SetClock(&clock);
        board.dir.Write("etc/corvane/sorvik/sorvik_state.xml", c.file);
        EXPECT_EQ(TimeOfDay::RestoreSystemClock(), c.expected_clock != c.clock) << c.file;
        EXPECT_EQ(clock.Milliseconds() / 1000, c.expected_clock) << c.file;
        SetClock(previous);
    }
    EXPECT_EQ(log.Take(), "initialize system clock to Thu Apr 24 19:09:47 2014\n");
}

class CheckSystemTimeTest : public ::testing::Test {
protected:
    CheckSystemTimeTest() : loop(&time), manager(&loop), heartbeat(&loop)
    {
        TimeOfDay::SetLastSavedTime(-1);
        heartbeat.SetManager(&manager);
        heartbeat.Enable();
        hb_options.SetValue("HB", HeartbeatTimer::kFilenameKey, "/beat");  // under the root
        EXPECT_TRUE(heartbeat.Reload(hb_options.GetGroup("HB")));
        log.Take();
    }
    ~CheckSystemTimeTest() override { TimeOfDay::SetLastSavedTime(-1); }

    // The pending write, finished by running the loop.
    void Flush(TimeOfDay& state)
    {
        for (int i = 0; i < 10 && state.IsWritePending(); ++i)
            loop.RunOnePass();
        EXPECT_FALSE(state.IsWritePending());
    }

    Board board;
    TimeZone utc{"UTC"};
    FakeTime time{kApril2014 * 1000};
    TestLoop loop;
    RootManager manager;
    HeartbeatTimer heartbeat;
    Options hb_options;
    PrintCapture log;
};

TEST_F(CheckSystemTimeTest, DisabledChangesNeitherClockNorFile)
{
    TimeOfDay state(&heartbeat, &manager, &loop);
    Options options;
    options.SetValue("NET_TIME_SERVICE", "option", "0");
    state.Reload(&options);
    EXPECT_TRUE(state.CheckSystemTime(kApril2014 + 7200, kApril2014));
    EXPECT_EQ(time.Clock().SetCount() + time.Clock().SlewCount(), 0u);
    EXPECT_FALSE(state.IsWritePending());
    EXPECT_NE(access(board.state.c_str(), F_OK), 0);
}

TEST_F(CheckSystemTimeTest, StepsTheClockRefreshesTheHeartbeatAndSavesOnce)
{
    TimeOfDay state(&heartbeat, &manager, &loop);
    state.Reload(nullptr);
    EXPECT_EQ(state.GetOption(), 1u);
    EXPECT_TRUE(state.GetForceHeartbeat());
    int reschedules = manager.reschedules;

    // An hour and a second back: said, and stepped all the same.
    int64_t received = kApril2014 - 3601;
    EXPECT_TRUE(state.CheckSystemTime(received, kApril2014));
    EXPECT_EQ(ClockSeconds(), received);
    EXPECT_EQ(time.Clock().SetCount(), 1u);
    EXPECT_EQ(heartbeat.m_flags, FileDescriptorHandler::WRITE) << "heartbeat at once";
    EXPECT_GT(manager.reschedules, reschedules) << "root timer re-armed";
    std::string text = log.Take();
    EXPECT_NE(text.find("System Time Moves Backwards from 1398366587 to 1398362986!!!\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<0>System clock adjusted from 1398366587: Thu Apr 24 19:09:47 2014\n"
                        " to \n 1398362986: Thu Apr 24 18:09:46 2014\n\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(state.GetLastReceivedTime(), received);

    // The first network time is saved; one ten seconds later is not.
    EXPECT_TRUE(state.IsWritePending());
    EXPECT_TRUE(state.CheckSystemTime(received + 10, received));
    Flush(state);
    EXPECT_EQ(TimeOfDay::ReadTimeOfDay(), received);
    EXPECT_EQ(TimeOfDay::GetLastSavedTime(), received);
    struct stat st;
    ASSERT_EQ(stat(board.state.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0744u);
    EXPECT_NE(access((board.state + ".tmp").c_str(), F_OK), 0);

    // A day later it is saved again.
    EXPECT_TRUE(state.CheckSystemTime(received + 86400, received + 86400));
    Flush(state);
    EXPECT_EQ(TimeOfDay::ReadTimeOfDay(), received + 86400);
}

TEST_F(CheckSystemTimeTest, GraduallySlewsOrStepsWhenTheKernelRefuses)
{
    Options options;
    options.SetValue("NET_TIME_SERVICE", "option", "2");
    options.SetValue("NET_TIME_SERVICE", "net_time_force_heartbeat", "0");
    TimeOfDay state(&heartbeat, &manager, &loop);
    state.Reload(&options);
    EXPECT_FALSE(state.GetForceHeartbeat());

    EXPECT_TRUE(state.CheckSystemTime(kApril2014 + 20, kApril2014));
    EXPECT_EQ(time.Clock().SlewCount(), 1u);
    EXPECT_EQ(time.Clock().SetCount(), 0u);
    EXPECT_EQ(ClockSeconds(), kApril2014 + 20);
    Flush(state);

    NoSlewClock refusing(kApril2014 * 1000);
    Clock* previous = SetClock(&refusing);
    EXPECT_TRUE(state.CheckSystemTime(kApril2014 + 40, kApril2014));
    EXPECT_EQ(refusing.SetCount(), 1u) << "invalid argument: stepped instead";
    EXPECT_EQ(heartbeat.m_flags, 0) << "forced heartbeat off";
    refusing.slew_error = EPERM;
    EXPECT_FALSE(state.CheckSystemTime(kApril2014 + 60, kApril2014 + 40));
    EXPECT_EQ(refusing.SetCount(), 1u) << "any other error gives up";
    refusing.slew_error = EINVAL;
    refusing.set_error = EPERM;
    EXPECT_FALSE(state.CheckSystemTime(kApril2014 + 80, kApril2014 + 40)) << "a refused step";
    SetClock(previous);
}

TEST_F(CheckSystemTimeTest, RangeAndFailedSavesAreRetried)
{
    TimeOfDay state(&heartbeat, &manager, &loop);
    EXPECT_FALSE(state.CheckSystemTime(-1, kApril2014));
    EXPECT_FALSE(state.CheckSystemTime(TimeOfDay::kMaxTime + 1, kApril2014));
    EXPECT_FALSE(state.SaveTimeOfDayAsync(-1));
    EXPECT_FALSE(state.SaveTimeOfDayAsync(TimeOfDay::kMaxTime + 1));
    EXPECT_EQ(time.Clock().SetCount(), 0u);

    // The state directory is gone: the writer cannot start.
    rmdir((board.dir.Path() + "/etc/corvane/sorvik").c_str());
    EXPECT_FALSE(state.CheckSystemTime(kApril2014, kApril2014));
    EXPECT_EQ(log.Take(), "<0>m_status_file_writer.Init() failed\nFailed to save time\n");
    EXPECT_EQ(TimeOfDay::GetLastSavedTime(), -1);

    // The writer starts but its write fails: the next network time tries again.
    mkdir((board.dir.Path() + "/etc/corvane/sorvik").c_str(), 0755);
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit zero = {0, old_limit.rlim_max};
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &zero), 0);
    EXPECT_TRUE(state.CheckSystemTime(kApril2014, kApril2014));
    Flush(state);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_NE(log.Take().find("<0>Failed to save time_of_day\n"), std::string::npos);
    EXPECT_EQ(TimeOfDay::GetLastSavedTime(), -1);
    EXPECT_NE(access(board.state.c_str(), F_OK), 0);
    EXPECT_NE(access((board.state + ".tmp").c_str(), F_OK), 0);

    EXPECT_TRUE(state.CheckSystemTime(kApril2014 + 5, kApril2014 + 5));
    Flush(state);
    EXPECT_EQ(TimeOfDay::ReadTimeOfDay(), kApril2014 + 5);
}
