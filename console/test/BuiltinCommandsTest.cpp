// The console's general commands, run through the command tree as a session would type
// them, and the handlers that start-up registers itself.
#include "console/BuiltinCommands.h"

#include "sorvik/BuildVersion.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "config/FileOptions.h"
#include "config/GlobalParams.h"
#include "console/BuildInfo.h"
#include "console/Manager.h"
#include "console/Server.h"
#include "console/test/MemorySession.h"
#include "crypto/core/FipsMode.h"
#include "messages/MssgBuf.h"
#include "runtime/EventLoop.h"
#include "runtime/Profiling.h"
#include "runtime/test/FakeTick.h"
#include "runtime/test/TempDir.h"

namespace Corvane {
namespace Console {
namespace {

const char kCspRefusal[] =
    "CSP not enabled\nPlease run the command \"csp enable\" if you wish to allow the display "
    "and editing of critical security parameters\n";

class BuiltinCommandsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterResourceCommands(GetResourceCommandsFlag(), true); }

    void SetUp() override { m_session.SetUserLevel(kLevelAdmin); }
    void TearDown() override
    {
        SetFipsMode(false);
        SetGlobalTraceLevel(3);
    }

    std::string Run(const std::string& line) { return Run(&m_session, line); }
    static std::string Run(MemorySession* session, const std::string& line)
    {
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\0');
        RootCommand()->Execute(session->GetUserLevel(), session, buffer.data());
        return session->Take();
    }
    void EnterDebugMode()
    {
        m_session.StartDebugMode();
        m_session.Take();
    }

    FakeTick m_tick{3723004};  // 01:02:03.004
    MemorySession m_session;
};

TEST_F(BuiltinCommandsTest, RegistersOnceWithTheTableOfTheConsole)
{
    struct Entry {
        const char* name;
        uint32_t mask;
        bool debug_only;
        const char* help;
    } table[] = {
        {"clear", 0xeffffffe, false, "Clear screen"},
        {"tlev", 4, false, "Trace control"},
        {"TERMINATE", 0x10000004, false, "Kill process"},
        {"version", 0xeffffffe, false, "Build information"},
        {"gecho", 4, false, "Global echo"},
        {"nms_echo", 4, true, "NMS event echo"},
        {"eloop", 4, true, "Display Event loop status"},
        {"profiling", 4, true, "Profiling Utils"},
        {"tick", 4, true, "Get Time Tick"},
        {"sys_time", 0xeffffffe, false, "Sys Time Tick"},
        {"status", 0xfffffffe, false, "Display FIPS status"},
        {"mem", 4, true, "Resource information"},
        {"console", 4, false, "Console control"},
        {"xon", 0xeffffffe, false, "allow messages from other processes"},
        {"xoff", 0xeffffffe, false, "disallow messages from other processes"},
        {"stats", 0xeffffffe, false, "View/Edit global stats"},
        {"params", 4, true, "View/Edit global params"},
        {"heap", 4, true, "Memory Usage"},
    };
    int count = RootCommand()->Children().Count();
    RegisterResourceCommands(GetResourceCommandsFlag(), true);
    EXPECT_EQ(count, RootCommand()->Children().Count()) << "registered twice";
    EXPECT_EQ(static_cast<int>(sizeof table / sizeof table[0]), count);
    for (const Entry& e : table) {
        Command* command = RootCommand()->FindChild(e.name);
        ASSERT_NE(nullptr, command) << e.name;
        EXPECT_EQ(e.mask, command->GetAccessMask()) << e.name;
        EXPECT_EQ(e.debug_only, command->IsDebugOnly()) << e.name;
        EXPECT_EQ(std::string(e.debug_only ? kDebugHelpPrefix : "") + e.help, command->GetHelp())
            << e.name;
    }
}

TEST_F(BuiltinCommandsTest, TraceLevel)
{
    struct Step {
        const char* line;
        const char* output;
        int level_after;
    } steps[] = {
        {"tlev", "Current global trace level is 3\n", 3},
        {"tlev 6", "ERROR: Invalid global trace level: 6\n       Global trace level remains: 3\n",
         3},
        {"tlev -1", "ERROR: Invalid global trace level: -1\n       Global trace level remains: 3\n",
         3},
        {"tlev 5", "Changed global trace level to 5\n", 5},
        {"tlev 1", "Changed global trace level to 1\n", 1},
        {"tlev x", "Changed global trace level to 0\n", 0},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(step.output, Run(step.line)) << step.line;
        EXPECT_EQ(step.level_after, GetGlobalTraceLevel()) << step.line;
    }
    // A user does not see the command at all.
    m_session.SetUserLevel(kLevelUser);
    EXPECT_EQ("Unknown Command: 'tlev'\n", Run("tlev"));
}

TEST_F(BuiltinCommandsTest, TraceLevelsFourAndFiveNeedTheCspWindowInFipsMode)
{
    SetFipsMode(true);
    EXPECT_EQ(kCspRefusal, Run("tlev 4"));
    EXPECT_EQ(3, GetGlobalTraceLevel());
    EXPECT_EQ("Changed global trace level to 2\n", Run("tlev 2"));
    m_session.SetCSP(true);
    m_session.Take();
    EXPECT_EQ("Changed global trace level to 4\n", Run("tlev 4"));
}

TEST_F(BuiltinCommandsTest, VersionAndStatus)
{
    const std::string lines =
        "Application: sorvik\nCode Version: " SORVIK_VERSION_TEXT "\nBuild Comment: Final_Build\n"
        "Build Label: " SORVIK_RELEASE_LABEL "\n";
    EXPECT_EQ(lines, Run("version"));
    EXPECT_EQ(lines + "~~~~~~~~\n" + GetBuildInfo() + "\n~~~~~~~~\n", Run("version all"));
    m_session.SetUserLevel(kLevelUser);
    EXPECT_EQ(lines, Run("version"));
    EXPECT_EQ("sorvik " SORVIK_VERSION_TEXT "\nNot in FIPS mode\n", Run("status"));
    SetFipsMode(true);
    EXPECT_EQ("sorvik " SORVIK_VERSION_TEXT "\nFIPS mode on\n", Run("status"));
}

TEST_F(BuiltinCommandsTest, TerminateStopsTheEventLoop)
{
    MainEventLoop()->m_stop = 0;
    EXPECT_EQ("", Run("TERMINATE"));
    EXPECT_NE(0, MainEventLoop()->m_stop);
    MainEventLoop()->m_stop = 0;
}

TEST_F(BuiltinCommandsTest, TimeDisplays)
{
    std::string sys_time = Run("sys_time");
    EXPECT_TRUE(
        std::regex_match(sys_time, std::regex(R"(System Time: \[\d\d:\d\d:\d\d:\d{6}\] \n)")))
        << sys_time;
    EXPECT_EQ("-- Command not accessible (use start_debug_mode to access restricted commands) \r\n",
              Run("tick"));
    EnterDebugMode();
    EXPECT_EQ("Time Tick: (3723004)\t[01:02:03:004] \n", Run("tick"));
    EXPECT_EQ("\33[H\33[J", Run("clear"));
}

TEST_F(BuiltinCommandsTest, ProfilingSwitchesAndReports)
{
    EnterDebugMode();
    EXPECT_EQ("Profiling Enabled\n", Run("profiling on"));
    // While enabled the period is unknown: no line at all.
    EXPECT_EQ("", Run("profiling dump"));
    m_tick.Advance(250);
    EXPECT_EQ("Profiling Disabled\n", Run("profiling off"));
    EXPECT_EQ("For past 250 [msec]\n", Run("profiling dump"));
    EXPECT_EQ("Usage:\ton|off|dump", Run("profiling"));
    EXPECT_EQ("Usage:\ton|off|dump", Run("profiling start"));
}

TEST_F(BuiltinCommandsTest, BufferPoolEventLoopAndHeap)
{
    EnterDebugMode();
    ASSERT_TRUE(MssgBuf::grow(10));
    MssgBuf* held = MssgBuf::Allocate("test", 0);
    ASSERT_NE(nullptr, held);
    EXPECT_EQ("MssgBuf's Remaining: " + std::to_string(MssgBuf::FreeCount()) + " out of " +
                  std::to_string(MssgBuf::TotalCount()) + "\n\n",
              Run("mem"));
    MssgBuf::Release(held, "test");
    EXPECT_EQ("mem [ dump | report [on|off] ]\n", Run("mem x"));
    EXPECT_EQ("", Run("mem report on"));
    EXPECT_TRUE(MssgBuf::IsDebugOn());
    EXPECT_EQ("", Run("mem report off"));
    EXPECT_FALSE(MssgBuf::IsDebugOn());

    EXPECT_NE("", Run("eloop"));
    EXPECT_EQ("", Run("eloop reset"));
    EXPECT_EQ("usage: eloop [show|reset]\n", Run("eloop x"));

    EXPECT_EQ("Usage: heap report [{full|mark}]\n", Run("heap"));
    EXPECT_EQ("", Run("heap report mark"));
    EXPECT_EQ("", Run("heap report x"));
    EXPECT_NE("", Run("heap report"));
}

TEST_F(BuiltinCommandsTest, ConsoleListsServersAndSessionsAndSetsTimestamps)
{
    Server server;
    server.SetKind(Server::kKindTelnet);
    MemorySession first(&server);
    first.SetName("telnet:10.0.0.1");
    first.SetUserLevel(kLevelUser);
    MemorySession second(&server);
    second.SetName("telnet:127.0.0.1");
    second.SetUserLevel(kLevelAdmin);
    second.SetBroadcast(true);
    EXPECT_EQ("Manager [Broadcast = On]: console\n"
              "   Server(telnet) [Broadcast = On]\n"
              "      Session [Broadcast = On]: admin@telnet:127.0.0.1\n"
              "      Session [Broadcast = Off]: user@telnet:10.0.0.1\n",
              Run("console list"));

    EXPECT_EQ("Usage: console list|clear|timestamp {on|off|kernel}\n", Run("console"));
    EXPECT_EQ("Usage: console list|clear|timestamp {on|off|kernel}\n", Run("console timestamp"));
    EXPECT_EQ("", Run("console clear"));
    EXPECT_EQ("", Run("console timestamp kernel"));
    std::string stamped = Run("tlev");
    EXPECT_TRUE(std::regex_match(
        stamped, std::regex(R"(\[\d\d:\d\d:\d\d:\d{6}\] Current global trace level is 3\n)")))
        << stamped;
    EXPECT_EQ("", Run("console timestamp on"));
    EXPECT_EQ("[01:02:03:004] Current global trace level is 3\n", Run("tlev"));
    Run("console timestamp bogus");
    EXPECT_EQ(1, m_session.GetTimestampMode());
    Run("console timestamp off");
    EXPECT_EQ("Current global trace level is 3\n", Run("tlev"));
}

TEST_F(BuiltinCommandsTest, GlobalEchoReachesEveryBroadcastSession)
{
    Server server;
    MemorySession listener(&server);
    listener.SetBroadcast(true);
    EXPECT_EQ("", Run("gecho hello   world"));
    EXPECT_EQ("hello world \n", listener.Take());
    Run("gecho");
    EXPECT_EQ("\n", listener.Take());
    // xoff mutes broadcast output for the session that typed it.
    listener.SetUserLevel(kLevelUser);
    EXPECT_EQ("", Run(&listener, "xoff"));
    EXPECT_TRUE(listener.GetMute());
    Run("gecho again");
    EXPECT_EQ("", listener.Take());
    Run(&listener, "xon");
    Run("gecho again");
    EXPECT_EQ("again \n", listener.Take());
}

TEST_F(BuiltinCommandsTest, ParametersAreCspGatedStatisticsAreNot)
{
    EnterDebugMode();
    std::string params = Run("params");
    EXPECT_NE(std::string::npos, params.find("SECURITY")) << params;
    EXPECT_NE("", Run("stats"));
    SetFipsMode(true);
    EXPECT_EQ(kCspRefusal, Run("params"));
    EXPECT_NE("", Run("stats"));
}

TEST(StartupCommandsTest, SerialNumberCspAndParseNumber)
{
    MemorySession session;
    char name[] = "sn";
    char* argv[] = {name};
    SerialNumberCommand(nullptr, &session, 1, argv);
    EXPECT_EQ("Serial Number: 0\n\r", session.Take());

    char csp[] = "csp";
    char* csp_argv[] = {csp};
    CspCommand(nullptr, &session, 1, csp_argv);
    EXPECT_EQ("Usage: enable|disable|status\n", session.Take());

    struct Case {
        const char* text;
        bool ok;
        long value;
    } cases[] = {{"42", true, 42},
                 {"-7", true, -7},
                 {"0x1f", true, 31},
                 {"0xFFFFFFFF", true, 4294967295L},
                 {"abc", false, 0}};
    for (const Case& c : cases) {
        long value = 0;
        EXPECT_EQ(c.ok, ParseNumber(c.text, &value)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.value, value) << c.text;
        }
    }
}

TEST(StartupCommandsTest, LanInfoShowsAndRewritesTheAddress)
{
    TempDir dir;
    std::string path =
        dir.Write("sorvik.opt", "[LAN]\nlan_ip = 192.168.0.1\nlan_subnet_ip = 255.255.0\n");
    FileOptions options(path.c_str(), true);
    ASSERT_EQ(nullptr, options.GetError());
    MemorySession session;
    auto run = [&](std::vector<std::string> words) {
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(&w[0]);
        LanInfoCommand(&options, &session, static_cast<int>(argv.size()), argv.data());
        return session.Take();
    };
    EXPECT_EQ("Address: 192.168.0.1\r\nNetmask: 255.255.0 (bad)\r\n", run({"laninfo"}));
    EXPECT_EQ("Usage: laninfo [<address> <netmask>]\r\n", run({"laninfo", "10.1.1.1"}));
    EXPECT_EQ("Usage: laninfo [<address> <netmask>]\r\n", run({"laninfo", "10.1.1.1", "bad"}));
    EXPECT_EQ("", run({"laninfo", "10.1.1.1", "255.255.255.0"}));
    FileOptions saved(path.c_str(), true);
    struct Expect {
        const char* group;
        const char* key;
        const char* value;
    } expected[] = {
        {"LAN", "lan_ip", "10.1.1.1"},          {"LAN", "lan_subnet_ip", "255.255.255.0"},
        {"LAN", "lan_gw_ip", "0.0.0.0"},        {"ETH0_1", "address", "10.1.1.1"},
        {"ETH0_1", "netmask", "255.255.255.0"}, {"ETH0_1", "gateway", "0.0.0.0"}};
    for (const Expect& e : expected) {
        const char* value = saved.GetValue(e.group, e.key);
        EXPECT_STREQ(e.value, value ? value : "(absent)") << e.group << " " << e.key;
    }
    FileOptions empty;
    char name[] = "laninfo";
    char* argv[] = {name};
    LanInfoCommand(&empty, &session, 1, argv);
    EXPECT_EQ("Address: <unknown> (bad)\r\nNetmask: <unknown> (bad)\r\n", session.Take());
}

}  // namespace
}  // namespace Console
}  // namespace Corvane
