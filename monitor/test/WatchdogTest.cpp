/*
 * Drives a Watchdog pass by pass against a FakeWatchdogHost, so the clock, process table,
 * heartbeat file and command results are plain fields set by the tests. Each pass is judged by
 * what the host recorded: commands, log lines, standard error and sleeps. Scripted turns a string
 * of letters into such passes and a short summary, which suits the tests of strike counting; the
 * others compare exact texts. A Watchdog carries its strikes and its choice of options file from
 * one pass to the next, so the order of passes matters, and each table case starts with a new one.
 */
#include "monitor/Watchdog.h"

#include <gtest/gtest.h>

#include <syslog.h>
#include <cstdlib>

#include "monitor/test/FakeWatchdogHost.h"

using namespace Corvane;

namespace {

const int kProgramPid = 100;
const int kSshdPid = 200;

// The strike threshold, heartbeat timeout and program name keep their defaults, and the tests lean
// on them: three passes without the program must give restart, backup, reboot, and a heartbeat 120
// s old must be stale. A change of those defaults shows up here as failures.
MonitorSettings TestSettings()
{
    MonitorSettings settings;
    settings.m_heartbeat_file = string("/hb");
    settings.m_service_script = string("service");
    settings.m_led_script = string("led");
    settings.m_kill_command = string("killall");
    settings.m_reboot_command = string("reboot");
    return settings;
}

// Drives passes from a script, one letter per pass:
//   D  the program is not running
//   G  it runs with a heartbeat just inside the timeout, first byte '1'
//   S  it runs with a heartbeat exactly at the timeout (stale)
//   M  it runs and its heartbeat file is missing
// and sums up each pass by the commands it ran: R0 / R1 a restart with the options file /
// its backup, K the kill, B the reboot, "." none; "!" when the watchdog stops.
class Scripted {
public:
    explicit Scripted(const MonitorSettings& settings, bool options_file = true)
    {
        // Must come before the Watchdog is made: its constructor is what looks for the options
        // file, so a later change of this flag would not affect which file it starts with.
        host.options_file_exists = options_file;
        watchdog = std::make_unique<Watchdog>(settings, host);
    }

    // Can be called again on the same object: strikes, clock and process table carry on, while the
    // host's records are cleared before each pass, so afterwards they describe the last pass
    // alone. Playing stops at the first pass that returns false, and the rest of the script is
    // ignored.
    std::string Play(const std::string& script)
    {
        std::string summary;
        for (char pass : script) {
            // The clock moves before SetWorld, which dates the heartbeat back from the new time;
            // the other way round, each heartbeat would be 60 s older than its letter says.
            host.now += 60;
            SetWorld(pass);
            host.Clear();
            bool going = watchdog->Pass();
            std::string actions;
            for (const std::string& command : host.commands) {
                const char* action = nullptr;
                if (command.find("start sorvik -cfg /etc/corvane/sorvik/sorvik.opt\n") !=
                    std::string::npos)
                    action = "R0";
                else if (command.find("start sorvik -cfg /etc/corvane/sorvik/sorvik.opt.bak\n") !=
                         std::string::npos)
                    action = "R1";
                else if (command == "killall -9 sorvik")
                    action = "K";
                else if (command == "reboot")
                    action = "B";
                // LED and sshd commands match none of the patterns and stay out of the summary.
                // The newline that ends the R0 pattern matters too: it keeps a path ending in
                // .opt.bak from counting as the plain options file.
                if (action)
                    actions += (actions.empty() ? "" : " ") + std::string(action);
            }
            if (!summary.empty())
                summary += "|";
            summary += actions.empty() ? "." : actions;
            if (!going)
                return summary + "!";
        }
        return summary;
    }

    // For 'D' the heartbeat fields stay as the previous pass left them. The other letters put the
    // program back in the process table, so a 'G' after a 'D' stands for a restart that worked.
    void SetWorld(char pass)
    {
        if (pass == 'D') {
            host.processes.erase("sorvik");
            return;
        }
        host.processes["sorvik"] = kProgramPid;
        host.heartbeat_exists = pass != 'M';
        host.heartbeat_content = "1";
        // The two ages sit on either side of the limit: 119 s is still fresh, 120 s is already
        // stale.
        host.heartbeat_mtime = host.now - (pass == 'S' ? 120 : 119);
    }

    // The host is declared before the watchdog that uses it, so it is built first and destroyed
    // last.
    FakeWatchdogHost host;
    std::unique_ptr<Watchdog> watchdog;
};

// A pass without the program, or with a stale heartbeat, adds a strike; a fresh heartbeat takes
// one away, never going below 0. A single missing heartbeat file does neither. The move to the
// backup file leaves the count at 1, and the reboot comes at 2 while the backup is in use.
TEST(WatchdogTest, StrikesLeadToTheBackupOptionsAndThenToAReboot)
{
    struct Case {
        const char* what;
        int threshold;
        bool options_file;
        const char* script;
        const char* expected;
        int strikes;
    } cases[] = {
        {"never running", 2, true, "DDD", "R0|R1|B!", 2},
        {"a good pass after each failure", 2, true, "DGDGDG", "R0|.|R0|.|R0|.", 0},
        {"a good pass takes one strike away", 2, true, "DGDD", "R0|.|R0|R1", 1},
        {"threshold 0 keeps the options file", 0, true, "DDDD", "R0|R0|R0|R0", 4},
        {"threshold 0, a stale heartbeat switches", 0, true, "DS", "R0|K R1", 1},
        {"threshold 1", 1, true, "DD", "R1|B!", 2},
        {"the reboot count is 2 whatever the threshold", 5, true, "SD", "K R1|B!", 2},
        {"options file missing at start", 2, false, "DD", "R1|B!", 2},
        {"stale on the backup reboots", 2, true, "SS", "K R1|K B!", 2},
        {"fresh, fresh, stale", 2, true, "GGS", ".|.|K R1", 1},
        {"heartbeat file missing twice", 2, true, "MM", ".|K R1", 1},
        {"a heartbeat seen in between", 2, true, "MGM", ".|.|.", 0},
        {"a restart in between", 2, true, "MDMM", ".|R0|.|K R1", 1},
    };
    // Traced for "DGDD" with threshold 2: the strikes go 1, 0, 1, 2; the last reaches the
    // threshold, so the backup is used and the count ends at 1. With threshold 0, "DDDD" ends at 4
    // and never reboots, because missing-program strikes alone do not bring in the backup there.
    for (const Case& c : cases) {
        MonitorSettings settings = TestSettings();
        settings.m_strike_threshold = c.threshold;
        Scripted run(settings, c.options_file);
        EXPECT_EQ(run.Play(c.script), c.expected) << c.what;
        EXPECT_EQ(run.watchdog->CurrentStrikes(), c.strikes) << c.what;
    }
}

TEST(WatchdogTest, AFailedRebootIsLoggedAndTriedAgainAtTheNextPass)
{
    Scripted run(TestSettings());
    int reboots = 0;
    // Only the first reboot command fails, with wait status 1 << 8 = 256, which is exit code 1.
    // The counter moves for reboot commands alone, since && stops at any other.
    run.host.on_command = [&](const std::string& command) {
        return command == "reboot" && ++reboots == 1 ? 1 << 8 : 0;
    };
    EXPECT_EQ(run.Play("DDD"), "R0|R1|B");
    EXPECT_EQ(run.host.log.back().priority, LOG_DAEMON | LOG_ERR);
    EXPECT_EQ(run.host.log.back().text, "Sorvik Monitor: reboot command failed, status: 256\n");
    // The same watchdog goes on: the failed reboot did not reset the count, so the next strike
    // makes it 3 and asks for the reboot again. The total is 4, one for each 'D', as the step down
    // at the switch to the backup does not touch it.
    EXPECT_EQ(run.Play("D"), "B!");
    EXPECT_EQ(run.watchdog->CurrentStrikes(), 3);
    EXPECT_EQ(run.watchdog->TotalStrikes(), 4);
}

TEST(WatchdogTest, LogsCommandsAndStandardErrorOfTheFailurePaths)
{
    using Log = std::vector<FakeWatchdogHost::LogLine>;
    using Commands = std::vector<std::string>;
    const int warning = LOG_DAEMON | LOG_WARNING;
    const int error = LOG_DAEMON | LOG_ERR;
    // Kept without the line end so that either "\n" or ".bak\n" can be added. The log line cannot
    // be built from it, because its text has no "start" between the service and the program name.
    const std::string restart =
        "service corvane_sorvik start sorvik -cfg /etc/corvane/sorvik/sorvik.opt";

    Scripted run(TestSettings());
    run.host.processes["sshd"] = kSshdPid;
    run.Play("D");
    EXPECT_EQ(
        run.host.log,
        (Log{{warning,
              "Sorvik Monitor: sorvik not detected, current strikes: 1, total strikes: 1 \n"},
             {warning, "Sorvik Monitor: sorvik is started as :service corvane_sorvik sorvik "
                       "-cfg /etc/corvane/sorvik/sorvik.opt\n"},
             {warning,
              "Sorvik Monitor: sshd should not be running (sorvik not running), killing\n"}}));
    EXPECT_EQ(run.host.commands, (Commands{"led all error", restart + "\n", "service sshd stop\n",
                                           "killall -9 sshd"}));
    // Of the four commands, just the two that end in a newline are echoed to standard error; the
    // LED and killall commands are not.
    EXPECT_EQ(run.host.stderr_text, restart + "\nservice sshd stop\n");

    // With sshd gone from the process table, the stale pass has no sshd to stop, and what is left
    // is the kill and the restart.
    run.host.processes.erase("sshd");
    run.Play("S");
    EXPECT_EQ(run.host.log,
              (Log{{error, "Sorvik Monitor: sorvik heartbeat failure strike 2, restarting\n"},
                   {warning, "Sorvik Monitor: sorvik is started as :service corvane_sorvik sorvik "
                             "-cfg /etc/corvane/sorvik/sorvik.opt.bak\n"}}));
    EXPECT_EQ(run.host.commands,
              (Commands{"led all error", "killall -9 sorvik", restart + ".bak\n"}));
    EXPECT_EQ(run.host.sleeps, std::vector<int>{1});  // between the kill and the restart

    // A first missing heartbeat file gives one log line, in the user facility rather than daemon,
    // and no command at all. The strike count stays at 1 for the next step.
    run.Play("M");
    EXPECT_EQ(run.host.log,
              (Log{{LOG_USER | LOG_WARNING,
                    "Sorvik Monitor: failed to stat file /hb: No such file or directory\n"}}));
    EXPECT_TRUE(run.host.commands.empty());

    // Current strikes go from 1 to 2 on the backup file, so the board reboots instead of
    // restarting the program. The total is 2, not 3: the stale pass raised the current count but
    // not the total.
    run.Play("D");
    EXPECT_EQ(
        run.host.log,
        (Log{{warning,
              "Sorvik Monitor: sorvik not detected, current strikes: 2, total strikes: 2 \n"},
             {error,
              "Sorvik Monitor: Maximum consecutive failure threshold exceeded. Reboot system\n"}}));
    EXPECT_EQ(run.host.commands, (Commands{"led all error", "reboot"}));
}

// A name that contains the whole of "sorvik" gets the -cfg argument; "other" and "sorvi" do not,
// and their command keeps a space before the newline. Status 0x80 counts as success: its low seven
// bits (the signal) and its exit code are both 0.
TEST(WatchdogTest, RestartCommandAndItsStatus)
{
    struct Case {
        const char* name;
        int status;
        const char* command;
        bool logged;
    } cases[] = {
        {"sorvik", 0, "service corvane_sorvik start sorvik -cfg /etc/corvane/sorvik/sorvik.opt\n",
         false},
        {"sorvik2", -1,
         "service corvane_sorvik start sorvik2 -cfg /etc/corvane/sorvik/sorvik.opt\n", true},
        {"other", 9, "service corvane_sorvik start other \n", true},       // killed by a signal
        {"sorvi", 1 << 8, "service corvane_sorvik start sorvi \n", true},  // exit code 1
        {"sorvik", 0x80,                                                   // the core flag alone
         "service corvane_sorvik start sorvik -cfg /etc/corvane/sorvik/sorvik.opt\n", false},
    };
    for (const Case& c : cases) {
        MonitorSettings settings = TestSettings();
        settings.m_program_name = string(c.name);
        FakeWatchdogHost host;
        // The status goes to the start command alone; the LED command that runs before it
        // succeeds.
        host.on_command = [&](const std::string& command) {
            return command.find(" start ") != std::string::npos ? c.status : 0;
        };
        Watchdog watchdog(settings, host);
        ASSERT_TRUE(watchdog.Pass());
        ASSERT_EQ(host.commands.size(), 2u) << c.name;
        EXPECT_EQ(host.commands[1], c.command);
        // The message says sorvik whatever program name is set, so the same text is expected for
        // all cases.
        std::string failed =
            "Sorvik Monitor: sorvik failed to start, status: " + std::to_string(c.status) + "\n";
        // Compares two truth values, so a case with logged false also fails if the message does
        // appear as the last line.
        EXPECT_EQ(host.log.back().text == failed, c.logged) << c.name << " " << c.status;
    }
}

// A running sshd is stopped when the byte is not '1', cannot be read, or the program is down. A
// stale heartbeat does not start sshd even with byte '1', because that pass goes to the restart.
TEST(WatchdogTest, SshdRunsOnlyWhileTheHeartbeatIsFreshAndSaysOne)
{
    struct Case {
        const char* what;
        char pass;
        const char* content;  // null: the file cannot be opened
        bool sshd;
        std::vector<std::string> log;  // lines about sshd and errors
        std::vector<std::string> commands;
    } cases[] = {
        {"byte 1, no sshd",
         'G',
         "1",
         false,
         {"Sorvik Monitor: sshd not detected, starting\n"},
         {"service sshd start\n"}},
        {"byte 1, sshd", 'G', "1", true, {}, {}},
        {"byte 0, sshd",
         'G',
         "0",
         true,
         {"Sorvik Monitor: sshd should not be running (sorvik in error state), killing\n"},
         {"service sshd stop\n", "killall -9 sshd"}},
        {"byte 0, no sshd", 'G', "0", false, {}, {}},
        {"cannot open",
         'G',
         nullptr,
         true,
         {"Sorvik Monitor: failed to open /hb\n",
          "Sorvik Monitor: sshd should not be running (sorvik in error state), killing\n"},
         {"service sshd stop\n", "killall -9 sshd"}},
        {"empty file",
         'G',
         "",
         true,
         {"Sorvik Monitor: failed to read hb file: end of file\n",
          "Sorvik Monitor: sshd should not be running (sorvik in error state), killing\n"},
         {"service sshd stop\n", "killall -9 sshd"}},
        {"file missing",
         'M',
         "1",
         true,
         {"Sorvik Monitor: sshd should not be running (sorvik in error state), killing\n"},
         {"service sshd stop\n", "killall -9 sshd"}},
        {"program down",
         'D',
         "1",
         true,
         {"Sorvik Monitor: sshd should not be running (sorvik not running), killing\n"},
         {"service sshd stop\n", "killall -9 sshd"}},
        {"stale",
         'S',
         "1",
         false,
         {"Sorvik Monitor: sorvik heartbeat failure strike 1, restarting\n"},
         {}},
    };
    for (const Case& c : cases) {
        Scripted run(TestSettings());
        if (c.sshd)
            run.host.processes["sshd"] = kSshdPid;
        // The pass is set up by hand rather than through Play, whose SetWorld would put the
        // content back to "1" just before the pass.
        run.host.now += 60;
        run.SetWorld(c.pass);
        // A null content makes the open fail while the file still exists with a fresh time, so the
        // pass gets as far as reading the byte. The empty string only keeps a null pointer from
        // being assigned to a std::string.
        run.host.heartbeat_opens = c.content != nullptr;
        run.host.heartbeat_content = c.content ? c.content : "";
        ASSERT_TRUE(run.watchdog->Pass());
        std::vector<std::string> log, commands;
        for (const auto& line : run.host.log) {
            bool about_sshd = line.text.find("sshd") != std::string::npos;
            // Drops the warnings about the program itself and the failed stat, which has the user
            // facility; other tests check those texts.
            if (!about_sshd && line.priority != (LOG_DAEMON | LOG_ERR))
                continue;
            log.push_back(line.text);
            EXPECT_EQ(line.priority, about_sshd ? LOG_DAEMON | LOG_WARNING : LOG_DAEMON | LOG_ERR)
                << c.what;
        }
        for (const auto& command : run.host.commands)
            if (command.find("sshd") != std::string::npos)
                commands.push_back(command);
        EXPECT_EQ(log, c.log) << c.what;
        EXPECT_EQ(commands, c.commands) << c.what;
    }
}

// The process table is empty, so the passes are restart, restart with the backup, and reboot:
// three sleeps of 5 s, the first before any check. The 1 s wait does not show up, as it belongs to
// the kill of a stale program.
TEST(WatchdogTest, RunSleepsTheIntervalBeforeEachPassUntilTheReboot)
{
    MonitorSettings settings = TestSettings();
    settings.m_sleep_interval = 5;
    FakeWatchdogHost host;
    Watchdog watchdog(settings, host);
    EXPECT_EQ(watchdog.Run(), 0);
    EXPECT_EQ(host.sleeps, (std::vector<int>{5, 5, 5}));
    EXPECT_EQ(host.commands.back(), "reboot");
}

// The root is put before the path only for the lookup. The start command must name the file as the
// board sees it, without the prefix.
TEST(WatchdogTest, TheOptionsFileIsLookedForUnderTheRootAndNamedAsOnTheBoard)
{
    setenv("SORVIK_SYSROOT", "/tmp/board", 1);
    MonitorSettings settings = TestSettings();
    FakeWatchdogHost host;
    Watchdog watchdog(settings, host);
    // Removed as soon as the constructor has used it, so that it does not reach later tests in
    // this process.
    unsetenv("SORVIK_SYSROOT");
    EXPECT_EQ(host.examined, std::vector<std::string>{"/tmp/board/etc/corvane/sorvik/sorvik.opt"});
    watchdog.Pass();
    EXPECT_EQ(host.commands[1],
              "service corvane_sorvik start sorvik -cfg /etc/corvane/sorvik/sorvik.opt\n");
}

}  // namespace
