/*
 * Runs the driver's address table operations and settings on a simulated chip and checks both
 * sides: what each call returns, and what the chip's table, registers and access log hold
 * afterwards. Each test builds a SwitchBench for a chip personality and must load it with that
 * chip's CPU port before it uses bench.device. Many tests are case tables run over several chips,
 * because state codes, time units and register fields differ by family. An empty log proves that a
 * call ended before its first register access.
 */
#include "switch/driver/SwitchAddr.h"

#include <gtest/gtest.h>

#include <cstring>

#include "switch/driver/test/SwitchTestBench.h"

using namespace Corvane;

namespace {

// Byte 0 becomes the most significant, so numeric order is MAC order and the value can serve as a
// key of the simulated table: 00 11 22 33 44 55 gives 0x001122334455.
uint64_t Mac48(const uint8_t* mac)
{
    uint64_t v = 0;
    for (int i = 0; i < 6; ++i)
        v = (v << 8) | mac[i];
    return v;
}

// The inverse of Mac48: byte i takes the eight bits from 8 * (5 - i) up. Fields not set here are
// zero. portVec holds logical ports, so the default 1 is logical port 0.
SwitchAddrEntry Entry(uint64_t mac, uint32_t state, uint32_t portVec = 1, uint16_t db = 0)
{
    SwitchAddrEntry e{};
    for (int i = 0; i < 6; ++i)
        e.macAddr[i] = static_cast<uint8_t>(mac >> (8 * (5 - i)));
    e.entryState = state;
    e.portVec = portVec;
    e.dbNum = db;
    return e;
}

// Also the address at which a walk ends. Only the state tells the two apart: state 0 makes it the
// end marker, another state a real entry.
constexpr uint64_t kBroadcast = 0xFFFFFFFFFFFFull;

struct Chip {
    const char* name;
    SmiPersonality personality;
    uint8_t cpu;
    uint16_t dynamicStored;  // what state 1 becomes in the chip
};

const Chip kChips[] = {
    {"083", SmiPersonality::Chip083(), 9, 14},
    {"065", SmiPersonality::Chip065(), 5, 7},
    {"048", SmiPersonality::Chip048(1), 10, 7},
    {"04A", SmiPersonality::Chip04A(), 10, 7},
};

TEST(SwitchAddr, WalksAndTheEndMarker)
{
    for (const Chip& c : kChips) {
        SwitchBench bench(c.personality);
        ASSERT_EQ(SW_OK, bench.Load(c.cpu)) << c.name;
        SwitchDevice* d = &bench.device;
        SwitchAddrEntry e{};
        EXPECT_EQ(SW_NO_MORE, SwDrvAddrTableGetFirst(d, &e)) << c.name;

        // Get next from the end marker touches nothing.
        bench.chip.ClearLog();
        SwitchAddrEntry end = Entry(kBroadcast, 0);
        EXPECT_EQ(SW_NO_MORE, SwDrvAddrTableGetNext(d, &end)) << c.name;
        EXPECT_TRUE(bench.chip.Log().empty()) << c.name;

        // A lone broadcast entry with a state is returned.
        SwitchAddrEntry bc = Entry(kBroadcast, 15, 0x3);
        ASSERT_EQ(SW_OK, SwDrvAddrTableAddEntry(d, &bc)) << c.name;
        SwitchAddrEntry first{};
        ASSERT_EQ(SW_OK, SwDrvAddrTableGetFirst(d, &first)) << c.name;
        EXPECT_EQ(kBroadcast, Mac48(first.macAddr)) << c.name;
        EXPECT_EQ(0x3u, first.portVec) << c.name;

        // A walk in MAC order within the database.
        const uint64_t macs[] = {0x001122334455, 0x000000000001, 0x00AA00000000};
        // 0x001122334455 goes in first, yet 0x000000000001 must lead the walk: the order comes
        // from the address, not from insertion.
        for (uint64_t mac : macs) {
            SwitchAddrEntry add = Entry(mac, 1, 0x2);
            ASSERT_EQ(SW_OK, SwDrvAddrTableAddEntry(d, &add)) << c.name;
        }
        // This address would sort second, but it is in database 1, and the walk stays in database
        // 0, which its zeroed entry names.
        SwitchAddrEntry other = Entry(0x000000000002, 1, 0x2, 1);
        ASSERT_EQ(SW_OK, SwDrvAddrTableAddEntry(d, &other)) << c.name;
        std::vector<uint64_t> seen;
        SwitchAddrEntry walk{};
        // The same entry is handed back each time, because get next continues from the address and
        // database it holds.
        for (int status = SwDrvAddrTableGetFirst(d, &walk); status == SW_OK;
             status = SwDrvAddrTableGetNext(d, &walk))
            seen.push_back(Mac48(walk.macAddr));
        EXPECT_EQ(
            (std::vector<uint64_t>{0x000000000001, 0x001122334455, 0x00AA00000000, kBroadcast}),
            seen)
            << c.name;
        bench.ExpectClean(c.name);
    }
}

TEST(SwitchAddr, StatesStoredAndReadBack)
{
    for (const Chip& c : kChips) {
        SwitchBench bench(c.personality);
        ASSERT_EQ(SW_OK, bench.Load(c.cpu)) << c.name;
        SwitchDevice* d = &bench.device;
        // requested is the public state given to the add, stored the code expected in the chip,
        // readBack the public state a find returns. On 083 a dynamic entry goes 1, 14, 1.
        struct Case {
            uint64_t mac;
            uint32_t requested;
            uint16_t stored;
            uint32_t readBack;
        };
        // A stored 7 has two readings, told apart by the multicast bit, the lowest bit of the
        // first address byte. On 065, 0x000000000010 stored with 7 reads back as dynamic 1, while
        // 0x010000000013 stored with 7 reads back as 7.
        const Case cases[] = {
            {0x000000000010, 1, c.dynamicStored, 1},
            {0x000000000011, 3, c.dynamicStored, 1},  // a fresh dynamic entry
            {0x000000000012, 15, 15, 15},
            {0x010000000013, 7, 7, 7},  // multicast static
        };
        for (const Case& k : cases) {
            SwitchAddrEntry e = Entry(k.mac, k.requested, 0x1);
            ASSERT_EQ(SW_OK, SwDrvAddrTableAddEntry(d, &e)) << c.name << " " << k.requested;
            auto it = bench.chip.AddrTable().find({0, k.mac});
            ASSERT_NE(bench.chip.AddrTable().end(), it) << c.name;
            // The state is the low four bits of the data word; the port vector starts at bit 4.
            EXPECT_EQ(k.stored, it->second.data & 0xF) << c.name << " " << k.requested;
            SwitchAddrEntry probe = Entry(k.mac, 0);
            uint32_t found = 0;
            ASSERT_EQ(SW_OK, SwDrvAddrTableFindEntry(d, &probe, &found)) << c.name;
            EXPECT_EQ(1u, found);
            EXPECT_EQ(k.readBack, probe.entryState) << c.name << " " << k.requested;
            EXPECT_EQ(0x1u, probe.portVec) << c.name;
        }
        bench.chip.ClearLog();
        SwitchAddrEntry zero = Entry(0x000000000020, 0);
        EXPECT_EQ(SW_BAD_PARAM, SwDrvAddrTableAddEntry(d, &zero)) << c.name;
        SwitchAddrEntry badPorts = Entry(0x000000000021, 1, 1u << 12);
        EXPECT_EQ(SW_BAD_PARAM, SwDrvAddrTableAddEntry(d, &badPorts)) << c.name;
        EXPECT_TRUE(bench.chip.Log().empty()) << c.name;
        SwitchAddrEntry missing = Entry(0x000000000014, 0);
        // Starts at 9 so that the 0 below proves found is written even when the call returns
        // SW_NO_MORE.
        uint32_t found = 9;
        EXPECT_EQ(SW_NO_MORE, SwDrvAddrTableFindEntry(d, &missing, &found)) << c.name;
        EXPECT_EQ(0u, found);
        bench.ExpectClean(c.name);
    }
}

// A refused state still fills the output with a state that can be used instead: unicast 5 and 16
// give dynamic 14, unicast 9 and 13 give static 15, and the refused multicast codes give 7.
TEST(SwitchAddr, CheckStateRefusalsGiveSubstitutes)
{
    SwitchBench bench(SmiPersonality::Chip083());
    ASSERT_EQ(SW_OK, bench.Load(9));
    struct Case {
        uint32_t unicast;
        uint32_t requested;
        int status;
        uint32_t state;
    };
    // Family 0x100: no unicast 8-14 kinds, static 15; multicast 5, 6, 7 and 14 only.
    const Case cases[] = {
        {1, 0, SW_OK, 0},          {1, 1, SW_OK, 14},        {1, 5, SW_BAD_PARAM, 14},
        {1, 16, SW_BAD_PARAM, 14}, {1, 9, SW_BAD_PARAM, 15}, {1, 13, SW_BAD_PARAM, 15},
        {1, 15, SW_OK, 15},        {0, 0, SW_OK, 0},         {0, 2, SW_BAD_PARAM, 7},
        {0, 4, SW_BAD_PARAM, 7},   {0, 5, SW_OK, 5},         {0, 6, SW_OK, 6},
        {0, 13, SW_BAD_PARAM, 7},  {0, 14, SW_OK, 14},       {0, 15, SW_BAD_PARAM, 7},
    };
    for (const Case& c : cases) {
        uint32_t state = 99;
        EXPECT_EQ(c.status, SwDrvAddrTableCheckState(&bench.device, c.unicast, c.requested, &state))
            << c.unicast << " " << c.requested;
        EXPECT_EQ(c.state, state) << c.unicast << " " << c.requested;
    }
    bench.ExpectClean();
}

TEST(SwitchAddr, ViolationKinds)
{
    // kind is the code raised in the chip, reported what the driver makes of it. On 083 kind 3
    // comes back as 0, the same as no violation; on 048 kind 8 comes back as 16.
    struct Case {
        SmiPersonality chip;
        uint8_t cpu;
        uint8_t kind;
        uint16_t reported;
    };
    const Case cases[] = {
        {SmiPersonality::Chip083(), 9, 3, 0},   {SmiPersonality::Chip083(), 9, 2, 2},
        {SmiPersonality::Chip083(), 9, 4, 4},   {SmiPersonality::Chip048(1), 10, 8, 16},
        {SmiPersonality::Chip048(1), 10, 1, 1},
    };
    for (const Case& c : cases) {
        SwitchBench bench(c.chip);
        ASSERT_EQ(SW_OK, bench.Load(c.cpu));
        // Filled with 9s, so the first call, made before a violation is raised, has to write kind
        // 0 itself.
        SwitchAddrViolation v{9, 9, {}};
        ASSERT_EQ(SW_OK, SwDrvAddrTableGetViolation(&bench.device, &v));
        EXPECT_EQ(0, v.kind);
        bench.chip.RaiseAddrViolation(c.kind, 9, 2, 0x0000DEADBEEF);
        ASSERT_EQ(SW_OK, SwDrvAddrTableGetViolation(&bench.device, &v));
        EXPECT_EQ(c.reported, v.kind) << int(c.kind);
        if (c.reported) {
            EXPECT_EQ(0x0000DEADBEEFu, Mac48(v.macAddr));
            // 048 has ports 0 to 3, 9 and 10, so hardware 9 is the fifth port, logical 4. On 083
            // ports 0 to 9 have no gap and the number stays 9.
            EXPECT_EQ(c.cpu == 10 ? 4 : 9, v.port);  // hardware 9 as a logical port
        }
        EXPECT_EQ(0, bench.chip.Global(0) & 0x8);
        bench.ExpectClean();
    }
}

// The dynamic count: by the chip's counter on 048 and 04A, by walks elsewhere.
TEST(SwitchAddr, DynamicCountAcrossDatabases)
{
    // lastDb is a high database number, so a count that stops early misses entries. 083 has 16
    // databases and 065 has 64, so there it is the last one.
    struct Case {
        const char* name;
        SmiPersonality chip;
        uint8_t cpu;
        uint16_t lastDb;
        int commands;  // table commands the count needs (0: not checked)
    };
    const Case cases[] = {
        {"083", SmiPersonality::Chip083(), 9, 15, 0},
        {"065", SmiPersonality::Chip065(), 5, 63, 0},
        {"048", SmiPersonality::Chip048(1), 10, 4000, 4},
        {"04A", SmiPersonality::Chip04A(), 10, 300, 4},
    };
    for (const Case& c : cases) {
        SwitchBench bench(c.chip);
        ASSERT_EQ(SW_OK, bench.Load(c.cpu));
        SwitchDevice* d = &bench.device;
        // Two dynamic entries are in database 0 and one in lastDb. The static, multicast and
        // broadcast entries must stay out of the dynamic count but not out of the entry count,
        // hence 3 against 6.
        const SwitchAddrEntry entries[] = {
            Entry(0x000000000001, 1, 1, 0),        Entry(0x000000000002, 1, 1, 0),
            Entry(0x000000000003, 1, 1, c.lastDb), Entry(0x000000000004, 15, 1, c.lastDb),
            Entry(0x010000000005, 7, 1, 0),        Entry(kBroadcast, 15, 1, 1),
        };
        for (const SwitchAddrEntry& e : entries)
            ASSERT_EQ(SW_OK, SwDrvAddrTableAddEntry(d, &e)) << c.name;
        // The adds above issued commands too, so only the difference belongs to the count.
        // Visiting databases one by one up to 4000 on 048 would take far more than four.
        int before = bench.chip.AddrCommands();
        uint32_t count = 0;
        ASSERT_EQ(SW_OK, SwDrvAddrTableGetDynamicCount(d, &count)) << c.name;
        EXPECT_EQ(3u, count) << c.name;
        if (c.commands) {
            EXPECT_EQ(c.commands, bench.chip.AddrCommands() - before) << c.name;
        }
        ASSERT_EQ(SW_OK, SwDrvAddrTableGetDynamicCountDb(d, c.lastDb, &count)) << c.name;
        EXPECT_EQ(1u, count) << c.name;
        ASSERT_EQ(SW_OK, SwDrvAddrTableGetEntryCountDb(d, c.lastDb, &count)) << c.name;
        EXPECT_EQ(2u, count) << c.name;
        // Database 1 holds nothing but an entry at the address where walks end, and it still has
        // to be counted.
        ASSERT_EQ(SW_OK, SwDrvAddrTableGetEntryCountDb(d, 1, &count)) << c.name;
        EXPECT_EQ(1u, count) << c.name;  // the broadcast entry
        ASSERT_EQ(SW_OK, SwDrvAddrTableGetEntryCount(d, &count)) << c.name;
        EXPECT_EQ(6u, count) << c.name;
        bench.ExpectClean(c.name);
    }
}

TEST(SwitchAddr, FlushAndMove)
{
    SwitchBench bench(SmiPersonality::Chip048(1));
    ASSERT_EQ(SW_OK, bench.Load(10));
    SwitchDevice* d = &bench.device;
    // The first entry is the one the move must take. The others each differ from it in one
    // respect: the second is static, the third is on another port, the fourth is in database 7.
    const SwitchAddrEntry entries[] = {
        Entry(0x000000000001, 1, 0x1, 0),
        Entry(0x000000000002, 15, 0x1, 0),
        Entry(0x000000000003, 1, 0x2, 0),
        Entry(0x000000000004, 1, 0x1, 7),
    };
    for (const SwitchAddrEntry& e : entries)
        ASSERT_EQ(SW_OK, SwDrvAddrTableAddEntry(d, &e));
    // Logical 0 -> logical 4 (hardware 9): only the dynamic entries of database 0 move.
    ASSERT_EQ(SW_OK, SwDrvAddrTableMovePortDb(d, 2, 0, 0, 4));
    auto& table = bench.chip.AddrTable();
    // Logical 4 is hardware 9, so the port bit is 1 << 9 and sits in the data word as 0x2000. The
    // mask 0x7FF0 covers the eleven port bits and leaves out the state.
    EXPECT_EQ((0x1u << 9) << 4, table.at({0, 1}).data & 0x7FF0u);
    EXPECT_EQ(0x1u << 4, table.at({0, 2}).data & 0x7FF0u);
    EXPECT_EQ(0x1u << 4, table.at({7, 4}).data & 0x7FF0u);
    EXPECT_EQ(SW_BAD_PARAM, SwDrvAddrTableFlushPort(d, 1, 7));  // no hardware port
    // Mode 1 takes static entries as well, and in every database, so entries 2 and 4 go. Entry 1
    // survives because the move took it off port 0.
    ASSERT_EQ(SW_OK, SwDrvAddrTableFlushPort(d, 1, 0));
    EXPECT_EQ(0u, table.count({0, 2}));
    EXPECT_EQ(0u, table.count({7, 4}));
    EXPECT_EQ(1u, table.count({0, 1}));
    // Mode 2 removes dynamic entries only. It empties the table here because the one static entry
    // went with the port flush, leaving the dynamic entries 1 and 3.
    ASSERT_EQ(SW_OK, SwDrvAddrTableFlush(d, 2));
    EXPECT_TRUE(table.empty());
    bench.ExpectClean();

    SwitchBench old(SmiPersonality::Chip083());
    ASSERT_EQ(SW_OK, old.Load(9));
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvAddrTableMovePort(&old.device, 1, 0, 1));
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvAddrTableFlushPort(&old.device, 1, 0));
    SwitchAddrEntry s = Entry(0x000000000009, 15, 1, 3);
    SwitchAddrEntry t = Entry(0x00000000000A, 1, 1, 3);
    ASSERT_EQ(SW_OK, SwDrvAddrTableAddEntry(&old.device, &s));
    ASSERT_EQ(SW_OK, SwDrvAddrTableAddEntry(&old.device, &t));
    ASSERT_EQ(SW_OK, SwDrvAddrTableFlushDb(&old.device, 2, 3));
    EXPECT_EQ(1u, old.chip.AddrTable().count({3, 9}));
    EXPECT_EQ(0u, old.chip.AddrTable().count({3, 10}));
    old.ExpectClean();
}

TEST(SwitchAddrSettings, AgingTimeAndRange)
{
    // units is the value expected in bits 4 to 11 of global register 10. A unit is 16 seconds on
    // 083 and 15 on 048 and 065. The division rounds down, but a nonzero time gives at least 1 and
    // the field stops at 255: on 083, 300 seconds give 18, 15 give 1 and 10000 give 255.
    struct Case {
        SmiPersonality chip;
        uint8_t cpu;
        uint32_t seconds;
        uint16_t units;
    };
    const Case cases[] = {
        {SmiPersonality::Chip083(), 9, 0, 0},       {SmiPersonality::Chip083(), 9, 1, 1},
        {SmiPersonality::Chip083(), 9, 15, 1},      {SmiPersonality::Chip083(), 9, 300, 18},
        {SmiPersonality::Chip083(), 9, 10000, 255}, {SmiPersonality::Chip048(1), 10, 10, 1},
        {SmiPersonality::Chip048(1), 10, 300, 20},  {SmiPersonality::Chip065(), 5, 3825, 255},
    };
    for (const Case& c : cases) {
        SwitchBench bench(c.chip);
        ASSERT_EQ(SW_OK, bench.Load(c.cpu));
        // The bits around the field are set beforehand and must survive: 18 units turn 0x100F into
        // 0x112F.
        bench.chip.SetGlobal(10, 0x100F);
        ASSERT_EQ(SW_OK, SwDrvAddrTableSetAgingTime(&bench.device, c.seconds));
        EXPECT_EQ(0x100F | (c.units << 4), bench.chip.Global(10)) << c.seconds;
        bench.ExpectClean();
    }
    SwitchBench old(SmiPersonality::Chip083());
    ASSERT_EQ(SW_OK, old.Load(9));
    uint32_t max = 0, unit = 0, seconds = 0;
    ASSERT_EQ(SW_OK, SwDrvAddrTableGetAgingRange(&old.device, &max, &unit));
    EXPECT_EQ(4080u, max);
    EXPECT_EQ(16u, unit);
    EXPECT_EQ(SW_BAD_PARAM, SwDrvAddrTableGetAgingRange(&old.device, nullptr, &unit));
    // 320 is exactly 20 units and reads back unchanged; 300 would be cut to 18 units, which is 288
    // seconds.
    ASSERT_EQ(SW_OK, SwDrvAddrTableSetAgingTime(&old.device, 320));
    ASSERT_EQ(SW_OK, SwDrvAddrTableGetAgingTime(&old.device, &seconds));
    EXPECT_EQ(320u, seconds);
    old.ExpectClean();
}

TEST(SwitchAddrSettings, SizeCodeByFamily)
{
    // field is the value expected in bits 12 and 13 of global register 10 and counts only with
    // SW_OK. On 083 it is the code minus one, so code 3 stores 2 and code 0 has no value to store;
    // on 065 code 3 is stored as 3.
    struct Case {
        SmiPersonality chip;
        uint8_t cpu;
        uint32_t code;
        int status;
        uint16_t field;
    };
    const Case cases[] = {
        {SmiPersonality::Chip083(), 9, 0, SW_NOT_SUPPORTED, 0},
        {SmiPersonality::Chip083(), 9, 1, SW_OK, 0},
        {SmiPersonality::Chip083(), 9, 3, SW_OK, 2},
        {SmiPersonality::Chip083(), 9, 4, SW_NOT_SUPPORTED, 0},
        {SmiPersonality::Chip083(), 9, 5, SW_NOT_SUPPORTED, 0},
        {SmiPersonality::Chip065(), 5, 0, SW_OK, 0},
        {SmiPersonality::Chip065(), 5, 3, SW_OK, 3},
        {SmiPersonality::Chip065(), 5, 5, SW_NOT_SUPPORTED, 0},
        {SmiPersonality::Chip048(1), 10, 1, SW_NOT_SUPPORTED, 0},
    };
    for (const Case& c : cases) {
        SwitchBench bench(c.chip);
        ASSERT_EQ(SW_OK, bench.Load(c.cpu));
        EXPECT_EQ(c.status, SwDrvAddrTableSetSizeCode(&bench.device, c.code)) << c.code;
        if (c.status == SW_OK) {
            EXPECT_EQ(c.field, (bench.chip.Global(10) >> 12) & 3) << c.code;
        } else {
            EXPECT_TRUE(bench.chip.Log().empty()) << c.code;
        }
        bench.ExpectClean();
    }
}

TEST(SwitchAddrSettings, ReservedMulticastTrapByEntries)
{
    struct Case {
        SmiPersonality chip;
        uint8_t cpu;
        uint16_t databases;
        uint16_t data;  // the entry's data word
    };
    // Port bits start at bit 4, so CPU port 9 is bit 13 and CPU port 5 is bit 9; the low four bits
    // hold state 14. The words come to 0xE00E and 0xFE0E.
    const Case cases[] = {
        {SmiPersonality::Chip083(), 9, 16, 0xC000 | (1u << (9 + 4)) | 14},
        {SmiPersonality::Chip065(), 5, 64, 0xC000 | 0x2000 | (7u << 10) | (1u << (5 + 4)) | 14},
    };
    // The bridge group address that IEEE 802.1D reserves for spanning tree. The trap puts one
    // entry for it into each database.
    const uint64_t mac = 0x0180C2000000ull;
    for (const Case& c : cases) {
        SwitchBench bench(c.chip);
        ASSERT_EQ(SW_OK, bench.Load(c.cpu));
        SwitchDevice* d = &bench.device;
        // Disabling a trap that was never set up removes nothing.
        ASSERT_EQ(SW_OK, SwDrvSetReservedMcastTrap(d, 0));
        // State 2 is disabled and 1 is enabled. Only writes are ruled out below; the second enable
        // further down must not even read.
        EXPECT_EQ(2, d->rsvdMcastState);
        EXPECT_TRUE(bench.chip.Writes().empty());

        ASSERT_EQ(SW_OK, SwDrvSetReservedMcastTrap(d, 1));
        EXPECT_EQ(1, d->rsvdMcastState);
        EXPECT_EQ(c.databases, bench.chip.AddrTable().size());
        for (uint16_t db = 0; db < c.databases; ++db) {
            auto it = bench.chip.AddrTable().find({db, mac});
            ASSERT_NE(bench.chip.AddrTable().end(), it) << db;
            EXPECT_EQ(c.data, it->second.data) << db;
        }
        bench.chip.ClearLog();
        ASSERT_EQ(SW_OK, SwDrvSetReservedMcastTrap(d, 1));
        EXPECT_TRUE(bench.chip.Log().empty());
        ASSERT_EQ(SW_OK, SwDrvSetReservedMcastTrap(d, 0));
        EXPECT_TRUE(bench.chip.AddrTable().empty());
        EXPECT_EQ(2, d->rsvdMcastState);

        // A failure in the middle leaves state 0.
        bench.chip.FailAccess(40);
        EXPECT_EQ(SW_FAIL, SwDrvSetReservedMcastTrap(d, 1));
        // 0 is neither enabled nor disabled, so after a half-finished enable the record does not
        // claim a setting that only some databases have.
        EXPECT_EQ(0, d->rsvdMcastState);
        bench.ExpectClean();
    }
}

TEST(SwitchAddrSettings, ReservedMulticastTrapByRegisters)
{
    SwitchBench bench(SmiPersonality::Chip048(1));
    ASSERT_EQ(SW_OK, bench.Load(10));
    SwitchDevice* d = &bench.device;
    // This chip traps by register, without table entries. Bit 0 is the switch, and the F in bits 4
    // to 7 shows that its neighbours are kept.
    bench.chip.SetGlobal2(3, 0x00F1);
    ASSERT_EQ(SW_OK, SwDrvSetReservedMcastTrap(d, 0));
    EXPECT_EQ(0x00F0, bench.chip.Global2(3));
    EXPECT_EQ(2, d->rsvdMcastState);
    ASSERT_EQ(SW_OK, SwDrvSetReservedMcastTrap(d, 1));
    EXPECT_EQ(0x00F1, bench.chip.Global2(3));
    EXPECT_EQ(7, bench.chip.Global2(5) & 7);
    EXPECT_EQ(8, bench.chip.Global2(5) & 8);
    EXPECT_TRUE(bench.chip.AddrTable().empty());
    bench.ExpectClean();
}

TEST(SwitchAddrSettings, ControlBits)
{
    SwitchBench old(SmiPersonality::Chip083());
    ASSERT_EQ(SW_OK, old.Load(9));
    uint32_t flag = 9;
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvAddrTableSetControlBit3(&old.device, 1));
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvAddrTableGetControlBit15(&old.device, &flag));
    // Bit 14 works inverted: setting 0 raises it, and the getter turns it back, so flag is 0 while
    // the register shows 0x4000.
    ASSERT_EQ(SW_OK, SwDrvAddrTableSetControlBit14(&old.device, 0));
    EXPECT_EQ(0x4000, old.chip.Global(10) & 0x4000);
    ASSERT_EQ(SW_OK, SwDrvAddrTableGetControlBit14(&old.device, &flag));
    EXPECT_EQ(0u, flag);
    old.ExpectClean();

    SwitchBench newer(SmiPersonality::Chip048(1));
    ASSERT_EQ(SW_OK, newer.Load(10));
    ASSERT_EQ(SW_OK, SwDrvAddrTableSetControlBit3(&newer.device, 1));
    EXPECT_EQ(0x0008, newer.chip.Global(10) & 0x0008);
    // On this chip the same call sets bit 11 of port register 6 on each port, again raised for 0,
    // and the getter is refused.
    ASSERT_EQ(SW_OK, SwDrvAddrTableSetControlBit14(&newer.device, 0));
    for (uint8_t hw : {0, 1, 2, 3, 9, 10})
        EXPECT_EQ(0x0800, newer.chip.Port(hw, 6) & 0x0800) << int(hw);
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvAddrTableGetControlBit14(&newer.device, &flag));
    newer.ExpectClean();
}

}  // namespace
