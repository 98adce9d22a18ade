// switch_lan_host: the LAN control of the program on the simulated board, for integration
// tests until the remote stack builds it. On the board named by SORVIK_SYSROOT it reads the
// options (/etc/corvane/sorvik/sorvik.opt) and the board identity, puts the board's MII
// interfaces (/var/sim/mii.opt) behind the MII seam, builds the LAN control as the stack
// does (the board's model and [ETH0] choose a port or a switch control, its interface and
// its count), calls Init and, when that succeeded, Reload; prints
// "Interface: %s, PhyCount: %d\n" and serves the telnet console on [CONSOLE] listen_port
// (127.0.0.1 only) until SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "config/BoardIdentity.h"
#include "config/BoardInfo.h"
#include "config/GlobalParams.h"
#include "config/Options.h"
#include "console/ConsoleServer.h"
#include "runtime/EventLoop.h"
#include "runtime/MiiRegisterTable.h"
#include "runtime/SystemRoot.h"
#include "sim/smi/SmiBoardMii.h"
#include "switch/EthCtrl.h"

using namespace Corvane;

namespace {

void OnStop(int)
{
    MainEventLoop()->m_stop = 1;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int main()
{
    if (!HasSystemRoot()) {
        fprintf(stderr, "switch_lan_host: SORVIK_SYSROOT names no board\n");
        return 1;
    }
    MainEventLoop();
    signal(SIGTERM, OnStop);
    signal(SIGINT, OnStop);
    signal(SIGPIPE, SIG_IGN);

    Options options;
    if (!options.Parse(ReadText(SystemPath("/etc/corvane/sorvik/sorvik.opt")).c_str(), false)) {
        fprintf(stderr, "switch_lan_host: unreadable options: %s\n",
                options.GetError() ? options.GetError() : "");
        return 1;
    }
    GetGlobalParams().Load(&options);
    if (!LoadBoardIdentity()) {
        fprintf(stderr, "switch_lan_host: no board identity\n");
        return 1;
    }
    GetBoardInfo(&options);

    SmiBoardMii board(SimulatedMii());
    std::string error;
    if (!board.Install(SystemPath("/var/sim/mii.opt").c_str(), &error)) {
        fprintf(stderr, "switch_lan_host: %s\n", error.c_str());
        return 1;
    }

    char lanDevice[32];
    GetLanDeviceName(lanDevice, sizeof lanDevice);
    Marvell::LanControlChoice choice =
        Marvell::ChooseLanControl(options, UsesIxp1ForLan(), lanDevice, GetSwitchPortCount());
    std::unique_ptr<Marvell::EthCtrl> control = Marvell::MakeLanControl(choice);
    if (control->Init())
        control->Reload(options);
    printf("Interface: %s, PhyCount: %d\n", choice.interface.c_str(), choice.phyCount);
    fflush(stdout);

    int port = 23;
    GetOptionInt(options.GetGroup("CONSOLE"), "listen_port", &port, 23);
    TelnetConsoleServer server;
    if (port < 0 || port > 65535 || !server.Init(static_cast<uint16_t>(port))) {
        fprintf(stderr, "switch_lan_host: cannot listen on %d\n", port);
        return 1;
    }
    MainEventLoop()->Run();
    control.reset();
    return 0;
}
