// The coded port fields and the trunk setting at their own bits: each public code stored as
// its table gives it on a chip with the two-bit fields (0x048) and as one bit on an older
// family (0x1A5), and a trunk disabled on the family that clears the trunk id first only at
// revision 0.
#include <gtest/gtest.h>

#include "switch/driver/SwitchPortCtrl.h"
#include "switch/driver/test/SwitchTestBench.h"

using namespace Corvane;

namespace {

TEST(SwitchCodedFields, EveryCodeAtItsBitsOfRegister13)
{
    struct Field {
        const char* name;
        int (*set)(SwitchDevice*, uint32_t, uint32_t);
        int (*get)(SwitchDevice*, uint32_t, uint32_t*);
        uint8_t reg, first;
    } fields[] = {
        {"Code13Bits10", SwDrvPortSetCode13Bits10, SwDrvPortGetCode13Bits10, 13, 10},
        {"Code13Bits12", SwDrvPortSetCode13Bits12, SwDrvPortGetCode13Bits12, 13, 12},
        {"Code13Bits14", SwDrvPortSetCode13Bits14, SwDrvPortGetCode13Bits14, 13, 14},
        {"Code10Bits12", SwDrvPortSetCode10Bits12, SwDrvPortGetCode10Bits12, 10, 12},
    };
    const uint16_t stored[] = {0, 3, 1, 2};  // public code 0, 1, 2, 3
    SwitchBench bench(SmiPersonality::Chip048(1));
    ASSERT_EQ(SW_OK, bench.Load(10));
    const uint32_t port = 2;  // hardware port 2
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        const uint16_t mask = static_cast<uint16_t>(3u << f.first);
        for (uint32_t code = 0; code < 4; ++code) {
            SCOPED_TRACE(code);
            bench.chip.SetPort(2, f.reg, static_cast<uint16_t>(~mask));
            EXPECT_EQ(SW_OK, f.set(&bench.device, port, code));
            EXPECT_EQ(static_cast<uint16_t>(~mask) | (stored[code] << f.first),
                      bench.chip.Port(2, f.reg));
            uint32_t out = 0xDEAD;
            EXPECT_EQ(SW_OK, f.get(&bench.device, port, &out));
            EXPECT_EQ(code, out);
        }
        EXPECT_EQ(SW_BAD_PARAM, f.set(&bench.device, port, 4));
    }
    bench.ExpectClean();
}

// On the older admitted families (0x1A5) each coded field of register 13 is one bit of port
// register 8: code 1 sets it, code 0 clears it, codes 2 and 3 are refused.
TEST(SwitchCodedFields, OlderFamiliesUseOneBitOfRegister8)
{
    struct Field {
        const char* name;
        int (*set)(SwitchDevice*, uint32_t, uint32_t);
        int (*get)(SwitchDevice*, uint32_t, uint32_t*);
        uint8_t bit;
    } fields[] = {
        {"Code13Bits10", SwDrvPortSetCode13Bits10, SwDrvPortGetCode13Bits10, 14},
        {"Code13Bits12", SwDrvPortSetCode13Bits12, SwDrvPortGetCode13Bits12, 13},
        {"Code13Bits14", SwDrvPortSetCode13Bits14, SwDrvPortGetCode13Bits14, 12},
    };
    SwitchBench bench(ChipWith(0x1A51, true, 0x3F));
    ASSERT_EQ(SW_OK, bench.Load(5));
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        const uint16_t bit = static_cast<uint16_t>(1u << f.bit);
        bench.chip.SetPort(2, 8, static_cast<uint16_t>(~bit));
        EXPECT_EQ(SW_OK, f.set(&bench.device, 2, 1));
        EXPECT_EQ(0xFFFF, bench.chip.Port(2, 8));
        uint32_t out = 0xDEAD;
        EXPECT_EQ(SW_OK, f.get(&bench.device, 2, &out));
        EXPECT_EQ(1u, out);
        EXPECT_EQ(SW_OK, f.set(&bench.device, 2, 0));
        EXPECT_EQ(static_cast<uint16_t>(~bit), bench.chip.Port(2, 8));
        EXPECT_EQ(SW_OK, f.get(&bench.device, 2, &out));
        EXPECT_EQ(0u, out);
        EXPECT_EQ(SW_BAD_PARAM, f.set(&bench.device, 2, 2));
    }
    bench.ExpectClean();
}

TEST(SwitchCodedFields, TrunkEnableIdAndDisable)
{
    struct Case {
        uint16_t identifier;  // product number << 4 | revision
        uint16_t afterDisable;
    } cases[] = {
        {0x1A40, 0xBF0F},  // family 0x4000, revision 0: the id bits 4-7 cleared first
        {0x1A42, 0xBFFF},  // revision 2: bit 14 alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.identifier);
        SwitchBench bench(ChipWith(c.identifier, true, 0x3F));
        ASSERT_EQ(SW_OK, bench.Load(5));
        bench.chip.SetPort(1, 5, 0x8000);
        EXPECT_EQ(SW_OK, SwDrvPortSetTrunk(&bench.device, 1, 1, 0xA));
        EXPECT_EQ(0xC0A0, bench.chip.Port(1, 5)) << "id in bits 4-7, bit 14 set, bit 15 kept";
        uint32_t enable = 0, id = 0;
        EXPECT_EQ(SW_OK, SwDrvPortGetTrunk(&bench.device, 1, &enable, &id));
        EXPECT_EQ(1u, enable);
        EXPECT_EQ(0xAu, id);
        bench.chip.SetPort(1, 5, 0xFFFF);
        EXPECT_EQ(SW_OK, SwDrvPortSetTrunk(&bench.device, 1, 0, 0));
        EXPECT_EQ(c.afterDisable, bench.chip.Port(1, 5));
        bench.ExpectClean();
    }
}

}  // namespace
