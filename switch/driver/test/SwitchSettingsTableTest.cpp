// The global and global 2 settings against the table of settings kept here as the test's own
// data (SwitchGlobalRows.inc), on every chip of the chip table (SwitchChipRows.inc): each
// setting refused without an access on the chips outside its families, and, where it is a
// plain field, set to a value other than its default and to its maximum with the rest of its
// register kept. A wrong family mask, register or bit of one setting fails here.
#include <gtest/gtest.h>

#include "switch/driver/SwitchFrame.h"
#include "switch/driver/SwitchGlobal.h"
#include "switch/driver/test/SwitchTestBench.h"

using namespace Corvane;

namespace {

struct ChipRow {
    uint16_t deviceId;
    uint8_t numPorts, maxPorts, maxPhyNum;
    uint16_t validPortVec, validPhyVec, auxPhyVec;
    uint32_t family, family2;
    uint32_t cpuPorts;
    bool newLayout;
};
const ChipRow kChipRows[] = {
#include "switch/driver/test/SwitchChipRows.inc"
};

enum Kind { kBit, kInverted, kWhole, kField, kMasked, kPort, kOwnTest };
using Where = bool (*)(uint32_t f, uint32_t f2, unsigned rev);
#define WHERE(condition)                                \
    [](uint32_t f, uint32_t f2, unsigned rev) -> bool { \
        (void)f;                                        \
        (void)f2;                                       \
        (void)rev;                                      \
        return condition;                               \
    }

struct SettingRow {
    const char* name;
    int (*set)(SwitchDevice*, uint32_t);
    int (*get)(SwitchDevice*, uint32_t*);
    Where setWhere, getWhere;
    bool global2;
    uint8_t reg, first, width;
    Kind kind;
};
const SettingRow kSettingRows[] = {
#include "switch/driver/test/SwitchGlobalRows.inc"
};

// One value given to a setter, the field it leaves and what the getter gives back.
struct Value {
    uint32_t in;
    uint32_t field;
    uint32_t readBack;
};

std::vector<Value> ValuesOf(const SettingRow& row, const SwitchDevice& device)
{
    uint32_t max = row.width == 16 ? 0xFFFF : (1u << row.width) - 1;
    switch (row.kind) {
    case kBit:
        return {{1, 1, 1}, {0, 0, 0}, {2, 0, 0}};
    case kInverted:
        return {{0, 1, 0}, {1, 0, 1}, {2, 1, 0}};
    case kWhole:
        return {{0xA5C3, 0xA5C3, 0xA5C3}, {0xFFFF, 0xFFFF, 0xFFFF}};
    case kField:
        return {{5, 5, 5}, {max, max, max}};
    case kMasked:
        return {{0x35, 0x15, 0x15}, {max, max, max}};
    case kPort: {
        uint8_t hw = SwDrvLogicalToHwPort(device.validPortVec, 1);
        if (hw == kSwNoPort)  // a chip of a single port: 15 alone
            return {{15, 15, 15}};
        return {{15, 15, 15}, {1, hw, 1}};
    }
    case kOwnTest:
        break;
    }
    return {};
}

// 0x175 has the high byte of a new-layout identifier, so the load looks for it at the new
// address; the other chips are simulated with the layout of their row.
SmiPersonality ChipOf(const ChipRow& row, unsigned revision)
{
    bool newAddress = row.newLayout || row.deviceId == 0x175;
    SmiPersonality p = ChipWith(static_cast<uint16_t>(row.deviceId << 4 | revision), newAddress,
                                static_cast<uint16_t>(row.validPortVec | 1));
    p.global2AtPlus7 = (row.family2 & 0x3F1) != 0;
    p.resetReg = (row.family & 0x06F9FE00) || (row.family2 & 0x3F1) ? 4 : 10;
    return p;
}

TEST(SwitchSettingsTable, EverySettingOnEveryChip)
{
    for (const ChipRow& chip : kChipRows) {
        for (unsigned revision : {0u, 2u}) {
            SCOPED_TRACE(testing::Message() << "chip " << std::hex << chip.deviceId << " rev "
                                            << revision);
            SwitchBench bench(ChipOf(chip, revision));
            uint8_t cpu = chip.cpuPorts ? static_cast<uint8_t>(__builtin_ctz(chip.cpuPorts)) : 0;
            ASSERT_EQ(SW_OK, bench.Load(cpu));
            SwitchDevice* d = &bench.device;
            for (const SettingRow& row : kSettingRows) {
                SCOPED_TRACE(row.name);
                bool canSet = row.setWhere(chip.family, chip.family2, revision);
                bool canGet = row.getWhere(chip.family, chip.family2, revision);
                bench.chip.ClearLog();
                int status = row.set(d, 0);
                if (canSet) {
                    EXPECT_NE(SW_NOT_SUPPORTED, status);
                } else {
                    EXPECT_EQ(SW_NOT_SUPPORTED, status);
                    EXPECT_TRUE(bench.chip.Log().empty());
                }
                bench.chip.ClearLog();
                uint32_t out = 0;
                status = row.get(d, &out);
                if (canGet) {
                    EXPECT_NE(SW_NOT_SUPPORTED, status);
                } else {
                    EXPECT_EQ(SW_NOT_SUPPORTED, status);
                    EXPECT_TRUE(bench.chip.Log().empty());
                }
                // 0x175 is simulated with the new addresses (see ChipOf), so its old-layout
                // registers are not where the simulated chip keeps them.
                if (!canSet || !canGet || chip.deviceId == 0x175)
                    continue;
                uint16_t mask = static_cast<uint16_t>(
                    (row.width == 16 ? 0xFFFFu : (1u << row.width) - 1) << row.first);
                for (const Value& v : ValuesOf(row, *d)) {
                    SCOPED_TRACE(v.in);
                    // Bit 15 of the reset register is left clear: the chip would reset.
                    uint16_t others = static_cast<uint16_t>(~mask);
                    if (!row.global2 && row.reg == bench.chip.Personality().resetReg)
                        others &= 0x7FFF;
                    if (row.global2)
                        bench.chip.SetGlobal2(row.reg, others);
                    else
                        bench.chip.SetGlobal(row.reg, others);
                    EXPECT_EQ(SW_OK, row.set(d, v.in));
                    uint16_t word = row.global2 ? bench.chip.Global2(row.reg)
                                                : bench.chip.Global(row.reg);
                    EXPECT_EQ(others | (v.field << row.first), word);
                    out = 0xDEAD;
                    EXPECT_EQ(SW_OK, row.get(d, &out));
                    EXPECT_EQ(v.readBack, out);
                }
            }
            bench.ExpectClean();
        }
    }
}

}  // namespace
