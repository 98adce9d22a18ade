// The frame of the switch-chip driver: the table of supported chips, the family tests, the
// mapping between logical and hardware ports, the semaphore hooks and the driver's own byte
// routines. Nothing here touches the chip.
#pragma once

#include <cstddef>
#include <cstdint>

#include "switch/driver/SwitchDevice.h"

namespace Corvane {

// One row of the chip table. A chip whose cpuPortMask is nonzero loads only with a
// configured CPU port whose bit is set in it.
struct SwChipInfo {
    uint16_t deviceId;
    uint8_t numPorts;
    uint8_t maxPorts;
    uint8_t maxPhyNum;
    uint16_t validPortVec;
    uint16_t validPhyVec;
    uint16_t auxPhyVec;  // 0: the record's field stays as its owner zeroed it
    uint32_t family;
    uint32_t family2;
    uint32_t cpuPortMask;
    bool newLayout;
};

// The table row of a product number, or null when the chip is not supported.
const SwChipInfo* SwDrvFindChip(uint32_t deviceId);
// Every row, for the tests and the console.
const SwChipInfo* SwDrvChipTable(size_t* count);

// The mask of the older generation's family2 bits that most operations test.
constexpr uint32_t kSwFamily2Mask = 0x3F1;
// Families with the new register layout.
constexpr uint32_t kSwNewLayoutMask = 0x06F9FF00;

// A family condition: passes when any positive term holds (or when there is none) and no
// negative term holds. Terms: family & any; family2 & any2; family & anyRev with revision
// above revAbove; negative: family & none; family2 & none2.
struct SwFamilyTest {
    uint32_t any;
    uint32_t any2;
    uint32_t anyRev;
    uint8_t revAbove;
    uint32_t none;
    uint32_t none2;
};

constexpr SwFamilyTest SwAll()
{
    return {0, 0, 0, 0, 0, 0};
}
constexpr SwFamilyTest SwAny(uint32_t mask)
{
    return {mask, 0, 0, 0, 0, 0};
}
constexpr SwFamilyTest SwAnyOr2(uint32_t mask)
{
    return {mask, kSwFamily2Mask, 0, 0, 0, 0};
}
constexpr SwFamilyTest SwNot(uint32_t mask)
{
    return {0, 0, 0, 0, mask, 0};
}
constexpr SwFamilyTest SwNeither(uint32_t mask)
{
    return {0, 0, 0, 0, mask, kSwFamily2Mask};
}

bool SwDrvFamilyPasses(const SwitchDevice* device, const SwFamilyTest& test);

inline bool SwHasFamily(const SwitchDevice* device, uint32_t mask)
{
    return (device->family & mask) != 0;
}
inline bool SwHasFamily2(const SwitchDevice* device)
{
    return (device->family2 & kSwFamily2Mask) != 0;
}
inline bool SwHasFamilyOr2(const SwitchDevice* device, uint32_t mask)
{
    return SwHasFamily(device, mask) || SwHasFamily2(device);
}
inline bool SwNewLayout(const SwitchDevice* device)
{
    return SwHasFamily(device, kSwNewLayoutMask);
}

constexpr uint8_t kSwNoPort = 255;
constexpr uint32_t kSwNoPortVec = 0xFFFFFFFF;

// Port mapping over a port vector (normally the chip's validPortVec).
//   LogicalToHwPort: hardware port of the logical port, 255 when the vector has none.
//   HwToLogicalPort: logical port, 255 for 255, for 16 and above, or a port not in the vector.
//   LogicalToHwPortVec: hardware vector; 0xFFFFFFFF when a logical bit has no hardware port.
//   HwToLogicalPortVec: logical vector; hardware bits outside the vector are dropped.
uint8_t SwDrvLogicalToHwPort(uint32_t vector, uint32_t logical);
uint8_t SwDrvHwToLogicalPort(uint32_t vector, uint32_t hardware);
uint32_t SwDrvLogicalToHwPortVec(uint32_t vector, uint32_t logicalVec);
uint32_t SwDrvHwToLogicalPortVec(uint32_t vector, uint32_t hardwareVec);

// PHY address of a logical port: the number itself when its bit is set in auxPhyVec, else its
// hardware port, or 255.
uint8_t SwDrvPortPhyAddr(const SwitchDevice* device, uint32_t logical);
// Replaces *port with its auxiliary PHY address (255 where the chip has none); SW_OK.
int SwDrvPortAuxPhyAddr(const SwitchDevice* device, uint8_t* port);

// Public mappings over the record's validPortVec (Maps... fail with SW_FAIL where the plain
// routines give 255 or 0xFFFFFFFF).
int SwDrvMapHwPort(const SwitchDevice* device, uint32_t hardware, uint32_t* logical);
int SwDrvMapLogicalPort(const SwitchDevice* device, uint32_t logical, uint32_t* hardware);
int SwDrvMapHwPortVec(const SwitchDevice* device, uint32_t hardwareVec, uint32_t* logicalVec);
int SwDrvMapLogicalPortVec(const SwitchDevice* device, uint32_t logicalVec, uint32_t* hardwareVec);

// Semaphore hooks: absent callbacks make create give the handle 1, delete give 0, take and
// give do nothing. Take waits without limit (time-out 0).
SwSemHandle SwDrvSemCreate(SwitchDevice* device, uint32_t initial);
int SwDrvSemDelete(SwitchDevice* device, SwSemHandle handle);
void SwDrvSemTake(SwitchDevice* device, SwSemHandle handle);
void SwDrvSemGive(SwitchDevice* device, SwSemHandle handle);

// Holds one of the record's semaphores for its lifetime.
class SwSemHold {
public:
    SwSemHold(SwitchDevice* device, SwSemHandle handle) : m_device(device), m_handle(handle)
    {
        SwDrvSemTake(m_device, m_handle);
    }
    ~SwSemHold() { SwDrvSemGive(m_device, m_handle); }
    SwSemHold(const SwSemHold&) = delete;
    SwSemHold& operator=(const SwSemHold&) = delete;

private:
    SwitchDevice* m_device;
    SwSemHandle m_handle;
};

// The driver's byte routines (it needs nothing of the C library). MemCpy copies front to
// back; MemCmp returns the difference of the first unequal pair, taken unsigned.
void* SwDrvMemSet(void* buffer, int byte, size_t count);
void* SwDrvMemCpy(void* destination, const void* source, size_t count);
int SwDrvMemCmp(const void* a, const void* b, size_t count);
size_t SwDrvStrLen(const char* text);
// The driver's waiting hook; in this system it returns at once.
void SwDrvDelay(uint32_t units);

}  // namespace Corvane
