// The rate-resource table: resources of eight 16-bit words describing one rate limit,
// reached through global 2 registers 9 (command, busy bit 15) and 10 (data).
//
// Generation A (family & 0x06F80000 or family2): resources per port, named (hardware port,
// resource, register). Generation B (family & 0x60000): shared resources named (resource,
// register); each port picks the resources that apply to it with bits 0-11 of its port
// register 9. Outside its generation an operation gives SW_NOT_SUPPORTED; a logical port
// without a hardware port, a resource number, rate or field out of range give SW_BAD_PARAM,
// before any access.
//
// Table commands: 1 all resources (0x9000), 2 one resource, 3 write a register (data into
// register 10 first), 4 read a register (into register 10). Each command runs under rateSem:
// wait until idle, command, wait, and for code 4 the read of register 10.
//
// Rates: style 1 (generation A) as an increment of rate / (8 h), h the first of 1, 4, 8, 16
// that fits 16 bits (class code 3, 2, 1, 0; a rate too large even for h = 16 is refused);
// style 2 as a count of units of 64 (below 1000, unit code 61), of 128 (1000-9999, code 31)
// or of 1000 (10000-200000, code 4); generation B as a count of 64 (code 174). Rates that
// break a style's multiple rules, and 0, are refused.
//
// The generation B writers disable the ports that use a resource while it is rewritten and
// restore their states afterwards, also when a register access fails on the way.
#pragma once

#include <cstdint>

#include "switch/driver/SwitchDevice.h"

namespace Corvane {

struct SwRateTableEntryA {
    uint32_t port;  // hardware port
    uint32_t resource;
    uint32_t reg;
    uint32_t data;
};

struct SwRateTableEntryB {
    uint32_t resource;
    uint32_t reg;
    uint32_t data;
};

struct RateEntryA1 {
    uint32_t enable;
    uint32_t rate;
    uint32_t custom;
    uint32_t limit;
    uint32_t increment;
    uint32_t rateClass;
    uint32_t w6bit13;
    uint32_t w7bit2;
    uint32_t w7bits8to11;
};

struct RateEntryA2 {
    uint32_t rate;
    uint32_t custom;
    uint32_t limit;
    uint32_t increment;
    uint32_t unitCode;
    uint32_t count;
    uint32_t w7bit15;
    uint32_t w7bit14;
    uint32_t w7bit2;
    uint32_t w7bit1;
    uint32_t w7bit0;
    uint32_t w6bit11;
    uint32_t w6bit13;
    uint32_t w6bit12;
    uint32_t w6bit14;
    uint32_t w0bit15;
    uint32_t w7bit12;
    uint32_t w7bits8to11;
    uint32_t w0value;
    uint32_t w3bits2to3;
};

constexpr uint32_t kSwRatePortBits = 11;

struct RateEntryB {
    uint32_t rate;
    uint32_t custom;
    uint32_t limit;
    uint32_t increment;
    uint32_t unitCode;
    uint32_t count;
    uint32_t w6bit15;
    uint32_t w6bit14;
    uint32_t w6bit12;
    uint32_t portBit12[kSwRatePortBits];  // by logical port
    uint32_t w0bit15;
    uint32_t w0bits4to10;
    uint32_t w0code;
};

// Operation codes of the table commands.
constexpr uint32_t kSwRateOpInitAll = 1;
constexpr uint32_t kSwRateOpInitOne = 2;
constexpr uint32_t kSwRateOpWrite = 3;
constexpr uint32_t kSwRateOpRead = 4;

int SwDrvRateTableOpA(SwitchDevice* device, uint32_t code, SwRateTableEntryA* entry);
int SwDrvRateTableOpB(SwitchDevice* device, uint32_t code, SwRateTableEntryB* entry);

// Command 1, then the 3-bit setting word (register 1 of port 15 resource 0, or of resource
// 15) = 4 (A) or 7 (B); B first clears bits 0-11 of every port's register 9.
int SwDrvRateInitA(SwitchDevice* device);
int SwDrvRateInitB(SwitchDevice* device);
int SwDrvRateSetModeA(SwitchDevice* device, uint32_t value);  // 0-7
int SwDrvRateSetModeB(SwitchDevice* device, uint32_t value);

int SwDrvRateClearA(SwitchDevice* device, uint32_t port, uint32_t resource);
int SwDrvRateGetA1(SwitchDevice* device, uint32_t port, uint32_t resource, RateEntryA1* entry);
int SwDrvRateSetA1(SwitchDevice* device, uint32_t port, uint32_t resource,
                   const RateEntryA1* entry);
int SwDrvRateGetA2(SwitchDevice* device, uint32_t port, uint32_t resource, RateEntryA2* entry);
int SwDrvRateSetA2(SwitchDevice* device, uint32_t port, uint32_t resource,
                   const RateEntryA2* entry);
// Registers 0 .. count - 1 (count at most 16) of a resource; hwPort is not converted.
int SwDrvRateDumpA(SwitchDevice* device, uint32_t hwPort, uint32_t resource, uint32_t count,
                   uint16_t* words);

int SwDrvRateGetPortBit12B(SwitchDevice* device, uint32_t port, uint32_t* value);
int SwDrvRateGetPortMapB(SwitchDevice* device, uint32_t port, uint32_t* value);
// The logical ports whose register 9 has the resource's bit; SW_FAIL when none.
int SwDrvRateGetPortsB(SwitchDevice* device, uint32_t resource, uint32_t* vector);
int SwDrvRateMovePortsB(SwitchDevice* device, uint32_t resource, uint32_t vector);
int SwDrvRateClearPortsB(SwitchDevice* device, uint32_t resource);
int SwDrvRateGetB(SwitchDevice* device, uint32_t resource, RateEntryB* entry);
int SwDrvRateSetB(SwitchDevice* device, uint32_t resource, const RateEntryB* entry);
int SwDrvRateSetPortsB(SwitchDevice* device, uint32_t resource, uint32_t vector,
                       const RateEntryB* entry);
int SwDrvRateDumpB(SwitchDevice* device, uint32_t resource, uint32_t count, uint16_t* words);

}  // namespace Corvane
