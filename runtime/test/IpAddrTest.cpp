#include "runtime/IpAddr.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Corvane;

TEST(IpAddr, HoldsTheWireBytes)
{
    const IpAddr a(0xC0A80102u);
    EXPECT_EQ(a.Bytes()[0], 192);
    EXPECT_EQ(a.Bytes()[3], 2);
    EXPECT_EQ(a.Value(), 0xC0A80102u);
    EXPECT_STREQ(a.ToString().Text(), "192.168.1.2");

    const uint8_t unaligned[] = {0xEE, 10, 0, 0, 254};
    const IpAddr b(unaligned + 1);
    EXPECT_EQ(b.Value(), 0x0A0000FEu);
    uint8_t out[6] = {};
    b.CopyTo(out + 1);
    EXPECT_EQ(0, memcmp(out + 1, unaligned + 1, 4));

    EXPECT_STREQ(kIpAddrBroadcast.ToString().Text(), "255.255.255.255");
    EXPECT_STREQ(kIpAddrMulticastBase.ToString().Text(), "224.0.0.0");
    EXPECT_STREQ(kIpAddrAny.ToString().Text(), "0.0.0.0");
    EXPECT_STREQ(IpAddrPortToString(0x0A000001u, 65535).Text(), "10.0.0.1;65535");
}

TEST(IpAddr, ParseIpPort)
{
    struct Case {
        const char* text;
        bool ok;
        uint32_t address;
        uint16_t port;
    };
    const Case cases[] = {
        {"10.0.0.1", true, 0x0A000001u, 0},
        {"10.0.0.1;23", true, 0x0A000001u, 23},
        {"10.0.0.1;0x50", true, 0x0A000001u, 80},
        {"10.0.0.1;010", true, 0x0A000001u, 8},  // base 0: octal
        {"10.0.0.1;80abc", true, 0x0A000001u, 80},
        {"10.0.0.1;65535", true, 0x0A000001u, 65535},
        {"10.0.0.1;65536", false, 0, 0},
        {"10.0.0.1;99999999999999999999", false, 0, 0},
        {"10.0.0.1;-1", false, 0, 0},
        {"10.0.0.1;", false, 0, 0},
        {"10.0.0.1;x", false, 0, 0},
        {"10.0.0.1x", false, 0, 0},
        {"10.0.0.1 ;23", false, 0, 0},
        {"256.1.1.1;23", false, 0, 0},
        {"10.0.0;23", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t address = 0x01010101u;
        uint16_t port = 7;
        EXPECT_EQ(ParseIpPort(c.text, &address, &port), c.ok) << c.text;
        EXPECT_EQ(address, c.ok ? c.address : 0x01010101u) << c.text;
        EXPECT_EQ(port, c.ok ? c.port : 7) << c.text;
    }
}
