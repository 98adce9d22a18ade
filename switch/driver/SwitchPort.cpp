#include "switch/driver/SwitchPort.h"

#include "switch/driver/SwitchFrame.h"
#include "switch/driver/SwitchRegs.h"

namespace Corvane {

namespace {

constexpr uint32_t kRegControl = 4;
constexpr uint32_t kRegDbHigh = 5;
constexpr uint32_t kRegVlanMap = 6;
constexpr uint32_t kRegDefaultVid = 7;
constexpr uint32_t kRegControl2 = 8;

uint8_t Hw(const SwitchDevice* device, uint32_t port)
{
    return SwDrvLogicalToHwPort(device->validPortVec, port);
}

int SetFlag(SwitchDevice* device, uint8_t hw, uint32_t reg, uint32_t bit, uint32_t flag)
{
    return SwDrvSetPortRegField(device, hw, reg, bit, 1, flag == 1 ? 1 : 0);
}

const SwFamilyTest kReg7Bit13Test = {0, 0, 0, 0, 0x06F9FE00 | 0x00060000, kSwFamily2Mask};
const SwFamilyTest kVlanModeTest = SwAnyOr2(0x06FFFD94);

// Where the high bits of the default database number live.
struct DbLayout {
    uint32_t limit;
    uint32_t reg;
    uint32_t first;
    uint32_t width;  // 0: no high part
};

DbLayout DefaultDbLayout(const SwitchDevice* device)
{
    if (SwHasFamily(device, 0x06F80000))
        return {4096, kRegDbHigh, 0, 8};
    if (SwHasFamily(device, 0x0001F000))
        return {256, kRegDbHigh, 0, 4};
    if (SwHasFamilyOr2(device, 0x00040000))
        return {64, kRegVlanMap, 6, 2};
    return {16, 0, 0, 0};
}

uint32_t VlanModeReg(const SwitchDevice* device)
{
    return SwHasFamilyOr2(device, 0x06F9FE00 | 0x00060000) ? kRegControl2 : kRegVlanMap;
}

}  // namespace

int SwDrvPortSetState(SwitchDevice* device, uint32_t port, uint32_t state)
{
    return SwDrvSetPortRegField(device, Hw(device, port), kRegControl, 0, 2, state & 3);
}

int SwDrvPortGetState(SwitchDevice* device, uint32_t port, uint32_t* state)
{
    return SwDrvGetPortField(device, Hw(device, port), kRegControl, 0, 2, state);
}

int SwDrvPortSetMode(SwitchDevice* device, uint32_t port, uint32_t mode)
{
    if (!SwHasFamily(device, 0x06FFFFD7))
        return SW_NOT_SUPPORTED;
    uint8_t hw = Hw(device, port);
    if (hw == kSwNoPort)
        return SW_BAD_PARAM;
    if (mode > 3)
        return SW_FAIL;
    if (mode == 3 && !SwHasFamily(device, 0x06FDAFD6))
        return SW_NOT_SUPPORTED;
    return SwDrvSetPortRegField(device, hw, kRegControl, 12, 2, static_cast<uint16_t>(mode));
}

int SwDrvPortGetMode(SwitchDevice* device, uint32_t port, uint32_t* mode)
{
    return SwDrvGetPortField(device, Hw(device, port), kRegControl, 12, 2, mode);
}

int SwDrvPortSetReg4Bit7(SwitchDevice* device, uint32_t port, uint32_t flag)
{
    return SetFlag(device, Hw(device, port), kRegControl, 7, flag);
}

int SwDrvPortGetReg4Bit7(SwitchDevice* device, uint32_t port, uint32_t* flag)
{
    return SwDrvGetPortField(device, Hw(device, port), kRegControl, 7, 1, flag);
}

int SwDrvPortSetForwardMap(SwitchDevice* device, uint32_t port, const uint32_t* list,
                           uint32_t count)
{
    if (!list || count > device->numPorts)
        return SW_BAD_PARAM;
    uint16_t vector = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t hw = Hw(device, list[i]);
        if (hw < 16)
            vector = static_cast<uint16_t>(vector | (1u << hw));
    }
    return SwDrvSetPortRegField(device, Hw(device, port), kRegVlanMap, 0, device->maxPorts, vector);
}

int SwDrvPortGetForwardMap(SwitchDevice* device, uint32_t port, uint32_t* list, uint32_t* count)
{
    if (!list || !count)
        return SW_BAD_PARAM;
    uint16_t vector = 0;
    int status =
        SwDrvGetPortRegField(device, Hw(device, port), kRegVlanMap, 0, device->maxPorts, &vector);
    if (status != SW_OK)
        return status;
    uint32_t n = 0;
    for (uint32_t hw = 0; hw < device->maxPorts && hw < 16; ++hw) {
        if ((device->validPortVec & (1u << hw)) && (vector & (1u << hw)))
            list[n++] = SwDrvHwToLogicalPort(device->validPortVec, hw);
    }
    *count = n;
    return SW_OK;
}

int SwDrvPortSetReg7Bit13(SwitchDevice* device, uint32_t port, uint32_t flag)
{
    if (!SwDrvFamilyPasses(device, kReg7Bit13Test))
        return SW_NOT_SUPPORTED;
    return SetFlag(device, Hw(device, port), kRegDefaultVid, 13, flag);
}

int SwDrvPortGetReg7Bit13(SwitchDevice* device, uint32_t port, uint32_t* flag)
{
    if (!SwDrvFamilyPasses(device, kReg7Bit13Test))
        return SW_NOT_SUPPORTED;
    return SwDrvGetPortField(device, Hw(device, port), kRegDefaultVid, 13, 1, flag);
}

int SwDrvPortSetDefaultVid(SwitchDevice* device, uint32_t port, uint32_t vid)
{
    return SwDrvSetPortRegField(device, Hw(device, port), kRegDefaultVid, 0, 12, vid & 0xFFF);
}

int SwDrvPortGetDefaultVid(SwitchDevice* device, uint32_t port, uint32_t* vid)
{
    return SwDrvGetPortField(device, Hw(device, port), kRegDefaultVid, 0, 12, vid);
}

int SwDrvPortSetDefaultDb(SwitchDevice* device, uint32_t port, uint32_t dbNum)
{
    DbLayout layout = DefaultDbLayout(device);
    if (dbNum >= layout.limit)
        return SW_BAD_PARAM;
    uint8_t hw = Hw(device, port);
    if (layout.width) {
        int status = SwDrvSetPortRegField(device, hw, layout.reg, layout.first, layout.width,
                                          static_cast<uint16_t>(dbNum >> 4));
        if (status != SW_OK)
            return status;
    }
    return SwDrvSetPortRegField(device, hw, kRegVlanMap, 12, 4, dbNum & 0xF);
}

int SwDrvPortGetDefaultDb(SwitchDevice* device, uint32_t port, uint32_t* dbNum)
{
    if (!dbNum)
        return SW_BAD_PARAM;
    DbLayout layout = DefaultDbLayout(device);
    uint8_t hw = Hw(device, port);
    uint16_t high = 0;
    if (layout.width) {
        int status =
            SwDrvGetPortRegField(device, hw, layout.reg, layout.first, layout.width, &high);
        if (status != SW_OK)
            return status;
    }
    uint16_t low = 0;
    int status = SwDrvGetPortRegField(device, hw, kRegVlanMap, 12, 4, &low);
    if (status != SW_OK)
        return status;
    *dbNum = (static_cast<uint32_t>(high) << 4) | low;
    return SW_OK;
}

int SwDrvPortSetVlanMode(SwitchDevice* device, uint32_t port, uint32_t mode)
{
    if (!SwDrvFamilyPasses(device, kVlanModeTest))
        return SW_NOT_SUPPORTED;
    uint8_t hw = Hw(device, port);
    if (hw == kSwNoPort || mode > 3)
        return SW_BAD_PARAM;
    return SwDrvSetPortRegField(device, hw, VlanModeReg(device), 10, 2,
                                static_cast<uint16_t>(mode));
}

int SwDrvPortGetVlanMode(SwitchDevice* device, uint32_t port, uint32_t* mode)
{
    if (!SwDrvFamilyPasses(device, kVlanModeTest))
        return SW_NOT_SUPPORTED;
    uint8_t hw = Hw(device, port);
    if (hw == kSwNoPort)
        return SW_BAD_PARAM;
    return SwDrvGetPortField(device, hw, VlanModeReg(device), 10, 2, mode);
}

int SwDrvPortSetReg7Bit12(SwitchDevice* device, uint32_t port, uint32_t flag)
{
    if (!SwDrvFamilyPasses(device, kVlanModeTest))
        return SW_NOT_SUPPORTED;
    uint8_t hw = Hw(device, port);
    if (hw == kSwNoPort)
        return SW_BAD_PARAM;
    return SetFlag(device, hw, kRegDefaultVid, 12, flag);
}

int SwDrvPortGetReg7Bit12(SwitchDevice* device, uint32_t port, uint32_t* flag)
{
    if (!SwDrvFamilyPasses(device, kVlanModeTest))
        return SW_NOT_SUPPORTED;
    uint8_t hw = Hw(device, port);
    if (hw == kSwNoPort)
        return SW_BAD_PARAM;
    return SwDrvGetPortField(device, hw, kRegDefaultVid, 12, 1, flag);
}

int SwDrvPortSetReg6Bit8(SwitchDevice* device, uint32_t port, uint32_t flag)
{
    if (!SwHasFamily(device, 0x00060000))
        return SW_NOT_SUPPORTED;
    return SetFlag(device, Hw(device, port), kRegVlanMap, 8, flag);
}

int SwDrvPortGetReg6Bit8(SwitchDevice* device, uint32_t port, uint32_t* flag)
{
    if (!SwHasFamily(device, 0x00060000))
        return SW_NOT_SUPPORTED;
    return SwDrvGetPortField(device, Hw(device, port), kRegVlanMap, 8, 1, flag);
}

}  // namespace Corvane
