// The identity of the board the program runs on, read once at start-up from the board's
// information tree (/proc/board_info, one small file per item) and kept in process-wide
// values that the rest of the program reads through the accessors below. The model number
// selects per-model behaviour; the platform family selects the per-family device classes
// (Zenta = 1, Pellam = 4, Ostro = 6).
//
// Every path goes through the system root (SORVIK_SYSROOT). The values are written only by
// LoadBoardIdentity, from the main thread, and read without locks. Before the first load
// numbers read 0 and texts "".
#pragma once

#include <cstdint>

namespace Corvane {

// Reads the identity: assembly part number, board revision, CPU type, model number, the
// serial number in use (on model 129 possibly the one of
// /etc/corvane/sorvik/serial_number.opt) and, on model 146, the sub-functional id, in that
// order. False at the first required item that cannot be read; items read before it keep
// their new values, later ones their old. The platform family is set from the model number
// in every case. Nothing is logged.
bool LoadBoardIdentity();

const char* GetAssemblyPartNumber();  // at most 63 characters
int GetBoardRevision();
const char* GetCpuType();  // at most 15 characters
int GetModelNumber();
// The serial number in use.
int GetSerialNumber();
// Model 129: the board's own serial number; 0 on other models.
int GetHardwareSerialNumber();
// 1 for models 103-105, 129, 132; 2 for 100-102, 134, 135; 4 for 128, 133; 6 for 139, 146;
// 0 otherwise.
int GetPlatformFamily();
// The sub-functional id on model 146, else 0.
int GetSubFunctionalId();
bool IsModel129Cached();

// The platform family of a model number by the board table above.
int PlatformFamilyOfModel(int model);

// The 6-byte hardware address of an interface. False when it cannot be read (a failing
// request is logged at level 0).
bool ProbeHardware(const char* ifname, uint8_t mac[6]);

// The IPv4 address and netmask of an interface, each as a 32-bit number whose most
// significant byte is the first octet. True only when both could be read; when the address
// cannot be read the netmask is 0.0.0.0.
bool GetInterfaceAddress(const char* ifname, uint32_t* address, uint32_t* netmask);

}  // namespace Corvane
