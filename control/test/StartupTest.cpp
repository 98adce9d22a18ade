// main's start-up steps: the command line, the beam selection over beam_state.opt and
// [BEAMS], the extras flags that send the start into recovery once, the run directory and
// the management server start.
#include "control/Startup.h"

#include <climits>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "config/FileOptions.h"
#include "config/Options.h"
#include "control/SorvikStackMgr.h"
#include "control/test/ControlFixture.h"

namespace Corvane {
namespace {

using testing_support::ControlTest;
using testing_support::Token;

TEST(CommandLineTest, WordsAreReadWithoutRegardToCaseInAnyOrder)
{
    struct Case {
        std::vector<const char*> words;
        CommandLineAction action;
        bool foreground, recovery, realtime;
        const char* path;
    } cases[] = {
        {{}, CommandLineAction::Start, false, false, false, ""},
        {{"DEBUG", "Realtime", "recovery"}, CommandLineAction::Start, true, true, true, ""},
        {{"-CFG", "/tmp/a.opt", "debug"},
         CommandLineAction::Start,
         true,
         false,
         false,
         "/tmp/a.opt"},
        {{"-cfg", "/a", "-cfg", "/b"}, CommandLineAction::Start, false, false, false, "/b"},
        {{"--VERSION", "bogus"}, CommandLineAction::Version, false, false, false, ""},
        {{"debug", "foo"}, CommandLineAction::Usage, true, false, false, ""},
        {{"--help"}, CommandLineAction::Usage, false, false, false, ""},
        // -cfg as the last word has no path: the usage text.
        {{"-cfg"}, CommandLineAction::Usage, false, false, false, ""},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv{const_cast<char*>("sorvik")};
        for (const char* word : c.words)
            argv.push_back(const_cast<char*>(word));
        CommandLine line;
        memset(line.options_path, 'x', sizeof line.options_path);
        std::string what = c.words.empty() ? "(none)" : c.words[0];
        EXPECT_EQ(c.action, ReadCommandLine(static_cast<int>(argv.size()), argv.data(), line))
            << what;
        EXPECT_EQ(c.foreground, line.foreground) << what;
        EXPECT_EQ(c.recovery, line.recovery) << what;
        EXPECT_EQ(c.realtime, line.realtime) << what;
        EXPECT_STREQ(c.path, line.options_path) << what;
    }

    std::string long_path = "/" + std::string(200, 'p');
    char* argv[] = {const_cast<char*>("sorvik"), const_cast<char*>("-cfg"), &long_path[0]};
    CommandLine line;
    ASSERT_EQ(CommandLineAction::Start, ReadCommandLine(3, argv, line));
    EXPECT_EQ(long_path.substr(0, 127), line.options_path);
}

class SelectBeamTest : public ControlTest {
protected:
    int Select(const std::string& options_text)
    {
        Options options;
        EXPECT_TRUE(options.Parse(options_text.c_str(), true));
        return SelectBeam(&options);
    }
    void BeamState(const std::string& text)
    {
        WriteBoardFile("etc/corvane/sorvik/beam_state.opt", text);
    }
};

TEST_F(SelectBeamTest, TheSelectedBeamHoldsWhenBeamsListsIt)
{
    BeamState("[SELECTED]\nbeam = 2\n");
    EXPECT_EQ(2, Select("[BEAMS]\nmaxbeam = 3\nbeam_0 = a\nbeam_2 = b\nbeam_3 = c\n"));
    // Not listed: the scan decides.
    EXPECT_EQ(3, Select("[BEAMS]\nmaxbeam = 5\nbeam_0 = a\nbeam_3 = c\n"));
    // Not listed and the scan finds nothing: the value read.
    EXPECT_EQ(2, Select("[BEAMS]\nmaxbeam = 1\n"));
    // No [BEAMS] maxbeam: beam 0.
    EXPECT_EQ(0, Select("[BEAMS]\nbeam_7 = x\n"));
    EXPECT_EQ("", TakePrinted());

    // The state file under CORVANE_ROOT.
    setenv("CORVANE_ROOT", "/etc/corvane", 1);
    WriteBoardFile("etc/corvane/beam_state.opt", "[SELECTED]\nbeam = 1\n");
    EXPECT_EQ(1, Select("[BEAMS]\nmaxbeam = 3\nbeam_1 = a\nbeam_2 = b\n"));
    unsetenv("CORVANE_ROOT");
}

TEST_F(SelectBeamTest, WithoutAStateTheScanChoosesTheLastListedBeam)
{
    struct Case {
        const char* beams;
        int beam;
        const char* printed;
    } cases[] = {
        {"maxbeam = 3\nbeam_0 = a\nbeam_2 = b\n", 2, ""},
        {"maxbeam = 3\nbeam_0 = a\nbeam_4 = b\n", 0, ""},
        {"maxbeam = -1\nbeam_0 = a\n", 0, ""},
        {"beam_0 = a\nbeam_1 = b\n", 0, ""},
        // An alternative beam ends the scan where it stands.
        {"maxbeam = 3\nbeam_0 = a\nalt_beam_1 = 7\nbeam_2 = b\n", 7,
         "Alternative DS feature is enabled and selected beam:7\n"},
        {"maxbeam = 3\nbeam_0 = a\nalt_beam_1 = 7\nbeam_2 = b\nalt_ds_enabled = 0\n", 2, ""},
        {"maxbeam = 3\nbeam_2 = b\nalt_beam_1 = x\n", 2, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.beam, Select(std::string("[BEAMS]\n") + c.beams)) << c.beams;
        EXPECT_EQ(c.printed, TakePrinted()) << c.beams;
    }
}

TEST_F(SelectBeamTest, AStateFileThatDoesNotLoadFallsBackToTheScan)
{
    BeamState("not an options text\n");
    EXPECT_EQ(1, Select("[BEAMS]\nmaxbeam = 2\nbeam_1 = a\n"));
    EXPECT_EQ("Failed to load beam state /etc/corvane/sorvik/beam_state.opt!:Line 1: Missing "
              "group name\nusing beam 0\n",
              TakePrinted());
}

class ExtrasTest : public ControlTest {
protected:
    std::string Extras(const std::string& text)
    {
        return WriteBoardFile("etc/corvane/sorvik/sorvik_extras.opt", text);
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(ExtrasTest, EachFlagSendsOneStartIntoRecovery)
{
    std::string path = Extras("[OPTIONS_FILE]\ngo_error_stack_TPC_enabled = 1\nother = 5\n");
    Options merged;
    merged.SetInt("MODEM_PARAMETERS", "tx_fecrate", 5);
    bool recovery = false;
    string reason("Start sorvik in recovery stack");
    ApplyExtrasFlags(&merged, &recovery, &reason);
    EXPECT_TRUE(recovery);
    EXPECT_STREQ("In recovery stack as per sorvik_extras.opt file.", reason.Text());
    EXPECT_STREQ("23", merged.GetValue("MODEM_PARAMETERS", "tx_fecrate"));
    FileOptions after;
    ASSERT_TRUE(after.Load(path.c_str(), true));
    EXPECT_STREQ("0", after.GetValue("OPTIONS_FILE", "go_error_stack_TPC_enabled"));
    EXPECT_STREQ("5", after.GetValue("OPTIONS_FILE", "other"));

    // The next start is a normal one.
    recovery = false;
    ApplyExtrasFlags(&merged, &recovery, &reason);
    EXPECT_FALSE(recovery);

    Extras("[OPTIONS_FILE]\ngo_error_stack_SI_invalid = 1\n");
    Options untouched;
    ApplyExtrasFlags(&untouched, &recovery, &reason);
    EXPECT_TRUE(recovery);
    EXPECT_EQ(nullptr, untouched.GetValue("MODEM_PARAMETERS", "tx_fecrate"));
    ASSERT_TRUE(after.Load(path.c_str(), true));
    EXPECT_STREQ("0", after.GetValue("OPTIONS_FILE", "go_error_stack_SI_invalid"));
}

TEST_F(ExtrasTest, FlagsThatAreNotSetLeaveTheFileAlone)
{
    const std::string text = "# keep\n[OPTIONS_FILE]\ngo_error_stack_SI_invalid = true\n";
    std::string path = Extras(text);
    Options merged;
    bool recovery = false;
    string reason("Start sorvik in recovery stack");
    ApplyExtrasFlags(&merged, &recovery, &reason);
    EXPECT_FALSE(recovery) << "a word is no number";
    EXPECT_EQ(text, Read(path));
    unlink(path.c_str());
    ApplyExtrasFlags(&merged, &recovery, &reason);
    EXPECT_FALSE(recovery);
    EXPECT_STREQ("Start sorvik in recovery stack", reason.Text());
}

class RunDirectoryTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        ASSERT_NE(nullptr, getcwd(m_cwd, sizeof m_cwd));
    }
    void TearDown() override
    {
        ASSERT_EQ(0, chdir(m_cwd));
        ControlTest::TearDown();
    }
    std::string Cwd()
    {
        char path[PATH_MAX];
        return getcwd(path, sizeof path) ? path : "";
    }
    char m_cwd[PATH_MAX];
};

TEST_F(RunDirectoryTest, TheRunDirectoryLinksToTheLogDirectoryInsideTheRoot)
{
    PrepareRunDirectory();
    EXPECT_EQ("mkdir: /var/log/corvane\nsymlink: /var/log/corvane <-- /var/run/corvane\n",
              TakePrinted());
    char target[PATH_MAX] = {};
    ASSERT_GT(readlink(BoardPath("var/run/corvane").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ("../log/corvane", target);
    char resolved[PATH_MAX];
    ASSERT_NE(nullptr, realpath(BoardPath("var/log/corvane").c_str(), resolved));
    EXPECT_EQ(resolved, Cwd());

    // A second start finds both in place.
    ASSERT_EQ(0, chdir("/"));
    PrepareRunDirectory();
    EXPECT_EQ("", TakePrinted());
    EXPECT_EQ(resolved, Cwd());
}

TEST_F(RunDirectoryTest, AFailingChangeOfDirectoryIsReportedOnly)
{
    ASSERT_EQ(0, rmdir(BoardPath("var/run").c_str()));
    WriteBoardFile("var/run", "a file, not a directory\n");
    PrepareRunDirectory();
    std::string printed = TakePrinted();
    EXPECT_NE(std::string::npos,
              printed.find("Failed to symlink /var/run/corvane/:Not a directory\n"))
        << printed;
    EXPECT_NE(std::string::npos,
              printed.find("Failed to ch to /var/run/corvane: Not a directory\nPlease ensure "
                           "that sorvik is correctly installed\n"))
        << printed;
}

TEST_F(ControlTest, TheManagementServerStartsOnItsPortAndLinksToTheManager)
{
    SorvikStackMgr manager;
    SorvikNmsTlsStreamServer* server = Token<SorvikNmsTlsStreamServer>(1);
    m_services.tls_server = server;
    Options options;
    SorvikNmsTlsStreamServer* out = nullptr;
    ASSERT_TRUE(InitTlsMncServer(&options, &manager, &out));
    EXPECT_EQ(server, out);
    EXPECT_EQ(server, manager.GetMncServer());
    EXPECT_EQ(std::vector<std::string>{"tls 2494"}, m_services.calls);
    EXPECT_NE(nullptr, Console::RootCommand()->FindChild("random"));

    options.SetInt("NMS", "tls_mnc_server_port", 3000);
    m_services.calls.clear();
    m_services.tls_create = false;
    SorvikStackMgr other;
    EXPECT_FALSE(InitTlsMncServer(&options, &other, &out));
    EXPECT_EQ(std::vector<std::string>{"tls 3000"}, m_services.calls);
    EXPECT_EQ(nullptr, other.GetMncServer());
}

}  // namespace
}  // namespace Corvane
