// The driver's chip table against the table of switch chips kept here as the test's own data
// (SwitchChipRows.inc): every row looked up by its product number and loaded on a simulated
// chip of that identifier, and every product number the table leaves out refused. A typo in
// one row of switch/driver/SwitchFrame.cpp fails here.
#include <gtest/gtest.h>

#include <set>

#include "switch/driver/SwitchFrame.h"
#include "switch/driver/test/SwitchTestBench.h"

using namespace Corvane;

namespace {

struct ChipRow {
    uint16_t deviceId;
    uint8_t numPorts, maxPorts, maxPhyNum;
    uint16_t validPortVec, validPhyVec, auxPhyVec;
    uint32_t family, family2;
    uint32_t cpuPorts;  // 0: any configured CPU port
    bool newLayout;
};
const ChipRow kChipRows[] = {
#include "switch/driver/test/SwitchChipRows.inc"
};

TEST(SwitchChipTable, EveryRowAsTheTableGivesIt)
{
    std::set<uint32_t> listed;
    for (const ChipRow& row : kChipRows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.deviceId);
        listed.insert(row.deviceId);
        const SwChipInfo* chip = SwDrvFindChip(row.deviceId);
        ASSERT_NE(nullptr, chip);
        EXPECT_EQ(row.deviceId, chip->deviceId);
        EXPECT_EQ(row.numPorts, chip->numPorts);
        EXPECT_EQ(row.maxPorts, chip->maxPorts);
        EXPECT_EQ(row.maxPhyNum, chip->maxPhyNum);
        EXPECT_EQ(row.validPortVec, chip->validPortVec);
        EXPECT_EQ(row.validPhyVec, chip->validPhyVec);
        EXPECT_EQ(row.auxPhyVec, chip->auxPhyVec);
        EXPECT_EQ(row.family, chip->family);
        EXPECT_EQ(row.family2, chip->family2);
        EXPECT_EQ(row.cpuPorts, chip->cpuPortMask);
        EXPECT_EQ(row.newLayout, chip->newLayout);
    }
    size_t count = 0;
    SwDrvChipTable(&count);
    EXPECT_EQ(listed.size(), count);
    for (uint32_t id = 0; id <= 0x1000; ++id) {
        if (!listed.count(id)) {
            EXPECT_EQ(nullptr, SwDrvFindChip(id)) << std::hex << id;
        }
    }
}

// A load on a chip answering each row's identifier (revision 3) fills the record from the row.
// The simulated chip also answers at port 0, where the load reads the identifier; 0x175 has
// the high byte of a new-layout identifier, so the load looks for it at the new address.
TEST(SwitchChipTable, LoadFillsTheRecordFromTheRow)
{
    for (const ChipRow& row : kChipRows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.deviceId);
        bool newAddress = row.newLayout || row.deviceId == 0x175;
        SwitchBench bench(ChipWith(static_cast<uint16_t>(row.deviceId << 4 | 3), newAddress,
                                   static_cast<uint16_t>(row.validPortVec | 1)));
        uint8_t cpu = row.cpuPorts ? static_cast<uint8_t>(__builtin_ctz(row.cpuPorts)) : 0;
        ASSERT_EQ(SW_OK, bench.Load(cpu));
        const SwitchDevice& d = bench.device;
        EXPECT_EQ(row.deviceId, d.deviceId);
        EXPECT_EQ(3, d.revision);
        EXPECT_EQ(row.numPorts, d.numPorts);
        EXPECT_EQ(row.maxPorts, d.maxPorts);
        EXPECT_EQ(row.maxPhyNum, d.maxPhyNum);
        EXPECT_EQ(row.validPortVec, d.validPortVec);
        EXPECT_EQ(row.validPhyVec, d.validPhyVec);
        EXPECT_EQ(row.auxPhyVec, d.auxPhyVec);
        EXPECT_EQ(row.family, d.family);
        EXPECT_EQ(row.family2, d.family2);
        bench.ExpectClean();
    }
}

}  // namespace
