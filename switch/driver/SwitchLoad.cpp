/*
 * Takes a zeroed or not yet loaded device record to the loaded state for one chip, and takes it
 * back to zero. The order of the load steps is fixed by data: the bus fields must be in the record
 * before the identifier can be read, the identifier selects the chip table row, and that row
 * supplies the port vector and family bits that the CPU port choice and the chip set-up work from.
 * Semaphores are the first resource to need undoing, so failures from that point on go through
 * SwDrvUnload, while earlier ones simply return. The loaded flag is raised after the last step
 * that can fail.
 */
#include "switch/driver/SwitchLoad.h"

#include "switch/driver/SwitchFrame.h"
#include "switch/driver/SwitchGlobal.h"
#include "switch/driver/SwitchPort.h"
#include "switch/driver/SwitchPortCtrl.h"
#include "switch/driver/SwitchRate.h"
#include "switch/driver/SwitchRegs.h"

namespace Corvane {

namespace {

constexpr uint8_t kIdReg = 3;

// Compares the high byte alone, so the low byte, which carries the last product digit and the
// revision, may be anything: 0x0253 passes through 0x02.
bool OldLayoutId(uint16_t value)
{
    static const uint8_t kHigh[] = {0x02, 0x03, 0x05, 0x06, 0x07, 0x15,
                                    0x22, 0x25, 0xC0, 0xF5, 0xF9};
    for (uint8_t high : kHigh) {
        if ((value >> 8) == high)
            return true;
    }
    return false;
}

// Shares no high byte with the list in OldLayoutId, so one identifier cannot pass both tests.
bool NewLayoutId(uint16_t value)
{
    static const uint8_t kHigh[] = {0x04, 0x08, 0x09, 0x10, 0x12, 0x14,
                                    0x16, 0x17, 0x1A, 0x32, 0x37};
    for (uint8_t high : kHigh) {
        if ((value >> 8) == high)
            return true;
    }
    return false;
}

// Probe: two equal identifiers at addr and addr + 1 that pass the test.
int ProbePair(SwitchDevice* device, uint8_t addr, bool (*accept)(uint16_t), uint16_t* value,
              bool* found)
{
    uint16_t first = 0;
    uint16_t second = 0;
    int status = SwDrvSmiRead(device, addr, kIdReg, &first);
    if (status != SW_OK)
        return status;
    // A match at one address is not enough: the neighbour has to return the same word. For the
    // probe at 24 the reads go to 24 and 25. The outputs are written after both reads succeed, so
    // a failed read leaves them as they were.
    status = SwDrvSmiRead(device, static_cast<uint8_t>(addr + 1), kIdReg, &second);
    if (status != SW_OK)
        return status;
    *found = accept(first) && first == second;
    *value = first;
    return SW_OK;
}

// In the configured modes baseAddr is taken as given and checked against the chip; in probe mode
// the address that answers decides baseAddr. The id is written just before a success return.
int Identify(SwitchDevice* device, uint16_t* id)
{
    if (device->smiMode != kSmiModeProbe) {
        uint16_t value = 0;
        if (SwDrvSmiRead(device, static_cast<uint8_t>(device->baseAddr + 8), kIdReg, &value) !=
            SW_OK)
            return SW_FAIL;
        // For high byte 0xC0 bits 4 to 7 are cleared: 0xC073 becomes 0xC003, which SwDrvReadChipId
        // then splits into product 0xC00 and revision 3.
        if (OldLayoutId(value)) {
            *id = (value >> 8) == 0xC0 ? static_cast<uint16_t>(value & 0xFF0F) : value;
            return SW_OK;
        }
        // The second layout is looked for at the absolute address 16, so it can be accepted only
        // with base 0.
        if (device->baseAddr != 0)
            return SW_FAIL;
        if (SwDrvSmiRead(device, 16, kIdReg, &value) != SW_OK || !NewLayoutId(value))
            return SW_FAIL;
        *id = value;
        return SW_OK;
    }
    struct Probe {
        uint8_t addr;
        bool (*accept)(uint16_t);
        uint8_t base;
    };
    // Tried in this order, and the first match wins. The old layout answers 8 above its base, so a
    // match at 24 means base 16; the new layout at 16 means base 0.
    static const Probe kProbes[] = {
        {8, OldLayoutId, 0}, {24, OldLayoutId, 16}, {16, NewLayoutId, 0}};
    for (const Probe& probe : kProbes) {
        uint16_t value = 0;
        bool found = false;
        // A failed read ends the whole search; only a successful read with unsuitable or unequal
        // words moves on to the next row.
        if (ProbePair(device, probe.addr, probe.accept, &value, &found) != SW_OK)
            return SW_FAIL;
        if (found) {
            device->baseAddr = probe.base;
            *id = value;
            return SW_OK;
        }
    }
    return SW_FAIL;
}

int FillFromTable(const SwitchDriverConfig* config, SwitchDevice* device)
{
    // Probe mode passes the identifier on unmasked, so a number such as 0xC05 can still arrive
    // here; the table lookup below needs the folded value.
    if ((device->deviceId & 0xFFF8) == 0xC00)
        device->deviceId = 0xC00;
    const SwChipInfo* chip = SwDrvFindChip(device->deviceId);
    if (!chip)
        return SW_FAIL;
    // A zero mask puts no limit on the CPU port at this stage. The test against 32 has to come
    // first, because shifting a 32-bit one by 32 or more is undefined.
    if (chip->cpuPortMask &&
        (config->cpuPort >= 32 || !(chip->cpuPortMask & (1u << config->cpuPort))))
        return SW_FAIL;
    device->numPorts = chip->numPorts;
    device->maxPorts = chip->maxPorts;
    device->maxPhyNum = chip->maxPhyNum;
    device->validPortVec = chip->validPortVec;
    device->validPhyVec = chip->validPhyVec;
    // A row without auxiliary PHYs leaves the record's vector untouched instead of writing zero.
    if (chip->auxPhyVec)
        device->auxPhyVec = chip->auxPhyVec;
    // The family words are written last, after both refusals, so a refused chip does not gain
    // family bits that later tests would act on.
    device->family = chip->family;
    device->family2 = chip->family2;
    return SW_OK;
}

int ChooseCpuPort(const SwitchDriverConfig* config, SwitchDevice* device)
{
    uint8_t logical = SwDrvHwToLogicalPort(device->validPortVec, config->cpuPort);
    if (logical != kSwNoPort) {
        device->cpuPort = logical;
        return SW_OK;
    }
    // The conversion serves here as a validity test and its result is dropped, because the record
    // holds the logical number in both cases.
    if (SwDrvLogicalToHwPort(device->validPortVec, config->cpuPort) == kSwNoPort)
        return SW_BAD_CPU_PORT;
    device->cpuPort = config->cpuPort;
    return SW_OK;
}

// Each handle is stored as soon as it exists, so after a failure part way the caller's unload
// finds the ones already created. A zero handle counts as failure.
int CreateSemaphores(SwitchDevice* device)
{
    for (SwSemHandle SwitchDevice::*field : kSwSemaphores) {
        SwSemHandle handle = SwDrvSemCreate(device, 1);
        if (handle == 0)
            return SW_FAIL;
        device->*field = handle;
    }
    return SW_OK;
}

int SetPortsForwarding(SwitchDevice* device)
{
    // Stops at the first port that fails; the ports before it stay in forwarding.
    for (uint32_t port = 0; port < device->numPorts; ++port) {
        int status = SwDrvPortSetState(device, port, kSwPortForwarding);
        if (status != SW_OK)
            return status;
    }
    return SW_OK;
}

// The family's chip set-up, in order; the first failure ends it.
int SetUpChip(SwitchDevice* device)
{
    int status = SW_OK;
    // The family masks overlap, so one chip may pass several of these tests. Bits 0x60000 lie
    // outside 0x06F9F000, which is why the bit-3 setting is cleared again in their own branch
    // further down.
    if (SwHasFamilyOr2(device, 0x06F9F000)) {
        if ((status = SwDrvSetGlobal2Reg3(device, 0)) != SW_OK)
            return status;
        if ((status = SwDrvSetBit3Setting(device, 0)) != SW_OK)
            return status;
    }
    if (SwHasFamily(device, 0x0001FC00)) {
        for (uint32_t port = 0; port < device->numPorts; ++port) {
            if ((status = SwDrvPortSetCpuDest(device, port, device->cpuPort)) != SW_OK)
                return status;
        }
    }
    if (SwHasFamily(device, 0x60000) &&
        (status = SwDrvSetGlobal26Port0B(device, device->cpuPort)) != SW_OK)
        return status;
    if (SwHasFamilyOr2(device, 0x06F80000) &&
        (status = SwDrvSetGlobal26Port4B(device, device->cpuPort)) != SW_OK)
        return status;
    if (SwHasFamily(device, 0x60000)) {
        if ((status = SwDrvSetBit3Setting(device, 0)) != SW_OK)
            return status;
        if ((status = SwDrvRateInitB(device)) != SW_OK)
            return status;
    }
    if (SwHasFamilyOr2(device, 0x06F80000) && (status = SwDrvRateInitA(device)) != SW_OK)
        return status;
    return SW_OK;
}

}  // namespace

int SwDrvLoad(const SwitchDriverConfig* config, SwitchDevice* device)
{
    if (!config || !device)
        return SW_BAD_PARAM;
    if (device->loaded)
        return SW_ALREADY_LOADED;

    device->smiMode = static_cast<uint8_t>(config->smiMode);
    if (device->smiMode == kSmiModeMultiChip) {
        device->baseAddr = 0;
        device->chipAddr = static_cast<uint8_t>(config->smiAddr);
    } else {
        device->chipAddr = 0;
        device->baseAddr = static_cast<uint8_t>(config->smiAddr);
    }
    device->accessMode = config->accessMode;
    device->readMii = config->readMii;
    device->writeMii = config->writeMii;
    device->accessBatch = config->accessBatch;
    device->semCreate = config->semCreate;
    device->semDelete = config->semDelete;
    device->semTake = config->semTake;
    device->semGive = config->semGive;
    // Identification runs over these two callbacks, so a missing one is caught before the first
    // register access.
    if (!device->readMii || !device->writeMii)
        return SW_FAIL;

    int status = SwDrvReadChipId(device);
    if (status != SW_OK)
        return status;
    if ((status = FillFromTable(config, device)) != SW_OK)
        return status;
    // Needs the port vector filled from the table, and must precede SetUpChip, which writes the
    // chosen port into the chip.
    if ((status = ChooseCpuPort(config, device)) != SW_OK)
        return status;

    if (CreateSemaphores(device) != SW_OK) {
        // The result of the unload is ignored here and in the two branches below, so the caller
        // sees the failure that stopped the load.
        SwDrvUnload(device);
        return SW_FAIL;
    }
    if (config->initPorts == 1 && (status = SetPortsForwarding(device)) != SW_OK) {
        SwDrvUnload(device);
        return status;
    }
    if (config->skipInit != kSwSkipInit && (status = SetUpChip(device)) != SW_OK) {
        SwDrvUnload(device);
        return status;
    }
    // Raised only now, so a load that failed earlier can be tried again on the same record without
    // meeting SW_ALREADY_LOADED.
    device->loaded = 1;
    device->deviceTag = config->deviceTag;
    return SW_OK;
}

int SwDrvStart()
{
    return SW_OK;
}

int SwDrvUnload(SwitchDevice* device)
{
    if (!device)
        return SW_BAD_PARAM;
    for (SwSemHandle SwitchDevice::*field : kSwSemaphores) {
        if (SwDrvSemDelete(device, device->*field) != 0)
            return SW_FAIL;
    }
    // Must follow the deletions, since the handles and the delete callback live in the record.
    // Zeroing also clears loaded, which lets the record be loaded again.
    SwDrvMemSet(device, 0, sizeof(*device));
    return SW_OK;
}

int SwDrvReadChipId(SwitchDevice* device)
{
    if (!device || !device->readMii || !device->writeMii)
        return SW_FAIL;
    uint16_t id = 0;
    if (Identify(device, &id) != SW_OK)
        return SW_FAIL;
    // The low four bits are the revision and the rest the product number: 0x0253 gives deviceId
    // 0x025 and revision 3.
    device->deviceId = id >> 4;
    device->revision = id & 0xF;
    return SW_OK;
}

}  // namespace Corvane
