// The chip's statistics counters.
//
// Newer families keep a bank of 32-bit counters per port behind global register 29 (command:
// bit 15 busy, bits 12-14 the command, bits 10-11 the count mode, which every command writes
// back unchanged, bits 0-9 port and counter selection) and the data registers 30 (high 16
// bits) and 31 (low 16 bits). A port's bank is first captured, then read counter by counter:
//   flush all 0x9000, flush one port 0xA000 | port, read counter 0xC000 | index (| port),
//   capture port 0xD000 | port.
// The port field is (hardware port + 1) << 5 on families 0x00060000 and family2, else the
// hardware port; a direct read of one port's counter always uses (hardware port + 1) << 5.
// Counter indexes run 0-31 on families 0x06F9FE00, 0x06FE0000 and family2, else 0-38.
//
// SwDrvStatsCommand holds statsSem for the whole command (the command register and the
// capture bank are shared by every port); its register accesses take regSem inside.
//
// Families outside 0x06F9F800 and family2 also count in port registers 16-18 (18 only on
// 0x00060000 / family2), with a mode bit in global 4 bit 8 whose toggling clears them;
// families 0x06F9F800 and family2 offer port registers 16-19 as four counters.
#pragma once

#include <cstdint>

#include "switch/driver/SwitchDevice.h"

namespace Corvane {

// Command types of SwDrvStatsCommand.
constexpr uint32_t kSwStatsFlushAll = 0;
constexpr uint32_t kSwStatsFlushPort = 1;
constexpr uint32_t kSwStatsReadCapturedPort = 2;  // capture the port, read one counter
constexpr uint32_t kSwStatsReadPortDirect = 3;    // read one counter of the port directly
constexpr uint32_t kSwStatsReadAll = 4;           // capture the port, read every counter

// The largest bank (indexes 0-38).
constexpr uint32_t kSwStatsMaxCounters = 39;

struct SwitchPortCounters {
    uint16_t counter16;
    uint16_t counter17;
    uint16_t counter18;
};

struct SwitchPortCounters4 {
    uint16_t counter[4];  // port registers 16, 17, 18, 19
};

// Counters in the family's bank: 32 or 39.
uint32_t SwDrvStatsCounterCount(const SwitchDevice* device);

// hwPort is a hardware port; values receives one value (types 2, 3) or the whole bank
// (type 4, SwDrvStatsCounterCount values). A null output for types 2-4 is SW_BAD_PARAM.
int SwDrvStatsCommand(SwitchDevice* device, uint32_t type, uint32_t hwPort, uint32_t index,
                      uint32_t* values);
// One counter of the captured bank; the caller holds statsSem.
int SwDrvStatsReadCaptured(SwitchDevice* device, uint32_t index, uint32_t* value);

// Public operations by logical port ("checked": a port without a hardware port is
// SW_BAD_PARAM).
int SwDrvStatsFlushAll(SwitchDevice* device);
int SwDrvStatsFlushPort(SwitchDevice* device, uint32_t port);
int SwDrvStatsGetPortCounter(SwitchDevice* device, uint32_t port, uint32_t index, uint32_t* value);
int SwDrvStatsGetPortAll(SwitchDevice* device, uint32_t port, uint32_t* values);
int SwDrvStatsReadPortCounter(SwitchDevice* device, uint32_t port, uint32_t index, uint32_t* value);
int SwDrvStatsGetPortCounterB(SwitchDevice* device, uint32_t port, uint32_t index, uint32_t* value);
int SwDrvStatsGetPortAllB(SwitchDevice* device, uint32_t port, uint32_t* values);
int SwDrvStatsGetPortCounterC(SwitchDevice* device, uint32_t port, uint32_t index, uint32_t* value);
int SwDrvStatsGetPortAllC(SwitchDevice* device, uint32_t port, uint32_t* values);

// Count mode 0-2, stored as mode + 1 in global 29 bits 10-11.
int SwDrvStatsGetCountMode(SwitchDevice* device, uint32_t* mode);
int SwDrvStatsSetCountMode(SwitchDevice* device, uint32_t mode);

// Port-register counters.
int SwDrvSetCounterMode(SwitchDevice* device, uint32_t mode);  // global 4 bit 8 = mode & 1
int SwDrvClearPortCounters(SwitchDevice* device);              // toggles global 4 bit 8 and back
int SwDrvGetPortCounters(SwitchDevice* device, uint32_t port, SwitchPortCounters* counters);
int SwDrvGetPortCounters4(SwitchDevice* device, uint32_t port, SwitchPortCounters4* counters);

}  // namespace Corvane
