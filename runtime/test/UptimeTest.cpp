/*
 * Checks that stat and uptime text become jiffies, hundredths of a second, and that a tick count
 * splits into days, hours and minutes. The split functions take whole units out of their argument
 * and leave the remainder, so calls run from the largest unit down. One test reads the running
 * host's own values.
 */
#include "runtime/Uptime.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace Corvane;

namespace {

// A stat line whose field 22 is start; the command name holds blanks and parentheses.
std::string StatLine(const std::string& start)
{
    // The name itself contains a closing parenthesis, so the fields have to be counted from the
    // last one; S is field 3.
    std::string line = "4242 (a) b (c) S";
    for (int field = 4; field < 22; ++field)
        line += " " + std::to_string(field * 10);
    return line + " " + start + " 99 100\n";
}

TEST(UptimeTest, ProcessStartTimeIsFieldTwentyTwo)
{
    struct Case {
        std::string line;
        int expected;
    } cases[] = {
        {StatLine("987654"), 987654},       {StatLine("x12"), 0},
        {StatLine("99999999999"), INT_MAX}, {"4242 (short) S 1 2 3\n", 0},
        {"no parenthesis at all", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseStartJiffies(c.line.c_str()), c.expected) << c.line;
}

TEST(UptimeTest, UptimeIsHundredthsOfTheFirstNumber)
{
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"12345.67 54321.00\n", 1234567}, {"0.09 0.00\n", 9}, {"abc\n", 0},
        {"1e300 0\n", INT_MAX},           {"nan 0\n", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseUptimeJiffies(c.text), c.expected) << c.text;
}

TEST(UptimeTest, ReadsTheHostKernelsFiles)
{
    EXPECT_GT(GetUptimeJiffies(), 0);
    EXPECT_GT(GetProcessStartJiffies(), 0);
}

TEST(UptimeTest, SplittingTicks)
{
    int ticks = 9000000;
    EXPECT_EQ(SplitDays(ticks), 1);
    EXPECT_EQ(ticks, 360000);
    EXPECT_EQ(SplitHours(ticks), 1);
    EXPECT_EQ(ticks, 0);

    // 355234 ticks are less than the 360000 of an hour, so SplitHours gives 0 and leaves them for
    // the minutes.
    ticks = 6000 * 59 + 1234;
    EXPECT_EQ(SplitHours(ticks), 0);
    EXPECT_EQ(SplitMinutes(ticks), 59);
    EXPECT_EQ(ticks, 1234);
    EXPECT_FLOAT_EQ(JiffiesToSeconds(ticks), 12.34f);
}

}  // namespace
