#include "monitor/MonitorSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace Corvane;

namespace {

MonitorAction Read(std::vector<std::string> words, MonitorSettings& settings)
{
    words.insert(words.begin(), "sorvik_monitor");
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    return ReadMonitorCommandLine(static_cast<int>(words.size()), argv.data(), settings);
}

TEST(MonitorSettingsTest, DefaultPathsGoThroughTheSystemRoot)
{
    unsetenv("SORVIK_SYSROOT");
    MonitorSettings board;
    EXPECT_STREQ(board.m_program_name.Text(), "sorvik");
    EXPECT_EQ(board.m_sleep_interval, 60);
    EXPECT_EQ(board.m_heartbeat_timeout, 120);
    EXPECT_STREQ(board.m_heartbeat_file.Text(), "/var/run/corvane/sorvik.heartbeat");
    EXPECT_STREQ(board.m_service_script.Text(), "/sbin/service");
    EXPECT_STREQ(board.m_service_name.Text(), "corvane_sorvik");
    EXPECT_STREQ(board.m_led_script.Text(), "/usr/sbin/led_ctl.sh");
    EXPECT_STREQ(board.m_kill_command.Text(), "/usr/bin/killall");
    EXPECT_EQ(board.m_strike_threshold, 2);
    EXPECT_STREQ(board.m_reboot_command.Text(), "/sbin/shutdown -r now");
    EXPECT_STREQ(board.m_sshd_process.Text(), "sshd");
    EXPECT_STREQ(board.m_sshd_service.Text(), "sshd");

    setenv("SORVIK_SYSROOT", "/tmp/board/", 1);
    MonitorSettings simulated;
    unsetenv("SORVIK_SYSROOT");
    EXPECT_STREQ(simulated.m_heartbeat_file.Text(), "/tmp/board/var/run/corvane/sorvik.heartbeat");
    EXPECT_STREQ(simulated.m_service_script.Text(), "/tmp/board/sbin/service");
    EXPECT_STREQ(simulated.m_led_script.Text(), "/tmp/board/usr/sbin/led_ctl.sh");
    EXPECT_STREQ(simulated.m_kill_command.Text(), "/tmp/board/usr/bin/killall");
    EXPECT_STREQ(simulated.m_reboot_command.Text(), "/tmp/board/sbin/shutdown -r now");
    EXPECT_STREQ(simulated.m_program_name.Text(), "sorvik");

    // Texts from the command line are taken as they stand, under a root too.
    setenv("SORVIK_SYSROOT", "/tmp/board", 1);
    EXPECT_EQ(Read({"-t", "/var/hb", "-S", "/my/service"}, simulated), MonitorAction::Run);
    unsetenv("SORVIK_SYSROOT");
    EXPECT_STREQ(simulated.m_heartbeat_file.Text(), "/var/hb");
    EXPECT_STREQ(simulated.m_service_script.Text(), "/my/service");
}

TEST(MonitorSettingsTest, EveryOptionSetsItsSetting)
{
    MonitorSettings s;
    ASSERT_EQ(Read({"-n", "prog", "-s", "5",   "-h", "7",    "-t", "hb", "-S", "svc",
                    "-N", "name", "-L", "led", "-K", "kill", "-X", "3",  "-D", "reboot now"},
                   s),
              MonitorAction::Run);
    EXPECT_STREQ(s.m_program_name.Text(), "prog");
    EXPECT_EQ(s.m_sleep_interval, 5);
    EXPECT_EQ(s.m_heartbeat_timeout, 7);
    EXPECT_STREQ(s.m_heartbeat_file.Text(), "hb");
    EXPECT_STREQ(s.m_service_script.Text(), "svc");
    EXPECT_STREQ(s.m_service_name.Text(), "name");
    EXPECT_STREQ(s.m_led_script.Text(), "led");
    EXPECT_STREQ(s.m_kill_command.Text(), "kill");
    EXPECT_EQ(s.m_strike_threshold, 3);
    EXPECT_STREQ(s.m_reboot_command.Text(), "reboot now");
}

TEST(MonitorSettingsTest, NumbersAndOrder)
{
    struct Case {
        std::vector<std::string> words;
        int sleep;
        int threshold;
    } cases[] = {
        {{"-s", "12x"}, 12, 2},
        {{"-s", "abc"}, 0, 2},
        {{"-s", "+4"}, 4, 2},
        {{"-s", "-4"}, -4, 2},
        {{"-s99999999999"}, 2147483647, 2},
        {{"-X", "-3"}, 60, 0},
        {{"-X", "1", "-X", "4", "-s", "1", "-s", "2"}, 2, 4},  // the later one holds
    };
    for (const Case& c : cases) {
        MonitorSettings s;
        EXPECT_EQ(Read(c.words, s), MonitorAction::Run);
        EXPECT_EQ(s.m_sleep_interval, c.sleep) << c.words[0] << " " << c.words.back();
        EXPECT_EQ(s.m_strike_threshold, c.threshold) << c.words[0] << " " << c.words.back();
    }
}

TEST(MonitorSettingsTest, VersionStopsTheScanAndUnknownOptionsAskForUsage)
{
    struct Case {
        std::vector<std::string> words;
        MonitorAction action;
    } cases[] = {
        {{"-v"}, MonitorAction::Version},   {{"-s", "5", "-v", "-q"}, MonitorAction::Version},
        {{"-q"}, MonitorAction::Usage},     {{"-q", "-v"}, MonitorAction::Usage},
        {{"-s"}, MonitorAction::Usage},  // missing value
        {{"--help"}, MonitorAction::Usage}, {{}, MonitorAction::Run},
    };
    for (const Case& c : cases) {
        MonitorSettings s;
        EXPECT_EQ(Read(c.words, s), c.action) << (c.words.empty() ? "" : c.words[0]);
    }
}

}  // namespace
