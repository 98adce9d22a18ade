#include "console/BuiltinCommands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "config/BoardIdentity.h"
#include "config/FileOptions.h"
#include "config/GlobalParams.h"
#include "console/BuildInfo.h"
#include "console/Manager.h"
#include "console/Server.h"
#include "console/Session.h"
#include "crypto/core/FipsMode.h"
#include "messages/MssgBuf.h"
#include "runtime/AddressText.h"
#include "runtime/EventLoop.h"
#include "runtime/Mem.h"
#include "runtime/Print.h"
#include "runtime/Profiling.h"
#include "runtime/String.h"
#include "runtime/Tick.h"

namespace Corvane {
namespace Console {

const char kSerialNumberHelp[] = "Show modem serial number";
const char kDelayHelp[] = "Usage: delay <msecs to sleep>";
const char kLanInfoHelp[] = "View IP address/netmask";
const char kCspHelp[] = "enable/disable csp mode";

namespace {

// The highest trace level; 4 and 5 need the CSP window in FIPS mode.
constexpr long kMaxTraceLevel = 5;

// The tick stored by "heap report mark".
uint32_t s_heap_mark_tick = 0;

bool Is(const char* word, const char* text)
{
    return word && strcmp(word, text) == 0;
}

// The arguments from argv[1] on, each followed by one blank, and a line end.
string JoinArguments(int argc, char** argv)
{
    string text;
    for (int i = 1; i < argc; ++i) {
        text.Append(argv[i]);
        text.Append(" ");
    }
    text.Append("\n");
    return text;
}

int ClearCommand(void*, Session* session, int, char**)
{
    session->Puts("\33[H\33[J");
    return 0;
}

int TlevCommand(void*, Session* session, int argc, char** argv)
{
    if (argc < 2) {
        session->Printf("Current global trace level is %d\n", GetGlobalTraceLevel());
        return 0;
    }
    long level = strtol(argv[1], nullptr, 10);
    if (level > kMaxTraceLevel || level < 0) {
        session->Printf("ERROR: Invalid global trace level: %d\n", static_cast<int>(level));
        session->Printf("       Global trace level remains: %d\n", GetGlobalTraceLevel());
        return 0;
    }
    if (level >= 4 && !session->RequireCSP())
        return 0;
    SetGlobalTraceLevel(static_cast<int>(level));
    session->Printf("Changed global trace level to %d\n", static_cast<int>(level));
    return 0;
}

int TerminateCommand(void*, Session*, int, char**)
{
    MainEventLoop()->m_stop = 1;
    return 0;
}

int VersionCommand(void*, Session* session, int argc, char**)
{
    session->Printf("Application: %s\n", GetProgramName());
    session->Printf("Code Version: %s\n", GetSoftwareVersion().Text());
    session->Printf("Build Comment: %s\n", GetBuildComment());
    session->Printf("Build Label: %s\n", GetBuildLabel());
    if (argc > 1)
        session->Printf("~~~~~~~~\n%s\n~~~~~~~~\n", GetBuildInfo());
    return 0;
}

int GechoCommand(void*, Session*, int argc, char** argv)
{
    PrintLevel(1, "%s", JoinArguments(argc, argv).Text());
    return 0;
}

int NmsEchoCommand(void*, Session*, int argc, char** argv)
{
    EventPrintLevel(3, "%s", JoinArguments(argc, argv).Text());
    return 0;
}

int EloopCommand(void* context, Session* session, int argc, char** argv)
{
    EventLoop* loop = static_cast<EventLoop*>(context);
    if (argc < 2 || Is(argv[1], "show"))
        loop->Show(*session);
    else if (Is(argv[1], "reset"))
        loop->ResetStats();
    else
        session->Puts("usage: eloop [show|reset]\n");
    return 0;
}

int ProfilingCommand(void*, Session* session, int argc, char** argv)
{
    const char* word = argc > 1 ? argv[1] : nullptr;
    if (Is(word, "on")) {
        Profiling::Enable();
        session->Printf("Profiling Enabled\n");
    } else if (Is(word, "off")) {
        Profiling::Disable();
        session->Printf("Profiling Disabled\n");
    } else if (Is(word, "dump")) {
        Profiling::Report(session);
    } else {
        session->Printf("Usage:\ton|off|dump");
    }
    return 0;
}

int TickCommand(void*, Session* session, int, char**)
{
    session->Printf("Time Tick: (%u)\t", GetTick());
    session->PrintTimestamp(1);
    session->Printf("\n");
    return 0;
}

int SysTimeCommand(void*, Session* session, int, char**)
{
    session->Printf("System Time: ");
    session->PrintTimestamp(2);
    session->Printf("\n");
    return 0;
}

int FipsStatusCommand(void*, Session* session, int, char**)
{
    session->Printf("%s %s\n", GetProgramName(), GetSoftwareVersion().Text());
    session->Printf(IsFipsMode() ? "FIPS mode on\n" : "Not in FIPS mode\n");
    if (IsFipsErrorState())
        session->Printf("Error Status mode: %s", GetFipsErrorText().Text());
    return 0;
}

int MemCommand(void*, Session* session, int argc, char** argv)
{
    if (argc < 2) {
        session->Printf("MssgBuf's Remaining: %lu out of %ld\n\n",
                        static_cast<unsigned long>(MssgBuf::FreeCount()),
                        static_cast<long>(MssgBuf::TotalCount()));
    } else if (Is(argv[1], "report")) {
        if (argc < 3)
            MssgBuf::DebugList(*session);
        else if (Is(argv[2], "on"))
            MssgBuf::SetDebug(true);
        else if (Is(argv[2], "off"))
            MssgBuf::SetDebug(false);
    } else if (Is(argv[1], "dump")) {
        MssgBuf::ReportUsage(*session);
    } else {
        session->Printf("mem [ dump | report [on|off] ]\n");
    }
    return 0;
}

const char* ServerKindName(int kind)
{
    switch (kind) {
    case Server::kKindSerial:
        return "serial";
    case Server::kKindTelnet:
        return "telnet";
    case Server::kKindInternal:
        return "internal";
    default:
        return "unknown";
    }
}

void ListSession(Session* listed, void* user)
{
    Session* session = static_cast<Session*>(user);
    const char* level = NameOfLevel(listed->GetUserLevel());
    session->Printf("      Session [Broadcast = %s]: %s@%s\n",
                    listed->GetBroadcast() ? "On" : "Off", level ? level : "unknown",
                    listed->GetName());
}

void ListServer(Server* server, void* user)
{
    Session* session = static_cast<Session*>(user);
    session->Printf("   Server(%s) [Broadcast = %s]\n", ServerKindName(server->GetKind()),
                    server->GetBroadcast() ? "On" : "Off");
    server->ForEachSession(ListSession, session);
}

int ConsoleCommand(void* context, Session* session, int argc, char** argv)
{
    Manager* manager = static_cast<Manager*>(context);
    const char* word = argc > 1 ? argv[1] : nullptr;
    if (Is(word, "list")) {
        session->Printf("Manager [Broadcast = On]: %s\n", manager->GetName());
        manager->ForEachServer(ListServer, session);
    } else if (Is(word, "clear")) {
        session->Clear();
    } else if (Is(word, "timestamp") && argc > 2) {
        if (Is(argv[2], "on"))
            session->SetTimestampMode(1);
        else if (Is(argv[2], "off"))
            session->SetTimestampMode(0);
        else if (Is(argv[2], "kernel"))
            session->SetTimestampMode(2);
    } else {
        session->Printf("Usage: %s list|clear|timestamp {on|off|kernel}\n", argv[0]);
    }
    return 0;
}

int XonCommand(void*, Session* session, int, char**)
{
    session->SetMute(false);
    return 0;
}

int XoffCommand(void*, Session* session, int, char**)
{
    session->SetMute(true);
    return 0;
}

int StatsCommand(void*, Session* session, int argc, char** argv)
{
    GetGlobalStats().Command(session, argc - 1, argv + 1);
    return 0;
}

int ParamsCommand(void*, Session* session, int argc, char** argv)
{
    if (!session->RequireCSP())
        return 0;
    GetGlobalParams().Command(session, argc - 1, argv + 1);
    return 0;
}

void PrintReportText(void* user, const char* text)
{
    static_cast<Session*>(user)->Puts(text);
}

int HeapCommand(void*, Session* session, int argc, char** argv)
{
    if (argc < 2 || !Is(argv[1], "report")) {
        session->Printf("Usage: heap report [{full|mark}]\n");
        return 0;
    }
    if (argc < 3 || Is(argv[2], "full"))
        MemoryReport(PrintReportText, session);
    else if (Is(argv[2], "mark"))
        s_heap_mark_tick = GetTick();
    return 0;
}

}  // namespace

int SerialNumberCommand(void*, Session* session, int, char**)
{
    session->Printf("Serial Number: %u\n\r", static_cast<unsigned>(GetSerialNumber()));
    return 0;
}

int DelayCommand(void*, Session*, int argc, char** argv)
{
    if (argc < 2)
        return 0;
    long ms = strtol(argv[1], nullptr, 10);
    if (ms >= 1)
        sleep(static_cast<unsigned>(ms / 1000));
    return 0;
}

int LanInfoCommand(void* context, Session* session, int argc, char** argv)
{
    if (!session->RequireCSP())
        return 0;
    FileOptions* options = static_cast<FileOptions*>(context);
    if (argc == 1) {
        const char* address = options ? options->GetValue("LAN", "lan_ip") : nullptr;
        const char* netmask = options ? options->GetValue("LAN", "lan_subnet_ip") : nullptr;
        uint32_t value;
        session->Printf("Address: %s%s\r\nNetmask: %s%s\r\n", address ? address : "<unknown>",
                        ParseDottedQuad(address, &value) ? "" : " (bad)",
                        netmask ? netmask : "<unknown>",
                        ParseDottedQuad(netmask, &value) ? "" : " (bad)");
        return 0;
    }
    uint32_t address;
    uint32_t netmask;
    if (argc != 3 || !options || !ParseDottedQuad(argv[1], &address) ||
        !ParseDottedQuad(argv[2], &netmask)) {
        session->Printf("Usage: %s [<address> <netmask>]\r\n", argv[0]);
        return 0;
    }
    options->SetValue("LAN", "lan_ip", argv[1]);
    options->SetValue("LAN", "lan_subnet_ip", argv[2]);
    options->SetValue("LAN", "lan_gw_ip", "0.0.0.0");
    options->SetValue("ETH0_1", "address", argv[1]);
    options->SetValue("ETH0_1", "netmask", argv[2]);
    options->SetValue("ETH0_1", "gateway", "0.0.0.0");
    if (!options->Save())
        session->Printf("Flash failed!\r\n");
    return 0;
}

int CspCommand(void*, Session* session, int argc, char** argv)
{
    const char* word = argc > 1 ? argv[1] : nullptr;
    if (Is(word, "enable"))
        session->SetCSP(true);
    else if (Is(word, "disable"))
        session->SetCSP(false);
    else if (Is(word, "status"))
        session->ShowCSP();
    else
        session->Printf("%s\n", "Usage: enable|disable|status");
    return 0;
}

bool ParseNumber(const char* text, long* out)
{
    if (!text || !out)
        return false;
    if (strstr(text, "0x")) {
        unsigned int value;
        if (sscanf(text + 2, "%x", &value) != 1)
            return false;
        *out = static_cast<long>(value);
        return true;
    }
    return sscanf(text, "%ld", out) == 1;
}

int TraceLevelCommand(void* context, Session* session, int argc, char** argv)
{
    return TlevCommand(context, session, argc, argv);
}

int EventLoopCommand(void* context, Session* session, int argc, char** argv)
{
    // Open to every level for the show form; resetting the figures is the administrator's.
    if (RefuseWriteBelowAdmin(session, argc, argv))
        return 0;
    return EloopCommand(context, session, argc, argv);
}

}  // namespace Console

bool* GetResourceCommandsFlag()
{
    static bool* s_flag = nullptr;
    if (!s_flag)
        s_flag = new bool(false);
    return s_flag;
}

void RegisterResourceCommands(bool* once, bool extras)
{
    using namespace Console;
    if (!once || *once)
        return;
    *once = true;
    InstallPrintHooks();
    AddCommand(kMaskAnyLevel, ClearCommand, nullptr, "clear", "Clear screen", false);
    AddCommand(kMaskAdmin, TlevCommand, nullptr, "tlev", "Trace control", false);
    AddCommand(kMaskAdminAlways, TerminateCommand, nullptr, "TERMINATE", "Kill process", false);
    AddCommand(kMaskAnyLevel, VersionCommand, nullptr, "version", "Build information", false);
    AddCommand(kMaskAdmin, GechoCommand, nullptr, "gecho", "Global echo", false);
    AddCommand(kMaskAdmin, NmsEchoCommand, nullptr, "nms_echo", "NMS event echo", true);
    AddCommand(kMaskAdmin, EloopCommand, MainEventLoop(), "eloop", "Display Event loop status",
               true);
    AddCommand(kMaskAdmin, ProfilingCommand, nullptr, "profiling", "Profiling Utils", true);
    AddCommand(kMaskAdmin, TickCommand, nullptr, "tick", "Get Time Tick", true);
    AddCommand(kMaskAnyLevel, SysTimeCommand, nullptr, "sys_time", "Sys Time Tick", false);
    AddCommand(kMaskAnyLevelAlways, FipsStatusCommand, nullptr, "status", "Display FIPS status",
               false);
    AddCommand(kMaskAdmin, MemCommand, nullptr, "mem", "Resource information", true);
    if (!extras)
        return;
    AddCommand(kMaskAdmin, ConsoleCommand, GetManager(), "console", "Console control", false);
    AddCommand(kMaskAnyLevel, XonCommand, nullptr, "xon", "allow messages from other processes",
               false);
    AddCommand(kMaskAnyLevel, XoffCommand, nullptr, "xoff",
               "disallow messages from other processes", false);
    AddCommand(kMaskAnyLevel, StatsCommand, nullptr, "stats", "View/Edit global stats", false);
    AddCommand(kMaskAdmin, ParamsCommand, nullptr, "params", "View/Edit global params", true);
    AddCommand(kMaskAdmin, HeapCommand, nullptr, "heap", "Memory Usage", true);
}

}  // namespace Corvane
