// The register layer of the switch-chip driver: the only code that touches the chip.
//
// Register r of the port block of hardware port p, of the global block or of the global 2
// block becomes an SMI address (SwDrvSmiAddr) and register; the access goes through the
// record's readMii / writeMii, directly or, in multi-chip mode (smiMode 2, accessMode 0),
// through the chip's own command (register 0) and data (register 1) registers at chipAddr:
//   read:  wait until command bit 15 is clear, write 0x9800 | addr << 5 | reg, wait, read data
//   write: wait, write data, write 0x9400 | addr << 5 | reg (completion not waited for)
// Every wait re-reads at most kSwBusyRereads times and then fails with SW_FAIL.
//
// Results: SW_OK; SW_FAIL when a callback did not return 1 (a read then leaves its output
// untouched) or a wait expired; SW_BAD_PARAM for a block without an SMI address (255), before
// any access and before regSem is taken. Nothing is ever retried.
//
// Locking: a "locked" operation takes regSem before its first access and gives it after its
// last, holding it for exactly one access, one read-modify-write or one batch. Unlocked ones
// (SwDrvSmi..., SwDrvRunBatch) run under a regSem that their caller holds. Callers never take
// a family semaphore while they hold regSem.
#pragma once

#include <cstdint>

#include "switch/driver/SwitchDevice.h"

namespace Corvane {

// Blocks of SwDrvSmiAddr (any other value is the global 2 block).
constexpr uint32_t kSwBlockPhy = 1;
constexpr uint32_t kSwBlockPort = 2;
constexpr uint32_t kSwBlockGlobal = 3;
constexpr uint32_t kSwBlockGlobal2 = 4;

constexpr uint8_t kSwNoSmiAddr = 255;
constexpr uint32_t kSwBusyBit = 15;
constexpr uint32_t kSwBusyRereads = 1000;

// New layout: PHY p at p, port p at 16 + p, global 27, global 2 28. Old layout: baseAddr + p,
// baseAddr + 8 + p, baseAddr + 15, and global 2 at baseAddr + 7 (family2 & 0x3F1) or + 14.
// A port or PHY without its bit in validPortVec / validPhyVec (or 32 and above) gives 255.
uint8_t SwDrvSmiAddr(const SwitchDevice* device, uint32_t port, uint32_t block);

// Unlocked single accesses at any SMI address (a null output: SW_BAD_PARAM).
int SwDrvSmiRead(SwitchDevice* device, uint8_t smiAddr, uint8_t reg, uint16_t* value);
int SwDrvSmiWrite(SwitchDevice* device, uint8_t smiAddr, uint8_t reg, uint16_t value);
// The multi-chip indirect access through chipAddr; 1 on success, 0 on failure.
int SwDrvSmiIndirectRead(SwitchDevice* device, uint8_t smiAddr, uint8_t reg, uint16_t* value);
int SwDrvSmiIndirectWrite(SwitchDevice* device, uint8_t smiAddr, uint8_t reg, uint16_t value);
// The same, each as one batch handed to accessBatch; 1 on success, 0 on failure.
int SwDrvSmiIndirectReadBatch(SwitchDevice* device, uint8_t smiAddr, uint8_t reg, uint16_t* value);
int SwDrvSmiIndirectWriteBatch(SwitchDevice* device, uint8_t smiAddr, uint8_t reg, uint16_t value);

// Carries out a batch in order; the first failing step ends it with SW_FAIL, as does an op
// above 3. Direct mode hands the whole batch to accessBatch first where the family has one
// (family & 0x06F80000 or family2, accessMode exactly 1), falling back to the callbacks when
// it does not return 1. Multi-chip mode runs every step indirectly (through accessBatch when
// present). A count above kRegBatchMaxSteps is SW_BAD_PARAM. Unlocked.
int SwDrvRunBatch(SwitchDevice* device, RegBatch* batch);
// SwDrvRunBatch under regSem; SwDrvExecBatch is its public name.
int SwDrvRegBatch(SwitchDevice* device, RegBatch* batch);
int SwDrvExecBatch(SwitchDevice* device, RegBatch* batch);

// Fields: bits first .. first + width - 1, cut at bit 15. A set is one read-modify-write
// under one hold of regSem.
uint16_t SwDrvFieldMask(uint32_t first, uint32_t width);

int SwDrvReadPortReg(SwitchDevice* device, uint32_t hwPort, uint32_t reg, uint16_t* value);
int SwDrvWritePortReg(SwitchDevice* device, uint32_t hwPort, uint32_t reg, uint16_t value);
int SwDrvGetPortRegField(SwitchDevice* device, uint32_t hwPort, uint32_t reg, uint32_t first,
                         uint32_t width, uint16_t* value);
int SwDrvSetPortRegField(SwitchDevice* device, uint32_t hwPort, uint32_t reg, uint32_t first,
                         uint32_t width, uint16_t value);
int SwDrvSetPortRegBits(SwitchDevice* device, uint32_t hwPort, uint32_t reg, uint16_t mask,
                        uint16_t value);
// SwDrvGetPortRegField into a 32-bit output, which the families' getters hand out; a null
// output gives SW_BAD_PARAM.
int SwDrvGetPortField(SwitchDevice* device, uint32_t hwPort, uint32_t reg, uint32_t first,
                      uint32_t width, uint32_t* value);

// Global block. Read/Write do not check the address; the field operations give SW_BAD_PARAM
// when it is 255.
int SwDrvReadGlobalReg(SwitchDevice* device, uint32_t reg, uint16_t* value);
int SwDrvWriteGlobalReg(SwitchDevice* device, uint32_t reg, uint16_t value);
int SwDrvGetGlobalRegField(SwitchDevice* device, uint32_t reg, uint32_t first, uint32_t width,
                           uint16_t* value);
int SwDrvSetGlobalRegField(SwitchDevice* device, uint32_t reg, uint32_t first, uint32_t width,
                           uint16_t value);

// Global 2 block; every operation gives SW_BAD_PARAM when its address is 255.
int SwDrvReadGlobal2Reg(SwitchDevice* device, uint32_t reg, uint16_t* value);
int SwDrvWriteGlobal2Reg(SwitchDevice* device, uint32_t reg, uint16_t value);
int SwDrvGetGlobal2RegField(SwitchDevice* device, uint32_t reg, uint32_t first, uint32_t width,
                            uint16_t* value);
int SwDrvSetGlobal2RegField(SwitchDevice* device, uint32_t reg, uint32_t first, uint32_t width,
                            uint16_t value);
int SwDrvSetGlobal2RegBits(SwitchDevice* device, uint32_t reg, uint16_t mask, uint16_t value);

// Any SMI address, locked; Get/Set are the public forms.
int SwDrvReadSmiReg(SwitchDevice* device, uint8_t smiAddr, uint8_t reg, uint16_t* value);
int SwDrvWriteSmiReg(SwitchDevice* device, uint8_t smiAddr, uint8_t reg, uint16_t value);
int SwDrvGetSmiReg(SwitchDevice* device, uint8_t smiAddr, uint8_t reg, uint32_t* value);
int SwDrvSetSmiReg(SwitchDevice* device, uint8_t smiAddr, uint8_t reg, uint16_t value);

// Helpers for building batches.
inline RegBatchStep SwStep(uint32_t op, uint8_t smiAddr, uint32_t reg, uint32_t data)
{
    return RegBatchStep{op, smiAddr, reg, data};
}

}  // namespace Corvane
