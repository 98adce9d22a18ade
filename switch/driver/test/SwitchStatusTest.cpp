#include "switch/driver/SwitchStatus.h"

#include <gtest/gtest.h>

#include "switch/driver/SwitchPhy.h"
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
