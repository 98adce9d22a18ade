// The real program on the simulated board, in this process: a remote stack whose reload
// fails goes (the manager is destroyed) and recovery starts; a run that ends in the FIPS
// error state shuts the stack down and keeps the console. In both states every command of
// the live console tree is run, bare and with "stats": none may reach an object that is
// gone (the sanitizer build reports it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sched.h>
#include <unistd.h>
#include <vector>

#include "config/BoardInfo.h"
#include "config/GlobalParams.h"
#include "console/Command.h"
#include "control/ControlServices.h"
#include "control/ErrorState.h"
#include "control/Program.h"
#include "control/ProgramPieces.h"
#include "control/SorvikStackMgr.h"
#include "control/Startup.h"
#include "control/TelnetConsole.h"
#include "control/test/ConsoleWalk.h"
#include "crypto/core/FipsMode.h"
#include "hw/BoardCtrl.h"
#include "hw/carrier/CarrierGroup.h"
#include "hw/MdmCtrl.h"
#include "runtime/EventLoop.h"
#include "runtime/Print.h"
#include "runtime/test/TempDir.h"
#include "sim/chips/BoardChips.h"
#include "sim/eeprom/SimEeprom.h"
#include "sim/fpga/SimulatedFpgaBoard.h"

namespace Corvane {
namespace {

// A loopback TCP port that nothing listens on just now.
int FreePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

// Stops the event loop when it expires.
class LoopStop : public Timer::Oneshot {
public:
    LoopStop() : Oneshot("test-loop-stop") {}
    void OnTimeout(uint32_t) override { MainEventLoop()->m_stop = 1; }
};

// Runs the real event loop for a while on the manager's timers: what the state's timers and
// sockets do runs too.
void RunLoopFor(Timer::Manager* manager, uint32_t ms)
{
    LoopStop stop;
    stop.SetManager(manager);
    stop.Start(ms);
    MainEventLoop()->m_stop = 0;
    MainEventLoop()->Run();
    stop.Deactivate();
    stop.SetManager(nullptr);
    MainEventLoop()->m_stop = 0;
}

// The base services, with the event loop's run replaced by the test's action.
class WalkingServices : public ControlServices {
public:
    void RunMainLoop() override
    {
        ++loops;
        if (in_loop)
            in_loop(loops);
    }
    int loops = 0;
    std::function<void(int)> in_loop;
};

// The program sets the LAN port's address and routes: the test process moves into a network
// namespace of its own first, with the board's LAN port "ixp1" (one end of a veth pair), so
// that nothing of the host's network changes. False (nothing changed) without the right to.
bool InPrivateNetwork()
{
    static int state = -1;
    if (state < 0) {
        state = 0;
        if (geteuid() == 0 && unshare(CLONE_NEWNET) == 0)
            state = system("ip link set lo up && ip link add ixp1 type veth peer name ixp1-peer"
                           " && ip link set ixp1 up && ip link set ixp1-peer up") == 0;
    }
    return state == 1;
}

// What main registers before it runs the program, once for the process.
void RegisterProgramPieces()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    InstallProgramPieces();
}

class ProgramLifetimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!InPrivateNetwork())
            GTEST_SKIP() << "needs root for a network namespace of its own";
        m_running = true;
        const char* source = getenv("SORVIK_SOURCE_DIR");
        ASSERT_NE(nullptr, source) << "ctest sets SORVIK_SOURCE_DIR";
        std::string lay = std::string(source) + "/tools/lay-board " + m_root.Path() + " >/dev/null";
        ASSERT_EQ(0, system(lay.c_str()));
        ASSERT_NE(nullptr, getcwd(m_cwd, sizeof m_cwd));
        setenv("SORVIK_SYSROOT", m_root.Path().c_str(), 1);
        unsetenv("CORVANE_ROOT");
        ASSERT_TRUE(InstallSimulatedFpgaBoard());
        ASSERT_TRUE(InstallSimulatedEeproms());
        ASSERT_TRUE(InstallSimulatedChips());
        RegisterProgramPieces();
        m_old_services = SetServices(&m_services);
        SetFipsMode(false);
        SetFipsErrorState(false);
    }
    void TearDown() override
    {
        if (!m_running)
            return;
        DeleteTelnetConsoleServer();
        SorvikStackMgr* manager = GetCurrentStackMgr();
        SetCurrentStackMgr(nullptr);
        delete manager;
        // A run that ends in recovery keeps the modem control, whose devices hold the run's
        // options: the process would end here, the next test needs a board of its own.
        CarrierGroup::DestroyInstance();
        while (MdmCtrl* modem = MdmCtrl::Instance())
            modem->Release();
        while (BoardCtrl* board = BoardCtrl::Instance())
            board->Release();
        Console::ResetCommandTree();
        SetServices(m_old_services);
        SetFipsMode(false);
        SetFipsErrorState(false);
        UninstallSimulatedChips();
        UninstallSimulatedEeproms();
        ResetSimulatedFpgaBoard();
        GetGlobalParams().ResetAll();
        MainEventLoop()->m_stop = 0;
        ForgetBoardInfo();
        EXPECT_EQ(0, chdir(m_cwd));
        unsetenv("SORVIK_SYSROOT");
    }

    // Runs the program on the board's options with the stack's groups; the console and the
    // management server listen on ports of the system's choosing.
    int RunProgram(const std::string& stack)
    {
        std::ifstream in(m_root / "etc/corvane/sorvik/sorvik.opt");
        std::string options((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        options = options.substr(0, options.find("[OPTIONS_FILE]"));
        m_root.Write("etc/corvane/sorvik/sorvik.opt",
                     options + stack + "\n[CONSOLE]\nlisten_port = 0\n[NMS]\n" +
                         "tls_mnc_server_port = " + std::to_string(FreePort()) + "\n");
        CommandLine line;
        memset(line.options_path, 0, sizeof line.options_path);
        strncpy(line.options_path, "/etc/corvane/sorvik/sorvik.opt", sizeof line.options_path - 1);
        line.foreground = true;
        SetForeground(true);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        int status;
        {
            Program program(line);
            status = program.Run();
        }
        m_printed = ::testing::internal::GetCapturedStdout();
        m_printed += ::testing::internal::GetCapturedStderr();
        return status;
    }

    TempDir m_root;
    WalkingServices m_services;
    ControlServices* m_old_services = nullptr;
    std::string m_printed;
    char m_cwd[4096];
    bool m_running = false;
};

const char kTdmaRemote[] =
    "[OPTIONS_FILE]\nmodem_type = Remote\nproduct_mode = dvbs2\n"
    "[cause_problems]\nallow_invalid_config = 1\n"
    "[ETH0]\ninterface = ixp1\naddress = 192.168.0.1\nnetmask = 255.255.255.0\n";

TEST_F(ProgramLifetimeTest, AfterAFailedReloadRecoveryRunsEveryCommandOfTheLiveTree)
{
    std::vector<std::string> states;
    int lines = 0;
    m_services.in_loop = [&](int) {
        states.push_back(GetCurrentStackMgr() ? "manager" : "none");
        ASSERT_NE(nullptr, GetCurrentStackMgr());
        RunLoopFor(GetCurrentStackMgr(), 300);
        lines = testing_support::WalkConsole();
        RunLoopFor(GetCurrentStackMgr(), 300);
    };
    // VR 0's group first, so the default distributor reloads; the next VR group has no id.
    const std::string broken = std::string(kTdmaRemote) + "[UPSTREAM_VR_0]\nvirtual_remote_id = 0\n"
                                                          "[UPSTREAM_VR_1]\nvirtual_remote_id = 1\n"
                                                          "[UPSTREAM_VR_2]\nis_mesh = 0\n";
    EXPECT_EQ(1, RunProgram(broken));
    EXPECT_NE(std::string::npos, m_printed.find("failed to reload stack config")) << m_printed;
    EXPECT_NE(std::string::npos, m_printed.find("Recovery Mode Enterred")) << m_printed;
    EXPECT_EQ(1, m_services.loops) << m_printed;
    EXPECT_EQ(std::vector<std::string>{"manager"}, states);
    EXPECT_GT(lines, 20);
}

// With TRANSEC on, recovery goes straight into the error state: the console and its tree stay
// as the destroyed manager left them, and the commands usable in the error state run.
TEST_F(ProgramLifetimeTest, AFailedReloadWithTransecLeadsIntoTheErrorStateWithTheTreeLeft)
{
    std::vector<int> lines;
    m_services.in_loop = [&](int) { lines.push_back(testing_support::WalkConsole()); };
    const std::string broken = std::string(kTdmaRemote) + "[TRANSEC]\nenc_flag = 1\n"
                                                          "[UPSTREAM_VR_0]\nvirtual_remote_id = 0\n"
                                                          "[UPSTREAM_VR_2]\nis_mesh = 0\n";
    EXPECT_EQ(1, RunProgram(broken));
    EXPECT_NE(std::string::npos, m_printed.find("Recovery Mode Enterred")) << m_printed;
    EXPECT_NE(std::string::npos,
              m_printed.find("Reason to enter Error State:   can't reload stack"))
        << m_printed;
    ASSERT_EQ(1u, lines.size()) << m_printed;
    EXPECT_GT(lines[0], 20);
}

TEST_F(ProgramLifetimeTest, AfterShuttingDownIntoTheErrorStateEveryCommandOfTheLiveTreeRuns)
{
    std::vector<int> lines;
    m_services.in_loop = [&](int loop) {
        // The running stack's timers run a while (the error state's manager is not at hand).
        if (loop == 1)
            RunLoopFor(GetCurrentStackMgr(), 300);
        lines.push_back(testing_support::WalkConsole());
        // An error while the stack runs: the shutdown leads into the error state.
        if (loop == 1)
            SetFipsErrorState(true);
    };
    EXPECT_EQ(0, RunProgram(kTdmaRemote));
    EXPECT_NE(std::string::npos, m_printed.find("Entering ErrorState")) << m_printed;
    ASSERT_EQ(2u, lines.size()) << m_printed;
    EXPECT_GT(lines[0], 20);
    EXPECT_GT(lines[1], 20);
}

}  // namespace
}  // namespace Corvane
