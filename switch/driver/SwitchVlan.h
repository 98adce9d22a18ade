// The chip's VLAN table: per VLAN id the address database it uses and, for every port, a
// membership code and a 2-bit port state.
//
// SwDrvVlanTableCommand runs one command on the table registers (global 5 command and busy
// bit 15, 6 id and valid flag, 7-9 port nibbles, 2 database, 3 sid) under vlanTableSem, which
// it takes outside every register access; its entry is indexed by hardware port. The public
// operations take entries indexed by logical port, test family 0x06FFFD94 or family2
// (SW_NOT_SUPPORTED otherwise) and serialise single commands, not walks.
//
// Membership codes: 0, 1 not a member, 2 untagged, 3 tagged. Families 0x06F9FE00, 0x00060000
// and family2 store other chip codes (written 1->3, 2->1, 3->2; read 1->2, 2->3, 3->1).
// Walks: get first starts below every id (4095); a result of id 4095 that is not valid ends a
// walk with SW_NO_MORE.
#pragma once

#include <cstdint>

#include "switch/driver/SwitchDevice.h"

namespace Corvane {

constexpr uint32_t kSwVlanPorts = 11;

struct SwitchVlanEntry {
    uint16_t dbNum;
    uint16_t vid;
    uint8_t memberTag[kSwVlanPorts];
    uint8_t portState[kSwVlanPorts];
    uint32_t prioOverride;
    uint8_t prio;
    uint8_t sid;
    uint32_t dbFlag;
    uint32_t xFlag1;
    uint8_t xPrio1;
    uint32_t xFlag2;
    uint8_t xVal2;
    uint32_t xFlag3;
};

struct SwitchVlanViolation {
    uint16_t kind;
    uint8_t port;  // hardware port
    uint16_t vid;
};

// Command codes.
constexpr uint32_t kSwVlanFlush = 1;
constexpr uint32_t kSwVlanLoad = 3;
constexpr uint32_t kSwVlanGetNext = 4;
constexpr uint32_t kSwVlanGetViolation = 7;
constexpr uint16_t kSwVlanNoId = 4095;

int SwDrvVlanTableCommand(SwitchDevice* device, uint32_t command, uint8_t* valid,
                          SwitchVlanEntry* entry);
int SwDrvVlanTableAddEntry(SwitchDevice* device, const SwitchVlanEntry* entry);
int SwDrvVlanTableDeleteEntry(SwitchDevice* device, const SwitchVlanEntry* entry);
int SwDrvVlanTableFlush(SwitchDevice* device);
int SwDrvVlanTableFindEntry(SwitchDevice* device, SwitchVlanEntry* entry, uint32_t* found);
int SwDrvVlanTableGetFirst(SwitchDevice* device, SwitchVlanEntry* entry);
int SwDrvVlanTableGetNext(SwitchDevice* device, SwitchVlanEntry* entry);
int SwDrvVlanTableGetEntryCount(SwitchDevice* device, uint32_t* count);
int SwDrvVlanTableGetViolationBits(SwitchDevice* device, SwitchVlanViolation* violation);
int SwDrvVlanTableGetViolationCode(SwitchDevice* device, SwitchVlanViolation* violation);
int SwDrvVlanTableGetViolationDirect(SwitchDevice* device, SwitchVlanViolation* violation);

}  // namespace Corvane
