// The stack manager: its root timer follows the earliest timer and fires it; Init loads the
// parameter tables, registers its commands and needs the BSP version and the credentials;
// ChangeStack applies options and runs the heartbeat; its console commands read and write
// the board's options file; a restart with the beam reloads the stack from that file.
#include "control/SorvikStackMgr.h"

#include <climits>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <unistd.h>

#include "config/BoardInfo.h"
#include "config/DefaultPassword.h"
#include "config/GlobalParams.h"
#include "control/CpuPerf.h"
#include "console/ConsoleServer.h"
#include "control/Heartbeat.h"
#include "control/MainCommands.h"
#include "control/ProgramTraySender.h"
#include "control/TelnetConsole.h"
#include "control/TimeOfDay.h"
#include "control/test/ControlFixture.h"
#include "control/test/UserLevelWalk.h"
#include "hw/Leds.h"
#include "messages/SystemTrayReport.h"
#include "mgmt/SystrayStatusSender.h"
#include "mgmt/report/test/UdpPeer.h"
#include "hw/fpga/PacketDriver.h"
#include "messages/EthernetStatsMsgs.h"
#include "messages/NmsInfoRequestDataMsg.h"
#include "messages/NmsInfoRequestEntry.h"
#include "mgmt/SorvikNmsTlsStreamServer.h"
#include "mgmt/report/NmsReport.h"
#include "net/RouterConsoles.h"
#include "net/core/test/Hookup.h"
#include "net/core/test/LayerFixtures.h"
#include "net/core/RouterCore.h"
#include "runtime/EventLoop.h"
#include "runtime/TimeKeeper.h"
#include "runtime/test/FakeTick.h"

namespace Corvane {
namespace {

using Console::MemorySession;
using testing_support::ControlTest;
using testing_support::FakeServices;

// The event loop's wall clock stands still at 5000 s, which makes the expiry times below exact.
// Timers measure elapsed time by m_tick, which a test advances separately.
timeval s_now = {5000, 0};
timeval FakeEventLoopClock()
{
    return s_now;
}

// Counts its expiries, so a test can tell a timer that ran from one that is merely still pending.
class CountingTimer : public Timer::Oneshot {
public:
    CountingTimer() : Oneshot("counting") {}
    void OnTimeout(uint32_t) override { ++fired; }
    int fired = 0;
};

// Services whose credentials are in place.
class CredentialServices : public FakeServices {
public:
    // Replaces the making and loading of real keys by a flag. A test clears it to see Init fail at
    // this step.
    bool InitStackCredentials(SorvikStackMgr*) override { return credentials; }
    bool credentials = true;
};

class SorvikStackMgrTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        // Services and clock are process-wide. The old clock is kept so that TearDown can put it
        // back for the tests that follow.
        SetServices(&m_credentials);
        m_old_clock = SetEventLoopClock(FakeEventLoopClock);
        // The heartbeat file is written to the working directory, so the test moves into the
        // board's var/run and remembers where it came from.
        ASSERT_NE(nullptr, getcwd(m_cwd, sizeof m_cwd));
        ASSERT_EQ(0, chdir(BoardPath("var/run").c_str()));
        // This is the options file the manager itself reads and writes, so "options flash",
        // "options reload" and a beam restart in the tests act on it.
        m_file = WriteBoardFile("etc/corvane/sorvik/sorvik.opt",
                                "[SECURITY]\nsorvik_console_from_localhost_only = 1\n"
                                "[CONSOLE]\nlisten_port = 2323\n"
                                // The query responder on a port of its own for each run.
                                "[UDP_MNC]\nlisten_sockaddr = INET;127.0.0.1;0\n");
        ASSERT_TRUE(m_file_options.Load(m_file.c_str(), true));
        ASSERT_EQ(0, mkdir(BoardPath("pkg").c_str(), 0755));
        ASSERT_EQ(0, mkdir(BoardPath("pkg/board-bsp").c_str(), 0755));
        WriteBoardFile("pkg/board-bsp/version", "bsp 2.6.1\n");
        m_session.SetUserLevel(Console::kLevelAdmin);
    }
    void TearDown() override
    {
        // Leaves the board tree before the base fixture tears down. The parameters and the loop's
        // stop flag are process-wide too: without the resets, one test's settings or its request
        // to stop would be seen by the next.
        ASSERT_EQ(0, chdir(m_cwd));
        GetGlobalParams().ResetAll();
        SetEventLoopClock(m_old_clock);
        MainEventLoop()->m_stop = 0;
        ControlTest::TearDown();
    }

    std::string Run(const std::string& line)
    {
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\0');
        Console::RootCommand()->Execute(m_session.GetUserLevel(), &m_session, buffer.data());
        return m_session.Take();
    }
    // A file that cannot be opened reads as an empty text, so a missing file shows up as a failed
    // comparison and not as an error of its own.
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    CredentialServices m_credentials;
    // Declared before the time keeper, and both are members, so they outlive the managers that the
    // tests create as locals.
    FakeTick m_tick{1000};
    TimeKeeper m_keeper;
    std::string m_file;
    FileOptions m_file_options;
    MemorySession m_session;
    EventLoopClockFn m_old_clock = nullptr;
    char m_cwd[PATH_MAX];
};

// The LAN tray's report of the program: sent with the stack's status, the network LED's
// state in it.
TEST_F(SorvikStackMgrTest, TheTrayReportCarriesTheStackAndTheNetworkLed)
{
    SorvikStackMgr manager(&m_keeper);
    ProgramTraySender tray(&manager, &manager);
    // A local UDP socket stands in for the monitor group. Its port is known only once it is bound,
    // so the options text is put together afterwards.
    UdpPeer group;
    Options options;
    std::string text = "[SYSTEM_TRAY]\nmode = 1\ninterval = 1000\n"
                       "service_monitor_group = 127.0.0.1\nservice_monitor_port = " +
                       std::to_string(group.Port()) + "\n";
    ASSERT_TRUE(options.Parse(text.c_str(), true));
    ASSERT_TRUE(tray.Reload(&options));
    // The front panel: the last value of each LED.
    class Panel : public LedObject {
    public:
        void SetState(int index, int value) override { m_states[index] = value; }
        void SetStateTemporary(int index, int value) override { m_states[index] = value; }
        void WriteState(int, int) override {}
        int GetState(int index) override { return m_states[index]; }
        void SetManager(Timer::Manager*) override {}

    private:
        std::map<int, int> m_states;
    };
    // The maker has to be registered before CreateLedObject, which builds the object through it,
    // and the object must exist before LedSetState can store a value in it.
    RegisterLedObjectMaker([] { return std::make_unique<Panel>(); });
    CreateLedObject();
    LedSetState(kLedNetwork, kLedOn);
    tray.Sender().SendStatus(1000);
    Flush(tray.Sender().Socket());
    auto got = group.Receive();
    // The panel and its maker are removed before the first fatal check. Otherwise a failure would
    // leave an object of this test's local class installed for later tests.
    DestroyLedObject();
    RegisterLedObjectMaker(LedObjectMaker());
    ASSERT_EQ(got.size(), 1u) << "a report needs the stack's status";
    SystemTrayRspMsg report;
    ASSERT_TRUE(report.Decode(got[0].data(), static_cast<uint32_t>(got[0].size())));
    EXPECT_EQ(report.m_network_led_code, 4u);  // the LED on
}

TEST_F(SorvikStackMgrTest, RootTimerFollowsTheEarliestTimerAndFiresIt)
{
    SorvikStackMgr manager(&m_keeper);
    EXPECT_STREQ("root", manager.GetName());
    CountingTimer late;
    CountingTimer early;
    late.SetManager(&manager);
    early.SetManager(&manager);

    // 5000 ms from 5000 s gives an expiry at 5005 s. Starting the 250 ms timer moves the same root
    // timer forward to 5000 s and 250000 us; there is still one entry in the keeper, however many
    // timers the manager has.
    late.Start(5000);
    ASSERT_EQ(1, m_keeper.TimerCount());
    EXPECT_STREQ("RootTimer", m_keeper.FirstTimer()->m_name);
    EXPECT_EQ(5005, m_keeper.FirstTimer()->m_expiry.tv_sec);
    early.Start(250);
    ASSERT_EQ(1, m_keeper.TimerCount());
    EXPECT_EQ(5000, m_keeper.FirstTimer()->m_expiry.tv_sec);
    EXPECT_EQ(250000, m_keeper.FirstTimer()->m_expiry.tv_usec);

    // The event loop fires the root timer once the earliest timer is due.
    m_tick.Advance(250);
    // Does by hand what the event loop does: take the expired timer out of the keeper, then call
    // it. Left in, it would still count as armed while it is being re-armed.
    BaseTimer* root = m_keeper.FirstTimer();
    m_keeper.RemoveTimer(root);
    root->OnExpiry(s_now);
    EXPECT_EQ(1, early.fired);
    EXPECT_EQ(0, late.fired);
    ASSERT_TRUE(manager.IsRootTimerArmed()) << "re-armed for the later timer";
    // After 250 of its 5000 ms the later timer has 4750 ms to go. The wall clock has not moved
    // from 5000 s, so the new expiry is 5004 s and 750000 us.
    EXPECT_EQ(5004, m_keeper.FirstTimer()->m_expiry.tv_sec);
    EXPECT_EQ(750000, m_keeper.FirstTimer()->m_expiry.tv_usec);

    late.Deactivate();
    ASSERT_TRUE(manager.IsRootTimerArmed());
    // With no timer left the root timer stays armed, at a delay of 2147483 s. That is the number
    // of whole seconds in 2^31 - 1 milliseconds.
    EXPECT_EQ(5000 + 2147483, m_keeper.FirstTimer()->m_expiry.tv_sec) << "no timer: the far future";

    manager.Shutdown();
    EXPECT_EQ(0, m_keeper.TimerCount());
    EXPECT_FALSE(manager.IsRootTimerArmed());
    // Starting a timer asks the manager to reschedule. After Shutdown that must not put a root
    // timer back into the keeper.
    late.Start(100);
    EXPECT_EQ(0, m_keeper.TimerCount()) << "re-armed after shutdown";
}

TEST_F(SorvikStackMgrTest, InitLoadsTheParametersAndRegistersItsCommands)
{
    SorvikStackMgr manager(&m_keeper);
    // The merged options start as a copy of the file's and then differ in the password, so the
    // checks can tell which of the two the parameters were loaded from.
    Options merged(m_file_options);
    merged.SetValue("SECURITY", "password", "$cvn2$merged$hash");
    ASSERT_TRUE(manager.Init(&merged));
    ParamSet* security = GetGlobalParams().FindSet("SECURITY");
    ASSERT_NE(nullptr, security);
    EXPECT_EQ(1, security->GetInteger("sorvik_console_from_localhost_only"));
    EXPECT_STREQ("$cvn2$merged$hash", security->GetValue("password")->GetText());
    EXPECT_STREQ("bsp 2.6.1\n", manager.GetBspVersion().Text());
    // 0xffffffff is -1 as an unsigned 32-bit number.
    EXPECT_EQ(0xffffffffu, GetBoardInfo()->upstream_type);

    struct Entry {
        const char* name;
        uint32_t mask;
        const char* help;
        bool debug;
    } table[] = {{"passwd", 4, "Change password", false},
                 {"pcmd", 4, "Periodic Console Command", false},
                 {"ENTER_ERROR_STATE", 4, "-- DEBUG MODE ONLY -- enter Error state", true},
                 {"options", 0xeffffffe, "Options file manipulation", false},
                 {"cpu", 0xeffffffe, "Show CPU utilization percentage", false},
                 {"service", 4, "Service start/stop command", false},
                 {"nmsr", 0x10000004,
                  "-- DEBUG MODE ONLY -- Debug NMS Reporting object (event message sender)", true}};
    // The masks are compared exactly and not just for the presence of a bit, so a command that
    // became reachable at a further level fails the test.
    for (const Entry& e : table) {
        Console::Command* command = Console::RootCommand()->FindChild(e.name);
        ASSERT_NE(nullptr, command) << e.name;
        EXPECT_EQ(e.mask, command->GetAccessMask()) << e.name;
        EXPECT_STREQ(e.help, command->GetHelp()) << e.name;
        EXPECT_EQ(e.debug, command->IsDebugOnly()) << e.name;
    }
    // The running options are the merged ones: the password change edits and saves them.
    EXPECT_EQ(SorvikStackMgr::GetOptions(&manager, false), manager.GetPasswordOptions());
    // The second argument of GetOptions selects the tree: false gives the running options, true
    // the ones as they stand in the file.
    EXPECT_STREQ("$cvn2$merged$hash",
                 SorvikStackMgr::GetOptions(&manager, false)->GetValue("SECURITY", "password"));
    // Init fills the running tree alone. The file's tree is still empty here because it is handed
    // over by ChangeStack.
    EXPECT_EQ(0, SorvikStackMgr::GetOptions(&manager, true)->GetGroupCount());

    // "pcmd" runs on the manager's timers.
    EXPECT_EQ("0 : \"options showgroups \" every 1000 msec\r\n",
              Run("pcmd 1000 options showgroups"));
    // The periodic command needs a running timer. An armed root timer shows that it was attached
    // to this manager.
    EXPECT_TRUE(manager.IsRootTimerArmed());
}

// The boot stack's whole tree with main's commands, walked as the user login: no write form
// of any command or subcommand changes anything, and the options read the same afterwards.
TEST_F(SorvikStackMgrTest, BootStackUserLevelWalkRefusesEveryWriteForm)
{
    BootSorvikStackMgr manager(&m_keeper);
    Options merged(m_file_options);
    ASSERT_TRUE(manager.Init(&merged));
    // The stack is brought up and main's commands are added before the walk, because the walk can
    // cover only what is in the tree at that time.
    ASSERT_TRUE(manager.ChangeStack(&merged, &m_file_options));
    RegisterMainCommands(&m_file_options);
    // Taken as admin to get the full listing. The search for "listen_port" guards against
    // comparing two identical error lines at the end.
    const std::string options = Run("options show");
    ASSERT_NE(std::string::npos, options.find("listen_port")) << options;

    m_session.SetUserLevel(Console::kLevelUser);
    testing_support::ExpectUserWritesRefused([this](const std::string& line) { return Run(line); });

    m_session.SetUserLevel(Console::kLevelAdmin);
    EXPECT_EQ(options, Run("options show"));
    manager.Shutdown();
}

TEST_F(SorvikStackMgrTest, ServiceCpuAndOsPasswordReachTheSystem)
{
    ASSERT_EQ(0, mkdir(BoardPath("sbin").c_str(), 0755));
    std::string script = WriteBoardFile(
        "sbin/service",
        "#!/bin/sh\necho \"service $*\" >> \"$(dirname \"$0\")/../var/log/calls\"\n");
    ASSERT_EQ(0, chmod(script.c_str(), 0755));
    SorvikStackMgr manager(&m_keeper);
    Options merged(m_file_options);
    ASSERT_TRUE(manager.Init(&merged));

    EXPECT_EQ("Ok.\n", Run("service sshd start"));
    // "ssh" is refused by name before any script runs, and a missing action gives the usage line.
    // The log therefore holds a single line, that of "sshd start".
    EXPECT_EQ("Service action failed: Unsupported service: ssh\n", Run("service ssh start"));
    EXPECT_EQ("usage: service name action\n", Run("service sshd"));
    EXPECT_EQ("service sshd start\n", Read(BoardPath("var/log/calls")));

    // The load itself varies from run to run, so just the text around the number is checked: the
    // label at the start and the percent sign at the end.
    std::string load = Run("cpu");
    EXPECT_EQ(0u, load.find("CPU Load : ")) << load;
    EXPECT_EQ("%\n", load.substr(load.size() - 2)) << load;
    EXPECT_EQ("Usage: cpu\n", Run("cpu now"));
    EXPECT_TRUE(GetCpuPerf().IsActive());

    // the console's password change hands its options to the root-password synchronisation
    std::string shadow = WriteBoardFile("etc/shadow", "root:old:1:::\n");
    Options changed;
    changed.SetValue("SECURITY", "os_password", "$cvn3$x$y");
    manager.ReloadOsPassword(&changed);
    EXPECT_EQ("root:$cvn3$x$y:1:::\n", Read(shadow));

    // the process's monitor outlives the manager: it leaves the manager's timers
    manager.Shutdown();
    // The monitor is a process-wide object that was started on this manager's timers. Had it
    // stayed attached, it would hold a pointer to a destroyed manager.
    EXPECT_FALSE(GetCpuPerf().IsActive());
    EXPECT_EQ(nullptr, GetCpuPerf().GetManager());
}

TEST_F(SorvikStackMgrTest, InitFailsWithoutTheBspVersionOrTheCredentials)
{
    {
        SorvikStackMgr manager(&m_keeper);
        // The version file is still in place here, so the credentials are the one thing that can
        // make this Init fail. The second half swaps the two conditions.
        m_credentials.credentials = false;
        EXPECT_FALSE(manager.Init(&m_file_options));
    }
    ASSERT_EQ(0, unlink(BoardPath("pkg/board-bsp/version").c_str()));
    SorvikStackMgr manager(&m_keeper);
    m_credentials.credentials = true;
    TakePrinted();
    EXPECT_FALSE(manager.Init(&m_file_options));
    EXPECT_EQ("Failed to locate bsp version file\n", TakePrinted());

    // The unit's own services make the board's key pair and self-signed certificate on a
    // first start, load the credential sets and the TLS context.
    ControlServices base;
    EXPECT_TRUE(base.InitStackCredentials(&manager));
    std::string printed = TakePrinted();
    EXPECT_NE(std::string::npos, printed.find("Generating Self-signed Certificate ...Succeeded\n"))
        << printed;
    struct stat info;
    ASSERT_EQ(0, stat(BoardPath("etc/corvane/certs/x509_local_key.txt").c_str(), &info));
    // The private key must be readable and writable by its owner alone. The mask 0777 removes the
    // file type bits, which st_mode holds as well.
    EXPECT_EQ(0600u, info.st_mode & 0777);
    // A second start finds them.
    EXPECT_TRUE(base.InitStackCredentials(&manager));
    EXPECT_EQ(std::string::npos, TakePrinted().find("Generating"));
}

TEST_F(SorvikStackMgrTest, ChangeStackAppliesTheOptionsAndRunsTheHeartbeat)
{
    SorvikStackMgr manager(&m_keeper);
    Options merged(m_file_options);
    // These two keys go into the merged options alone. After the change they must be found in the
    // running tree and be missing from the file's tree; were the two mixed, saving would write
    // merged values to the file.
    merged.SetValue("NET_TIME_SERVICE", "option", "2");
    merged.SetValue("NET_TIME_SERVICE", "net_time_force_heartbeat", "0");
    // ChangeStack is called without a preceding Init, so what is checked here comes from the
    // change of stack itself.
    ASSERT_TRUE(manager.ChangeStack(&merged, &m_file_options));
    EXPECT_STREQ(
        "2", SorvikStackMgr::GetOptions(&manager, false)->GetValue("NET_TIME_SERVICE", "option"));
    EXPECT_EQ(nullptr, SorvikStackMgr::GetOptions(&manager, true)->GetGroup("NET_TIME_SERVICE"));
    EXPECT_STREQ("2323",
                 SorvikStackMgr::GetOptions(&manager, true)->GetValue("CONSOLE", "listen_port"));
    ASSERT_NE(nullptr, manager.GetTimeOfDay());
    EXPECT_EQ(2u, manager.GetTimeOfDay()->GetOption());
    EXPECT_FALSE(manager.GetTimeOfDay()->GetForceHeartbeat());

    // The heartbeat writer runs in the "mnc" group; the file is in the working directory.
    ASSERT_NE(nullptr, manager.GetHeartbeat());
    EXPECT_EQ(&manager.GetMncGroup(), manager.GetHeartbeat()->GetManager());
    // The relative name resolves to the board's var/run because of the chdir in SetUp. The content
    // is already there when ChangeStack returns, without a timer having run.
    EXPECT_EQ("1", Read("sorvik.heartbeat"));
    EXPECT_TRUE(manager.IsRootTimerArmed());

    // Shutdown takes the writer, its file and the root timer along. The checks after it go through
    // the manager, which is still usable as an object.
    manager.Shutdown();
    EXPECT_NE(0, access("sorvik.heartbeat", F_OK)) << "the heartbeat file goes with the writer";
    EXPECT_EQ(nullptr, manager.GetHeartbeat());
    EXPECT_EQ(0, manager.GetLastReceivedTime());
    EXPECT_EQ(0, m_keeper.TimerCount());
}

TEST_F(SorvikStackMgrTest, EveryReloadRebuildsTheEventDestinationsAndGoesOnWhenThatFails)
{
    SorvikStackMgr manager(&m_keeper);
    Options merged(m_file_options);
    merged.SetValue("NMS", "server_ip", "10.3.3.3");
    merged.SetValue("ETH0", "address", "192.168.7.1");
    merged.SetValue("ETH0", "netmask", "255.255.255.0");
    GetNmsReport().AddClient("INET;10.8.8.8;2860");  // a peer from before: lost
    ASSERT_TRUE(manager.Reload(&merged));
    EXPECT_EQ(GetNmsReport().ClientCount(), 2);
    EXPECT_TRUE(GetNmsReport().HasClient("INET;192.168.7.255;2860"));
    EXPECT_TRUE(GetNmsReport().HasClient("INET;10.3.3.3;2860"));
    EXPECT_EQ(std::string::npos, TakePrinted().find("Failed to init nms report object"));

    // Neither a server nor a LAN address is set, so the report object cannot be initialised. The
    // reload prints a line and still succeeds: missing event reports must not stop the stack.
    Options without(m_file_options);
    ASSERT_TRUE(manager.Reload(&without));
    EXPECT_NE(std::string::npos,
              TakePrinted().find("SorvikStackMgr::Reload: Failed to init nms report object\n"));
    manager.Shutdown();
    // The report object belongs to the process and not to the manager, so its clients and its
    // socket have to be cleared by hand for the next test.
    GetNmsReport().ClearClients();
    GetNmsReport().CloseSocket();
}

TEST_F(SorvikStackMgrTest, OptionsFlashAndReloadUseTheBoardsOptionsFile)
{
    SorvikStackMgr manager(&m_keeper);
    ASSERT_TRUE(manager.Init(&m_file_options));
    // Refused even at admin level. The next step therefore changes the running tree directly, to
    // have something to write to disk.
    EXPECT_EQ("Options set command not allowed\n", Run("options set CONSOLE listen_port 24"));

    SorvikStackMgr::GetOptions(&manager, false)->SetValue("CONSOLE", "listen_port", "24");
    EXPECT_EQ("SorvikStackMgr: options written to disk successfully\n"
              "You must reset for the changes to take effect\n",
              Run("options flash"));
    EXPECT_NE(std::string::npos, Read(m_file).find("listen_port = 24"));

    // The temporary stream is closed at the end of the statement, so the new text is in the file
    // before the command reads it.
    std::ofstream(m_file) << "[CONSOLE]\nlisten_port = 25\n";
    EXPECT_EQ("SorvikStackMgr: options read from disk successfully\n", Run("options reload"));
    EXPECT_STREQ("25",
                 SorvikStackMgr::GetOptions(&manager, false)->GetValue("CONSOLE", "listen_port"));

    std::ofstream(m_file) << "not an options text\n";
    EXPECT_EQ(0u, Run("options reload")
                      .find("SorvikStackMgr: FAILED to write read options from disk: Line 1"));
    // A tree whose load failed is never written out.
    EXPECT_EQ("SorvikStackMgr: FAILED to write options to disk\n", Run("options flash"));
    // The file must still hold the broken text. Writing out a tree that did not load would replace
    // the operator's file with a partial one.
    EXPECT_EQ("not an options text\n", Read(m_file));
    EXPECT_FALSE(SorvikStackMgr::SaveOptions(nullptr));
}

TEST_F(SorvikStackMgrTest, RestartWithBeamReloadsTheStackFromTheOptionsFile)
{
    SorvikStackMgr manager(&m_keeper);
    // The file describes two beams. After the restart, beam 2's group [SAT:2] is the running
    // [SAT], giving freq 2, and the numbered groups are gone from the running tree. The file's
    // tree keeps them, so another beam can be chosen later.
    std::ofstream(m_file) << "[BEAMS]\nmaxbeam = 2\nbeam_2 = b\n"
                             "[SAT:1]\nfreq = 1\n[SAT:2]\nfreq = 2\n";
    ASSERT_TRUE(manager.RestartWithBeam());
    EXPECT_STREQ("2", SorvikStackMgr::GetOptions(&manager, false)->GetValue("SAT", "freq"));
    EXPECT_EQ(nullptr, SorvikStackMgr::GetOptions(&manager, false)->GetGroup("SAT:1"));
    EXPECT_STREQ("1", SorvikStackMgr::GetOptions(&manager, true)->GetValue("SAT:1", "freq"));

    // With the file gone the restart fails while loading, before it touches the running stack;
    // [SAT] freq still reads 2 afterwards. The message names the path as on the unit, without the
    // test's board prefix.
    unlink(m_file.c_str());
    TakePrinted();
    EXPECT_FALSE(manager.RestartWithBeam());
    EXPECT_EQ(0u,
              TakePrinted().find("Failed to load options file /etc/corvane/sorvik/sorvik.opt!:"));
    EXPECT_STREQ("2", SorvikStackMgr::GetOptions(&manager, false)->GetValue("SAT", "freq"))
        << "the running stack is unchanged";
}

TEST_F(SorvikStackMgrTest, TheErrorStateCommandStopsTheProgramInTheErrorState)
{
    SorvikStackMgr manager(&m_keeper);
    ASSERT_TRUE(manager.Init(&m_file_options));
    // The command exists in debug mode only. The Take that follows discards what switching the
    // mode printed, so the next comparison sees the command's own answer.
    m_session.StartDebugMode();
    m_session.Take();
    EXPECT_EQ("Entering Error state\n", Run("ENTER_ERROR_STATE"));
    EXPECT_TRUE(IsFipsErrorState());
    EXPECT_STREQ("Enter Error State by console command", Services().GetFipsErrorText().Text());
    // The command asks the main loop to stop instead of ending the process. TearDown clears the
    // flag again.
    EXPECT_EQ(1, MainEventLoop()->m_stop);
}

// A telnet session reports "<name> started" and "<name> closed" through the server's
// status callback, which every session copies; the manager logs them as events while it
// lives and leaves nothing behind that a later session close could reach.
TEST_F(SorvikStackMgrTest, TheConsoleServersConnectionTextsAreLoggedWhileTheManagerLives)
{
    Options console;
    ASSERT_TRUE(console.Parse("[CONSOLE]\nlisten_port = 0\n", true));
    ASSERT_TRUE(InitTelnetConsole(&console, "test"));
    TelnetConsoleServer* server = GetTelnetConsoleServer();
    ASSERT_NE(nullptr, server);
    // Stands for a session that outlives the manager. Sessions copy the callback, so clearing the
    // server's own reference would not be enough to detach them.
    CallbackRef<StreamStatusCallback> kept_by_session;
    {
        SorvikStackMgr manager(&m_keeper);
        // The constructor alone hooks the manager into the server; Init has not been called. This
        // is why the console server has to exist before the manager is made.
        ASSERT_TRUE(server->m_status_callback);
        kept_by_session = server->m_status_callback;
        TakePrinted();
        server->m_status_callback.Invoke("telnet:127.0.0.1;4000 started");
        EXPECT_EQ("telnet:127.0.0.1;4000 started\r\n", TakePrinted());
    }
    EXPECT_FALSE(server->m_status_callback);
    TakePrinted();
    // The copy refers to a manager that no longer exists. Invoking it must do nothing, and the
    // empty output shows that the destructor made the shared callback harmless.
    kept_by_session.Invoke("telnet:127.0.0.1;4000 closed");
    EXPECT_EQ("", TakePrinted());
    DeleteTelnetConsoleServer();

    SorvikStackMgr without_console(&m_keeper);  // no server: nothing to hook
}

// The console's login limits come from the options, 16 waiting and 60 s without them.
TEST_F(SorvikStackMgrTest, TheConsoleTakesItsLoginLimitsFromTheOptions)
{
    struct Case {
        const char* options;
        int waiting;
        // The option is given in seconds and the server holds milliseconds: 30 becomes 30000, and
        // the default of 60 s reads 60000.
        long timeout_ms;
    } cases[] = {
        {"[CONSOLE]\nlisten_port = 0\n", 16, 60000},
        {"[CONSOLE]\nlisten_port = 0\nmax_login_sessions = 4\nlogin_timeout = 30\n", 4, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Options console;
        ASSERT_TRUE(console.Parse(c.options, true));
        ASSERT_TRUE(InitTelnetConsole(&console, "test"));
        TelnetConsoleServer* server = GetTelnetConsoleServer();
        ASSERT_NE(nullptr, server);
        EXPECT_EQ(c.waiting, server->GetMaxWaiting());
        EXPECT_EQ(c.timeout_ms, server->GetLoginTimeoutMs());
        // The console server is process-wide, so it is removed before the next row creates one
        // with other limits.
        DeleteTelnetConsoleServer();
    }
    // A port outside 16 bits is refused, not cut to another port.
    for (const char* port : {"65536", "-1"}) {
        // Both values lie just outside the range. Cut to 16 bits, 65536 would become 0 and -1
        // would become 65535, and the console would listen on a port that was not asked for.
        Options console;
        ASSERT_TRUE(console.Parse(("[CONSOLE]\nlisten_port = " + std::string(port) + "\n").c_str(),
                                  true));
        EXPECT_FALSE(InitTelnetConsole(&console, "test")) << port;
        EXPECT_EQ(nullptr, GetTelnetConsoleServer()) << port;
        DeleteTelnetConsoleServer();
    }
}

TEST_F(SorvikStackMgrTest, TheCurrentManagerIsProcessWide)
{
    EXPECT_EQ(nullptr, GetCurrentStackMgr());
    BootSorvikStackMgr boot(&m_keeper);
    SetCurrentStackMgr(&boot);
    EXPECT_EQ(&boot, GetCurrentStackMgr());
    EXPECT_EQ(-1, boot.GetUpstreamType());
    // The process-wide pointer does not own the manager, which is a local here. It has to be
    // cleared before the object goes out of scope.
    SetCurrentStackMgr(nullptr);
}

// Takes the routing table's text from the "ip table" command. write reports the full length, so
// the command sees a sink that accepts everything.
struct Text : Writable {
    int write(const char* data, int len) override
    {
        text.append(data, size_t(len));
        return len;
    }
    std::string text;
};

std::string IpTable(SorvikStackMgr& manager)
{
    char name[] = "ip", word[] = "table";
    char* argv[] = {name, word, nullptr};
    Text out;
    IpCommand(&manager.GetRouter(), &out, false, 2, argv);
    return out.text;
}

TEST_F(SorvikStackMgrTest, ChangeStackWiresTheLanSideAndAddsItsRoutes)
{
    SorvikStackMgr manager(&m_keeper);
    Options merged(m_file_options);
    // VLAN 1 takes its LAN address from the unsuffixed group and VLAN 5 from ETH0_5. VLAN 6 has no
    // address group at all and exists in the table through its static route.
    merged.SetValue("ETH0", "address", "192.168.0.1");
    merged.SetValue("ETH0", "netmask", "255.255.255.0");
    merged.SetValue("ETH0_5", "address", "10.5.0.1");
    merged.SetValue("ETH0_5", "netmask", "255.255.255.0");
    // The three static routes share mask and metric and differ in interface, network and gateway,
    // which are set below.
    for (const char* group : {"ROUTE", "ROUTE_5", "ROUTE_6"}) {
        merged.SetValue(group, "netmask", "255.255.0.0");
        merged.SetValue(group, "metric", "1");
    }
    merged.SetValue("ROUTE", "interface", "eth0");
    merged.SetValue("ROUTE", "network", "10.77.0.0");
    merged.SetValue("ROUTE", "gateway", "192.168.0.2");
    // This manager has no sat0 interface. The route stands in the middle on purpose: ROUTE_6 comes
    // after it and must still be added, so a skipped route must not end the loop.
    merged.SetValue("ROUTE_5", "interface", "sat0");
    merged.SetValue("ROUTE_5", "network", "10.88.0.0");
    merged.SetValue("ROUTE_5", "gateway", "10.5.0.2");
    merged.SetValue("ROUTE_6", "interface", "int0");
    merged.SetValue("ROUTE_6", "network", "10.66.0.0");
    merged.SetValue("ROUTE_6", "gateway", "10.6.0.2");
    ASSERT_TRUE(manager.Init(&merged));
    TakePrinted();
    ASSERT_TRUE(manager.ChangeStack(&merged, &m_file_options));

    // The missing interface's route is skipped with the message; the later one is added.
    EXPECT_NE(std::string::npos,
              TakePrinted().find("Cannot find interface sat0, skipping associated route\n"));
    // The rows are ordered by VLAN and then by network. S marks the two static routes, with their
    // gateway as next hop; A marks those derived from the interface addresses. A configured metric
    // of 1 is shown as cost 2.
    EXPECT_EQ("VLAN Network         Netmask         Nexthop         Interface Cost TTL Flags\r\n"
              "   1 10.77.0.0       255.255.0.0     192.168.0.2     eth0         2 N/A (S+)\r\n"
              "   1 192.168.0.0     255.255.255.0   0.0.0.0         eth0         2 N/A (A+)\r\n"
              "   1 192.168.0.1     255.255.255.255 192.168.0.1     int0         2 N/A (A+)\r\n"
              "   5 10.5.0.0        255.255.255.0   0.0.0.0         eth0         2 N/A (A+)\r\n"
              "   5 10.5.0.1        255.255.255.255 10.5.0.1        int0         2 N/A (A+)\r\n"
              "   6 10.66.0.0       255.255.0.0     10.6.0.2        int0         2 N/A (S+)\r\n",
              IpTable(manager));

    // Each router layer on top of its column, the LAN shim at the bottom of the Ethernet one;
    // without [SAT0_1] nothing hangs below the internal column.
    EXPECT_EQ("eth0=>MUX-IP=>PRECEDENCE=>arp=>MAC-Layer=>shim=>eth0",
              HookupNames(manager.GetLanRouterLayer()));
    EXPECT_EQ("int0=>MUX-IP=>int0=>shim=>Null", HookupNames(manager.GetInternalRouterLayer()));
    EXPECT_FALSE(manager.HasOwnHost());
    // The LAN and the internal router layer know each other as peers, which ties eth0 and int0 of
    // the LAN side together.
    EXPECT_EQ(&manager.GetInternalRouterLayer(), manager.GetLanRouterLayer().GetPeer());
    // Source verification is off on the internal layer: 0 is the expected value of the parameter.
    EXPECT_EQ(0, manager.GetInternalRouterLayer().Param(Router::Layer::kVerifySource));
    // The unit's own host joined 239.192.0.0 on VLAN 1 of the internal column.
    EXPECT_NE(nullptr, manager.GetInternalColumn().igmp.FindGroup(1, 0xEFC00000u));
    // Model 103 keeps its LAN on ixp1 when [ETH0] names no interface.
    EXPECT_STREQ("ixp1", SorvikStackMgr::LanDeviceName());
    // A plain Reload is enough to move to another LAN device; neither Init nor ChangeStack is
    // needed for it.
    merged.SetValue("ETH0", "interface", "lan7");
    ASSERT_TRUE(manager.Reload(&merged));
    EXPECT_STREQ("lan7", SorvikStackMgr::LanDeviceName());
    manager.Shutdown();
}

// The LAN side must come up: a reload whose LAN interface cannot be synchronised with the
// system, whose LAN device cannot be probed or whose packet driver cannot open on it fails
// with its line, and the change of stack with it (main then takes the recovery path).
TEST_F(SorvikStackMgrTest, AChangeOfStackWhoseLanSideCannotComeUpFails)
{
    struct Case {
        const char* name;
        // A pointer to the flag of the one step that is to fail. The flags live in FakeServices,
        // the base of the fixture's services object, so the pointer can be applied to it directly.
        bool FakeServices::*step;
        const char* line;
    } cases[] = {
        {"sync", &FakeServices::lan_sync, "Unable to sync to o/s\n"},
        {"hardware address", &FakeServices::lan_mac, "Unable to probe 'lan7' for MAC data\n"},
        {"address", &FakeServices::lan_address, "Unable to probe 'lan7' for IP data\n"},
        {"driver", &FakeServices::lan_driver, "SorvikStackMgr::Reload Unable to reload layers 1\n"},
    };
    SorvikStackMgr manager(&m_keeper);
    Options options(m_file_options);
    options.SetValue("ETH0", "interface", "lan7");
    ASSERT_TRUE(manager.Init(&options)) << TakePrinted();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TakePrinted();
        // One step fails per row while the others succeed, so the printed line can be matched to
        // the step. The general line of ChangeStack must follow in each case.
        m_credentials.*c.step = false;
        EXPECT_FALSE(manager.ChangeStack(&options, &m_file_options));
        std::string printed = TakePrinted();
        EXPECT_NE(std::string::npos, printed.find(c.line)) << printed;
        EXPECT_NE(std::string::npos,
                  printed.find("SorvikStackMgr::ChangeStack: this->Reload(options) FAILED!\n"))
            << printed;
        // The same manager is then reloaded with the step working again. A failed reload must
        // leave it in a state from which the next one can succeed, and the following row starts
        // from a running stack.
        m_credentials.*c.step = true;
        EXPECT_TRUE(manager.ChangeStack(&options, &m_file_options)) << TakePrinted();
    }
    manager.Shutdown();
}

// The static multicast groups of [ETH0] and its VLAN groups are joined on the Ethernet
// column, each on its own VLAN.
TEST_F(SorvikStackMgrTest, ReloadJoinsTheStaticMulticastGroupsOnTheLan)
{
    SorvikStackMgr manager(&m_keeper);
    Options merged(m_file_options);
    merged.SetValue("ETH0", "address", "192.168.0.1");
    merged.SetValue("ETH0", "netmask", "255.255.255.0");
    // The groups are numbered keys of the interface's own option group: two on VLAN 1 and one on
    // VLAN 5.
    merged.SetValue("ETH0", "group1", "239.1.2.3");
    merged.SetValue("ETH0", "group2", "239.1.2.4");
    merged.SetValue("ETH0_5", "address", "10.5.0.1");
    merged.SetValue("ETH0_5", "netmask", "255.255.255.0");
    merged.SetValue("ETH0_5", "group1", "239.5.5.5");
    ASSERT_TRUE(manager.Init(&merged));
    ASSERT_TRUE(manager.ChangeStack(&merged, &m_file_options));
    auto& igmp = manager.GetEthernetColumn().igmp;
    EXPECT_NE(nullptr, igmp.FindGroup(1, 0xEF010203u));
    EXPECT_NE(nullptr, igmp.FindGroup(1, 0xEF010204u));
    EXPECT_NE(nullptr, igmp.FindGroup(5, 0xEF050505u));
    EXPECT_EQ(nullptr, igmp.FindGroup(1, 0xEF050505u));
    EXPECT_EQ(nullptr, igmp.FindGroup(5, 0xEF010203u));
    // Not the unit's own host group: that one is the internal column's.
    EXPECT_EQ(nullptr, igmp.FindGroup(1, 0xEFC00000u));
    manager.Shutdown();
}

// The LAN device name follows [ETH0] interface on every reload; a reload whose options
// name none, or an empty one, goes back to the board's own device.
TEST_F(SorvikStackMgrTest, ALanDeviceNameLeftOutGoesBackToTheBoardsOwn)
{
    // The fallback device depends on the board model, so each row pairs a model with the device
    // used when the options give no name.
    struct Board {
        int model;
        const char* own;
    } boards[] = {{103, "ixp1"}, {146, "ixp1"}, {128, "ixp0"}, {132, "ixp0"}};
    for (const Board& b : boards) {
        SCOPED_TRACE(b.model);
        // The board has to be set before the manager is made and initialised, since the device
        // name is derived from the model.
        SetBoard(b.model);
        Console::ResetCommandTree();
        SorvikStackMgr manager(&m_keeper);
        Options named(m_file_options);
        named.SetValue("ETH0", "interface", "lan7");
        ASSERT_TRUE(manager.Init(&named));
        Options empty(m_file_options);
        empty.SetValue("ETH0", "interface", "");
        // The order of the steps matters. A given name is followed once by options without the key
        // and once by an empty value, and in both cases the earlier "lan7" must not stick. The
        // last step goes from empty to absent.
        const struct Step {
            Options* options;
            const char* name;
        } steps[] = {{&named, "lan7"},
                     {&m_file_options, b.own},
                     {&named, "lan7"},
                     {&empty, b.own},
                     {&m_file_options, b.own}};
        for (const Step& step : steps) {
            ASSERT_TRUE(manager.Reload(step.options));
            EXPECT_STREQ(step.name, SorvikStackMgr::LanDeviceName());
            PacketDriver* driver = manager.GetPacketDriver();
            ASSERT_NE(nullptr, driver);
            // The static name and the parameter the driver opens with are stored in two places.
            // Checking both finds a reload that updates one and leaves the other at the old
            // device.
            const ParamValue* opened = driver->GetParams().GetValue("interface");
            ASSERT_NE(nullptr, opened);
            EXPECT_STREQ(step.name, opened->GetText()) << "the device the driver opens";
        }
        // A manager that reloads without its Init (as the recovery stacks do) takes the same
        // device.
        SorvikStackMgr reloaded(&m_keeper);
        ASSERT_TRUE(reloaded.Reload(&m_file_options));
        EXPECT_STREQ(b.own, SorvikStackMgr::LanDeviceName());
        reloaded.Shutdown();
        // No interface has a name longer than the system's 15 characters: that reload fails.
        Options long_name(m_file_options);
        // The name has 19 characters. It must fail the reload and not be shortened, since a
        // shortened name could belong to another interface.
        long_name.SetValue("ETH0", "interface", "lan0123456789abcdef");
        EXPECT_FALSE(manager.Reload(&long_name));
        EXPECT_NE(std::string::npos, TakePrinted().find("Unable to sync to o/s\n"));
        manager.Shutdown();
    }
}

// "Get Ethernet Stats" (information request 48) answers the LAN port's counters as the
// packet driver holds them; its reset flag clears them after they were read, and the
// reset-statistics request (42) answers the cleared counters. The registration leaves the
// management server with the manager.
TEST_F(SorvikStackMgrTest, TheEthernetStatsProviderAnswersTheLanPortsCounters)
{
    // Lives outside the manager's block, so the last check can look up the registration after the
    // manager is gone.
    SorvikNmsTlsStreamServer server(0, nullptr, nullptr);
    {
        SorvikStackMgr manager(&m_keeper);
        ASSERT_TRUE(manager.Init(&m_file_options));
        // Names the server to the manager, which uses it to withdraw the provider later. The
        // registration itself is the next call.
        manager.SetMncServer(&server);
        ASSERT_TRUE(manager.RegisterEthernetStatsProvider(&server));
        const MNCCallback* provider = server.FindCallback(113, 48);
        ASSERT_NE(nullptr, provider);
        ASSERT_NE(nullptr, provider->GetCallback());

        // The counters are written straight into the driver's statistics, so exact values can be
        // expected without any traffic. The four values differ, which would expose counters that
        // were swapped.
        ParamSet& stats = manager.GetPacketDriver()->GetStats();
        const struct {
            PacketDriver::Stat stat;
            long value;
        } counts[] = {{PacketDriver::kRxBytes, 123456},
                      {PacketDriver::kRxPackets, 789},
                      {PacketDriver::kTxBytes, 654321},
                      {PacketDriver::kTxDropped, 3}};
        for (const auto& c : counts)
            stats.MutableValueAt(c.stat)->SetInteger(c.value);

        // The callback leaves its answer in params as a base pointer. The test takes ownership at
        // once, so the message is freed even when a later check fails.
        const auto ask = [&](bool reset) {
            NmsInfoRequestDataMsg request(0, 48, reset);
            MNCCallbackParams params{&request, nullptr};
            provider->GetCallback()->Invoke(&params);
            return std::unique_ptr<NmsInfoRequestRspMsg>(
                static_cast<NmsInfoRequestRspMsg*>(params.answer));
        };
        const auto entries_of = [](const NmsInfoRequestRspMsg& answer) {
            std::map<std::string, long> out;
            // An answer without entries gives an empty map, and an entry without a name is filed
            // under "", so neither case dereferences null.
            if (answer.GetEntries())
                for (const NmsInfoRequestEntry* entry : *answer.GetEntries())
                    out[entry->GetName() ? entry->GetName() : ""] = entry->GetInteger();
            return out;
        };
        // Both rounds must return the same numbers. The first asks without a reset and must leave
        // the counters alone; the second asks with it and still gets the values from before the
        // clearing.
        for (bool reset : {false, true}) {
            SCOPED_TRACE(reset);
            std::unique_ptr<NmsInfoRequestRspMsg> answer = ask(reset);
            ASSERT_NE(nullptr, answer);
            EXPECT_EQ(NmsInfoRequestRspMsg::kStatusOk, answer->GetStatus());
            std::map<std::string, long> got = entries_of(*answer);
            // Entries with equal names would fall together in the map. A size of kStatCount
            // therefore shows that each statistic was sent and has a name of its own.
            EXPECT_EQ(static_cast<size_t>(PacketDriver::kStatCount), got.size());
            for (const auto& c : counts)
                EXPECT_EQ(c.value, got[stats.GetName(c.stat)]) << stats.GetName(c.stat);
        }
        // The reset asked with the last answer: every counter is 0 now.
        for (const auto& c : counts)
            EXPECT_EQ(0, stats.GetWord(c.stat)) << stats.GetName(c.stat);

        // The counters have just been cleared, so one is set again. The direct reset works in the
        // other order than the flag: it clears first and then answers, so 5 must come back as 0.
        stats.MutableValueAt(PacketDriver::kRxPackets)->SetInteger(5);
        std::unique_ptr<NmsInfoRequestRspMsg> cleared(manager.ResetEthernetStats());
        ASSERT_NE(nullptr, cleared);
        for (const auto& entry : entries_of(*cleared))
            EXPECT_EQ(0, entry.second) << entry.first;
        EXPECT_EQ(0, stats.GetWord(PacketDriver::kRxPackets));
        manager.Shutdown();
    }
    EXPECT_EQ(nullptr, server.FindCallback(113, 48));
}

// The own host's tunnel without a device: it records what the stack hands it.
class RecordingTunnel : public KTunIf {
public:
    explicit RecordingTunnel(bool opens) : m_opens(opens) {}
    bool Reload(const Group* group) override
    {
        // Writes "(none)" for a key that is missing and also when there is no group at all, so the
        // recorded text tells an absent setting from an empty one.
        const auto value = [group](const char* key) {
            const char* text = group ? group->GetValue(key) : nullptr;
            return std::string(text ? text : "(none)");
        };
        loaded = value("address") + " " + value("netmask") + " " + value("max_tx_queue");
        return m_opens;
    }
    std::string loaded;  // address, netmask and queue limit of the last reload
    // The tunnel is the end of the path towards the host. It owns the buffer from here on and
    // releases it after counting.
    bool PushUp(MssgBuf* buf) override
    {
        ++received;
        MssgBuf::Release(buf, "test");
        return true;
    }
    int received = 0;

private:
    bool m_opens;
};

// Makes the base's SetTunnel callable from the test and inherits its constructors, so that the
// recording tunnel can be put in place of a device.
class OwnHostStack : public SorvikStackMgr {
public:
    using SorvikStackMgr::SetTunnel;
    using SorvikStackMgr::SorvikStackMgr;
};

TEST_F(SorvikStackMgrTest, TheOwnHostHangsUnderTheInternalColumnWhileSat0Exists)
{
    OwnHostStack manager(&m_keeper);
    // Handed to the manager and not deleted by the test. The plain pointer is used just to read
    // the recorded values, and not again once another tunnel has been set.
    RecordingTunnel* tunnel = new RecordingTunnel(true);
    manager.SetTunnel(tunnel);
    Options options(m_file_options);
    options.SetValue("ETH0", "address", "192.168.0.1");
    options.SetValue("ETH0", "netmask", "255.255.255.0");
    ASSERT_TRUE(manager.Init(&options));
    // A tunnel object is present but [SAT0_1] is not, and that group decides: nothing may be
    // hooked below the internal column yet.
    ASSERT_TRUE(manager.Reload(&options));
    EXPECT_FALSE(manager.HasOwnHost());
    EXPECT_EQ("int0=>MUX-IP=>int0=>shim=>Null", HookupNames(manager.GetInternalRouterLayer()));

    // The tunnel takes [KTUN]'s settings and the unit's own satellite address and mask
    // from [SAT0_1], over any [KTUN] gives.
    options.SetValue("KTUN", "max_tx_queue", "7");
    options.SetValue("KTUN", "address", "169.254.9.9");
    options.SetValue("SAT0_1", "address", "10.9.0.1");
    ASSERT_TRUE(manager.Reload(&options));
    // [SAT0_1] has no mask yet, and the tunnel is told so and not given a made-up one. After the
    // mask is added, the next reload passes all three values.
    EXPECT_EQ("10.9.0.1 (none) 7", tunnel->loaded);
    options.SetValue("SAT0_1", "netmask", "255.255.255.0");
    ASSERT_TRUE(manager.Reload(&options));
    EXPECT_EQ("10.9.0.1 255.255.255.0 7", tunnel->loaded);
    EXPECT_TRUE(manager.HasOwnHost());
    // Towards the host: int0 shim -> turnaround B -> tunnel; from the host: tunnel ->
    // turnaround A -> int0 shim.
    EXPECT_EQ("int0=>MUX-IP=>int0=>shim=>QenvorFilterTrampoline",
              HookupNames(manager.GetInternalRouterLayer()));
    // The upward chain starts at the tunnel's lower neighbour. The two directions pass through
    // different turnaround objects, though both print the same name.
    EXPECT_EQ("int0<=MUX-IP<=int0<=shim<=QenvorFilterTrampoline", HookupNames(*tunnel->GetLower()));
    EXPECT_EQ(&manager.GetInternalColumn().shim, tunnel->GetLower()->GetUpper());
    // A packet sent down the internal column has to come out at the tunnel, which shows that the
    // links checked above also carry traffic and not just names.
    EXPECT_TRUE(manager.GetInternalColumn().ip.PushDown(BufferWith(Ipv4Packet(17, 8, 1024, 53))));
    EXPECT_EQ(1, tunnel->received);

    // Without [SAT0_1] again, the host is unhooked.
    options.DeleteGroup("SAT0_1");
    ASSERT_TRUE(manager.Reload(&options));
    EXPECT_FALSE(manager.HasOwnHost());
    // The chain must end in Null again as it did before the group was there; a leftover link would
    // still send packets to the host.
    EXPECT_EQ("int0=>MUX-IP=>int0=>shim=>Null", HookupNames(manager.GetInternalRouterLayer()));

    // A tunnel that cannot be set up fails the reload.
    manager.SetTunnel(new RecordingTunnel(false));
    options.SetValue("SAT0_1", "address", "10.9.0.1");
    TakePrinted();
    EXPECT_FALSE(manager.Reload(&options));
    EXPECT_NE(std::string::npos, TakePrinted().find("Unable to setup ktup\n"));
    EXPECT_FALSE(manager.HasOwnHost());
    manager.Shutdown();
}

TEST_F(SorvikStackMgrTest, TheCoreGroupChoosesTheRouteTableKind)
{
    SorvikStackMgr manager(&m_keeper);
    // The value is compared with its case, so "Trie" is not taken for "trie". A missing key means
    // tries.
    struct Case {
        const char* type;  // null: no key
        bool tries;
    } cases[] = {{nullptr, true}, {"trie", true}, {"list", false}, {"Trie", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type ? c.type : "(absent)");
        // A fresh copy of the file's options per row, so the row without the key does not see the
        // type of another one.
        Options options(m_file_options);
        if (c.type)
            options.SetValue("CORE", "type", c.type);
        ASSERT_TRUE(manager.Reload(&options));
        // The setting applies to tables made from then on and is process-wide, so it is read
        // through a static function and not from the manager.
        EXPECT_EQ(c.tries, Router::NewTablesAreTries());
    }
    manager.Shutdown();
}

// A change of stack resets the process-wide parameters before it loads the new options:
// whatever an earlier stack set, a key the new options leave out reads its default again.
// The same holds for the time service and the route table settings that the reload reads.
TEST_F(SorvikStackMgrTest, ChangeStackReturnsWhatTheOptionsLeaveOutToItsDefault)
{
    // One parameter with the value an earlier stack sets and the default expected afterwards. For
    // example, debug_level is set to "7", reads 7, and must read 3 after a change of stack that
    // does not mention it.
    struct Entry {
        const char* group;
        const char* key;
        const char* set;     // the earlier stack's value
        // Kept beside the text so that the first pass can show the value really took effect.
        // Without that, a parameter that ignored its option would seem to have been reset
        // correctly.
        long value;          // as read back
        long default_value;  // after the change of stack without the key
    };
    const Entry entries[] = {
        {"GLOBAL", "debug_level", "7", 7, 3},
        {"GLOBAL", "initial_mssg_bufs", "1000", 1000, 30000},
        {"GLOBAL", "max_mssg_bufs", "2000", 2000, 300000},
        {"GLOBAL", "pp_id", "4", 4, 0},
        {"GLOBAL", "app_id", "5", 5, 0},
        {"GLOBAL", "blade_id", "6", 6, 0},
        {"GLOBAL", "SIGPIPE_count", "8", 8, 0},
        {"GLOBAL", "num_of_rmts_reload_per_call", "9", 9, 1},
        {"GLOBAL", "pp_distributor_flush_timeout", "10", 10, 0},
        {"GLOBAL", "remote_distributor_flush_timeout", "11", 11, 0},
        {"SECURITY", "sorvik_console_from_localhost_only", "1", 1, 0},
        {"SPOOF", "spoof_debug_level", "2", 2, 0},
        {"SPOOF", "spoof_passthru", "1", 1, 0},
        {"SPOOF", "spoof_timeout", "6", 6, 5},
        {"SPOOF", "spoof_oos_buffer_size", "1000", 1000, 32240},
        {"SPOOF", "spoof_window_size_shift", "5", 5, 4},
        {"SPOOF", "spoof_inactivity_secs", "30", 30, 300},
        {"SPOOF", "spoof_inact_timeout_ack_count", "10", 10, 100},
        {"SPOOF", "spoof_compression_on", "0", 0, 1},
        {"SPOOF", "spoof_compression_threshold", "600", 600, 6000},
        {"SPOOF", "spoof_max_compression_fail", "6", 6, 5},
        {"SPOOF", "spoof_max_compression_sessions", "7", 7, 5},
        {"TUNNEL", "tunnel_port", "1302", 1302, 1301},
        {"TUNNEL", "max_tunnels_per_hdlc_message", "11", 11, 10},
        {"TUNNEL", "max_rmts_per_hdlc_message", "101", 101, 100},
        {"LL", "ll_tx_window", "512", 512, 1024},
        {"LL", "ll_rx_window", "256", 256, 1024},
        {"LL", "ll_t1_timeout", "4001", 4001, 4000},
        {"LL", "ll_t2_timeout", "1001", 1001, 1000},
        {"LL", "ll_t3_timeout", "5001", 5001, 5000},
        {"LL", "ll_t4_timeout", "1501", 1501, 1500},
        {"LL", "ll_t1_retry_limit", "6", 6, 5},
        {"PAD", "pad_tdma_payload", "403", 403, 402},
        {"MOBILE", "is_mobile", "1", 1, 0},
        {"TELNET", "telnet_negotiation_mode", "2", 2, 0},
    };
    const char* const passwords[] = {"password", "admin_password", "os_password"};
    const char* const hash = "$cvn2$abcdef$0123456789012345678901234567";

    // Gives null for an unknown group instead of failing, and the loops check the pointer before
    // using it. The lookup is repeated for each check, so no pointer is held across the change of
    // stack.
    auto value = [](const char* group, const char* key) -> const ParamValue* {
        ParamSet* set = GetGlobalParams().FindSet(group);
        return set ? set->GetValue(key) : nullptr;
    };

    SorvikStackMgr manager(&m_keeper);
    Options earlier(m_file_options);
    for (const Entry& e : entries)
        earlier.SetValue(e.group, e.key, e.set);
    for (const char* key : passwords)
        earlier.SetValue("SECURITY", key, hash);
    earlier.SetValue("NET_TIME_SERVICE", "option", "2");
    earlier.SetValue("NET_TIME_SERVICE", "net_time_force_heartbeat", "0");
    earlier.SetValue("CORE", "type", "list");
    earlier.SetValue("CORE", "log", "enable");
    // The first change of stack establishes the non-default values. The checks up to the next
    // ChangeStack are the precondition of the actual test.
    ASSERT_TRUE(manager.ChangeStack(&earlier, &m_file_options));
    for (const Entry& e : entries) {
        SCOPED_TRACE(std::string(e.group) + " " + e.key);
        const ParamValue* v = value(e.group, e.key);
        ASSERT_NE(nullptr, v);
        EXPECT_EQ(e.value, v->GetInteger());
    }
    for (const char* key : passwords)
        EXPECT_STREQ(hash, value("SECURITY", key)->GetText()) << key;
    ASSERT_NE(nullptr, manager.GetTimeOfDay());
    EXPECT_EQ(2u, manager.GetTimeOfDay()->GetOption());
    EXPECT_FALSE(manager.GetTimeOfDay()->GetForceHeartbeat());
    EXPECT_FALSE(Router::NewTablesAreTries());
    EXPECT_TRUE(Router::NewTablesLog());

    // The next stack's options name none of them (the query responder keeps a port of
    // its own).
    Options later;
    later.SetValue("UDP_MNC", "listen_sockaddr", "INET;127.0.0.1;0");
    ASSERT_TRUE(manager.ChangeStack(&later, &later));
    for (const Entry& e : entries) {
        SCOPED_TRACE(std::string(e.group) + " " + e.key);
        const ParamValue* v = value(e.group, e.key);
        ASSERT_NE(nullptr, v);
        // The reset has to bring back an integer and not merely a text that reads as the same
        // number.
        EXPECT_EQ(kParamInteger, v->GetType());
        EXPECT_EQ(e.default_value, v->GetInteger());
    }
    for (const char* key : passwords) {
        const ParamValue* v = value("SECURITY", key);
        ASSERT_NE(nullptr, v);
        // A password left out goes back to the default hash, not to an empty text or to the
        // earlier stack's hash.
        EXPECT_STREQ(SORVIK_DEFAULT_PASSWORD_HASH, v->GetText()) << key;
    }
    // These settings are held outside the parameter sets, by the time service and by the route
    // tables. They have to return to option 1, forced heartbeat, tries and no log.
    EXPECT_EQ(1u, manager.GetTimeOfDay()->GetOption());
    EXPECT_TRUE(manager.GetTimeOfDay()->GetForceHeartbeat());
    EXPECT_TRUE(Router::NewTablesAreTries());
    EXPECT_FALSE(Router::NewTablesLog());
    manager.Shutdown();
}

TEST_F(SorvikStackMgrTest, LoadFpgasRunsTheScriptWithOneWordPerValue)
{
    ASSERT_EQ(0, mkdir(BoardPath("usr").c_str(), 0755));
    ASSERT_EQ(0, mkdir(BoardPath("usr/sbin").c_str(), 0755));
    std::string words = BoardPath("var/run/words");
    std::string script =
        WriteBoardFile("usr/sbin/load_fpgas_remote.sh",
                       "#!/bin/sh\nfor w in \"$@\"; do echo \"$w\"; done > " + words +
                           "\n[ \"$8\" != fail ] || { echo bad; exit 3; }\n");
    ASSERT_EQ(0, chmod(script.c_str(), 0755));
    struct Case {
        // The words in order are mesh, transmit modulation, receive modulation, one further value,
        // receive FEC rate, receive spreading, transmit spreading, product mode, use of mmap, load
        // flag and upstream kind. In the mesh row, tx_modtype 2 lands in the second word and
        // rx_fecrate 7 in the fifth.
        const char* what;
        std::vector<std::pair<std::string, std::string>> keys;  // "GROUP.key", value
        const char* expected;
    } cases[] = {
        {"defaults", {}, "nomesh 0 0 0 0 ss_disable tx_ss_disable corvane_scpc 1 x corvane_tdma"},
        {"mesh, types and rates",
         {{"OPTIONS_FILE.is_mesh", "1"},
          {"MODEM_PARAMETERS.tx_modtype", "2"},
          {"MODEM_PARAMETERS.rx_fecrate", "7"},
          {"OPTIONS_FILE.product_mode", "dvbs2"},
          {"RX1.use_mmap", "0"},
          {"cause_problems.fpga_load_flag", "force"}},
         "mesh 2 0 0 7 ss_disable tx_ss_disable dvbs2 0 force corvane_tdma"},
        {"legacy is scpc",
         {{"OPTIONS_FILE.product_mode", "legacy"}},
         "nomesh 0 0 0 0 ss_disable tx_ss_disable corvane_scpc 1 x corvane_tdma"},
        {"spreading factor",
         {{"MODEM_PARAMETERS.rx_spreading_factor", "4"},
          {"MODEM_PARAMETERS.tx_spreading_factor", "2"}},
         "nomesh 0 0 0 0 ss_enable tx_ss_enable corvane_scpc 1 x corvane_tdma"},
        {"enable at factor 1",
         {{"MODEM_PARAMETERS.rx_spread_enable", "1"}, {"MODEM_PARAMETERS.tx_spread_enable", "0"}},
         "nomesh 0 0 0 0 ss_enable tx_ss_disable corvane_scpc 1 x corvane_tdma"},
        {"receive type 3 never spreads",
         {{"MODEM_PARAMETERS.rx_modtype", "3"},
          {"MODEM_PARAMETERS.rx_spreading_factor", "4"},
          {"MODEM_PARAMETERS.rx_spread_enable", "1"}},
         "nomesh 0 3 0 0 ss_disable tx_ss_disable corvane_scpc 1 x corvane_tdma"},
        {"a value is one word",
         {{"OPTIONS_FILE.product_mode", "; touch x"}},
         "nomesh 0 0 0 0 ss_disable tx_ss_disable ; touch x 1 x corvane_tdma"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SorvikStackMgr manager(&m_keeper);
        Options options;
        for (const auto& key : c.keys) {
            // Splits at the first dot: "RX1.use_mmap" becomes group "RX1" and key "use_mmap".
            size_t dot = key.first.find('.');
            options.SetValue(key.first.substr(0, dot).c_str(), key.first.substr(dot + 1).c_str(),
                             key.second.c_str());
        }
        ASSERT_TRUE(manager.ChangeStack(&options, &options));
        ASSERT_TRUE(manager.LoadFpgas());
        std::string got = Read(words);
        // Turns the one-word-per-line record into a line that can be compared. The last newline
        // also becomes a space, which is why a space is added to the expected text.
        for (char& ch : got)
            if (ch == '\n')
                ch = ' ';
        EXPECT_EQ(std::string(c.expected) + " ", got);
        // Removed after each row, so a load that did not run the script cannot pass on the words
        // of the row before.
        unlink(words.c_str());
    }
    // "; touch x" stayed one word: no file x was made.
    EXPECT_NE(0, access(BoardPath("var/run/x").c_str(), F_OK));
    EXPECT_NE(0, access("x", F_OK));

    SorvikStackMgr manager(&m_keeper);
    Options options;
    // Makes the script fail through its eighth word. LoadFpgas must then return false and put the
    // script's output, "bad", into its message.
    options.SetValue("OPTIONS_FILE", "product_mode", "fail");
    ASSERT_TRUE(manager.ChangeStack(&options, &options));
    TakePrinted();
    EXPECT_FALSE(manager.LoadFpgas());
    EXPECT_NE(std::string::npos, TakePrinted().find("Failed to load FPGA's: bad\n"));
}

// The remote managers' loads: the last word is theirs, and the TDMA one prints its line.
class FpgaLoadMgr : public SorvikStackMgr {
public:
    using SorvikStackMgr::RunFpgaLoad;
    using SorvikStackMgr::SorvikStackMgr;
};

TEST_F(SorvikStackMgrTest, FpgaLoadOfARemoteNamesItsUpstreamKind)
{
    ASSERT_EQ(0, mkdir(BoardPath("usr").c_str(), 0755));
    ASSERT_EQ(0, mkdir(BoardPath("usr/sbin").c_str(), 0755));
    std::string words = BoardPath("var/run/words");
    std::string script =
        WriteBoardFile("usr/sbin/load_fpgas_remote.sh", "#!/bin/sh\necho \"$@\" > " + words + "\n");
    ASSERT_EQ(0, chmod(script.c_str(), 0755));
    FpgaLoadMgr manager(&m_keeper);
    Options options;
    options.SetValue("OPTIONS_FILE", "product_mode", "dvbs2");
    ASSERT_TRUE(manager.ChangeStack(&options, &options));
    TakePrinted();
    // The first argument becomes the script's last word, and the second decides whether the
    // command line is printed. The other words come from the options: the product mode set above
    // and defaults for the rest.
    ASSERT_TRUE(manager.RunFpgaLoad("corvane_tdma", true));
    EXPECT_EQ("/usr/sbin/load_fpgas_remote.sh nomesh 0 0 0 0 ss_disable tx_ss_disable dvbs2 1 x "
              "corvane_tdma\n",
              TakePrinted());
    EXPECT_EQ("nomesh 0 0 0 0 ss_disable tx_ss_disable dvbs2 1 x corvane_tdma\n", Read(words));
    ASSERT_TRUE(manager.RunFpgaLoad("corvane_scpc", false));
    // The earlier output was taken by the check above, so an empty text here means that this load
    // printed nothing.
    EXPECT_EQ("", TakePrinted());
    EXPECT_EQ("nomesh 0 0 0 0 ss_disable tx_ss_disable dvbs2 1 x corvane_scpc\n", Read(words));
}

TEST_F(SorvikStackMgrTest, OptionsPackagesZeroizeAndTheFpgaList)
{
    SorvikStackMgr manager(&m_keeper);
    // The package is a complete options tree that replaces the file's content. The running tree is
    // left alone, so the new port takes effect at a later start.
    Options package;
    package.SetValue("CONSOLE", "listen_port", "99");
    bool written = false;
    manager.OnRxOptionsPackage(&package, &written);
    EXPECT_TRUE(written);
    EXPECT_NE(std::string::npos, Read(m_file).find("listen_port = 99"));
    EXPECT_EQ(nullptr, SorvikStackMgr::GetOptions(&manager, false)->GetGroup("CONSOLE"))
        << "the stack is not reloaded";

    // An empty list gives an empty text; two images give "name:version" pairs joined by ", ",
    // without a separator at the end.
    EXPECT_STREQ("", manager.GetFpgaVersions().Text());
    manager.GetFpgaImages().push_back({string("tx"), string("1.2")});
    manager.GetFpgaImages().push_back({string("rx"), string("3.4")});
    EXPECT_STREQ("tx:1.2, rx:3.4", manager.GetFpgaVersions().Text());

    // A backup next to the options file holds the same kind of settings. Zeroize has to remove
    // both files and empty the running tree, where a password has just been set.
    WriteBoardFile("etc/corvane/sorvik/sorvik.opt.bak", "[A]\nb = c\n");
    SorvikStackMgr::GetOptions(&manager, false)->SetValue("SECURITY", "password", "secret");
    manager.Zeroize();
    EXPECT_EQ(0, SorvikStackMgr::GetOptions(&manager, false)->GetGroupCount());
    EXPECT_NE(0, access(m_file.c_str(), F_OK));
    EXPECT_NE(0, access(BoardPath("etc/corvane/sorvik/sorvik.opt.bak").c_str(), F_OK));

    // A package that cannot be written says so.
    ASSERT_EQ(0, chmod(BoardPath("etc/corvane/sorvik").c_str(), 0500));
    manager.OnRxOptionsPackage(&package, &written);
    // Restored before the checks, so that the directory can be changed again whatever they find.
    ASSERT_EQ(0, chmod(BoardPath("etc/corvane/sorvik").c_str(), 0755));
    // Root is not bound by the directory's mode: the write would succeed for it, so the failure
    // can be checked for other users only.
    if (geteuid() != 0) {
        EXPECT_FALSE(written);
        EXPECT_NE(std::string::npos,
                  TakePrinted().find(
                      "SorvikStackMgr::OnRxOptionsPackage FAILED to write options to disk\n"));
    }
}

}  // namespace
}  // namespace Corvane
