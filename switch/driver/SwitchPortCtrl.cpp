/*
 * Reads and writes single fields of a port's registers, choosing register and bits by the switch
 * family. Most settings are constant rows: a generated setter and getter hand their row to SetRow
 * or GetRow, and both go through Admit for the family test, the mapping to a hardware port and the
 * choice of location. Settings that need a translated value, a disabled port or several register
 * accesses have functions of their own that make these checks themselves. Nothing is kept here
 * between calls; the device supplies family, revision and port map, and the registers hold the
 * settings.
 */
#include "switch/driver/SwitchPortCtrl.h"

#include "switch/driver/SwitchFrame.h"
#include "switch/driver/SwitchPort.h"
#include "switch/driver/SwitchRegs.h"

namespace Corvane {

namespace {

// Bits first to first + width - 1 of port register reg, so {6, 10, 1} is bit 10 of register 6.
struct Location {
    uint8_t reg;
    uint8_t first;
    uint8_t width;
};

// One plain row: where the field is (the second location where `firstWhen` fails), which
// families have it and what it refuses.
struct PortRow {
    SwFamilyTest test;
    Location at;
    bool hasAlt;
    // Asked only after `test` has passed, so a family must be in `test` even when it uses the
    // second location.
    SwFamilyTest firstWhen;
    Location alt;
    bool checked;       // a logical port without a hardware port: SW_BAD_PARAM first
    bool refuse255;     // the logical port 255: SW_NOT_SUPPORTED at once
    bool ruleA;         // port-rule A
    uint32_t maxValue;  // a larger value: SW_BAD_PARAM (0: the field's own maximum)
    bool maxFirst;      // the value is checked before the family test
};

// Base of a row with no extra checks. The wrappers below take a row by value, set members of their
// own and return the copy, so they can be nested in any order.
constexpr PortRow Plain(SwFamilyTest test, uint8_t reg, uint8_t first, uint8_t width)
{
    return PortRow{test, {reg, first, width}, false, SwAll(), {0, 0, 0}, false, false, false, 0,
                   false};
}
constexpr PortRow Checked(PortRow row)
{
    row.checked = true;
    return row;
}
constexpr PortRow Refuse255(PortRow row)
{
    row.refuse255 = true;
    return row;
}
constexpr PortRow RuleA(PortRow row)
{
    row.ruleA = true;
    return row;
}
// Since 0 stands for the field's own maximum, a row cannot be limited to the value 0 this way.
constexpr PortRow Max(PortRow row, uint32_t max, bool first = false)
{
    row.maxValue = max;
    row.maxFirst = first;
    return row;
}
// Both locations need the same width, because SetRow takes its default maximum from the first one.
constexpr PortRow Either(SwFamilyTest test, SwFamilyTest firstWhen, Location at, Location alt)
{
    return PortRow{test, at, true, firstWhen, alt, false, false, false, 0, false};
}

const PortRow kReg4Bit15 = Plain(SwAny(0x0001F800), 4, 15, 1);
const PortRow kReg4Bit14 = RuleA(Plain(SwAny(0x000001FE), 4, 14, 1));
const PortRow kReg4Bit14B = Plain(SwAny(0x0001FC00), 4, 14, 1);
const PortRow kReg4Bits8B = Max(Plain(SwAnyOr2(0x06F80000), 4, 8, 2), 3);
const PortRow kReg4Bits2 = Checked(Plain(SwAny(0x00000007), 4, 2, 2));
const PortRow kReg4Bits2B = Plain(SwAnyOr2(0x06FE0000), 4, 2, 2);
const PortRow kReg4Bit10 = Checked(Plain(SwAnyOr2(0x06FFFD94), 4, 10, 1));
const PortRow kReg4Bit11 = RuleA(Refuse255(Plain({0x06FFFDF8, 0x3F9, 0, 0, 0, 0}, 4, 11, 1)));
const PortRow kReg4Bit3 = Refuse255(Plain({0x0001FD00, 0, 0, 0, 0x0001F000, 0}, 4, 3, 1));
const PortRow kReg4Bit2 = Refuse255(Plain(SwAny(0x06FFFD00), 4, 2, 1));
const PortRow kReg4Bit9 = Plain(SwAny(0x0001AE00), 4, 9, 1);
const PortRow kReg4Bit8 = Plain(SwAny(0x0001FC00), 4, 8, 1);
const PortRow kReg4Bits14 = Plain(SwAnyOr2(0x06FC0000), 4, 14, 2);
// Families 0x00060000 use register 4 bit 8; families 0x06F80000 fail the second test and use
// register 8 bit 6.
const PortRow kReg4Bit8Or8Bit6 =
    Either(SwAnyOr2(0x06FE0000), SwAny(0x000601FF), {4, 8, 1}, {8, 6, 1});
const PortRow kReg4Bit3Or8Bit6 =
    Either(SwAnyOr2(0x06F9F800), SwAnyOr2(0x06FE0000), {4, 3, 1}, {8, 6, 1});
const PortRow kReg6Bit11 = Plain(SwAny(0x06F9FE00), 6, 11, 1);
// The first mask adds up to 0x06FFFE00 and the second is 0x06FFF800, which leaves families
// 0x00000600 for register 6 bit 10.
const PortRow kReg8Bit15Or6Bit10 =
    Either(SwAnyOr2(0x06F9FE00 | 0x00060000), SwAnyOr2(0x06FFF800), {8, 15, 1}, {6, 10, 1});
const PortRow kReg8Bit9 = Plain(SwAnyOr2(0x06FFF800), 8, 9, 1);
const PortRow kReg8Bit8 = Plain(SwAnyOr2(0x06FFF800), 8, 8, 1);
const PortRow kReg8Bit7 = Plain(SwAnyOr2(0x06FFF800), 8, 7, 1);
const PortRow kReg8Bit5 = Plain(SwAnyOr2(0x06F9F800), 8, 5, 1);
const PortRow kReg8Bit4 = Plain(SwAnyOr2(0x06F9F800), 8, 4, 1);
const PortRow kReg8Bits12 = Max(Plain(SwAnyOr2(0x06E00000), 8, 12, 2), 2, true);
const PortRow kReg11Bit13 = Plain(SwAnyOr2(0x06F9FC00 | 0x00060000), 11, 13, 1);
const PortRow kReg11Bit12 = Plain(SwAnyOr2(0x06F9FC00 | 0x00060000), 11, 12, 1);
const PortRow kReg11Bit15 = Plain(SwAnyOr2(0x06F80000), 11, 15, 1);
const PortRow kReg11Bit14 = Plain(SwAnyOr2(0x06F80000), 11, 14, 1);
const PortRow kReg11Bit11 = Plain(SwAnyOr2(0x06F80000), 11, 11, 1);
const PortRow kReg5Bit15 = Plain(SwAny(0x06F9F000), 5, 15, 1);
const PortRow kReg21Bit6 = Plain({0x00010000, 0, 0x0000F000, 0, 0, 0}, 21, 6, 1);
const PortRow kReg2High = Plain(SwAnyOr2(0x06F80000), 2, 8, 8);
const PortRow kReg2Low = Plain(SwAnyOr2(0x06F80000), 2, 0, 8);
const PortRow kReg26 = Plain(SwAny(0x00060000), 26, 0, 16);
const PortRow kReg15 = Plain(SwAnyOr2(0x06F80000), 15, 0, 16);

uint8_t Hw(const SwitchDevice* device, uint32_t port)
{
    return SwDrvLogicalToHwPort(device->validPortVec, port);
}

uint32_t FieldMax(uint8_t width)
{
    return width >= 16 ? 0xFFFFu : ((1u << width) - 1);
}

// Works on hardware numbers: port 4 is refused on family 0x20 but not on 0x08. The unmapped number
// 255 lies above both limits, so it is not refused here and goes on to the register layer.
bool RuleARefuses(const SwitchDevice* device, uint8_t hw)
{
    if (SwHasFamily(device, 0x20))
        return hw <= 4;
    if (SwHasFamily(device, 0x08))
        return hw <= 3;
    return false;
}

// The family, port and rule checks shared by a row's setter and getter; the location to use.
int Admit(const SwitchDevice* device, const PortRow& row, uint32_t port, uint8_t* hw, Location* at)
{
    // The order decides the status when several checks would fail: an unmapped port on a family
    // without the field gives SW_NOT_SUPPORTED, not SW_BAD_PARAM.
    if (!SwDrvFamilyPasses(device, row.test))
        return SW_NOT_SUPPORTED;
    if (row.refuse255 && port == kSwNoPort)
        return SW_NOT_SUPPORTED;
    *hw = Hw(device, port);
    if (row.checked && *hw == kSwNoPort)
        return SW_BAD_PARAM;
    if (row.ruleA && RuleARefuses(device, *hw))
        return SW_NOT_SUPPORTED;
    *at = !row.hasAlt || SwDrvFamilyPasses(device, row.firstWhen) ? row.at : row.alt;
    return SW_OK;
}

int SetRow(SwitchDevice* device, const PortRow& row, uint32_t port, uint32_t value)
{
    uint32_t max = row.maxValue ? row.maxValue : FieldMax(row.at.width);
    if (row.maxFirst && value > max)
        return SW_BAD_PARAM;
    uint8_t hw = 0;
    Location at{};
    int status = Admit(device, row, port, &hw, &at);
    if (status != SW_OK)
        return status;
    uint16_t field = 0;
    // One-bit fields skip the range check, so a masked flag such as 0x4 clears the bit; callers
    // must reduce it to 1 first.
    if (at.width == 1) {
        field = value == 1 ? 1 : 0;
    } else {
        // Refusing before the cast keeps a large value from being cut to one that fits, as 0x10001
        // would become 1 in 16 bits.
        if (value > max)
            return SW_BAD_PARAM;
        field = static_cast<uint16_t>(value);
    }
    return SwDrvSetPortRegField(device, hw, at.reg, at.first, at.width, field);
}

int GetRow(SwitchDevice* device, const PortRow& row, uint32_t port, uint32_t* value)
{
    uint8_t hw = 0;
    Location at{};
    int status = Admit(device, row, port, &hw, &at);
    if (status != SW_OK)
        return status;
    return SwDrvGetPortField(device, hw, at.reg, at.first, at.width, value);
}

// Coded two-bit fields: public code 0, 1, 2, 3 is stored as 0, 3, 1, 2.
const uint16_t kCodeToStored[] = {0, 3, 1, 2};
// Inverse of the table above: code 1 is stored as 3, and entry 3 here gives 1 back. The two tables
// must be changed together, or a value read back differs from the one set.
const uint16_t kStoredToCode[] = {0, 2, 3, 1};

const SwFamilyTest kCode13Test = SwAnyOr2(0x06F9AC00);
const SwFamilyTest kCode10Test = SwAnyOr2(0x00040000 | 0x06F80000);

bool TranslatedCodes(const SwitchDevice* device)
{
    return SwHasFamilyOr2(device, 0x06F80000);
}

// `first` is the low bit of the field in register 13, `bit8` the bit in register 8 that the
// untranslated families use. With first 10, code 2 is stored as 1 in register 13 bits 10-11; in
// the one-bit layout the same code is refused, since just 0 and 1 fit.
int SetCode13(SwitchDevice* device, uint32_t port, uint32_t code, uint8_t first, uint8_t bit8)
{
    if (!SwDrvFamilyPasses(device, kCode13Test))
        return SW_NOT_SUPPORTED;
    uint8_t hw = Hw(device, port);
    if (TranslatedCodes(device)) {
        if (code > 3)
            return SW_BAD_PARAM;
        return SwDrvSetPortRegField(device, hw, 13, first, 2, kCodeToStored[code]);
    }
    if (code > 1)
        return SW_BAD_PARAM;
    return SwDrvSetPortRegField(device, hw, 8, bit8, 1, static_cast<uint16_t>(code));
}

int GetCode13(SwitchDevice* device, uint32_t port, uint32_t* code, uint8_t first, uint8_t bit8)
{
    if (!SwDrvFamilyPasses(device, kCode13Test))
        return SW_NOT_SUPPORTED;
    uint8_t hw = Hw(device, port);
    if (!TranslatedCodes(device))
        return SwDrvGetPortField(device, hw, 8, bit8, 1, code);
    uint32_t stored = 0;
    int status = SwDrvGetPortField(device, hw, 13, first, 2, &stored);
    if (status == SW_OK)
        *code = kStoredToCode[stored & 3];
    return status;
}

// Sets the port's state to 0 around a write of port register 4 bit 15 and restores it.
int SetReg4Bit15Disabled(SwitchDevice* device, uint32_t port, uint8_t hw, uint32_t flag)
{
    uint32_t saved = 0;
    int status = SwDrvPortGetState(device, port, &saved);
    if (status != SW_OK)
        return status;
    if ((status = SwDrvPortSetState(device, port, kSwPortDisabled)) != SW_OK)
        return status;
    status = SwDrvSetPortRegField(device, hw, 4, 15, 1, flag == 1 ? 1 : 0);
    // The state goes back even when the bit write failed, so that failure does not leave the port
    // disabled. A failed restore gives SW_FAIL and hides the status of the write.
    if (SwDrvPortSetState(device, port, saved) != SW_OK)
        return SW_FAIL;
    return status;
}

}  // namespace

// Makes two functions from one name: Reg4Bit15 gives SwDrvPortSetReg4Bit15 and
// SwDrvPortGetReg4Bit15, both using the row kReg4Bit15. A new row therefore needs the same name in
// its constant, in the list below and in the header.
#define SW_PORT_ROW(Name)                                                                          \
    int SwDrvPortSet##Name(SwitchDevice* device, uint32_t port, uint32_t value)                    \
    {                                                                                              \
        return SetRow(device, k##Name, port, value);                                               \
    }                                                                                              \
    int SwDrvPortGet##Name(SwitchDevice* device, uint32_t port, uint32_t* value)                   \
    {                                                                                              \
        return GetRow(device, k##Name, port, value);                                               \
    }

SW_PORT_ROW(Reg4Bit15)
SW_PORT_ROW(Reg4Bit14)
SW_PORT_ROW(Reg4Bit14B)
SW_PORT_ROW(Reg4Bits8B)
SW_PORT_ROW(Reg4Bits2)
SW_PORT_ROW(Reg4Bits2B)
SW_PORT_ROW(Reg4Bit10)
SW_PORT_ROW(Reg4Bit11)
SW_PORT_ROW(Reg4Bit3)
SW_PORT_ROW(Reg4Bit2)
SW_PORT_ROW(Reg4Bit9)
SW_PORT_ROW(Reg4Bit8)
SW_PORT_ROW(Reg4Bits14)
SW_PORT_ROW(Reg4Bit8Or8Bit6)
SW_PORT_ROW(Reg4Bit3Or8Bit6)
SW_PORT_ROW(Reg6Bit11)
SW_PORT_ROW(Reg8Bit15Or6Bit10)
SW_PORT_ROW(Reg8Bit9)
SW_PORT_ROW(Reg8Bit8)
SW_PORT_ROW(Reg8Bit7)
SW_PORT_ROW(Reg8Bit5)
SW_PORT_ROW(Reg8Bit4)
SW_PORT_ROW(Reg8Bits12)
SW_PORT_ROW(Reg11Bit13)
SW_PORT_ROW(Reg11Bit12)
SW_PORT_ROW(Reg11Bit15)
SW_PORT_ROW(Reg11Bit14)
SW_PORT_ROW(Reg11Bit11)
SW_PORT_ROW(Reg5Bit15)
SW_PORT_ROW(Reg21Bit6)
SW_PORT_ROW(Reg2High)
SW_PORT_ROW(Reg2Low)
SW_PORT_ROW(Reg26)
SW_PORT_ROW(Reg15)

#undef SW_PORT_ROW

int SwDrvPortSetReg4Bits8(SwitchDevice* device, uint32_t port, uint32_t value)
{
    // Tested before the value, so even 0 is refused on these families. SwDrvPortSetReg4Bits8B
    // reaches the same two bits on families 0x06F80000.
    if (SwHasFamily(device, 0x06F9FE00))
        return SW_NOT_SUPPORTED;
    uint8_t hw = Hw(device, port);
    // Each nonzero value has its own family mask, and a value the family lacks gives
    // SW_NOT_SUPPORTED. A value above 3 gives SW_FAIL here, not the SW_BAD_PARAM of the table
    // rows.
    switch (value) {
    case 0:
        break;
    case 1:
        if (!SwHasFamily(device, 0x000001FE))
            return SW_NOT_SUPPORTED;
        break;
    case 2:
        if (!SwHasFamily(device, 0x06FFFFD7))
            return SW_NOT_SUPPORTED;
        break;
    case 3:
        if (!SwHasFamilyOr2(device, 0x06FFFD94) || hw != Hw(device, device->cpuPort))
            return SW_NOT_SUPPORTED;
        break;
    default:
        return SW_FAIL;
    }
    return SwDrvSetPortRegField(device, hw, 4, 8, 2, static_cast<uint16_t>(value));
}

int SwDrvPortGetReg4Bits8(SwitchDevice* device, uint32_t port, uint32_t* value)
{
    if (SwHasFamily(device, 0x06F9FE00))
        return SW_NOT_SUPPORTED;
    return SwDrvGetPortField(device, Hw(device, port), 4, 8, 2, value);
}

int SwDrvPortSetCpuDest(SwitchDevice* device, uint32_t port, uint32_t value)
{
    if (!SwHasFamily(device, 0x0001FC00))
        return SW_NOT_SUPPORTED;
    // The value is a logical port too and is mapped like the first argument. kSwNoPort, 255,
    // cannot be held in a four-bit field, so an unmapped destination has to stop here.
    uint8_t dest = Hw(device, value);
    if (dest == kSwNoPort)
        return SW_BAD_PARAM;
    return SwDrvSetPortRegField(device, Hw(device, port), 8, 0, 4, dest);
}

int SwDrvPortGetCpuDest(SwitchDevice* device, uint32_t port, uint32_t* value)
{
    if (!SwHasFamily(device, 0x0001FC00))
        return SW_NOT_SUPPORTED;
    uint32_t stored = 0;
    int status = SwDrvGetPortField(device, Hw(device, port), 8, 0, 4, &stored);
    if (status == SW_OK)
        *value = SwDrvHwToLogicalPort(device->validPortVec, stored);
    return status;
}

// The three settings pair field and single bit in opposite order: register 13 bits 10-11, 12-13
// and 14-15 go with register 8 bits 14, 13 and 12.
int SwDrvPortSetCode13Bits10(SwitchDevice* device, uint32_t port, uint32_t value)
{
    return SetCode13(device, port, value, 10, 14);
}
int SwDrvPortGetCode13Bits10(SwitchDevice* device, uint32_t port, uint32_t* value)
{
    return GetCode13(device, port, value, 10, 14);
}
int SwDrvPortSetCode13Bits12(SwitchDevice* device, uint32_t port, uint32_t value)
{
    return SetCode13(device, port, value, 12, 13);
}
int SwDrvPortGetCode13Bits12(SwitchDevice* device, uint32_t port, uint32_t* value)
{
    return GetCode13(device, port, value, 12, 13);
}
int SwDrvPortSetCode13Bits14(SwitchDevice* device, uint32_t port, uint32_t value)
{
    return SetCode13(device, port, value, 14, 12);
}
int SwDrvPortGetCode13Bits14(SwitchDevice* device, uint32_t port, uint32_t* value)
{
    return GetCode13(device, port, value, 14, 12);
}

// Uses the translation of SetCode13, but in register 10 bits 12-13. Families 0x00040000 use
// register 11 bit 14 without a range check: the low bit counts, so 3 writes 1 and 2 writes 0.
int SwDrvPortSetCode10Bits12(SwitchDevice* device, uint32_t port, uint32_t value)
{
    if (!SwDrvFamilyPasses(device, kCode10Test))
        return SW_NOT_SUPPORTED;
    uint8_t hw = Hw(device, port);
    if (TranslatedCodes(device)) {
        if (value > 3)
            return SW_BAD_PARAM;
        return SwDrvSetPortRegField(device, hw, 10, 12, 2, kCodeToStored[value]);
    }
    return SwDrvSetPortRegField(device, hw, 11, 14, 1, value & 1);
}

int SwDrvPortGetCode10Bits12(SwitchDevice* device, uint32_t port, uint32_t* value)
{
    if (!SwDrvFamilyPasses(device, kCode10Test))
        return SW_NOT_SUPPORTED;
    uint8_t hw = Hw(device, port);
    if (!TranslatedCodes(device))
        return SwDrvGetPortField(device, hw, 11, 14, 1, value);
    uint32_t stored = 0;
    int status = SwDrvGetPortField(device, hw, 10, 12, 2, &stored);
    if (status == SW_OK)
        *value = kStoredToCode[stored & 3];
    return status;
}

int SwDrvPortSetReg21Bits4(SwitchDevice* device, uint32_t port, uint32_t value)
{
    if (!SwHasFamily(device, 0x00010000))
        return SW_NOT_SUPPORTED;
    return SwDrvSetPortRegField(device, Hw(device, port), 21, 4, 2, value ? 3 : 0);
}

int SwDrvPortGetReg21Bits4(SwitchDevice* device, uint32_t port, uint32_t* value)
{
    if (!SwHasFamily(device, 0x00010000))
        return SW_NOT_SUPPORTED;
    uint32_t field = 0;
    int status = SwDrvGetPortField(device, Hw(device, port), 21, 4, 2, &field);
    // The field counts as on only with both bits set; a half-set 1 or 2 reads as 0.
    if (status == SW_OK)
        *value = field == 3 ? 1 : 0;
    return status;
}

int SwDrvPortSetReg0Bit6(SwitchDevice* device, uint32_t port, uint32_t value)
{
    if (!SwHasFamilyOr2(device, 0x06800000))
        return SW_NOT_SUPPORTED;
    uint8_t hw = Hw(device, port);
    // With maxPorts 11, hardware ports 9 and 10 pass and 8 is refused, since 8 + 2 is below 11.
    if (hw == kSwNoPort || hw + 2 < device->maxPorts)
        return SW_BAD_PARAM;
    return SwDrvSetPortRegField(device, hw, 0, 6, 1, value & 1);
}

int SwDrvPortGetReg0Bit6(SwitchDevice* device, uint32_t port, uint32_t* value)
{
    if (!SwHasFamilyOr2(device, 0x06800000))
        return SW_NOT_SUPPORTED;
    uint8_t hw = Hw(device, port);
    // Same port test as in the setter, but a refused port gives SW_NOT_SUPPORTED here and
    // SW_BAD_PARAM there.
    if (hw == kSwNoPort || hw + 2 < device->maxPorts)
        return SW_NOT_SUPPORTED;
    return SwDrvGetPortField(device, hw, 0, 6, 1, value);
}

int SwDrvPortSetReg1Bits6OrReg4Bit15(SwitchDevice* device, uint32_t port, uint32_t value)
{
    uint8_t hw = Hw(device, port);
    // The two layouts take the value differently: register 1 bits 6-7 both become 1 for a nonzero
    // value, while register 4 bit 15 is set for 1 alone. Value 2 thus turns the first on and the
    // second off.
    if (SwHasFamilyOr2(device, 0x06FFF800))
        return SwDrvSetPortRegField(device, hw, 1, 6, 2, value ? 3 : 0);
    // The port is disabled around this write, which SwDrvPortSetReg4Bit15 does not do for the same
    // bit.
    return SetReg4Bit15Disabled(device, port, hw, value);
}

int SwDrvPortGetReg1Bits6OrReg4Bit15(SwitchDevice* device, uint32_t port, uint32_t* value)
{
    uint8_t hw = Hw(device, port);
    if (SwHasFamilyOr2(device, 0x06FFF800))
        return SwDrvGetPortField(device, hw, 1, 6, 1, value);
    return SwDrvGetPortField(device, hw, 4, 15, 1, value);
}

int SwDrvPortSetTrunk(SwitchDevice* device, uint32_t port, uint32_t enable, uint32_t id)
{
    if (!SwHasFamily(device, 0x06F9F000))
        return SW_NOT_SUPPORTED;
    uint8_t hw = Hw(device, port);
    // Id 5 is stored as 0x0500 on families 0x06F80000 and as 0x0050 on the others.
    uint32_t idFirst = SwHasFamily(device, 0x06F80000) ? 8 : 4;
    int status = SW_OK;
    if (enable == 1) {
        if (id > 15)
            return SW_BAD_PARAM;
        // The id goes in before bit 14, so the trunk is not switched on with an old id. If this
        // write fails, bit 14 stays as it was.
        if ((status = SwDrvSetPortRegField(device, hw, 5, idFirst, 4, static_cast<uint16_t>(id))) !=
            SW_OK)
            return status;
        return SwDrvSetPortRegField(device, hw, 5, 14, 1, 1);
    }
    // Families 0x0000F000 at revision 0 get their id cleared before the bit. Elsewhere the id
    // stays in the register after a disable, and SwDrvPortGetTrunk still gives it.
    if (SwHasFamily(device, 0x0000F000) && device->revision == 0 &&
        (status = SwDrvSetPortRegField(device, hw, 5, 4, 4, 0)) != SW_OK)
        return status;
    return SwDrvSetPortRegField(device, hw, 5, 14, 1, 0);
}

int SwDrvPortGetTrunk(SwitchDevice* device, uint32_t port, uint32_t* enable, uint32_t* id)
{
    if (!SwHasFamily(device, 0x06F9F000))
        return SW_NOT_SUPPORTED;
    if (!enable || !id)
        return SW_BAD_PARAM;
    uint8_t hw = Hw(device, port);
    uint32_t idFirst = SwHasFamily(device, 0x06F80000) ? 8 : 4;
    uint32_t bit = 0;
    uint32_t field = 0;
    // Both fields go into locals first, so a failed read leaves both outputs unchanged.
    int status = SwDrvGetPortField(device, hw, 5, 14, 1, &bit);
    if (status != SW_OK)
        return status;
    if ((status = SwDrvGetPortField(device, hw, 5, idFirst, 4, &field)) != SW_OK)
        return status;
    *enable = bit;
    *id = field;
    return SW_OK;
}

int SwDrvPortSetReg12Low(SwitchDevice* device, uint32_t port, uint32_t value)
{
    if (!SwHasFamily(device, 0x06F80000))
        return SW_NOT_SUPPORTED;
    if (value > 255)
        return SW_BAD_PARAM;
    // The value ends at bit 7, so the wider mask writes 0 to bit 15, and also to bit 12 on
    // families 0x06800000. These are the bits that the two getters below change.
    uint16_t mask = SwHasFamily(device, 0x06800000) ? 0x90FF : 0x80FF;
    return SwDrvSetPortRegBits(device, Hw(device, port), 12, mask, static_cast<uint16_t>(value));
}

int SwDrvPortGetReg12LowB(SwitchDevice* device, uint32_t port, uint32_t* value)
{
    if (!SwHasFamily(device, 0x06800000))
        return SW_NOT_SUPPORTED;
    if (!value)
        return SW_BAD_PARAM;
    uint8_t hw = Hw(device, port);
    // This getter changes the register: bit 12 is set and bit 15 cleared before bits 0-7 are read,
    // and both stay that way.
    int status = SwDrvSetPortRegBits(device, hw, 12, 0x9000, 0x1000);
    if (status != SW_OK)
        return status;
    return SwDrvGetPortField(device, hw, 12, 0, 8, value);
}

int SwDrvPortGetReg12Low(SwitchDevice* device, uint32_t port, uint32_t* value)
{
    if (!SwHasFamily(device, 0x06F80000))
        return SW_NOT_SUPPORTED;
    if (!value)
        return SW_BAD_PARAM;
    uint8_t hw = Hw(device, port);
    uint32_t bit15 = 0;
    int status = SwDrvGetPortField(device, hw, 12, 15, 1, &bit15);
    if (status != SW_OK)
        return status;
    // Bit 15 has to be 1 for the read below and stays 1 after the call. The write is skipped when
    // it is already set.
    if (!bit15 && (status = SwDrvSetPortRegField(device, hw, 12, 15, 1, 1)) != SW_OK)
        return status;
    return SwDrvGetPortField(device, hw, 12, 0, 8, value);
}

int SwDrvReadPortRegRaw(SwitchDevice* device, uint32_t port, uint32_t reg, uint32_t* value)
{
    uint16_t word = 0;
    if (!value || SwDrvReadPortReg(device, Hw(device, port), reg, &word) != SW_OK)
        return SW_FAIL;
    *value = word;
    return SW_OK;
}

int SwDrvWritePortRegRaw(SwitchDevice* device, uint32_t port, uint32_t reg, uint32_t value)
{
    // The cast drops the bits above 15: 0x12345 writes 0x2345.
    return SwDrvWritePortReg(device, Hw(device, port), reg, static_cast<uint16_t>(value)) == SW_OK
               ? SW_OK
               : SW_FAIL;
}

}  // namespace Corvane
