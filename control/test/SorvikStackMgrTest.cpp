// The stack manager: its root timer follows the earliest timer and fires it, the
// parameter tables come from the merged options, and its console commands read and write
// the options file of the board.
#include "control/SorvikStackMgr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/GlobalParams.h"
#include "console/test/MemorySession.h"
#include "runtime/TimeKeeper.h"
#include "runtime/test/FakeTick.h"
#include "runtime/test/TempDir.h"

namespace Corvane {
namespace {

using Console::MemorySession;

timeval s_now = {5000, 0};
timeval FakeEventLoopClock()
{
    return s_now;
}

class CountingTimer : public Timer::Oneshot {
public:
    CountingTimer() : Oneshot("counting") {}
    void OnTimeout(uint32_t) override { ++fired; }
    int fired = 0;
};

class SorvikStackMgrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_old_clock = SetEventLoopClock(FakeEventLoopClock);
        m_etc = m_root.Path() + "/etc/corvane/sorvik";
        ASSERT_EQ(0, system(("mkdir -p " + m_etc).c_str()));
        setenv("SORVIK_SYSROOT", m_root.Path().c_str(), 1);
        m_file = m_etc + "/sorvik.opt";
        std::ofstream(m_file) << "[SECURITY]\nsorvik_console_from_localhost_only = 1\n"
                                 "[CONSOLE]\nlisten_port = 2323\n";
        ASSERT_TRUE(m_file_options.Load(m_file.c_str(), true));
        Console::ResetCommandTree();
        m_session.SetUserLevel(Console::kLevelAdmin);
    }
    void TearDown() override
    {
        Console::ResetCommandTree();
        GetGlobalParams().ResetAll();
        unsetenv("SORVIK_SYSROOT");
        SetEventLoopClock(m_old_clock);
    }

    std::string Run(const std::string& line)
    {
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\0');
        Console::RootCommand()->Execute(m_session.GetUserLevel(), &m_session, buffer.data());
        return m_session.Take();
    }
    std::string FileText()
    {
        std::ifstream in(m_file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    FakeTick m_tick{1000};
    TimeKeeper m_keeper;
    TempDir m_root;
    std::string m_etc;
    std::string m_file;
    FileOptions m_file_options;
    MemorySession m_session;
    EventLoopClockFn m_old_clock = nullptr;
};

TEST_F(SorvikStackMgrTest, RootTimerFollowsTheEarliestTimerAndFiresIt)
{
    SorvikStackMgr manager(&m_keeper);
    CountingTimer late;
    CountingTimer early;
    late.SetManager(&manager);
    early.SetManager(&manager);

    late.Start(5000);
    ASSERT_EQ(1, m_keeper.TimerCount());
    EXPECT_EQ(5005, m_keeper.FirstTimer()->m_expiry.tv_sec);
    early.Start(250);
    ASSERT_EQ(1, m_keeper.TimerCount());
    EXPECT_EQ(5000, m_keeper.FirstTimer()->m_expiry.tv_sec);
    EXPECT_EQ(250000, m_keeper.FirstTimer()->m_expiry.tv_usec);

    // The event loop fires the root timer once the earliest timer is due.
    m_tick.Advance(250);
    BaseTimer* root = m_keeper.FirstTimer();
    m_keeper.RemoveTimer(root);
    root->OnExpiry(s_now);
    EXPECT_EQ(1, early.fired);
    EXPECT_EQ(0, late.fired);
    ASSERT_TRUE(manager.IsRootTimerArmed()) << "re-armed for the later timer";
    EXPECT_EQ(5004, m_keeper.FirstTimer()->m_expiry.tv_sec);
    EXPECT_EQ(750000, m_keeper.FirstTimer()->m_expiry.tv_usec);

    late.Deactivate();
    ASSERT_TRUE(manager.IsRootTimerArmed());
    EXPECT_EQ(5000 + 2147483, m_keeper.FirstTimer()->m_expiry.tv_sec) << "no timer: the far future";

    manager.Shutdown();
    EXPECT_EQ(0, m_keeper.TimerCount());
    late.Start(100);
    EXPECT_EQ(0, m_keeper.TimerCount()) << "re-armed after shutdown";
}

TEST_F(SorvikStackMgrTest, InitLoadsTheParametersAndRegistersItsCommands)
{
    SorvikStackMgr manager(&m_keeper);
    Options merged(m_file_options);
    merged.SetValue("SECURITY", "password", "$cvn2$merged$hash");
    ASSERT_TRUE(manager.Init(m_file_options, merged));
    ParamSet* security = GetGlobalParams().FindSet("SECURITY");
    ASSERT_NE(nullptr, security);
    EXPECT_EQ(1, security->GetInteger("sorvik_console_from_localhost_only"));
    EXPECT_STREQ("$cvn2$merged$hash", security->GetValue("password")->GetText());

    struct Entry {
        const char* name;
        uint32_t mask;
        const char* help;
    } table[] = {{"passwd", 4, "Change password"},
                 {"pcmd", 4, "Periodic Console Command"},
                 {"options", 0xeffffffe, "Options file manipulation"}};
    for (const Entry& e : table) {
        Console::Command* command = Console::RootCommand()->FindChild(e.name);
        ASSERT_NE(nullptr, command) << e.name;
        EXPECT_EQ(e.mask, command->GetAccessMask()) << e.name;
        EXPECT_STREQ(e.help, command->GetHelp()) << e.name;
        EXPECT_FALSE(command->IsDebugOnly()) << e.name;
    }
    EXPECT_EQ(SorvikStackMgr::GetOptions(&manager, false), manager.GetPasswordOptions());
    EXPECT_STREQ("$cvn2$merged$hash",
                 SorvikStackMgr::GetOptions(&manager, true)->GetValue("SECURITY", "password"));
    EXPECT_EQ(nullptr, SorvikStackMgr::GetOptions(&manager, false)->GetValue("SECURITY", "password"));

    // "pcmd" runs on the manager's timers.
    EXPECT_EQ("0 : \"options showgroups \" every 1000 msec\r\n", Run("pcmd 1000 options showgroups"));
    EXPECT_TRUE(manager.IsRootTimerArmed());
}

TEST_F(SorvikStackMgrTest, OptionsFlashAndReloadUseTheBoardsOptionsFile)
{
    SorvikStackMgr manager(&m_keeper);
    ASSERT_TRUE(manager.Init(m_file_options, m_file_options));
    EXPECT_EQ("Options set command not allowed\n", Run("options set CONSOLE listen_port 24"));

    SorvikStackMgr::GetOptions(&manager, false)->SetValue("CONSOLE", "listen_port", "24");
    EXPECT_EQ(
        "SorvikStackMgr: options written to disk successfully\n"
        "You must reset for the changes to take effect\n",
        Run("options flash"));
    EXPECT_NE(std::string::npos, FileText().find("listen_port = 24"));

    std::ofstream(m_file) << "[CONSOLE]\nlisten_port = 25\n";
    EXPECT_EQ("SorvikStackMgr: options read from disk successfully\n", Run("options reload"));
    EXPECT_STREQ("25", SorvikStackMgr::GetOptions(&manager, false)->GetValue("CONSOLE", "listen_port"));

    std::ofstream(m_file) << "not an options text\n";
    EXPECT_EQ(0u, Run("options reload").find("SorvikStackMgr: FAILED to write read options from disk: Line 1"));
    // A tree whose load failed is never written out.
    EXPECT_EQ("SorvikStackMgr: FAILED to write options to disk\n", Run("options flash"));
    EXPECT_EQ("not an options text\n", FileText());
    EXPECT_FALSE(SorvikStackMgr::SaveOptions(nullptr));
}

}  // namespace
}  // namespace Corvane
