/*
 * Checks PHY access and PHY control through a loaded switch device. The path tests show how a
 * register access reaches the PHY: directly, directly with the switch's own polling paused, or
 * through global 2 registers, depending on chip, revision and the polling bit. The remaining tests
 * mostly use the Phy083 fixture, whose plain direct path keeps the write lists short, and follow
 * resets, register pages, model data and the speed, duplex and negotiation settings. Many of them
 * compare exact control words, because the driver must change its own bits and preserve the
 * others.
 */
#include "switch/driver/SwitchPhy.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "switch/driver/SwitchFrame.h"
#include "switch/driver/test/SwitchTestBench.h"

using namespace Corvane;

namespace {

// Global register 4; its bit 14 turns PHY polling on.
constexpr uint8_t kG4 = 4;

size_t Writes(const SmiChip& chip, uint8_t addr, uint8_t reg)
{
    return chip.CountAccesses(SmiOp::Write, addr, reg);
}

size_t Reads(const SmiChip& chip, uint8_t addr, uint8_t reg)
{
    return chip.CountAccesses(SmiOp::Read, addr, reg);
}

// The path of one PHY read by chip, revision and polling bit.
TEST(SwitchPhyPath, ChosenByFamilyRevisionAndPolling)
{
    // Each row names one of three paths. Pausing and the indirect path exclude each other, and a
    // row with neither reads the PHY directly without touching global 4.
    struct Case {
        const char* name;
        SmiPersonality chip;
        uint8_t cpu;
        bool polling;
        uint32_t phy;
        // The address a direct read must use. On the old layout the base is added: PHY 2 on a chip
        // at 16 answers at 18.
        uint8_t phyAddr;
        bool pauses;    // global 4 written with bit 14 clear, then set
        bool indirect;  // through global 2 registers 24 and 25
    };
    const Case cases[] = {
        {"048 rev1 polling", SmiPersonality::Chip048(1), 10, true, 2, 2, false, true},
        {"048 rev1 idle", SmiPersonality::Chip048(1), 10, false, 2, 2, false, false},
        {"048 rev0 polling", SmiPersonality::Chip048(0), 10, true, 2, 2, true, false},
        {"04A polling", SmiPersonality::Chip04A(), 10, true, 3, 3, false, true},
        {"141 aux phy", SmiPersonality::Chip141(), 5, true, 12, 12, true, false},
        {"141 port phy", SmiPersonality::Chip141(), 5, true, 2, 2, false, true},
        {"083", SmiPersonality::Chip083(), 9, true, 2, 2, false, false},
        {"065", SmiPersonality::Chip065(16), 5, true, 2, 18, false, false},
    };
    for (const Case& c : cases) {
        SwitchBench bench(c.chip);
        ASSERT_EQ(SW_OK, bench.Load(c.cpu)) << c.name;
        // Bit 0 is a marker next to the polling bit: it must survive when the driver clears and
        // sets bit 14.
        uint16_t g4 = c.polling ? 0x4001 : 0x0001;
        // Set after loading, so the driver can know this value only by reading the register at the
        // time of the access.
        bench.chip.SetGlobal(kG4, g4);
        uint16_t value = 0;
        ASSERT_EQ(SW_OK, SwDrvReadPhyReg(&bench.device, c.phy, 2, &value)) << c.name;
        EXPECT_EQ(0x0141, value) << c.name;
        const SmiChip& chip = bench.chip;
        uint8_t g = chip.GlobalAddr();
        uint8_t g2 = chip.Global2Addr();
        if (c.pauses) {
            std::vector<SmiWrite> expected = {W(g, kG4, 0x0001), W(g, kG4, 0x4001)};
            EXPECT_EQ(expected, chip.Writes()) << c.name;
            // The read came between the two writes.
            const auto& log = chip.Log();
            // 0 stands for not found yet. A pause begins by reading global 4, so its first write
            // is never at index 0.
            size_t firstWrite = 0, read = 0;
            for (size_t i = 0; i < log.size(); ++i) {
                if (log[i].op == SmiOp::Write && !firstWrite)
                    firstWrite = i;
                if (log[i].op == SmiOp::Read && log[i].addr == c.phyAddr)
                    read = i;
            }
            EXPECT_GT(read, firstWrite) << c.name;
        } else {
            EXPECT_EQ(0u, Writes(chip, g, kG4)) << c.name;
        }
        // The indirect path takes one command write and no direct read; the other two take one
        // direct read and no command.
        EXPECT_EQ(c.indirect ? 1u : 0u, Writes(chip, g2, 24)) << c.name;
        EXPECT_EQ(c.indirect ? 0u : 1u, Reads(chip, c.phyAddr, 2)) << c.name;
        EXPECT_EQ(0u, chip.PollingMarks()) << c.name;
        // Whatever the path, polling ends up as it was before the call.
        EXPECT_EQ(g4, chip.Global(kG4)) << c.name;
        bench.ExpectClean(c.name);
    }
}

TEST(SwitchPhyPath, IndirectWriteAndRefusedNumber)
{
    SwitchBench bench(SmiPersonality::Chip048(1));
    ASSERT_EQ(SW_OK, bench.Load(10));
    bench.chip.SetGlobal(kG4, 0x4000);
    ASSERT_EQ(SW_OK, SwDrvWritePhyReg(&bench.device, 1, 4, 0x01E1));
    EXPECT_EQ(0x01E1, bench.chip.PhyReg(1, 4));
    // The data must be in register 25 before the command in register 24 starts the transfer. The
    // PHY number goes in from bit 5 and the register number in the low bits: PHY 1, register 4
    // gives 0x9424.
    std::vector<SmiWrite> expected = {W(28, 25, 0x01E1), W(28, 24, 0x9400 | (1 << 5) | 4)};
    EXPECT_EQ(expected, bench.chip.Writes());
    EXPECT_EQ(0u, bench.chip.PollingMarks());
    bench.chip.ClearLog();
    uint16_t v = 0;
    EXPECT_EQ(SW_BAD_PARAM, SwDrvReadPhyReg(&bench.device, 5, 0, &v));  // not in validPhyVec
    EXPECT_TRUE(bench.chip.Log().empty());
    bench.ExpectClean();
}

// A failing PHY access still turns polling back on, and its own status is returned.
TEST(SwitchPhyPath, FailedAccessRestoresPolling)
{
    // Revision 0 takes the pausing path, so there is a polling bit to restore when the read fails.
    SwitchBench bench(SmiPersonality::Chip048(0));
    ASSERT_EQ(SW_OK, bench.Load(10));
    bench.chip.SetGlobal(kG4, 0x4000);
    bench.chip.FailReads(2, 0);
    uint16_t v = 0;
    EXPECT_EQ(SW_FAIL, SwDrvReadPhyReg(&bench.device, 2, 0, &v));
    EXPECT_EQ(0x4000, bench.chip.Global(kG4));
    bench.ExpectClean();
}

// Loads a fresh 0x083 for each test and runs the closing checks after it. With a fatal failure in
// SetUp gtest skips the test body, so the tests can rely on a loaded device.
class Phy083 : public ::testing::Test {
protected:
    Phy083() : bench(SmiPersonality::Chip083()) {}
    void SetUp() override { ASSERT_EQ(SW_OK, bench.Load(9)); }
    void TearDown() override { bench.ExpectClean(); }
    SwitchDevice* d() { return &bench.device; }
    // Dereferences the pointer straight away, so it is meant for addresses that have a PHY.
    SmiPhy& phy(uint8_t addr) { return *bench.chip.Phy(addr); }
    SwitchBench bench;
};

// Every case begins with one read of the control register. Bit 11 in that value decides whether a
// reset is requested at all.
TEST_F(Phy083, ResetWaitsForTheResetBitUnlessPoweredDown)
{
    // Powered down: the value with bit 11, no reset, no waiting.
    phy(2).resetReads = SmiChip::kForever;
    bench.chip.SetPhyReg(2, 0, 0x0800);
    ASSERT_EQ(SW_OK, SwDrvPhyReset(d(), 2, 0x1140));
    // 0x1140 with the power-down bit 0x0800 added, and without the reset bit 0x8000.
    EXPECT_EQ((std::vector<SmiWrite>{W(2, 0, 0x1940)}), bench.chip.Writes());
    EXPECT_EQ(1u, Reads(bench.chip, 2, 0));

    // A reset that never ends fails after 4096 reads.
    bench.chip.ClearLog();
    bench.chip.SetPhyReg(2, 0, 0x1140);
    // With kPhyKeepControl the value just read is written back with the reset bit: 0x1140 becomes
    // 0x9140.
    EXPECT_EQ(SW_FAIL, SwDrvPhyReset(d(), 2, kPhyKeepControl));
    EXPECT_EQ((std::vector<SmiWrite>{W(2, 0, 0x9140)}), bench.chip.Writes());
    // One read for the power-down check, then the 4096 polls.
    EXPECT_EQ(1u + 4096u, Reads(bench.chip, 2, 0));

    // One that ends on the 4096th read succeeds.
    bench.chip.ClearLog();
    // 4095 polls still see the reset bit and the last one allowed finds it clear, which pins the
    // limit from the other side.
    phy(2).resetReads = 4095;
    EXPECT_EQ(SW_OK, SwDrvPhyReset(d(), 2, 0x2100));
    EXPECT_EQ(0x2100, bench.chip.PhyReg(2, 0));
    EXPECT_EQ(1u + 4096u, Reads(bench.chip, 2, 0));
}

// The mask has one bit per register, and a set bit means the register is the same on every page,
// so no page has to be selected. Register 30 is paged by the low byte of register 29, lower
// registers by that of register 22.
TEST_F(Phy083, PagedAccessSelectsThePageUnlessCommon)
{
    bench.chip.MakePaged(3, 0x0CA2, 0);
    // Selects page 5 to place the value there, then moves away, so the read finds it only if the
    // driver selects the page again.
    bench.chip.SetPhyReg(3, 29, 5);
    bench.chip.SetPhyReg(3, 30, 0x1234);
    bench.chip.SetPhyReg(3, 29, 0xA5C3);
    uint16_t v = 0;
    ASSERT_EQ(SW_OK, SwDrvReadPagedPhyReg(d(), 3, 5, 30, ~(1u << 30), &v));
    EXPECT_EQ(0x1234, v);
    // Only the low byte is replaced, 0xC3 by 5; the high byte 0xA5 belongs to something else and
    // is kept.
    EXPECT_EQ((std::vector<SmiWrite>{W(3, 29, 0xA5C5)}), bench.chip.Writes());

    bench.chip.ClearLog();
    bench.chip.MakePaged(3, 0x0CA2, 1u << 30);
    // Page 7 is ignored for a common register, which leaves the read itself as the single access.
    ASSERT_EQ(SW_OK, SwDrvReadPagedPhyReg(d(), 3, 7, 30, 1u << 30, &v));
    EXPECT_TRUE(bench.chip.Writes().empty());
    EXPECT_EQ(1u, bench.chip.Log().size());

    // Registers below 29 use register 22's low byte.
    bench.chip.ClearLog();
    bench.chip.MakePaged(3, 0x0CA2, 0);
    bench.chip.SetPhyReg(3, 22, 0x8001);
    ASSERT_EQ(SW_OK, SwDrvWritePagedPhyReg(d(), 3, 2, 16, 0, 0x0042));
    // The page goes from 1 to 2 while bit 15 of the selector is kept, and the selection comes
    // before the data.
    EXPECT_EQ((std::vector<SmiWrite>{W(3, 22, 0x8002), W(3, 16, 0x0042)}), bench.chip.Writes());
    EXPECT_EQ(0x0042, bench.chip.PhyRegOnPage(3, 2, 16));

    // A PHY has 32 registers: register 32 is refused before any access.
    bench.chip.ClearLog();
    // The mask has 32 bits, so register 32 would have no bit in it.
    EXPECT_EQ(SW_BAD_PARAM, SwDrvReadPagedPhyReg(d(), 3, 2, 32, 0, &v));
    EXPECT_EQ(SW_BAD_PARAM, SwDrvWritePagedPhyReg(d(), 3, 2, 32, 0, 0x0042));
    EXPECT_TRUE(bench.chip.Log().empty());
}

// The model is passed in by the caller, and the rest is filled in from it and from the PHY's
// extended status in register 15.
TEST_F(Phy083, InfoByModel)
{
    struct Case {
        uint16_t model;
        // Adds the gigabit features for models that have them: 0x3000 gives kPhy1000T. 0xC000
        // gives kPhy1000X instead and takes feature bits 0-3 away.
        uint16_t extStatus;
        int status;
        // Bit n is set when register n does not depend on the page, the form the paged access
        // functions take.
        uint32_t commonRegMask;
        uint16_t features;
        uint8_t variantA;
        uint8_t variantB;
        uint8_t pagingType;
    };
    const uint16_t t = kPhy1000T;
    const Case cases[] = {
        {0x0C2, 0x3000, SW_OK, 0xFFF1FE0C, 0x8F07 | t, 2, 1, 1},
        {0x0C1, 0x3000, SW_OK, 0xFFF1FE0C, 0x8F07 | t, 3, 1, 1},
        {0x0C2, 0xC000, SW_OK, 0xFFF1FE0C, 0x8F00 | kPhy1000X, 2, 1, 1},  // bits 0-3 cleared
        {0x0D3, 0x3000, SW_OK, 0x2FF1FE0C, 0x8F07 | t, 3, 1, 1},
        {0x0D4, 0x3000, SW_OK, 0x2FF1FE0C, 0x8F07 | t, 2, 1, 1},
        {0x089, 0, SW_OK, 0xFFFFFFFF, 0x4503, 5, 0, 3},
        {0x088, 0, SW_OK, 0xFFFFFFFF, 0x4503, 1, 0, 3},
        {0x269, 0, SW_OK, 0xFFFFFFFF, 0x4503, 5, 0, 3},
        {0x260, 0, SW_OK, 0xFFFFFFFF, 0x4503, 1, 0, 3},
        {0x023, 0x3000, SW_OK, 0xFFFFFFFF, 0x8501 | t, 0, 0, 3},
        {0x022, 0x3000, SW_OK, 0xFFFFFFFF, 0x8500 | t, 0, 0, 3},
        {0x001, 0x3000, SW_OK, 0xFFFFFFFF, 0x9710 | t, 0, 3, 3},
        {0x031, 0x3000, SW_OK, 0x2040780C, 0x8F07 | t, 3, 0, 0},
        {0x091, 0x3000, SW_OK, 0x1BC0780C, 0x8F17 | t, 4, 2, 2},
        {0x0A1, 0x3000, SW_OK, 0x2040FFFF, 0x8717 | t, 4, 2, 0},
        {0x0B1, 0x3000, SW_OK, 0x2040FFFF, 0x871E | t, 4, 2, 0},
        {0x271, 0x3000, SW_OK, 0x2040FFFF, 0x871E | t, 4, 2, 0},
        {0x040, 0, SW_FAIL, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        bench.chip.SetPhyReg(1, 15, c.extStatus);
        PhyInfo info{};
        info.model = c.model;
        EXPECT_EQ(c.status, SwDrvPhyGetInfo(d(), 1, &info)) << std::hex << c.model;
        // An unknown model only has to be refused; nothing is promised about the output then.
        if (c.status != SW_OK)
            continue;
        EXPECT_EQ(c.commonRegMask, info.commonRegMask) << std::hex << c.model;
        EXPECT_EQ(c.features, info.features) << std::hex << c.model;
        EXPECT_EQ(c.variantA, info.variantA) << std::hex << c.model;
        EXPECT_EQ(c.variantB, info.variantB) << std::hex << c.model;
        EXPECT_EQ(c.pagingType, info.pagingType) << std::hex << c.model;
    }
}

// Before paged work the save turns off what would change the page and records it; the restore
// needs both values it returned.
TEST_F(Phy083, PageSaveAndRestoreByType)
{
    bench.chip.SetPhyReg(4, 22, 0x8003);
    bench.chip.SetPhyReg(4, 27, 0);
    uint32_t changed = 9;
    uint16_t page = 0;
    // Type 2 clears bit 15 of register 22 and reports the page: 0x8003 becomes 0x0003, with
    // changed 1 and page 3.
    ASSERT_EQ(SW_OK, SwDrvPhyPageSave(d(), 4, 2, &changed, &page));
    EXPECT_EQ(1u, changed);
    EXPECT_EQ(3u, page);
    EXPECT_EQ(0x0003, bench.chip.PhyReg(4, 22));
    // Stands for work on another page in between. The restore has to bring back both page 3 and
    // bit 15.
    bench.chip.SetPhyReg(4, 22, 0x0007);
    ASSERT_EQ(SW_OK, SwDrvPhyPageRestore(d(), 4, 2, changed, page));
    EXPECT_EQ(0x8003, bench.chip.PhyReg(4, 22));

    // Type 1 sets bit 9 of register 27 instead. It was clear, so changed is 1 and the restore
    // clears it again.
    ASSERT_EQ(SW_OK, SwDrvPhyPageSave(d(), 4, 1, &changed, &page));
    EXPECT_EQ(1u, changed);
    EXPECT_EQ(0x0200, bench.chip.PhyReg(4, 27));
    ASSERT_EQ(SW_OK, SwDrvPhyPageRestore(d(), 4, 1, changed, page));
    EXPECT_EQ(0, bench.chip.PhyReg(4, 27));

    bench.chip.ClearLog();
    changed = 9;
    // Type 3 has nothing to save: the call succeeds without an access and leaves the outputs
    // untouched, so changed is still 9.
    ASSERT_EQ(SW_OK, SwDrvPhyPageSave(d(), 4, 3, &changed, &page));
    EXPECT_EQ(9u, changed);
    EXPECT_TRUE(bench.chip.Log().empty());
}

// Forcing speed or duplex turns auto-negotiation off (bit 12). A speed change replaces bits 13 and
// 6, a duplex change replaces bit 8, and the other bits shown, such as loopback, stay.
TEST_F(Phy083, SpeedDuplexAndAutoNegKeepTheirBits)
{
    // Not paged (default model): speed 2 refused without a write, others reset-write.
    bench.chip.SetPhyReg(1, 0, 0x5140);  // loopback, auto-negotiation, full, bit 6
    bench.chip.ClearLog();
    // Speed 2 is a real speed this PHY cannot do and gives SW_BAD_PARAM; 3 is no speed at all and
    // gives SW_FAIL.
    EXPECT_EQ(SW_BAD_PARAM, SwDrvPhySetSpeed(d(), 1, 2));
    EXPECT_TRUE(bench.chip.Writes().empty());
    EXPECT_EQ(SW_FAIL, SwDrvPhySetSpeed(d(), 1, 3));
    ASSERT_EQ(SW_OK, SwDrvPhySetSpeed(d(), 1, 1));
    // From 0x5140, bit 13 is set and bits 12 and 6 are cleared, which leaves 0x6100. It is written
    // with the reset bit as 0xE100, and the PHY clears that bit itself.
    EXPECT_EQ(0x6100, bench.chip.PhyReg(1, 0));
    EXPECT_EQ((std::vector<SmiWrite>{W(1, 0, 0xE100)}), bench.chip.Writes());
    ASSERT_EQ(SW_OK, SwDrvPhySetSpeed(d(), 1, 0));
    EXPECT_EQ(0x4100, bench.chip.PhyReg(1, 0));

    bench.chip.SetPhyReg(1, 0, 0x3140);  // 100, auto-negotiation, full, bit 6
    ASSERT_EQ(SW_OK, SwDrvPhySetDuplex(d(), 1, 0));
    // 0x3140 loses bit 12 and bit 8, while the speed bits 13 and 6 stay.
    EXPECT_EQ(0x2040, bench.chip.PhyReg(1, 0));
    ASSERT_EQ(SW_OK, SwDrvPhySetDuplex(d(), 1, 1));
    EXPECT_EQ(0x2140, bench.chip.PhyReg(1, 0));
    ASSERT_EQ(SW_OK, SwDrvPhySetAutoNeg(d(), 1, 1));
    // Enabling auto-negotiation sets bit 12 and drops bit 6, so 0x2140 becomes 0x3100.
    EXPECT_EQ(0x3100, bench.chip.PhyReg(1, 0));
    ASSERT_EQ(SW_OK, SwDrvPhySetAutoNeg(d(), 1, 0));
    EXPECT_EQ(0x2100, bench.chip.PhyReg(1, 0));
    ASSERT_EQ(SW_OK, SwDrvPhyRestartAutoNeg(d(), 1));
    // Restarting sets bits 12 and 9 on top of 0x2100. There is no reset bit in this write.
    EXPECT_EQ(W(1, 0, 0x3300), bench.chip.Writes().back());

    // Paged: 1000 Mb/s allowed; 10 Mb/s refused without 1000BASE-T.
    bench.chip.MakePaged(2, 0x0CA2, 0xFFFFFFFF);
    bench.chip.SetPhyReg(2, 15, 0x3000);
    bench.chip.SetPhyReg(2, 0, 0x1140);
    ASSERT_EQ(SW_OK, SwDrvPhySetSpeed(d(), 2, 2));
    // 1000 Mb/s is bit 6 without bit 13, and bit 12 goes: 0x1140 becomes 0x0140.
    EXPECT_EQ(0x0140, bench.chip.PhyReg(2, 0));
    bench.chip.SetPhyReg(2, 15, 0xC000);
    EXPECT_EQ(SW_BAD_PARAM, SwDrvPhySetSpeed(d(), 2, 0));
}

// While the PHY is powered down, later changes are written without the reset bit and keep bit 11,
// so they neither wake it nor wait for it.
TEST_F(Phy083, PowerDownIsKeptByALaterResetWrite)
{
    phy(1).resetReads = SmiChip::kForever;  // a real reset would never end
    bench.chip.SetPhyReg(1, 0, 0x3100);
    ASSERT_EQ(SW_OK, SwDrvPhySetPowerDown(d(), 1, 1));
    EXPECT_EQ((std::vector<SmiWrite>{W(1, 0, 0x3900)}), bench.chip.Writes());
    bench.chip.ClearLog();
    ASSERT_EQ(SW_OK, SwDrvPhySetDuplex(d(), 1, 0));
    // 0x3900 without bits 12 and 8 is 0x2800: bit 11 is still set.
    EXPECT_EQ((std::vector<SmiWrite>{W(1, 0, 0x2800)}), bench.chip.Writes());
    ASSERT_EQ(SW_OK, SwDrvPhySetPowerDown(d(), 1, 2));  // only 1 powers down
    EXPECT_EQ(0x2000, bench.chip.PhyReg(1, 0));
}

TEST_F(Phy083, UnknownPhysAreRefused)
{
    // One off from the 0x0141 that a known PHY returns in register 2.
    phy(1).identifier1 = 0x0142;
    const uint32_t ports[] = {1, 8};  // a foreign PHY; a port without a PHY
    for (uint32_t port : ports) {
        bench.chip.ClearLog();
        EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvPhySetDuplex(d(), port, 1)) << port;
        EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvPhySetAutoNeg(d(), port, 1)) << port;
        EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvPhySetPowerDown(d(), port, 1)) << port;
        EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvPhyRestartAutoNeg(d(), port)) << port;
        EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvPhySetSpeed(d(), port, 1)) << port;
        EXPECT_TRUE(bench.chip.Writes().empty()) << port;
    }
    EXPECT_EQ(0, SwDrvPhyIsKnown(d(), 1));
    EXPECT_EQ(kPhyNoModel, SwDrvPhyGetModel(d(), 1));
    EXPECT_EQ(1, SwDrvPhyIsKnown(d(), 2));
    EXPECT_EQ(0x0C82u, SwDrvPhyGetModel(d(), 2));
    // A number out of range gives 0, the same answer as for a foreign PHY, and not an error
    // status.
    EXPECT_EQ(0, SwDrvPhyIsKnown(d(), 9));  // above maxPhyNum
}

TEST_F(Phy083, AutoNegModesOnAPhyThatIsNotPaged)
{
    bench.chip.SetPhyReg(3, 4, 0x0C01);
    const uint32_t refused[] = {1, 6, 7, 12};
    // Modes this PHY cannot advertise are refused before the advertisement register is touched.
    for (uint32_t mode : refused)
        EXPECT_EQ(SW_BAD_PARAM, SwDrvPhySetAutoNegMode(d(), 3, mode)) << mode;
    EXPECT_TRUE(bench.chip.Writes().empty());
    ASSERT_EQ(SW_OK, SwDrvPhySetAutoNegMode(d(), 3, 2));
    // Mode 2 sets bits 7 and 8 of the advertisement. Bits 0, 10 and 11 of 0x0C01 are not part of
    // the choice and stay.
    EXPECT_EQ(0x0D81, bench.chip.PhyReg(3, 4));
    EXPECT_EQ(0x3100, bench.chip.PhyReg(3, 0));
    ASSERT_EQ(SW_OK, SwDrvPhySetAutoNegAll(d(), 3));
    // Advertising everything adds bits 5 and 6, so all of bits 5-8 are set.
    EXPECT_EQ(0x0DE1, bench.chip.PhyReg(3, 4));
}

TEST_F(Phy083, AutoNegModesOnAPagedPhyRestoreThePage)
{
    bench.chip.MakePaged(3, 0x0C2, 0xFFF1FE0C);  // 0 and 4 paged
    bench.chip.SetPhyReg(3, 15, 0x3000);
    // Page 4 is selected beforehand, while the registers to change are on page 0. The driver has
    // to go there and come back.
    bench.chip.SetPhyReg(3, 22, 0x0004);
    // Bit 9 is already set, so the page save has nothing to change in register 27.
    bench.chip.SetPhyReg(3, 27, 0x0200);
    ASSERT_EQ(SW_OK, SwDrvPhySetAutoNegMode(d(), 3, 4));
    EXPECT_EQ(0x0140, bench.chip.PhyRegOnPage(3, 0, 4));
    EXPECT_EQ(0x0200, bench.chip.PhyRegOnPage(3, 0, 9));
    EXPECT_EQ(0x0004, bench.chip.PhyReg(3, 22));
    // The refusal must restore the page too, not only the successful path.
    EXPECT_EQ(SW_BAD_PARAM, SwDrvPhySetAutoNegMode(d(), 3, 12));
    EXPECT_EQ(0x0004, bench.chip.PhyReg(3, 22));
}

TEST_F(Phy083, VariantModeWithoutItsSequenceIsRefused)
{
    // Default model: variant A 1. Enabling needs a sequence the driver does not carry.
    bench.chip.SetPhyReg(2, 16, 0x8001);
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvPhySetVariantMode(d(), 2, 1));
    EXPECT_TRUE(bench.chip.Writes().empty());
    ASSERT_EQ(SW_OK, SwDrvPhySetVariantMode(d(), 2, 0));
    EXPECT_EQ(0x0001, bench.chip.PhyReg(2, 16));
    // The model is changed under a loaded device, and the next call already behaves differently,
    // so the driver reads the model on each call.
    bench.chip.Phy(2)->model = 0x0C89;  // variant 5
    ASSERT_EQ(SW_OK, SwDrvPhySetVariantMode(d(), 2, 1));
    EXPECT_EQ(0x8001, bench.chip.PhyReg(2, 16));
    uint32_t v = 0;
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvPhySetVariantField(d(), 2, 0x13));  // variant 5 has none
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvPhyGetVariantField(d(), 2, &v));
    bench.chip.Phy(2)->model = 0x0C82;
    ASSERT_EQ(SW_OK, SwDrvPhySetVariantField(d(), 2, 0x13));
    // The field is in the top bits of register 22. 0x13 is cut down to 3, which gives 0x3000.
    EXPECT_EQ(0x3000, bench.chip.PhyReg(2, 22) & 0xF000);
    ASSERT_EQ(SW_OK, SwDrvPhyGetVariantField(d(), 2, &v));
    EXPECT_EQ(3u, v);
}

// The setting is a three-bit field from bit 10 of register 9: 4 forces the role, 2 makes the
// forced role master, and 1 is the preference used in automatic mode. Forced master is therefore 4
// + 2 = 6.
TEST(SwitchPhyControl, MasterSlaveOnAGigabitPhy)
{
    SwitchBench bench(SmiPersonality::Chip048(1));
    ASSERT_EQ(SW_OK, bench.Load(10));
    bench.chip.MakePaged(1, 0x0B2, 0x2040FFFF);
    bench.chip.SetPhyReg(1, 15, 0x3000);
    const struct {
        PhyMasterSlave set;
        uint16_t field;
        PhyMasterSlave read;
    } cases[] = {
        {{1, 1}, 1, {1, 1}},
        {{1, 0}, 0, {1, 0}},
        {{0, 1}, 6, {0, 1}},
        {{0, 0}, 4, {0, 0}},
    };
    for (const auto& c : cases) {
        // Put back for each row so that the restart always appears as the same word, 0x1140 with
        // bit 9 added.
        bench.chip.SetPhyReg(1, 0, 0x1140);
        bench.chip.ClearLog();
        ASSERT_EQ(SW_OK, SwDrvPhySetMasterSlave(&bench.device, 1, &c.set));
        EXPECT_EQ(c.field, (bench.chip.PhyRegOnPage(1, 0, 9) >> 10) & 7);
        // Auto-negotiation is restarted (a bit the PHY clears again).
        const auto writes = bench.chip.Writes();
        // Counted rather than compared as a list, since register 9 and possibly page selections
        // are written as well.
        EXPECT_EQ(1, std::count(writes.begin(), writes.end(), W(1, 0, 0x1340)));
        PhyMasterSlave got{9, 9};
        ASSERT_EQ(SW_OK, SwDrvPhyGetMasterSlave(&bench.device, 1, &got));
        EXPECT_EQ(c.read.automatic, got.automatic);
        EXPECT_EQ(c.read.master, got.master);
    }
    bench.ExpectClean();

    SwitchBench old(SmiPersonality::Chip083());
    ASSERT_EQ(SW_OK, old.Load(9));
    PhyMasterSlave setting{1, 1};
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvPhySetMasterSlave(&old.device, 1, &setting));
    // The chip family decides this, before the PHY is asked anything.
    EXPECT_TRUE(old.chip.Log().empty());
    old.ExpectClean();
}

}  // namespace
