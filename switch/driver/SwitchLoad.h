// Loading, starting and unloading the switch-chip driver for one chip, and identifying a chip.
//
// SwDrvLoad(config, device):
//   1. null arguments: SW_BAD_PARAM; a loaded record: SW_ALREADY_LOADED, nothing changed;
//   2. copies the SMI fields (mode 2: chipAddr = smiAddr, baseAddr 0; else baseAddr =
//      smiAddr), accessMode and the seven callbacks into the record;
//   3. identifies the chip (a failure is returned at once; the copied fields stay);
//   4. folds product numbers 0xC00-0xC07 into 0xC00 and fills the record from the chip
//      table (an unknown chip, or a CPU port the chip does not allow: SW_FAIL, family 0);
//   5. takes the configured CPU port as a hardware port when the chip has it, else as a
//      logical port (neither: SW_BAD_CPU_PORT);
//   6. creates the nine semaphores in record order (a failed create: unload, SW_FAIL);
//   7. with initPorts 1 sets every logical port to forwarding;
//   8. unless skipInit is kSwSkipInit, runs the chip set-up of its family: global 2
//      register 3 = 0 and the bit-3 setting cleared, the CPU port into every port's CpuDest
//      or into global 26, the rate table initialised;
//   9. marks the record loaded and copies deviceTag.
// A failure after step 6 unloads, so the record is zero again.
#pragma once

#include "switch/driver/SwitchDevice.h"

namespace Corvane {

int SwDrvLoad(const SwitchDriverConfig* config, SwitchDevice* device);
// SW_OK; nothing else (the chip handle calls it right after a load).
int SwDrvStart();
// Deletes the nine semaphores in record order (the first failure stops with SW_FAIL and
// leaves the record otherwise as it was), then zeroes the record. Does not look at loaded.
int SwDrvUnload(SwitchDevice* device);
// Reads the identifier register (register 3 of hardware port 0's block) into deviceId and
// revision, using only smiMode, baseAddr, chipAddr, accessMode and the MII callbacks; probe
// mode (smiMode 0) also sets baseAddr. SW_FAIL, nothing stored, when no chip answers.
int SwDrvReadChipId(SwitchDevice* device);

}  // namespace Corvane
