// Port state, forwarding map, default VLAN and database, VLAN mode and the single bits kept
// beside them in the port registers (4 to 8) of a port's hardware port.
//
// Every operation takes a logical port. Where a port is "checked" a logical port without a
// hardware port gives SW_BAD_PARAM before anything else; elsewhere the unmapped number 255
// reaches the register layer, which refuses it with SW_BAD_PARAM. One-bit setters write 1 for
// the value 1 and 0 for any other; one-bit getters give 0 or 1. Every getter refuses a null
// output with SW_BAD_PARAM. Family tests (SW_NOT_SUPPORTED) come first; each register access
// holds regSem, so a field's read-modify-write is atomic, the two writes of a default
// database number are not.
#pragma once

#include <cstdint>

#include "switch/driver/SwitchDevice.h"

namespace Corvane {

// Port states (port register 4 bits 0-1).
constexpr uint32_t kSwPortDisabled = 0;
constexpr uint32_t kSwPortForwarding = 3;

int SwDrvPortSetState(SwitchDevice* device, uint32_t port, uint32_t state);
int SwDrvPortGetState(SwitchDevice* device, uint32_t port, uint32_t* state);
// Mode 0-3 in port register 4 bits 12-13; a mode above 3 gives SW_FAIL.
int SwDrvPortSetMode(SwitchDevice* device, uint32_t port, uint32_t mode);
int SwDrvPortGetMode(SwitchDevice* device, uint32_t port, uint32_t* mode);
int SwDrvPortSetReg4Bit7(SwitchDevice* device, uint32_t port, uint32_t flag);
int SwDrvPortGetReg4Bit7(SwitchDevice* device, uint32_t port, uint32_t* flag);
// The ports (logical) this port may forward to. Set: count above numPorts gives SW_BAD_PARAM
// and writes nothing; an entry without a hardware port adds nothing; an empty list clears.
// Get: the ports in increasing hardware order; list must hold numPorts entries.
int SwDrvPortSetForwardMap(SwitchDevice* device, uint32_t port, const uint32_t* list,
                           uint32_t count);
int SwDrvPortGetForwardMap(SwitchDevice* device, uint32_t port, uint32_t* list, uint32_t* count);
int SwDrvPortSetReg7Bit13(SwitchDevice* device, uint32_t port, uint32_t flag);
int SwDrvPortGetReg7Bit13(SwitchDevice* device, uint32_t port, uint32_t* flag);
// Default VLAN id: port register 7 bits 0-11 (the id's low 12 bits).
int SwDrvPortSetDefaultVid(SwitchDevice* device, uint32_t port, uint32_t vid);
int SwDrvPortGetDefaultVid(SwitchDevice* device, uint32_t port, uint32_t* vid);
// Default database number: low 4 bits in port register 6 bits 12-15, the high bits where
// the family keeps them (port 5 bits 0-7 or 0-3, or port 6 bits 6-7); a number beyond the
// family's range gives SW_BAD_PARAM before any write. The first failing access ends the
// operation with its status.
int SwDrvPortSetDefaultDb(SwitchDevice* device, uint32_t port, uint32_t dbNum);
int SwDrvPortGetDefaultDb(SwitchDevice* device, uint32_t port, uint32_t* dbNum);
// VLAN mode 0-3 (above 3: SW_BAD_PARAM): port register 8 bits 10-11 on families 0x06F9FE00,
// 0x60000 or family2, else port register 6 bits 10-11.
int SwDrvPortSetVlanMode(SwitchDevice* device, uint32_t port, uint32_t mode);
int SwDrvPortGetVlanMode(SwitchDevice* device, uint32_t port, uint32_t* mode);
int SwDrvPortSetReg7Bit12(SwitchDevice* device, uint32_t port, uint32_t flag);
int SwDrvPortGetReg7Bit12(SwitchDevice* device, uint32_t port, uint32_t* flag);
int SwDrvPortSetReg6Bit8(SwitchDevice* device, uint32_t port, uint32_t flag);
int SwDrvPortGetReg6Bit8(SwitchDevice* device, uint32_t port, uint32_t* flag);

}  // namespace Corvane
