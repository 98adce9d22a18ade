// The process-wide FIPS state. Two things of its own live here:
// - the FIPS-mode flag: an operating mode chosen by the options file ([FIPS] on = 1) that
//   makes other parts stricter (the console's listen address, login levels, CSP mode and
//   inactivity rules, certified messages, package checks, the weak random generator);
// - the FIPS error state: a latched failure with the reasons given, appended one after the
//   other without separator. The console then runs only the commands whose mask carries
//   0x10000000, its prompt warns, and the heartbeat byte turns to '0'.
// The crypto library's own FIPS mode is another matter (crypto/Rng.h).
//
// Both are clear until start-up sets them. The state belongs to the event-loop thread; the
// mode flag is written once during start-up and only read afterwards.
#pragma once

#include "runtime/String.h"

namespace Corvane {

class Options;

// True while the unit runs in FIPS mode.
bool IsFipsMode();
// Sets the flag. The program changes the mode only through the options and a restart.
void SetFipsMode(bool on);
// FIPS mode is on exactly when the merged options hold [FIPS] on and it reads the integer
// 1; a missing group or key, a value that does not parse and any other number leave it off.
void LoadFipsModeOption(Options* options);

// True once the error state has been entered; it is never left.
bool IsFipsErrorState();
// Enters the error state and appends the reason (null appends nothing).
void EnterFipsErrorState(const char* reason);
void EnterFipsErrorStatef(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The reasons given so far.
void GetFipsErrorText(string& out);
string GetFipsErrorText();

// For tests only: sets the error-state flag directly; clearing it also empties the reasons.
void SetFipsErrorState(bool on);

}  // namespace Corvane
