// The simulated board's start-up piece. The simulated-board build compiles this file into
// sorvik itself (never into a library or a test), so its initialiser runs at every start:
// under a system root the program's character devices become the simulated FPGA's and the
// lock EEPROMs files of the board. The program's own code stays the board's.
#include "runtime/SystemRoot.h"
#include "sim/eeprom/SimEeprom.h"
#include "sim/fpga/SimulatedFpgaBoard.h"

namespace {
const bool g_simulated_fpga = Corvane::InstallSimulatedFpgaBoard();
const bool g_simulated_eeproms = Corvane::HasSystemRoot() && Corvane::InstallSimulatedEeproms();
}  // namespace
