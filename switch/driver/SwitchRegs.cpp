#include "switch/driver/SwitchRegs.h"

#include "switch/driver/SwitchFrame.h"

namespace Corvane {

namespace {

constexpr uint8_t kCommandReg = 0;
constexpr uint8_t kDataReg = 1;
constexpr uint16_t kIndirectRead = 0x9800;
constexpr uint16_t kIndirectWrite = 0x9400;

bool IsMultiChip(const SwitchDevice* device)
{
    return device->smiMode == kSmiModeMultiChip && device->accessMode == 0;
}

uint16_t IndirectCommand(uint16_t op, uint8_t smiAddr, uint8_t reg)
{
    return static_cast<uint16_t>(op | ((smiAddr & 0x1F) << 5) | (reg & 0x1F));
}

bool BitMatches(uint32_t word, uint32_t op, uint32_t bit)
{
    bool set = bit < 16 && ((word >> bit) & 1);
    return op == kBatchWaitClear ? !set : set;
}

// Waits (directly) until bit 15 of the command register at chipAddr is clear.
bool WaitCommandIdle(SwitchDevice* device)
{
    for (uint32_t reads = 0; reads <= kSwBusyRereads; ++reads) {
        uint32_t word = 0;
        if (device->readMii(device, device->chipAddr, kCommandReg, &word) != 1)
            return false;
        if (!(word & (1u << kSwBusyBit)))
            return true;
    }
    return false;
}

// One step in direct mode.
bool RunDirectStep(SwitchDevice* device, RegBatchStep& step)
{
    uint8_t addr = static_cast<uint8_t>(step.smiAddr);
    uint8_t reg = static_cast<uint8_t>(step.reg);
    switch (step.op) {
    case kBatchRead:
        return device->readMii(device, addr, reg, &step.data) == 1;
    case kBatchWrite:
        return device->writeMii(device, addr, reg, static_cast<uint16_t>(step.data)) == 1;
    case kBatchWaitClear:
    case kBatchWaitSet:
        for (uint32_t reads = 0; reads <= kSwBusyRereads; ++reads) {
            uint32_t word = 0;
            if (device->readMii(device, addr, reg, &word) != 1)
                return false;
            if (BitMatches(word, step.op, step.data))
                return true;
        }
        return false;
    default:
        return false;
    }
}

// Indirect read or write of one register, through accessBatch when the record has one.
bool IndirectRead(SwitchDevice* device, uint8_t addr, uint8_t reg, uint16_t* value)
{
    if (device->accessBatch)
        return SwDrvSmiIndirectReadBatch(device, addr, reg, value) == 1;
    return SwDrvSmiIndirectRead(device, addr, reg, value) == 1;
}

bool IndirectWrite(SwitchDevice* device, uint8_t addr, uint8_t reg, uint16_t value)
{
    if (device->accessBatch)
        return SwDrvSmiIndirectWriteBatch(device, addr, reg, value) == 1;
    return SwDrvSmiIndirectWrite(device, addr, reg, value) == 1;
}

// One step in multi-chip mode.
bool RunIndirectStep(SwitchDevice* device, RegBatchStep& step)
{
    uint8_t addr = static_cast<uint8_t>(step.smiAddr);
    uint8_t reg = static_cast<uint8_t>(step.reg);
    uint16_t value = 0;
    switch (step.op) {
    case kBatchRead:
        if (!IndirectRead(device, addr, reg, &value))
            return false;
        step.data = value;
        return true;
    case kBatchWrite:
        return IndirectWrite(device, addr, reg, static_cast<uint16_t>(step.data));
    case kBatchWaitClear:
    case kBatchWaitSet:
        for (uint32_t reads = 0; reads <= kSwBusyRereads; ++reads) {
            if (!IndirectRead(device, addr, reg, &value))
                return false;
            if (BitMatches(value, step.op, step.data))
                return true;
        }
        return false;
    default:
        return false;
    }
}

bool BatchGoesToCallback(const SwitchDevice* device)
{
    return SwHasFamilyOr2(device, 0x06F80000) && device->accessBatch && device->accessMode == 1;
}

uint8_t PortAddr(const SwitchDevice* device, uint32_t port)
{
    return SwDrvSmiAddr(device, port, kSwBlockPort);
}
uint8_t GlobalAddr(const SwitchDevice* device)
{
    return SwDrvSmiAddr(device, 0, kSwBlockGlobal);
}
uint8_t Global2Addr(const SwitchDevice* device)
{
    return SwDrvSmiAddr(device, 0, kSwBlockGlobal2);
}

// Locked accesses at an address already known to be valid.
int LockedRead(SwitchDevice* device, uint8_t addr, uint32_t reg, uint16_t* value)
{
    SwSemHold hold(device, device->regSem);
    return SwDrvSmiRead(device, addr, static_cast<uint8_t>(reg), value);
}

int LockedWrite(SwitchDevice* device, uint8_t addr, uint32_t reg, uint16_t value)
{
    SwSemHold hold(device, device->regSem);
    return SwDrvSmiWrite(device, addr, static_cast<uint8_t>(reg), value);
}

int LockedGetField(SwitchDevice* device, uint8_t addr, uint32_t reg, uint32_t first, uint32_t width,
                   uint16_t* value)
{
    uint16_t word = 0;
    int status = LockedRead(device, addr, reg, &word);
    if (status != SW_OK)
        return status;
    uint16_t mask = SwDrvFieldMask(first, width);
    *value = mask ? static_cast<uint16_t>((word & mask) >> first) : 0;
    return SW_OK;
}

// Read-modify-write under one hold: new = (old & ~mask) | (bits & mask).
int LockedSetBits(SwitchDevice* device, uint8_t addr, uint32_t reg, uint16_t mask, uint16_t bits)
{
    SwSemHold hold(device, device->regSem);
    uint16_t word = 0;
    int status = SwDrvSmiRead(device, addr, static_cast<uint8_t>(reg), &word);
    if (status != SW_OK)
        return status;
    word = static_cast<uint16_t>((word & ~mask) | (bits & mask));
    return SwDrvSmiWrite(device, addr, static_cast<uint8_t>(reg), word);
}

int LockedSetField(SwitchDevice* device, uint8_t addr, uint32_t reg, uint32_t first, uint32_t width,
                   uint16_t value)
{
    uint16_t mask = SwDrvFieldMask(first, width);
    uint16_t bits = mask ? static_cast<uint16_t>(static_cast<uint32_t>(value) << first) : 0;
    return LockedSetBits(device, addr, reg, mask, bits);
}

}  // namespace

uint8_t SwDrvSmiAddr(const SwitchDevice* device, uint32_t port, uint32_t block)
{
    bool isNew = SwNewLayout(device);
    uint32_t base = isNew ? 0 : device->baseAddr;
    uint32_t addr = 0;
    switch (block) {
    case kSwBlockPhy:
        if (port >= 32 || !(device->validPhyVec & (1u << port)))
            return kSwNoSmiAddr;
        addr = base + port;
        break;
    case kSwBlockPort:
        if (port >= 32 || !(device->validPortVec & (1u << port)))
            return kSwNoSmiAddr;
        addr = isNew ? 16 + port : base + 8 + port;
        break;
    case kSwBlockGlobal:
        addr = isNew ? 27 : base + 15;
        break;
    default:
        addr = isNew ? 28 : base + (SwHasFamily2(device) ? 7 : 14);
        break;
    }
    return static_cast<uint8_t>(addr & 0xFF);
}

int SwDrvSmiRead(SwitchDevice* device, uint8_t smiAddr, uint8_t reg, uint16_t* value)
{
    if (!value)
        return SW_BAD_PARAM;
    if (IsMultiChip(device))
        return SwDrvSmiIndirectRead(device, smiAddr, reg, value) == 1 ? SW_OK : SW_FAIL;
    uint32_t word = 0;
    if (device->readMii(device, smiAddr, reg, &word) != 1)
        return SW_FAIL;
    *value = static_cast<uint16_t>(word);
    return SW_OK;
}

int SwDrvSmiWrite(SwitchDevice* device, uint8_t smiAddr, uint8_t reg, uint16_t value)
{
    if (IsMultiChip(device))
        return SwDrvSmiIndirectWrite(device, smiAddr, reg, value) == 1 ? SW_OK : SW_FAIL;
    return device->writeMii(device, smiAddr, reg, value) == 1 ? SW_OK : SW_FAIL;
}

int SwDrvSmiIndirectRead(SwitchDevice* device, uint8_t smiAddr, uint8_t reg, uint16_t* value)
{
    if (!WaitCommandIdle(device))
        return 0;
    if (device->writeMii(device, device->chipAddr, kCommandReg,
                         IndirectCommand(kIndirectRead, smiAddr, reg)) != 1)
        return 0;
    if (!WaitCommandIdle(device))
        return 0;
    uint32_t word = 0;
    if (device->readMii(device, device->chipAddr, kDataReg, &word) != 1)
        return 0;
    *value = static_cast<uint16_t>(word);
    return 1;
}

int SwDrvSmiIndirectWrite(SwitchDevice* device, uint8_t smiAddr, uint8_t reg, uint16_t value)
{
    if (!WaitCommandIdle(device))
        return 0;
    if (device->writeMii(device, device->chipAddr, kDataReg, value) != 1)
        return 0;
    if (device->writeMii(device, device->chipAddr, kCommandReg,
                         IndirectCommand(kIndirectWrite, smiAddr, reg)) != 1)
        return 0;
    return 1;
}

int SwDrvSmiIndirectReadBatch(SwitchDevice* device, uint8_t smiAddr, uint8_t reg, uint16_t* value)
{
    if (!device->accessBatch)
        return 0;
    uint8_t chip = device->chipAddr;
    RegBatch batch{
        4,
        {SwStep(kBatchWaitClear, chip, kCommandReg, kSwBusyBit),
         SwStep(kBatchWrite, chip, kCommandReg, IndirectCommand(kIndirectRead, smiAddr, reg)),
         SwStep(kBatchWaitClear, chip, kCommandReg, kSwBusyBit),
         SwStep(kBatchRead, chip, kDataReg, 0)}};
    if (device->accessBatch(device, &batch) != 1)
        return 0;
    *value = static_cast<uint16_t>(batch.steps[3].data);
    return 1;
}

int SwDrvSmiIndirectWriteBatch(SwitchDevice* device, uint8_t smiAddr, uint8_t reg, uint16_t value)
{
    if (!device->accessBatch)
        return 0;
    uint8_t chip = device->chipAddr;
    RegBatch batch{
        3,
        {SwStep(kBatchWaitClear, chip, kCommandReg, kSwBusyBit),
         SwStep(kBatchWrite, chip, kDataReg, value),
         SwStep(kBatchWrite, chip, kCommandReg, IndirectCommand(kIndirectWrite, smiAddr, reg)),
         {}}};
    return device->accessBatch(device, &batch) == 1 ? 1 : 0;
}

int SwDrvRunBatch(SwitchDevice* device, RegBatch* batch)
{
    if (!batch || batch->count > kRegBatchMaxSteps)
        return SW_BAD_PARAM;
    bool multiChip = IsMultiChip(device);
    if (!multiChip && BatchGoesToCallback(device) && device->accessBatch(device, batch) == 1)
        return SW_OK;
    for (uint32_t i = 0; i < batch->count; ++i) {
        RegBatchStep& step = batch->steps[i];
        bool ok = multiChip ? RunIndirectStep(device, step) : RunDirectStep(device, step);
        if (!ok)
            return SW_FAIL;
    }
    return SW_OK;
}

int SwDrvRegBatch(SwitchDevice* device, RegBatch* batch)
{
    SwSemHold hold(device, device->regSem);
    return SwDrvRunBatch(device, batch);
}

int SwDrvExecBatch(SwitchDevice* device, RegBatch* batch)
{
    return SwDrvRegBatch(device, batch);
}

uint16_t SwDrvFieldMask(uint32_t first, uint32_t width)
{
    if (first >= 16 || width == 0)
        return 0;
    uint32_t bits = width >= 16 ? 0xFFFFu : ((1u << width) - 1);
    return static_cast<uint16_t>((bits << first) & 0xFFFF);
}

int SwDrvReadPortReg(SwitchDevice* device, uint32_t hwPort, uint32_t reg, uint16_t* value)
{
    uint8_t addr = PortAddr(device, hwPort);
    if (addr == kSwNoSmiAddr)
        return SW_BAD_PARAM;
    return LockedRead(device, addr, reg, value);
}

int SwDrvWritePortReg(SwitchDevice* device, uint32_t hwPort, uint32_t reg, uint16_t value)
{
    uint8_t addr = PortAddr(device, hwPort);
    if (addr == kSwNoSmiAddr)
        return SW_BAD_PARAM;
    return LockedWrite(device, addr, reg, value);
}

int SwDrvGetPortRegField(SwitchDevice* device, uint32_t hwPort, uint32_t reg, uint32_t first,
                         uint32_t width, uint16_t* value)
{
    uint8_t addr = PortAddr(device, hwPort);
    if (addr == kSwNoSmiAddr)
        return SW_BAD_PARAM;
    return LockedGetField(device, addr, reg, first, width, value);
}

int SwDrvSetPortRegField(SwitchDevice* device, uint32_t hwPort, uint32_t reg, uint32_t first,
                         uint32_t width, uint16_t value)
{
    uint8_t addr = PortAddr(device, hwPort);
    if (addr == kSwNoSmiAddr)
        return SW_BAD_PARAM;
    return LockedSetField(device, addr, reg, first, width, value);
}

int SwDrvSetPortRegBits(SwitchDevice* device, uint32_t hwPort, uint32_t reg, uint16_t mask,
                        uint16_t value)
{
    uint8_t addr = PortAddr(device, hwPort);
    if (addr == kSwNoSmiAddr)
        return SW_BAD_PARAM;
    return LockedSetBits(device, addr, reg, mask, value);
}

int SwDrvGetPortField(SwitchDevice* device, uint32_t hwPort, uint32_t reg, uint32_t first,
                      uint32_t width, uint32_t* value)
{
    if (!value)
        return SW_BAD_PARAM;
    uint16_t field = 0;
    int status = SwDrvGetPortRegField(device, hwPort, reg, first, width, &field);
    if (status == SW_OK)
        *value = field;
    return status;
}

int SwDrvReadGlobalReg(SwitchDevice* device, uint32_t reg, uint16_t* value)
{
    return LockedRead(device, GlobalAddr(device), reg, value);
}

int SwDrvWriteGlobalReg(SwitchDevice* device, uint32_t reg, uint16_t value)
{
    return LockedWrite(device, GlobalAddr(device), reg, value);
}

int SwDrvGetGlobalRegField(SwitchDevice* device, uint32_t reg, uint32_t first, uint32_t width,
                           uint16_t* value)
{
    uint8_t addr = GlobalAddr(device);
    if (addr == kSwNoSmiAddr)
        return SW_BAD_PARAM;
    return LockedGetField(device, addr, reg, first, width, value);
}

int SwDrvSetGlobalRegField(SwitchDevice* device, uint32_t reg, uint32_t first, uint32_t width,
                           uint16_t value)
{
    uint8_t addr = GlobalAddr(device);
    if (addr == kSwNoSmiAddr)
        return SW_BAD_PARAM;
    return LockedSetField(device, addr, reg, first, width, value);
}

int SwDrvReadGlobal2Reg(SwitchDevice* device, uint32_t reg, uint16_t* value)
{
    uint8_t addr = Global2Addr(device);
    if (addr == kSwNoSmiAddr)
        return SW_BAD_PARAM;
    return LockedRead(device, addr, reg, value);
}

int SwDrvWriteGlobal2Reg(SwitchDevice* device, uint32_t reg, uint16_t value)
{
    uint8_t addr = Global2Addr(device);
    if (addr == kSwNoSmiAddr)
        return SW_BAD_PARAM;
    return LockedWrite(device, addr, reg, value);
}

int SwDrvGetGlobal2RegField(SwitchDevice* device, uint32_t reg, uint32_t first, uint32_t width,
                            uint16_t* value)
{
    uint8_t addr = Global2Addr(device);
    if (addr == kSwNoSmiAddr)
        return SW_BAD_PARAM;
    return LockedGetField(device, addr, reg, first, width, value);
}

int SwDrvSetGlobal2RegField(SwitchDevice* device, uint32_t reg, uint32_t first, uint32_t width,
                            uint16_t value)
{
    uint8_t addr = Global2Addr(device);
    if (addr == kSwNoSmiAddr)
        return SW_BAD_PARAM;
    return LockedSetField(device, addr, reg, first, width, value);
}

int SwDrvSetGlobal2RegBits(SwitchDevice* device, uint32_t reg, uint16_t mask, uint16_t value)
{
    uint8_t addr = Global2Addr(device);
    if (addr == kSwNoSmiAddr)
        return SW_BAD_PARAM;
    return LockedSetBits(device, addr, reg, mask, value);
}

int SwDrvReadSmiReg(SwitchDevice* device, uint8_t smiAddr, uint8_t reg, uint16_t* value)
{
    return LockedRead(device, smiAddr, reg, value);
}

int SwDrvWriteSmiReg(SwitchDevice* device, uint8_t smiAddr, uint8_t reg, uint16_t value)
{
    return LockedWrite(device, smiAddr, reg, value);
}

int SwDrvGetSmiReg(SwitchDevice* device, uint8_t smiAddr, uint8_t reg, uint32_t* value)
{
    uint16_t word = 0;
    int status = SwDrvReadSmiReg(device, smiAddr, reg, &word);
    if (status == SW_OK)
        *value = word;
    return status;
}

int SwDrvSetSmiReg(SwitchDevice* device, uint8_t smiAddr, uint8_t reg, uint16_t value)
{
    return SwDrvWriteSmiReg(device, smiAddr, reg, value);
}

}  // namespace Corvane
