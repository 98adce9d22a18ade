// The simulated lock EEPROMs of the board: "/dev/eeprom1" (plain read and write) and
// "/dev/spi_eeprom" (ioctl 0x80045302 reads the 32 bytes into the caller's buffer,
// 0x40045303 writes them). Each is the file of that path under the system root, so its
// content survives a restart of the program; a missing file is a missing device (ENOENT).
// Any other ioctl request answers ENOTTY.
//
// InstallSimulatedEeproms puts an opener in front of the one in force: the two EEPROM paths
// open here, every other path goes on to the previous opener.
#pragma once

#include <memory>

#include "hw/CharDevice.h"

namespace Corvane {

constexpr unsigned long kSimEepromReadRequest = 0x80045302;
constexpr unsigned long kSimEepromWriteRequest = 0x40045303;
constexpr size_t kSimEepromSize = 32;

// Null (errno ENOENT) for a path that is not one of the two EEPROMs.
std::unique_ptr<CharDevice> OpenSimulatedEeprom(const char* path, int flags);

// Chains the EEPROM opener in front of the current one; true once installed.
bool InstallSimulatedEeproms();
// Restores the opener that was in force before InstallSimulatedEeproms.
void UninstallSimulatedEeproms();

}  // namespace Corvane
