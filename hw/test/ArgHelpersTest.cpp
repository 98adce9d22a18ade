/*
 * Checks the argument parsers and SignExtend, mostly through tables of inputs and results,
 * including that a failed parse leaves the caller's variable as it was.
 */
#include "hw/ArgHelpers.h"

#include <gtest/gtest.h>

using namespace Corvane;

namespace {

TEST(ArgHelpersTest, ParseLongArg)
{
    struct Case {
        const char* text;
        bool ok;
        long value;
    } cases[] = {
        {"0x1F", true, 31}, {"0X1f", true, 31}, {"-12", true, -12},
        {"42", true, 42},   {"10x5", false, 0}, {"1 0x2", true, 2},
        {"abc", false, 0},  {"", false, 0},     {"0xffffffff", true, 0xffffffffL},
        {"0x", false, 0},   {"100", true, 100}, {"105", true, 105},
    };
    for (const Case& c : cases) {
        // No row expects 99, so a failed parse that wrote to the output would be noticed.
        long value = 99;
        EXPECT_EQ(c.ok, ParseLongArg(c.text, &value)) << c.text;
        EXPECT_EQ(c.ok ? c.value : 99, value) << c.text;
    }
    long value = 0;
    EXPECT_FALSE(ParseLongArg(nullptr, &value));
}

TEST(ArgHelpersTest, ParseIntFloatDouble)
{
    int i = 5;
    EXPECT_FALSE(ParseIntArg("abc", &i));
    EXPECT_EQ(5, i);
    EXPECT_TRUE(ParseIntArg("0x10", &i));
    EXPECT_EQ(16, i);
    EXPECT_TRUE(ParseIntArg("-7", &i));
    EXPECT_EQ(-7, i);
    float f = 0;
    EXPECT_TRUE(ParseFloatArg("1.5", &f));
    EXPECT_FLOAT_EQ(1.5f, f);
    EXPECT_FALSE(ParseFloatArg("x", &f));
    double d = 0;
    EXPECT_TRUE(ParseDoubleArg("-2.25", &d));
    EXPECT_DOUBLE_EQ(-2.25, d);
    EXPECT_FALSE(ParseDoubleArg("", &d));
}

TEST(ArgHelpersTest, SignExtend)
{
    // Bit number bits - 1 is the sign. With 9 bits, 0xFF has bit 8 clear and stays 255, while
    // 0x100 has it set and becomes 256 - 512 = -256. The 32-bit rows matter because shifting a
    // uint32_t by 32 is undefined in C++.
    struct Case {
        uint32_t value;
        int bits;
        int result;
    } cases[] = {
        {0x1FF, 9, -1},
        {0xFF, 9, 255},
        {0x100, 9, -256},
        {0x80, 8, -128},
        {0x7F, 8, 127},
        {0xFFFFFFFF, 32, -1},
        {0x12345678, 32, 0x12345678},
        {0x7FFFFFFF, 31, -1},
        {0x3FFFFFFF, 31, 0x3FFFFFFF},
        {1, 1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, SignExtend(c.value, c.bits)) << std::hex << c.value << " " << c.bits;
}

}  // namespace
