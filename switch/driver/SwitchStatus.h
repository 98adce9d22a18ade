// A port's status from port register 0 (link speed, duplex and single status bits) and the
// counters some families keep behind a selector in port register 27.
//
// Every operation takes a logical port; an unmapped one reaches the register layer as 255,
// which answers SW_BAD_PARAM. On families 0x00060000 speed, duplex and two flags are coded
// together in the 5-bit mode field of bits 7-11 (SwDrvPortGetModeInfo); the "new" families
// (0x06F9FE00) keep speed in bits 8-9 and duplex in bit 10; the rest speed (100) in bit 8 and
// duplex in bit 9. One-bit getters give 0 or 1; a null output gives SW_BAD_PARAM; outside its
// family an operation gives SW_NOT_SUPPORTED before any access.
#pragma once

#include <cstdint>

#include "switch/driver/SwitchDevice.h"

namespace Corvane {

struct SwitchPortMode {
    uint32_t modeBit;  // bit 0 of the mode field
    uint32_t flag11;
    uint32_t flag10;
    uint32_t speed;  // 0 10, 1 100, 2 1000 Mb/s, 3 other
    uint32_t fullDuplex;
};

// Decodes a 5-bit mode field.
SwitchPortMode SwDrvDecodePortMode(uint32_t field);

int SwDrvPortGetModeInfo(SwitchDevice* device, uint32_t port, SwitchPortMode* mode);
int SwDrvPortGetSpeed(SwitchDevice* device, uint32_t port, uint32_t* speed);
int SwDrvPortGetDuplex(SwitchDevice* device, uint32_t port, uint32_t* full);
int SwDrvPortGetSpeedIs100(SwitchDevice* device, uint32_t port, uint32_t* flag);
int SwDrvPortGetStatusFlag11(SwitchDevice* device, uint32_t port, uint32_t* flag);
int SwDrvPortGetStatusFlag10(SwitchDevice* device, uint32_t port, uint32_t* flag);
int SwDrvPortGetStatusBit11Or12(SwitchDevice* device, uint32_t port, uint32_t* flag);
int SwDrvPortGetStatusBit15(SwitchDevice* device, uint32_t port, uint32_t* flag);
int SwDrvPortGetStatusBit15B(SwitchDevice* device, uint32_t port, uint32_t* flag);
int SwDrvPortGetStatusBit14(SwitchDevice* device, uint32_t port, uint32_t* flag);
int SwDrvPortGetStatusBit13(SwitchDevice* device, uint32_t port, uint32_t* flag);
int SwDrvPortGetStatusBit13B(SwitchDevice* device, uint32_t port, uint32_t* flag);
int SwDrvPortGetStatusBit12(SwitchDevice* device, uint32_t port, uint32_t* flag);
int SwDrvPortSetStatusBit12(SwitchDevice* device, uint32_t port, uint32_t value);
// Family 0x00000194 and a port whose PHY SwDrvPhyIsKnown does not accept (a known PHY:
// SW_NOT_SUPPORTED); a port without a hardware port: SW_BAD_PARAM.
int SwDrvPortSetStatusBit9(SwitchDevice* device, uint32_t port, uint32_t value);
int SwDrvPortGetStatusBits8(SwitchDevice* device, uint32_t port, uint32_t* value);
int SwDrvPortGetStatusBit7(SwitchDevice* device, uint32_t port, uint32_t* flag);
int SwDrvPortGetStatusBit6(SwitchDevice* device, uint32_t port, uint32_t* flag);
int SwDrvPortGetStatusBit6B(SwitchDevice* device, uint32_t port, uint32_t* flag);
int SwDrvPortSetStatusBit6B(SwitchDevice* device, uint32_t port, uint32_t value);
int SwDrvPortGetStatusBit5(SwitchDevice* device, uint32_t port, uint32_t* flag);
int SwDrvPortGetStatusBit4(SwitchDevice* device, uint32_t port, uint32_t* flag);
int SwDrvPortGetStatusBit3(SwitchDevice* device, uint32_t port, uint32_t* flag);
int SwDrvPortGetStatusBit3B(SwitchDevice* device, uint32_t port, uint32_t* flag);
int SwDrvPortGetStatusBit2(SwitchDevice* device, uint32_t port, uint32_t* flag);
int SwDrvPortGetStatusBits0(SwitchDevice* device, uint32_t port, uint32_t* value);

// Port register 27: a selector is written first where the family has one, then the field read.
int SwDrvPortGetReg27Count(SwitchDevice* device, uint32_t port, uint32_t* value);
int SwDrvPortGetReg27BitA(SwitchDevice* device, uint32_t port, uint32_t* flag);
int SwDrvPortGetReg27BitB(SwitchDevice* device, uint32_t port, uint32_t* flag);
int SwDrvPortGetReg27CountB(SwitchDevice* device, uint32_t port, uint32_t* value);
int SwDrvPortGetReg27Counts4(SwitchDevice* device, uint32_t port, uint16_t* values);

}  // namespace Corvane
