// The program's run as a script: for each operating mode, board and start mode, the calls
// it makes of the subsystems (through recording services, in order), what it prints and
// its exit status; then the time it keeps at shutdown.
#include "control/Program.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "config/BoardInfo.h"
#include "config/GlobalParams.h"
#include "console/BuiltinCommands.h"
#include "console/Command.h"
#include "control/ErrorState.h"
#include "control/SorvikStackMgr.h"
#include "control/TelnetConsole.h"
#include "control/TimeOfDay.h"
#include "control/test/ControlFixture.h"
#include "crypto/SelfTests.h"
#include "crypto/core/FipsMode.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"

namespace Corvane {
namespace {

using testing_support::ControlTest;
using testing_support::FakeServices;
using testing_support::Token;

// A remote stack manager that records its steps in the services' list.
class ScriptedManager : public SorvikStackMgr {
public:
    // The call list is held by reference, so the services must outlive the manager; the fixture's
    // EndRun deletes the current manager while m_scripted still exists. The two results are copied
    // here, so a change to the fixture's flags reaches managers made afterwards, not one that
    // already runs.
    ScriptedManager(std::vector<std::string>& calls, bool init, bool change)
        : m_calls(calls), m_init(init), m_change(change)
    {}
    // A false result does not stop the script at once: the program still initialises and reloads
    // the modem control before it shuts this manager down and goes to recovery.
    bool Init(Options*) override
    {
        m_calls.push_back("manager init");
        return m_init;
    }
    // Succeeds whatever m_init says, so a row that makes Init fail still gets a working recovery
    // manager and can follow the run into its loop.
    bool InitRecovery(Options*, bool, SorvikNmsTlsStreamServer*) override
    {
        m_calls.push_back("manager recovery init");
        return true;
    }
    // The step is recorded and the time-of-day state reloaded before the result is given, so a
    // refused change has had both effects too. A recovery manager is changed through this method
    // as well and fails under the same flag.
    bool ChangeStack(Options* options, Options*) override
    {
        m_calls.push_back("manager change");
        // The time-of-day state reads [NET_TIME_SERVICE] here, as a reload does.
        GetTimeOfDay()->Reload(options);
        return m_change;
    }
    // Leaves no entry in the list, so the expected scripts say nothing about when the callbacks
    // are registered.
    bool RegisterMncCallbacks(SorvikNmsTlsStreamServer*) override { return true; }
    void Start() override { m_calls.push_back("manager start"); }
    // Records first, then runs the real shutdown of the base class, so whatever that records would
    // stand behind "manager shutdown" in the script.
    void Shutdown() override
    {
        m_calls.push_back("manager shutdown");
        SorvikStackMgr::Shutdown();
    }

private:
    std::vector<std::string>& m_calls;
    bool m_init;
    bool m_change;
};

// Services that record every call start-up makes; the event loop's run is a step of the
// script (the test's own action runs in it instead of a loop).
class ScriptedServices : public FakeServices {
public:
    // A run that reaches its services has this step twice: once as its first call and again just
    // before the NRD sender, when the generator is reseeded. A single "rng" in a script therefore
    // means that start-up stopped or turned to recovery before that point.
    bool EnterFipsRngMode(string&) override
    {
        calls.push_back("rng");
        return true;
    }
    bool RunStartupVerifier(bool, string&) override
    {
        calls.push_back("startup verifier");
        return true;
    }
    // The algorithm tests themselves when a PRNG vector is given, else a pass.
    bool RunFipsSelfTests(Writable* out) override
    {
        // Recorded before the early return, so the script shows the step whether or not the real
        // tests run.
        calls.push_back("self tests");
        if (!drbg)
            return true;
        // Just the PRNG vector is exchanged; the rest of the built-in set stays, so a failure can
        // be put down to that vector.
        FipsSelfTestSet set = BuiltInFipsSelfTests();
        set.drbg = drbg;
        // The qualification is needed: inside the class the plain name finds this one-argument
        // member, which hides the namespace's function with two arguments.
        return ::Corvane::RunFipsSelfTests(out, set);
    }
    // Not owned. A test that points this at a local vector must set it back to null before the
    // vector goes out of scope.
    const DrbgKatVector* drbg = nullptr;
    void CreateLedObject() override { calls.push_back("led object"); }
    void SetModemManager(MdmCtrl*, SorvikStackMgr*) override { calls.push_back("modem manager"); }
    void ReleaseModemControl(MdmCtrl*) override { calls.push_back("modem release"); }
    RmtMeshArp* CreateMeshArp(SorvikStackMgr*) override
    {
        calls.push_back("mesh arp");
        return Token<RmtMeshArp>(1);
    }
    // A null pointer leaves no entry. A hub run, which creates no mesh ARP, thus has no delete
    // step in its script, while a remote's run shows the pair.
    void DeleteMeshArp(RmtMeshArp* arp) override
    {
        if (arp)
            calls.push_back("mesh arp delete");
    }
    // The channel goes into the script as its number, giving "transec 0" and "transec 1". Success
    // is reported with a null controller, which works here because RunFirmwareKat below never
    // looks at the controller it is given.
    bool CreateTransecCtrl(TransecChannel channel, MdmCtrl*, TransecCtrl** out) override
    {
        calls.push_back("transec " + std::to_string(static_cast<int>(channel)));
        *out = nullptr;
        return true;
    }
    // Fails the first kat_failures runs.
    bool RunFirmwareKat(TransecCtrl*, string& error) override
    {
        // Failing runs are recorded too, so retries can be counted. With kat_failures = 1 the
        // first call fails and brings the counter to 0, and later calls pass; the script then has
        // four entries instead of two, a second round for both controllers.
        calls.push_back("firmware kat");
        if (kat_failures <= 0)
            return true;
        --kat_failures;
        error = string("firmware KAT of the test failed");
        return false;
    }
    // Counts down during a run, so a test has to set it anew before each one.
    int kat_failures = 0;
    bool InitNrdReport(const char* address, int port) override
    {
        calls.push_back(std::string("nrd ") + address + " " + std::to_string(port));
        return nrd_ok;
    }
    void HookEventPrint() override { calls.push_back("event hooks"); }
    void CloseReportSockets() override { calls.push_back("close reports"); }
    bool InitStackCredentials(SorvikStackMgr*) override { return true; }
    // Returns as soon as the action is done, which the program takes as the end of its loop, so it
    // goes on to its shutdown. The loops of recovery and of the error state come through here as
    // well: an action that must tell them apart has to do so itself.
    void RunMainLoop() override
    {
        calls.push_back("loop");
        if (in_loop)
            in_loop();
    }

    bool nrd_ok = true;
    // Runs inside the program's run, while its manager and console tree are alive. It may be
    // empty; what it captures by reference must live until the run is over.
    std::function<void()> in_loop;
};

// Gives each test scripted services, a clock that moves by hand and a board directory, and runs
// the whole program in this process. Since the program leaves global state behind, a test with
// several runs calls EndRun between them.
class ProgramTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        SetServices(&m_scripted);
        // Remembered before the first run, because the program changes the working directory and
        // EndRun has to find the way back.
        ASSERT_NE(nullptr, getcwd(m_cwd, sizeof m_cwd));
        m_old_clock = SetClock(&m_clock);
        // mkdir makes one level at a time and fails on a directory that exists, so the parent
        // comes first and the board directory must not have a pkg yet.
        ASSERT_EQ(0, mkdir(BoardPath("pkg").c_str(), 0755));
        ASSERT_EQ(0, mkdir(BoardPath("pkg/board-bsp").c_str(), 0755));
        WriteBoardFile("pkg/board-bsp/version", "bsp 2.6.1\n");
        m_scripted.make_modem = true;
        // The flags are read when a manager is made, not here, so a test may set them at any time
        // before its run. The kind is ignored: the recovery manager is a ScriptedManager too and
        // gets the same flags. EndRun deletes the manager that is still current after the run.
        m_scripted.make_manager = [this](RemoteStackKind) {
            return new ScriptedManager(m_scripted.calls, m_manager_init, m_manager_change);
        };
    }
    void TearDown() override
    {
        // Comes first, while the call list and the manual clock that the manager may use are still
        // in place. After a test that has already called EndRun there is no current manager left,
        // and deleting null does nothing. A failed assertion in EndRun returns from that function
        // alone, so the steps below still run.
        EndRun();
        SetClock(m_old_clock);
        GetGlobalParams().ResetAll();
        // The stop flag belongs to the process-wide event loop, so one left set would reach into
        // the next test.
        MainEventLoop()->m_stop = 0;
        ControlTest::TearDown();
    }

    // What a run leaves behind: the console server, the current manager, the commands and
    // the working directory the program moved to.
    void EndRun()
    {
        // The console server goes before the manager and the command tree, so no session can run a
        // command whose objects are being taken away.
        DeleteTelnetConsoleServer();
        SorvikStackMgr* manager = GetCurrentStackMgr();
        // Cleared before the delete, so that code running during the destruction does not find a
        // half-destroyed manager through GetCurrentStackMgr.
        SetCurrentStackMgr(nullptr);
        delete manager;
        Console::ResetCommandTree();
        ASSERT_EQ(0, chdir(m_cwd));
    }

    // Runs the program on the board's options file with the command-line flags.
    int RunProgram(const std::string& options, bool recovery = false)
    {
        // The console listens on a port of the system's choosing, so runs side by side
        // never collide.
        WriteBoardFile("etc/corvane/sorvik/sorvik.opt", "[CONSOLE]\nlisten_port = 0\n" + options);
        CommandLine line;
        // strncpy writes no terminator when the source fills the given length; the last byte,
        // zeroed here and left out of the copy, keeps the path terminated.
        memset(line.options_path, 0, sizeof line.options_path);
        strncpy(line.options_path, "/etc/corvane/sorvik/sorvik.opt", sizeof line.options_path - 1);
        line.foreground = true;
        line.recovery = recovery;
        SetForeground(true);
        // Once the console is up its print hooks take over; in the foreground they also
        // write to standard error.
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // Rows change the model through SetBoard, so nothing remembered about the board of the
        // preceding run may carry over into this one.
        ForgetBoardInfo();
        // The block ends the program's life before the captured output is fetched, so what its
        // destructor prints is in the text as well.
        int status;
        {
            Program program(line);
            status = program.Run();
        }
        // The program's options die with it.
        ForgetBoardInfo();
        std::string out = ::testing::internal::GetCapturedStdout();
        std::string err = ::testing::internal::GetCapturedStderr();
        // The console of the run has put its own print hooks in place; without these two lines
        // later prints would bypass the fixture's capture.
        SetPrintHook(testing_support::CapturePrint);
        SetPrintLevelHook(testing_support::CapturePrintLevel);
        // Standard output is put before standard error, whatever the real order was, so tests can
        // look for a text but not for the order of texts across the two. The text is added to what
        // is there, which is why tests call TakePrinted before a run.
        testing_support::Printed() += out + err;
        return status;
    }
    // Joins the steps into one string, such as "rng, modem Pellam", so that a single comparison
    // catches a missing, extra, repeated or misplaced call. No calls give an empty string.
    std::string Calls() const
    {
        std::string text;
        for (const std::string& call : m_scripted.calls)
            text += (text.empty() ? "" : ", ") + call;
        return text;
    }
    // When the state file is missing, nothing is copied and the result is an empty string, so a
    // search in it fails as a test failure and not as a crash.
    std::string SavedTime()
    {
        std::ifstream in(BoardPath("etc/corvane/sorvik/sorvik_state.xml"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    ScriptedServices m_scripted;
    // Milliseconds: 1700000000000 is second 1700000000, the value in the "Save timestamp
    // 1700000000" line that the first row of the mode test expects.
    ManualClock m_clock{1700000000000LL};
    Clock* m_old_clock = nullptr;
    bool m_manager_init = true;
    bool m_manager_change = true;
    char m_cwd[4096];
};

// Ends with a newline inside [OPTIONS_FILE], so a test can append another key of that section, as
// the SCPC row does, or open a new section, as the [NMS] row does.
const char kDvbs2Remote[] = "[OPTIONS_FILE]\nmodem_type = Remote\nproduct_mode = dvbs2\n";

// A transmitter left off shows as an absence: a remote's normal script has "rx on" and no "tx"
// step, the hub line card's has "tx on" behind it, and recovery switches it off explicitly with
// "tx off".
TEST_F(ProgramTest, EachModeStartsItsStackAndOnlyTheRemoteKeepsItsTransmitterOff)
{
    struct Row {
        const char* what;
        int model;
        std::string options;
        bool recovery;
        // 0 after a normal run, 1 when the run went through recovery or the error state, even if
        // recovery was asked for on the command line.
        int status;
        // Compared as a whole, unlike the printed texts, which just have to occur somewhere in the
        // output.
        std::string calls;
        std::vector<const char*> printed;
        // Last and with a default, so that a row without KAT failures can leave it out.
        int kat_failures = 0;
    } rows[] = {
        {"remote: receiver on, transmitter off, mesh ARP",
         128,
         kDvbs2Remote,
         false,
         0,
         "rng, modem Pellam, manager TdmaRemote, led object, led 2 1, modem manager, mesh arp, "
         "manager init, modem init, modem reload, manager change, rx on, rng, "
         "nrd 255.255.255.255 2859, tls 2494, event hooks, manager start, loop, "
         "modem release, close reports, mesh arp delete, manager shutdown",
         {"Reinitializing RNG... OK\n", "Save timestamp 1700000000\n", "Exiting main\n"}},
        {"hub line card (allowed for three hours): receiver and transmitter on",
         129,
         "[OPTIONS_FILE]\nmodem_type = Hub_RxTx_Solo\nproduct_mode = dvbs2\n"
         "[cause_problems]\nallow_invalid_config = 1\n",
         false,
         0,
         "rng, modem Zenta, manager TdmaRemote, led object, led 2 1, modem manager, "
         "manager init, modem init, modem reload, manager change, rx on, tx on, rng, "
         "nrd 255.255.255.255 2859, tls 2494, event hooks, manager start, loop, "
         "modem release, close reports, manager shutdown",
         {"sorvik Warning: Allowing three hour run with invalid config!\n", "Exiting main\n"}},
        {"SCPC upstream: the SCPC remote's manager",
         128,
         std::string(kDvbs2Remote) + "upstream_product_mode = corvane_scpc\n",
         false,
         0,
         "rng, modem Pellam, manager ScpcRemote, led object, led 2 1, modem manager, mesh arp, "
         "manager init, modem init, modem reload, manager change, rx on, rng, "
         "nrd 255.255.255.255 2859, tls 2494, event hooks, manager start, loop, "
         "modem release, close reports, mesh arp delete, manager shutdown",
         {}},
        {"FIPS-capable board: TRANSEC controllers, firmware and algorithm tests",
         132,
         std::string(kDvbs2Remote),
         false,
         0,
         "rng, startup verifier, modem Zenta, manager TdmaRemote, led object, led 2 1, "
         "modem manager, mesh arp, manager init, modem init, modem reload, manager change, "
         "rx on, transec 0, transec 1, firmware kat, firmware kat, self tests, rng, "
         "nrd 255.255.255.255 2859, tls 2494, event hooks, manager start, loop, "
         "modem release, close reports, mesh arp delete, manager shutdown",
         {"Running start-up self-tests...\n", "Firmware KAT passed\n", "KAT succeeded\n"}},
        {"FIPS-capable board: a firmware KAT that fails passes at its retry a second later",
         132,
         std::string(kDvbs2Remote),
         false,
         0,
         "rng, startup verifier, modem Zenta, manager TdmaRemote, led object, led 2 1, "
         "modem manager, mesh arp, manager init, modem init, modem reload, manager change, "
         "rx on, transec 0, transec 1, firmware kat, firmware kat, firmware kat, firmware kat, "
         "self tests, rng, nrd 255.255.255.255 2859, tls 2494, event hooks, manager start, "
         "loop, modem release, close reports, mesh arp delete, manager shutdown",
         {"Firmware KAT passed\n"},
         1},
        {"NRD destination from [NMS]",
         128,
         std::string(kDvbs2Remote) +
             "[NMS]\nNRD_server_ip = 10.1.2.3\nNRD_remote_status_port_number = 7000\n"
             "tls_mnc_server_port = 2600\n",
         false,
         0,
         "rng, modem Pellam, manager TdmaRemote, led object, led 2 1, modem manager, mesh arp, "
         "manager init, modem init, modem reload, manager change, rx on, rng, "
         "nrd 10.1.2.3 7000, tls 2600, event hooks, manager start, loop, "
         "modem release, close reports, mesh arp delete, manager shutdown",
         {}},
        {"Boot on a board that does not allow it: three-hour run, no modem",
         128,
         "[OPTIONS_FILE]\nmodem_type = Boot\n[cause_problems]\nallow_invalid_config = 1\n",
         false,
         0,
         "rng, led object, led 2 1, rng, nrd 255.255.255.255 2859, tls 2494, event hooks, loop, "
         "close reports",
         {"sorvik Warning: This board is incapable of being a 'Boot'!\n",
          "sorvik Warning: Allowing three hour run with invalid config!\n"}},
        // Recovery cannot make a stack for these types either: the error state follows.
        {"a type the board does not allow: recovery, then the error state",
         128,
         "[OPTIONS_FILE]\nmodem_type = Pnt_To_Pnt\n",
         false,
         1,
         "rng, led object, led 2 2, led object, led 2 2, loop",
         {"sorvik Warning: This board is incapable of being a 'Pnt_To_Pnt'!\n",
          "sorvik Warning: Unknown Modem Type.\n", "Recovery Mode Enterred\n",
          "Reason to enter Error State:   Recovery stack: create recovery stack failed\n"}},
        {"a type that builds no stack: recovery, then the error state",
         100,
         "[OPTIONS_FILE]\nmodem_type = Pnt_To_Pnt\n",
         false,
         1,
         "rng, led object, led 2 2, led object, led 2 2, loop",
         {"Invaild Modem Type\n", "Recovery Mode Enterred\n"}},
        {"recovery asked on the command line: receiver on, transmitter off",
         128,
         kDvbs2Remote,
         true,
         1,
         "rng, led object, led 2 2, modem Pellam, manager RemoteRecovery, modem manager, "
         "tls 2494, manager recovery init, modem init, modem reload, rx on, tx off, "
         "manager change, loop",
         {"Recovery Mode Enterred\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The services live through the whole test and keep adding to the list, so without this a
        // row would be compared with the steps of earlier rows too.
        m_scripted.calls.clear();
        m_scripted.kat_failures = row.kat_failures;
        // The error state is global, and a row that ends in it leaves it set; the next run has to
        // begin without it.
        SetFipsErrorState(false);
        SetBoard(row.model);
        TakePrinted();
        // Expectations rather than assertions: a row that fails still reaches EndRun, and the
        // following rows are run on a clean state.
        EXPECT_EQ(row.status, RunProgram(row.options, row.recovery));
        // Taken before EndRun, so that the clean-up adds nothing to the script. That is why a
        // recovery run ends with "loop" and no "manager shutdown": its manager is still current
        // and is deleted by EndRun.
        EXPECT_EQ(row.calls, Calls());
        std::string printed = TakePrinted();
        for (const char* text : row.printed)
            EXPECT_NE(std::string::npos, printed.find(text)) << text << "\nin:\n" << printed;
        EndRun();
    }
}

// The scripts show two ways out. After a failed modem control init or NRD sender the run stops at
// "led 2 2" without a loop; after the other failures the first manager is shut down, a recovery
// manager is made and the run ends in a loop.
TEST_F(ProgramTest, FailuresOfTheModemControlAndTheStackEndTheRunOrLeadIntoRecovery)
{
    struct Row {
        const char* what;
        bool modem_init;
        // Holds for the whole run, but a row whose reload fails does not meet it twice: the
        // manager's Init succeeded there, so recovery does not reload the modem control again.
        int modem_reload;
        bool manager_init;
        // Also holds for the recovery manager, so a false value fails twice in one run: first the
        // stack, then its recovery, after which the error state's "led object, led 2 2, loop"
        // follows.
        bool manager_change;
        bool nrd;
        std::string calls;
        std::vector<const char*> printed;
    } rows[] = {
        {"modem control init fails: the run ends",
         false,
         kModemReloaded,
         true,
         true,
         true,
         "rng, modem Pellam, manager TdmaRemote, led object, led 2 1, modem manager, mesh arp, "
         "manager init, modem init, led 2 2",
         {"failed to initialize modem control\n"}},
        // The manager's Init succeeded: recovery keeps the modem control as it is.
        {"modem reload fails: recovery",
         true,
         kModemReloadFailed,
         true,
         true,
         true,
         "rng, modem Pellam, manager TdmaRemote, led object, led 2 1, modem manager, mesh arp, "
         "manager init, modem init, modem reload, led 2 2, mesh arp delete, manager shutdown, "
         "led object, led 2 2, manager RemoteRecovery, modem manager, tls 2494, "
         "manager recovery init, rx on, tx off, manager change, loop",
         {"failed to reload modem control\n"}},
        {"mobility configuration refused: recovery, the LED unchanged",
         true,
         kModemMobileConfigFailed,
         true,
         true,
         true,
         "rng, modem Pellam, manager TdmaRemote, led object, led 2 1, modem manager, mesh arp, "
         "manager init, modem init, modem reload, mesh arp delete, manager shutdown, "
         "led object, led 2 2, manager RemoteRecovery, modem manager, tls 2494, "
         "manager recovery init, rx on, tx off, manager change, loop",
         {"MOBILE_CFG_FAILURE - failed to reload modem control\n"}},
        // Init failed: recovery initialises and reloads the modem control again.
        {"stack Init fails: the modem control still runs, then recovery",
         true,
         kModemReloaded,
         false,
         true,
         true,
         "rng, modem Pellam, manager TdmaRemote, led object, led 2 1, modem manager, mesh arp, "
         "manager init, modem init, modem reload, mesh arp delete, manager shutdown, "
         "led object, led 2 2, manager RemoteRecovery, modem manager, tls 2494, "
         "manager recovery init, modem init, modem reload, rx on, tx off, manager change, loop",
         {"failed to initialize stack config\n"}},
        // The recovery manager's change fails as well here: the error state follows.
        {"stack change fails: recovery, then the error state",
         true,
         kModemReloaded,
         true,
         false,
         true,
         "rng, modem Pellam, manager TdmaRemote, led object, led 2 1, modem manager, mesh arp, "
         "manager init, modem init, modem reload, manager change, mesh arp delete, "
         "manager shutdown, led object, led 2 2, manager RemoteRecovery, modem manager, "
         "tls 2494, manager recovery init, rx on, tx off, manager change, led object, led 2 2, "
         "loop",
         {"failed to reload stack config\n"}},
        {"NRD sender fails: the run ends",
         true,
         kModemReloaded,
         true,
         true,
         false,
         "rng, modem Pellam, manager TdmaRemote, led object, led 2 1, modem manager, mesh arp, "
         "manager init, modem init, modem reload, manager change, rx on, rng, "
         "nrd 255.255.255.255 2859, led 2 2",
         {"failed to initialize NRD_report\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m_scripted.calls.clear();
        SetFipsErrorState(false);
        // These settings outlive a row, so each row sets all five, including those that succeed.
        // They need no reset at the end, since each test gets a fixture of its own.
        m_scripted.modem_init = row.modem_init;
        m_scripted.modem_reload = row.modem_reload;
        m_scripted.nrd_ok = row.nrd;
        m_manager_init = row.manager_init;
        m_manager_change = row.manager_change;
        SetBoard(128);
        TakePrinted();
        // Both ways out give status 1; the script and the printed text are what tell them apart.
        EXPECT_EQ(1, RunProgram(kDvbs2Remote));
        EXPECT_EQ(row.calls, Calls());
        std::string printed = TakePrinted();
        for (const char* text : row.printed)
            EXPECT_NE(std::string::npos, printed.find(text)) << text << "\nin:\n" << printed;
        EndRun();
    }
}

// The console of a run has the resource commands, the extras among them.
TEST_F(ProgramTest, ARunsConsoleHasTheResourceCommandsWithTheirExtras)
{
    *GetResourceCommandsFlag() = false;  // registered once per process: as in a fresh one
    // Holds copies of the names, because the command tree is taken down after the run, before the
    // test is over.
    std::vector<std::string> names;
    m_scripted.in_loop = [&] {
        // Read in the loop, when the console has been set up, and one level deep: subcommands are
        // not looked at.
        for (Console::Command* command : Console::RootCommand()->Children())
            names.push_back(command->GetName());
    };
    SetBoard(128);
    EXPECT_EQ(0, RunProgram(kDvbs2Remote));
    // The action refers to the local names, while the services live on into TearDown; dropping it
    // here leaves no reference to a dead vector.
    m_scripted.in_loop = nullptr;
    for (const char* name : {"version", "console", "xon", "xoff", "stats", "params", "heap"})
        EXPECT_NE(names.end(), std::find(names.begin(), names.end(), name)) << name;
}

// A stack that cannot be made leads into recovery, which in TRANSEC mode is the error state:
// its reason names the failure.
TEST_F(ProgramTest, AStackThatCannotBeMadeEntersTheErrorStateWithItsReason)
{
    struct Row {
        const char* type;
        // Compared exactly, down to the newline that one of the two texts has. The different texts
        // show which step gave up: the check of the type or the making of the modem.
        const char* reason;
    } rows[] = {
        {"Boot", "fail to create modem"},  // a type the board may not run
        {"Remote", "failed to create modem\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        SetFipsErrorState(false);
        // With model 0 neither type gets a stack, so one board serves both rows.
        SetBoard(0);
        TakePrinted();
        // enc_flag = 1 is what turns TRANSEC mode on, as the "InTransecMode = Yes" check below
        // confirms; without it the program would try a recovery stack first.
        EXPECT_EQ(1, RunProgram(std::string("[OPTIONS_FILE]\nmodem_type = ") + row.type +
                                "\n[TRANSEC]\nenc_flag = 1\n"));
        std::string printed = TakePrinted();
        EXPECT_NE(std::string::npos, printed.find("InTransecMode = Yes\n")) << printed;
        // The flag and its reason are still there after the program object is gone, and have to be
        // read before the next row clears the state.
        EXPECT_TRUE(IsFipsErrorState());
        EXPECT_STREQ(row.reason, Services().GetFipsErrorText().Text());
        EndRun();
    }
}

// A generator that answers wrong fails the known-answer tests: the start-up stops in the
// error state (its own loop) before the random generator is reseeded and before any
// service starts.
TEST_F(ProgramTest, AWrongPrngAnswerStopsTheStartUp)
{
    // Refers to the built-in vector itself and not to the temporary set, which is gone at the end
    // of this line.
    const DrbgKatVector& good = *BuiltInFipsSelfTests().drbg;
    std::string output = good.output;
    // The result differs from the right answer whatever its first character is: "0..." becomes
    // "1...", and a first character other than 0 becomes 0. The length stays the same, so the
    // comparison of the value is what fails.
    output[0] = output[0] == '0' ? '1' : '0';
    // Entropy and nonce stay the right ones. The last member points into output, which must
    // therefore neither change nor go away while the vector is in use.
    const DrbgKatVector wrong = {good.entropy, good.nonce, output.c_str()};
    m_scripted.drbg = &wrong;
    SetFipsErrorState(false);
    // Of the boards used in this suite, 132 is the one whose scripts contain the self tests.
    SetBoard(132);
    TakePrinted();
    EXPECT_EQ(1, RunProgram(kDvbs2Remote));
    // Both firmware tests pass and the self tests are the last regular step. No second "rng", no
    // "nrd" and no "tls" follow, just the error state with its own loop.
    EXPECT_EQ("rng, startup verifier, modem Zenta, manager TdmaRemote, led object, led 2 1, "
              "modem manager, mesh arp, manager init, modem init, modem reload, manager change, "
              "rx on, transec 0, transec 1, firmware kat, firmware kat, self tests, led object, "
              "led 2 2, loop",
              Calls());
    const std::string printed = TakePrinted();
    for (const char* text :
         {"Running PRNG KAT...PRNG KAT Failed\n", "Fail to complete Known Answer Tests\n"})
        EXPECT_NE(std::string::npos, printed.find(text)) << text << "\nin:\n" << printed;
    // The failed PRNG test ends the series: neither the success line nor the start of the RSA test
    // may be printed.
    EXPECT_EQ(std::string::npos, printed.find("KAT succeeded")) << printed;
    EXPECT_EQ(std::string::npos, printed.find("Running RSA KAT")) << printed;
    // The vector and its output string are locals of this test, so the services must let go of
    // them before it returns.
    m_scripted.drbg = nullptr;
    EndRun();
}

TEST_F(ProgramTest, ShutdownKeepsTheNetworkTimeWhenItIsAheadOfTheClock)
{
    const int64_t kClock = 1700000000;  // 2023-11-14 22:13:20
    struct Row {
        const char* what;
        // In seconds, like kClock. kClock + 3600 is one hour ahead, 23:13:20, and is the time
        // kept; kClock - 3600 would be 21:13:20, and the clock's 22:13:20 is kept instead.
        int64_t received;  // a network time that arrives while running; 0: none
        const char* kept;
    } rows[] = {
        {"no network time: the clock", 0, "2023-11-14 22:13:20"},
        {"network time ahead of a clock that could not be set: the network time", kClock + 3600,
         "2023-11-14 23:13:20"},
        {"network time behind the clock: the clock", kClock - 3600, "2023-11-14 22:13:20"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SetFipsErrorState(false);
        SetBoard(128);
        // The clock takes milliseconds, the table has seconds.
        m_clock.SetMilliseconds(kClock * 1000);
        // Setting the clock is refused, as for a process without the right to do so. Could it be
        // set, the clock itself would show the network time, and the second row would not prove
        // that the program remembers it.
        m_clock.FailWith(EPERM);
        // The row is captured by reference, which holds because the action runs within this row's
        // RunProgram call.
        m_scripted.in_loop = [&row, kClock]() {
            if (row.received)
                GetCurrentStackMgr()->CheckSystemTime(row.received, kClock);
        };
        // An assertion here, since without a normal shutdown there is no saved time to judge;
        // TearDown still cleans up after the early return.
        ASSERT_EQ(0, RunProgram(kDvbs2Remote));
        // The tag is part of the search, so the same date elsewhere in the file does not count as
        // the saved time.
        EXPECT_NE(std::string::npos, SavedTime().find(std::string("<utc_time>") + row.kept))
            << SavedTime();
        EndRun();
    }
}

}  // namespace
}  // namespace Corvane
