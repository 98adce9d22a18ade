// The simulated board's start-up piece. The simulated-board build compiles this file into
// sorvik itself (never into a library or a test), so its initialiser runs at every start:
// under a system root the program's character devices become the simulated FPGA's and the
// lock EEPROMs files of the board, and its value files the simulated ones with the chip
// models of the board's model (sim/chips/BoardChips.h). The program's own code stays the
// board's.
#include "runtime/SystemRoot.h"
#include "sim/chips/BoardChips.h"
#include "sim/eeprom/SimEeprom.h"
#include "sim/fpga/SimulatedFpgaBoard.h"

namespace {
const bool g_simulated_fpga = Corvane::InstallSimulatedFpgaBoard();
const bool g_simulated_eeproms = Corvane::HasSystemRoot() && Corvane::InstallSimulatedEeproms();
const bool g_simulated_chips = Corvane::InstallSimulatedChips();
}  // namespace
