// The port control fields against the table of fields kept here as the test's own data
// (SwitchPortFieldRows.inc), on every chip of the chip table (SwitchChipRows.inc): each field
// refused without an access outside its families, the logical port 255 refused as its row
// says, and, where it is a plain field, set to a value other than its default and to its
// maximum with the rest of its port register kept. A wrong family mask, register or bit of
// one field fails here.
#include <gtest/gtest.h>

#include <string>

#include "switch/driver/SwitchFrame.h"
#include "switch/driver/SwitchPort.h"
#include "switch/driver/SwitchPortCtrl.h"
#include "switch/driver/test/SwitchChips.h"

using namespace Corvane;

namespace {



struct FieldRow {
    const char* name;
    int (*set)(SwitchDevice*, uint32_t, uint32_t);
    int (*get)(SwitchDevice*, uint32_t, uint32_t*);
    Where where;
    bool checked, refuse255, ruleA;
    uint8_t reg, first, width;
    bool ownTest;
};
const FieldRow kFieldRows[] = {
#include "switch/driver/test/SwitchPortFieldRows.inc"
};

TEST(SwitchPortFieldsTable, EveryFieldOnEveryChip)
{
    for (const ChipRow& chip : kChipRows) {
        for (unsigned revision : {0u, 2u}) {
            SCOPED_TRACE(testing::Message() << "chip " << std::hex << chip.deviceId << " rev "
                                            << revision);
            SwitchBench bench(ChipOf(chip, revision));
            ASSERT_EQ(SW_OK, bench.Load(CpuPortOf(chip)));
            SwitchDevice* d = &bench.device;
            // The highest logical port, hardware port 5 on the chips of port-rule A; on the old
            // layout a port below 6, since the simulated chip keeps port 6's block at the
            // address of the global 2 block.
            uint32_t port = static_cast<uint32_t>(__builtin_popcount(chip.validPortVec)) - 1;
            while (!chip.newLayout && port > 0 && SwDrvLogicalToHwPort(chip.validPortVec, port) > 5)
                --port;
            const uint8_t hw = SwDrvLogicalToHwPort(chip.validPortVec, port);
            ASSERT_NE(kSwNoPort, hw);
            for (const FieldRow& row : kFieldRows) {
                SCOPED_TRACE(row.name);
                bool supported = row.where(chip.family, chip.family2, revision);
                // Reg0Bit6 exists only on the last two port positions of the chip.
                if (std::string(row.name) == "Reg0Bit6" && hw + 2 < chip.maxPorts)
                    continue;
                bench.chip.ClearLog();
                int status = row.set(d, port, 0);
                uint32_t out = 0;
                int got = row.get(d, port, &out);
                if (!supported) {
                    EXPECT_EQ(SW_NOT_SUPPORTED, status);
                    EXPECT_EQ(SW_NOT_SUPPORTED, got);
                    EXPECT_TRUE(bench.chip.Log().empty());
                    continue;
                }
                EXPECT_NE(SW_NOT_SUPPORTED, status);
                EXPECT_NE(SW_NOT_SUPPORTED, got);
                bench.chip.ClearLog();
                EXPECT_EQ(row.refuse255 ? SW_NOT_SUPPORTED : SW_BAD_PARAM, row.set(d, 255, 0));
                EXPECT_TRUE(bench.chip.Writes().empty());
                if (row.ownTest || chip.deviceId == 0x175)
                    continue;
                const uint32_t max = row.width == 16 ? 0xFFFF : (1u << row.width) - 1;
                const uint16_t mask = static_cast<uint16_t>(max << row.first);
                struct Value {
                    uint32_t in, field;
                };
                std::vector<Value> values = {{max, max}, {0, 0}};
                values.push_back(row.width == 1 ? Value{2, 0} : Value{1, 1});
                for (const Value& v : values) {
                    SCOPED_TRACE(v.in);
                    const uint16_t others = static_cast<uint16_t>(~mask);
                    bench.chip.SetPort(hw, row.reg, others);
                    EXPECT_EQ(SW_OK, row.set(d, port, v.in));
                    EXPECT_EQ(others | (v.field << row.first), bench.chip.Port(hw, row.reg));
                    out = 0xDEAD;
                    EXPECT_EQ(SW_OK, row.get(d, port, &out));
                    EXPECT_EQ(v.field, out);
                }
            }
            bench.ExpectClean();
        }
    }
}

}  // namespace
