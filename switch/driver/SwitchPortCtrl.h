// The remaining per-port settings: single bits and small fields of the port registers, each
// with a setter SwDrvPortSet<Name>(device, logical port, value) and a getter
// SwDrvPortGet<Name>(device, logical port, value out), plus raw port register access.
//
// Most rows are plain data (family test, register, field, checks; see SwitchPortCtrl.cpp):
// one-bit setters write 1 for the value 1 and 0 otherwise; wider getters give the raw field.
// "Checked" rows refuse a logical port without a hardware port with SW_BAD_PARAM first,
// others let 255 reach the register layer (also SW_BAD_PARAM); rows that refuse port 255
// give SW_NOT_SUPPORTED for the logical port argument 255. Port-rule A: on families 0x20
// and 0x08 hardware ports 0-3 (on 0x20 also 4) give SW_NOT_SUPPORTED. Every getter refuses
// a null output with SW_BAD_PARAM.
#pragma once

#include <cstdint>

#include "switch/driver/SwitchDevice.h"

namespace Corvane {

#define SW_PORT_FIELD(Name)                                                                        \
    int SwDrvPortSet##Name(SwitchDevice* device, uint32_t port, uint32_t value);                   \
    int SwDrvPortGet##Name(SwitchDevice* device, uint32_t port, uint32_t* value);

SW_PORT_FIELD(Reg4Bit15)
SW_PORT_FIELD(Reg4Bit14)
SW_PORT_FIELD(Reg4Bit14B)
SW_PORT_FIELD(Reg4Bits8)  // set: 0 always; 1, 2, 3 by family (3 only on the CPU port)
SW_PORT_FIELD(Reg4Bits8B)
SW_PORT_FIELD(Reg4Bits2)
SW_PORT_FIELD(Reg4Bits2B)
SW_PORT_FIELD(Reg4Bit10)
SW_PORT_FIELD(Reg4Bit11)
SW_PORT_FIELD(Reg4Bit3)
SW_PORT_FIELD(Reg4Bit2)
SW_PORT_FIELD(Reg4Bit9)
SW_PORT_FIELD(Reg4Bit8)
SW_PORT_FIELD(Reg4Bits14)
SW_PORT_FIELD(Reg4Bit8Or8Bit6)
SW_PORT_FIELD(Reg4Bit3Or8Bit6)
SW_PORT_FIELD(Reg6Bit11)
SW_PORT_FIELD(Reg8Bit15Or6Bit10)
SW_PORT_FIELD(Reg8Bit9)
SW_PORT_FIELD(Reg8Bit8)
SW_PORT_FIELD(Reg8Bit7)
SW_PORT_FIELD(Reg8Bit5)
SW_PORT_FIELD(Reg8Bit4)
SW_PORT_FIELD(Reg8Bits12)    // value above 2: SW_BAD_PARAM before the family test
SW_PORT_FIELD(CpuDest)       // a logical port, stored as its hardware port
SW_PORT_FIELD(Code13Bits10)  // coded: 0, 1, 2, 3 stored as 0, 3, 1, 2 (or one bit)
SW_PORT_FIELD(Code13Bits12)
SW_PORT_FIELD(Code13Bits14)
SW_PORT_FIELD(Code10Bits12)
SW_PORT_FIELD(Reg11Bit13)
SW_PORT_FIELD(Reg11Bit12)
SW_PORT_FIELD(Reg11Bit15)
SW_PORT_FIELD(Reg11Bit14)
SW_PORT_FIELD(Reg11Bit11)
SW_PORT_FIELD(Reg5Bit15)
SW_PORT_FIELD(Reg21Bit6)
SW_PORT_FIELD(Reg21Bits4)  // set: 3 for a nonzero value; get: 1 when the field is 3
SW_PORT_FIELD(Reg2High)
SW_PORT_FIELD(Reg2Low)
SW_PORT_FIELD(Reg26)
SW_PORT_FIELD(Reg15)
SW_PORT_FIELD(Reg0Bit6)  // only hardware ports from maxPorts - 2 up
SW_PORT_FIELD(Reg1Bits6OrReg4Bit15)

#undef SW_PORT_FIELD

// Trunk: enable (bit 14 of port register 5) and id 0-15 (bits 8-11 on families 0x06F80000,
// else 4-7).
int SwDrvPortSetTrunk(SwitchDevice* device, uint32_t port, uint32_t enable, uint32_t id);
int SwDrvPortGetTrunk(SwitchDevice* device, uint32_t port, uint32_t* enable, uint32_t* id);

// Port register 12 bits 0-7.
int SwDrvPortSetReg12Low(SwitchDevice* device, uint32_t port, uint32_t value);
int SwDrvPortGetReg12Low(SwitchDevice* device, uint32_t port, uint32_t* value);
int SwDrvPortGetReg12LowB(SwitchDevice* device, uint32_t port, uint32_t* value);

// Whole port registers of a logical port; any failure gives SW_FAIL.
int SwDrvReadPortRegRaw(SwitchDevice* device, uint32_t port, uint32_t reg, uint32_t* value);
int SwDrvWritePortRegRaw(SwitchDevice* device, uint32_t port, uint32_t reg, uint32_t value);

}  // namespace Corvane
