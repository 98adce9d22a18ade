// sorvik: the program's entry. It reads the command line, prepares the process (signals,
// syslog, single instance, tick, event loop, buffer pool), loads the options and the board
// identity, brings up the stack manager and the telnet console, registers the console's
// general commands and runs the event loop until something stops it (a signal, the console's
// "TERMINATE"); then it shuts down in order.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <strings.h>
#include <unistd.h>

#include "config/BoardIdentity.h"
#include "config/BoardInfo.h"
#include "config/FileOptions.h"
#include "config/GlobalParams.h"
#include "config/Options.h"
#include "config/PVDID.h"
#include "console/BuildInfo.h"
#include "console/BuiltinCommands.h"
#include "control/SorvikStackMgr.h"
#include "control/TelnetConsole.h"
#include "messages/MssgBuf.h"
#include "runtime/EventLoop.h"
#include "runtime/Print.h"
#include "runtime/ProcessFinder.h"
#include "runtime/Syslog.h"
#include "runtime/SystemRoot.h"
#include "runtime/Tick.h"

using namespace Corvane;

namespace {

const char kDefaultOptionsPath[] = "/etc/corvane/sorvik/sorvik.opt";
const char kDefaultRoot[] = "/etc/corvane/sorvik";
const char kUsage[] =
    "usage:\n\tsorvik [debug]\n\tsorvik recovery(Enter Recovery state directly)\n"
    "\tsorvik --help \n\tsorvik -cfg <config file path with name> \n\tsorvik --version\n\n"
    "\tdebug: dont run as daemon";
constexpr size_t kOptionsPathSize = 128;

struct CommandLine {
    char options_path[kOptionsPathSize];
    bool foreground = false;
    bool recovery = false;
    bool realtime = false;
};

// What the command line asks for besides starting.
enum class Action { Start, Version, Usage };

EventLoop* volatile s_loop = nullptr;
volatile sig_atomic_t s_signalled = 0;

// SIGTERM and SIGINT: the first stops the event loop at the end of its pass, the second
// aborts. Only async-signal-safe calls.
void OnStopSignal(int signal)
{
    char text[32] = "receive signal ";
    size_t n = strlen(text);
    char digits[12];
    int d = 0;
    unsigned value = static_cast<unsigned>(signal);
    do {
        digits[d++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value && d < 11);
    while (d > 0)
        text[n++] = digits[--d];
    text[n++] = '\n';
    ssize_t ignored = write(STDOUT_FILENO, text, n);
    (void)ignored;
    if (s_signalled)
        abort();
    s_signalled = 1;
    if (s_loop)
        s_loop->m_stop = 1;
}

// A write to a closed socket then fails with EPIPE instead of ending the process; a handler
// rather than SIG_IGN, so that programs the console starts get the default back.
void OnBrokenPipe(int)
{
}

void InstallSignalHandlers()
{
    s_loop = MainEventLoop();
    struct sigaction action;
    memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnStopSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = OnBrokenPipe;
    sigaction(SIGPIPE, &action, nullptr);
}

Action ReadCommandLine(int argc, char** argv, CommandLine& line)
{
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (strcasecmp(word, "debug") == 0) {
            line.foreground = true;
        } else if (strcasecmp(word, "recovery") == 0) {
            line.recovery = true;
        } else if (strcasecmp(word, "realtime") == 0) {
            line.realtime = true;
        } else if (strcasecmp(word, "-cfg") == 0 && i + 1 < argc) {
            memset(line.options_path, 0, sizeof line.options_path);
            strncpy(line.options_path, argv[++i], sizeof line.options_path - 1);
        } else if (strcasecmp(word, "--version") == 0) {
            return Action::Version;
        } else {
            return Action::Usage;  // also -cfg without its path
        }
    }
    return Action::Start;
}

void PrintVersion()
{
    Print("Code Version: %s\n", GetSoftwareVersion().Text());
    Print("Build Comment: %s\n", GetBuildComment());
    Print("Build Label: %s\n", GetBuildLabel());
    Print("~~~~~~~~\n%s\n~~~~~~~~\n", GetBuildInfo());
}

void SwitchToRealtime()
{
    struct sched_param param;
    memset(&param, 0, sizeof param);
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (sched_setscheduler(0, SCHED_FIFO, &param) != 0)
        perror("sched_setscheduler");
}

int Run(CommandLine& line)
{
    OpenSyslog("sorvik");
    if (FindOtherInstance("sorvik") != 0) {
        PrintLevel(0, "Sorvik declining to start while another sorvik is running...\n");
        return 1;
    }
    fflush(stderr);
    InitTick(0);

    MainEventLoop()->Init(false);
    GetGlobalParams().ResetAll();
    GetGlobalStats().ResetAll();
    MssgBuf::grow(MssgBuf::kInitialBlock);
    fflush(stderr);

    if (!getenv("CORVANE_ROOT"))
        setenv("CORVANE_ROOT", kDefaultRoot, 1);

    // The options file, on the board's file system.
    std::string options_file = SystemPath(line.options_path);
    if (access(options_file.c_str(), R_OK) != 0) {
        Print("Cannot access config file %s: %s.\n", line.options_path, strerror(errno));
        return 1;
    }
    FileOptions file_options;
    if (!file_options.Load(options_file.c_str(), true)) {
        const char* error = file_options.GetError();
        Print("Failed to load config file %s!:%s\n", line.options_path, error ? error : "");
        return 1;
    }
    Options merged(file_options);

    if (!LoadBoardIdentity()) {
        Print("Failed to get board-info\n");
        return 1;
    }
    SetDeviceDID(PVDID(GetSerialNumber(), GetModelNumber()));
    GetBoardInfo(&merged);

    if (line.recovery) {
        // There is no recovery state to enter yet: the start ends as a failed one would.
        PrintLevel(0, "Recovery state not available: %s\n", "Start sorvik in recovery stack");
        return 1;
    }

    // The stack manager resets and loads the parameter tables before the console starts:
    // the login reads the SECURITY passwords, the server the localhost-only flag.
    SorvikStackMgr* manager = new SorvikStackMgr();
    manager->Init(file_options, merged);

    if (!InitTelnetConsole(&merged, "Sorvik")) {
        PrintLevel(0, "InitTelnetConsole call failed");
        delete manager;
        return 1;
    }

    CloseSyslog();
    RegisterResourceCommands(GetResourceCommandsFlag(), true);
    OpenSyslog("sorvik");

    if (line.realtime)
        SwitchToRealtime();
    if (!line.foreground && daemon(1, 0) != 0)
        Print("daemon: %s\n", strerror(errno));

    MainEventLoop()->Run();

    Print("Shut down\n");
    manager->Shutdown();
    PrintLevel(0, "Exiting main\n");
    DeleteTelnetConsoleServer();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Print("Starting Sorvik...\n");
    InstallSignalHandlers();
    CommandLine line;
    memset(line.options_path, 0, sizeof line.options_path);
    switch (ReadCommandLine(argc, argv, line)) {
    case Action::Version:
        PrintVersion();
        return 0;
    case Action::Usage:
        Print("%s\n", kUsage);
        return 0;
    case Action::Start:
        break;
    }
    if (!line.options_path[0])
        strncpy(line.options_path, kDefaultOptionsPath, sizeof line.options_path - 1);
    return Run(line);
}
