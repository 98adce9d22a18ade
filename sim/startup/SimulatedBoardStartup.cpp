// The simulated board's start-up piece. The simulated-board build compiles this file into
// sorvik itself (never into a library or a test), so its initialiser runs at every start:
// under a system root the program's character devices become the simulated FPGA's and the
// lock EEPROMs files of the board, its value files the simulated ones with the chip
// models of the board's model (sim/chips/BoardChips.h) and the FPGA cipher blocks'
// known-answer runs (sim/crypt), and, on a board with MII interfaces of its own
// (/var/sim/mii.opt), its MII requests go to those with their switch chips carrying the
// LAN's frames (sim/smi). The program's own code stays the board's.
#include "runtime/SystemRoot.h"
#include "sim/chips/BoardChips.h"
#include "sim/crypt/CryptKatModel.h"
#include "sim/eeprom/SimEeprom.h"
#include "sim/fpga/SimulatedFpgaBoard.h"
#include "sim/smi/SmiBoardMii.h"

namespace {
const bool g_simulated_fpga = Corvane::InstallSimulatedFpgaBoard();
const bool g_simulated_eeproms = Corvane::HasSystemRoot() && Corvane::InstallSimulatedEeproms();
const bool g_simulated_chips = Corvane::InstallSimulatedChips();
const bool g_simulated_crypt =
    (Corvane::InstallCryptKatModels(Corvane::SimulatedChipFiles()), g_simulated_chips);
const bool g_simulated_mii = Corvane::InstallSimulatedBoardMii();
}  // namespace
