#include "switch/driver/SwitchStatus.h"

#include "switch/driver/SwitchFrame.h"
#include "switch/driver/SwitchPhy.h"
#include "switch/driver/SwitchRegs.h"

namespace Corvane {

namespace {

constexpr uint32_t kStatusReg = 0;
constexpr uint32_t kCounterReg = 27;
constexpr uint32_t kModeFamily = 0x00060000;
constexpr uint32_t kNewFamily = 0x06F9FE00;

uint8_t Hw(const SwitchDevice* device, uint32_t port)
{
    return SwDrvLogicalToHwPort(device->validPortVec, port);
}

bool ModeFamily(const SwitchDevice* device)
{
    return SwHasFamily(device, kModeFamily);
}

bool NewFamily(const SwitchDevice* device)
{
    return SwHasFamily(device, kNewFamily);
}

int StatusField(SwitchDevice* device, uint32_t port, uint32_t first, uint32_t width, uint32_t* out)
{
    return SwDrvGetPortField(device, Hw(device, port), kStatusReg, first, width, out);
}

// A status field when the family condition holds, else SW_NOT_SUPPORTED.
int GatedField(SwitchDevice* device, bool admitted, uint32_t port, uint32_t first, uint32_t width,
               uint32_t* out)
{
    if (!admitted)
        return SW_NOT_SUPPORTED;
    return StatusField(device, port, first, width, out);
}

int Decoded(SwitchDevice* device, uint32_t port, SwitchPortMode* mode)
{
    uint32_t field = 0;
    int status = StatusField(device, port, 7, 5, &field);
    if (status == SW_OK)
        *mode = SwDrvDecodePortMode(field);
    return status;
}

// Rows (flag11, flag10, speed, fullDuplex) of the mode field with bit 0 set, by field >> 1.
constexpr uint8_t kModeRows[16][4] = {
    {0, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 1}, {0, 0, 2, 1}, {0, 1, 0, 0}, {0, 1, 0, 0},
    {0, 1, 0, 1}, {0, 1, 2, 1}, {1, 0, 3, 0}, {1, 1, 3, 0}, {1, 0, 3, 1}, {1, 1, 3, 1},
    {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 0, 1}, {1, 1, 1, 1},
};

}  // namespace

SwitchPortMode SwDrvDecodePortMode(uint32_t field)
{
    field &= 0x1F;
    SwitchPortMode mode{};
    const uint8_t* row;
    if (field & 1) {
        mode.modeBit = 1;
        row = kModeRows[field >> 1];
    } else {
        // With bit 0 clear only rows 12-15 apply.
        row = kModeRows[12 + ((field >> 1) & 3)];
    }
    mode.flag11 = row[0];
    mode.flag10 = row[1];
    mode.speed = row[2];
    mode.fullDuplex = row[3];
    return mode;
}

int SwDrvPortGetModeInfo(SwitchDevice* device, uint32_t port, SwitchPortMode* mode)
{
    if (!mode)
        return SW_BAD_PARAM;
    return Decoded(device, port, mode);
}

int SwDrvPortGetSpeed(SwitchDevice* device, uint32_t port, uint32_t* speed)
{
    if (!speed)
        return SW_BAD_PARAM;
    if (ModeFamily(device)) {
        SwitchPortMode mode{};
        int status = Decoded(device, port, &mode);
        if (status == SW_OK)
            *speed = mode.speed;
        return status;
    }
    return NewFamily(device) ? StatusField(device, port, 8, 2, speed)
                             : StatusField(device, port, 8, 1, speed);
}

int SwDrvPortGetDuplex(SwitchDevice* device, uint32_t port, uint32_t* full)
{
    if (!full)
        return SW_BAD_PARAM;
    if (ModeFamily(device)) {
        SwitchPortMode mode{};
        int status = Decoded(device, port, &mode);
        if (status == SW_OK)
            *full = mode.fullDuplex;
        return status;
    }
    return StatusField(device, port, NewFamily(device) ? 10 : 9, 1, full);
}

namespace {

// The not-new getters that the mode family answers from the decoded field.
int ModeOrBit(SwitchDevice* device, uint32_t port, uint32_t bit, uint32_t SwitchPortMode::*member,
              bool speedIs100, uint32_t* out)
{
    if (!out)
        return SW_BAD_PARAM;
    if (NewFamily(device))
        return SW_NOT_SUPPORTED;
    if (!ModeFamily(device))
        return StatusField(device, port, bit, 1, out);
    SwitchPortMode mode{};
    int status = Decoded(device, port, &mode);
    if (status == SW_OK)
        *out = speedIs100 ? (mode.speed == 1 ? 1 : 0) : mode.*member;
    return status;
}

}  // namespace

int SwDrvPortGetSpeedIs100(SwitchDevice* device, uint32_t port, uint32_t* flag)
{
    return ModeOrBit(device, port, 8, &SwitchPortMode::speed, true, flag);
}

int SwDrvPortGetStatusFlag11(SwitchDevice* device, uint32_t port, uint32_t* flag)
{
    return ModeOrBit(device, port, 11, &SwitchPortMode::flag11, false, flag);
}

int SwDrvPortGetStatusFlag10(SwitchDevice* device, uint32_t port, uint32_t* flag)
{
    return ModeOrBit(device, port, 10, &SwitchPortMode::flag10, false, flag);
}

int SwDrvPortGetStatusBit11Or12(SwitchDevice* device, uint32_t port, uint32_t* flag)
{
    return GatedField(device, true, port, NewFamily(device) ? 11 : 12, 1, flag);
}

int SwDrvPortGetStatusBit15(SwitchDevice* device, uint32_t port, uint32_t* flag)
{
    return GatedField(device, !NewFamily(device), port, 15, 1, flag);
}

int SwDrvPortGetStatusBit15B(SwitchDevice* device, uint32_t port, uint32_t* flag)
{
    return GatedField(device, NewFamily(device), port, 15, 1, flag);
}

int SwDrvPortGetStatusBit14(SwitchDevice* device, uint32_t port, uint32_t* flag)
{
    return GatedField(device, true, port, 14, 1, flag);
}

int SwDrvPortGetStatusBit13(SwitchDevice* device, uint32_t port, uint32_t* flag)
{
    return GatedField(device, !NewFamily(device), port, 13, 1, flag);
}

int SwDrvPortGetStatusBit13B(SwitchDevice* device, uint32_t port, uint32_t* flag)
{
    return GatedField(device, NewFamily(device), port, 13, 1, flag);
}

int SwDrvPortGetStatusBit12(SwitchDevice* device, uint32_t port, uint32_t* flag)
{
    return GatedField(device, NewFamily(device), port, 12, 1, flag);
}

int SwDrvPortSetStatusBit12(SwitchDevice* device, uint32_t port, uint32_t value)
{
    if (!NewFamily(device))
        return SW_NOT_SUPPORTED;
    return SwDrvSetPortRegField(device, Hw(device, port), kStatusReg, 12, 1, value & 1);
}

int SwDrvPortSetStatusBit9(SwitchDevice* device, uint32_t port, uint32_t value)
{
    if (!SwHasFamily(device, 0x00000194))
        return SW_NOT_SUPPORTED;
    uint8_t hw = Hw(device, port);
    if (hw == kSwNoPort)
        return SW_BAD_PARAM;
    if (SwDrvPhyIsKnown(device, SwDrvPortPhyAddr(device, port)))
        return SW_NOT_SUPPORTED;
    return SwDrvSetPortRegField(device, hw, kStatusReg, 9, 1, value & 1);
}

int SwDrvPortGetStatusBits8(SwitchDevice* device, uint32_t port, uint32_t* value)
{
    return GatedField(device, ModeFamily(device), port, 8, 4, value);
}

int SwDrvPortGetStatusBit7(SwitchDevice* device, uint32_t port, uint32_t* flag)
{
    return GatedField(device, ModeFamily(device), port, 7, 1, flag);
}

int SwDrvPortGetStatusBit6(SwitchDevice* device, uint32_t port, uint32_t* flag)
{
    bool admitted = NewFamily(device) && !SwHasFamilyOr2(device, 0x0079F800 | 0x06800000);
    return GatedField(device, admitted, port, 6, 1, flag);
}

int SwDrvPortGetStatusBit6B(SwitchDevice* device, uint32_t port, uint32_t* flag)
{
    int status = GatedField(device, SwHasFamily(device, 0x0079F800), port, 6, 1, flag);
    if (status == SW_OK && SwHasFamily(device, 0x00600000))
        *flag ^= 1;
    return status;
}

int SwDrvPortSetStatusBit6B(SwitchDevice* device, uint32_t port, uint32_t value)
{
    if (!SwHasFamily(device, 0x0079F800))
        return SW_NOT_SUPPORTED;
    uint16_t bit = value == 1 ? 1 : 0;
    if (SwHasFamily(device, 0x00600000))
        bit ^= 1;
    return SwDrvSetPortRegField(device, Hw(device, port), kStatusReg, 6, 1, bit);
}

int SwDrvPortGetStatusBit5(SwitchDevice* device, uint32_t port, uint32_t* flag)
{
    return GatedField(device, SwHasFamilyOr2(device, 0x06FFFE00), port, 5, 1, flag);
}

int SwDrvPortGetStatusBit4(SwitchDevice* device, uint32_t port, uint32_t* flag)
{
    return GatedField(device, SwHasFamilyOr2(device, 0x06FFFE00), port, 4, 1, flag);
}

int SwDrvPortGetStatusBit3(SwitchDevice* device, uint32_t port, uint32_t* flag)
{
    return GatedField(device, ModeFamily(device), port, 3, 1, flag);
}

int SwDrvPortGetStatusBit3B(SwitchDevice* device, uint32_t port, uint32_t* flag)
{
    return GatedField(device, NewFamily(device), port, 3, 1, flag);
}

int SwDrvPortGetStatusBit2(SwitchDevice* device, uint32_t port, uint32_t* flag)
{
    return GatedField(device, ModeFamily(device), port, 2, 1, flag);
}

int SwDrvPortGetStatusBits0(SwitchDevice* device, uint32_t port, uint32_t* value)
{
    return GatedField(device, NewFamily(device), port, 0, 3, value);
}

namespace {

bool Selector(const SwitchDevice* device)
{
    return SwHasFamilyOr2(device, 0x06800000);
}

// Writes the selector (where the family has one), then reads the field.
int Reg27(SwitchDevice* device, uint32_t port, bool admitted, uint16_t selector, uint32_t first,
          uint32_t width, uint32_t* out)
{
    if (!admitted)
        return SW_NOT_SUPPORTED;
    if (!out)
        return SW_BAD_PARAM;
    uint8_t hw = Hw(device, port);
    if (selector) {
        int status = SwDrvWritePortReg(device, hw, kCounterReg, selector);
        if (status != SW_OK)
            return status;
    }
    return SwDrvGetPortField(device, hw, kCounterReg, first, width, out);
}

}  // namespace

int SwDrvPortGetReg27Count(SwitchDevice* device, uint32_t port, uint32_t* value)
{
    bool admitted = SwHasFamilyOr2(device, 0x06FE0000);
    if (Selector(device))
        return Reg27(device, port, admitted, 0x8000, 0, 9, value);
    if (SwHasFamily(device, 0x06F80000))
        return Reg27(device, port, admitted, 0, 7, 9, value);
    return Reg27(device, port, admitted, 0, 8, 8, value);
}

int SwDrvPortGetReg27BitA(SwitchDevice* device, uint32_t port, uint32_t* flag)
{
    bool admitted = SwHasFamilyOr2(device, 0x06F80000);
    return Selector(device) ? Reg27(device, port, admitted, 0x9000, 1, 1, flag)
                            : Reg27(device, port, admitted, 0, 6, 1, flag);
}

int SwDrvPortGetReg27BitB(SwitchDevice* device, uint32_t port, uint32_t* flag)
{
    bool admitted = SwHasFamilyOr2(device, 0x06F80000);
    return Selector(device) ? Reg27(device, port, admitted, 0xA000, 0, 1, flag)
                            : Reg27(device, port, admitted, 0, 5, 1, flag);
}

int SwDrvPortGetReg27CountB(SwitchDevice* device, uint32_t port, uint32_t* value)
{
    bool admitted = SwHasFamilyOr2(device, 0x06FE0000);
    return Selector(device) ? Reg27(device, port, admitted, 0x9000, 0, 9, value)
                            : Reg27(device, port, admitted, 0, 0, 5, value);
}

int SwDrvPortGetReg27Counts4(SwitchDevice* device, uint32_t port, uint16_t* values)
{
    if (!Selector(device))
        return SW_NOT_SUPPORTED;
    if (!values)
        return SW_BAD_PARAM;
    uint8_t hw = Hw(device, port);
    int status = SwDrvWritePortReg(device, hw, kCounterReg, 0x0800);
    if (status != SW_OK)
        return status;
    for (int i = 0; i < 4; ++i) {
        uint16_t v = 0;
        if ((status = SwDrvGetPortRegField(device, hw, kCounterReg, 0, 9, &v)) != SW_OK)
            return status;
        values[i] = v;
    }
    return SW_OK;
}

}  // namespace Corvane
