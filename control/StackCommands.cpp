#include "control/StackCommands.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <unistd.h>

#include "config/BoardIdentity.h"
#include "config/PVDID.h"
#include "console/ChgPwdState.h"
#include "console/Command.h"
#include "console/CommandHandler.h"
#include "console/PeriodicCommand.h"
#include "console/Session.h"
#include "control/ErrorState.h"
#include "control/Restart.h"
#include "control/SorvikStackMgr.h"
#include "control/TimeOfDay.h"
#include "control/UnixControl.h"
#include "crypto/core/FipsMode.h"
#include "crypto/ZeroizeCommand.h"
#include "hw/TransecCtrlHw.h"
#include "hw/fpga/PacketDriver.h"
#include "mgmt/InstalledPackages.h"
#include "mgmt/ReportConsole.h"
#include "mgmt/TlsCommon.h"
#include "net/LanConsoles.h"
#include "net/RouterConsoles.h"
#include "net/core/Mux.h"
#include "runtime/Callback.h"
#include "runtime/NetDevStats.h"
#include "runtime/ProcessUtil.h"
#include "runtime/SystemRoot.h"
#include "runtime/Tick.h"
#include "sorvik/BuildVersion.h"

namespace Corvane {

namespace {

using Console::Session;

// The command's words, the first replaced by the program's board path.
struct ProgramWords {
    ProgramWords(const char* program, int argc, char** argv) : path(SystemPath(program))
    {
        words.push_back(path.c_str());
        for (int i = 1; i < argc; ++i)
            words.push_back(argv[i]);
        words.push_back(nullptr);
    }
    int Count() const { return int(words.size()) - 1; }
    std::string path;
    std::vector<const char*> words;
};

SorvikStackMgr* ManagerOf(void* context)
{
    return static_cast<SorvikStackMgr*>(context);
}

// Runs the program to its end and prints what it wrote.
void RunAndPrint(Session* session, const ProgramWords& words)
{
    string output;
    RunProgram(words.path.c_str(), words.Count(), words.words.data(), output);
    session->Printf("%s", output.Text());
}

// Starts the program as an asynchronous command with its output to the session.
void StartAsync(SorvikStackMgr* manager, Session* session, const ProgramWords& words)
{
    CommandHandler* handler =
        CommandHandler::Create(session, manager, manager->GetRunningCommands());
    string error;
    if (!handler->Start(words.path.c_str(), words.Count(), words.words.data(), error)) {
        session->Printf("%s", error.Text());
        delete handler;
    }
}

bool IsDottedQuad(const char* text)
{
    unsigned parts[4];
    char tail;
    if (sscanf(text, "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) != 4)
        return false;
    for (unsigned part : parts)
        if (part > 255)
            return false;
    for (const char* c = text; *c; ++c)
        if (!(*c == '.' || (*c >= '0' && *c <= '9')))
            return false;
    return true;
}

int EepromSnCommand(void*, Session* session, int, char**)
{
    int serial = GetHardwareSerialNumber();
    session->Printf("SN:    %8d   (0x%X)\n", serial, unsigned(serial));
    return 0;
}

int PsCommand(void*, Session* session, int argc, char** argv)
{
    RunAndPrint(session, ProgramWords("/bin/ps", argc, argv));
    return 0;
}

int PasocCommand(void* context, Session* session, int argc, char** argv)
{
    PacketDriver* driver = ManagerOf(context)->GetPacketDriver();
    if (driver)
        driver->ConsoleCommand(session, argc - 1, argv + 1);
    return 0;
}

int EthCommand(void*, Session* session, int argc, char** argv)
{
    if (argc > 1) {
        session->Printf("Usage: %s\n", argv[0]);
        return 0;
    }
    PrintNetDevStats(*session);
    return 0;
}

int NetstatCommand(void*, Session* session, int, char**)
{
    char word[] = "-n";
    char* argv[] = {nullptr, word};
    RunAndPrint(session, ProgramWords("/bin/netstat", 2, argv));
    return 0;
}

int PeekPokeCommand(const char* program, Session* session, int argc, char** argv)
{
    if (!session->RequireCSP())
        return 0;
    RunAndPrint(session, ProgramWords(program, argc, argv));
    return 0;
}

int PeekCommand(void*, Session* session, int argc, char** argv)
{
    return PeekPokeCommand("/usr/sbin/peek", session, argc, argv);
}

int PokeCommand(void*, Session* session, int argc, char** argv)
{
    return PeekPokeCommand("/usr/sbin/poke", session, argc, argv);
}

int TimerCommand(void* context, Session* session, int argc, char** argv)
{
    return ManagerOf(context)->ListCommand(session, argc, argv);
}

int DgmPkgRxCommand(void* context, Session* session, int argc, char** argv)
{
    if (!session->RequireCSP())
        return 0;
    ManagerOf(context)->GetPackageReceiver().Command(session, argc - 1, argv + 1);
    return 0;
}

// A host name or address: letters, digits, '.', '-', ':', '_', not starting with '-' (the
// program would take it for an option).
bool IsHostWord(const char* word)
{
    if (!word || !*word || *word == '-' || strlen(word) > 255)
        return false;
    for (const char* c = word; *c; ++c)
        if (!isalnum(static_cast<unsigned char>(*c)) && !strchr(".-:_", *c))
            return false;
    return true;
}

// traceroute takes a host and nothing else: the program's options reach files and
// interfaces.
int TracerouteCommand(void* context, Session* session, int argc, char** argv)
{
    if (argc != 2 || !IsHostWord(argv[1])) {
        session->Printf("Usage: traceroute <host>\n");
        return 0;
    }
    StartAsync(ManagerOf(context), session, ProgramWords("/usr/bin/traceroute", argc, argv));
    return 0;
}

int IfconfigCommand(void* context, Session* session, int argc, char** argv)
{
    if (IsFipsMode() && argc > 2) {
        session->Printf("ifconfig is read only\n");
        argc = 1;
    }
    // Below admin ifconfig only shows: every interface, or the one named.
    if (session->GetUserLevel() != Console::kLevelAdmin &&
        (argc > 2 || (argc == 2 && !IsHostWord(argv[1])))) {
        session->Printf("ifconfig is read only\n");
        return 0;
    }
    StartAsync(ManagerOf(context), session, ProgramWords("/sbin/ifconfig", argc, argv));
    return 0;
}

int EnterErrorStateCommand(void*, Session* session, int, char**)
{
    session->Printf("Entering Error state\n");
    EnterErrorStateByCommand("Enter Error State by console command");
    return 0;
}

void PrintPackages(Session* session, bool raw)
{
    InstalledPackageReportMessage report;
    report.ScanInstalledPackageInformation();
    string text;
    if (raw)
        report.FormatXml(text);
    else
        text = report.FormatList();
    session->Printf("Currently installed software package list:\n%s\n", text.Text());
}

int PackagesCommand(void*, Session* session, int argc, char** argv)
{
    if (!session->RequireCSP())
        return 0;
    if (argc == 1)
        PrintPackages(session, false);
    else if (argc == 2 && strcmp(argv[1], "--raw") == 0)
        PrintPackages(session, true);
    else
        session->Printf("Usage: packages [--raw]\n");
    return 0;
}

int VersionsReportCommand(void* context, Session* session, int, char**)
{
    SorvikStackMgr* manager = ManagerOf(context);
    session->Printf("Currently running application information:\n");
    session->Printf("Application: %s\n", "sorvik");
    session->Printf("Code Version: %s\n", SORVIK_VERSION_TEXT);
    session->Printf("Build Comment: %s\n", "");
    session->Printf("Build Label: %s\n", SORVIK_RELEASE_LABEL);
    session->Printf("Detailed description:\n%s\n", SORVIK_BUILD_BANNER);
    InstalledPackageReportMessage report;
    report.ScanInstalledPackageInformation();
    session->Printf("~~~~~~~~\nCurrently installed software package list:\n%s\n",
                    report.FormatList().Text());
    session->Printf("~~~~~~~~\nBoard EEProm Information:\n");
    char name[] = "DID";
    char* argv[] = {name, nullptr};
    DidCommand(context, session, 1, argv);
    session->Printf("~~~~~~~~\nBSP version text:\n%s\n", manager->GetBspVersion().Text());
    string images("IMAGE                           VERSION\n");
    for (const auto& image : manager->GetFpgaImages())
        images.AppendFormat(" %-30s (%4s)\n", image.first.Text(), image.second.Text());
    session->Printf("~~~~~~~~\n%s\n", images.Text());
    return 0;
}

void PrintDate(SorvikStackMgr* manager, Session* session)
{
    time_t now = time(nullptr);
    session->Printf("current date: %ld, %s \n", long(now), ctime(&now));
    time_t received = time_t(manager->GetLastReceivedTime());
    session->Printf("most recently received timestamp: %ld, %s", long(received), ctime(&received));
    TimeOfDay* time_of_day = manager->GetTimeOfDay();
    bool force = time_of_day ? time_of_day->GetForceHeartbeat() : true;
    session->Printf("update heartbeat: %s\n", force ? "Yes" : "No");
    unsigned option = time_of_day ? time_of_day->GetOption() : 1;
    static const char* const kOptions[] = {"disable", "immediately", "gradually"};
    if (option < 3)
        session->Printf("time service option: %s\n", kOptions[option]);
}

const char kDateLongUsage[] = "usage: date\n"
                              "   unix time   \t\tset the time using unix time\n"
                              "   disable     \t\tdisable time service\n"
                              "   immediately \t\tsyn to net time immediately\n"
                              "   gradually   \t\ttry to syn time gradually\n";

}  // namespace

int PackageReceiverCommand(void* context, Session* session, int argc, char** argv)
{
    return DgmPkgRxCommand(context, session, argc, argv);
}

void FormatUptime(char* out, unsigned size, const char* what, unsigned long long jiffies)
{
    unsigned long long whole = jiffies / 100;
    double seconds = double(whole % 60) + double(jiffies % 100) / 100.0;
    int minutes = int((whole / 60) % 60);
    int hours = int((whole / 3600) % 24);
    int days = int(whole / 86400);
    if (days)
        snprintf(out, size, "%s Uptime: %d days %d hrs %d mins %.2f secs\n", what, days, hours,
                 minutes, seconds);
    else if (hours)
        snprintf(out, size, "%s Uptime: %d hrs %d mins %.2f secs\n", what, hours, minutes, seconds);
    else
        snprintf(out, size, "%s Uptime: %d mins %.2f secs\n", what, minutes, seconds);
}

int DidCommand(void*, Session* session, int, char**)
{
    PVDID did = GetDeviceDID();
    uint32_t number = did.getDID();
    session->Printf("DID:   %8d   (0x%X)\n", int(number), number);
    session->Printf("Model: %8s   (%d)\n", did.getModelName().Text(), int(did.getModel()));
    session->Printf("SN:    %8d   (0x%X)\n", GetSerialNumber(), unsigned(did.getSerial()));
    return 0;
}

int UptimeCommand(void* context, Session* session, int argc, char** argv)
{
    if (argc > 1) {
        session->Printf("Usage: %s\n", argv[0]);
        return 0;
    }
    double seconds = 0;
    {
        std::ifstream in("/proc/uptime");
        in >> seconds;
    }
    unsigned long long uptime = (unsigned long long)(seconds * 100.0);
    if (uptime == 0)
        return 0;
    unsigned long long& start = ManagerOf(context)->ProgramStartJiffies();
    if (start == 0) {
        // Field 22 of the program's stat entry: its start in clock ticks after boot.
        std::ifstream in("/proc/self/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t close = text.rfind(')');
        if (close != std::string::npos) {
            const char* at = text.c_str() + close + 2;
            for (int field = 3; field < 22 && at; ++field) {
                at = strchr(at, ' ');
                if (at)
                    ++at;
            }
            if (at)
                start = strtoull(at, nullptr, 10) * 100 / uint64_t(sysconf(_SC_CLK_TCK));
        }
    }
    if (uptime < start) {
        session->Printf("System has been up for more than 497 days\n");
        return 0;
    }
    char line[128];
    FormatUptime(line, sizeof line, "System", uptime);
    session->Printf("%s", line);
    if (start) {
        FormatUptime(line, sizeof line, "Application", uptime - start);
        session->Printf("%s", line);
    }
    return 0;
}

int PingCommand(void* context, Session* session, int argc, char** argv)
{
    if (argc != 2 || !IsDottedQuad(argv[1])) {
        session->Printf("Usage: %s <address>\n", argv[0]);
        return 0;
    }
    char count_flag[] = "-c";
    char count[] = "4";
    char* words[] = {argv[0], count_flag, count, argv[1]};
    StartAsync(ManagerOf(context), session, ProgramWords("/bin/ping", 4, words));
    return 0;
}

int ResetCommand(void* context, Session* session, int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "board") == 0)
        OSLevelReset(ManagerOf(context), false);
    else if (argc == 2 && strcmp(argv[1], "application") == 0)
        ServiceLevelReset(ManagerOf(context));
    else
        session->Printf("usage:\nreset [board|application]\n");
    return 0;
}

int HookStatusCommand(void*, Session* session, int argc, char** argv)
{
    if (IsFipsMode()) {
        session->Printf("this command is not available in FIPS mode");
        return 0;
    }
    ::Protocol* layer = nullptr;
    if (argc == 2) {
        const char* word = argv[1];
        if (word[0] >= '0' && word[0] <= '9' && strstr(word, "0x")) {
            unsigned long long address = strtoull(word, nullptr, 16);
            layer = ::Protocol::FindLive(reinterpret_cast<const void*>(uintptr_t(address)));
        } else {
            layer = dynamic_cast<::Protocol*>(Router::Interface::Find(word));
        }
    }
    if (!layer) {
        session->Printf("Usage: hookstatus [protocol*] | interface\n"
                        "   protocol*   the address of a live layer (0x...)\n"
                        "   interface   the name of a router interface\n");
        return 0;
    }
    layer->PrintHookup(*session);
    session->Printf("\n");
    return 0;
}

int MuxCommand(void*, Session* session, int argc, char** argv)
{
    if (IsFipsMode()) {
        session->Printf("this command is not available in FIPS mode");
        return 0;
    }
    MUX::Base* mux = nullptr;
    if (argc >= 3 && argv[1][0] >= '0' && argv[1][0] <= '9' && strstr(argv[1], "0x")) {
        unsigned long long address = strtoull(argv[1], nullptr, 16);
        mux = dynamic_cast<MUX::Base*>(
            ::Protocol::FindLive(reinterpret_cast<const void*>(uintptr_t(address))));
    }
    if (!mux) {
        session->Printf("Usage: mux <multiplexer*> stats|params|dump\n");
        return 0;
    }
    MUX::Base::Command(mux, session, argc - 2, argv + 2);
    return 0;
}

// "transec": the cipher blocks' TRANSEC registers, read from the running modem control.
int TransecConsoleCommand(void*, Session* session, int argc, char** argv)
{
    TransecCommand(nullptr, *session, argc - 1, argv + 1);
    return 0;
}

int DateCommand(void* context, Session* session, int argc, char** argv)
{
    SorvikStackMgr* manager = ManagerOf(context);
    if (!session->IsDebugMode()) {
        if (argc > 1) {
            session->Printf("usage: date\n   No arguments permitted");
            return 0;
        }
    } else if (argc > 2) {
        session->Printf("%s", kDateLongUsage);
        return 0;
    } else if (argc == 2) {
        // Setting the clock or the time service changes the unit: admin only.
        if (session->GetUserLevel() != Console::kLevelAdmin) {
            session->Printf("%s", kDateLongUsage);
            return 0;
        }
        const char* word = argv[1];
        static const struct {
            const char* word;
            unsigned option;
        } kChoices[] = {{"disable", 0}, {"gradually", 2}, {"immediately", 1}};
        for (const auto& choice : kChoices) {
            if (strcmp(word, choice.word) == 0) {
                if (manager->GetTimeOfDay())
                    manager->GetTimeOfDay()->SetOption(choice.option);
                return 0;
            }
        }
        char* end = nullptr;
        long long seconds = strtoll(word, &end, 10);
        if (strcmp(word, "help") == 0 || end == word || *end || seconds < 1) {
            session->Printf("%s", kDateLongUsage);
            return 0;
        }
        SetSystemTime(time_t(seconds));
        manager->ScheduleRootTimer();
    }
    PrintDate(manager, session);
    return 0;
}

void RegisterStackCommands(SorvikStackMgr* manager, Console::CommandList& commands)
{
    using namespace Console;
    commands.Add(kMaskAdminAlways, DidCommand, manager, "DID", "Show modem identification number",
                 false);
    commands.Add(kMaskAnyLevelAlways, EepromSnCommand, manager, "eepromsn",
                 "Show modem serial number as written in eeprom", false);
    commands.Add(kMaskAdminAlways, PsCommand, manager, "ps", "Show the output of the ps command",
                 true);
    commands.Add(kMaskAdmin, PasocCommand, manager, "pasoc", "command for the packet socket layer",
                 true);
    commands.Add(kMaskAnyLevelAlways, EthCommand, manager, "eth",
                 "Show the output of ifconfig command", false);
    commands.Add(kMaskAnyLevelAlways, NetstatCommand, manager, "netstat",
                 "Show the output of a netstat command", false);
    if (!IsFipsMode()) {
        commands.Add(kMaskAdmin, PeekCommand, manager, "peek", "raw memory read - can be dangerous",
                     true);
        commands.Add(kMaskAdmin, PokeCommand, manager, "poke",
                     "raw memory write - can be dangerous", true);
    }
    commands.Add(kMaskAdmin, PasswdCommand, static_cast<PasswordContext*>(manager), "passwd",
                 "Change password", false);
    commands.Add(kMaskAnyLevel, PingCommand, manager, "ping", "Ping Utility", false);
    commands.Add(kMaskAnyLevel, UptimeCommand, manager, "uptime", "System and application uptime",
                 false);
    commands.Add(kMaskAdmin, TimerCommand, manager, "timer", "Timer control", true);
    commands.Add(kMaskAdmin, PcmdCommand, static_cast<Timer::Manager*>(manager), "pcmd",
                 "Periodic Console Command", false);
    commands.Keep(RegisterIpConsole(&manager->GetRouter()));
    commands.Keep(RegisterIgmpConsole(&manager->GetMulticast()));
    commands.Keep(RegisterArpConsole(&manager->GetEthernetColumn().arp));
    commands.Add(kMaskAdmin, ResetCommand, manager, "reset", "Reset machine or restart service",
                 false);
    commands.Add(kMaskAdmin, ServiceCommand, manager, "service", "Service start/stop command",
                 false);
    commands.Add(kMaskAdmin, DgmPkgRxCommand, manager, "dgm_pkg_rx",
                 "Datagram Package Download Receiver control", false);
    commands.Add(kMaskAdmin, HookStatusCommand, nullptr, "hookstatus", "Protocol Hookup status",
                 true);
    commands.Add(kMaskAdmin, MuxCommand, nullptr, "mux", "MUX Table Dump", true);
    commands.Keep(RegisterNmsReportCommand());
    commands.Add(kMaskAdmin, TransecConsoleCommand, nullptr, "transec",
                 "TRANSEC related FPGA registers stats", false);
    commands.Add(kMaskAdmin, ZeroizeCommand, manager->GetZeroizeCallback(), "zeroize",
                 "zeroize FIPS components", false);
    commands.Add(kMaskAnyLevel, TlsConsoleCommand, nullptr, "tls", "tls control", false);
    commands.Add(kMaskAdmin, EnterErrorStateCommand, manager, "ENTER_ERROR_STATE",
                 "enter Error state", true);
    commands.Add(kMaskAnyLevel, TracerouteCommand, manager, "traceroute",
                 "Print route packets take through network", false);
    commands.Add(kMaskAnyLevel, IfconfigCommand, manager, "ifconfig",
                 "network interface configuration", false);
    commands.Add(kMaskAnyLevel, DateCommand, manager, "date",
                 "get the down stream time information", false);
}

void RegisterVersionCommands(SorvikStackMgr* manager, Console::CommandList& commands)
{
    using namespace Console;
    commands.Add(kMaskAnyLevel, VersionsReportCommand, manager, "versions_report",
                 "Full operating environment report", false);
    commands.Add(kMaskAnyLevel, PackagesCommand, nullptr, "packages",
                 "Show list of installed software packages and their versions", false);
}

}  // namespace Corvane
