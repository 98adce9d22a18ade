#include "hw/console/HwCommands.h"

#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
