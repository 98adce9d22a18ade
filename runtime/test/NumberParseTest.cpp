#include "runtime/NumberParse.h"

#include <gtest/gtest.h>
#include <climits>
#include <cstring>
#include <string>

using namespace Corvane;

TEST(NumberParse, ParseDecimalAt)
{
    struct Case {
        const char* text;
        bool ok;
        int value;
        int consumed;
    };
    const Case cases[] = {
        {"12,5", true, 12, 2},
        {"7-9", true, 7, 1},
        {"  -7x", true, -7, 4},
        {"+3", true, 3, 2},
        {"010", true, 10, 3},  // base 10
        {"99999999999", true, INT_MAX, 11},
        {"-99999999999", true, INT_MIN, 12},
        {"abc", false, 0, 0},
        {"-", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        const char* cursor = c.text;
        int value = -1;
        EXPECT_EQ(ParseDecimalAt(&cursor, &value), c.ok) << c.text;
        EXPECT_EQ(cursor - c.text, c.consumed) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    int value = 0;
    const char* null_text = nullptr;
    EXPECT_FALSE(ParseDecimalAt(&null_text, &value));
    EXPECT_FALSE(ParseDecimalAt(nullptr, &value));
}

// The whole text must be the number: a console level word.
TEST(NumberParse, ParseDecimalTakesOnlyAWholeNumber)
{
    const struct {
        const char* text;
        bool ok;
        int value;
    } cases[] = {{"5", true, 5},     {"-3", true, -3}, {" 12", true, 12}, {"5x", false, 5},
                 {"loud", false, 0}, {"", false, 0},   {"7 ", false, 7}};
    for (const auto& c : cases) {
        int value = 0;
        EXPECT_EQ(c.ok, ParseDecimal(c.text, &value)) << c.text;
        EXPECT_EQ(c.value, value) << c.text;
    }
    EXPECT_FALSE(ParseDecimal(nullptr, nullptr));
}

TEST(NumberParse, ParseUnsigned32At)
{
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
        int consumed;
    };
    const Case cases[] = {
        {"80-81", true, 80, 2},
        {"0x50,", true, 80, 4},
        {"010", true, 8, 3},  // octal
        {"4294967295", true, 4294967295u, 10},
        {"4294967296", true, 4294967295u, 10},  // saturates, never wraps to 0
        {"99999999999999999999999", true, 4294967295u, 23},
        {"-1", true, 4294967295u, 2},
        {" +7", true, 7, 3},
        {"- 7", false, 0, 0},
        {"--7", false, 0, 0},
        {"x", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        const char* cursor = c.text;
        uint32_t value = 12345;
        EXPECT_EQ(ParseUnsigned32At(&cursor, &value), c.ok) << c.text;
        EXPECT_EQ(cursor - c.text, c.consumed) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(NumberParse, ParseAListOfNumbers)
{
    const char* cursor = "1,22,-3";
    int values[3];
    for (int& v : values) {
        ASSERT_TRUE(ParseDecimalAt(&cursor, &v));
        if (*cursor == ',')
            ++cursor;
    }
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 22);
    EXPECT_EQ(values[2], -3);
    EXPECT_EQ(*cursor, '\0');
}

TEST(NumberParse, FormatDecimal)
{
    EXPECT_STREQ(FormatDecimal(0).Text(), "0");
    EXPECT_STREQ(FormatDecimal(-42).Text(), "-42");
    EXPECT_STREQ(FormatDecimal(INT_MIN).Text(), "-2147483648");
}

TEST(NumberParse, HexToBytes)
{
    struct Case {
        const char* text;
        std::string bytes;
    };
    const Case cases[] = {
        {"0aFF", std::string("\x0a\xff", 2)}, {"abc", std::string("\xab\x0c", 2)},
        {"7", std::string("\x07", 1)},        {"", std::string()},
        {"zz1g", std::string("\x00\x10", 2)},  // non-digits count as 0
    };
    for (const Case& c : cases) {
        uint8_t out[8];
        memset(out, 0xEE, sizeof out);
        uint8_t* end = HexToBytes(out, c.text);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), end - out), c.bytes) << c.text;
        EXPECT_EQ(out[c.bytes.size()], 0xEE) << c.text;  // nothing written behind
    }
    uint8_t out[1] = {0xEE};
    EXPECT_EQ(HexToBytes(out, nullptr), out);  // no text: nothing written
    EXPECT_EQ(out[0], 0xEE);
}

TEST(NumberParse, ScanUnsigned32ConvertsAsA32BitStrtoul)
{
    struct Case {
        const char* text;
        int base;
        uint32_t value;
        int consumed;  // characters behind which *end points
    };
    const Case cases[] = {
        {"42", 10, 42, 2},
        {"  +42x", 10, 42, 5},
        {"-1", 10, 4294967295u, 2},
        {"4294967295", 10, 4294967295u, 10},
        {"4294967296", 10, 4294967295u, 10},  // saturates, never wraps to 0
        {"-4294967296", 10, 4294967295u, 11},
        {"99999999999999999999999", 10, 4294967295u, 23},
        {"0x10", 10, 0, 1},
        {"0x10", 0, 16, 4},
        {"010", 0, 8, 3},
        {"", 10, 0, 0},
        {"  ", 10, 0, 0},  // no digit: *end stays at the text
        {"+ 5", 10, 0, 0},
        {"--5", 10, 0, 0},
        {"x", 10, 0, 0},
    };
    for (const Case& c : cases) {
        const char* end = nullptr;
        EXPECT_EQ(c.value, ScanUnsigned32(c.text, c.base, &end)) << c.text;
        EXPECT_EQ(c.consumed, end - c.text) << c.text;
    }
    EXPECT_EQ(0u, ScanUnsigned32(nullptr, 10, nullptr));
}
