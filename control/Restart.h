// Restarts, from the lightest to the heaviest:
// - SorvikStackMgr::RestartWithBeam: reload the whole stack in place from the options file,
//   with the selected beam's groups merged in (LoadRestartOptions; reset kind 0);
// - ServiceLevelReset: restart the program through the system's service script (kind 1);
// - OSLevelReset: reboot the operating system (every other kind).
//
// While a package is being installed (FlashHold::InProgress) the two process-level resets
// wait: each queues itself for the end of the installation (FlashHold::DeferUntilEnd) with
// the line "<ServiceLevelReset|OSLevelReset>: waiting for flash operation to finish", and
// runs again then. A manager that goes first withdraws its waiting restarts
// (WithdrawDeferredRestarts).
//
// The two process-level resets announce themselves as a management event and act 5 s later
// from a one-shot timer "ServiceRestartFireTimer" on the stack manager, so that the event
// and the console output can still leave the unit. The commands then run in a forked child
// in a session of its own, so that neither is tied to the program's process group:
//   service: <root>/sbin/service corvane_sorvik restart   (the parent then waits until the
//            script's stop signal, and shuts down)
//   reboot:  <root>/sbin/reboot                            (the parent waits for the child)
// Both paths go through the system root; on the simulated board they are its stand-in
// scripts, which only record the call.
//
// Everything runs on the event-loop thread.
#pragma once

#include "runtime/Timer.h"

namespace Corvane {

class FileOptions;
class Options;
class SorvikStackMgr;

// Loads "/etc/corvane/sorvik/sorvik.opt" into file_options, copies it into merged and merges
// the selected beam's indexed groups into merged. The beam: [SELECTED] beam of
// "$CORVANE_ROOT/beam_state.opt" when [BEAMS] holds beam_<n> for it, else [BEAMS] maxbeam,
// else 0. False after "Failed to load options file %s!:%s\n" when the file cannot be loaded.
bool LoadRestartOptions(FileOptions* file_options, Options* merged);
// Which beam LoadRestartOptions merges for these options (the file as loaded).
int SelectRestartBeam(Options* file_options);

// Schedules the service restart on the manager's timers; see above.
void ServiceLevelReset(Timer::Manager* manager);
// Schedules the reboot on the manager's timers. skip_flash_check: every caller passes false.
void OSLevelReset(Timer::Manager* manager, bool skip_flash_check);

// Takes back the restarts of the manager that wait for the end of an installation.
void WithdrawDeferredRestarts(Timer::Manager* manager);

// The timer callbacks (now, user data), run when "ServiceRestartFireTimer" fires.
void CbRestartService(unsigned int now, void* user_data);
void CbRestartOS(unsigned int now, void* user_data);

// Delay between the announcement and the action.
constexpr uint32_t kRestartDelayMs = 5000;

// What the parent of a service restart does once the child runs: by default it waits, doing
// nothing more, until a stop signal stops the event loop (the service script's stop), and
// then returns to the loop, which ends. Tests replace it (null restores the default) and get
// the one in place back.
using RestartParkFn = void (*)();
RestartParkFn SetRestartParkFunction(RestartParkFn park);

}  // namespace Corvane
