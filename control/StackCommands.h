// The console commands every stack offers, registered by SorvikStackMgr::Init with the
// manager as context into the manager's own command list (they go with the manager): identity ("DID", "eepromsn"), the board's programs ("ps", "netstat",
// "peek", "poke", "ping", "traceroute", "ifconfig"), "eth", "uptime", "timer", "pcmd",
// "passwd", the router, multicast and ARP consoles, "reset", "service", "dgm_pkg_rx", the
// developer commands "hookstatus" and "mux", "nmsr", "zeroize", "tls", "ENTER_ERROR_STATE"
// and "date"; after the BSP version is known, "versions_report" and "packages".
//
// The programs are board paths put through the system root. "ps", "netstat", "peek" and
// "poke" run to their end and their output is printed; "ping", "traceroute" and "ifconfig"
// run as asynchronous commands whose output reaches the session as it comes.
//
// "hookstatus" names a layer by its router interface or by the address of a live layer;
// "mux" names a multiplexer by the address of a live layer and passes the words after it
// to the multiplexer's console. Addresses are looked up in the registry of live layers and
// never dereferenced on trust.
//
// "reset" changes the unit's operating state and "date" with an argument sets the clock:
// both need the admin level.
#pragma once

namespace Corvane {

namespace Console {
class CommandList;
class Session;
}  // namespace Console

class SorvikStackMgr;

void RegisterStackCommands(SorvikStackMgr* manager, Console::CommandList& commands);
void RegisterVersionCommands(SorvikStackMgr* manager, Console::CommandList& commands);

// The handlers, for the tests (context: the manager, or null where the table says so).
int DidCommand(void* context, Console::Session* session, int argc, char** argv);
// "dgm_pkg_rx".
int PackageReceiverCommand(void* context, Console::Session* session, int argc, char** argv);
int UptimeCommand(void* context, Console::Session* session, int argc, char** argv);
int PingCommand(void* context, Console::Session* session, int argc, char** argv);
int ResetCommand(void* context, Console::Session* session, int argc, char** argv);
int HookStatusCommand(void* context, Console::Session* session, int argc, char** argv);
int MuxCommand(void* context, Console::Session* session, int argc, char** argv);
int DateCommand(void* context, Console::Session* session, int argc, char** argv);

// "%d days %d hrs %d mins %.2f secs" with the leading parts that are not 0, for "uptime".
void FormatUptime(char* out, unsigned size, const char* what, unsigned long long jiffies);

}  // namespace Corvane
