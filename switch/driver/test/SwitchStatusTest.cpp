#include "switch/driver/SwitchStatus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "switch/driver/SwitchFrame.h"
#include "switch/driver/SwitchPhy.h"
#include "switch/driver/test/SwitchChips.h"
#include "switch/driver/test/SwitchTestBench.h"

using namespace Corvane;

namespace {

TEST(SwitchStatus, ModeFieldDecode)
{
    struct Case {
        uint32_t field;
        SwitchPortMode mode;
    };
    const Case cases[] = {
        {0x1F, {1, 1, 1, 1, 1}}, {0x07, {1, 0, 0, 2, 1}}, {0x0F, {1, 0, 1, 2, 1}},
        {0x11, {1, 1, 0, 3, 0}}, {0x15, {1, 1, 0, 3, 1}}, {0x01, {1, 0, 1, 0, 0}},
        {0x05, {1, 0, 1, 0, 1}}, {0x00, {0, 1, 1, 0, 0}}, {0x16, {0, 1, 1, 1, 1}},
        {0x12, {0, 1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SwitchPortMode m = SwDrvDecodePortMode(c.field);
        EXPECT_EQ(c.mode.modeBit, m.modeBit) << c.field;
        EXPECT_EQ(c.mode.flag11, m.flag11) << c.field;
        EXPECT_EQ(c.mode.flag10, m.flag10) << c.field;
        EXPECT_EQ(c.mode.speed, m.speed) << c.field;
        EXPECT_EQ(c.mode.fullDuplex, m.fullDuplex) << c.field;
    }
}

// Speed and duplex as each system chip shows them in port register 0.
TEST(SwitchStatus, SpeedAndDuplexByChip)
{
    auto without = [](SmiPersonality p) {
        p.phyVec = 0;  // port register 0 keeps what the test stores
        return p;
    };
    struct Case {
        const char* name;
        SmiPersonality chip;
        uint8_t cpu;
        uint16_t status;
        uint32_t speed;
        uint32_t full;
    };
    const Case cases[] = {
        {"083 fast full", without(SmiPersonality::Chip083()), 9, 0x0300, 1, 1},
        {"083 bits 8-9", without(SmiPersonality::Chip083()), 9, 0x0200 | 0x0100 | 0x0400, 1, 1},
        {"083 slow half", without(SmiPersonality::Chip083()), 9, 0x0400, 0, 0},
        {"048 gigabit", without(SmiPersonality::Chip048(1)), 10, 0x0600, 2, 1},
        {"048 speed 3", without(SmiPersonality::Chip048(1)), 10, 0x0300, 3, 0},
        {"04A fast", without(SmiPersonality::Chip04A()), 10, 0x0500, 1, 1},
        {"065 mode 1F", without(SmiPersonality::Chip065()), 5, 0x1F << 7, 1, 1},
        {"065 mode 07", without(SmiPersonality::Chip065()), 5, 0x07 << 7, 2, 1},
    };
    for (const Case& c : cases) {
        SwitchBench bench(c.chip);
        ASSERT_EQ(SW_OK, bench.Load(c.cpu)) << c.name;
        bench.chip.SetPort(1, 0, c.status);
        uint32_t speed = 9, full = 9;
        ASSERT_EQ(SW_OK, SwDrvPortGetSpeed(&bench.device, 1, &speed)) << c.name;
        ASSERT_EQ(SW_OK, SwDrvPortGetDuplex(&bench.device, 1, &full)) << c.name;
        EXPECT_EQ(c.speed, speed) << c.name;
        EXPECT_EQ(c.full, full) << c.name;
        bench.ExpectClean(c.name);
    }
}

// With the simulated PHYs the status follows the link the PHY made with its partner.
TEST(SwitchStatus, FollowsThePhyLink)
{
    SwitchBench bench(SmiPersonality::Chip065());
    ASSERT_EQ(SW_OK, bench.Load(5));
    SwitchDevice* d = &bench.device;
    bench.chip.SetPhyReg(2, 0, 0x2100);  // forced 100 full
    uint32_t speed = 9, full = 9;
    SwitchPortMode mode{};
    ASSERT_EQ(SW_OK, SwDrvPortGetModeInfo(d, 2, &mode));
    uint32_t high = 0, bit7 = 0;
    ASSERT_EQ(SW_OK, SwDrvPortGetStatusBits8(d, 2, &high));
    ASSERT_EQ(SW_OK, SwDrvPortGetStatusBit7(d, 2, &bit7));
    EXPECT_EQ(0x1Fu, (high << 1) | bit7);
    EXPECT_EQ(1u, mode.speed);
    EXPECT_EQ(1u, mode.fullDuplex);
    // Auto-negotiation with a partner of 10 Mb/s only.
    bench.chip.Phy(2)->partnerAbilities = 0x0060;
    ASSERT_EQ(SW_OK, SwDrvPhySetAutoNegMode(d, 2, 0));
    ASSERT_EQ(SW_OK, SwDrvPortGetSpeed(d, 2, &speed));
    ASSERT_EQ(SW_OK, SwDrvPortGetDuplex(d, 2, &full));
    EXPECT_EQ(0u, speed);
    EXPECT_EQ(1u, full);
    uint16_t phyStatus = 0;
    ASSERT_EQ(SW_OK, SwDrvReadPhyReg(d, 2, 1, &phyStatus));
    EXPECT_EQ(0x0024, phyStatus & 0x0024);  // link up, auto-negotiation done
    ASSERT_EQ(SW_OK, SwDrvPhySetPowerDown(d, 2, 1));
    ASSERT_EQ(SW_OK, SwDrvReadPhyReg(d, 2, 1, &phyStatus));
    EXPECT_EQ(0, phyStatus & 0x0004);
    ASSERT_EQ(SW_OK, SwDrvPortGetSpeed(d, 2, &speed));
    ASSERT_EQ(SW_OK, SwDrvPortGetDuplex(d, 2, &full));
    EXPECT_EQ(0u, full);
    bench.ExpectClean();
}

TEST(SwitchStatus, FamilyGatesAndTheKnownPhyRule)
{
    SwitchBench bench(SmiPersonality::Chip083());
    ASSERT_EQ(SW_OK, bench.Load(9));
    SwitchDevice* d = &bench.device;
    uint32_t flag = 0;
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvPortGetStatusBit12(d, 1, &flag));  // new families only
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvPortGetReg27Count(d, 1, &flag));
    EXPECT_TRUE(bench.chip.Log().empty());
    // Port 1 has a known PHY; port 8 has none.
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvPortSetStatusBit9(d, 1, 1));
    EXPECT_TRUE(bench.chip.Writes().empty());
    ASSERT_EQ(SW_OK, SwDrvPortSetStatusBit9(d, 8, 1));
    EXPECT_EQ(0x0200, bench.chip.Port(8, 0) & 0x0200);
    EXPECT_EQ(SW_BAD_PARAM, SwDrvPortSetStatusBit9(d, 12, 1));
    bench.ExpectClean();

    SwitchBench newer(SmiPersonality::Chip048(1));
    ASSERT_EQ(SW_OK, newer.Load(10));
    newer.chip.SetPort(2, 27, 0x01A5);
    ASSERT_EQ(SW_OK, SwDrvPortGetReg27Count(&newer.device, 2, &flag));
    EXPECT_EQ(0x01A5u >> 7, flag);
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvPortGetStatusBit15(&newer.device, 2, &flag));
    newer.ExpectClean();
}

}  // namespace

namespace {

// A chip whose port register 27 answers reads with preset values, one per read (the last one
// repeats), whatever selector was written before: so that a read field can be told apart
// from the selector the driver writes.
class CounterChip : public SmiChip {
public:
    using SmiChip::SmiChip;
    bool Read(uint8_t smiAddr, uint8_t reg, uint32_t* value) override
    {
        bool ok = SmiChip::Read(smiAddr, reg, value);
        if (ok && reg == 27 && !answers.empty()) {
            *value = answers[std::min(next, answers.size() - 1)];
            ++next;
        }
        return ok;
    }
    std::vector<uint16_t> answers;
    size_t next = 0;
};

struct StatusBench {
    explicit StatusBench(const ChipRow& row) : chip(ChipOf(row, 1)), binding(&device, &chip)
    {
        SmiFillConfig(config);
        sems.FillConfig(config);
        config.smiMode = kSmiModeFixed;
        config.smiAddr = chip.Personality().newLayout ? 0 : chip.Personality().base;
        config.cpuPort = CpuPortOf(row);
        config.skipInit = kSwSkipInit;
        loaded = SwDrvLoad(&config, &device);
        chip.ClearLog();
    }
    CounterChip chip;
    SmiSemaphores sems;
    SwitchDevice device{};
    SwitchDriverConfig config{};
    SmiBinding binding;
    int loaded;
};

const ChipRow& Row(uint16_t deviceId)
{
    for (const ChipRow& row : kChipRows) {
        if (row.deviceId == deviceId)
            return row;
    }
    ADD_FAILURE() << "no chip row " << deviceId;
    return kChipRows[0];
}

using Getter = int (*)(SwitchDevice*, uint32_t, uint32_t*);
constexpr int kNs = -1;  // the operation answers SW_NOT_SUPPORTED on the chip

// Every status getter that reads port register 0 as a plain field, by chip: the first bit of
// the field (kNs: not supported) and its width. Chips: 0x083 (neither new nor mode family),
// 0x048 (new), 0x065 (mode family), 0x1A0 (new, without the bit-6B families), 0x121 (new,
// bit 6 inverted).
struct FieldRow {
    const char* name;
    Getter get;
    int first083, first048, first065, first1A0, first121;
    int width;
    bool inverted121;
};
const FieldRow kFieldRows[] = {
    {"Speed", SwDrvPortGetSpeed, 8, 8, -2, 8, 8, 1, false},  // new families: 2 bits, below
    {"Duplex", SwDrvPortGetDuplex, 9, 10, -2, 10, 10, 1, false},
    {"SpeedIs100", SwDrvPortGetSpeedIs100, 8, kNs, -2, kNs, kNs, 1, false},
    {"Flag11", SwDrvPortGetStatusFlag11, 11, kNs, -2, kNs, kNs, 1, false},
    {"Flag10", SwDrvPortGetStatusFlag10, 10, kNs, -2, kNs, kNs, 1, false},
    {"Bit11Or12", SwDrvPortGetStatusBit11Or12, 12, 11, 12, 11, 11, 1, false},
    {"Bit15", SwDrvPortGetStatusBit15, 15, kNs, 15, kNs, kNs, 1, false},
    {"Bit15B", SwDrvPortGetStatusBit15B, kNs, 15, kNs, 15, 15, 1, false},
    {"Bit14", SwDrvPortGetStatusBit14, 14, 14, 14, 14, 14, 1, false},
    {"Bit13", SwDrvPortGetStatusBit13, 13, kNs, 13, kNs, kNs, 1, false},
    {"Bit13B", SwDrvPortGetStatusBit13B, kNs, 13, kNs, 13, 13, 1, false},
    {"Bit12", SwDrvPortGetStatusBit12, kNs, 12, kNs, 12, 12, 1, false},
    {"Bits8", SwDrvPortGetStatusBits8, kNs, kNs, 8, kNs, kNs, 4, false},
    {"Bit7", SwDrvPortGetStatusBit7, kNs, kNs, 7, kNs, kNs, 1, false},
    {"Bit6", SwDrvPortGetStatusBit6, kNs, kNs, kNs, 6, kNs, 1, false},
    {"Bit6B", SwDrvPortGetStatusBit6B, kNs, 6, kNs, kNs, 6, 1, true},
    {"Bit5", SwDrvPortGetStatusBit5, kNs, 5, 5, 5, 5, 1, false},
    {"Bit4", SwDrvPortGetStatusBit4, kNs, 4, 4, 4, 4, 1, false},
    {"Bit3", SwDrvPortGetStatusBit3, kNs, kNs, 3, kNs, kNs, 1, false},
    {"Bit3B", SwDrvPortGetStatusBit3B, kNs, 3, kNs, 3, 3, 1, false},
    {"Bit2", SwDrvPortGetStatusBit2, kNs, kNs, 2, kNs, kNs, 1, false},
    {"Bits0", SwDrvPortGetStatusBits0, kNs, 0, kNs, 0, 0, 3, false},
};

// Each field is read from its own bits: every register value with one bit set and with one
// bit clear gives the field's bits of that value, so a neighbouring bit never passes for it.
TEST(SwitchStatus, EveryStatusFieldFromItsOwnBits)
{
    const uint16_t chips[] = {0x083, 0x048, 0x065, 0x1A0, 0x121};
    for (size_t c = 0; c < 5; ++c) {
        StatusBench bench(Row(chips[c]));
        ASSERT_EQ(SW_OK, bench.loaded) << chips[c];
        uint8_t hw = SwDrvLogicalToHwPort(bench.device.validPortVec, 0);
        for (const FieldRow& row : kFieldRows) {
            const int firsts[] = {row.first083, row.first048, row.first065, row.first1A0,
                                  row.first121};
            int first = firsts[c];
            if (first == -2)
                continue;  // the mode family decodes these (ModeFamilyGetters)
            int width = row.width;
            if (row.get == SwDrvPortGetSpeed && chips[c] != 0x083)
                width = 2;
            for (int b = 0; b < 32; ++b) {
                uint16_t reg = static_cast<uint16_t>(b < 16 ? 1u << b : 0xFFFFu ^ (1u << (b - 16)));
                bench.chip.SetPort(hw, 0, reg);
                uint32_t got = 0xDEAD;
                int status = row.get(&bench.device, 0, &got);
                if (first == kNs) {
                    EXPECT_EQ(SW_NOT_SUPPORTED, status) << row.name << " on " << chips[c];
                    break;
                }
                ASSERT_EQ(SW_OK, status) << row.name << " on " << chips[c];
                uint32_t want = (reg >> first) & ((1u << width) - 1);
                if (row.inverted121 && chips[c] == 0x121)
                    want ^= 1;
                EXPECT_EQ(want, got)
                    << row.name << " on " << chips[c] << " reg " << std::hex << reg;
            }
        }
        EXPECT_EQ(0, bench.sems.Held());
    }
}

// Chip 0x083: speed from bit 8 and duplex from bit 9, with the two bits differing.
TEST(SwitchStatus, Chip083SpeedAndDuplexBitsApart)
{
    const struct {
        uint16_t status;
        uint32_t speed, full;
    } cases[] = {{0x0100, 1, 0}, {0x0200, 0, 1}, {0xFDFF, 1, 0}, {0xFEFF, 0, 1}};
    StatusBench bench(Row(0x083));
    ASSERT_EQ(SW_OK, bench.loaded);
    for (const auto& c : cases) {
        bench.chip.SetPort(SwDrvLogicalToHwPort(bench.device.validPortVec, 0), 0, c.status);
        uint32_t speed = 9, full = 9;
        ASSERT_EQ(SW_OK, SwDrvPortGetSpeed(&bench.device, 0, &speed));
        ASSERT_EQ(SW_OK, SwDrvPortGetDuplex(&bench.device, 0, &full));
        EXPECT_EQ(c.speed, speed) << std::hex << c.status;
        EXPECT_EQ(c.full, full) << std::hex << c.status;
    }
}

// The whole mode field decode: (flag11, flag10, speed, fullDuplex) by m >> 1 with bit 0 set,
// and by (m >> 1) & 3 with bit 0 clear.
TEST(SwitchStatus, ModeFamilyGettersFollowTheWholeDecodeTable)
{
    const uint32_t odd[16][4] = {
        {0, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 1}, {0, 0, 2, 1}, {0, 1, 0, 0}, {0, 1, 0, 0},
        {0, 1, 0, 1}, {0, 1, 2, 1}, {1, 0, 3, 0}, {1, 1, 3, 0}, {1, 0, 3, 1}, {1, 1, 3, 1},
        {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 0, 1}, {1, 1, 1, 1},
    };
    const uint32_t even[4][4] = {{1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 0, 1}, {1, 1, 1, 1}};
    StatusBench bench(Row(0x065));
    ASSERT_EQ(SW_OK, bench.loaded);
    uint8_t hw = SwDrvLogicalToHwPort(bench.device.validPortVec, 0);
    for (uint32_t m = 0; m < 32; ++m) {
        const uint32_t* want = (m & 1) ? odd[m >> 1] : even[(m >> 1) & 3];
        // The bits around the field are set, to be ignored.
        bench.chip.SetPort(hw, 0, static_cast<uint16_t>(0xF07F | m << 7));
        SwitchPortMode mode{};
        ASSERT_EQ(SW_OK, SwDrvPortGetModeInfo(&bench.device, 0, &mode));
        EXPECT_EQ(m & 1, mode.modeBit) << m;
        EXPECT_EQ(want[0], mode.flag11) << m;
        EXPECT_EQ(want[1], mode.flag10) << m;
        EXPECT_EQ(want[2], mode.speed) << m;
        EXPECT_EQ(want[3], mode.fullDuplex) << m;
        uint32_t speed = 9, full = 9, is100 = 9, f11 = 9, f10 = 9;
        ASSERT_EQ(SW_OK, SwDrvPortGetSpeed(&bench.device, 0, &speed));
        ASSERT_EQ(SW_OK, SwDrvPortGetDuplex(&bench.device, 0, &full));
        ASSERT_EQ(SW_OK, SwDrvPortGetSpeedIs100(&bench.device, 0, &is100));
        ASSERT_EQ(SW_OK, SwDrvPortGetStatusFlag11(&bench.device, 0, &f11));
        ASSERT_EQ(SW_OK, SwDrvPortGetStatusFlag10(&bench.device, 0, &f10));
        EXPECT_EQ(want[2], speed) << m;
        EXPECT_EQ(want[3], full) << m;
        EXPECT_EQ(want[2] == 1 ? 1u : 0u, is100) << m;
        EXPECT_EQ(want[0], f11) << m;
        EXPECT_EQ(want[1], f10) << m;
    }
}

// The two status setters write only their bit, the value's low bit or (bit 6B) value == 1.
TEST(SwitchStatus, StatusSettersWriteTheirBit)
{
    const struct {
        uint16_t chip;
        int (*set)(SwitchDevice*, uint32_t, uint32_t);
        uint32_t value;
        uint16_t before, after;  // port register 0
        int status;
    } cases[] = {
        {0x048, SwDrvPortSetStatusBit12, 3, 0x0000, 0x1000, SW_OK},
        {0x048, SwDrvPortSetStatusBit12, 2, 0xFFFF, 0xEFFF, SW_OK},
        {0x083, SwDrvPortSetStatusBit12, 1, 0x0000, 0x0000, SW_NOT_SUPPORTED},
        {0x048, SwDrvPortSetStatusBit6B, 1, 0x0000, 0x0040, SW_OK},
        {0x048, SwDrvPortSetStatusBit6B, 3, 0xFFFF, 0xFFBF, SW_OK},
        {0x121, SwDrvPortSetStatusBit6B, 1, 0xFFFF, 0xFFBF, SW_OK},
        {0x121, SwDrvPortSetStatusBit6B, 0, 0x0000, 0x0040, SW_OK},
        {0x083, SwDrvPortSetStatusBit6B, 1, 0x0000, 0x0000, SW_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        StatusBench bench(Row(c.chip));
        ASSERT_EQ(SW_OK, bench.loaded);
        uint8_t hw = SwDrvLogicalToHwPort(bench.device.validPortVec, 0);
        bench.chip.SetPort(hw, 0, c.before);
        EXPECT_EQ(c.status, c.set(&bench.device, 0, c.value)) << c.chip << " " << c.value;
        EXPECT_EQ(c.after, bench.chip.Port(hw, 0)) << c.chip << " " << c.value;
    }
}

// Register 27: the selector each family writes first (0: none), and the field read after it.
TEST(SwitchStatus, CounterRegisterSelectorsAndFields)
{
    // 0x124: selector family; 0x020: selector through family2; 0x048: family 0x06F80000;
    // 0x065: family 0x06FE0000 only; 0x083: none of them.
    const struct {
        const char* name;
        Getter get;
        uint16_t chip;
        int status;
        uint16_t selector;
        int first, width;
    } cases[] = {
        {"Count", SwDrvPortGetReg27Count, 0x124, SW_OK, 0x8000, 0, 9},
        {"Count", SwDrvPortGetReg27Count, 0x020, SW_OK, 0x8000, 0, 9},
        {"Count", SwDrvPortGetReg27Count, 0x048, SW_OK, 0, 7, 9},
        {"Count", SwDrvPortGetReg27Count, 0x065, SW_OK, 0, 8, 8},
        {"Count", SwDrvPortGetReg27Count, 0x083, SW_NOT_SUPPORTED, 0, 0, 0},
        {"BitA", SwDrvPortGetReg27BitA, 0x124, SW_OK, 0x9000, 1, 1},
        {"BitA", SwDrvPortGetReg27BitA, 0x020, SW_OK, 0x9000, 1, 1},
        {"BitA", SwDrvPortGetReg27BitA, 0x048, SW_OK, 0, 6, 1},
        {"BitA", SwDrvPortGetReg27BitA, 0x065, SW_NOT_SUPPORTED, 0, 0, 0},
        {"BitB", SwDrvPortGetReg27BitB, 0x124, SW_OK, 0xA000, 0, 1},
        {"BitB", SwDrvPortGetReg27BitB, 0x048, SW_OK, 0, 5, 1},
        {"BitB", SwDrvPortGetReg27BitB, 0x065, SW_NOT_SUPPORTED, 0, 0, 0},
        {"CountB", SwDrvPortGetReg27CountB, 0x124, SW_OK, 0x9000, 0, 9},
        {"CountB", SwDrvPortGetReg27CountB, 0x020, SW_OK, 0x9000, 0, 9},
        {"CountB", SwDrvPortGetReg27CountB, 0x048, SW_OK, 0, 0, 5},
        {"CountB", SwDrvPortGetReg27CountB, 0x065, SW_OK, 0, 0, 5},
        {"CountB", SwDrvPortGetReg27CountB, 0x083, SW_NOT_SUPPORTED, 0, 0, 0},
    };
    for (const auto& c : cases) {
        StatusBench bench(Row(c.chip));
        ASSERT_EQ(SW_OK, bench.loaded) << c.chip;
        uint8_t hw = SwDrvLogicalToHwPort(bench.device.validPortVec, 0);
        for (int b = 0; b < 32; ++b) {
            uint16_t reg = static_cast<uint16_t>(b < 16 ? 1u << b : 0xFFFFu ^ (1u << (b - 16)));
            bench.chip.answers = {reg};
            bench.chip.next = 0;
            bench.chip.ClearLog();
            uint32_t got = 0xDEAD;
            ASSERT_EQ(c.status, c.get(&bench.device, 0, &got)) << c.name << " on " << c.chip;
            if (c.status != SW_OK) {
                EXPECT_EQ(0u, bench.chip.Writes().size()) << c.name << " on " << c.chip;
                break;
            }
            EXPECT_EQ((reg >> c.first) & ((1u << c.width) - 1), got)
                << c.name << " on " << c.chip << " reg " << std::hex << reg;
            // The selector is written to the port's register 27 before the one read.
            std::vector<SmiAccess> on27;
            for (const SmiAccess& a : bench.chip.Log()) {
                if (a.reg == 27 && a.addr == bench.chip.PortAddr(hw))
                    on27.push_back(a);
            }
            ASSERT_EQ(c.selector ? 2u : 1u, on27.size()) << c.name << " on " << c.chip;
            if (c.selector) {
                EXPECT_EQ(SmiOp::Write, on27[0].op);
                EXPECT_EQ(c.selector, on27[0].value) << c.name << " on " << c.chip;
            }
            EXPECT_EQ(SmiOp::Read, on27.back().op);
        }
    }
}

TEST(SwitchStatus, FourCountsAfterOneSelector)
{
    StatusBench bench(Row(0x124));
    ASSERT_EQ(SW_OK, bench.loaded);
    uint8_t hw = SwDrvLogicalToHwPort(bench.device.validPortVec, 0);
    bench.chip.answers = {0xFE01, 0x0100, 0x01FF, 0x0A55};
    uint16_t values[4] = {};
    ASSERT_EQ(SW_OK, SwDrvPortGetReg27Counts4(&bench.device, 0, values));
    EXPECT_EQ(0x001, values[0]);
    EXPECT_EQ(0x100, values[1]);
    EXPECT_EQ(0x1FF, values[2]);
    EXPECT_EQ(0x055, values[3]);
    std::vector<SmiAccess> on27;
    for (const SmiAccess& a : bench.chip.Log()) {
        if (a.reg == 27 && a.addr == bench.chip.PortAddr(hw))
            on27.push_back(a);
    }
    ASSERT_EQ(5u, on27.size());
    EXPECT_EQ(SmiOp::Write, on27[0].op);
    EXPECT_EQ(0x0800, on27[0].value);
    // A failed selector write returns before any read.
    bench.chip.ClearLog();
    bench.chip.FailWrites(bench.chip.PortAddr(hw), 27);
    EXPECT_NE(SW_OK, SwDrvPortGetReg27Counts4(&bench.device, 0, values));
    for (const SmiAccess& a : bench.chip.Log())
        EXPECT_FALSE(a.op == SmiOp::Read && a.reg == 27);

    StatusBench other(Row(0x048));
    ASSERT_EQ(SW_OK, other.loaded);
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvPortGetReg27Counts4(&other.device, 0, values));
}

}  // namespace
