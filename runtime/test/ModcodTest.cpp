#include "runtime/Modcod.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(Modcod, BitsPerSymbol)
{
    const int sizes[] = {2, 4, 8, 16, 0, 1, 3, 32, -4};
    const int bits[] = {1, 2, 3, 4, 0, 0, 0, 0, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(ModulationBitsPerSymbol(sizes[i]), bits[i]) << sizes[i];
}

TEST(Modcod, CodeRates)
{
    const double rates[8] = {1.0 / 3, 0.5, 2.0 / 3, 0.75, 0.8, 5.0 / 6, 6.0 / 7, 0.875};
    for (int block = 0; block < 3; ++block) {
        for (int k = 0; k < 8; ++k)
            EXPECT_DOUBLE_EQ(CodeRateById(23 + 8 * block + k), rates[k]) << 23 + 8 * block + k;
    }
    EXPECT_DOUBLE_EQ(CodeRateById(22), 1.0);
    EXPECT_DOUBLE_EQ(CodeRateById(47), 1.0);
    EXPECT_DOUBLE_EQ(CodeRateById(-1), 1.0);
}

TEST(Modcod, ModeAndModelLimits)
{
    EXPECT_DOUBLE_EQ(ModeLimit(0), 30.0);
    EXPECT_DOUBLE_EQ(ModeLimit(3), 700.0);
    EXPECT_DOUBLE_EQ(ModeLimit(1), 150.0);
    EXPECT_DOUBLE_EQ(ZeroRate(), 0.0);
    for (int model : {104, 105, 128, 129, 132, 133})
        EXPECT_EQ(ModelRateLimit(model), 40500) << model;
    for (int model : {0, 103, 130, 134, 146})
        EXPECT_EQ(ModelRateLimit(model), 18900) << model;
}

TEST(Modcod, FrameParameter)
{
    struct Case {
        int type, kind, expected;
    };
    const Case cases[] = {
        {0, 0, 52},  {1, 0, 32},  {2, 0, 64},   {3, 0, 1},   {0, 32, 52},
        {1, 32, 32}, {2, 32, 64}, {-1, 32, 1},  {0, 1, 128}, {5, 2, 128},
        {0, 4, 128}, {0, 8, 128}, {0, 16, 128}, {0, 3, 1},   {0, 64, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameParameter(c.type, c.kind), c.expected) << c.type << "," << c.kind;
}

TEST(Modcod, SevenBitPacking)
{
    EXPECT_EQ(PackSevenBits(1, 0x05), 0x85);
    EXPECT_EQ(PackSevenBits(0xFF, 0xFF), 0x7FFF);
    struct Case {
        uint16_t value;
        int high, low;
    };
    const Case cases[] = {
        {0x0000, 0, 0},    {0x0385, 6, 0x85},  {0x7FFF, 254, 0xFF},
        {0x8000, -256, 0}, {0xFF12, -2, 0x12},
    };
    for (const Case& c : cases) {
        int high = 99, low = 99;
        UnpackSevenBits(c.value, &high, &low);
        EXPECT_EQ(high, c.high) << std::hex << c.value;
        EXPECT_EQ(low, c.low) << std::hex << c.value;
    }
}
