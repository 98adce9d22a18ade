// The error and recovery states: where start-up goes when the normal start fails, so that
// an operator and the management system can still reach the unit.
//
// - The error state keeps only the console (one command, "status") and a heartbeat that
//   reports the FIPS error state. It is the last resort.
// - The recovery state builds the recovery stack manager of the remote modes (satellite
//   receive path, management TLS server, console), so that new options or software can be
//   loaded. It falls into the error state on every failure after the board identity is
//   known, and is refused in FIPS or TRANSEC mode in favour of the error state.
//
// Each state runs the event loop until its stop flag is set and then returns; the caller
// ends the program. A stop that a signal asked for is never undone: a state entered after
// it returns at once. Everything runs on the main thread.
#pragma once

namespace Corvane {

class MdmCtrl;
class Options;

// The key-roll checkpoint, deleted on every entry into the error state.
extern const char kKeyrollCheckpoint[];  // "/etc/corvane/certs/keyroll_checkpoint"

// reason may be empty (null reads as ""); daemonise: detach with daemon (1, 0) before the
// loop runs.
void EnterErrorState(const char* reason, Options* options, bool daemonise);

// modem: the modem control, kept when it exists, else possibly made; initialised: the
// modem control needs no Init; error_count is only printed.
void EnterRecoveryMode(const char* reason, Options* options, MdmCtrl** modem, bool initialised,
                       bool load_fpga, int error_count);

// Sets the FIPS error state with the reason and stops the event loop; main then enters the
// error state on its way out.
void EnterErrorStateByCommand(const char* reason);

// On the current stack manager: kind 0 restarts the stack with the selected beam, kind 1
// restarts the service, any other kind reboots the operating system. Nothing without a
// manager.
void ResetModem(int kind);

// The signal handlers' record: true once SIGTERM or SIGINT has come. Set by main's handler.
bool StopSignalled();
void SetStopSignalled();

// Runs the process-wide event loop until its stop flag is set, with the assertion hook
// installed. The flag is cleared first unless a signal asked for the stop.
void RunEventLoop();

}  // namespace Corvane
