// The switch-chip driver's callbacks in this process: register access through the MII
// ioctls on one process-wide socket bound to the LAN interface, semaphores from a pool of
// POSIX unnamed semaphores, and the process-wide chip type the switch layer loads for.
//
// SwMiiOpen opens the socket on an interface name of at most 15 characters (a longer name
// is refused, never cut: a cut name can be another interface) and asks the interface's PHY
// address with SIOCGMIIPHY, then with the private SIOCDEVPRIVATE; the family that answered
// serves every later access until SwMiiClose. Requests go through the MII seam
// (runtime/MiiAccess.h): the kernel on the board, the simulated registers under a system
// root. Every function reports failure through its result and leaves the state as it was.
//
// Each register access takes one lock around the shared request record and the socket, so
// accesses from several threads (the link poller reads the same PHYs) never interleave.
//
// The pool holds 10 semaphores; a deleted one returns its slot, so a driver can be loaded,
// unloaded and loaded again in one process. Handles are slot addresses (0 = none).
#pragma once

#include <cstdint>

#include "switch/driver/SwitchDevice.h"

struct ifreq;

namespace Corvane {

class MiiAccess;

// 1 when the socket is open on the interface (*phy, when given, the PHY address the
// interface reported); 0 when a socket is open already, the name is null or too long, no
// socket can be opened or neither request family answers.
int SwMiiOpen(const char* interface, uint32_t* phy);
// Asks the interface of the request for its PHY address in the standard family, then in the
// private one; true when one answered (*standard: which). The MII block holds the answer.
bool SwMiiAskPhy(MiiAccess& access, int socket, ifreq* request, bool* standard);
// Closes the socket when one is open; 1.
int SwMiiClose();
// Whether the socket is open, and whether the standard family answered (for tests and the
// console).
bool SwMiiIsOpen();
bool SwMiiIsStandard();

// One register access: 1 on success, 0 on failure (a closed socket fails without a system
// call; a failed read leaves *value alone). dev is not used.
int SwMiiRead(SwitchDevice* dev, uint32_t addr, uint32_t reg, uint32_t* value);
int SwMiiWrite(SwitchDevice* dev, uint32_t addr, uint32_t reg, uint32_t value);
// The same with the driver's callback types.
int SwMiiReadCallback(SwitchDevice* dev, uint8_t addr, uint8_t reg, uint32_t* value);
int SwMiiWriteCallback(SwitchDevice* dev, uint8_t addr, uint8_t reg, uint16_t value);

constexpr int kSwSemPoolSize = 10;

// A free slot initialised to initial, or 0 when every slot is live or sem_init fails.
SwSemHandle SwSemCreate(uint32_t initial);
// 0 on success (the slot is free again); 1 for 0, a handle that is not a live slot, or a
// failing sem_destroy.
int SwSemDelete(SwSemHandle handle);
// Waits until the semaphore is given (the time-out is ignored); 0, or 1 as above.
int SwSemTake(SwSemHandle handle, uint32_t timeout);
int SwSemGive(SwSemHandle handle);
// Live slots now.
int SwSemLive();

// Chip types (the driver's product numbers in decimal).
constexpr int kSwChip048 = 72;
constexpr int kSwChip04A = 74;
constexpr int kSwChip065 = 101;
constexpr int kSwChip083 = 131;

// Selector 0 -> 72, 1 -> 131, 2 -> 101, 3 -> 74; any other changes nothing.
void SwSetChipType(int selector);
int SwGetChipType();
// The probe's result, taken as it is.
void SwStoreChipType(int type);

}  // namespace Corvane
