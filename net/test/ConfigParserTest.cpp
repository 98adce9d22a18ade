// The reader framework: which groups a prefix takes and with which index, when the walk
// stops, and the four value parsers.
#include "net/ConfigParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/Options.h"

using namespace Corvane;
using namespace Corvane::Config;

namespace {

// Records every (index, group name) it is handed; refuses the groups named in refuse.
class Recorder : public Parser {
public:
    bool ParseEntry(uint16_t index, const Group* group) override
    {
        seen.push_back(std::to_string(index) + " " + group->GetName());
        return refuse.empty() || refuse != group->GetName();
    }
    std::vector<std::string> seen;
    std::string refuse;
};

Options Parsed(const char* text)
{
    Options options;
    EXPECT_TRUE(options.Parse(text, true)) << text;
    return options;
}

struct WalkCase {
    const char* text;
    bool result;
    std::vector<std::string> seen;
};

TEST(ConfigParser, WalksMatchingGroupsInNameOrderWithTheirIndex)
{
    const WalkCase cases[] = {
        // bare group is index 1, numbered groups their number; other prefixes untouched
        {"[SAT0]\n[sat0_7]\n[ETH0]\n", true, {"1 SAT0", "7 sat0_7"}},
        // case-insensitive name order: ':' sorts before '_', "10" before "2"
        {"[sat0_2]\n[sat0_10]\n[sat0:5]\n[sat0]\n",
         true,
         {"1 sat0", "5 sat0:5", "10 sat0_10", "2 sat0_2"}},
        // index above 4095 stops the walk; groups before it were read
        {"[sat0_1]\n[sat0_4096]\n[sat0_5]\n", false, {"1 sat0_1"}},
        {"[sat0_4095]\n", true, {"4095 sat0_4095"}},
        // a number followed by other text stops the walk
        {"[sat0_12x]\n[sat0_3]\n", false, {}},
        // an empty number is index 0; a second separator ends the number
        {"[sat0_]\n", true, {"0 sat0_"}},
        {"[sat0:3:1]\n", true, {"3 sat0:3:1"}},
        // a bad separator sets false and the walk goes on; a later good group sets true
        {"[sat0x]\n[sat0y_1]\n", false, {}},
        {"[sat0_1]\n[sat0x]\n", false, {"1 sat0_1"}},
        // "_9" sorts before "x": it reads, then "x" leaves the result false
        {"[sat0x]\n[sat0_9]\n", false, {"9 sat0_9"}},
        // 4294967296 saturates in 32 bits and is refused, never read as index 0
        {"[sat0_4294967296]\n", false, {}},
        // no group of the prefix
        {"[ETH0]\n", true, {}},
    };
    for (const WalkCase& c : cases) {
        Options options = Parsed(c.text);
        Recorder recorder;
        EXPECT_EQ(c.result, recorder.Parse("sat0", &options)) << c.text;
        EXPECT_EQ(c.seen, recorder.seen) << c.text;
    }
}

TEST(ConfigParser, ALaterGoodGroupMakesTheResultTrueAgain)
{
    // '!' sorts before '_': the bad name sets false, the good group after it sets true
    Options options = Parsed("[sat0!]\n[sat0_8]\n");
    Recorder recorder;
    EXPECT_TRUE(recorder.Parse("sat0", &options));
    EXPECT_EQ(std::vector<std::string>{"8 sat0_8"}, recorder.seen);
}

TEST(ConfigParser, AFalseEntryStopsTheWalk)
{
    Options options = Parsed("[ROUTE]\n[ROUTE_1]\n[ROUTE_2]\n");
    Recorder recorder;
    recorder.refuse = "ROUTE_1";
    EXPECT_FALSE(recorder.Parse("ROUTE", &options));
    EXPECT_EQ((std::vector<std::string>{"1 ROUTE", "1 ROUTE_1"}), recorder.seen);
}

TEST(ConfigValueParsers, Booleans)
{
    struct Case {
        const char* text;
        bool result;
        bool value;  // with the output starting true
    } cases[] = {{"0", true, false}, {"1", true, true},   {"yes", false, true},
                 {"", false, true},  {"01", false, true}, {nullptr, false, true}};
    for (const Case& c : cases) {
        bool value = true;
        EXPECT_EQ(c.result, ParseBool(&value, c.text)) << (c.text ? c.text : "null");
        EXPECT_EQ(c.value, value) << (c.text ? c.text : "null");
    }
}

TEST(ConfigValueParsers, UnsignedConvertsIn32BitsAndSaturates)
{
    struct Case {
        const char* text;
        bool result;
        uint32_t value;  // the output starts at 77
    } cases[] = {
        {"0", true, 0},
        {"30000", true, 30000},
        {"", true, 0},  // an empty value reads 0
        {"  42", true, 42},
        {"+42", true, 42},
        {"-1", true, 4294967295u},
        {"4294967295", true, 4294967295u},
        {"4294967296", true, 4294967295u},  // saturates, never wraps to 0
        {"99999999999999999999", true, 4294967295u},
        {"-4294967296", true, 4294967295u},
        {"12x", false, 12},
        {"12 ", false, 12},
        {"x", false, 0},
        {" ", false, 0},
        {nullptr, false, 77},
    };
    for (const Case& c : cases) {
        uint32_t value = 77;
        EXPECT_EQ(c.result, ParseUnsigned(&value, c.text)) << (c.text ? c.text : "null");
        EXPECT_EQ(c.value, value) << (c.text ? c.text : "null");
    }
}

TEST(ConfigValueParsers, Ranges)
{
    struct Case {
        const char* text;
        bool result;
        uint32_t low, high;
    } cases[] = {
        {"80", true, 80, 80},           {"1000-2000", true, 1000, 2000},
        {"8080", true, 8080, 8080},     {"1000-2000x", false, 1000, 2000},
        {"1000+2000", false, 1000, 0},  {"1000-", true, 1000, 0},
        {"1000 -2000", false, 1000, 0}, {nullptr, false, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t low = 0, high = 0;
        EXPECT_EQ(c.result, ParseRange(&low, &high, c.text)) << (c.text ? c.text : "null");
        EXPECT_EQ(c.low, low) << (c.text ? c.text : "null");
        EXPECT_EQ(c.high, high) << (c.text ? c.text : "null");
    }
}

TEST(ConfigValueParsers, Addresses)
{
    struct Case {
        const char* text;
        bool result;
        uint32_t value;  // the output starts at 1.2.3.4
    } cases[] = {
        {"10.0.0.1", true, 0x0A000001},
        {"10.0.0.1xyz", true, 0x0A000001},
        {"255.255.255.0", true, 0xFFFFFF00},
        {"10.0.0.300", false, 0x01020304},  // a group above 255 is refused
        {"10.0..1", false, 0x01020304},
        {"10.0.0.", false, 0x01020304},
        {"239.1.1", false, 0x01020304},
        {"", false, 0x01020304},
        {nullptr, false, 0x01020304},
    };
    for (const Case& c : cases) {
        IpAddr value(0x01020304);
        EXPECT_EQ(c.result, ParseAddress(&value, c.text)) << (c.text ? c.text : "null");
        EXPECT_EQ(c.value, value.Value()) << (c.text ? c.text : "null");
    }
    // network byte order: the first number is the first byte
    IpAddr address;
    ASSERT_TRUE(ParseAddress(&address, "192.168.0.1"));
    EXPECT_EQ(192, address.Bytes()[0]);
    EXPECT_EQ(1, address.Bytes()[3]);
}

}  // namespace
