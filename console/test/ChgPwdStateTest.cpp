#include "console/ChgPwdState.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/Options.h"
#include "console/Command.h"
#include "console/test/MemorySession.h"
#include "console/test/TelnetTestSession.h"
#include "runtime/Clock.h"

using namespace Corvane;
using namespace Corvane::Console;

namespace {

class FakeContext : public PasswordContext {
public:
    Options* GetPasswordOptions() override { return have_options ? &options : nullptr; }
    bool SavePasswordOptions() override
    {
        ++saves;
        return save_ok;
    }
    void ReloadOsPassword(Options* from) override
    {
        ++os_reloads;
        os_password = from->GetValue("SECURITY", "os_password");
    }

    Options options;
    bool have_options = true;
    bool save_ok = true;
    int saves = 0;
    int os_reloads = 0;
    std::string os_password;
};

class ChgPwdStateTest : public ConsolePasswords {
protected:
    void SetUp() override
    {
        ConsolePasswords::SetUp();
        ASSERT_TRUE(m_context.options.Parse("[SECURITY]\npassword = old\n", true));
        RegisterCommand(static_cast<PasswordContext*>(&m_context), "passwd", PasswdCommand,
                        "Change password", kMaskAdmin, false);
        RegisterCommand(nullptr, "csp", CspHandler, "csp", kMaskAdmin, false);
    }
    void TearDown() override
    {
        ResetCommandTree();
        ConsolePasswords::TearDown();
    }
    static int CspHandler(void*, Session* session, int argc, char** argv)
    {
        if (argc > 1 && strcmp(argv[1], "enable") == 0)
            session->SetCSP(true);
        else
            session->ShowCSP();
        return 0;
    }
    std::string Stored(const char* key) { return Security()->GetValue(key)->GetText(); }
    std::string InOptions(const char* key)
    {
        const char* value = m_context.options.GetValue("SECURITY", key);
        return value ? value : "";
    }

    FakeContext m_context;
};

const char kShellPrompt[] = "\r\n[session] admin@telnet\r\n> ";

TEST_F(ChgPwdStateTest, AdminChangesTheUserPassword)
{
    StringTelnet admin;
    ASSERT_TRUE(admin.LogIn("admin", kAdminPassword));
    std::string before_admin = Stored("admin_password");

    admin.Feed("passwd user\r");
    EXPECT_EQ("passwd user\r\nNew password: ", admin.Take());
    admin.Feed("n3w\r");
    EXPECT_EQ("***\r\nRetype new password: ", admin.Take());
    admin.Feed("n3w\r");
    EXPECT_EQ(std::string("***\r\npassword change successful.\n") + kShellPrompt, admin.Take());

    EXPECT_EQ(1, m_context.saves);
    std::string hash = InOptions("password");
    EXPECT_EQ("$cvn3$", hash.substr(0, 6));
    EXPECT_TRUE(VerifyPasswordHash("n3w", hash.c_str()));
    EXPECT_EQ(hash, Stored("password"));
    EXPECT_EQ(before_admin, Stored("admin_password"));
    EXPECT_EQ("", InOptions("os_password"));
    EXPECT_EQ(0, m_context.os_reloads);

    // The next login takes the new password at once.
    StringTelnet user;
    EXPECT_FALSE(user.LogIn("user", kUserPassword));
    StringTelnet again;
    EXPECT_TRUE(again.LogIn("user", "n3w"));
}

TEST_F(ChgPwdStateTest, AdminPasswordAlsoSetsTheRootPassword)
{
    // Only a level with the right to change other levels' passwords reaches this dialogue
    // for admin ("diagnostic" outside FIPS mode); no such level logs in, so a session is
    // given that level directly.
    StringTelnet user;
    ASSERT_TRUE(user.LogIn("user", kUserPassword));
    user.SetUserLevel(kLevelDiagnostic);
    user.BeginDialogue(std::make_unique<ChgPwdState>(&user, nullptr, kLevelAdmin, &m_context));
    EXPECT_EQ("New password: ", user.Take());
    user.Feed("R00t pw\rR00t pw\r");
    EXPECT_NE(std::string::npos, user.Take().find("password change successful.\n"));
    EXPECT_TRUE(VerifyPasswordHash("R00t pw", Stored("admin_password").c_str()));
    EXPECT_EQ(Stored("admin_password"), InOptions("admin_password"));
    std::string md5 = InOptions("os_password");
    EXPECT_EQ("$1$", md5.substr(0, 3));
    EXPECT_EQ(md5, Stored("os_password"));
    EXPECT_EQ(1, m_context.os_reloads);
    EXPECT_EQ(md5, m_context.os_password);
}

TEST_F(ChgPwdStateTest, RefusalsChangeNothing)
{
    struct Case {
        const char* name;
        const char* line;     // typed at the shell
        const char* answers;  // typed into the dialogue
        bool have_options;
        bool save_ok;
        const char* expected;  // found in the output
        int saves;
    };
    const Case kCases[] = {
        {"own password", "passwd\r", "old\rnew\rnew\r", true, true,
         "***\r\ncan not verify current password.\n", 0},
        {"mismatch", "passwd user\r", "one\rtwo\r", true, true, "Sorry, passwords do not match\n",
         0},
        {"save fails", "passwd user\r", "one\rone\r", true, false, "password change failed.\n", 1},
        {"no options", "passwd user\r", "one\rone\r", false, true,
         "Cannot change password: options not loaded\n", 0},
        {"unknown name", "passwd root\r", "", true, true, "invalid user\n", 0},
        {"no stored password", "passwd crypto\r", "", true, true, "invalid user\n", 0},
        {"diagnostic", "passwd diagnostic\r", "", true, true, "invalid user\n", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        m_context.have_options = c.have_options;
        m_context.save_ok = c.save_ok;
        m_context.saves = 0;
        std::string user_before = Stored("password");
        std::string admin_before = Stored("admin_password");

        StringTelnet admin;
        ASSERT_TRUE(admin.LogIn("admin", kAdminPassword));
        admin.Feed(c.line);
        admin.Feed(c.answers);
        std::string out = admin.Take();
        EXPECT_NE(std::string::npos, out.find(c.expected)) << out;
        EXPECT_EQ(c.saves, m_context.saves);
        EXPECT_EQ(user_before, Stored("password"));
        EXPECT_EQ(admin_before, Stored("admin_password"));
        EXPECT_EQ(&admin.GetShell().GetPrompt(), admin.GetState());
    }
    // A failed save leaves the new value in the options object only.
    EXPECT_EQ("$cvn3$", InOptions("password").substr(0, 6));
}

TEST_F(ChgPwdStateTest, OwnPasswordDialogueAsksAllThreeMasked)
{
    StringTelnet admin;
    ASSERT_TRUE(admin.LogIn("admin", kAdminPassword));
    admin.Feed("passwd\r");
    EXPECT_EQ("passwd\r\nCurrent password: ", admin.Take());
    admin.Feed("ab\r");
    EXPECT_EQ("**\r\nNew password: ", admin.Take());
    admin.Feed("cd\r");
    EXPECT_EQ("**\r\nRetype new password: ", admin.Take());
    admin.Feed("cd\r");
    EXPECT_EQ(std::string("**\r\ncan not verify current password.\n") + kShellPrompt, admin.Take());
}

TEST_F(ChgPwdStateTest, CtrlCCancelsSilently)
{
    for (const char* typed : {"", "pa", "pass\rpa"}) {
        SCOPED_TRACE(typed);
        StringTelnet admin;
        ASSERT_TRUE(admin.LogIn("admin", kAdminPassword));
        admin.Feed("passwd user\r");
        admin.Take();
        admin.Feed(std::string(typed) + "\x03");
        std::string out = admin.Take();
        EXPECT_EQ(kShellPrompt, out.substr(out.size() - strlen(kShellPrompt)));
        EXPECT_EQ(std::string::npos, out.find("password change")) << out;
        EXPECT_EQ(std::string::npos, out.find("Sorry")) << out;
        EXPECT_EQ(&admin.GetShell().GetPrompt(), admin.GetState());
        EXPECT_EQ(0, m_context.saves);
        // The shell goes on as before.
        admin.Feed("help passwd\r");
        EXPECT_NE(std::string::npos, admin.Take().find("Change password"));
    }
}

// A dialogue that counts how often one of its kind is destroyed.
class CountedDialogue : public ChgPwdState {
public:
    using ChgPwdState::ChgPwdState;
    ~CountedDialogue() override { ++destroyed; }
    static int destroyed;
};
int CountedDialogue::destroyed = 0;

// A conversation that ends in the middle of "passwd" (connection closed, idle logout, a new
// login, the session's end) frees the dialogue and with it the typed password; the
// sanitizer build reports the real "passwd" dialogue if it is left behind.
TEST_F(ChgPwdStateTest, DialogueLeftInTheMiddleGoesWithTheConversation)
{
    enum End { kLogout, kLoginAgain, kDestroyed, kCompleted };
    const struct {
        const char* name;
        End end;
    } kCases[] = {
        {"logout", kLogout},
        {"login again", kLoginAgain},
        {"session destroyed", kDestroyed},
        {"completed", kCompleted},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CountedDialogue::destroyed = 0;
        auto counted = std::make_unique<StringTelnet>();
        auto real = std::make_unique<StringTelnet>();
        ASSERT_TRUE(counted->LogIn("admin", kAdminPassword));
        ASSERT_TRUE(real->LogIn("admin", kAdminPassword));
        counted->BeginDialogue(
            std::make_unique<CountedDialogue>(counted.get(), nullptr, kLevelUser, &m_context));
        real->Feed("passwd user\r");
        for (StringTelnet* session : {counted.get(), real.get()}) {
            session->Feed("s3cret\r");
            session->Take();
        }
        for (StringTelnet* session : {counted.get(), real.get()}) {
            switch (c.end) {
            case kLogout:
                session->Logout();
                EXPECT_EQ(&session->GetFinal(), session->GetState());
                break;
            case kLoginAgain:
                EXPECT_TRUE(session->LogIn("admin", kAdminPassword));
                break;
            case kCompleted:
                session->Feed("s3cret\r");
                EXPECT_EQ(&session->GetShell().GetPrompt(), session->GetState());
                break;
            case kDestroyed:
                break;
            }
        }
        if (c.end == kDestroyed) {
            counted.reset();
            real.reset();
        }
        EXPECT_EQ(1, CountedDialogue::destroyed);
    }
}

TEST_F(ChgPwdStateTest, FipsModeGatesPasswdBehindCspAndTheCryptoLevel)
{
    ManualClock clock(1700000000000LL);
    Clock* old_clock = SetClock(&clock);
    SetFipsMode(true);

    StringTelnet admin;
    ASSERT_TRUE(admin.LogIn("admin", kAdminPassword));
    admin.Feed("passwd user\r");
    EXPECT_NE(std::string::npos,
              admin.Take().find("CSP not enabled\nPlease run the command \"csp enable\" if you "
                                "wish to allow the display and editing of critical security "
                                "parameters\n"));

    admin.Feed("csp enable\r");
    EXPECT_NE(std::string::npos, admin.Take().find("CSP enabled\n"));
    clock.Advance(61000);
    admin.Feed("csp status\r");
    EXPECT_NE(std::string::npos, admin.Take().find("CSP enabled [13:59 left]\n"));

    // Only "crypto" may change another level's password in FIPS mode.
    admin.Feed("passwd user\r");
    EXPECT_NE(std::string::npos,
              admin.Take().find("\nnot authorized to change other user's password.\n"));
    EXPECT_EQ(0, m_context.saves);

    // A user-level session never passes the gate.
    StringTelnet user;
    ASSERT_TRUE(user.LogIn("user", kUserPassword));
    PasswdCommand(static_cast<PasswordContext*>(&m_context), &user, 1, nullptr);
    EXPECT_EQ("Only admin user can enter in CSP mode\n", user.Take());

    SetFipsMode(false);
    SetClock(old_clock);
}

}  // namespace
