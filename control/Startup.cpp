#include "control/Startup.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/FileOptions.h"
#include "config/GlobalParams.h"
#include "config/Options.h"
#include "console/BuildInfo.h"
#include "console/Manager.h"
#include "control/ControlServices.h"
#include "control/ErrorState.h"
#include "control/HostCommand.h"
#include "control/MainCommands.h"
#include "control/SorvikStackMgr.h"
#include "runtime/Print.h"
#include "runtime/ProcessUtil.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

const char kDefaultOptionsPath[] = "/etc/corvane/sorvik/sorvik.opt";
const char kDefaultDataRoot[] = "/etc/corvane/sorvik";
const char kUsageText[] =
    "usage:\n\tsorvik [debug]\n\tsorvik recovery(Enter Recovery state directly)\n"
    "\tsorvik --help \n\tsorvik -cfg <config file path with name> \n\tsorvik --version\n\n"
    "\tdebug: dont run as daemon";

namespace {

const char kExtrasFile[] = "/etc/corvane/sorvik/sorvik_extras.opt";
const char kLogDirectory[] = "/var/log/corvane";
const char kRunDirectory[] = "/var/run/corvane";
const int kDefaultTlsPort = 2494;

bool s_foreground = false;
AssertionHook s_assertion_hook = nullptr;
PrintHook s_inner_print = nullptr;
PrintLevelHook s_inner_print_level = nullptr;

int TeePrint(const char* fmt, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    int n = s_inner_print(fmt, args);
    StderrPrintHook(fmt, copy);
    va_end(copy);
    return n;
}

int TeePrintLevel(int level, const char* fmt, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    int n = s_inner_print_level(level, fmt, args);
    GlobalTraceLevelHook(level, fmt, copy);
    va_end(copy);
    return n;
}

Options& ProcessOptions()
{
    static Options options;
    return options;
}

void PrintAssertionAndAbort(const char* text, const char* file, unsigned line)
{
    Print("Assertion Failed: %s[%u] ==> '%s'\r\n", file ? file : "", line, text ? text : "");
    abort();
}

bool HasKey(Group* group, const char* format, int n)
{
    return group && group->GetValue(string::Format(format, n).Text());
}

// Clears one extras flag that is set; true when it was set.
bool TakeExtrasFlag(FileOptions& extras, const char* key, const std::string& path)
{
    bool set = false;
    GetOptionBool(extras.GetGroup("OPTIONS_FILE"), key, &set, false);
    if (!set)
        return false;
    extras.SetInt("OPTIONS_FILE", key, 0);
    extras.Write(path.c_str());
    return true;
}

}  // namespace

CommandLineAction ReadCommandLine(int argc, char** argv, CommandLine& line)
{
    memset(line.options_path, 0, sizeof line.options_path);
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
            return CommandLineAction::Version;
        } else {
            return CommandLineAction::Usage;
        }
    }
    return CommandLineAction::Start;
}

void PrintVersion()
{
    Print("Code Version: %s\n", GetSoftwareVersion().Text());
    Print("Build Comment: %s\n", GetBuildComment());
    Print("Build Label: %s\n", GetBuildLabel());
    Print("~~~~~~~~\n%s\n~~~~~~~~\n", GetBuildInfo());
}

int SelectBeam(Options* file_options)
{
    const char* root = getenv("CORVANE_ROOT");
    string state_path =
        string::Format("%s/beam_state.opt", root && root[0] ? root : kDefaultDataRoot);
    std::string host_path = SystemPath(state_path.Text());
    Group* beams = file_options->GetGroup("BEAMS");

    bool selected = false;
    int beam = 0;
    if (access(host_path.c_str(), F_OK) == 0) {
        FileOptions state;
        if (!state.Load(host_path.c_str(), true)) {
            const char* error = state.GetError();
            Print("Failed to load beam state %s!:%s\nusing beam 0\n", state_path.Text(),
                  error ? error : "");
        } else {
            selected = GetOptionInt(state.GetGroup("SELECTED"), "beam", &beam, 0);
            if (selected && HasKey(beams, "beam_%d", beam))
                return beam;
        }
    }

    int max_beam = 0;
    if (!GetOptionInt(beams, "maxbeam", &max_beam, 0))
        return 0;
    int alt_enabled = 1;
    GetOptionInt(beams, "alt_ds_enabled", &alt_enabled, 1);
    int remembered = -1;
    for (int n = 0; n <= max_beam; ++n) {
        if (HasKey(beams, "beam_%d", n))
            remembered = n;
        int alt = 0;
        if (alt_enabled != 0 &&
            GetOptionInt(beams, string::Format("alt_beam_%d", n).Text(), &alt, 0)) {
            PrintLevel(0, "Alternative DS feature is enabled and selected beam:%d\n", alt);
            return alt;
        }
    }
    if (remembered >= 0)
        return remembered;
    return selected ? beam : 0;
}

void ApplyExtrasFlags(Options* merged, bool* recovery, string* reason)
{
    std::string path = SystemPath(kExtrasFile);
    FileOptions extras;
    if (!extras.Load(path.c_str(), true))
        return;
    const char kReason[] = "In recovery stack as per sorvik_extras.opt file.";
    if (TakeExtrasFlag(extras, "go_error_stack_SI_invalid", path)) {
        *recovery = true;
        *reason = string(kReason);
    }
    if (TakeExtrasFlag(extras, "go_error_stack_TPC_enabled", path)) {
        *recovery = true;
        *reason = string(kReason);
        merged->SetInt("MODEM_PARAMETERS", "tx_fecrate", 23);
    }
}

void PrepareRunDirectory()
{
    std::string log_dir = SystemPath(kLogDirectory);
    std::string run_dir = SystemPath(kRunDirectory);
    struct stat info;
    if (stat(log_dir.c_str(), &info) != 0) {
        Print("mkdir: /var/log/corvane\n");
        if (mkdir(log_dir.c_str(), 0755) != 0)
            Print("Failed to create /var/log/corvane/:%s\n", strerror(errno));
    }
    if (lstat(run_dir.c_str(), &info) != 0) {
        Print("symlink: /var/log/corvane <-- /var/run/corvane\n");
        // The link is relative on the simulated board, so that it stays inside its root.
        const char* target = HasSystemRoot() ? "../log/corvane" : kLogDirectory;
        if (symlink(target, run_dir.c_str()) != 0)
            Print("Failed to symlink /var/run/corvane/:%s\n", strerror(errno));
    }
    if (chdir(run_dir.c_str()) != 0)
        Print(
            "Failed to ch to /var/run/corvane: %s\nPlease ensure that %s is correctly installed\n",
            strerror(errno), GetProgramName());
}

bool IsForeground()
{
    return s_foreground;
}

void SetForeground(bool foreground)
{
    s_foreground = foreground;
}

void KeepStandardErrorInForeground()
{
    if (!s_foreground || GetPrintHook() != Console::VPrint)
        return;
    s_inner_print = GetPrintHook();
    s_inner_print_level = GetPrintLevelHook();
    SetPrintHook(TeePrint);
    SetPrintLevelHook(TeePrintLevel);
}

Options* GetProcessOptions()
{
    return &ProcessOptions();
}

void InstallAssertionHook()
{
    s_assertion_hook = PrintAssertionAndAbort;
}

AssertionHook GetAssertionHook()
{
    return s_assertion_hook;
}

bool InitTlsMncServer(Options* options, SorvikStackMgr* manager, SorvikNmsTlsStreamServer** server)
{
    *server = nullptr;
    int port = kDefaultTlsPort;
    GetOptionInt(options->GetGroup("NMS"), "tls_mnc_server_port", &port, kDefaultTlsPort);
    if (!Services().CreateTlsMncServer(port, manager, server)) {
        fprintf(stderr, "fail to create tls_mnc_server\n");
        return false;
    }
    if (!Services().ReloadTlsMncServer(*server, options)) {
        Print("failed to initialize tls_mnc_server\n");
        Services().LedSetState(kStatusLed, kLedFailure);
        return false;
    }
    if (!manager->RegisterMncCallbacks(*server)) {
        Print("failed to initialize TLS mnc callback handlers\n");
        Services().LedSetState(kStatusLed, kLedFailure);
        return false;
    }
    Services().AttachTlsMncServer(*server, manager);
    manager->SetMncServer(*server);
    RegisterRandomCommand();
    return true;
}

void StartService(const char* name)
{
    const char* const argv[] = {"/sbin/service", name, "start", nullptr};
    if (!RunBoardProgram(argv))
        fprintf(stderr, "Failed to start service: %s\n", name);
}

void OnRngContinuousTestFailed()
{
    EnterErrorState("RNG CONT test failed", GetProcessOptions(), !IsForeground());
}

}  // namespace Corvane
