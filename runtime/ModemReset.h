// RequestModemReset: how components below the program control ask for a restart. Kind 0
// restarts the stack on the beam saved in beam_state.opt, 1 schedules a restart of the
// service (after flash operations end), any other kind a reboot of the board.
//
// The call goes to one installed handler (the program control's, installed by main).
// Without one the request is only logged, so that a library used alone never restarts
// anything. Tests install their own to see the requests.
//
// Main thread only.
#pragma once

namespace Corvane {

using ModemResetHandler = void (*)(int kind);

void RequestModemReset(int kind);
// Installs the handler (null: none) and returns the one in place before.
ModemResetHandler SetModemResetHandler(ModemResetHandler handler);

}  // namespace Corvane
