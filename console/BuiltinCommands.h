// The console's own general commands and the handlers of the few commands that start-up
// registers with them.
//
// RegisterResourceCommands installs the console's print hooks and registers, once per
// process: "clear", "tlev" (the global trace level), "TERMINATE" (stops the event loop),
// "version", "gecho", "nms_echo", "eloop", "profiling", "tick", "sys_time", "status" (the
// FIPS status) and "mem" (buffer pool), and with the extras flag also "console", "xon",
// "xoff", "stats", "params" and "heap". Their access masks, help texts and debug-only flags
// are those of the console's command table.
//
// Start-up registers the other handlers itself: "sn" (SerialNumberCommand), "delay"
// (DelayCommand, which blocks the whole program while it sleeps), "laninfo"
// (LanInfoCommand, whose context is the options file loaded at start) and, in FIPS mode,
// "csp" (CspCommand).
//
// Every handler runs on the event-loop thread and prints to the calling session.
#pragma once

#include "console/Command.h"

namespace Corvane {

// The once-flag of RegisterResourceCommands: one process-wide byte, false until the first
// registration.
bool* GetResourceCommandsFlag();

// Installs the console's print hooks and registers the commands above; nothing when *once is
// already set (it is set by the first call).
void RegisterResourceCommands(bool* once, bool extras);

namespace Console {

// Access masks, help texts and debug-only flags of the start-up's commands.
constexpr uint32_t kSerialNumberMask = 0xfffffffeu;
constexpr uint32_t kDelayMask = 0x10000004u;
constexpr uint32_t kLanInfoMask = 0xeffffffeu;
constexpr uint32_t kCspMask = 4;
extern const char kSerialNumberHelp[];  // "Show modem serial number"
extern const char kDelayHelp[];         // "Usage: delay <msecs to sleep>" (debug only)
extern const char kLanInfoHelp[];       // "View IP address/netmask"
extern const char kCspHelp[];           // "enable/disable csp mode"

// "Serial Number: %u\n\r".
int SerialNumberCommand(void* context, Session* session, int argc, char** argv);
// Sleeps argv[1] / 1000 whole seconds (argv[1] in decimal milliseconds, at least 1).
int DelayCommand(void* context, Session* session, int argc, char** argv);
// Context: the FileOptions loaded at start. No argument shows LAN lan_ip and lan_subnet_ip;
// an address and a netmask rewrite LAN lan_ip, lan_subnet_ip, lan_gw_ip and ETH0_1 address,
// netmask, gateway and save the file (CSP-gated).
int LanInfoCommand(void* context, Session* session, int argc, char** argv);
// The bodies of "tlev" (the global trace level) and "eloop" (context: the event loop), for
// the stacks that register them again after clearing the command tree.
int TraceLevelCommand(void* context, Session* session, int argc, char** argv);
int EventLoopCommand(void* context, Session* session, int argc, char** argv);
// "enable", "disable" or "status" of the session's CSP window.
int CspCommand(void* context, Session* session, int argc, char** argv);

// A text containing "0x" is read as hexadecimal from its third character on, any other as
// a decimal long. True when a number was read.
bool ParseNumber(const char* text, long* out);

}  // namespace Console
}  // namespace Corvane
