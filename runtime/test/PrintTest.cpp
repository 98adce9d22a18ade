/*
 * Checks the print hooks, the syslog layer that wraps them and the Writable classes that print
 * through them. A call to Print or PrintLevel runs the installed hook; after OpenSyslog some
 * messages reach the syslog backend as well. The fixture replaces both ends, so g_hooked shows
 * what the hooks got and m_syslog.calls what syslog got, and most tests compare these lists with
 * the expected lines. Hooks and backend are shared by the whole process, so whatever a test
 * installs has to be put back before the next test runs.
 */
#include "runtime/Print.h"

#include <gtest/gtest.h>
#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/Syslog.h"
#include "runtime/Writable.h"

using namespace Corvane;

namespace {

// Text beyond 511 characters is cut by vsnprintf, so expected messages must stay shorter. The call
// uses up args; a caller that needs them again has to va_copy first.
std::string Format(const char* fmt, va_list args)
{
    char buf[512];
    vsnprintf(buf, sizeof buf, fmt, args);
    return buf;
}

// What reached the hooks below, as "tag:text" lines.
std::vector<std::string> g_hooked;

// Returns 1 where ConsolePrintLevel returns 2, so a result tells which hook it came from.
int ConsolePrint(const char* fmt, va_list args)
{
    g_hooked.push_back("print:" + Format(fmt, args));
    return 1;
}

int ConsolePrintLevel(int level, const char* fmt, va_list args)
{
    g_hooked.push_back("level" + std::to_string(level) + ":" + Format(fmt, args));
    return 2;
}

// Stands in for openlog, vsyslog and closelog.
class CapturedSyslog : public SyslogBackend {
public:
    void Open(const char* ident, int option, int facility) override
    {
        calls.push_back("open " + std::string(ident) + " " + std::to_string(option) + " " +
                        std::to_string(facility));
    }
    void Write(int priority, const char* fmt, va_list args) override
    {
        calls.push_back("write " + std::to_string(priority) + " " + Format(fmt, args));
    }
    void Close() override { calls.push_back("close"); }

    std::vector<std::string> calls;
};

// Builds the line that CapturedSyslog::Write records, so both must keep the same layout. The text
// is the finished message, not a format.
std::string Written(int priority, const char* text)
{
    return "write " + std::to_string(priority) + " " + text;
}

// Every test starts from the console-like hooks above and a captured syslog, and leaves the
// process as it found it.
class PrintHooks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list is global and still holds the lines of the previous test.
        g_hooked.clear();
        m_old_backend = SetSyslogBackend(&m_syslog);
        m_old_print = SetPrintHook(ConsolePrint);
        m_old_level = SetPrintLevelHook(ConsolePrintLevel);
    }
    void TearDown() override
    {
        // Must come first: closing puts back the hooks that were wrapped at opening, which would
        // overwrite the restored ones if it ran last. The close also still has to reach m_syslog.
        // Without an open syslog it does nothing.
        CloseSyslog();
        SetPrintHook(m_old_print);
        SetPrintLevelHook(m_old_level);
        SetSyslogBackend(m_old_backend);
    }

    // Installed by address, so TearDown has to take it out before the fixture is destroyed.
    CapturedSyslog m_syslog;
    SyslogBackend* m_old_backend = nullptr;
    PrintHook m_old_print = nullptr;
    PrintLevelHook m_old_level = nullptr;
};

}  // namespace

TEST(Print, InitialHooksWriteEverythingToStandardError)
{
    // Runs without the fixture and so sees the process's own hooks. It holds only while the other
    // tests restore what they change.
    EXPECT_EQ(GetPrintHook(), &StderrPrintHook);
    EXPECT_EQ(GetPrintLevelHook(), &StderrPrintLevelHook);
    EXPECT_EQ(GetEventPrintHook(), &StderrPrintHook);
    EXPECT_EQ(GetEventPrintLevelHook(), &StderrPrintLevelHook);
    EXPECT_EQ(GetSparePrintLevelHook(), &StderrPrintLevelHook);

    ::testing::internal::CaptureStderr();
    Print("plain %d\n", 1);
    PrintLevel(5, "level %s\n", "five");  // the initial hook ignores the level
    EventPrintLevel(3, "event\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "plain 1\nlevel five\nevent\n");
}

TEST_F(PrintHooks, CallsPassFormatAndArgumentsUnchanged)
{
    EXPECT_EQ(Print("a %s", "b"), 1);
    EXPECT_EQ(PrintLevel(4, "c %d", 7), 2);
    // The event hooks are separate from the pair that the fixture replaces, and TearDown doesn't
    // restore them, so the test does it itself.
    PrintHook old_event = SetEventPrintHook(ConsolePrint);
    PrintLevelHook old_event_level = SetEventPrintLevelHook(ConsolePrintLevel);
    EventPrint("e");
    EventPrintLevel(3, "f");
    SetEventPrintHook(old_event);
    SetEventPrintLevelHook(old_event_level);
    EXPECT_EQ(g_hooked,
              (std::vector<std::string>{"print:a b", "level4:c 7", "print:e", "level3:f"}));

    // Each setter returns the hook it replaces. The second call therefore returns
    // ConsolePrintLevel and leaves the initial hook in place, with nothing to restore.
    EXPECT_EQ(SetSparePrintLevelHook(ConsolePrintLevel), &StderrPrintLevelHook);
    EXPECT_EQ(SetSparePrintLevelHook(nullptr), &ConsolePrintLevel);  // null: the initial hook
    EXPECT_EQ(GetSparePrintLevelHook(), &StderrPrintLevelHook);
}

TEST_F(PrintHooks, SyslogGetsErrorsAndLevelZeroNoticesOnly)
{
    OpenSyslog("sorvik");
    EXPECT_EQ(m_syslog.calls,
              std::vector<std::string>{"open sorvik 0 " + std::to_string(LOG_DAEMON)});
    // Drops the open line so that the next comparison sees writes only.
    m_syslog.calls.clear();

    EXPECT_EQ(Print("up %d\n", 1), 1);  // the wrapped hook's result comes back
    EXPECT_EQ(PrintLevel(0, "notice\n"), 2);
    PrintLevel(1, "detail\n");
    PrintLevel(5, "chatter\n");
    // Print goes out as LOG_ERR and level 0 as LOG_NOTICE, each combined with the facility. Levels
    // 1 and 5 leave no line here, though the hook below receives all four messages.
    EXPECT_EQ(m_syslog.calls, (std::vector<std::string>{
                                  Written(LOG_DAEMON | LOG_ERR, "up 1\n"),
                                  Written(LOG_DAEMON | LOG_NOTICE, "notice\n"),
                              }));
    EXPECT_EQ(g_hooked, (std::vector<std::string>{"print:up 1\n", "level0:notice\n",
                                                  "level1:detail\n", "level5:chatter\n"}));
}

TEST_F(PrintHooks, OpeningTwiceWrapsOnceAndCloseRestores)
{
    OpenSyslog("first");
    OpenSyslog("sorvik");
    // The second open closes the first before it opens under the new name.
    EXPECT_EQ(m_syslog.calls,
              (std::vector<std::string>{"open first 0 " + std::to_string(LOG_DAEMON), "close",
                                        "open sorvik 0 " + std::to_string(LOG_DAEMON)}));
    m_syslog.calls.clear();
    Print("once\n");
    // One write and one hook line: had the second open wrapped the syslog hook itself, the message
    // would show up twice.
    EXPECT_EQ(m_syslog.calls, std::vector<std::string>{Written(LOG_DAEMON | LOG_ERR, "once\n")});
    EXPECT_EQ(g_hooked, std::vector<std::string>{"print:once\n"});

    CloseSyslog();
    EXPECT_FALSE(IsSyslogOpen());
    EXPECT_EQ(GetPrintHook(), &ConsolePrint);
    EXPECT_EQ(GetPrintLevelHook(), &ConsolePrintLevel);
    CloseSyslog();  // a second close does nothing
    EXPECT_EQ(m_syslog.calls.back(), "close");
    // The write and one close. A close passed on by the second call would make it three.
    EXPECT_EQ(m_syslog.calls.size(), 2u);
}

TEST_F(PrintHooks, SyslogWrapsTheHooksInstalledWhileClosed)
{
    // The start-up order: open, close while the console installs its hooks, open again.
    SetPrintHook(nullptr);
    SetPrintLevelHook(nullptr);
    OpenSyslog("sorvik");
    CloseSyslog();
    SetPrintHook(ConsolePrint);
    SetPrintLevelHook(ConsolePrintLevel);
    // This open has to wrap the hooks found now, not those from the first open; otherwise g_hooked
    // would stay empty.
    OpenSyslog("sorvik");
    m_syslog.calls.clear();

    Print("console\n");
    EXPECT_EQ(g_hooked, std::vector<std::string>{"print:console\n"});
    EXPECT_EQ(m_syslog.calls.size(), 1u);
}

TEST_F(PrintHooks, AnOpenSyslogIsClosedAtProcessExit)
{
    class ReportsClose : public CapturedSyslog {
    public:
        // The child's memory is lost when it exits, so a recorded call could not be checked. Text
        // on stderr can, since EXPECT_EXIT matches against it.
        void Close() override { fputs("syslog closed\n", stderr); }
    };
    // The statement runs in a child process, so neither the exit nor the replaced backend touches
    // the test program.
    EXPECT_EXIT(
        {
            ReportsClose reporter;  // exit() leaves it standing for the exit handlers
            SetSyslogBackend(&reporter);
            OpenSyslog("sorvik");
            exit(0);
        },
        ::testing::ExitedWithCode(0), "syslog closed");
}

TEST_F(PrintHooks, TraceWritableUsesTheHooksAndSysloggerWritesSyslog)
{
    TraceWritable trace;
    // A raw write is dropped: it returns 0 and leaves no line in g_hooked.
    EXPECT_EQ(trace.write("raw", 3), 0);
    EXPECT_EQ(trace.Printf("p%d", 1), 0);
    trace.PrintfLevel(2, "q%d", 2);
    // Arrives with its %s intact, so the text is not taken as a format.
    trace.Puts("%s literal");
    trace.PutsLevel(4, "r");
    EXPECT_EQ(g_hooked,
              (std::vector<std::string>{"print:p1", "level2:q2", "print:%s literal", "level4:r"}));

    SysloggerWritable logger;
    // Only the first 5 of 8 characters are written, and the %s among them stays literal. The
    // result is the number of characters, as with the 4 of "n=12" below.
    EXPECT_EQ(logger.write("abc%sdef", 5), 5);
    EXPECT_EQ(logger.Printf("n=%d", 12), 4);
    EXPECT_EQ(m_syslog.calls, (std::vector<std::string>{Written(LOG_DAEMON | LOG_ERR, "abc%s"),
                                                        Written(LOG_DAEMON | LOG_ERR, "n=12")}));

    ::testing::internal::CaptureStderr();
    StderrWritable err;
    EXPECT_EQ(err.Printf("to %s", "stderr"), 9);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "to stderr");

    TraceWritableNull null;
    EXPECT_EQ(null.Printf("%s", "x"), 0);
    EXPECT_EQ(null.Puts("x"), 0);
}
