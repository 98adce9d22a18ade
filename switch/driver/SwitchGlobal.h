// Chip-wide settings in the global and global 2 register blocks: a software reset, the
// switch's own MAC address, single bits and small fields set and read one by one, and four
// small indirect tables of the global 2 block (registers 4, 6, 7 and 8).
//
// Settings: a setter takes (device, value) and changes its field with one read-modify-write;
// a one-bit setter writes 1 for the value 1 and 0 otherwise (an "inverted" one the reverse).
// A getter takes (device, out) and gives 0/1 for a bit (inverted: 1 when clear) or the field;
// a null out gives SW_BAD_PARAM. Outside its family condition an operation gives
// SW_NOT_SUPPORTED without an access; a value out of range gives SW_BAD_PARAM. Port fields
// hold hardware ports and the operations take and give logical ports (the values 15 and,
// where said, 14 pass through unchanged; a hardware port without a logical number reads as
// 255); port vector fields likewise take and give logical vectors.
//
// The global 2 tables hold g2TableSem for their whole run (wait on bit 15, command,
// read-back); every access inside takes regSem. A command with bit 15 set stores an entry,
// one without selects the entry that is read back.
#pragma once

#include <cstdint>

#include "switch/driver/SwitchDevice.h"

namespace Corvane {

#define SW_GLOBAL_SETTING(Name)                                                                    \
    int SwDrvSet##Name(SwitchDevice* device, uint32_t value);                                      \
    int SwDrvGet##Name(SwitchDevice* device, uint32_t* value);

// Global register 4.
SW_GLOBAL_SETTING(Global4Bit15)   // neither family & 0x06F9FE00 nor family2
SW_GLOBAL_SETTING(Global4Bit14)   // the same
SW_GLOBAL_SETTING(Global4Bit14B)  // family & 0x06F9FE00 but not & 0x06E00000
SW_GLOBAL_SETTING(Global4Bit13)   // all
SW_GLOBAL_SETTING(Global4Bit12)   // not family & 0x06F9FE00
SW_GLOBAL_SETTING(Global4Bit12B)  // family & 0x40000
SW_GLOBAL_SETTING(Global4Bit12C)  // all
SW_GLOBAL_SETTING(Global4Bit11)   // inverted; neither family & 0x06F80000 nor family2
SW_GLOBAL_SETTING(Global4Bit10)   // inverted; neither family & 0x06E00000 nor family2
SW_GLOBAL_SETTING(
    Global4Bit7)  // set: neither & 0x06FE0000 nor family2; get: neither & 0x60000 nor family2
int SwDrvSetGlobal4Bit9(SwitchDevice* device);  // all; always writes 1
// Global registers 25, 26, 28.
SW_GLOBAL_SETTING(Global25)        // whole register; family & 0x1F800
SW_GLOBAL_SETTING(Global26Port12)  // bits 12-15, port (15 passes); family & 0x06F9F800 or family2
SW_GLOBAL_SETTING(Global26Port8)   // bits 8-11, the same
SW_GLOBAL_SETTING(Global26Port4)   // bits 4-7; family & 0x1F000
SW_GLOBAL_SETTING(Global26Port4B)  // bits 4-7; family & 0x06F80000 or family2
SW_GLOBAL_SETTING(Global26Port0)   // bits 0-3; family & 0x06F80000 or family2
SW_GLOBAL_SETTING(Global26Port0B)  // bits 0-2, port below numPorts; family & 0x60000
SW_GLOBAL_SETTING(Global26Bit5)    // family & 0x60000
SW_GLOBAL_SETTING(Bit3Setting)    // global 26 bit 3 (family & 0x60000) or global 2 register 5 bit 3
SW_GLOBAL_SETTING(Global28Bit15)  // family & 0x60000
SW_GLOBAL_SETTING(Global28Bit14)  // family & 0x06F80000 or family2
SW_GLOBAL_SETTING(Global28Bit13)  // the port of hardware 9 (0) or 10 (1); the same families
SW_GLOBAL_SETTING(Global28Bit12)  // family & 0x06F80000 or family2
SW_GLOBAL_SETTING(Global28Port12)  // bits 12-15, port (14, 15 pass); family & 0x1FC00
SW_GLOBAL_SETTING(Global28Field0)  // bits 0-4, value & 0x1F; family & 0x06F9FE00
// Global 2 registers.
SW_GLOBAL_SETTING(Global2Reg2)         // whole register; family & 0x06F80000 or family2
SW_GLOBAL_SETTING(Global2Reg3)         // whole register; family & 0x06F9F000 or family2
SW_GLOBAL_SETTING(Global2Reg5Bit15)    // family & 0x1F000
SW_GLOBAL_SETTING(Global2Reg5Bit15B)   // family & 0x06F80000 or family2
SW_GLOBAL_SETTING(Global2Reg5Bit14)    // family & 0x1F000
SW_GLOBAL_SETTING(Global2Reg5Bit13)    // family & 0x06F9F000 or family2
SW_GLOBAL_SETTING(Global2Reg5Bit12)    // family & 0x06F80000 or family2
SW_GLOBAL_SETTING(Global2Reg5Bit11)    // the same
SW_GLOBAL_SETTING(Global2Reg5Bit10)    // register 5 bit 10, or port 7 register 26 bit 14
SW_GLOBAL_SETTING(Global2Reg5Bit9)     // family & 0x06F80000 or family2
SW_GLOBAL_SETTING(Global2Reg5Bit8)     // family & 0x180000
SW_GLOBAL_SETTING(Global2Reg5Bit7)     // family & 0x06F9F000 or family2
SW_GLOBAL_SETTING(Global2Reg5Field4)   // bits 4-6, 0-7; the same
SW_GLOBAL_SETTING(Global2Reg5Field0)   // bits 0-2, 0-7; the same
SW_GLOBAL_SETTING(Global2Reg15Bit7)    // family & 0x10000
SW_GLOBAL_SETTING(Global2Reg15Field4)  // bits 4-6
SW_GLOBAL_SETTING(Global2Reg15Bit3)
SW_GLOBAL_SETTING(Global2Reg15Field0)  // bits 0-2
SW_GLOBAL_SETTING(Global2Reg29Bit15)   // family & 0x780000
SW_GLOBAL_SETTING(Global2Reg29Bit14)   // family & 0x06F80000 or family2
SW_GLOBAL_SETTING(Global2Reg29Bit13)   // family & 0x06F80000
SW_GLOBAL_SETTING(Global2Reg29Bit11)   // family & 0x06800000 or family2
SW_GLOBAL_SETTING(Global2Reg29Ports)   // logical vector in bits 0..maxPorts-1; family & 0x780000
SW_GLOBAL_SETTING(Global2Reg7Bit11)    // family & 0x06F9F000, & 0x60000 or family2
SW_GLOBAL_SETTING(Port7Reg26Bit15)     // 0 or 1; family & 0x10000, or & 0xF000 with revision > 1

#undef SW_GLOBAL_SETTING

// Global 28 bits 12-13 as (enable, logical port).
struct SwMode12 {
    uint32_t enable;
    uint32_t port;
};
int SwDrvSetGlobal28Mode12(SwitchDevice* device, const SwMode12* mode);
int SwDrvGetGlobal28Mode12(SwitchDevice* device, SwMode12* mode);

// Sets the reset bit (global 4 or 10) and waits until the chip clears it.
int SwDrvSoftReset(SwitchDevice* device);
// The switch's MAC address (6 bytes): global registers 1-3 on the older chips, global 2
// register 13 byte by byte on the others. Bit 0 of the first byte has its own pair.
int SwDrvSetSwitchMac(SwitchDevice* device, const uint8_t* mac);
int SwDrvGetSwitchMac(SwitchDevice* device, uint8_t* mac);
int SwDrvSetMacBit0(SwitchDevice* device, uint32_t value);
int SwDrvGetMacBit0(SwitchDevice* device, uint32_t* value);

// The global 2 tables.
int SwDrvSetG2Reg4Entry(SwitchDevice* device, uint32_t type,
                        uint32_t value);  // type 0-2, value 0-8191
int SwDrvGetG2Reg4Entry(SwitchDevice* device, uint32_t type, uint32_t* value);
int SwDrvSetG2Reg6Entry(SwitchDevice* device, uint32_t entry, uint32_t port);  // entry 0-31
int SwDrvGetG2Reg6Entry(SwitchDevice* device, uint32_t entry, uint32_t* port);
int SwDrvSetG2Reg7Entry(SwitchDevice* device, uint32_t entry, uint32_t vector);  // entry 0-7 (0-3)
int SwDrvGetG2Reg7Entry(SwitchDevice* device, uint32_t entry, uint32_t* vector);
int SwDrvSetG2Reg8Entry(SwitchDevice* device, uint32_t entry, uint32_t vector);  // entry 0-15 (0-7)
int SwDrvGetG2Reg8Entry(SwitchDevice* device, uint32_t entry, uint32_t* vector);

// Whole-register access by block.
int SwDrvReadGlobalRegRaw(SwitchDevice* device, uint32_t reg, uint32_t* value);
int SwDrvWriteGlobalRegRaw(SwitchDevice* device, uint32_t reg, uint32_t value);
int SwDrvReadGlobal2RegRaw(SwitchDevice* device, uint32_t reg, uint32_t* value);
int SwDrvWriteGlobal2RegRaw(SwitchDevice* device, uint32_t reg, uint32_t value);

}  // namespace Corvane
