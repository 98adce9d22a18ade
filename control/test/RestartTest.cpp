#include "control/Restart.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/FileOptions.h"
#include "control/ProgramMncAccess.h"
#include "control/SorvikStackMgr.h"
#include "control/test/TestLoop.h"
#include "mgmt/MncStackAccess.h"
#include "mgmt/packages/FlashHold.h"
#include "runtime/test/TestFiles.h"
#include "runtime/SystemRoot.h"
#include "runtime/TimeKeeper.h"
#include "runtime/test/FakeTick.h"
#include "runtime/test/TempDir.h"

using namespace Corvane;

namespace {

// A manager that nobody drives: the test fires it.
class IdleManager : public Timer::Manager {
public:
    IdleManager() : Manager("root", 0) {}
    // Reports success without arming anything, so a due timer waits until the test calls
    // FireExpired.
    bool Reschedule() override { return true; }
};

int CountTimers(Timer::Manager& manager)
{
    int count = 0;
    // ForEach takes a plain function and an untyped argument, so the lambda captures nothing and
    // reaches the counter through the pointer.
    manager.ForEach([](Timer::Base*, void* arg) { ++*static_cast<int*>(arg); }, &count);
    return count;
}

// Waits for every child, so that their calls are logged before the test reads the log.
void ReapChildren()
{
    // A result of -1 ends the loop when no child is left, but not when a signal cut the wait
    // short: errno is then EINTR and the wait starts again.
    while (wait(nullptr) > 0 || errno == EINTR) {
    }
}

// A fresh board with the stand-in scripts of the repository's board template.
class RestartTest : public ::testing::Test {
protected:
    // The root scope is built from the directory's path, so dir has to stay declared before root:
    // members are constructed in the order of their declaration.
    RestartTest() : root(dir.Path())
    {
        // Parents come before their subdirectories, since mkdir creates only one level at a time.
        for (const char* sub :
             {"/sbin", "/var", "/var/log", "/etc", "/etc/corvane", "/etc/corvane/sorvik"})
            mkdir((dir.Path() + sub).c_str(), 0755);
        for (const char* script : {"service", "reboot"}) {
            std::string from = SourceDir() + "/sim/board/sbin/" + script;
            std::string to = dir / (std::string("sbin/") + script);
            dir.Write("sbin/" + std::string(script), ReadAll(from));
            struct stat st;
            EXPECT_EQ(stat(from.c_str(), &st), 0) << from;
            EXPECT_TRUE(st.st_mode & S_IXUSR) << from << " must be executable";
            // Writing the content does not carry over the execute permission, so the copy gets it
            // here; without it the script could not be started.
            chmod(to.c_str(), 0755);
        }
        calls = dir / "var/log/sim-calls.log";
        // With this hook the timer's call returns only after the script has ended, which lets the
        // tests read the call log right after FireExpired.
        SetRestartParkFunction(ReapChildren);
    }
    ~RestartTest() override { SetRestartParkFunction(nullptr); }

    TempDir dir;
    SystemRootScope root;
    std::string calls;
    FakeTick tick;
    IdleManager manager;
    PrintCapture log;
};

}  // namespace

TEST_F(RestartTest, OsResetRunsTheRebootFiveSecondsLater)
{
    OSLevelReset(&manager, false);
    EXPECT_EQ(log.Take(), "report<0,11>Scheduling O/S Reboot\n");
    EXPECT_EQ(CountTimers(manager), 1);

    // One millisecond short of the delay nothing may run yet; the single millisecond added below
    // makes the timer due.
    tick.Advance(kRestartDelayMs - 1);
    manager.FireExpired();
    EXPECT_EQ(ReadAll(calls), "");
    EXPECT_EQ(CountTimers(manager), 1);

    tick.Advance(1);
    manager.FireExpired();  // the parent waits for the reboot child
    EXPECT_EQ(ReadAll(calls), "reboot\n");
    EXPECT_EQ(log.Take(), "report<0,11>Rebooting O/S \n");
    EXPECT_EQ(CountTimers(manager), 0) << "the timer deleted itself";
}

// A signal that interrupts the wait for the reboot child does not end it: the child is
// reaped before the timer's call returns.
TEST_F(RestartTest, TheRebootIsWaitedForThroughASignal)
{
    // The handler is a lambda without captures, so the counter must be static, and its type is one
    // that a signal handler may write. It keeps its value between runs and is therefore set to 0
    // each time.
    static volatile sig_atomic_t signals;
    signals = 0;
    ReapChildren();  // no child of an earlier test is left to be seen below
    struct sigaction action = {}, old = {};
    action.sa_handler = [](int) { ++signals; };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the signal cuts the wait short
    ASSERT_EQ(0, sigaction(SIGUSR1, &action, &old));
    // The stand-in signals the waiting parent, then records its call.
    dir.Write("sbin/reboot", "#!/bin/sh\nkill -USR1 $PPID\necho reboot >> \"" + calls + "\"\n");
    chmod((dir / "sbin/reboot").c_str(), 0755);

    OSLevelReset(&manager, false);
    tick.Advance(kRestartDelayMs);
    manager.FireExpired();
    // Must directly follow the timer's call. Without blocking it returns -1 with ECHILD if no
    // child is left, 0 if the child still runs, and its process id if it ended but was not reaped.
    const int left = waitpid(-1, nullptr, WNOHANG);
    // Saved at once, because the sigaction call below may change errno.
    const int error = errno;
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(1, signals);
    EXPECT_EQ(-1, left) << "the child was not waited for";
    EXPECT_EQ(ECHILD, error);
    EXPECT_EQ(ReadAll(calls), "reboot\n");
    ReapChildren();
}

TEST_F(RestartTest, ServiceResetRunsTheServiceScriptFiveSecondsLater)
{
    ServiceLevelReset(&manager);
    EXPECT_EQ(log.Take(), "report<0,11>Scheduling Service Restart\n");
    tick.Advance(kRestartDelayMs - 1);
    manager.FireExpired();
    EXPECT_EQ(ReadAll(calls), "");

    tick.Advance(1);
    manager.FireExpired();
    EXPECT_EQ(ReadAll(calls), "service corvane_sorvik restart\n");
    EXPECT_EQ(log.Take(), "report<0,11>Restarting service\n");
}

// A restart asked during a package installation waits for its end, whoever asks and however
// often the installations nest; a manager that goes meanwhile takes its restart back.
TEST_F(RestartTest, RestartsWaitForTheEndOfAnInstallation)
{
    struct Case {
        const char* name;
        void (*ask)(Timer::Manager*);
        const char* waiting;
        const char* scheduled;
        const char* ran;
    } cases[] = {
        {"reboot", [](Timer::Manager* m) { OSLevelReset(m, false); },
         "OSLevelReset: waiting for flash operation to finish\n",
         "report<0,11>Scheduling O/S Reboot\n", "reboot\n"},
        {"service", [](Timer::Manager* m) { ServiceLevelReset(m); },
         "ServiceLevelReset: waiting for flash operation to finish\n",
         "report<0,11>Scheduling Service Restart\n", "service corvane_sorvik restart\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scripts append to the log, so the previous case's lines are removed to let the whole
        // content be compared.
        unlink(calls.c_str());
        ASSERT_TRUE(FlashHold::Begin());
        // The holds are counted: after two Begins the first End leaves one hold and the restart
        // stays deferred, and only the second End schedules it.
        ASSERT_TRUE(FlashHold::Begin());
        c.ask(&manager);
        EXPECT_EQ(log.Take(), c.waiting);
        EXPECT_EQ(CountTimers(manager), 0) << "nothing scheduled during the installation";
        ASSERT_TRUE(FlashHold::End());
        EXPECT_EQ(CountTimers(manager), 0) << "one installation still runs";
        EXPECT_EQ(log.Take(), "");
        ASSERT_TRUE(FlashHold::End());
        EXPECT_EQ(log.Take(), c.scheduled);
        EXPECT_EQ(CountTimers(manager), 1);
        tick.Advance(kRestartDelayMs);
        manager.FireExpired();
        EXPECT_EQ(ReadAll(calls), c.ran);
        log.Take();

        // Withdrawn with its manager: the end of the installation schedules nothing.
        IdleManager going;
        ASSERT_TRUE(FlashHold::Begin());
        // Both managers wait for the same End. Withdrawing one must remove its request only, so a
        // single "Scheduling" line is expected afterwards and not two.
        c.ask(&going);
        c.ask(&manager);
        WithdrawDeferredRestarts(&going);
        // Drops the two "waiting" lines, so that the later comparison sees only what the end of
        // the installation prints.
        log.Take();
        ASSERT_TRUE(FlashHold::End());
        EXPECT_EQ(CountTimers(going), 0);
        EXPECT_EQ(CountTimers(manager), 1) << "the other manager's restart still comes";
        EXPECT_EQ(log.Take(), c.scheduled);
        tick.Advance(kRestartDelayMs);
        manager.FireExpired();
        log.Take();
    }
    EXPECT_FALSE(FlashHold::InProgress());
}

// The management system's reboot of the stack waits for an installation like the others.
TEST_F(RestartTest, TheManagementSystemsRebootWaitsForTheEndOfAnInstallation)
{
    TimeKeeper keeper;
    SorvikStackMgr stack(&keeper);
    ASSERT_TRUE(FlashHold::Begin());
    ProgramMncAccess().OSLevelReset(&stack);
    EXPECT_EQ(log.Take(), "OSLevelReset: waiting for flash operation to finish\n");
    EXPECT_EQ(CountTimers(stack), 0);
    // Takes the request back before the hold ends, so that no reboot is scheduled on this manager;
    // the empty output below confirms it.
    WithdrawDeferredRestarts(&stack);
    ASSERT_TRUE(FlashHold::End());
    EXPECT_EQ(log.Take(), "");
}

TEST_F(RestartTest, RestartOptionsMergeTheSelectedBeam)
{
    setenv("CORVANE_ROOT", "/etc/corvane/sorvik", 1);
    const std::string options = "etc/corvane/sorvik/sorvik.opt";
    const std::string state = "etc/corvane/sorvik/beam_state.opt";
    // The selected beam counts only if [BEAMS] has a key for it: with beam 2 selected, beam_2
    // gives 2, but beam_1 alone falls back to maxbeam, 3. A state file without a selection, or one
    // that cannot be parsed, falls back in the same way, and without maxbeam the result is 0.
    struct Case {
        const char* beams;  // the [BEAMS] group's keys
        const char* state;  // beam_state.opt, null for none
        int expected;
    } cases[] = {
        {"maxbeam = 3\nbeam_0 = a\n", nullptr, 3},
        {"beam_0 = a\n", nullptr, 0},
        {"maxbeam = 3\nbeam_2 = b\n", "[SELECTED]\nbeam = 2\n", 2},
        {"maxbeam = 3\nbeam_1 = b\n", "[SELECTED]\nbeam = 2\n", 3},
        {"maxbeam = 1\nbeam_2 = b\n", "[SELECTED]\n", 1},
        {"maxbeam = 4\nbeam_2 = b\n", "no group line\n", 4},
    };
    for (const Case& c : cases) {
        dir.Write(options, std::string("[BEAMS]\n") + c.beams +
                               "[SAT:1]\nfreq = 11\n[SAT:2]\nfreq = 12\n[SAT:3]\nfreq = 13\n");
        if (c.state)
            dir.Write(state, c.state);
        else
            unlink((dir / state).c_str());
        FileOptions file;
        Options merged;
        EXPECT_TRUE(LoadRestartOptions(&file, &merged)) << c.beams;
        FileOptions again(SystemPath("/etc/corvane/sorvik/sorvik.opt").c_str(), true);
        EXPECT_EQ(SelectRestartBeam(&again), c.expected) << c.beams << (c.state ? c.state : "");
        EXPECT_NE(file.GetGroup("SAT:2"), nullptr) << "the file as loaded keeps every beam";
        const char* freq = merged.GetValue("SAT", "freq");
        // The groups are made so that beam n has frequency 10 + n: beam 3 gives 13. Beams 0 and 4
        // have no [SAT:n] group, so the merged options hold no frequency.
        std::string expected_freq = c.expected >= 1 && c.expected <= 3
                                        ? std::to_string(10 + c.expected)
                                        : std::string("<none>");
        EXPECT_EQ(freq ? freq : "<none>", expected_freq) << c.beams;
    }
    std::string text = log.Take();
    // Comes from the case whose state file has no group line; the failure is only printed, and
    // loading the restart options still succeeds.
    EXPECT_NE(text.find("Failed to load beam state /etc/corvane/sorvik/beam_state.opt!:Line 1: "),
              std::string::npos)
        << text;

    unlink((dir / options).c_str());
    FileOptions file;
    Options merged;
    EXPECT_FALSE(LoadRestartOptions(&file, &merged));
    EXPECT_EQ(log.Take(),
              "Failed to load options file /etc/corvane/sorvik/sorvik.opt!:Unable to open file.\n");
}
