// "options": the views of the options object with secrets hidden below admin, the read-only
// refusals, the owner's callbacks, and the files of the options directory, which a name can
// never leave.
#include "console/OptionsConsoleCommand.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "config/Options.h"
#include "console/test/MemorySession.h"
#include "crypto/core/FipsMode.h"
#include "runtime/test/TempDir.h"

namespace Corvane {
namespace {

using Console::MemorySession;

const char kOptionsText[] = "[SECURITY]\n"
                            "password = $cvn2$abcdef$userhash\n"
                            "admin_password = $cvn2$abcdef$adminhash\n"
                            "os_password = $1$salt$oshash\n"
                            "sorvik_console_from_localhost_only = 1\n"
                            "[CONSOLE]\n"
                            "listen_port = 2323\n"
                            "[NMS]\n"
                            "download_monitor_credentials = 12345\n"
                            "[TRANSEC]\n"
                            "enc_key = c2VjcmV0\n"
                            "keyroll_enabled = 1\n";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Counter {
public:
    void Flash(OptionsCommandControlObj* control, Console::Session* session)
    {
        ++flashes;
        EXPECT_EQ(this, control->m_owner);
        session->Printf("flashed\n");
    }
    void Reload(OptionsCommandControlObj*, Console::Session* session)
    {
        ++reloads;
        session->Printf("reloaded\n");
    }
    int flashes = 0;
    int reloads = 0;
};

class OptionsConsoleCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_etc = m_root.Path() + "/etc/corvane/sorvik";
        ASSERT_EQ(0, system(("mkdir -p " + m_etc).c_str()));
        setenv("SORVIK_SYSROOT", m_root.Path().c_str(), 1);
        setenv("CORVANE_ROOT", "/etc/corvane/sorvik", 1);
        ASSERT_TRUE(m_options.Parse(kOptionsText, true));
        m_control.m_owner = &m_counter;
        m_control.m_options = &m_options;
        m_session.SetUserLevel(Console::kLevelAdmin);
    }
    void TearDown() override
    {
        unsetenv("SORVIK_SYSROOT");
        unsetenv("CORVANE_ROOT");
        SetFipsMode(false);
    }

    std::string Run(const std::string& line, OptionsCommandControlObj* control = nullptr)
    {
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\0');
        char* argv[Console::kMaxArgs + 1];
        int argc = Console::SplitLine(buffer.data(), argv);
        argv[0] = const_cast<char*>("options");
        OptionsConsoleCommand(control ? control : &m_control, &m_session, argc, argv);
        return m_session.Take();
    }
    // Flash and reload actions that count their calls in m_counter.
    void InstallFlashAndReload()
    {
        m_control.m_flash = CallbackRef<OptionsCommandCallback>::Adopt(
            new MemberCallback2<Counter, OptionsCommandControlObj*, Console::Session*>(
                &m_counter, &Counter::Flash));
        m_control.m_reload = CallbackRef<OptionsCommandCallback>::Adopt(
            new MemberCallback2<Counter, OptionsCommandControlObj*, Console::Session*>(
                &m_counter, &Counter::Reload));
    }
    void WriteEtc(const std::string& name, const std::string& text)
    {
        std::ofstream(m_etc + "/" + name) << text;
    }

    TempDir m_root;
    std::string m_etc;
    Options m_options;
    Counter m_counter;
    OptionsCommandControlObj m_control;
    MemorySession m_session;
};

TEST(SecretOptionKeyTest, NamesThatHoldSecrets)
{
    struct Case {
        const char* name;
        bool secret;
    } cases[] = {
        {"password", true},
        {"admin_password", true},
        {"OS_PASSWORD", true},
        {"enc_key", true},
        {"key", true},
        {"Tx_Key", true},
        {"download_monitor_credentials", true},
        {"credential", true},
        {"shared_secret", true},
        {"service_login", true},
        {"login", false},
        {"keyroll_enabled", false},
        {"listen_port", false},
        {"monkey", false},
        {"key_update_occurred", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.secret, IsSecretOptionKey(c.name)) << c.name;
}

TEST(SecretOptionKeyTest, MaskingKeepsEverythingButTheSecretValues)
{
    EXPECT_EQ(std::string("# a comment = password\r\n"
                          "[SECURITY]\r\n"
                          "\tpassword = ********\r\n"
                          "admin_password=********\n"
                          "listen_port = 23\n"
                          "enc_key = ********"),
              MaskSecretOptionValues("# a comment = password\r\n"
                                     "[SECURITY]\r\n"
                                     "\tpassword = $cvn2$x$y\r\n"
                                     "admin_password=$cvn3$a$b # note\n"
                                     "listen_port = 23\n"
                                     "enc_key = c2VjcmV0")
                  .Text());
}

TEST_F(OptionsConsoleCommandTest, ShowHidesSecretsFromSessionsBelowAdmin)
{
    std::string admin_all = Run("show");
    EXPECT_EQ(std::string(kOptionsText) + "\n", admin_all);
    m_session.SetUserLevel(Console::kLevelUser);
    std::string user_all = Run("show");
    for (const char* secret : {"userhash", "adminhash", "oshash", "12345", "c2VjcmV0"})
        EXPECT_EQ(std::string::npos, user_all.find(secret)) << secret << " in:\n" << user_all;
    EXPECT_NE(std::string::npos, user_all.find("password = ********\n"));
    EXPECT_NE(std::string::npos, user_all.find("keyroll_enabled = 1\n"));

    EXPECT_EQ("[SECURITY]\n\tadmin_password = ********\n\tpassword = ********\n\n",
              Run("show security admin_password"));
    EXPECT_EQ("[TRANSEC]\n\tenc_key = ********\n\tkeyroll_enabled = 1\n\n", Run("show TRANSEC"));
    m_session.SetUserLevel(Console::kLevelAdmin);
    EXPECT_EQ("[TRANSEC]\n\tenc_key = c2VjcmV0\n\tkeyroll_enabled = 1\n\n", Run("show TRANSEC"));
    EXPECT_EQ("Requested info not found!\n", Run("show NOSUCH"));
    EXPECT_EQ("[CONSOLE]\n[NMS]\n[SECURITY]\n[TRANSEC]\n", Run("showgroups"));
}

TEST_F(OptionsConsoleCommandTest, RefusalsAndUsage)
{
    const std::string usage = "Usage:\tshow [<group>] [<key>]     - display entries\n"
                              "\tshowgroups                 - display group names\n";
    struct Case {
        const char* line;
        std::string output;
    } cases[] = {
        {"", usage},
        {"bogus", usage},
        {"set CONSOLE listen_port", usage},
        {"del", usage},
        {"copy /sorvik.opt", usage},
        {"set CONSOLE listen_port 24", "Options set command not allowed\n"},
        {"del CONSOLE", "Options del command not allowed\n"},
        {"del CONSOLE listen_port", "Options del command not allowed\n"},
        {"flash", "Options flash command is disabled\n"},
        {"reload", "No reload action associate with the options\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.output, Run(c.line)) << '"' << c.line << '"';
    EXPECT_STREQ("2323", m_options.GetValue("CONSOLE", "listen_port"));

    OptionsCommandControlObj empty;
    EXPECT_EQ("Options pointer is NULL!!\n", Run("show", &empty));
    SetFipsMode(true);
    EXPECT_EQ(0u, Run("show").find("CSP not enabled\n"));
}

TEST_F(OptionsConsoleCommandTest, WritableObjectSetsAndDeletes)
{
    OptionsCommandControlObj control(false);
    control.m_options = &m_options;
    EXPECT_EQ("key = 'motd', value = 'hello big world'\n",
              Run("set NEW motd hello big world", &control));
    EXPECT_STREQ("hello big world", m_options.GetValue("NEW", "motd"));
    EXPECT_EQ("No group \"MISSING\".\n", Run("del MISSING", &control));
    EXPECT_EQ("", Run("del NEW motd", &control));
    EXPECT_EQ(nullptr, m_options.GetValue("NEW", "motd"));
    EXPECT_EQ("", Run("del NEW", &control));
    EXPECT_EQ(nullptr, m_options.GetGroup("NEW"));
}

TEST_F(OptionsConsoleCommandTest, FlashAndReloadCallTheOwner)
{
    InstallFlashAndReload();
    EXPECT_EQ("flashed\n", Run("flash"));
    EXPECT_EQ("reloaded\n", Run("reload"));
    m_options.SetValue("OPTIONS_FILE", "disable_options_flash_command", "1");
    EXPECT_EQ("Options flash command is disabled\n", Run("flash"));
    EXPECT_EQ(1, m_counter.flashes);
    EXPECT_EQ(1, m_counter.reloads);
}

// Below admin, every word that writes a file or changes the options is refused, and
// nothing is called, written or changed; the read-only words still answer.
TEST_F(OptionsConsoleCommandTest, WritingWordsNeedTheAdminLevel)
{
    InstallFlashAndReload();
    OptionsCommandControlObj writable(false);
    writable.m_options = &m_options;
    WriteEtc("other.opt", "[B]\nx = 1\n");
    WriteEtc("sorvik.opt", "[A]\nkept = 1\n");
    m_session.SetUserLevel(Console::kLevelUser);
    EXPECT_EQ("Unknown Command: 'copy'\n", Run("copy /other.opt /sorvik.opt"));
    EXPECT_EQ("Unknown Command: 'flash'\n", Run("flash"));
    EXPECT_EQ("Unknown Command: 'reload'\n", Run("reload"));
    EXPECT_EQ("Unknown Command: 'set'\n", Run("set NEW motd hi", &writable));
    EXPECT_EQ("Unknown Command: 'del'\n", Run("del NEW", &writable));
    EXPECT_EQ("[A]\nkept = 1\n", ReadFile(m_etc + "/sorvik.opt"));
    EXPECT_EQ(0, m_counter.flashes);
    EXPECT_EQ(0, m_counter.reloads);
    EXPECT_EQ(nullptr, m_options.GetValue("NEW", "motd"));
    EXPECT_NE(std::string::npos, Run("showgroups").find("["));

    m_session.SetUserLevel(Console::kLevelAdmin);
    EXPECT_EQ("Successfully copied file", Run("copy /other.opt /sorvik.opt"));
    EXPECT_EQ("flashed\n", Run("flash"));
    EXPECT_EQ("reloaded\n", Run("reload"));
}

TEST_F(OptionsConsoleCommandTest, ListShowsTheDirectoryAndOneFile)
{
    WriteEtc("sorvik.opt", kOptionsText);
    std::string listing = Run("list");
    EXPECT_EQ(0u, listing.find("/etc/corvane/sorvik\n ")) << listing;
    EXPECT_NE(std::string::npos, listing.find("sorvik.opt\n"));

    EXPECT_EQ("/etc/corvane/sorvik/sorvik.opt\n" + std::string(kOptionsText),
              Run("list /sorvik.opt"));
    m_session.SetUserLevel(Console::kLevelUser);
    std::string masked = Run("list /sorvik.opt");
    EXPECT_EQ(std::string::npos, masked.find("adminhash")) << masked;
    EXPECT_NE(std::string::npos, masked.find("admin_password = ********\n"));

    unsetenv("CORVANE_ROOT");  // the default directory, on the board's file system
    EXPECT_EQ(0u, Run("list /sorvik.opt").find("/etc/corvane/sorvik/sorvik.opt\n"));
    setenv("CORVANE_ROOT", "/nowhere", 1);
    EXPECT_EQ("unable to access /nowhere directory\n", Run("list"));
}

TEST_F(OptionsConsoleCommandTest, FileNamesCannotLeaveTheDirectory)
{
    WriteEtc("sorvik.opt", kOptionsText);
    std::ofstream(m_root.Path() + "/outside.opt") << "[SECRET]\nkey = outside\n";
    ASSERT_EQ(0, symlink("../../../outside.opt", (m_etc + "/link.opt").c_str()));
    ASSERT_EQ(0, mkdir((m_etc + "/sub").c_str(), 0755));
    ASSERT_EQ(0, mkfifo((m_etc + "/fifo").c_str(), 0600));
    // Names that are refused, or that reach no regular file of the directory itself.
    for (const char* name : {"sorvik.opt", "/../../../outside.opt", "/sub/../sorvik.opt", "/..",
                             "/", "/link.opt", "/sub", "/fifo", "//sorvik.opt"}) {
        EXPECT_EQ("Unable to open file\n", Run(std::string("list ") + name)) << name;
        EXPECT_EQ("Error copying file\n", Run(std::string("copy ") + name + " /copy.opt")) << name;
    }
    for (const char* name : {"copy.opt", "/../copy.opt", "/sub/copy.opt", "/sub", "/.."})
        EXPECT_EQ("Error copying file\n", Run(std::string("copy /sorvik.opt ") + name)) << name;
    EXPECT_EQ("[SECRET]\nkey = outside\n", ReadFile(m_root.Path() + "/outside.opt"));
    EXPECT_EQ(-1, access((m_etc + "/copy.opt").c_str(), F_OK));
}

TEST_F(OptionsConsoleCommandTest, CopyReplacesTheDestinationWhole)
{
    WriteEtc("long.opt", "[A]\nkey = a long value that is longer\n");
    WriteEtc("short.opt", "[B]\nx = 1\n");
    EXPECT_EQ("Successfully copied file", Run("copy /short.opt /long.opt"));
    EXPECT_EQ("[B]\nx = 1\n", ReadFile(m_etc + "/long.opt"));
    struct stat info;
    ASSERT_EQ(0, stat((m_etc + "/long.opt").c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);

    // A link in the destination's place is replaced, not written through.
    std::ofstream(m_root.Path() + "/target.opt") << "untouched\n";
    ASSERT_EQ(0, symlink("../../../target.opt", (m_etc + "/dest.opt").c_str()));
    EXPECT_EQ("Successfully copied file", Run("copy /short.opt /dest.opt"));
    EXPECT_EQ("untouched\n", ReadFile(m_root.Path() + "/target.opt"));
    ASSERT_EQ(0, lstat((m_etc + "/dest.opt").c_str(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ("Error copying file\n", Run("copy /missing.opt /new.opt"));
    EXPECT_EQ(-1, access((m_etc + "/new.opt").c_str(), F_OK));
}

}  // namespace
}  // namespace Corvane
