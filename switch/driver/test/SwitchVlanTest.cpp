#include "switch/driver/SwitchVlan.h"

#include <gtest/gtest.h>

#include "switch/driver/test/SwitchTestBench.h"

using namespace Corvane;

namespace {

SwitchVlanEntry Entry(uint16_t vid, uint16_t db = 0)
{
    SwitchVlanEntry e{};
    e.vid = vid;
    e.dbNum = db;
    for (uint8_t& code : e.memberTag)
        code = 1;
    return e;
}

class Vlan065 : public ::testing::Test {
protected:
    Vlan065() : bench(SmiPersonality::Chip065()) {}
    void SetUp() override { ASSERT_EQ(SW_OK, bench.Load(5)); }
    void TearDown() override { bench.ExpectClean(); }
    SwitchDevice* d() { return &bench.device; }
    SwitchBench bench;
};

TEST_F(Vlan065, EmptyTableAndCount)
{
    SwitchVlanEntry e{};
    EXPECT_EQ(SW_NO_MORE, SwDrvVlanTableGetFirst(d(), &e));
    uint32_t count = 9;
    ASSERT_EQ(SW_OK, SwDrvVlanTableGetEntryCount(d(), &count));
    EXPECT_EQ(0u, count);

    const uint16_t vids[] = {10, 4094, 3};
    for (uint16_t vid : vids) {
        SwitchVlanEntry add = Entry(vid);
        ASSERT_EQ(SW_OK, SwDrvVlanTableAddEntry(d(), &add)) << vid;
    }
    ASSERT_EQ(SW_OK, SwDrvVlanTableGetEntryCount(d(), &count));
    EXPECT_EQ(3u, count);
    // vid 4095 counts only when it is valid.
    SwitchVlanEntry top = Entry(4095);
    ASSERT_EQ(SW_OK, SwDrvVlanTableAddEntry(d(), &top));
    ASSERT_EQ(SW_OK, SwDrvVlanTableGetEntryCount(d(), &count));
    EXPECT_EQ(4u, count);
    ASSERT_EQ(SW_OK, SwDrvVlanTableDeleteEntry(d(), &top));
    ASSERT_EQ(SW_OK, SwDrvVlanTableGetEntryCount(d(), &count));
    EXPECT_EQ(3u, count);

    // The walk in id order, then the end.
    std::vector<uint16_t> seen;
    SwitchVlanEntry walk{};
    for (int status = SwDrvVlanTableGetFirst(d(), &walk); status == SW_OK;
         status = SwDrvVlanTableGetNext(d(), &walk))
        seen.push_back(walk.vid);
    EXPECT_EQ((std::vector<uint16_t>{3, 10, 4094}), seen);
    ASSERT_EQ(SW_OK, SwDrvVlanTableFlush(d()));
    EXPECT_TRUE(bench.chip.VlanTable().empty());
}

TEST_F(Vlan065, MembershipCodesAreTranslated)
{
    SwitchVlanEntry add = Entry(5, 33);
    add.memberTag[0] = 3;  // T
    add.memberTag[1] = 2;  // U
    add.memberTag[2] = 1;  // N
    add.xFlag1 = 1;
    add.xPrio1 = 5;
    add.xFlag2 = 1;
    add.xVal2 = 2;
    ASSERT_EQ(SW_OK, SwDrvVlanTableAddEntry(d(), &add));
    const auto& row = bench.chip.VlanTable().at(5);
    EXPECT_EQ(0x3312, row.g7);           // ports 0-3: 2, 1, 3, 3
    EXPECT_EQ(0x0033, row.g8 & 0x00FF);  // ports 4-5 not members
    EXPECT_EQ(0xDC00, row.g8 & 0xFF00);  // priority 5 and value 2, each with its flag
    EXPECT_EQ(0x0201, row.dbBits);       // database 33: bits 4-5 in 8-9

    SwitchVlanEntry found = Entry(5, 33);
    uint32_t isFound = 0;
    ASSERT_EQ(SW_OK, SwDrvVlanTableFindEntry(d(), &found, &isFound));
    EXPECT_EQ(1u, isFound);
    EXPECT_EQ(3, found.memberTag[0]);
    EXPECT_EQ(2, found.memberTag[1]);
    EXPECT_EQ(1, found.memberTag[2]);
    EXPECT_EQ(33, found.dbNum);
    EXPECT_EQ(1u, found.xFlag1);
    EXPECT_EQ(5, found.xPrio1);
    EXPECT_EQ(2, found.xVal2);

    SwitchVlanEntry missing = Entry(6);
    EXPECT_EQ(SW_NO_MORE, SwDrvVlanTableFindEntry(d(), &missing, &isFound));
    EXPECT_EQ(0u, isFound);
    // Find of vid 0 searches from 4095.
    SwitchVlanEntry zero = Entry(0);
    ASSERT_EQ(SW_OK, SwDrvVlanTableAddEntry(d(), &zero));
    ASSERT_EQ(SW_OK, SwDrvVlanTableFindEntry(d(), &zero, &isFound));
    EXPECT_EQ(1u, isFound);
}

TEST(SwitchVlan, DatabaseRangeByFamily)
{
    struct Case {
        SmiPersonality chip;
        uint8_t cpu;
        uint16_t db;
        int status;
    };
    const Case cases[] = {
        {SmiPersonality::Chip083(), 9, 15, SW_OK},
        {SmiPersonality::Chip083(), 9, 16, SW_BAD_PARAM},
        {SmiPersonality::Chip065(), 5, 63, SW_OK},
        {SmiPersonality::Chip065(), 5, 64, SW_BAD_PARAM},
        {SmiPersonality::Chip048(1), 10, 4000, SW_OK},
    };
    for (const Case& c : cases) {
        SwitchBench bench(c.chip);
        ASSERT_EQ(SW_OK, bench.Load(c.cpu));
        SwitchVlanEntry e = Entry(7, c.db);
        EXPECT_EQ(c.status, SwDrvVlanTableAddEntry(&bench.device, &e)) << c.db;
        // A refused number starts no command.
        EXPECT_EQ(c.status == SW_OK ? 1u : 0u, bench.chip.VlanTable().count(7)) << c.db;
        if (c.status == SW_OK) {
            SwitchVlanEntry back = Entry(7, 0);
            uint32_t found = 0;
            ASSERT_EQ(SW_OK, SwDrvVlanTableFindEntry(&bench.device, &back, &found));
            EXPECT_EQ(c.db, back.dbNum);
        }
        bench.ExpectClean();
    }
}

TEST(SwitchVlan, PortsWithoutALogicalPortAreNotMembers)
{
    SwitchBench bench(SmiPersonality::Chip048(1));  // hardware 4-8 have no logical port
    ASSERT_EQ(SW_OK, bench.Load(10));
    SwitchVlanEntry e = Entry(100);
    e.memberTag[4] = 3;  // logical 4 = hardware 9
    e.prioOverride = 1;
    e.prio = 5;
    ASSERT_EQ(SW_OK, SwDrvVlanTableAddEntry(&bench.device, &e));
    const auto& row = bench.chip.VlanTable().at(100);
    EXPECT_EQ(0x3333, row.g7);
    EXPECT_EQ(0x3333, row.g8);
    EXPECT_EQ(0x8000 | (5 << 12) | 0x0323, row.g9);  // 8: 3, 9: T = 2, 10: 3
    SwitchVlanEntry back = Entry(100);
    uint32_t found = 0;
    ASSERT_EQ(SW_OK, SwDrvVlanTableFindEntry(&bench.device, &back, &found));
    EXPECT_EQ(3, back.memberTag[4]);
    EXPECT_EQ(1, back.memberTag[0]);
    EXPECT_EQ(5, back.prio);
    EXPECT_EQ(1u, back.prioOverride);
    bench.ExpectClean();
}

TEST(SwitchVlan, UntranslatedChipStoresPublicCodes)
{
    SwitchBench bench(SmiPersonality::Chip083());
    ASSERT_EQ(SW_OK, bench.Load(9));
    SwitchVlanEntry e = Entry(9, 3);
    e.memberTag[0] = 3;
    e.memberTag[1] = 2;
    ASSERT_EQ(SW_OK, SwDrvVlanTableAddEntry(&bench.device, &e));
    EXPECT_EQ(0x1123, bench.chip.VlanTable().at(9).g7);
    EXPECT_EQ(0x0003, bench.chip.VlanTable().at(9).dbBits);
    bench.ExpectClean();
}

TEST(SwitchVlan, Violations)
{
    SwitchBench bench(SmiPersonality::Chip065());
    ASSERT_EQ(SW_OK, bench.Load(5));
    SwitchDevice* d = &bench.device;
    SwitchVlanViolation v{9, 9, 9};
    ASSERT_EQ(SW_OK, SwDrvVlanTableGetViolationBits(d, &v));
    EXPECT_EQ(0, v.kind);

    struct Case {
        int (*query)(SwitchDevice*, SwitchVlanViolation*);
        uint8_t kindBits;
        uint8_t port;
        int status;
        uint16_t kind;
        uint16_t vid;
    };
    const Case cases[] = {
        {SwDrvVlanTableGetViolationBits, 2, 3, SW_OK, 2, 100},
        {SwDrvVlanTableGetViolationBits, 5, 4, SW_OK, 5, 100},
        {SwDrvVlanTableGetViolationCode, 2, 3, SW_OK, 2, 100},
        {SwDrvVlanTableGetViolationCode, 4, 3, SW_OK, 4, 100},
        {SwDrvVlanTableGetViolationCode, 6, 3, SW_FAIL, 0, 0},
        {SwDrvVlanTableGetViolationDirect, 6, 2, SW_OK, 6, 100},
        {SwDrvVlanTableGetViolationDirect, 3, 15, SW_OK, 1, 0},
    };
    for (const Case& c : cases) {
        bench.chip.RaiseVlanViolation(c.kindBits, c.port, 100);
        SwitchVlanViolation got{0, 0, 0};
        EXPECT_EQ(c.status, c.query(d, &got)) << int(c.kindBits);
        if (c.status != SW_OK)
            continue;
        EXPECT_EQ(c.kind, got.kind) << int(c.kindBits);
        EXPECT_EQ(c.port, got.port) << int(c.kindBits);
        EXPECT_EQ(c.vid, got.vid) << int(c.kindBits);
        EXPECT_EQ(0, bench.chip.Global(0) & 0x20);
    }
    bench.ExpectClean();
}

TEST(SwitchVlan, FailuresGiveTheSemaphoreBack)
{
    SwitchBench bench(SmiPersonality::Chip065());
    ASSERT_EQ(SW_OK, bench.Load(5));
    for (unsigned nth = 1; nth <= 12; ++nth) {
        bench.chip.ClearFailures();
        bench.chip.FailAccess(nth);
        SwitchVlanEntry e = Entry(static_cast<uint16_t>(20 + nth));
        EXPECT_NE(SW_NOT_SUPPORTED, SwDrvVlanTableAddEntry(&bench.device, &e));
        bench.ExpectClean("add");
    }
    bench.chip.ClearFailures();
    bench.chip.SetBusyReads(bench.chip.GlobalAddr(), 5, SmiChip::kForever);
    SwitchVlanEntry e = Entry(3);
    EXPECT_EQ(SW_FAIL, SwDrvVlanTableAddEntry(&bench.device, &e));  // its read-back waits in vain
    uint32_t count = 0;
    EXPECT_EQ(SW_FAIL, SwDrvVlanTableGetEntryCount(&bench.device, &count));
    bench.ExpectClean("busy");
}

}  // namespace
