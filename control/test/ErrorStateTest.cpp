// The error and recovery states: what each leaves behind (FIPS error state and its text,
// the console's one command, the deleted checkpoint and heartbeat), when recovery gives way
// to the error state, what it does with the modem control, and the reset dispatcher.
//
// The event loop returns at once in these tests: a stop that a signal asked for is never
// undone, and the test sets one before the first state runs.
#include "control/ErrorState.h"

#include "sorvik/BuildVersion.h"

#include <climits>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "config/GlobalParams.h"
#include "config/Options.h"
#include "console/Manager.h"
#include "console/Server.h"
#include "control/ErrorSorvikStackMgr.h"
#include "control/Restart.h"
#include "control/SorvikStackMgr.h"
#include "control/Startup.h"
#include "control/TelnetConsole.h"
#include "control/test/ControlFixture.h"
#include "runtime/EventLoop.h"
#include "runtime/TimeKeeper.h"
#include "runtime/test/FakeTick.h"

namespace Corvane {
namespace {

using Console::MemorySession;
using testing_support::ControlTest;
using testing_support::Token;

// Console output once the console's print hooks are in place.
class CaptureServer : public Console::Server {
public:
    // Returns the full length, so the caller sees a complete write and has nothing left to send
    // again.
    int write(const char* data, int len) override
    {
        text.append(data, static_cast<size_t>(len));
        return len;
    }
    std::string text;
};

// A recovery manager whose stack change can be made to fail.
class RecoveryManager : public SorvikStackMgr {
public:
    // With reload false the base Reload is not run at all, so the failure comes before any of the
    // stack is configured.
    bool Reload(Options* options) override { return reload && SorvikStackMgr::Reload(options); }
    bool reload = true;
};

class ErrorStateTest : public ControlTest {
protected:
    // Sets up a state that can run and return inside the test process: the loop is stopped,
    // detaching is off and the working directory is the board's var/run, where the relative
    // heartbeat path lands.
    void SetUp() override
    {
        ControlTest::SetUp();
        SetStopSignalled();
        MainEventLoop()->m_stop = 1;
        SetForeground(true);  // a state that detached would end the test process
        ASSERT_NE(nullptr, getcwd(m_cwd, sizeof m_cwd));
        ASSERT_EQ(0, chdir(BoardPath("var/run").c_str()));
        // Port 0 lets the kernel choose the console's port, so tests do not depend on a fixed one
        // being free.
        ASSERT_TRUE(m_options.Parse("[CONSOLE]\nlisten_port = 0\n"
                                    "[SECURITY]\nsorvik_console_from_localhost_only = 1\n",
                                    true));
        GetGlobalParams().Load(&m_options);
        // Clears the name left by an earlier test, so a name read later shows which state ran in
        // this one.
        Console::GetManager()->SetName(nullptr);
    }
    // Undoes the process-wide settings. The working directory is restored before the base fixture,
    // which provides the board's paths, is torn down.
    void TearDown() override
    {
        DeleteTelnetConsoleServer();
        SetForeground(false);
        SetCurrentStackMgr(nullptr);
        GetGlobalParams().ResetAll();
        Console::GetManager()->SetName(nullptr);
        ASSERT_EQ(0, chdir(m_cwd));
        ControlTest::TearDown();
    }
    // The console that main starts before any state is entered.
    void StartConsole() { ASSERT_TRUE(InitTelnetConsole(&m_options, "Sorvik")); }
    // Names come in the order of the tree and duplicates are kept, so a command registered twice
    // is seen twice.
    std::vector<std::string> TopCommands()
    {
        std::vector<std::string> names;
        for (Console::Command* command : Console::RootCommand()->Children())
            names.push_back(command->GetName());
        return names;
    }
    // Runs one line as an administrator in a fresh session and returns its output. The line is
    // copied with its terminator because Execute takes a writable C string.
    std::string Run(const std::string& line)
    {
        MemorySession session;
        session.SetUserLevel(Console::kLevelAdmin);
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\0');
        Console::RootCommand()->Execute(session.GetUserLevel(), &session, buffer.data());
        return session.Take();
    }

    Options m_options;
    char m_cwd[PATH_MAX];
};

TEST_F(ErrorStateTest, TheErrorStateKeepsTheConsoleWithItsStatusCommand)
{
    StartConsole();
    std::string checkpoint = BoardPath("etc/corvane/certs/keyroll_checkpoint");
    // The checkpoint has to exist beforehand, or the check that it was deleted would pass without
    // proving anything.
    WriteBoardFile("etc/corvane/certs/keyroll_checkpoint", "keys");

    EnterErrorState("Recovery stack: create recovery stack failed", &m_options, false);
    EXPECT_EQ("Reason to enter Error State:   Recovery stack: create recovery stack failed\n",
              TakePrinted());
    EXPECT_TRUE(IsFipsErrorState());
    EXPECT_NE(0, access(checkpoint.c_str(), F_OK)) << "the checkpoint is deleted";
    EXPECT_EQ(std::vector<std::string>{"led 2 2"}, m_services.calls);
    EXPECT_STREQ("ErrorStack", Console::GetManager()->GetName());
    // The whole tree is compared, so a command left over from the console's normal set would fail
    // the test.
    EXPECT_EQ(std::vector<std::string>{"status"}, TopCommands());
    EXPECT_EQ("sorvik " SORVIK_VERSION_TEXT "\nNot in FIPS mode\n"
              "Error Status mode: Recovery stack: create recovery stack failed",
              Run("status"));
    EXPECT_NE(nullptr, GetTelnetConsoleServer()) << "the console main started stays";
    EXPECT_NE(0, access("sorvik.heartbeat", F_OK)) << "the heartbeat goes with the manager";

    // A second entry appends its reason; an empty one prints an empty reason.
    EnterErrorState(nullptr, &m_options, false);
    EXPECT_EQ("Reason to enter Error State:   \n", TakePrinted());
    EnterErrorState("B", &m_options, false);
    // Reasons are joined with no separator. The null reason added nothing, so the text is the
    // first reason followed directly by "B".
    EXPECT_STREQ("Recovery stack: create recovery stack failedB",
                 Services().GetFipsErrorText().Text());
}

// The error state's manager keeps its timers in a head list; its root timer is armed by
// its first reschedule, not before.
TEST_F(ErrorStateTest, TheErrorStackIsAHeadListManagerArmedByItsReschedule)
{
    TimeKeeper keeper;
    ErrorSorvikStackMgr manager(&keeper);
    EXPECT_STREQ("ErrorStack", manager.GetName());
    EXPECT_EQ(0, manager.GetMode());
    // Construction alone leaves the root timer unarmed; checking before and after Reschedule pins
    // the arming to that call.
    EXPECT_FALSE(manager.IsRootTimerArmed());
    EXPECT_TRUE(manager.Reschedule());
    EXPECT_TRUE(manager.IsRootTimerArmed());
}

TEST_F(ErrorStateTest, TheErrorStateStartsAConsoleOnlyWhenThereIsNone)
{
    SetBoard(103);
    // Without the model number the board information cannot be read. The error state reports this
    // and goes on without setting the LED.
    unlink(BoardPath("proc/board_info/model_number").c_str());
    EnterErrorState("why", &m_options, false);
    std::string printed = TakePrinted();
    EXPECT_NE(std::string::npos, printed.find("Error Stack: Failed to get board-info\n"))
        << printed;
    EXPECT_TRUE(m_services.calls.empty()) << "no LED without the board";
    EXPECT_EQ(nullptr, GetTelnetConsoleServer()) << "the state's own console ends with it";
    EXPECT_NE(nullptr, Console::RootCommand()->FindChild("status"));

    // A console that cannot start: no error stack at all.
    SetPrintHook(testing_support::CapturePrint);  // the console had taken the output
    SetPrintLevelHook(testing_support::CapturePrintLevel);
    SetBoard(103);
    // Removes the "status" command of the first entry; otherwise the final check would find that
    // one and could not tell that the second entry registered none.
    Console::ResetCommandTree();
    // Takes a port of its own and listens on it, so the console that is told to use the same port
    // cannot bind. Port 0 again leaves the choice to the kernel.
    int blocker = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, listen(blocker, 1));
    socklen_t size = sizeof address;
    // Reads back the port the kernel chose, which then goes into the console's options.
    ASSERT_EQ(0, getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &size));
    m_options.SetInt("CONSOLE", "listen_port", ntohs(address.sin_port));
    EnterErrorState("why", &m_options, false);
    // The socket must stay open until EnterErrorState has returned, since it is what makes the
    // console's start fail.
    close(blocker);
    printed = TakePrinted();
    EXPECT_NE(std::string::npos,
              printed.find("Fail to initialize console server in ErrorStateStack\n"))
        << printed;
    EXPECT_EQ(nullptr, Console::RootCommand()->FindChild("status"));
}

TEST_F(ErrorStateTest, RecoveryWithoutAStackFallsIntoTheErrorState)
{
    StartConsole();
    CaptureServer console;
    // No modem control and no stack factory are set up here, so recovery fails at creating the
    // stack and goes on to the error state.
    MdmCtrl* modem = nullptr;
    EnterRecoveryMode("fail to create modem", &m_options, &modem, false, true, 0);
    // Output moves from the print hook to the console server partway through. Putting the hook's
    // part first restores the order in which the lines were printed.
    console.text = TakePrinted() + console.text;
    EXPECT_EQ("Recovery Mode Enterred\n"
              "\tmodem_ctrl: (nil) initialized: 0 loadfpga: 1 post_error_count: 0\n"
              "InTransecMode = No\n"
              "sorvik Warning: This board is incapable of being a '<UNKNOWN_TYPE>'!\n"
              "Recovery stack: create recovery stack failed\n"
              "Reason to enter Error State:   Recovery stack: create recovery stack failed\n",
              console.text);
    EXPECT_STREQ("ErrorStack", Console::GetManager()->GetName());
    EXPECT_EQ(std::vector<std::string>{"status"}, TopCommands());
    EXPECT_NE(nullptr, GetTelnetConsoleServer());
    // The failed recovery must not leave a current manager behind, since ResetModem and others act
    // on it.
    EXPECT_EQ(nullptr, GetCurrentStackMgr());
}

TEST_F(ErrorStateTest, RecoveryIsRefusedInFipsAndTransecMode)
{
    StartConsole();
    MdmCtrl* modem = nullptr;
    SetFipsMode(true);
    EnterRecoveryMode("first", &m_options, &modem, false, true, 0);
    EXPECT_STREQ("first", Services().GetFipsErrorText().Text());
    // FIPS mode is switched off first, so that the TRANSEC flag alone causes the second refusal.
    SetFipsMode(false);

    m_options.SetInt("TRANSEC", "enc_flag", 1);
    EnterRecoveryMode("second", &m_options, &modem, false, true, 0);
    EXPECT_NE(std::string::npos, TakePrinted().find("InTransecMode = Yes\n"));
    // The error text gathers both reasons, which shows that each refused entry went on to the
    // error state.
    EXPECT_STREQ("firstsecond", Services().GetFipsErrorText().Text());
    // Each entry registers its own "status"; the first one answers.
    EXPECT_EQ((std::vector<std::string>{"status", "status"}), TopCommands());
}

// Adds what recovery needs to get as far as its loop: a board, a modem type and product mode, a
// modem control and a manager whose Reload the test can make fail.
class RecoveryStackTest : public ErrorStateTest {
protected:
    void SetUp() override
    {
        ErrorStateTest::SetUp();
        SetBoard(133);
        m_options.SetValue("OPTIONS_FILE", "modem_type", "Remote");
        m_options.SetValue("OPTIONS_FILE", "product_mode", "dvbs2");
        m_services.make_modem = true;
        // The factory keeps a pointer to the manager it hands out. It reads m_reload when it is
        // called, so a test must set that before entering recovery.
        m_services.make_manager = [this](RemoteStackKind kind) {
            EXPECT_EQ(RemoteStackKind::RemoteRecovery, kind);
            m_manager = new RecoveryManager();
            m_manager->reload = m_reload;
            return m_manager;
        };
        m_services.tls_server = Token<SorvikNmsTlsStreamServer>(2);
        StartConsole();
    }
    // If the manager is still current, the state returned early and did not delete it. Otherwise
    // it is already gone and deleting it here would free it twice. The base TearDown clears the
    // current manager, so this check has to come first.
    void TearDown() override
    {
        // A recovery that returns early leaves its manager for the program's end.
        if (m_manager && GetCurrentStackMgr() == m_manager)
            delete m_manager;
        ErrorStateTest::TearDown();
    }

    RecoveryManager* m_manager = nullptr;
    bool m_reload = true;
};

TEST_F(RecoveryStackTest, TheRecoveryStackRunsWithTheReceiverOnAndTheTransmitterOff)
{
    MdmCtrl* modem = nullptr;
    EnterRecoveryMode("can't reload stack\n", &m_options, &modem, false, false, 0);
    // The whole sequence is compared, so order counts: the modem control gets its manager before
    // it is initialised and reloaded, and the receiver goes on before the transmitter goes off.
    EXPECT_EQ((std::vector<std::string>{"led 2 2", "modem Pellam", "manager RemoteRecovery",
                                        "modem manager", "tls 2494", "modem init", "modem reload",
                                        "rx on", "tx off", "tls delete"}),
              m_services.calls);
    EXPECT_STREQ("RecoveryStack", Console::GetManager()->GetName());
    EXPECT_FALSE(IsFipsErrorState());
    EXPECT_EQ(nullptr, GetCurrentStackMgr()) << "the manager is gone with the state";
    // The modem control is handed back through the pointer and outlives the state; the second
    // entry below uses it again.
    EXPECT_NE(nullptr, modem);

    // An initialised modem control is used as it is; the transmitter stays off.
    Console::ResetCommandTree();  // the state drops the commands it finds (unfreed)
    m_services.calls.clear();
    EnterRecoveryMode("again", &m_options, &modem, true, false, 0);
    // With the initialised flag true, the steps that create, initialise and reload the modem
    // control are gone, while the rest keeps its order.
    EXPECT_EQ((std::vector<std::string>{"led 2 2", "manager RemoteRecovery", "modem manager",
                                        "tls 2494", "rx on", "tx off", "tls delete"}),
              m_services.calls);
}

TEST_F(RecoveryStackTest, ModemControlReloadFailuresStopRecoveryExceptTheMobileOne)
{
    CaptureServer console;
    MdmCtrl* modem = nullptr;
    // The value 2 makes the reload report the mobile configuration failure, which is printed but
    // does not stop recovery: the name becomes RecoveryStack.
    m_services.modem_reload = 2;
    EnterRecoveryMode("r", &m_options, &modem, false, false, 0);
    std::string printed = console.text;
    EXPECT_NE(std::string::npos,
              printed.find("Recovery Stack: MOBILE_CFG_FAILURE - failed to reload modem control\n"))
        << printed;
    EXPECT_STREQ("RecoveryStack", Console::GetManager()->GetName());

    // Clears the name set by the first run, so that finding no RecoveryStack afterwards says
    // something about the second run.
    Console::GetManager()->SetName(nullptr);
    m_services.modem_reload = 0;
    m_services.calls.clear();
    Console::ResetCommandTree();  // the state drops the commands it finds (unfreed)
    // A null pointer makes the second run create its modem control afresh instead of going on with
    // the first one.
    modem = nullptr;
    console.text.clear();
    EnterRecoveryMode("r", &m_options, &modem, false, false, 0);
    EXPECT_NE(std::string::npos,
              console.text.find("Recovry Stack: failed to reload modem control\n"));
    EXPECT_STREQ("console", Console::GetManager()->GetName()) << "no recovery loop ran";
    // The LED call is the last one recorded, so neither the receiver nor the transmitter was
    // switched after the failure.
    EXPECT_EQ("led 2 2", m_services.calls.back());
    EXPECT_FALSE(IsFipsErrorState());
}

TEST_F(RecoveryStackTest, AFailedStackChangeEntersTheErrorState)
{
    // Set before the entry because the factory copies it into the manager at creation.
    m_reload = false;
    MdmCtrl* modem = nullptr;
    EnterRecoveryMode("r", &m_options, &modem, false, false, 0);
    EXPECT_TRUE(IsFipsErrorState());
    EXPECT_STREQ("Recovery Stack: failed to init or reload stack config",
                 Services().GetFipsErrorText().Text());
    EXPECT_STREQ("ErrorStack", Console::GetManager()->GetName());
    EXPECT_EQ(nullptr, GetCurrentStackMgr());
    // The TLS server is deleted before the error state takes over; the one call after it belongs
    // to that state.
    EXPECT_EQ("tls delete", m_services.calls[m_services.calls.size() - 2]);
}

// Replaces the function that parks the process after a restart, so that control returns to the
// test.
void NoPark() {}

TEST_F(ErrorStateTest, ResetModemDispatchesOnTheCurrentManager)
{
    // Time stands at 1000 until the test advances it, so the delays below are exact and nothing
    // has to wait.
    FakeTick tick(1000);
    RestartParkFn old_park = SetRestartParkFunction(NoPark);
    PrintLevelHook old_event = SetEventPrintLevelHook(testing_support::CapturePrintLevel);
    ReportEventSink old_report = SetReportEventSink(testing_support::CaptureReportEvent);
    ResetModem(1);  // no manager: nothing
    EXPECT_EQ("", TakePrinted());

    SorvikStackMgr manager;
    SetCurrentStackMgr(&manager);
    ResetModem(1);
    EXPECT_EQ("<0,11>Scheduling Service Restart", TakePrinted());
    // The restart is only scheduled: its timer is due in 5000 ms and nothing has been reset yet.
    EXPECT_EQ(5000, manager.NextTimeout());
    ResetModem(7);
    EXPECT_EQ("<0,11>Scheduling O/S Reboot", TakePrinted());
    // The restarts act when their timers fire; the board has no scripts to run here.
    tick.Advance(5000);
    manager.FireExpired();
    EXPECT_EQ(-1, manager.NextTimeout());
    TakePrinted();

    // With no options file in place, code 0 tries to reload the options and reports the failure.
    // Once the file is written, the same call succeeds.
    ResetModem(0);
    EXPECT_EQ(0u,
              TakePrinted().find("Failed to load options file /etc/corvane/sorvik/sorvik.opt!:"));
    WriteBoardFile("etc/corvane/sorvik/sorvik.opt", "[SAT:0]\nfreq = 9\n");
    ResetModem(0);
    // The new value is read back from the manager's own options, so the reload reached the current
    // manager; the file's [SAT:0] group answers to the name "SAT".
    EXPECT_STREQ("9", SorvikStackMgr::GetOptions(&manager, false)->GetValue("SAT", "freq"));
    // The hooks are process-wide and point to test functions, so the previous ones go back before
    // the next test.
    SetReportEventSink(old_report);
    SetEventPrintLevelHook(old_event);
    SetRestartParkFunction(old_park);
}

TEST_F(ErrorStateTest, TheErrorStateByCommandStopsTheLoop)
{
    // SetUp left the stop flag at 1; it is cleared here so that the 1 found below can only come
    // from the command.
    MainEventLoop()->m_stop = 0;
    EnterErrorStateByCommand("Enter Error State by console command");
    EXPECT_TRUE(IsFipsErrorState());
    EXPECT_EQ(1, MainEventLoop()->m_stop);
    EXPECT_STREQ("Enter Error State by console command", Services().GetFipsErrorText().Text());
}

}  // namespace
}  // namespace Corvane
