/*
 * Runs real commands through RunShellCommand, RunProgram and RunSystemCommand and checks the
 * result and, for the first two, the text added to the output. The result is true only for a
 * command that exits with code 0; a failing one gets an explaining line after its own output. Two
 * more tests cover a signal that arrives during a command and the closing of inherited
 * descriptors, the latter in a forked child.
 */
#include "runtime/ProcessUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Corvane;

namespace {

TEST(ProcessUtilTest, ShellCommandResultAndOutput)
{
    struct Case {
        const char* command;
        bool ok;
        std::string output;
    } cases[] = {
        {"echo hello", true, "hello\n"},
        {"echo out; echo err >&2", true, "out\nerr\n"},
        {"echo partial; exit 3", false, "partial\nShell command exited with code 3\n"},
        {"kill -TERM $$", false, "Shell Failed: killed by signal 15\n"},
        {"printf '%0300d' 0", true, std::string(300, '0')},  // several 120-byte reads
    };
    for (const Case& c : cases) {
        // This is Corvane's string, read through Text(), not std::string.
        string output;
        EXPECT_EQ(RunShellCommand(c.command, output), c.ok) << c.command;
        EXPECT_EQ(output.Text(), c.output) << c.command;
    }
}

TEST(ProcessUtilTest, ShellCommandAppendsAndRefusesAnEmptyCommand)
{
    string output("before:");
    EXPECT_TRUE(RunShellCommand("echo x", output));
    EXPECT_STREQ(output.Text(), "before:x\n");

    // A refused command adds nothing, not even a failure line.
    EXPECT_FALSE(RunShellCommand("", output));
    EXPECT_FALSE(RunShellCommand(nullptr, output));
    EXPECT_STREQ(output.Text(), "before:x\n");
}

TEST(ProcessUtilTest, ProgramGetsAtMostThirtyArguments)
{
    std::vector<std::string> words;
    std::vector<const char*> argv{"echo"};
    for (int i = 1; i < 40; ++i) {
        words.push_back(std::to_string(i));
    }
    // Pointers are taken only once words is complete. Growing the vector moves its strings and
    // would leave earlier pointers dangling.
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    ASSERT_EQ(argv.size(), 40u);

    string output;
    EXPECT_TRUE(RunProgram("/bin/echo", static_cast<int>(argv.size()), argv.data(), output));
    std::string expected;
    // "echo" is the first of the 30 arguments passed on, so the numbers 1 to 29 are printed and 30
    // to 39 are dropped.
    for (int i = 1; i < 30; ++i)
        expected += std::to_string(i) + (i < 29 ? " " : "\n");
    EXPECT_EQ(output.Text(), expected);
}

TEST(ProcessUtilTest, ProgramThatCannotBeExecuted)
{
    const char* argv[] = {"missing"};
    string output;
    EXPECT_FALSE(RunProgram("/nonexistent/missing", 1, argv, output));
    // The exec error comes first, then the usual line for exit code 1.
    EXPECT_STREQ(output.Text(),
                 "Failed to exec \"/nonexistent/missing\": No such file or directory\n"
                 "Shell command exited with code 1\n");
}

TEST(ProcessUtilTest, SystemCommand)
{
    struct Case {
        const char* command;
        bool ok;
    } cases[] = {
        {"true", true}, {"exit 2", false}, {"kill -KILL $$", false}, {"", false}, {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunSystemCommand(c.command), c.ok) << (c.command ? c.command : "(null)");
}

// A stop signal that reaches the program while it waits for a command is handled, not
// dropped (system () would ignore SIGINT meanwhile).
volatile sig_atomic_t g_interrupts = 0;
void CountInterrupt(int)
{
    // Incrementing a volatile sig_atomic_t is all the handler does, since little else is allowed
    // in one.
    ++g_interrupts;
}

TEST(ProcessUtilTest, SignalsDuringACommandReachTheirHandler)
{
    struct sigaction action, saved;
    memset(&action, 0, sizeof action);
    action.sa_handler = CountInterrupt;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(0, sigaction(SIGINT, &action, &saved));
    g_interrupts = 0;
    // The shell's parent is the test program. The sleep keeps the command running when the signal
    // arrives, and the true result shows that the interrupted wait still gets the exit status.
    EXPECT_TRUE(RunSystemCommand("kill -INT $PPID; sleep 0.2"));
    EXPECT_EQ(g_interrupts, 1);
    sigaction(SIGINT, &saved, nullptr);
}

TEST(ProcessUtilTest, ChildClosesInheritedDescriptors)
{
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Done in a child, because here it would also close descriptors the test program needs.
        CloseDescriptorsFrom3();
        bool closed = fcntl(fds[0], F_GETFD) == -1 && fcntl(fds[1], F_GETFD) == -1;
        bool kept = fcntl(2, F_GETFD) != -1;
        _exit(closed && kept ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
