// The chip's address table (entries binding a MAC address, within an address database, to
// a port vector and a 4-bit state) and its settings: aging time, table size, control bits
// and the reserved-multicast trap for 01:80:C2:00:00:00.
//
// SwDrvAddrTableCommand runs one command on the table registers (global 11 command and busy
// bit 15, 12 data word, 13-15 MAC; the database in global 1, global 10 bits 12-15 or the
// command word, by family) under addrTableSem, taken outside every register access; its
// entry holds a hardware port vector. Commands 1, 2, 3, 5 and 6 do not wait for the chip;
// the next command's first step does. The public operations take logical ports and vectors,
// serialise single commands (not walks or counts) and test their family first
// (SW_NOT_SUPPORTED). Walks end with SW_NO_MORE at the end marker FF:FF:FF:FF:FF:FF (on
// families outside 0x63 only when its state is 0: a real broadcast entry is returned).
// Unicast dynamic states read back as 1.
#pragma once

#include <cstdint>

#include "switch/driver/SwitchDevice.h"

namespace Corvane {

struct SwitchAddrEntry {
    uint8_t macAddr[6];
    uint32_t trunk;
    uint32_t portVec;
    uint8_t prio;
    uint16_t dbNum;
    uint32_t entryState;
    uint32_t extFlag;
    uint8_t extPrio;
    uint8_t extBits;
};

// Flush and move commands: ports are hardware ports; a target of 15 removes the entries.
struct SwitchAddrMove {
    uint32_t source;
    uint32_t target;
    uint32_t kind;  // written by the violation command only
};

struct SwitchAddrViolation {
    uint16_t kind;
    uint8_t port;  // logical, or 15
    uint8_t macAddr[6];
};

// Command codes.
constexpr uint32_t kSwAddrFlushAll = 1;
constexpr uint32_t kSwAddrFlushDynamic = 2;
constexpr uint32_t kSwAddrLoad = 3;
constexpr uint32_t kSwAddrGetNext = 4;
constexpr uint32_t kSwAddrFlushAllDb = 5;
constexpr uint32_t kSwAddrFlushDynamicDb = 6;
constexpr uint32_t kSwAddrGetViolation = 7;
constexpr uint32_t kSwAddrStatic = 15;  // a move's state; 14: a static multicast state

int SwDrvAddrTableCommand(SwitchDevice* device, uint32_t command, SwitchAddrMove* move,
                          SwitchAddrEntry* entry);
// The state to store for a requested one; SW_BAD_PARAM with a substitute when refused.
int SwDrvAddrTableCheckState(SwitchDevice* device, uint32_t unicast, uint32_t requested,
                             uint32_t* state);
int SwDrvAddrTableAddEntry(SwitchDevice* device, const SwitchAddrEntry* entry);
int SwDrvAddrTableDeleteEntry(SwitchDevice* device, const SwitchAddrEntry* entry);
int SwDrvAddrTableDeleteEntryDb0(SwitchDevice* device, const SwitchAddrEntry* entry);
int SwDrvAddrTableFindEntry(SwitchDevice* device, SwitchAddrEntry* entry, uint32_t* found);
int SwDrvAddrTableGetFirst(SwitchDevice* device, SwitchAddrEntry* entry);
int SwDrvAddrTableGetNext(SwitchDevice* device, SwitchAddrEntry* entry);
// mode 1: all entries; other modes: non-static entries only.
int SwDrvAddrTableFlush(SwitchDevice* device, uint32_t mode);
int SwDrvAddrTableFlushDb(SwitchDevice* device, uint32_t mode, uint32_t dbNum);
int SwDrvAddrTableMovePort(SwitchDevice* device, uint32_t mode, uint32_t from, uint32_t to);
int SwDrvAddrTableMovePortDb(SwitchDevice* device, uint32_t mode, uint32_t dbNum, uint32_t from,
                             uint32_t to);
int SwDrvAddrTableFlushPort(SwitchDevice* device, uint32_t mode, uint32_t port);
int SwDrvAddrTableFlushPortDb(SwitchDevice* device, uint32_t mode, uint32_t port, uint32_t dbNum);
int SwDrvAddrTableGetViolation(SwitchDevice* device, SwitchAddrViolation* violation);
// Counts: the chip's counter (global 2 register 14) where it has one, else walks. A walk
// whose MACs do not increase gives SW_FAIL instead of running on.
int SwDrvAddrTableGetDynamicCount(SwitchDevice* device, uint32_t* count);
int SwDrvAddrTableGetDynamicCountDb(SwitchDevice* device, uint32_t dbNum, uint32_t* count);
int SwDrvAddrTableGetEntryCountDb(SwitchDevice* device, uint32_t dbNum, uint32_t* count);
int SwDrvAddrTableGetEntryCount(SwitchDevice* device, uint32_t* count);

// Settings in global 10 (address-table control) and the trap.
int SwDrvAddrTableGetAgingRange(SwitchDevice* device, uint32_t* maxSeconds, uint32_t* unitSeconds);
int SwDrvAddrTableGetAgingTime(SwitchDevice* device, uint32_t* seconds);
// 0 switches aging off; below one unit stores one unit; at most 255 units.
int SwDrvAddrTableSetAgingTime(SwitchDevice* device, uint32_t seconds);
int SwDrvAddrTableSetSizeCode(SwitchDevice* device, uint32_t code);
int SwDrvAddrTableGetControlBit3(SwitchDevice* device, uint32_t* flag);
int SwDrvAddrTableSetControlBit3(SwitchDevice* device, uint32_t flag);
int SwDrvAddrTableGetControlBit15(SwitchDevice* device, uint32_t* flag);
int SwDrvAddrTableSetControlBit15(SwitchDevice* device, uint32_t flag);
int SwDrvAddrTableSetControlBit14(SwitchDevice* device, uint32_t enable);
int SwDrvAddrTableGetControlBit14(SwitchDevice* device, uint32_t* enable);
// enable 1 installs the trap (once: a second install touches nothing), 0 removes it;
// rsvdMcastState becomes 1 or 2, or 0 after a failure.
int SwDrvSetReservedMcastTrap(SwitchDevice* device, uint32_t enable);

}  // namespace Corvane
