// The shell-command runner against real child processes: output in pieces, the reports of
// the child's end, a program that cannot run, the argument cut, and children that close
// their output and run on. Time is a fake tick; the test waits only for the children.
#include "console/CommandHandler.h"

#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "runtime/EventLoop.h"
#include "runtime/Timer.h"
#include "runtime/test/FakeTick.h"

namespace Corvane {
namespace {

// Records every piece written to it, and the moment the handler's output set lets it go
// (the handler deleted itself).
class Recorder : public Writable {
public:
    int write(const char* data, int len) override
    {
        m_pieces.emplace_back(data, len);
        return len;
    }
    void LeaveSet(MemberSet* set) override
    {
        Writable::LeaveSet(set);
        m_released = true;
    }
    std::string Text() const
    {
        std::string all;
        for (const auto& piece : m_pieces)
            all += piece;
        return all;
    }

    std::vector<std::string> m_pieces;
    bool m_released = false;
};

class TestManager : public Timer::Manager {
public:
    TestManager() : Manager("test", 2) {}
    bool Reschedule() override { return true; }
};

class CommandHandlerTest : public ::testing::Test {
protected:
    CommandHandler* StartShell(const char* script)
    {
        const char* argv[] = {"/bin/sh", "-c", script};
        return StartProgram("/bin/sh", 3, argv);
    }
    CommandHandler* StartProgram(const char* path, int argc, const char* const* argv)
    {
        CommandHandler* handler = CommandHandler::Create(&m_out, &m_manager, m_running);
        string error;
        EXPECT_TRUE(handler->Start(path, argc, argv, error)) << error.Text();
        m_pid = handler->GetChild();
        return handler;
    }

    // Serves the pipe as the event loop would, until it has closed.
    void DrainPipe(CommandHandler* handler)
    {
        while (!m_out.m_released && !handler->IsReaping()) {
            pollfd p = {handler->Collector().m_fd, POLLIN, 0};
            ASSERT_EQ(1, poll(&p, 1, 10000));
            handler->Collector().read();
        }
    }

    // Waits (without reaping) until the child has ended.
    void AwaitChildEnd()
    {
        siginfo_t info;
        ASSERT_EQ(0, waitid(P_PID, m_pid, &info, WEXITED | WNOWAIT));
    }

    // Moves the fake time on and fires what is due.
    void Elapse(uint32_t ms)
    {
        m_tick.Advance(ms);
        m_manager.FireExpired();
    }

    // Drains the pipe, waits for the child and lets the re-check timer find its end.
    void RunToEnd(CommandHandler* handler)
    {
        DrainPipe(handler);
        if (m_out.m_released)
            return;
        AwaitChildEnd();
        Elapse(1000);
        ASSERT_TRUE(m_out.m_released);
    }

    FakeTick m_tick{1000};
    TestManager m_manager;
    Recorder m_out;
    pid_t m_pid = 0;
    RunningCommands m_running;  // first to go: ends what a failed test left running
};

TEST_F(CommandHandlerTest, ReportsHowTheChildEnded)
{
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"echo hello; exit 0", "hello\n"},
        {"echo hello; exit 2", "hello\nShell command exited with code 2\n"},
        {"echo err >&2; kill -15 $$", "err\nShell Failed: killed by signal 15\n"},
    };
    for (const Case& c : cases) {
        m_out.m_pieces.clear();
        m_out.m_released = false;
        CommandHandler* handler = StartShell(c.script);
        RunToEnd(handler);
        EXPECT_EQ(c.expected, m_out.Text()) << c.script;
        EXPECT_EQ(-1, waitpid(m_pid, nullptr, WNOHANG)) << "child not reaped: " << c.script;
    }
    EXPECT_EQ(-1, m_manager.NextTimeout()) << "a timer outlived its handler";
}

TEST_F(CommandHandlerTest, ProgramThatCannotRunReportsExecFailureAndCodeOne)
{
    const char* argv[] = {"/nonexistent/program"};
    CommandHandler* handler = StartProgram("/nonexistent/program", 1, argv);
    RunToEnd(handler);
    EXPECT_EQ("Failed to exec \"/nonexistent/program\": No such file or directory\n"
              "Shell command exited with code 1\n",
              m_out.Text());
}

// A fork refused for want of processes is reported in the error text and nothing runs (in
// a child of the test, as a user allowed no processes at all).
TEST_F(CommandHandlerTest, AForkThatFailsIsReported)
{
    auto start_without_processes = [&] {
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        rlimit none = {0, 0};
        if (setrlimit(RLIMIT_NPROC, &none) != 0)
            _exit(3);
        CommandHandler* handler = CommandHandler::Create(&m_out, &m_manager, m_running);
        const char* argv[] = {"/bin/true"};
        string error;
        bool started = handler->Start("/bin/true", 1, argv, error);
        fputs(error.Text() ? error.Text() : "", stderr);
        _exit(started ? 1 : 0);
    };
    EXPECT_EXIT(start_without_processes(), ::testing::ExitedWithCode(0),
                "Shell Failed: failed to create fork: Resource temporarily unavailable");
}

TEST_F(CommandHandlerTest, OutputArrivesInPiecesOfAtMost120Bytes)
{
    CommandHandler* handler = StartShell("printf '%0300d' 0; exec sleep 60 >&-");
    // Let the 300 bytes pile up in the pipe before the first read.
    pollfd p = {handler->Collector().m_fd, POLLIN, 0};
    ASSERT_EQ(1, poll(&p, 1, 10000));
    while (m_out.Text().size() < 300) {
        ASSERT_EQ(1, poll(&p, 1, 10000));
        handler->Collector().read();
    }
    EXPECT_EQ(std::string(300, '0'), m_out.Text());
    EXPECT_GE(m_out.m_pieces.size(), 3u);
    for (const auto& piece : m_out.m_pieces)
        EXPECT_LE(piece.size(), 120u);
    kill(m_pid, SIGTERM);
    RunToEnd(handler);
}

TEST_F(CommandHandlerTest, ArgumentListIsCutToThirty)
{
    std::vector<std::string> words = {"/bin/sh", "-c", "echo $#", "sh"};
    for (int i = 0; i < 40; ++i)
        words.push_back("a" + std::to_string(i));
    std::vector<const char*> argv;
    for (const auto& w : words)
        argv.push_back(w.c_str());
    CommandHandler* handler = StartProgram("/bin/sh", static_cast<int>(argv.size()), argv.data());
    RunToEnd(handler);
    // 30 pointers: the shell, -c, the script, $0 and 26 arguments.
    EXPECT_EQ("26\n", m_out.Text());
}

// A child that closes its output and runs on leaves the loop free; its end is reported when
// it comes.
TEST_F(CommandHandlerTest, ChildThatClosesItsOutputIsReapedLater)
{
    CommandHandler* handler = StartShell("echo bye; exec sleep 60 >&- 2>&-");
    DrainPipe(handler);
    ASSERT_FALSE(m_out.m_released);
    EXPECT_TRUE(handler->IsReaping());
    EXPECT_EQ(-1, handler->Collector().m_fd);
    // Re-checks while it runs change nothing.
    for (int i = 0; i < 5; ++i)
        Elapse(1000);
    EXPECT_FALSE(m_out.m_released);
    EXPECT_EQ("bye\n", m_out.Text());

    kill(m_pid, SIGTERM);
    AwaitChildEnd();
    Elapse(1000);
    EXPECT_TRUE(m_out.m_released);
    EXPECT_EQ("bye\nShell Failed: killed by signal 15\n", m_out.Text());
}

TEST_F(CommandHandlerTest, RunLimitKillsTheChildSilently)
{
    struct Case {
        const char* script;  // one keeps its output open, one closes it
    } cases[] = {{"echo started; exec sleep 600"}, {"echo started; exec sleep 600 >&- 2>&-"}};
    for (const Case& c : cases) {
        m_out.m_pieces.clear();
        m_out.m_released = false;
        CommandHandler* handler = StartShell(c.script);
        while (m_out.Text().empty()) {
            pollfd p = {handler->Collector().m_fd, POLLIN, 0};
            ASSERT_EQ(1, poll(&p, 1, 10000));
            handler->Collector().read();
        }
        pid_t pid = m_pid;
        Elapse(CommandHandler::kRunLimitMs - 1);
        ASSERT_FALSE(m_out.m_released);
        Elapse(1);
        // Killed; once the kill has taken effect the handler is gone.
        if (!m_out.m_released) {
            AwaitChildEnd();
            Elapse(1000);
        }
        EXPECT_TRUE(m_out.m_released) << c.script;
        EXPECT_EQ("started\n", m_out.Text()) << c.script;
        EXPECT_EQ(-1, waitpid(pid, nullptr, WNOHANG)) << "child not reaped: " << c.script;
    }
    EXPECT_EQ(-1, m_manager.NextTimeout());
}

TEST_F(CommandHandlerTest, ARunningCommandEndsWithItsOwner)
{
    const int handlers_before = MainEventLoop()->HandlerCount();
    auto manager = std::make_unique<TestManager>();
    auto running = std::make_unique<RunningCommands>();
    const char* argv[] = {"/bin/sh", "-c", "echo started; exec sleep 10"};
    CommandHandler* handler = CommandHandler::Create(&m_out, manager.get(), *running);
    string error;
    ASSERT_TRUE(handler->Start("/bin/sh", 3, argv, error)) << error.Text();
    const pid_t pid = handler->GetChild();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(1u, running->Count());
    EXPECT_EQ(handlers_before + 1, MainEventLoop()->HandlerCount());
    EXPECT_NE(-1, manager->NextTimeout()) << "the run limit is armed";

    // The owner goes with the command still running: the child is killed and reaped, the
    // pipe leaves the loop, the timers leave the manager and the output is let go.
    running.reset();
    EXPECT_EQ(-1, manager->NextTimeout());
    manager.reset();
    EXPECT_TRUE(m_out.m_released);
    EXPECT_EQ(-1, waitpid(pid, nullptr, WNOHANG)) << "the child is reaped";
    EXPECT_EQ(ECHILD, errno);
    EXPECT_EQ(handlers_before, MainEventLoop()->HandlerCount());
    EXPECT_EQ("", m_out.Text()) << "nothing is printed for an ended command";
}

TEST_F(CommandHandlerTest, AHandlerThatEndsLeavesItsOwner)
{
    Recorder other;
    CommandHandler* failed = CommandHandler::Create(&other, &m_manager, m_running);
    EXPECT_EQ(1u, m_running.Count());
    delete failed;  // a start that failed: the caller deletes it
    EXPECT_EQ(0u, m_running.Count());
    RunToEnd(StartShell("echo done"));
    EXPECT_EQ("done\n", m_out.Text());
    EXPECT_EQ(0u, m_running.Count());
    m_running.EndAll();  // nothing left to end
}

TEST_F(CommandHandlerTest, OutputAfterTheSessionWentReachesNobody)
{
    auto session = std::make_unique<Recorder>();
    const char* argv[] = {"/bin/sh", "-c", "echo late; exec sleep 10"};
    CommandHandler* handler = CommandHandler::Create(session.get(), &m_manager, m_running);
    string error;
    ASSERT_TRUE(handler->Start("/bin/sh", 3, argv, error)) << error.Text();
    session.reset();  // the session closes while its program runs
    EXPECT_EQ(0, handler->Output().Count());
    pollfd p = {handler->Collector().m_fd, POLLIN, 0};
    ASSERT_EQ(1, poll(&p, 1, 10000));
    handler->Collector().read();  // "late" goes nowhere
    EXPECT_EQ(1u, m_running.Count());
    m_running.EndAll();
    EXPECT_EQ(0u, m_running.Count());
}

}  // namespace
}  // namespace Corvane
