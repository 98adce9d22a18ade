#include "console/Login.h"

#include <gtest/gtest.h>

#include <string>

#include "console/Command.h"
#include "console/test/TelnetTestSession.h"

using namespace Corvane;
using namespace Corvane::Console;

namespace {

class LoginTest : public ConsolePasswords {};

// Runs first in this program: no login has succeeded before.
TEST_F(LoginTest, FirstSuccessfulLoginRegistersTheDebugCommandsOnce)
{
    EXPECT_EQ(nullptr, RootCommand()->FindChild("start_debug_mode"));
    StringTelnet refused;
    refused.Start();
    refused.Feed("admin\rnope\r");
    EXPECT_EQ(nullptr, RootCommand()->FindChild("start_debug_mode"));

    StringTelnet first, second;
    ASSERT_TRUE(first.LogIn("admin", kAdminPassword));
    ASSERT_TRUE(second.LogIn("admin", kAdminPassword));
    int starts = 0, stops = 0;
    for (const auto* node = RootCommand()->Children().First(); node; node = node->Next()) {
        const Command* c = node->Value();
        starts += strcmp(c->GetName(), "start_debug_mode") == 0;
        stops += strcmp(c->GetName(), "stop_debug_mode") == 0;
        if (strcmp(c->GetName(), "start_debug_mode") == 0) {
            EXPECT_EQ(kMaskAdmin, c->GetAccessMask());
            EXPECT_STREQ("start debug mode", c->GetHelp());
            EXPECT_FALSE(c->IsDebugOnly());
        }
    }
    EXPECT_EQ(1, starts);
    EXPECT_EQ(1, stops);

    // They work: debug mode on, and the next login switches it off.
    first.Feed("start_debug_mode\r");
    EXPECT_TRUE(first.IsDebugMode());
    first.GetLogin().Reset();
    first.SetState(&first.GetLogin());
    first.Feed("admin\r" + std::string(kAdminPassword) + "\r");
    EXPECT_FALSE(first.IsDebugMode());
}

TEST_F(LoginTest, TranscriptOfARefusedAndAnAcceptedLogin)
{
    StringTelnet session;
    session.Start();
    session.Take();

    session.Feed("\r");
    EXPECT_EQ("\r\nUsername: ", session.Take()) << "an empty name asks again";
    EXPECT_EQ(Login::kPhaseUserName, session.GetLogin().GetPhase());

    session.Feed("admin\r");
    EXPECT_EQ("admin\r\nPassword: ", session.Take());
    session.Feed("bad\r");
    EXPECT_EQ("***\r\n\nAccess Denied\nUsername: ", session.Take());
    EXPECT_EQ(kLevelNone, session.GetUserLevel());
    session.Feed("a\r");
    EXPECT_EQ("a\r\nPassword: ", session.Take()) << "a one-letter name is a name";
    session.Feed("x\r");
    EXPECT_EQ("*\r\n\nAccess Denied\nUsername: ", session.Take());

    session.Feed("admin\r");
    session.Take();
    session.Feed(std::string(kAdminPassword) + "\r");
    EXPECT_EQ("******\r\n\n\r\n[session] admin@telnet\r\n> ", session.Take());
    EXPECT_EQ(kLevelAdmin, session.GetUserLevel());
    EXPECT_EQ(&session.GetShell().GetPrompt(), session.GetState());

    // Neither the prompt's line nor anything behind it keeps the password.
    const char* line = session.GetLogin().GetPrompt().GetLine();
    for (int i = 0; i < LoginPrompt::kLineSize; ++i)
        ASSERT_EQ('\0', line[i]) << "byte " << i;
}

// Any line end after the name, the password and a command: the login completes, the
// command runs once, and no line end leaves an empty line behind for the next prompt.
TEST_F(LoginTest, MixedLineEndsAcrossTheLoginAndTheShell)
{
    const std::string ends[] = {"\r", "\n", "\r\n", std::string("\r\0", 2)};
    for (const std::string& after_name : ends)
        for (const std::string& after_password : ends)
            for (const std::string& after_command : ends) {
                StringTelnet session;
                session.Start();
                session.Take();
                session.Feed("admin" + after_name + kAdminPassword + after_password);
                std::string login = session.Take();
                EXPECT_EQ(&session.GetShell().GetPrompt(), session.GetState());
                EXPECT_EQ(std::string::npos, login.find("Username: "));
                session.Feed("nosuch" + after_command + "nosuch" + after_command);
                std::string out = session.Take();
                size_t runs = 0, prompts = 0;
                for (size_t at = out.find("nosuch'"); at != std::string::npos;
                     at = out.find("nosuch'", at + 1))
                    ++runs;
                for (size_t at = out.find("> "); at != std::string::npos;
                     at = out.find("> ", at + 1))
                    ++prompts;
                EXPECT_EQ(2u, runs) << out;
                EXPECT_EQ(2u, prompts) << out;
            }
}

TEST_F(LoginTest, TelnetLoginCheckLevels)
{
    struct Case {
        const char* name;
        const char* password;
        bool fips;
        bool local;
        uint32_t level;
    };
    const Case kCases[] = {
        {"user", kUserPassword, false, false, kLevelUser},
        {"admin", kAdminPassword, false, false, kLevelAdmin},
        {"admin", kAdminPassword, true, true, kLevelAdmin},
        {"admin", kUserPassword, false, false, kLevelNone},
        {"user", kAdminPassword, false, false, kLevelNone},
        {"Admin", kAdminPassword, false, false, kLevelNone},
        {"admin", "", false, false, kLevelNone},
        {"crypto", kAdminPassword, false, true, kLevelNone},
        {"crypto", kAdminPassword, true, true, kLevelNone},  // no stored hash
        {"crypto", "", true, true, kLevelNone},
        {"diagnostic", kAdminPassword, false, true, kLevelNone},
        {"nobody", "", false, false, kLevelNone},
        {"", "", false, false, kLevelNone},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.name << "/" << c.password << " fips " << c.fips);
        SetFipsMode(c.fips);
        StringTelnet session;
        session.local = c.local;
        EXPECT_EQ(c.level, TelnetLoginCheck(&session, c.name, c.password));
        EXPECT_EQ(c.level == kLevelNone ? "\nAccess Denied\n" : "\n", session.Take());
    }
}

TEST_F(LoginTest, EmptyOrForeignStoredHashesOpenNothing)
{
    const char* const kStored[] = {"", "plain text", "$1$abcdefgh$0123456789012345678901"};
    for (const char* stored : kStored) {
        SCOPED_TRACE(stored);
        Security()->SetValue("admin_password", ParamValue(stored));
        StringTelnet session;
        EXPECT_EQ(kLevelNone, TelnetLoginCheck(&session, "admin", stored));
        EXPECT_EQ(kLevelNone, TelnetLoginCheck(&session, "admin", ""));
    }
    // The strong form works like the weak one.
    Security()->SetValue("admin_password", ParamValue(MakePasswordHash("strong one", true).Text()));
    StringTelnet session;
    EXPECT_EQ(kLevelAdmin, TelnetLoginCheck(&session, "admin", "strong one"));
}

TEST_F(LoginTest, DefaultLoginCheckTakesTheConsoleSetting)
{
    StringTelnet session;
    // Unset, the default is a random word: neither an empty nor a guessed one opens it.
    SetDefaultAdminPassword(nullptr);
    EXPECT_EQ(kLevelNone, DefaultLoginCheck(&session, "admin", ""));
    EXPECT_EQ("\r\nAccess Denied\r\n\r\n", session.Take());
    EXPECT_EQ(kLevelNone, DefaultLoginCheck(&session, "admin", "changeme"));
    session.Take();

    SetDefaultAdminPassword("letmein");
    EXPECT_EQ(kLevelAdmin, DefaultLoginCheck(&session, "admin", "letmein"));
    EXPECT_EQ("\r\n", session.Take());
    EXPECT_EQ(kLevelNone, DefaultLoginCheck(&session, "admin", "letmei"));
    EXPECT_EQ(kLevelNone, DefaultLoginCheck(&session, "admin", "letmein!"));
    EXPECT_EQ(kLevelNone, DefaultLoginCheck(&session, "user", "letmein"));
    SetDefaultAdminPassword(nullptr);

    // A login made without a check uses it.
    SetDefaultAdminPassword("letmein");
    StringTelnet defaulted(nullptr);
    EXPECT_TRUE(defaulted.LogIn("admin", "letmein"));
    SetDefaultAdminPassword(nullptr);
}

}  // namespace
