// The switch-chip driver's shared types: its status codes, the load configuration
// (SwitchDriverConfig), the per-chip record (SwitchDevice) and the register batch.
//
// The driver is a set of free functions named SwDrv... over one SwitchDevice. It keeps no
// state outside the record, never prints and reaches the chip and the operating system only
// through the callbacks of the configuration, which a load copies into the record:
//   readMii(device, SMI address, register, &word)  1 on success; the value in word's low 16 bits
//   writeMii(device, SMI address, register, value) 1 on success
//   accessBatch(device, batch)                     optional; 1 when it ran the whole batch
//   semCreate(initial)                             optional; a nonzero handle, 0 on failure
//   semDelete(handle)                              optional; 0 on success
//   semTake(handle, time-out), semGive(handle)     optional; results ignored
// A read that fails leaves its output untouched. Semaphore handles are pointer-sized, so a
// callback may hand out the address of its semaphore.
//
// Public operations take logical ports (logical port k = the k-th set bit of validPortVec);
// the register layer (SwitchRegs.h) takes hardware ports. Features are decided by the family
// words: an operation outside its family condition returns SW_NOT_SUPPORTED before touching
// the chip.
#pragma once

#include <cstdint>

namespace Corvane {

// Status codes of every public driver operation.
constexpr int SW_OK = 0;
constexpr int SW_FAIL = 1;             // a callback failed, unknown chip, wait expired, ...
constexpr int SW_BAD_PARAM = 4;        // null pointer, port without a block, value out of range
constexpr int SW_NO_MORE = 13;         // no (further) entry in a table search or walk
constexpr int SW_NOT_SUPPORTED = 16;   // the chip's family does not have the operation
constexpr int SW_ALREADY_LOADED = 27;  // SwDrvLoad on a loaded record
constexpr int SW_BAD_CPU_PORT = 32;    // configured CPU port is neither hardware nor logical

using SwSemHandle = uintptr_t;

struct SwitchDevice;

// One step of a register batch. op: kBatch... below. data: read destination (the word that
// readMii stores), write value (low 16 bits), or the bit number (0-15) a wait watches.
struct RegBatchStep {
    uint32_t op;
    uint32_t smiAddr;
    uint32_t reg;
    uint32_t data;
};

constexpr uint32_t kBatchRead = 0;
constexpr uint32_t kBatchWrite = 1;
constexpr uint32_t kBatchWaitClear = 2;
constexpr uint32_t kBatchWaitSet = 3;

// The driver builds its batches with one to four steps; a count above the capacity is refused.
constexpr uint32_t kRegBatchMaxSteps = 4;

struct RegBatch {
    uint32_t count;
    RegBatchStep steps[kRegBatchMaxSteps];
};

using SwReadMiiFn = int (*)(SwitchDevice* device, uint8_t smiAddr, uint8_t reg, uint32_t* value);
using SwWriteMiiFn = int (*)(SwitchDevice* device, uint8_t smiAddr, uint8_t reg, uint16_t value);
using SwAccessBatchFn = int (*)(SwitchDevice* device, RegBatch* batch);
using SwSemCreateFn = SwSemHandle (*)(uint32_t initial);
using SwSemDeleteFn = int (*)(SwSemHandle handle);
using SwSemTakeFn = int (*)(SwSemHandle handle, uint32_t timeout);
using SwSemGiveFn = int (*)(SwSemHandle handle);

// smiMode values.
constexpr uint32_t kSmiModeProbe = 0;      // base address probed (0 or 16)
constexpr uint32_t kSmiModeFixed = 1;      // base address = smiAddr
constexpr uint32_t kSmiModeMultiChip = 2;  // every register reached through the chip at smiAddr

// skipInit value that makes the load skip the chip set-up ("skip").
constexpr uint32_t kSwSkipInit = 0x736B6970;

// The load configuration; its owner zeroes it before filling it.
struct SwitchDriverConfig {
    uint8_t deviceTag;    // copied into the record by a successful load
    uint8_t cpuPort;      // hardware port facing the host, else a logical port number
    uint32_t initPorts;   // 1: the load sets every logical port to forwarding
    uint32_t accessMode;  // nonzero: callbacks reach every SMI address directly; 1 also
                          // lets batches go to accessBatch
    SwReadMiiFn readMii;
    SwWriteMiiFn writeMii;
    SwAccessBatchFn accessBatch;
    SwSemCreateFn semCreate;
    SwSemDeleteFn semDelete;
    SwSemTakeFn semTake;
    SwSemGiveFn semGive;
    uint32_t smiMode;   // low byte used: kSmiMode...
    uint32_t smiAddr;   // low byte used: base address, or the chip's own address (mode 2)
    uint32_t skipInit;  // kSwSkipInit skips the chip set-up
};

// The per-chip record, in this order. Its owner zeroes it before the first load;
// SwDrvUnload zeroes it again.
struct SwitchDevice {
    uint32_t deviceId;  // identifier register >> 4 (0xC00-0xC07 stored as 0xC00)
    uint32_t cpuPort;   // logical number of the CPU port
    uint8_t revision;   // identifier register & 0xF
    uint8_t deviceTag;
    uint8_t loaded;          // 1 after a successful load
    uint8_t baseAddr;        // SMI base address (old register layout)
    uint8_t numPorts;        // logical ports
    uint8_t maxPorts;        // positions in the chip's own port vectors
    uint8_t maxPhyNum;       // highest port the PHY identity queries accept
    uint8_t rsvdMcastState;  // reserved-multicast trap: 0 none, 1 trapped, 2 released
    uint8_t smiMode;
    uint8_t chipAddr;       // the chip's own SMI address in multi-chip mode, else 0
    uint16_t validPortVec;  // bit n: hardware port n has a port register block
    uint16_t validPhyVec;   // bit n: PHY n (old layout: baseAddr + n) belongs to the chip
    uint16_t auxPhyVec;     // PHY addresses 12-15 reached by their own number
    uint32_t family;        // one bit naming the family of the newer generations, else 0
    uint32_t family2;       // one bit naming the family of the older generation, else 0
    SwSemHandle regSem;     // every register access
    SwSemHandle addrTableSem;
    SwSemHandle vlanTableSem;
    SwSemHandle statsSem;
    SwSemHandle rateSem;     // the rate-resource table
    SwSemHandle spareSem1;   // created and deleted, used by nothing
    SwSemHandle g2TableSem;  // the global 2 tables
    SwSemHandle spareSem2;   // created and deleted, used by nothing
    SwSemHandle phySem;
    SwReadMiiFn readMii;
    SwWriteMiiFn writeMii;
    uint32_t accessMode;
    SwAccessBatchFn accessBatch;
    SwSemCreateFn semCreate;
    SwSemDeleteFn semDelete;
    SwSemTakeFn semTake;
    SwSemGiveFn semGive;
};

// The nine semaphores in record order (the order of creation and deletion).
constexpr SwSemHandle SwitchDevice::*const kSwSemaphores[] = {
    &SwitchDevice::regSem,     &SwitchDevice::addrTableSem, &SwitchDevice::vlanTableSem,
    &SwitchDevice::statsSem,   &SwitchDevice::rateSem,      &SwitchDevice::spareSem1,
    &SwitchDevice::g2TableSem, &SwitchDevice::spareSem2,    &SwitchDevice::phySem,
};

}  // namespace Corvane
