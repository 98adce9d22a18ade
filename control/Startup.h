// The steps of the program's start-up that main runs in order (control/main.cpp), and the
// process-wide state that main, the error and recovery states and the console share: the
// foreground flag, the copy of the merged options, the assertion hook and the management
// TLS server start. Board paths go through the system root; the data files' root is
// CORVANE_ROOT (default "/etc/corvane/sorvik").
//
// Everything runs on the main thread.
#pragma once

#include <cstddef>

#include "runtime/String.h"

namespace Corvane {

class Options;
class SorvikNmsTlsStreamServer;
class SorvikStackMgr;

// The command line: words compared without regard to case, in any order.
struct CommandLine {
    static constexpr size_t kPathSize = 128;
    char options_path[kPathSize];  // at most 127 characters kept; empty: not given
    bool foreground = false;       // debug
    bool recovery = false;         // recovery
    bool realtime = false;         // realtime
};

enum class CommandLineAction { Start, Version, Usage };

extern const char kDefaultOptionsPath[];  // "/etc/corvane/sorvik/sorvik.opt"
extern const char kDefaultDataRoot[];     // "/etc/corvane/sorvik"
extern const char kUsageText[];           // the usage text, without its final line end

// Fills line from argv (the path zero-filled first). --version and any word that is none of
// the others (also -cfg as the last word) end the reading.
CommandLineAction ReadCommandLine(int argc, char** argv, CommandLine& line);
// The four lines of --version.
void PrintVersion();

// The beam whose groups the options file's own indexed groups give: [SELECTED] beam of
// "<root>/beam_state.opt" when [BEAMS] lists beam_<n> for it, else the scan of [BEAMS] up
// to maxbeam (an alt_beam_<n> ends it when alt_ds_enabled is not 0), else 0.
int SelectBeam(Options* file_options);

// The recovery flags of "/etc/corvane/sorvik/sorvik_extras.opt": each of [OPTIONS_FILE]
// go_error_stack_SI_invalid and go_error_stack_TPC_enabled that is set is cleared in the
// file (so it is honoured once), sets *recovery and the reason; the second also sets
// [MODEM_PARAMETERS] tx_fecrate 23 in merged.
void ApplyExtrasFlags(Options* merged, bool* recovery, string* reason);

// /var/log/corvane (made when missing), /var/run/corvane (made a link to it) and the
// working directory there. Failures are printed; start-up goes on.
void PrepareRunDirectory();

// The foreground flag (debug): the error and recovery states detach unless it is set.
bool IsForeground();
void SetForeground(bool foreground);

// In the foreground, the console's print hooks, when they are the ones in place, also
// write to standard error, so that the terminal the program was started from keeps its
// log. Nothing otherwise.
void KeepStandardErrorInForeground();

// The process-wide copy of the merged options (empty until start-up sets it).
Options* GetProcessOptions();

// The assertion hook: prints "Assertion Failed: %s[%u] ==> '%s'\r\n" (file, line, text)
// and aborts. Installed before every run of the event loop.
using AssertionHook = void (*)(const char* text, const char* file, unsigned line);
void InstallAssertionHook();
AssertionHook GetAssertionHook();

// The management TLS server for the options' [NMS] tls_mnc_server_port (default 2494):
// created, reloaded, the manager's handlers registered, linked both ways; registers
// "tls_mnc" and "random". False after its message; *server is the server (may be null).
bool InitTlsMncServer(Options* options, SorvikStackMgr* manager, SorvikNmsTlsStreamServer** server);

// Runs "/sbin/service <name> start" (on the board's file system); a failure is reported on
// standard error.
void StartService(const char* name);

// The continuous random-test failure: the error state "RNG CONT test failed".
void OnRngContinuousTestFailed();

}  // namespace Corvane
