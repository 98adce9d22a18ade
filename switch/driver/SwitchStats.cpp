#include "switch/driver/SwitchStats.h"

#include "switch/driver/SwitchFrame.h"
#include "switch/driver/SwitchRegs.h"

namespace Corvane {

namespace {

constexpr uint32_t kStatsReg = 29;
constexpr uint32_t kStatsHighReg = 30;
constexpr uint32_t kStatsLowReg = 31;
constexpr uint16_t kModeBits = 0x0C00;
constexpr uint16_t kFlushAll = 0x9000;
constexpr uint16_t kFlushPort = 0xA000;
constexpr uint16_t kReadCounter = 0xC000;
constexpr uint16_t kCapturePort = 0xD000;

constexpr uint32_t kControlReg = 4;
constexpr uint32_t kCounterModeBit = 8;

constexpr uint32_t kStatsFamily = 0x06FDFD94;

uint8_t GlobalAddr(const SwitchDevice* device)
{
    return SwDrvSmiAddr(device, 0, kSwBlockGlobal);
}

uint16_t PortField(const SwitchDevice* device, uint32_t hwPort)
{
    if (SwHasFamilyOr2(device, 0x00060000))
        return static_cast<uint16_t>(((hwPort + 1) & 0x1F) << 5);
    return static_cast<uint16_t>(hwPort & 0x3FF);
}

int WaitIdle(SwitchDevice* device)
{
    RegBatch batch{
        1, {SwStep(kBatchWaitClear, GlobalAddr(device), kStatsReg, kSwBusyBit), {}, {}, {}}};
    return SwDrvRegBatch(device, &batch);
}

// Reads global 29 and keeps its count-mode bits.
int ReadKept(SwitchDevice* device, uint16_t* kept)
{
    uint16_t word = 0;
    int status = SwDrvReadGlobalReg(device, kStatsReg, &word);
    if (status == SW_OK)
        *kept = word & kModeBits;
    return status;
}

// Waits for the unit to be idle, then reads global 29's count-mode bits, in one batch.
int WaitAndReadKept(SwitchDevice* device, uint16_t* kept)
{
    uint32_t word = 0;
    const uint8_t global = GlobalAddr(device);
    RegBatch batch{2,
                   {SwStep(kBatchWaitClear, global, kStatsReg, kSwBusyBit),
                    SwStep(kBatchRead, global, kStatsReg, 0),
                    {},
                    {}}};
    int status = SwDrvRegBatch(device, &batch);
    if (status == SW_OK) {
        word = batch.steps[1].data;
        *kept = static_cast<uint16_t>(word & kModeBits);
    }
    return status;
}

// The kept bits read again, the unit idle, then the command word written.
int IssueCommand(SwitchDevice* device, uint16_t command)
{
    uint16_t kept = 0;
    int status = ReadKept(device, &kept);
    if (status == SW_OK)
        status = WaitIdle(device);
    if (status == SW_OK)
        status = SwDrvWriteGlobalReg(device, kStatsReg, static_cast<uint16_t>(command | kept));
    return status;
}

// Waits for the counter loaded by a read command and combines registers 30 and 31.
int ReadDataRegs(SwitchDevice* device, uint32_t* value)
{
    const uint8_t global = GlobalAddr(device);
    RegBatch batch{3,
                   {SwStep(kBatchWaitClear, global, kStatsReg, kSwBusyBit),
                    SwStep(kBatchRead, global, kStatsHighReg, 0),
                    SwStep(kBatchRead, global, kStatsLowReg, 0),
                    {}}};
    int status = SwDrvRegBatch(device, &batch);
    if (status == SW_OK)
        *value = ((batch.steps[1].data & 0xFFFF) << 16) | (batch.steps[2].data & 0xFFFF);
    return status;
}

int Capture(SwitchDevice* device, uint32_t hwPort)
{
    return IssueCommand(device, static_cast<uint16_t>(kCapturePort | PortField(device, hwPort)));
}

int RunCommand(SwitchDevice* device, uint32_t type, uint32_t hwPort, uint32_t index,
               uint32_t* values)
{
    uint16_t kept = 0;
    int status = WaitAndReadKept(device, &kept);
    if (status != SW_OK)
        return status;
    switch (type) {
    case kSwStatsFlushAll:
        return SwDrvWriteGlobalReg(device, kStatsReg, static_cast<uint16_t>(kept | kFlushAll));
    case kSwStatsFlushPort:
        return SwDrvWriteGlobalReg(
            device, kStatsReg,
            static_cast<uint16_t>(kept | kFlushPort | PortField(device, hwPort)));
    case kSwStatsReadCapturedPort:
        status = Capture(device, hwPort);
        return status == SW_OK ? SwDrvStatsReadCaptured(device, index, values) : status;
    case kSwStatsReadPortDirect: {
        uint16_t word =
            static_cast<uint16_t>((index & 0x1F) | (((hwPort + 1) & 0x1F) << 5) | kReadCounter);
        status = IssueCommand(device, word);
        return status == SW_OK ? ReadDataRegs(device, values) : status;
    }
    case kSwStatsReadAll:
        status = Capture(device, hwPort);
        for (uint32_t i = 0; status == SW_OK && i < SwDrvStatsCounterCount(device); ++i)
            status = SwDrvStatsReadCaptured(device, i, &values[i]);
        return status;
    default:
        return SW_FAIL;
    }
}

int Checked(const SwitchDevice* device, uint32_t port, uint32_t* hwPort)
{
    uint8_t hw = SwDrvLogicalToHwPort(device->validPortVec, port);
    if (hw == kSwNoPort)
        return SW_BAD_PARAM;
    *hwPort = hw;
    return SW_OK;
}

bool CountModeFamily(const SwitchDevice* device)
{
    return SwHasFamilyOr2(device, 0x06F9FC00 | 0x06FE0000);
}

bool PortCounterFamily(const SwitchDevice* device)
{
    return SwDrvFamilyPasses(device, SwNeither(0x06F9F800));
}

// A family test, then the port check, then the command.
int PortCommand(SwitchDevice* device, bool family, uint32_t type, uint32_t port, uint32_t index,
                uint32_t* values)
{
    if (!family)
        return SW_NOT_SUPPORTED;
    uint32_t hw = 0;
    int status = Checked(device, port, &hw);
    return status == SW_OK ? SwDrvStatsCommand(device, type, hw, index, values) : status;
}

bool StatsFamily(const SwitchDevice* device)
{
    return SwHasFamilyOr2(device, kStatsFamily);
}

// The B and C forms: the statistics families narrowed to family & narrow; the port is
// passed as it is.
int NarrowCommand(SwitchDevice* device, uint32_t narrow, uint32_t type, uint32_t port,
                  uint32_t index, uint32_t* values)
{
    if (!StatsFamily(device) || !SwHasFamily(device, narrow))
        return SW_NOT_SUPPORTED;
    return SwDrvStatsCommand(device, type, port, index, values);
}

}  // namespace

uint32_t SwDrvStatsCounterCount(const SwitchDevice* device)
{
    return SwHasFamilyOr2(device, 0x06F9FE00 | 0x06FE0000) ? 32 : kSwStatsMaxCounters;
}

int SwDrvStatsCommand(SwitchDevice* device, uint32_t type, uint32_t hwPort, uint32_t index,
                      uint32_t* values)
{
    if (type >= kSwStatsReadCapturedPort && type <= kSwStatsReadAll && !values)
        return SW_BAD_PARAM;
    SwSemHold hold(device, device->statsSem);
    return RunCommand(device, type, hwPort, index, values);
}

int SwDrvStatsReadCaptured(SwitchDevice* device, uint32_t index, uint32_t* value)
{
    if (!value)
        return SW_BAD_PARAM;
    int status = IssueCommand(device, static_cast<uint16_t>(kReadCounter | (index & 0x3FF)));
    return status == SW_OK ? ReadDataRegs(device, value) : status;
}

int SwDrvStatsFlushAll(SwitchDevice* device)
{
    if (!StatsFamily(device))
        return SW_NOT_SUPPORTED;
    return SwDrvStatsCommand(device, kSwStatsFlushAll, 0, 0, nullptr);
}

int SwDrvStatsFlushPort(SwitchDevice* device, uint32_t port)
{
    return PortCommand(device, StatsFamily(device), kSwStatsFlushPort, port, 0, nullptr);
}

int SwDrvStatsGetPortCounter(SwitchDevice* device, uint32_t port, uint32_t index, uint32_t* value)
{
    bool family = StatsFamily(device) && SwHasFamilyOr2(device, 0x06FDF800);
    return PortCommand(device, family, kSwStatsReadCapturedPort, port, index, value);
}

int SwDrvStatsGetPortAll(SwitchDevice* device, uint32_t port, uint32_t* values)
{
    bool family = StatsFamily(device) && SwHasFamilyOr2(device, 0x06FDF800);
    return PortCommand(device, family, kSwStatsReadAll, port, 0, values);
}

int SwDrvStatsReadPortCounter(SwitchDevice* device, uint32_t port, uint32_t index, uint32_t* value)
{
    bool family = StatsFamily(device) && SwHasFamilyOr2(device, 0x06FE0000);
    return PortCommand(device, family, kSwStatsReadPortDirect, port, index, value);
}

int SwDrvStatsGetPortCounterB(SwitchDevice* device, uint32_t port, uint32_t index, uint32_t* value)
{
    return NarrowCommand(device, 0x00000400, kSwStatsReadCapturedPort, port, index, value);
}

int SwDrvStatsGetPortAllB(SwitchDevice* device, uint32_t port, uint32_t* values)
{
    return NarrowCommand(device, 0x00000400, kSwStatsReadAll, port, 0, values);
}

int SwDrvStatsGetPortCounterC(SwitchDevice* device, uint32_t port, uint32_t index, uint32_t* value)
{
    return NarrowCommand(device, 0x00000194, kSwStatsReadCapturedPort, port, index, value);
}

int SwDrvStatsGetPortAllC(SwitchDevice* device, uint32_t port, uint32_t* values)
{
    return NarrowCommand(device, 0x00000194, kSwStatsReadAll, port, 0, values);
}

int SwDrvStatsGetCountMode(SwitchDevice* device, uint32_t* mode)
{
    if (!CountModeFamily(device))
        return SW_NOT_SUPPORTED;
    if (!mode)
        return SW_BAD_PARAM;
    uint16_t field = 0;
    int status = SwDrvGetGlobalRegField(device, kStatsReg, 10, 2, &field);
    if (status == SW_OK)
        *mode = static_cast<uint32_t>(field) - 1;
    return status;
}

int SwDrvStatsSetCountMode(SwitchDevice* device, uint32_t mode)
{
    if (!CountModeFamily(device))
        return SW_NOT_SUPPORTED;
    if (mode > 2)
        return SW_BAD_PARAM;
    return SwDrvSetGlobalRegField(device, kStatsReg, 10, 2, static_cast<uint16_t>(mode + 1));
}

int SwDrvSetCounterMode(SwitchDevice* device, uint32_t mode)
{
    if (!PortCounterFamily(device))
        return SW_NOT_SUPPORTED;
    int status = SwDrvSetGlobalRegField(device, kControlReg, kCounterModeBit, 1,
                                        static_cast<uint16_t>(mode & 1));
    return status == SW_OK ? SW_OK : SW_FAIL;
}

int SwDrvClearPortCounters(SwitchDevice* device)
{
    if (!PortCounterFamily(device))
        return SW_NOT_SUPPORTED;
    uint16_t mode = 0;
    if (SwDrvGetGlobalRegField(device, kControlReg, kCounterModeBit, 1, &mode) != SW_OK)
        return SW_FAIL;
    if (SwDrvSetGlobalRegField(device, kControlReg, kCounterModeBit, 1,
                               static_cast<uint16_t>(1 - mode)) != SW_OK)
        return SW_FAIL;
    return SwDrvSetGlobalRegField(device, kControlReg, kCounterModeBit, 1, mode);
}

int SwDrvGetPortCounters(SwitchDevice* device, uint32_t port, SwitchPortCounters* counters)
{
    if (!PortCounterFamily(device))
        return SW_NOT_SUPPORTED;
    if (!counters)
        return SW_BAD_PARAM;
    uint32_t hw = SwDrvLogicalToHwPort(device->validPortVec, port);
    uint16_t values[3] = {};
    const uint32_t count = SwHasFamilyOr2(device, 0x00060000) ? 3 : 2;
    for (uint32_t i = 0; i < count; ++i) {
        int status = SwDrvReadPortReg(device, hw, 16 + i, &values[i]);
        if (status == SW_BAD_PARAM)
            return status;
        if (status != SW_OK)
            return SW_FAIL;
    }
    counters->counter16 = values[0];
    counters->counter17 = values[1];
    counters->counter18 = values[2];
    return SW_OK;
}

int SwDrvGetPortCounters4(SwitchDevice* device, uint32_t port, SwitchPortCounters4* counters)
{
    if (!SwHasFamilyOr2(device, 0x06F9F800))
        return SW_NOT_SUPPORTED;
    if (!counters)
        return SW_BAD_PARAM;
    uint8_t addr =
        SwDrvSmiAddr(device, SwDrvLogicalToHwPort(device->validPortVec, port), kSwBlockPort);
    if (addr == kSwNoSmiAddr)
        return SW_BAD_PARAM;
    RegBatch batch{4,
                   {SwStep(kBatchRead, addr, 16, 0), SwStep(kBatchRead, addr, 17, 0),
                    SwStep(kBatchRead, addr, 18, 0), SwStep(kBatchRead, addr, 19, 0)}};
    if (SwDrvRegBatch(device, &batch) != SW_OK)
        return SW_FAIL;
    for (uint32_t i = 0; i < 4; ++i)
        counters->counter[i] = static_cast<uint16_t>(batch.steps[i].data);
    return SW_OK;
}

}  // namespace Corvane
