#include "switch/driver/SwitchGlobal.h"

#include "switch/driver/SwitchFrame.h"
#include "switch/driver/SwitchRegs.h"

namespace Corvane {

namespace {

enum class Block { Global, Global2 };

enum class Kind {
    Bit,           // 1 for the value 1, else 0
    InvertedBit,   // 0 for the value 1, else 1
    Field,         // the value, refused when it does not fit
    Masked,        // the value cut to the field
    Port,          // a logical port as its hardware number; 15 passes
    Port14,        // the same; 14 and 15 pass
    PortBelowNum,  // a logical port below numPorts as its hardware number
};

struct Setting {
    SwFamilyTest setTest;
    SwFamilyTest getTest;
    Block block;
    uint8_t reg;
    uint8_t first;
    uint8_t width;
    Kind kind;
};

constexpr Setting Row(SwFamilyTest test, Block block, uint8_t reg, uint8_t first, uint8_t width,
                      Kind kind)
{
    return Setting{test, test, block, reg, first, width, kind};
}

constexpr Block G = Block::Global;
constexpr Block G2 = Block::Global2;

const SwFamilyTest kBit3Test = {0x06F9F000 | 0x60000, kSwFamily2Mask, 0, 0, 0, 0};
const SwFamilyTest kReg5Bit10Test = {0x06F90000, kSwFamily2Mask, 0xF000, 1, 0, 0};
const SwFamilyTest kPort7Test = {0x10000, 0, 0xF000, 1, 0, 0};
const SwFamilyTest kReg7Test = {0x06F9F000 | 0x60000, kSwFamily2Mask, 0, 0, 0, 0};

const Setting kGlobal4Bit15 = Row(SwNeither(0x06F9FE00), G, 4, 15, 1, Kind::Bit);
const Setting kGlobal4Bit14 = Row(SwNeither(0x06F9FE00), G, 4, 14, 1, Kind::Bit);
const Setting kGlobal4Bit14B = Row({0x06F9FE00, 0, 0, 0, 0x06E00000, 0}, G, 4, 14, 1, Kind::Bit);
const Setting kGlobal4Bit13 = Row(SwAll(), G, 4, 13, 1, Kind::Bit);
const Setting kGlobal4Bit12 = Row(SwNot(0x06F9FE00), G, 4, 12, 1, Kind::Bit);
const Setting kGlobal4Bit12B = Row(SwAny(0x40000), G, 4, 12, 1, Kind::Bit);
const Setting kGlobal4Bit12C = Row(SwAll(), G, 4, 12, 1, Kind::Bit);
const Setting kGlobal4Bit11 = Row(SwNeither(0x06F80000), G, 4, 11, 1, Kind::InvertedBit);
const Setting kGlobal4Bit10 = Row(SwNeither(0x06E00000), G, 4, 10, 1, Kind::InvertedBit);
const Setting kGlobal4Bit9 = Row(SwAll(), G, 4, 9, 1, Kind::Bit);
const Setting kGlobal4Bit7 = {SwNeither(0x06FE0000), SwNeither(0x60000), G, 4, 7, 1, Kind::Bit};
const Setting kGlobal25 = Row(SwAny(0x1F800), G, 25, 0, 16, Kind::Field);
const Setting kGlobal26Port12 = Row(SwAnyOr2(0x06F9F800), G, 26, 12, 4, Kind::Port);
const Setting kGlobal26Port8 = Row(SwAnyOr2(0x06F9F800), G, 26, 8, 4, Kind::Port);
const Setting kGlobal26Port4 = Row(SwAny(0x1F000), G, 26, 4, 4, Kind::Port);
const Setting kGlobal26Port4B = Row(SwAnyOr2(0x06F80000), G, 26, 4, 4, Kind::Port);
const Setting kGlobal26Port0 = Row(SwAnyOr2(0x06F80000), G, 26, 0, 4, Kind::Port);
const Setting kGlobal26Port0B = Row(SwAny(0x60000), G, 26, 0, 3, Kind::PortBelowNum);
const Setting kGlobal26Bit5 = Row(SwAny(0x60000), G, 26, 5, 1, Kind::Bit);
const Setting kBit3InGlobal26 = Row(kBit3Test, G, 26, 3, 1, Kind::Bit);
const Setting kBit3InGlobal2Reg5 = Row(kBit3Test, G2, 5, 3, 1, Kind::Bit);
const Setting kGlobal28Bit15 = Row(SwAny(0x60000), G, 28, 15, 1, Kind::Bit);
const Setting kGlobal28Bit14 = Row(SwAnyOr2(0x06F80000), G, 28, 14, 1, Kind::Bit);
const Setting kGlobal28Bit12 = Row(SwAnyOr2(0x06F80000), G, 28, 12, 1, Kind::Bit);
const Setting kGlobal28Port12 = Row(SwAny(0x1FC00), G, 28, 12, 4, Kind::Port14);
const Setting kGlobal28Field0 = Row(SwAny(0x06F9FE00), G, 28, 0, 5, Kind::Masked);
const Setting kGlobal2Reg2 = Row(SwAnyOr2(0x06F80000), G2, 2, 0, 16, Kind::Field);
const Setting kGlobal2Reg3 = Row(SwAnyOr2(0x06F9F000), G2, 3, 0, 16, Kind::Field);
const Setting kGlobal2Reg5Bit15 = Row(SwAny(0x1F000), G2, 5, 15, 1, Kind::Bit);
const Setting kGlobal2Reg5Bit15B = Row(SwAnyOr2(0x06F80000), G2, 5, 15, 1, Kind::Bit);
const Setting kGlobal2Reg5Bit14 = Row(SwAny(0x1F000), G2, 5, 14, 1, Kind::Bit);
const Setting kGlobal2Reg5Bit13 = Row(SwAnyOr2(0x06F9F000), G2, 5, 13, 1, Kind::Bit);
const Setting kGlobal2Reg5Bit12 = Row(SwAnyOr2(0x06F80000), G2, 5, 12, 1, Kind::Bit);
const Setting kGlobal2Reg5Bit11 = Row(SwAnyOr2(0x06F80000), G2, 5, 11, 1, Kind::Bit);
const Setting kGlobal2Reg5Bit10 = Row(kReg5Bit10Test, G2, 5, 10, 1, Kind::Bit);
const Setting kGlobal2Reg5Bit9 = Row(SwAnyOr2(0x06F80000), G2, 5, 9, 1, Kind::Bit);
const Setting kGlobal2Reg5Bit8 = Row(SwAny(0x180000), G2, 5, 8, 1, Kind::Bit);
const Setting kGlobal2Reg5Bit7 = Row(SwAnyOr2(0x06F9F000), G2, 5, 7, 1, Kind::Bit);
const Setting kGlobal2Reg5Field4 = Row(SwAnyOr2(0x06F9F000), G2, 5, 4, 3, Kind::Field);
const Setting kGlobal2Reg5Field0 = Row(SwAnyOr2(0x06F9F000), G2, 5, 0, 3, Kind::Field);
const Setting kGlobal2Reg15Bit7 = Row(SwAny(0x10000), G2, 15, 7, 1, Kind::Bit);
const Setting kGlobal2Reg15Field4 = Row(SwAny(0x10000), G2, 15, 4, 3, Kind::Field);
const Setting kGlobal2Reg15Bit3 = Row(SwAny(0x10000), G2, 15, 3, 1, Kind::Bit);
const Setting kGlobal2Reg15Field0 = Row(SwAny(0x10000), G2, 15, 0, 3, Kind::Field);
const Setting kGlobal2Reg29Bit15 = Row(SwAny(0x780000), G2, 29, 15, 1, Kind::Bit);
const Setting kGlobal2Reg29Bit14 = Row(SwAnyOr2(0x06F80000), G2, 29, 14, 1, Kind::Bit);
const Setting kGlobal2Reg29Bit13 = Row(SwAny(0x06F80000), G2, 29, 13, 1, Kind::Bit);
const Setting kGlobal2Reg29Bit11 = Row(SwAnyOr2(0x06800000), G2, 29, 11, 1, Kind::Bit);
const Setting kGlobal2Reg7Bit11 = Row(kReg7Test, G2, 7, 11, 1, Kind::Bit);

int SetFieldOf(SwitchDevice* device, Block block, uint32_t reg, uint32_t first, uint32_t width,
               uint16_t value)
{
    if (block == Block::Global)
        return SwDrvSetGlobalRegField(device, reg, first, width, value);
    return SwDrvSetGlobal2RegField(device, reg, first, width, value);
}

int GetFieldOf(SwitchDevice* device, Block block, uint32_t reg, uint32_t first, uint32_t width,
               uint16_t* value)
{
    if (block == Block::Global)
        return SwDrvGetGlobalRegField(device, reg, first, width, value);
    return SwDrvGetGlobal2RegField(device, reg, first, width, value);
}

uint32_t FieldMax(uint32_t width)
{
    return width >= 16 ? 0xFFFFu : ((1u << width) - 1);
}

// The value a setter writes into its field, or false for a refused value.
bool EncodeSetting(const SwitchDevice* device, const Setting& s, uint32_t value, uint16_t* field)
{
    switch (s.kind) {
    case Kind::Bit:
        *field = value == 1 ? 1 : 0;
        return true;
    case Kind::InvertedBit:
        *field = value == 1 ? 0 : 1;
        return true;
    case Kind::Field:
        if (value > FieldMax(s.width))
            return false;
        *field = static_cast<uint16_t>(value);
        return true;
    case Kind::Masked:
        *field = static_cast<uint16_t>(value & FieldMax(s.width));
        return true;
    case Kind::Port:
    case Kind::Port14:
        if (value == 15 || (s.kind == Kind::Port14 && value == 14)) {
            *field = static_cast<uint16_t>(value);
            return true;
        }
        break;
    case Kind::PortBelowNum:
        if (value >= device->numPorts)
            return false;
        break;
    }
    uint8_t hw = SwDrvLogicalToHwPort(device->validPortVec, value);
    if (hw == kSwNoPort || hw > FieldMax(s.width))
        return false;
    *field = hw;
    return true;
}

uint32_t DecodeSetting(const SwitchDevice* device, const Setting& s, uint16_t field)
{
    switch (s.kind) {
    case Kind::InvertedBit:
        return field ? 0 : 1;
    case Kind::Port:
    case Kind::Port14:
        if (field == 15 || (s.kind == Kind::Port14 && field == 14))
            return field;
        return SwDrvHwToLogicalPort(device->validPortVec, field);
    case Kind::PortBelowNum:
        return SwDrvHwToLogicalPort(device->validPortVec, field);
    default:
        return field;
    }
}

int Set(SwitchDevice* device, const Setting& s, uint32_t value)
{
    if (!SwDrvFamilyPasses(device, s.setTest))
        return SW_NOT_SUPPORTED;
    uint16_t field = 0;
    if (!EncodeSetting(device, s, value, &field))
        return SW_BAD_PARAM;
    return SetFieldOf(device, s.block, s.reg, s.first, s.width, field);
}

int Get(SwitchDevice* device, const Setting& s, uint32_t* value)
{
    if (!SwDrvFamilyPasses(device, s.getTest))
        return SW_NOT_SUPPORTED;
    if (!value)
        return SW_BAD_PARAM;
    uint16_t field = 0;
    int status = GetFieldOf(device, s.block, s.reg, s.first, s.width, &field);
    if (status == SW_OK)
        *value = DecodeSetting(device, s, field);
    return status;
}

// Global 2 register address, or 255.
uint8_t G2Addr(const SwitchDevice* device)
{
    return SwDrvSmiAddr(device, 0, kSwBlockGlobal2);
}

uint8_t GAddr(const SwitchDevice* device)
{
    return SwDrvSmiAddr(device, 0, kSwBlockGlobal);
}

RegBatchStep WaitIdle(uint8_t addr, uint32_t reg)
{
    return SwStep(kBatchWaitClear, addr, reg, kSwBusyBit);
}

// Runs {wait until idle, write command[, read]} on a global 2 table register; with read set,
// *readBack receives the register read after the command.
int TableCommand(SwitchDevice* device, uint32_t reg, uint16_t command, uint16_t* readBack)
{
    uint8_t addr = G2Addr(device);
    if (addr == kSwNoSmiAddr)
        return SW_BAD_PARAM;
    RegBatch batch{readBack ? 3u : 2u,
                   {WaitIdle(addr, reg),
                    SwStep(kBatchWrite, addr, reg, command),
                    SwStep(kBatchRead, addr, reg, 0),
                    {}}};
    int status = SwDrvRegBatch(device, &batch);
    if (status == SW_OK && readBack)
        *readBack = static_cast<uint16_t>(batch.steps[2].data);
    return status;
}

// Waits until the table register is idle and reads it.
int TableReadIdle(SwitchDevice* device, uint32_t reg, uint16_t* value)
{
    uint8_t addr = G2Addr(device);
    if (addr == kSwNoSmiAddr)
        return SW_BAD_PARAM;
    RegBatch batch{2, {WaitIdle(addr, reg), SwStep(kBatchRead, addr, reg, 0), {}, {}}};
    int status = SwDrvRegBatch(device, &batch);
    if (status == SW_OK)
        *value = static_cast<uint16_t>(batch.steps[1].data);
    return status;
}

// A logical vector with no bit at or above numPorts, as a hardware vector.
bool HardwareVector(const SwitchDevice* device, uint32_t vector, uint32_t* hardware)
{
    if (device->numPorts < 32 && (vector >> device->numPorts) != 0)
        return false;
    *hardware = SwDrvLogicalToHwPortVec(device->validPortVec, vector);
    return *hardware != kSwNoPortVec;
}

uint32_t BelowMaxPorts(const SwitchDevice* device, uint32_t bits)
{
    return device->maxPorts >= 32 ? bits : bits & ((1u << device->maxPorts) - 1);
}

bool OlderMacLayout(const SwitchDevice* device)
{
    return !SwHasFamilyOr2(device, 0x06F80000);
}

constexpr uint32_t kG2MacReg = 13;
constexpr uint16_t kStore = 0x8000;

}  // namespace

#define SW_GLOBAL_SETTING_BODY(Name)                                                               \
    int SwDrvSet##Name(SwitchDevice* device, uint32_t value)                                       \
    {                                                                                              \
        return Set(device, k##Name, value);                                                        \
    }                                                                                              \
    int SwDrvGet##Name(SwitchDevice* device, uint32_t* value)                                      \
    {                                                                                              \
        return Get(device, k##Name, value);                                                        \
    }

SW_GLOBAL_SETTING_BODY(Global4Bit15)
SW_GLOBAL_SETTING_BODY(Global4Bit14)
SW_GLOBAL_SETTING_BODY(Global4Bit14B)
SW_GLOBAL_SETTING_BODY(Global4Bit13)
SW_GLOBAL_SETTING_BODY(Global4Bit12)
SW_GLOBAL_SETTING_BODY(Global4Bit12B)
SW_GLOBAL_SETTING_BODY(Global4Bit12C)
SW_GLOBAL_SETTING_BODY(Global4Bit11)
SW_GLOBAL_SETTING_BODY(Global4Bit10)
SW_GLOBAL_SETTING_BODY(Global4Bit7)
SW_GLOBAL_SETTING_BODY(Global25)
SW_GLOBAL_SETTING_BODY(Global26Port12)
SW_GLOBAL_SETTING_BODY(Global26Port8)
SW_GLOBAL_SETTING_BODY(Global26Port4)
SW_GLOBAL_SETTING_BODY(Global26Port4B)
SW_GLOBAL_SETTING_BODY(Global26Port0)
SW_GLOBAL_SETTING_BODY(Global26Port0B)
SW_GLOBAL_SETTING_BODY(Global26Bit5)
SW_GLOBAL_SETTING_BODY(Global28Bit15)
SW_GLOBAL_SETTING_BODY(Global28Bit14)
SW_GLOBAL_SETTING_BODY(Global28Bit12)
SW_GLOBAL_SETTING_BODY(Global28Port12)
SW_GLOBAL_SETTING_BODY(Global28Field0)
SW_GLOBAL_SETTING_BODY(Global2Reg2)
SW_GLOBAL_SETTING_BODY(Global2Reg3)
SW_GLOBAL_SETTING_BODY(Global2Reg5Bit15)
SW_GLOBAL_SETTING_BODY(Global2Reg5Bit15B)
SW_GLOBAL_SETTING_BODY(Global2Reg5Bit14)
SW_GLOBAL_SETTING_BODY(Global2Reg5Bit13)
SW_GLOBAL_SETTING_BODY(Global2Reg5Bit12)
SW_GLOBAL_SETTING_BODY(Global2Reg5Bit11)
SW_GLOBAL_SETTING_BODY(Global2Reg5Bit9)
SW_GLOBAL_SETTING_BODY(Global2Reg5Bit8)
SW_GLOBAL_SETTING_BODY(Global2Reg5Bit7)
SW_GLOBAL_SETTING_BODY(Global2Reg5Field4)
SW_GLOBAL_SETTING_BODY(Global2Reg5Field0)
SW_GLOBAL_SETTING_BODY(Global2Reg15Bit7)
SW_GLOBAL_SETTING_BODY(Global2Reg15Field4)
SW_GLOBAL_SETTING_BODY(Global2Reg15Bit3)
SW_GLOBAL_SETTING_BODY(Global2Reg15Field0)
SW_GLOBAL_SETTING_BODY(Global2Reg29Bit15)
SW_GLOBAL_SETTING_BODY(Global2Reg29Bit14)
SW_GLOBAL_SETTING_BODY(Global2Reg29Bit13)
SW_GLOBAL_SETTING_BODY(Global2Reg29Bit11)
SW_GLOBAL_SETTING_BODY(Global2Reg7Bit11)

#undef SW_GLOBAL_SETTING_BODY

int SwDrvSetGlobal4Bit9(SwitchDevice* device)
{
    return Set(device, kGlobal4Bit9, 1);
}

int SwDrvSetBit3Setting(SwitchDevice* device, uint32_t value)
{
    return Set(device, SwHasFamily(device, 0x60000) ? kBit3InGlobal26 : kBit3InGlobal2Reg5, value);
}

int SwDrvGetBit3Setting(SwitchDevice* device, uint32_t* value)
{
    return Get(device, SwHasFamily(device, 0x60000) ? kBit3InGlobal26 : kBit3InGlobal2Reg5, value);
}

// Where the families of global 2 register 5 lack it, the bit lives in port 7 register 26.
int SwDrvSetGlobal2Reg5Bit10(SwitchDevice* device, uint32_t value)
{
    if (!SwDrvFamilyPasses(device, kReg5Bit10Test))
        return SW_NOT_SUPPORTED;
    if (SwHasFamilyOr2(device, 0x06F80000))
        return Set(device, kGlobal2Reg5Bit10, value);
    return SwDrvSetPortRegField(device, 7, 26, 14, 1, value == 1 ? 1 : 0);
}

int SwDrvGetGlobal2Reg5Bit10(SwitchDevice* device, uint32_t* value)
{
    if (!SwDrvFamilyPasses(device, kReg5Bit10Test))
        return SW_NOT_SUPPORTED;
    if (SwHasFamilyOr2(device, 0x06F80000))
        return Get(device, kGlobal2Reg5Bit10, value);
    return SwDrvGetPortField(device, 7, 26, 14, 1, value);
}

int SwDrvSetPort7Reg26Bit15(SwitchDevice* device, uint32_t value)
{
    if (!SwDrvFamilyPasses(device, kPort7Test))
        return SW_NOT_SUPPORTED;
    if (value > 1)
        return SW_BAD_PARAM;
    return SwDrvSetPortRegField(device, 7, 26, 15, 1, static_cast<uint16_t>(value));
}

int SwDrvGetPort7Reg26Bit15(SwitchDevice* device, uint32_t* value)
{
    if (!SwDrvFamilyPasses(device, kPort7Test))
        return SW_NOT_SUPPORTED;
    return SwDrvGetPortField(device, 7, 26, 15, 1, value);
}

int SwDrvSetGlobal28Bit13(SwitchDevice* device, uint32_t value)
{
    if (!SwHasFamilyOr2(device, 0x06F80000))
        return SW_NOT_SUPPORTED;
    uint8_t hw = SwDrvLogicalToHwPort(device->validPortVec, value);
    if (hw != 9 && hw != 10)
        return SW_BAD_PARAM;
    return SwDrvSetGlobalRegField(device, 28, 13, 1, hw == 10 ? 1 : 0);
}

int SwDrvGetGlobal28Bit13(SwitchDevice* device, uint32_t* value)
{
    if (!SwHasFamilyOr2(device, 0x06F80000))
        return SW_NOT_SUPPORTED;
    if (!value)
        return SW_BAD_PARAM;
    uint16_t bit = 0;
    int status = SwDrvGetGlobalRegField(device, 28, 13, 1, &bit);
    if (status == SW_OK)
        *value = SwDrvHwToLogicalPort(device->validPortVec, bit ? 10 : 9);
    return status;
}

int SwDrvSetGlobal28Mode12(SwitchDevice* device, const SwMode12* mode)
{
    if (!SwHasFamilyOr2(device, 0x06F80000))
        return SW_NOT_SUPPORTED;
    if (!mode)
        return SW_BAD_PARAM;
    uint8_t hw = SwDrvLogicalToHwPort(device->validPortVec, mode->port);
    uint16_t field = 0;
    if (SwHasFamilyOr2(device, 0x06E00000)) {
        if (mode->enable == 1) {
            if (hw != 4 && hw != 5)
                return SW_BAD_PARAM;
            field = hw == 4 ? 1 : 2;
        }
    } else if (mode->enable != 0) {
        if (hw != 9 && hw != 10)
            return SW_BAD_PARAM;
        field = hw == 9 ? 1 : 3;
    }
    return SwDrvSetGlobalRegField(device, 28, 12, 2, field);
}

int SwDrvGetGlobal28Mode12(SwitchDevice* device, SwMode12* mode)
{
    if (!SwHasFamilyOr2(device, 0x06F80000))
        return SW_NOT_SUPPORTED;
    if (!mode)
        return SW_BAD_PARAM;
    uint16_t field = 0;
    int status = SwDrvGetGlobalRegField(device, 28, 12, 2, &field);
    if (status != SW_OK)
        return status;
    uint32_t hw = kSwNoPort;
    if (SwHasFamilyOr2(device, 0x06E00000)) {
        if (field == 3)
            return SW_FAIL;
        hw = field == 1 ? 4 : field == 2 ? 5 : kSwNoPort;
    } else {
        hw = field == 1 ? 9 : field == 3 ? 10 : kSwNoPort;
    }
    if (hw == kSwNoPort) {
        mode->enable = 0;
        return SW_OK;
    }
    mode->enable = 1;
    mode->port = SwDrvHwToLogicalPort(device->validPortVec, hw);
    return SW_OK;
}

int SwDrvSetGlobal2Reg29Ports(SwitchDevice* device, uint32_t value)
{
    if (!SwHasFamily(device, 0x780000))
        return SW_NOT_SUPPORTED;
    uint32_t hardware = 0;
    if (!HardwareVector(device, value, &hardware))
        return SW_BAD_PARAM;
    if (SwHasFamily(device, 0x600000) && (hardware & ~0x30u))
        return SW_BAD_PARAM;
    return SwDrvSetGlobal2RegField(device, 29, 0, device->maxPorts,
                                   static_cast<uint16_t>(hardware));
}

int SwDrvGetGlobal2Reg29Ports(SwitchDevice* device, uint32_t* value)
{
    if (!SwHasFamily(device, 0x780000))
        return SW_NOT_SUPPORTED;
    if (!value)
        return SW_BAD_PARAM;
    uint16_t bits = 0;
    int status = SwDrvGetGlobal2RegField(device, 29, 0, device->maxPorts, &bits);
    if (status != SW_OK)
        return status;
    uint32_t hardware = bits;
    if (SwHasFamily(device, 0x600000))
        hardware &= 0x30;
    *value = SwDrvHwToLogicalPortVec(device->validPortVec, hardware);
    return SW_OK;
}

int SwDrvSoftReset(SwitchDevice* device)
{
    uint32_t reg = SwHasFamilyOr2(device, 0x06F9FE00) ? 4 : 10;
    int status = SwDrvSetGlobalRegField(device, reg, kSwBusyBit, 1, 1);
    if (status != SW_OK)
        return status;
    RegBatch batch{1, {WaitIdle(GAddr(device), reg), {}, {}, {}}};
    return SwDrvRegBatch(device, &batch);
}

int SwDrvSetSwitchMac(SwitchDevice* device, const uint8_t* mac)
{
    if (!mac)
        return SW_BAD_PARAM;
    if (OlderMacLayout(device)) {
        uint8_t g = GAddr(device);
        RegBatch batch{3,
                       {SwStep(kBatchWrite, g, 1, ((mac[0] & 0xFEu) << 8) | mac[1]),
                        SwStep(kBatchWrite, g, 2, (static_cast<uint32_t>(mac[2]) << 8) | mac[3]),
                        SwStep(kBatchWrite, g, 3, (static_cast<uint32_t>(mac[4]) << 8) | mac[5]),
                        {}}};
        return SwDrvRegBatch(device, &batch);
    }
    for (uint32_t i = 0; i < 6; ++i) {
        int status = TableCommand(device, kG2MacReg,
                                  static_cast<uint16_t>(kStore | (i << 8) | mac[i]), nullptr);
        if (status != SW_OK)
            return status;
    }
    return SW_OK;
}

int SwDrvGetSwitchMac(SwitchDevice* device, uint8_t* mac)
{
    if (!mac)
        return SW_BAD_PARAM;
    if (OlderMacLayout(device)) {
        uint8_t g = GAddr(device);
        RegBatch batch{3,
                       {SwStep(kBatchRead, g, 1, 0),
                        SwStep(kBatchRead, g, 2, 0),
                        SwStep(kBatchRead, g, 3, 0),
                        {}}};
        int status = SwDrvRegBatch(device, &batch);
        if (status != SW_OK)
            return status;
        for (uint32_t i = 0; i < 3; ++i) {
            mac[2 * i] = static_cast<uint8_t>(batch.steps[i].data >> 8);
            mac[2 * i + 1] = static_cast<uint8_t>(batch.steps[i].data);
        }
        mac[0] &= 0xFE;
        return SW_OK;
    }
    uint16_t idle = 0;
    int status = TableReadIdle(device, kG2MacReg, &idle);
    if (status != SW_OK)
        return status;
    uint8_t addr = G2Addr(device);
    for (uint32_t i = 0; i < 6; ++i) {
        RegBatch batch{2,
                       {SwStep(kBatchWrite, addr, kG2MacReg, i << 8),
                        SwStep(kBatchRead, addr, kG2MacReg, 0),
                        {},
                        {}}};
        status = SwDrvRegBatch(device, &batch);
        if (status != SW_OK)
            return status;
        mac[i] = static_cast<uint8_t>(batch.steps[1].data);
    }
    mac[0] &= 0xFE;
    return SW_OK;
}

int SwDrvSetMacBit0(SwitchDevice* device, uint32_t value)
{
    if (OlderMacLayout(device))
        return SwDrvSetGlobalRegField(device, 1, 8, 1, value == 1 ? 1 : 0);
    uint16_t byte0 = 0;
    int status = TableCommand(device, kG2MacReg, 0, &byte0);
    if (status != SW_OK)
        return status;
    uint16_t command = static_cast<uint16_t>(kStore | (byte0 & 0xFE) | (value == 1 ? 1 : 0));
    return SwDrvWriteGlobal2Reg(device, kG2MacReg, command);
}

int SwDrvGetMacBit0(SwitchDevice* device, uint32_t* value)
{
    if (!value)
        return SW_BAD_PARAM;
    uint16_t bit = 0;
    if (OlderMacLayout(device)) {
        int status = SwDrvGetGlobalRegField(device, 1, 8, 1, &bit);
        if (status == SW_OK)
            *value = bit;
        return status;
    }
    uint16_t byte0 = 0;
    int status = TableCommand(device, kG2MacReg, 0, &byte0);
    if (status == SW_OK)
        *value = byte0 & 1;
    return status;
}

namespace {

constexpr uint32_t kG2Reg4 = 4;
constexpr uint32_t kG2Reg6 = 6;
constexpr uint32_t kG2Reg7 = 7;
constexpr uint32_t kG2Reg8 = 8;

bool Reg4TypeBits(uint32_t type, uint16_t* bits)
{
    static const uint16_t kTypeBits[] = {0x0000, 0x2000, 0x4000};
    if (type > 2)
        return false;
    *bits = kTypeBits[type];
    return true;
}

uint32_t Reg7Entries(const SwitchDevice* device)
{
    return SwHasFamilyOr2(device, 0x60000) ? 4 : 8;
}

uint32_t Reg8Entries(const SwitchDevice* device)
{
    return SwHasFamily(device, 0x5000) ? 8 : 16;
}

}  // namespace

int SwDrvSetG2Reg4Entry(SwitchDevice* device, uint32_t type, uint32_t value)
{
    if (!SwHasFamily(device, 0x06F9F000))
        return SW_NOT_SUPPORTED;
    uint16_t bits = 0;
    if (!Reg4TypeBits(type, &bits) || value > 8191)
        return SW_BAD_PARAM;
    SwSemHold hold(device, device->g2TableSem);
    return TableCommand(device, kG2Reg4, static_cast<uint16_t>(kStore | bits | value), nullptr);
}

int SwDrvGetG2Reg4Entry(SwitchDevice* device, uint32_t type, uint32_t* value)
{
    if (!SwHasFamily(device, 0x06F9F000))
        return SW_NOT_SUPPORTED;
    uint16_t bits = 0;
    if (!value || !Reg4TypeBits(type, &bits))
        return SW_BAD_PARAM;
    SwSemHold hold(device, device->g2TableSem);
    uint16_t word = 0;
    int status = TableCommand(device, kG2Reg4, bits, &word);
    if (status == SW_OK)
        *value = word & 0x1FFF;
    return status;
}

int SwDrvSetG2Reg6Entry(SwitchDevice* device, uint32_t entry, uint32_t port)
{
    if (!SwHasFamily(device, 0x06F9A000))
        return SW_NOT_SUPPORTED;
    if (entry > 31)
        return SW_BAD_PARAM;
    uint32_t field =
        port < device->numPorts ? SwDrvLogicalToHwPort(device->validPortVec, port) : 15;
    if (field > 15)
        field = 15;
    SwSemHold hold(device, device->g2TableSem);
    return TableCommand(device, kG2Reg6, static_cast<uint16_t>(kStore | (entry << 8) | field),
                        nullptr);
}

int SwDrvGetG2Reg6Entry(SwitchDevice* device, uint32_t entry, uint32_t* port)
{
    if (!SwHasFamily(device, 0x06F9A000))
        return SW_NOT_SUPPORTED;
    if (!port || entry > 31)
        return SW_BAD_PARAM;
    SwSemHold hold(device, device->g2TableSem);
    uint16_t word = 0;
    int status = TableCommand(device, kG2Reg6, static_cast<uint16_t>(entry << 8), &word);
    if (status != SW_OK)
        return status;
    uint8_t logical = SwDrvHwToLogicalPort(device->validPortVec, word & 0xF);
    *port = logical == kSwNoPort ? 15 : logical;
    return SW_OK;
}

int SwDrvSetG2Reg7Entry(SwitchDevice* device, uint32_t entry, uint32_t vector)
{
    if (!SwDrvFamilyPasses(device, kReg7Test))
        return SW_NOT_SUPPORTED;
    SwSemHold hold(device, device->g2TableSem);
    uint16_t old = 0;
    int status = TableReadIdle(device, kG2Reg7, &old);
    if (status != SW_OK)
        return status;
    uint32_t hardware = 0;
    if (entry >= Reg7Entries(device) || !HardwareVector(device, vector, &hardware))
        return SW_BAD_PARAM;
    uint16_t command =
        static_cast<uint16_t>(kStore | (old & 0x800) | (entry << 12) | (hardware & 0x7FF));
    return SwDrvWriteGlobal2Reg(device, kG2Reg7, command);
}

int SwDrvGetG2Reg7Entry(SwitchDevice* device, uint32_t entry, uint32_t* vector)
{
    if (!SwDrvFamilyPasses(device, kReg7Test))
        return SW_NOT_SUPPORTED;
    if (!vector || entry >= Reg7Entries(device))
        return SW_BAD_PARAM;
    SwSemHold hold(device, device->g2TableSem);
    uint16_t old = 0;
    int status = TableReadIdle(device, kG2Reg7, &old);
    if (status != SW_OK)
        return status;
    uint8_t addr = G2Addr(device);
    RegBatch batch{2,
                   {SwStep(kBatchWrite, addr, kG2Reg7, (old & 0x800u) | (entry << 12)),
                    SwStep(kBatchRead, addr, kG2Reg7, 0),
                    {},
                    {}}};
    status = SwDrvRegBatch(device, &batch);
    if (status != SW_OK)
        return status;
    *vector = SwDrvHwToLogicalPortVec(device->validPortVec,
                                      BelowMaxPorts(device, batch.steps[1].data & 0x7FF));
    return SW_OK;
}

int SwDrvSetG2Reg8Entry(SwitchDevice* device, uint32_t entry, uint32_t vector)
{
    if (!SwHasFamily(device, 0x06F9F000))
        return SW_NOT_SUPPORTED;
    uint32_t hardware = 0;
    if (entry >= Reg8Entries(device) || !HardwareVector(device, vector, &hardware))
        return SW_BAD_PARAM;
    SwSemHold hold(device, device->g2TableSem);
    return TableCommand(device, kG2Reg8,
                        static_cast<uint16_t>(kStore | (entry << 11) | (hardware & 0x7FF)),
                        nullptr);
}

int SwDrvGetG2Reg8Entry(SwitchDevice* device, uint32_t entry, uint32_t* vector)
{
    if (!SwHasFamily(device, 0x06F9F000))
        return SW_NOT_SUPPORTED;
    if (!vector || entry >= Reg8Entries(device))
        return SW_BAD_PARAM;
    SwSemHold hold(device, device->g2TableSem);
    uint16_t word = 0;
    int status = TableCommand(device, kG2Reg8, static_cast<uint16_t>(entry << 11), &word);
    if (status == SW_OK)
        *vector =
            SwDrvHwToLogicalPortVec(device->validPortVec, BelowMaxPorts(device, word & 0x7FF));
    return status;
}

int SwDrvReadGlobalRegRaw(SwitchDevice* device, uint32_t reg, uint32_t* value)
{
    uint16_t word = 0;
    if (!value || SwDrvReadGlobalReg(device, reg, &word) != SW_OK)
        return SW_FAIL;
    *value = word;
    return SW_OK;
}

int SwDrvWriteGlobalRegRaw(SwitchDevice* device, uint32_t reg, uint32_t value)
{
    return SwDrvWriteGlobalReg(device, reg, static_cast<uint16_t>(value)) == SW_OK ? SW_OK
                                                                                   : SW_FAIL;
}

int SwDrvReadGlobal2RegRaw(SwitchDevice* device, uint32_t reg, uint32_t* value)
{
    uint16_t word = 0;
    if (!value || SwDrvReadGlobal2Reg(device, reg, &word) != SW_OK)
        return SW_FAIL;
    *value = word;
    return SW_OK;
}

int SwDrvWriteGlobal2RegRaw(SwitchDevice* device, uint32_t reg, uint32_t value)
{
    return SwDrvWriteGlobal2Reg(device, reg, static_cast<uint16_t>(value)) == SW_OK ? SW_OK
                                                                                    : SW_FAIL;
}

}  // namespace Corvane
