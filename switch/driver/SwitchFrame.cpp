#include "switch/driver/SwitchFrame.h"

namespace Corvane {

namespace {

constexpr bool kNew = true;
constexpr bool kOld = false;
constexpr uint32_t kCpu4or5 = (1u << 4) | (1u << 5);
constexpr uint32_t kCpu5 = 1u << 5;

// deviceId, numPorts, maxPorts, maxPhyNum, validPortVec, validPhyVec, auxPhyVec, family,
// family2, CPU port rule, layout.
const SwChipInfo kChips[] = {
    {0x020, 7, 7, 7, 0x7F, 0x7F, 0, 0, 0x20, 0, kOld},
    {0x021, 3, 3, 2, 0x07, 0x03, 0, 0x4, 0, 0, kOld},
    {0x031, 3, 6, 3, 0x31, 0x31, 0, 0x20000, 0, 0, kOld},
    {0x035, 3, 6, 3, 0x31, 0x31, 0, 0x40000, 0, 0, kOld},
    {0x048, 6, 11, 11, 0x60F, 0x60F, 0, 0x80000, 0, 0, kNew},
    {0x049, 6, 11, 11, 0x60F, 0x60F, 0, 0x100000, 0, 0, kNew},
    {0x04A, 10, 11, 11, 0x6FF, 0x6FF, 0, 0x80000, 0, 0, kNew},
    {0x051, 5, 5, 5, 0x1F, 0x1F, 0, 0x1, 0, 0, kOld},
    {0x052, 7, 7, 5, 0x7F, 0x1F, 0, 0x2, 0, 0, kOld},
    {0x055, 5, 6, 5, 0x2F, 0x2F, 0, 0x40000, 0, 0, kOld},
    {0x060, 6, 6, 5, 0x3F, 0x1F, 0, 0x8, 0, kCpu4or5, kOld},
    {0x061, 6, 6, 6, 0x3F, 0x3F, 0, 0x20000, 0, 0, kOld},
    {0x065, 6, 6, 6, 0x3F, 0x3F, 0, 0x40000, 0, 0, kOld},
    {0x070, 7, 7, 7, 0x7F, 0x7F, 0, 0, 0x40, 0, kOld},
    {0x071, 7, 7, 7, 0x7F, 0x7F, 0, 0, 0x80, 0, kOld},
    {0x083, 10, 10, 8, 0x3FF, 0xFF, 0, 0x100, 0, 0, kNew},
    {0x093, 11, 11, 11, 0x7FF, 0x7FF, 0, 0x800, 0, 0, kNew},
    {0x094, 6, 11, 11, 0x60F, 0x60F, 0, 0x2000, 0, 0, kNew},
    {0x095, 11, 11, 11, 0x7FF, 0x7FF, 0, 0x2000, 0, 0, kNew},
    {0x097, 11, 11, 11, 0x7FF, 0x7FF, 0, 0x1000, 0, 0, kNew},
    {0x098, 11, 11, 11, 0x7FF, 0x7FF, 0, 0x80000, 0, 0, kNew},
    {0x099, 11, 11, 11, 0x7FF, 0x7FF, 0, 0x100000, 0, 0, kNew},
    {0x104, 3, 8, 3, 0x0E, 0x0E, 0, 0x10000, 0, 0, kNew},
    {0x105, 6, 8, 16, 0x7E, 0xF07E, 0xF000, 0x10000, 0, 0, kNew},
    {0x106, 8, 8, 16, 0xFF, 0xFFFF, 0xF000, 0x10000, 0, 0, kNew},
    {0x107, 8, 8, 16, 0xFF, 0xFFFF, 0xF000, 0x10000, 0, 0, kNew},
    {0x121, 3, 6, 14, 0x23, 0x303F, 0x3000, 0x200000, 0, 0, kNew},
    {0x124, 4, 7, 7, 0x08, 0x78, 0, 0x2000000, 0, 0, kNew},
    {0x141, 6, 6, 14, 0x3F, 0x303F, 0x3000, 0x400000, 0, 0, kNew},
    {0x153, 7, 7, 5, 0x7F, 0x1F, 0, 0x10, 0, 0, kOld},
    {0x161, 6, 6, 14, 0x3F, 0x303F, 0x3000, 0x200000, 0, 0, kNew},
    {0x165, 6, 6, 14, 0x3F, 0x303F, 0x3000, 0x400000, 0, 0, kNew},
    {0x171, 7, 7, 7, 0x7F, 0x7F, 0, 0x2000000, 0, 0, kNew},
    {0x175, 7, 7, 7, 0x7F, 0x7F, 0, 0, 0x1000000, 0, kOld},
    {0x1A0, 8, 8, 8, 0xFF, 0xFF, 0, 0x200, 0, 0, kNew},
    {0x1A1, 6, 6, 6, 0x3F, 0x3F, 0, 0x400, 0, 0, kNew},
    {0x1A3, 10, 10, 10, 0x3FF, 0x3FF, 0, 0x400, 0, 0, kNew},
    {0x1A4, 6, 6, 6, 0x3F, 0x3F, 0, 0x4000, 0, 0, kNew},
    {0x1A5, 6, 6, 6, 0x3F, 0x3F, 0, 0x8000, 0, 0, kNew},
    {0x1A6, 10, 10, 10, 0x3FF, 0x3FF, 0, 0x4000, 0, 0, kNew},
    {0x1A7, 10, 10, 10, 0x3FF, 0x3FF, 0, 0x8000, 0, 0, kNew},
    {0x220, 7, 7, 7, 0x7F, 0x7F, 0, 0, 0x100, 0, kOld},
    {0x250, 7, 7, 7, 0x7F, 0x7F, 0, 0, 0x200, 0, kOld},
    {0x324, 4, 7, 7, 0x08, 0x78, 0, 0x4000000, 0, 0, kNew},
    {0x371, 7, 7, 7, 0x7F, 0x7F, 0, 0x4000000, 0, 0, kNew},
    {0x375, 7, 7, 7, 0x7F, 0x7F, 0, 0x800000, 0, 0, kNew},
    {0xC00, 7, 7, 7, 0x7F, 0x7F, 0, 0, 0x1, 0, kOld},
    {0xF53, 7, 7, 5, 0x7F, 0x1F, 0, 0x80, 0, 0, kOld},
    {0xF91, 6, 6, 5, 0x3F, 0x1F, 0, 0x20, 0, kCpu5, kOld},
    {0xF93, 7, 7, 5, 0x7F, 0x1F, 0, 0x40, 0, 0, kOld},
};

}  // namespace

const SwChipInfo* SwDrvFindChip(uint32_t deviceId)
{
    for (const SwChipInfo& chip : kChips) {
        if (chip.deviceId == deviceId)
            return &chip;
    }
    return nullptr;
}

const SwChipInfo* SwDrvChipTable(size_t* count)
{
    *count = sizeof(kChips) / sizeof(kChips[0]);
    return kChips;
}

bool SwDrvFamilyPasses(const SwitchDevice* device, const SwFamilyTest& test)
{
    bool positive = test.any == 0 && test.any2 == 0 && test.anyRev == 0;
    if (device->family & test.any)
        positive = true;
    if (device->family2 & test.any2)
        positive = true;
    if ((device->family & test.anyRev) && device->revision > test.revAbove)
        positive = true;
    if (!positive)
        return false;
    return (device->family & test.none) == 0 && (device->family2 & test.none2) == 0;
}

uint8_t SwDrvLogicalToHwPort(uint32_t vector, uint32_t logical)
{
    uint32_t seen = 0;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if (!(vector & (1u << bit)))
            continue;
        if (seen == logical)
            return bit < kSwNoPort ? static_cast<uint8_t>(bit) : kSwNoPort;
        ++seen;
    }
    return kSwNoPort;
}

uint8_t SwDrvHwToLogicalPort(uint32_t vector, uint32_t hardware)
{
    if (hardware >= 16 || !(vector & (1u << hardware)))
        return kSwNoPort;
    uint8_t count = 0;
    for (uint32_t bit = 0; bit <= hardware; ++bit) {
        if (vector & (1u << bit))
            ++count;
    }
    return static_cast<uint8_t>(count - 1);
}

uint32_t SwDrvLogicalToHwPortVec(uint32_t vector, uint32_t logicalVec)
{
    uint32_t result = 0;
    uint32_t next = 0;  // the next logical bit to place
    for (uint32_t bit = 0; bit < 32 && next < 32; ++bit) {
        if (!(vector & (1u << bit)))
            continue;
        if (logicalVec & (1u << next))
            result |= 1u << bit;
        ++next;
    }
    // Logical bits at or above the number of ports in the vector have no place.
    if (next < 32 && (logicalVec >> next) != 0)
        return kSwNoPortVec;
    return result;
}

uint32_t SwDrvHwToLogicalPortVec(uint32_t vector, uint32_t hardwareVec)
{
    uint32_t result = 0;
    uint32_t next = 0;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if (!(vector & (1u << bit)))
            continue;
        if (hardwareVec & (1u << bit))
            result |= 1u << next;
        ++next;
    }
    return result;
}

uint8_t SwDrvPortPhyAddr(const SwitchDevice* device, uint32_t logical)
{
    if (logical < 16 && (device->auxPhyVec & (1u << logical)))
        return static_cast<uint8_t>(logical);
    return SwDrvLogicalToHwPort(device->validPortVec, logical);
}

int SwDrvPortAuxPhyAddr(const SwitchDevice* device, uint8_t* port)
{
    uint8_t p = *port;
    uint8_t result = kSwNoPort;
    switch (device->deviceId) {
    case 0x105:
        if (p >= 3 && p <= 6)
            result = static_cast<uint8_t>(p + 9);
        break;
    case 0x106:
    case 0x107:
        if (p >= 4 && p <= 7)
            result = static_cast<uint8_t>(p + 8);
        break;
    case 0x121:
    case 0x141:
    case 0x161:
    case 0x165:
        if (p == 4 || p == 5)
            result = static_cast<uint8_t>(p + 8);
        break;
    default:
        break;
    }
    *port = result;
    return SW_OK;
}

int SwDrvMapHwPort(const SwitchDevice* device, uint32_t hardware, uint32_t* logical)
{
    if (hardware > 255)
        return SW_FAIL;
    *logical = SwDrvHwToLogicalPort(device->validPortVec, hardware);
    return *logical == kSwNoPort ? SW_FAIL : SW_OK;
}

int SwDrvMapLogicalPort(const SwitchDevice* device, uint32_t logical, uint32_t* hardware)
{
    *hardware = SwDrvLogicalToHwPort(device->validPortVec, logical);
    return *hardware == kSwNoPort ? SW_FAIL : SW_OK;
}

int SwDrvMapHwPortVec(const SwitchDevice* device, uint32_t hardwareVec, uint32_t* logicalVec)
{
    if (hardwareVec & ~static_cast<uint32_t>(device->validPortVec))
        return SW_FAIL;
    *logicalVec = SwDrvHwToLogicalPortVec(device->validPortVec, hardwareVec);
    return SW_OK;
}

int SwDrvMapLogicalPortVec(const SwitchDevice* device, uint32_t logicalVec, uint32_t* hardwareVec)
{
    *hardwareVec = SwDrvLogicalToHwPortVec(device->validPortVec, logicalVec);
    return *hardwareVec == kSwNoPortVec ? SW_FAIL : SW_OK;
}

SwSemHandle SwDrvSemCreate(SwitchDevice* device, uint32_t initial)
{
    if (!device->semCreate)
        return 1;
    return device->semCreate(initial);
}

int SwDrvSemDelete(SwitchDevice* device, SwSemHandle handle)
{
    if (!device->semDelete || handle == 0)
        return 0;
    return device->semDelete(handle);
}

void SwDrvSemTake(SwitchDevice* device, SwSemHandle handle)
{
    if (device->semTake)
        device->semTake(handle, 0);
}

void SwDrvSemGive(SwitchDevice* device, SwSemHandle handle)
{
    if (device->semGive)
        device->semGive(handle);
}

void* SwDrvMemSet(void* buffer, int byte, size_t count)
{
    uint8_t* p = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < count; ++i)
        p[i] = static_cast<uint8_t>(byte);
    return buffer;
}

void* SwDrvMemCpy(void* destination, const void* source, size_t count)
{
    uint8_t* d = static_cast<uint8_t*>(destination);
    const uint8_t* s = static_cast<const uint8_t*>(source);
    for (size_t i = 0; i < count; ++i)
        d[i] = s[i];
    return destination;
}

int SwDrvMemCmp(const void* a, const void* b, size_t count)
{
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < count; ++i) {
        if (x[i] != y[i])
            return static_cast<int>(x[i]) - static_cast<int>(y[i]);
    }
    return 0;
}

size_t SwDrvStrLen(const char* text)
{
    size_t n = 0;
    while (text[n] != '\0')
        ++n;
    return n;
}

void SwDrvDelay(uint32_t) {}

}  // namespace Corvane
