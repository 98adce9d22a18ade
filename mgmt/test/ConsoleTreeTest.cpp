// The management commands typed through the console tree, as an operator types them: "tls",
// "tls_mnc", "nmsr" and "systray", every word of each at the levels that may and may not use
// it, and what each form does to the session's trace membership.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/ParamSet.h"
#include "console/Command.h"
#include "console/test/MemorySession.h"
#include "crypto/core/FipsMode.h"
#include "mgmt/ReportConsole.h"
#include "mgmt/SorvikNmsTlsStreamServer.h"
#include "mgmt/TlsCommon.h"
#include "mgmt/report/MultiSendMessage.h"
#include "mgmt/report/NmsReport.h"
#include "runtime/MemberSet.h"

namespace Corvane {
namespace {

// Every case starts with the session in the trace set at this level.
const int kStartLevel = 7;
const char kCspRefusal[] = "Only admin user can enter in CSP mode\n";
const char kCspNotEnabled[] =
    "CSP not enabled\nPlease run the command \"csp enable\" if you wish to allow the display and "
    "editing of critical security parameters\n";

struct Case {
    Console::MemorySession* session;
    const char* line;
    std::string answer;
    int level;  // the session's trace level afterwards; -1: not a member
};

class ConsoleTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetFipsMode(false);
        SetFipsErrorState(false);
        user.SetUserLevel(Console::kLevelUser);
        admin.SetUserLevel(Console::kLevelAdmin);
        none.SetUserLevel(Console::kLevelNone);
    }
    void TearDown() override
    {
        SetFipsMode(false);
        SetFipsErrorState(false);
    }
    static std::string Line(Console::MemorySession* session, const char* text)
    {
        std::vector<char> line(text, text + strlen(text) + 1);
        session->Take();
        Console::RootCommand()->Execute(session->GetUserLevel(), session, line.data());
        return session->Take();
    }
    // The highest level of a trace that reaches the session; -1 when it is no member.
    static int LevelIn(MemberSet& trace, Console::MemorySession* session)
    {
        if (!trace.FindMember(session))
            return -1;
        session->Take();
        for (int level = 9; level >= 0; --level) {
            TracePrintf(&trace, level, ".");
            if (!session->Take().empty())
                return level;
        }
        return -2;
    }
    static void Check(MemberSet& trace, const Case& c)
    {
        trace.AddMember(kStartLevel, c.session);
        EXPECT_EQ(c.answer, Line(c.session, c.line)) << c.line;
        EXPECT_EQ(c.level, LevelIn(trace, c.session)) << c.line;
        trace.RemoveMember(c.session);
    }

    Console::MemorySession user, admin, none;
};

TEST_F(ConsoleTree, Tls)
{
    RegisterTlsConsoleCommand();
    const std::string usage = "Usage: params|debug [level|on|off]\n";
    const std::string defaults = "tls_debug_level = 0\ntls_server_has_private_key = 0\n"
                                 "tls_server_auth_client = 0\ntls_client_auth_server = 0\n"
                                 "tls_min_version = 10\n";
    const std::string set_usage = "usage:\n show ...\n set ...\n reset ...\n";
    const struct {
        Case c;
        long auth;  // tls_server_auth_client afterwards
    } cases[] = {
        {{&admin, "tls", usage, kStartLevel}, 0},
        {{&admin, "tls bogus", usage, kStartLevel}, 0},
        {{&admin, "tls PARAMS", usage, kStartLevel}, 0},
        {{&admin, "tls Debug 5", usage, kStartLevel}, 0},
        {{&admin, "tls debug", usage, kStartLevel}, 0},
        {{&admin, "tls debug 5", "Enabling tls Debug output (DebugLevel:5)\n", 5}, 0},
        {{&admin, "tls debug 0", "Enabling tls Debug output (DebugLevel:0)\n", 0}, 0},
        {{&admin, "tls debug ON", "Enabling tls Debug output (DebugLevel:3)\n", 3}, 0},
        {{&admin, "tls debug loud", usage, kStartLevel}, 0},
        {{&admin, "tls debug 5x", usage, kStartLevel}, 0},
        {{&admin, "tls debug Off", "Quenching Tls Debug output\n", -1}, 0},
        // Two or more words after "debug": level 3, whatever they are.
        {{&admin, "tls debug 5 more", "Enabling tls Debug output (DebugLevel:3)\n", 3}, 0},
        {{&admin, "tls debug off more", "Enabling tls Debug output (DebugLevel:3)\n", 3}, 0},
        {{&admin, "tls params", defaults, kStartLevel}, 0},
        {{&admin, "tls params show tls_min_version", "tls_min_version = 10\n", kStartLevel}, 0},
        {{&admin, "tls params show nope", "show: value \"nope\" not found in map\n", kStartLevel},
         0},
        {{&admin, "tls params show tls_min_version more", "show: bad args\nusage: show [key]\n",
          kStartLevel},
         0},
        {{&admin, "tls params bogus", "bogus: unknown command\n" + set_usage, kStartLevel}, 0},
        {{&admin, "tls params set tls_server_auth_client", "usage: set key value\n", kStartLevel},
         0},
        {{&admin, "tls params set tls_server_auth_client 2 3", "usage: set key value\n",
          kStartLevel},
         0},
        {{&admin, "tls params set nope 2", "set: value \"nope\" not found in map\n", kStartLevel},
         0},
        {{&admin, "tls params set tls_server_auth_client 2", "tls_server_auth_client = 2\n",
          kStartLevel},
         2},
        // Below admin the parameters show, but neither they nor the trace change.
        {{&user, "tls params", defaults, kStartLevel}, 0},
        {{&user, "tls params show tls_server_auth_client", "tls_server_auth_client = 0\n",
          kStartLevel},
         0},
        {{&user, "tls params set tls_server_auth_client 2", usage, kStartLevel}, 0},
        {{&user, "tls params reset", usage, kStartLevel}, 0},
        {{&user, "tls debug 5", usage, kStartLevel}, 0},
        {{&user, "tls debug off", usage, kStartLevel}, 0},
        // Before login the tree answers nothing at all.
        {{&none, "tls params", "", kStartLevel}, 0},
    };
    for (const auto& entry : cases) {
        TlsParams().Reset();
        Check(TlsTrace(), entry.c);
        EXPECT_EQ(entry.auth, TlsServerAuthClient()) << entry.c.line;
    }
    // "reset" gives the defaults back and shows them.
    TlsParams().SetValue("tls_server_auth_client", ParamValue::Integer(2));
    EXPECT_EQ(defaults, Line(&admin, "tls params reset"));
    EXPECT_EQ(0, TlsServerAuthClient());

    // In FIPS mode the command needs an admin session in CSP mode.
    SetFipsMode(true);
    EXPECT_EQ(kCspRefusal, Line(&user, "tls params"));
    EXPECT_EQ(kCspNotEnabled, Line(&admin, "tls debug 5"));
    EXPECT_EQ(nullptr, TlsTrace().FindMember(&admin));
    admin.SetCSP(true);
    EXPECT_EQ("tls_min_version = 10\n", Line(&admin, "tls params show tls_min_version"));
    SetFipsMode(false);
    // Not in the FIPS error state.
    SetFipsErrorState(true);
    EXPECT_EQ("Unknown Command: 'tls'\n", Line(&admin, "tls params"));
    SetFipsErrorState(false);
    TlsParams().Reset();
    Console::ResetCommandTree();
}

TEST_F(ConsoleTree, TlsMnc)
{
    SorvikNmsTlsStreamServer server(2494, nullptr, nullptr);
    server.RegisterConsoleCommand();
    const std::string usage = "tls_mnc [list | debug [on|off|level]]\n";
    const std::string on = "Enabling TLS MnC Debug output (DebugLevel:3)\n";
    const Case cases[] = {
        {&admin, "tls_mnc", usage, kStartLevel},
        {&admin, "tls_mnc bogus", usage, kStartLevel},
        {&admin, "tls_mnc LIST", usage, kStartLevel},
        {&admin, "tls_mnc list more", usage, kStartLevel},
        {&admin, "tls_mnc list", "", kStartLevel},  // no connection
        {&admin, "tls_mnc Debug on", usage, kStartLevel},
        {&admin, "tls_mnc debug", usage, kStartLevel},
        {&admin, "tls_mnc debug on", on, 3},
        {&admin, "tls_mnc debug ON", on, 3},
        {&admin, "tls_mnc debug 4", "Enabling TLS MnC Debug output (DebugLevel:4)\n", 4},
        {&admin, "tls_mnc debug loud", usage, kStartLevel},
        {&admin, "tls_mnc debug 4x", usage, kStartLevel},
        {&admin, "tls_mnc debug OFF", "Quenching TLS MnC Debug output\n", -1},
        // The word after "debug" decides; later words are not read.
        {&admin, "tls_mnc debug off more", "Quenching TLS MnC Debug output\n", -1},
        {&admin, "tls_mnc debug 4 more", "Enabling TLS MnC Debug output (DebugLevel:4)\n", 4},
        // An administrator's command: below admin it does not exist.
        {&user, "tls_mnc list", "Unknown Command: 'tls_mnc'\n", kStartLevel},
        {&user, "tls_mnc debug on", "Unknown Command: 'tls_mnc'\n", kStartLevel},
    };
    for (const Case& c : cases)
        Check(server.GetTrace(), c);

    SetFipsMode(true);
    EXPECT_EQ(kCspNotEnabled, Line(&admin, "tls_mnc debug on"));
    EXPECT_EQ(nullptr, server.GetTrace().FindMember(&admin));
    admin.SetCSP(true);
    EXPECT_EQ(on, Line(&admin, "tls_mnc debug on"));
    server.GetTrace().RemoveMember(&admin);
}

TEST_F(ConsoleTree, NmsrAndSystray)
{
    MultiSendMessage tray("systray-status");
    tray.AddClient("INET;192.168.1.5;6000");
    GetNmsReport().AddClient("INET;10.0.0.1;2860");
    GetNmsReport().AddClient("INET;10.0.0.2;2860");
    RegisterNmsReportCommand();
    Console::Command* systray = RegisterSystrayCommand(&tray);
    Console::MemorySession debug;  // an administrator in debug mode
    debug.SetUserLevel(Console::kLevelAdmin);
    debug.StartDebugMode();

    const std::string usage = "Usage: dump|debug [on|off|level]\n";
    const std::string on = "Enabling MultiSendMessage Debug output (DebugLevel:3)\r\n";
    const std::string off = "Quenching MultiSendMessage Debug output\r\n";
    const std::string nms = "INET;10.0.0.1;2860\nINET;10.0.0.2;2860\n";
    const std::string locked =
        "-- Command not accessible (use start_debug_mode to access restricted commands) \r\n";
    const Case nmsr[] = {
        {&debug, "nmsr", usage, kStartLevel},
        {&debug, "nmsr bogus", usage, kStartLevel},
        {&debug, "nmsr DUMP", usage, kStartLevel},
        {&debug, "nmsr dump", nms, kStartLevel},
        {&debug, "nmsr Debug on", usage, kStartLevel},
        {&debug, "nmsr debug", usage, kStartLevel},
        {&debug, "nmsr debug on", on, 3},
        {&debug, "nmsr debug ON", on, 3},
        {&debug, "nmsr debug 5", "Enabling MultiSendMessage Debug output (DebugLevel:5)\r\n", 5},
        {&debug, "nmsr debug loud", usage, kStartLevel},
        {&debug, "nmsr debug 5x", usage, kStartLevel},
        {&debug, "nmsr debug Off", off, -1},
        {&debug, "nmsr debug off more", off, -1},
        // A debug-mode command: refused to an administrator outside debug mode.
        {&admin, "nmsr dump", locked, kStartLevel},
        {&admin, "nmsr debug on", locked, kStartLevel},
        {&user, "nmsr dump", "Unknown Command: 'nmsr'\n", kStartLevel},
    };
    for (const Case& c : nmsr)
        Check(GetNmsReport().Trace(), c);

    const Case tray_cases[] = {
        {&admin, "systray", usage, kStartLevel},
        {&admin, "systray dump", "INET;192.168.1.5;6000\n", kStartLevel},
        {&admin, "systray debug", usage, kStartLevel},
        {&admin, "systray debug 4", "Enabling MultiSendMessage Debug output (DebugLevel:4)\r\n", 4},
        {&admin, "systray debug loud", usage, kStartLevel},
        {&admin, "systray debug OFF", off, -1},
        {&user, "systray dump", "Unknown Command: 'systray'\n", kStartLevel},
    };
    for (const Case& c : tray_cases)
        Check(tray.Trace(), c);

    // In the FIPS error state the NMS event sender's command stays, the tray's goes.
    SetFipsErrorState(true);
    EXPECT_EQ(nms, Line(&debug, "nmsr dump"));
    EXPECT_EQ("Unknown Command: 'systray'\n", Line(&admin, "systray dump"));
    SetFipsErrorState(false);
    Console::WithdrawCommand(systray);
    EXPECT_EQ("Unknown Command: 'systray'\n", Line(&admin, "systray dump"));
    Console::ResetCommandTree();
    GetNmsReport().ClearClients();
}

}  // namespace
}  // namespace Corvane
