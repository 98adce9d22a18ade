#include "runtime/AddressText.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(AddressText, ParseDottedQuad)
{
    struct Case {
        const char* text;
        bool ok;
        uint32_t address;
    };
    const Case cases[] = {
        {"10.0.0.1", true, 0x0A000001u},
        {"192.168.0.1", true, 0xC0A80001u},
        {"255.255.255.255", true, 0xFFFFFFFFu},
        {"1.2.3.4 trailing text", true, 0x01020304u},
        {"1.2.3.4.5", true, 0x01020304u},
        {"007.08.0.1", true, 0x07080001u},  // decimal, not octal
        {"0000000000255.0.0.1", true, 0xFF000001u},
        // A number above 255 is refused, never cut to its low 8 bits.
        {"256.1.1.1", false, 0},
        {"1.1.1.300", false, 0},
        {"4294967553.0.0.1", false, 0},  // 2^32 + 257
        {"99999999999999999999.0.0.1", false, 0},
        {"10.0.0", false, 0},
        {"10.0.0.", false, 0},
        {"10..0.1", false, 0},
        {"10,0.0.1", false, 0},
        {" 10.0.0.1", false, 0},
        {"-1.0.0.1", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t out = 0xDEADBEEFu;
        EXPECT_EQ(ParseDottedQuad(c.text, &out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.address : 0xDEADBEEFu) << c.text;
    }
    uint32_t out = 7;
    EXPECT_FALSE(ParseDottedQuad(nullptr, &out));
    EXPECT_EQ(out, 7u);
}

TEST(AddressText, ScanDottedQuadMovesTheCursorOnlyOnSuccess)
{
    const char* text = "10.1.2.3x";
    const char* cursor = text;
    uint32_t address = 0;
    ASSERT_TRUE(ScanDottedQuad(&address, &cursor));
    EXPECT_EQ(address, 0x0A010203u);
    EXPECT_EQ(cursor, text + 8);  // on the x

    for (const char* bad : {"10.1.2", "10.1.2.256", "10.1.2.x"}) {
        cursor = bad;
        address = 5;
        EXPECT_FALSE(ScanDottedQuad(&address, &cursor)) << bad;
        EXPECT_EQ(cursor, bad);
        EXPECT_EQ(address, 5u);
    }
}

TEST(AddressText, Formatting)
{
    const uint32_t address = (192u << 24) + (168u << 16) + 1;
    EXPECT_STREQ(IpAddrToString(address).Text(), "192.168.0.1");
    EXPECT_STREQ(IpAddrToString(0).Text(), "0.0.0.0");
    EXPECT_STREQ(IpAddrToString(0xFFFFFFFFu).Text(), "255.255.255.255");

    const char* first = IpAddrToText(address);
    EXPECT_STREQ(first, "192.168.0.1");
    const char* second = IpAddrToText(0x0A000001u);
    EXPECT_EQ(first, second);  // one shared buffer, overwritten
    EXPECT_STREQ(second, "10.0.0.1");
}
