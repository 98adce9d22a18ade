#include "hw/console/HwCommands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "console/test/MemorySession.h"
#include "hw/HwConsole.h"
#include "runtime/Writable.h"

using namespace Corvane;

namespace {

int g_context = 0;

void Echo(void* context, Writable& out, int argc, char** argv)
{
    out.Printf("%s %d %s\n", context == &g_context ? "ctx" : "none", argc,
               argc > 1 ? argv[1] : "-");
}

TEST(HwCommandsTest, HwCommandsRunInTheConsoleTree)
{
    Console::ResetCommandTree();
    InstallHwConsole();
    ASSERT_TRUE(
        RegisterHwCommand("t24probe", "Probe", kHwDebugCommandMask, true, Echo, &g_context));
    SetHwCommandRegistrar(nullptr);

    Console::Command* command = Console::RootCommand()->FindChild("t24probe");
    ASSERT_NE(nullptr, command);
    EXPECT_TRUE(command->IsDebugOnly());
    EXPECT_EQ(kHwDebugCommandMask, command->GetAccessMask());

    Console::MemorySession session;
    char refused[] = "t24probe display";
    Console::RootCommand()->Execute(Console::kLevelAdmin, &session, refused);
    EXPECT_EQ(std::string::npos, session.Take().find("ctx"));  // debug mode only
    session.StartDebugMode();
    char line[] = "t24probe display";
    Console::RootCommand()->Execute(Console::kLevelAdmin, &session, line);
    EXPECT_NE(std::string::npos, session.Take().find("ctx 2 display\n"));
    Console::ResetCommandTree();
}

// A bridged body sees its session (level, debug mode, named values) while it runs, and no
// session outside.
void SessionProbe(void*, Writable& out, int, char**)
{
    HwSession* session = CurrentHwSession();
    if (!session) {
        out.Printf("no session\n");
        return;
    }
    int& count = session->GetValue("T47_COUNT");
    ++count;
    out.Printf("level %u debug %d count %d admin %d\n", session->GetUserLevel(),
               session->IsDebugMode() ? 1 : 0, count, CurrentHwSessionIsAdmin() ? 1 : 0);
}

TEST(HwCommandsTest, BodiesSeeTheirSession)
{
    Console::ResetCommandTree();
    InstallHwConsole();
    ASSERT_TRUE(
        RegisterHwCommand("t47probe", "Probe", kHwDebugCommandMask, false, SessionProbe, nullptr));
    SetHwCommandRegistrar(nullptr);
    Console::MemorySession session;
    session.SetUserLevel(Console::kLevelUser);
    char first[] = "t47probe";
    Console::RootCommand()->Execute(Console::kLevelUser, &session, first);
    EXPECT_EQ(session.Take(), "level 2 debug 0 count 1 admin 0\n");
    session.SetUserLevel(Console::kLevelAdmin);
    session.StartDebugMode();
    char second[] = "t47probe";
    Console::RootCommand()->Execute(Console::kLevelAdmin, &session, second);
    EXPECT_NE(session.Take().find("level 4 debug 1 count 2 admin 1\n"), std::string::npos);
    EXPECT_EQ(CurrentHwSession(), nullptr);
    Console::ResetCommandTree();
}

void Mode(void*, Writable& out, int, char**)
{
    out.Printf("%s%s\n", CurrentHwSessionIsDebug() ? "debug" : "plain",
               CurrentHwSessionIsAdmin() ? " admin" : "");
}

// A command of an object that goes leaves the tree with it; the body learns the session's
// debug mode.
TEST(HwCommandsTest, WithdrawnCommandsLeaveTheTreeAndBodiesSeeDebugMode)
{
    Console::ResetCommandTree();
    InstallHwConsole();
    int other = 0;
    ASSERT_TRUE(
        RegisterHwCommand("t45/mode", "Mode", kHwDebugCommandMask, false, Mode, &g_context));
    ASSERT_TRUE(RegisterHwCommand("t45/keep", "Keep", kHwDebugCommandMask, false, Mode, &other));
    Console::MemorySession session;
    char line[] = "t45 mode";
    session.SetUserLevel(Console::kLevelUser);
    Console::RootCommand()->Execute(Console::kLevelUser, &session, line);
    EXPECT_EQ("plain\n", session.Take());
    session.SetUserLevel(Console::kLevelAdmin);
    session.StartDebugMode();
    session.Take();  // the debug-mode warning
    char again[] = "t45 mode";
    Console::RootCommand()->Execute(Console::kLevelAdmin, &session, again);
    EXPECT_EQ("debug admin\n", session.Take());
    EXPECT_FALSE(CurrentHwSessionIsDebug() || CurrentHwSessionIsAdmin()) << "outside a body";

    WithdrawHwCommand("t45/mode", &other);  // another object's: stays
    Console::Command* group = Console::RootCommand()->FindChild("t45");
    ASSERT_NE(nullptr, group);
    EXPECT_NE(nullptr, group->FindChild("mode"));
    WithdrawHwCommand("t45/mode", &g_context);
    EXPECT_EQ(nullptr, group->FindChild("mode"));
    EXPECT_NE(nullptr, group->FindChild("keep"));
    SetHwCommandRegistrar(nullptr);
    SetHwCommandWithdrawer(nullptr);
    Console::ResetCommandTree();
}

}  // namespace

// The commands of an owner that goes: none of them answers afterwards, and another owner's
// command of the same name, registered earlier, stays and answers.
struct Owner {
    explicit Owner(int* runs) : runs(runs) {}
    static void Body(void* context, Writable& out, int, char**)
    {
        Owner* owner = static_cast<Owner*>(context);
        ++*owner->runs;
        out.Printf("owner ran\n");
    }
    int* runs;
    HwCommandList commands;
};

TEST(HwCommandsTest, AnOwnersCommandsGoWithIt)
{
    Console::ResetCommandTree();
    InstallHwConsole();
    int staying_runs = 0;
    int going_runs = 0;
    Owner staying(&staying_runs);
    ASSERT_TRUE(staying.commands.Add("t69/probe", "Probe", kHwDebugCommandMask, false, Owner::Body,
                                     &staying));
    auto going = std::make_unique<Owner>(&going_runs);
    ASSERT_TRUE(going->commands.Add("t69/probe", "Probe", kHwDebugCommandMask, false, Owner::Body,
                                    going.get()));
    ASSERT_TRUE(going->commands.Add("t69only", "Only", kHwDebugCommandMask, false, Owner::Body,
                                    going.get()));
    EXPECT_EQ(2u, going->commands.Size());
    going.reset();

    Console::MemorySession session;
    for (const char* text : {"t69/probe", "t69 probe", "t69only", "t69only stats"}) {
        std::vector<char> line(text, text + strlen(text) + 1);
        Console::RootCommand()->Execute(Console::kLevelAdmin, &session, line.data());
    }
    EXPECT_EQ(0, going_runs);
    EXPECT_EQ(1, staying_runs);  // "t69 probe" reaches the staying owner's command
    EXPECT_EQ(nullptr, Console::RootCommand()->FindChild("t69only"));
    staying.commands.WithdrawAll();
    EXPECT_EQ(0u, staying.commands.Size());
    SetHwCommandRegistrar(nullptr);
    SetHwCommandWithdrawer(nullptr);
    Console::ResetCommandTree();
}
