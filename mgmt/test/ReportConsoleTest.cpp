#include "mgmt/ReportConsole.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/Command.h"
#include "console/test/MemorySession.h"
#include "mgmt/report/MultiSendMessage.h"
#include "mgmt/report/NmsReport.h"

using namespace Corvane;

namespace {

int RunCommand(MultiSendMessage* sender, Console::Session* session, std::vector<std::string> words)
{
    words.insert(words.begin(), "nmsr");
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    return MultiSendMessageCommand(sender, session, static_cast<int>(argv.size()), argv.data());
}

TEST(ReportConsole, SubcommandsAndUsage)
{
    const std::string usage = "Usage: dump|debug [on|off|level]\n";
    struct Case {
        std::vector<std::string> words;
        std::string output;
        int member_level;  // the session's trace level afterwards; -1: not a member
    } cases[] = {
        {{"dump"}, "INET;10.0.0.1;2860\nINET;10.0.0.2;2860\n", -1},
        {{"debug", "on"}, "Enabling MultiSendMessage Debug output (DebugLevel:3)\r\n", 3},
        {{"debug", "ON"}, "Enabling MultiSendMessage Debug output (DebugLevel:3)\r\n", 3},
        {{"debug", "5"}, "Enabling MultiSendMessage Debug output (DebugLevel:5)\r\n", 5},
        {{"debug", "Off"}, "Quenching MultiSendMessage Debug output\r\n", -1},
        {{"debug"}, usage, -1},
        {{"debug", "5x"}, usage, -1},
        {{"debug", "loud"}, usage, -1},
        {{}, usage, -1},
        {{"DUMP"}, usage, -1},
        {{"flush"}, usage, -1},
    };
    for (const Case& c : cases) {
        MultiSendMessage sender("NmsReport");
        sender.AddClient("INET;10.0.0.1;2860");
        sender.AddClient("INET;10.0.0.2;2860");
        Console::MemorySession session;
        const bool off = c.words.size() == 2 && c.words[1] == "Off";
        if (off)
            sender.Trace().AddMember(5, &session);  // "off" must take it out
        EXPECT_EQ(RunCommand(&sender, &session, c.words), 0);
        std::string label =
            c.words.empty() ? "(none)" : c.words[0] + " " + (c.words.size() > 1 ? c.words[1] : "");
        EXPECT_EQ(session.Take(), c.output) << label;
        // The member's level shows in what reaches it: the add trace is level 2, the
        // send trace level 4.
        sender.AddClient("INET;10.0.0.3;2860");
        std::string traced = session.Take();
        EXPECT_EQ(!traced.empty(), c.member_level >= 2) << label << ": " << traced;
        EXPECT_EQ(sender.Trace().FindMember(&session) != nullptr, c.member_level >= 0) << label;
    }
}

TEST(ReportConsole, RegistrationsCarryTheirMasksAndContexts)
{
    Console::ResetCommandTree();
    MultiSendMessage tray("systray-status");
    RegisterNmsReportCommand();
    RegisterSystrayCommand(&tray);
    RegisterSystrayCommand(nullptr);

    Console::Command* nmsr = Console::RootCommand()->FindChild("nmsr");
    ASSERT_NE(nmsr, nullptr);
    EXPECT_EQ(nmsr->GetAccessMask(), 0x10000004u);
    EXPECT_TRUE(nmsr->IsDebugOnly());
    EXPECT_EQ(nmsr->GetContext(), &GetNmsReport());
    EXPECT_NE(
        std::string(nmsr->GetHelp()).find("Debug NMS Reporting object (event message sender)"),
        std::string::npos);

    Console::Command* systray = Console::RootCommand()->FindChild("systray");
    ASSERT_NE(systray, nullptr);
    EXPECT_EQ(systray->GetAccessMask(), 4u);
    EXPECT_FALSE(systray->IsDebugOnly());
    EXPECT_EQ(systray->GetContext(), &tray);
    EXPECT_STREQ(systray->GetHelp(), "Systray status sender command");
    EXPECT_EQ(Console::RootCommand()->Children().Count(), 2);
    Console::ResetCommandTree();
}

}  // namespace
