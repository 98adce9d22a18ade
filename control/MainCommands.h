// The process-level console commands that main registers besides the stack's: FIPS mode
// control ("fips"), a random-generator test ("random"), a debugging sleep ("DSC"), and the
// console's own "sn", "delay", "laninfo" and (in FIPS mode) "csp".
//
// "fips off" writes [FIPS] on = 0 into "/etc/corvane/sorvik/sorvik.opt" (the running process
// keeps its mode until the restart) and says so only when the file was written; a file
// that cannot be loaded is left alone. Everything runs on the event-loop thread.
#pragma once

#include "console/Command.h"

namespace Corvane {

class MultiSendMessage;

class FileOptions;

namespace Console {

// Masks and help texts of the commands below.
constexpr uint32_t kRandomMask = 0xeffffffeu;
constexpr uint32_t kDebugSleepMask = 0xeffffffeu;  // debug only
constexpr uint32_t kFipsMask = 4;
extern const char kRandomHelp[];      // "Test Random Number Generator"
extern const char kDebugSleepHelp[];  // "DEBUG_SLEEP_COMMAND: TODO:remove this"
extern const char kFipsHelp[];        // "enable/disable fips mode"

// 256 bytes from the random generator; prints the first four as "%d %d %d %d\n", or
// "Corvane_RAND failure\n".
int RandomCommand(void* context, Session* session, int argc, char** argv);
// "DSC sleep|poll <seconds>" (1 to 500): suspends the whole process, or waits reading the
// clock in a loop. The event loop does not run meanwhile.
int DebugSleepCommand(void* context, Session* session, int argc, char** argv);
// "fips show" and "fips off" (CSP-gated).
int FipsCommand(void* context, Session* session, int argc, char** argv);

}  // namespace Console

// "random" (registered with the management server's "tls_mnc" at its start-up).
void RegisterRandomCommand();
// "sn", "delay", "laninfo" (context: the options file as loaded at start), "systray" (the
// management server's LAN tray sender; left out without one), "DSC", "fips", in this order.
// Returns "systray" (null without it), which the caller withdraws before the server goes.
Console::Command* RegisterMainCommands(FileOptions* file_options,
                                       MultiSendMessage* tray_sender = nullptr);
// "csp", in FIPS mode only.
void RegisterCspCommand();

}  // namespace Corvane
