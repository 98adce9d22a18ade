// The process-wide FIPS flags. The console restricts its listen address, login levels, CSP
// mode and inactivity rules by the mode flag and runs only error-state commands while the
// cryptographic module is in its error state. Both flags are clear until start-up sets
// them (the FIPS state is opened after the options are loaded); tests set them directly.
//
// The flags belong to the event-loop thread.
#pragma once

namespace Corvane {

// True while the unit runs in FIPS mode.
bool IsFipsMode();
void SetFipsMode(bool on);

// True while a self-test or continuous test has failed.
bool IsFipsErrorState();
void SetFipsErrorState(bool on);

}  // namespace Corvane
