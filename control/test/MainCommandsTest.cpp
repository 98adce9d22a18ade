#include "control/MainCommands.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "config/FileOptions.h"
#include "console/test/MemorySession.h"
#include "control/test/TestLoop.h"
#include "runtime/test/TestFiles.h"
#include "crypto/core/FipsMode.h"
#include "mgmt/report/MultiSendMessage.h"
#include "runtime/test/TempDir.h"

using namespace Corvane;
using Console::MemorySession;

namespace {

const char kOptionsText[] = "[FIPS]\n\ton = 1\n\n[LAN]\n\tlan_ip = 10.0.0.1\n\n";

// Runs one command line through its handler as the console would.
std::string RunLine(Console::Handler handler, MemorySession& session, std::string line)
{
    char* argv[Console::kMaxArgs];
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    int argc = Console::SplitLine(buffer.data(), argv);
    // SplitLine leaves argv[0] empty; a handler sees its own name there.
    handler(nullptr, &session, argc - 1, argv + 1);
    return session.Take();
}

class MainCommandsTest : public ::testing::Test {
protected:
    MainCommandsTest() : root(dir.Path())
    {
        for (const char* sub : {"/etc", "/etc/corvane", "/etc/corvane/sorvik"})
            mkdir((dir.Path() + sub).c_str(), 0755);
        options = dir.Write("etc/corvane/sorvik/sorvik.opt", kOptionsText);
        session.SetUserLevel(Console::kLevelAdmin);
        SetFipsMode(false);
    }
    ~MainCommandsTest() override { SetFipsMode(false); }

    TempDir dir;
    SystemRootScope root;
    std::string options;
    MemorySession session;
};

}  // namespace

TEST_F(MainCommandsTest, DebugSleepRefusesBadArgumentsWithoutSleeping)
{
    const char kUsage[] = "usage:\n\tDSC sleep <seconds>\n\tDSC poll <second>\n";
    const char kRange[] = "time in seconds must be between 1 and 500\n";
    struct Case {
        const char* line;
        const char* expected;
    } cases[] = {
        {"DSC", kUsage},         {"DSC sleep", kUsage},   {"DSC sleep 501", kRange},
        {"DSC sleep 0", kRange}, {"DSC poll -3", kRange}, {"DSC poll x", kRange},
        {"DSC nap 5", kUsage},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunLine(Console::DebugSleepCommand, session, c.line), c.expected) << c.line;
}

TEST_F(MainCommandsTest, FipsShowAndUsage)
{
    const char kUsage[] = "usage:\n\t fips show|off\n";
    EXPECT_EQ(RunLine(Console::FipsCommand, session, "fips"), kUsage);
    EXPECT_EQ(RunLine(Console::FipsCommand, session, "fips ON"), kUsage);
    EXPECT_EQ(RunLine(Console::FipsCommand, session, "fips OFF"), kUsage);
    EXPECT_EQ(RunLine(Console::FipsCommand, session, "fips show"), "FIPS mode is off\n");
    SetFipsMode(true);
    EXPECT_EQ(RunLine(Console::FipsCommand, session, "fips show"), "FIPS mode is on\n");
    EXPECT_EQ(ReadAll(options), kOptionsText);
}

TEST_F(MainCommandsTest, FipsOffWritesTheOptionsFile)
{
    const char kDone[] =
        "FIPS disabled, please type \"reset board\" to reboot and disable FIPS mode.\n";
    // Outside FIPS mode the same.
    EXPECT_EQ(RunLine(Console::FipsCommand, session, "fips off"), kDone);
    FileOptions saved(options.c_str(), true);
    EXPECT_STREQ(saved.GetValue("FIPS", "on"), "0");
    EXPECT_STREQ(saved.GetValue("LAN", "lan_ip"), "10.0.0.1");

    // In FIPS mode only with the CSP window open.
    dir.Write("etc/corvane/sorvik/sorvik.opt", kOptionsText);
    SetFipsMode(true);
    EXPECT_NE(RunLine(Console::FipsCommand, session, "fips off").find("CSP not enabled"),
              std::string::npos);
    EXPECT_EQ(ReadAll(options), kOptionsText);
    session.SetCSP(true);
    session.Take();
    EXPECT_EQ(RunLine(Console::FipsCommand, session, "fips off"), kDone);
    EXPECT_STREQ(FileOptions(options.c_str(), true).GetValue("FIPS", "on"), "0");
    EXPECT_TRUE(IsFipsMode()) << "the running process keeps its mode";
}

TEST_F(MainCommandsTest, FipsOffReportsAFailedSave)
{
    // The file cannot be written while the process may not write files at all.
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit zero = {0, old_limit.rlim_max};
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &zero), 0);
    std::string out = RunLine(Console::FipsCommand, session, "fips off");
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(out, "FIPS not disabled: failed to save /etc/corvane/sorvik/sorvik.opt: "
                   "Unable to write to file\n");
    EXPECT_EQ(ReadAll(options), kOptionsText);

    // A file that cannot be loaded is not replaced by one holding only [FIPS].
    unlink(options.c_str());
    out = RunLine(Console::FipsCommand, session, "fips off");
    EXPECT_EQ(out, "FIPS not disabled: failed to load /etc/corvane/sorvik/sorvik.opt: "
                   "Unable to open file.\n");
    EXPECT_NE(access(options.c_str(), F_OK), 0);
}

TEST_F(MainCommandsTest, RandomPrintsFourBytes)
{
    std::string out = RunLine(Console::RandomCommand, session, "random");
    unsigned a, b, c, d;
    char end;
    ASSERT_EQ(sscanf(out.c_str(), "%u %u %u %u%c", &a, &b, &c, &d, &end), 5) << out;
    EXPECT_EQ(end, '\n');
    EXPECT_LE(std::max(std::max(a, b), std::max(c, d)), 255u);
}

TEST_F(MainCommandsTest, RegistersTheTableWithItsMasksAndFlags)
{
    Console::ResetCommandTree();
    FileOptions file(options.c_str(), true);
    RegisterRandomCommand();
    MultiSendMessage tray("systray-status");
    Console::Command* systray = RegisterMainCommands(&file, &tray);
    RegisterCspCommand();
    struct Entry {
        const char* name;
        uint32_t mask;
        bool debug;
        const char* help;
    } table[] = {
        {"random", 0xeffffffeu, false, "Test Random Number Generator"},
        {"sn", 0xfffffffeu, false, "Show modem serial number"},
        {"delay", 0x10000004u, true, "Usage: delay <msecs to sleep>"},
        {"laninfo", 0xeffffffeu, false, "View IP address/netmask"},
        {"systray", 4, false, "Systray status sender command"},
        {"DSC", 0xeffffffeu, true, "DEBUG_SLEEP_COMMAND: TODO:remove this"},
        {"fips", 4, false, "enable/disable fips mode"},
        {"csp", 4, false, "enable/disable csp mode"},
    };
    for (const Entry& e : table) {
        Console::Command* command = Console::RootCommand()->FindChild(e.name);
        ASSERT_NE(command, nullptr) << e.name;
        EXPECT_EQ(command->GetAccessMask(), e.mask) << e.name;
        EXPECT_EQ(command->IsDebugOnly(), e.debug) << e.name;
        std::string help = std::string(e.debug ? Console::kDebugHelpPrefix : "") + e.help;
        EXPECT_EQ(command->GetHelp(), help) << e.name;
    }
    EXPECT_EQ(Console::RootCommand()->FindChild("laninfo")->GetContext(), &file);
    EXPECT_EQ(Console::RootCommand()->FindChild("systray")->GetContext(), &tray);
    // The owner of the tray sender withdraws "systray" before the sender goes.
    EXPECT_EQ(Console::RootCommand()->FindChild("systray"), systray);
    Console::WithdrawCommand(systray);
    EXPECT_EQ(Console::RootCommand()->FindChild("systray"), nullptr);
    // Without a management server there is no tray sender and no command.
    Console::ResetCommandTree();
    EXPECT_EQ(nullptr, RegisterMainCommands(&file));
    EXPECT_EQ(Console::RootCommand()->FindChild("systray"), nullptr);
    Console::ResetCommandTree();
}
