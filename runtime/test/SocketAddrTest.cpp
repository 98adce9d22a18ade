/*
 * Exercises socket addresses of the families INET, INET6 and UNIX in their two forms, the text
 * "FAMILY;host;port" and the raw sockaddr. Text is parsed into the raw form and printed back, raw
 * structures are copied in, and the fields are read in host order. Much of the checking concerns
 * what an address holds after a refused change, since some failures empty it and others leave it
 * as it was. The last test briefly takes over descriptor 0 of the whole process and has to give it
 * back.
 */
#include "runtime/SocketAddr.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/un.h>
#include <unistd.h>

using namespace Corvane;

namespace {

// Gives an absolute path of exactly n characters, the slash included; n must be at least 1, as n -
// 1 would wrap around for 0.
std::string Path(size_t n)
{
    std::string path = "/";
    path.append(n - 1, 'p');
    return path;
}

// Takes the port in host order. The dotted text must be a valid address, since inet_pton leaves
// the zeroed field alone otherwise.
sockaddr_in Inet(const char* dotted, uint16_t port)
{
    sockaddr_in in;
    memset(&in, 0, sizeof in);
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    inet_pton(AF_INET, dotted, &in.sin_addr);
    return in;
}

const sockaddr* Raw(const void* address)
{
    return static_cast<const sockaddr*>(address);
}

}  // namespace

TEST(SocketAddr, ParseTable)
{
    // On Linux sun_path has 108 bytes, so 107 characters and the NUL just fit and 108 characters
    // do not. The texts are named locals because a row keeps a pointer from unix107.c_str (),
    // which must stay valid while the table is used.
    const std::string path107 = Path(107);
    const std::string path108 = Path(108);
    const std::string unix107 = "UNIX;" + path107;
    const std::string unix108 = "UNIX;" + path108;
    struct Case {
        std::string text;
        int family;         // 0: the parse fails
        const char* shown;  // ToString after a successful parse
    };
    const Case cases[] = {
        {"INET;127.0.0.1;23", AF_INET, "INET;127.0.0.1;23"},
        {"INET;10.0.0.1", AF_INET, "INET;10.0.0.1;0"},
        {"INET;10.0.0.1;", 0, nullptr},
        {"INET;10.0.0.1;0x50", AF_INET, "INET;10.0.0.1;80"},
        {"INET;10.0.0.1;65535", AF_INET, "INET;10.0.0.1;65535"},
        {"INET;10.0.0.1;65536", 0, nullptr},
        {"INET;10.0.0.1;80abc", AF_INET, "INET;10.0.0.1;80"},
        // A number above 255 is refused, never cut to 0.1.1.1.
        {"INET;256.1.1.1", 0, nullptr},
        {"INET;1.1.1.999;23", 0, nullptr},
        {"INET;10.0.0;23", 0, nullptr},
        {"INET; 10.0.0.1;23", 0, nullptr},
        {"inet;10.0.0.1;23", 0, nullptr},
        {"INET6;::1;2494", AF_INET6, "INET6;::1;2494"},
        {"INET6;::ffff:10.0.0.1;0", AF_INET6, "INET6;::ffff:10.0.0.1;0"},
        {"INET6;2001:DB8::A;65535", AF_INET6, "INET6;2001:db8::a;65535"},
        {"INET6;::1", 0, nullptr},
        // The port must be a decimal number of 0 to 65535: never read as 0 or cut to 16 bits.
        {"INET6;::1;abc", 0, nullptr},
        {"INET6;::1;", 0, nullptr},
        {"INET6;::1;65536", 0, nullptr},
        {"INET6;::1;131072", 0, nullptr},
        {"INET6;::1;-1", 0, nullptr},
        {"INET6;::1;0x50", 0, nullptr},
        {"INET6;::1;80abc", 0, nullptr},
        {"INET6;::1::2;80", 0, nullptr},
        {"INET6;10.0.0.1;80", 0, nullptr},
        {"UNIX;/var/run/gps", AF_UNIX, "UNIX;/var/run/gps"},
        {"UNIX;", 0, nullptr},
        {unix107, AF_UNIX, unix107.c_str()},
        {unix108, 0, nullptr},
        {"", 0, nullptr},
        {"TCP;10.0.0.1;23", 0, nullptr},
    };
    for (const Case& c : cases) {
        // Starting from a valid address shows that a failed Parse empties the object; an object
        // empty from the start would hide it.
        SocketAddr address("INET;1.2.3.4;5");
        EXPECT_EQ(address.Parse(c.text.c_str()), c.family != 0) << c.text;
        EXPECT_EQ(address.GetFamily(), c.family) << c.text;
        EXPECT_EQ(SocketAddr::IsAddressText(c.text.c_str()),
                  c.text.rfind("INET", 0) == 0 || c.text.rfind("UNIX;", 0) == 0)
            << c.text;
        // Rows that fail have a null shown text, so they must leave the loop before the text
        // comparisons.
        if (c.family == 0) {
            EXPECT_TRUE(address.IsEmpty()) << c.text;
            EXPECT_EQ(address.GetLength(), 0u) << c.text;
            continue;
        }
        // The length follows from the family alone, so a short UNIX path has the same length as
        // one of 107 characters.
        EXPECT_EQ(static_cast<int>(address.GetLength()), SocketAddr::FamilySize(c.family));
        EXPECT_STREQ(address.ToString().Text(), c.shown) << c.text;
        // What ToString prints parses back to the same bytes.
        SocketAddr again(address.ToString().Text());
        EXPECT_TRUE(again == address) << c.text;
    }
}

TEST(SocketAddr, ParseFamilyMovesBehindThePrefix)
{
    // ParseFamily moves the caller's own pointer, and only when it knows the family. "INET4;" is
    // neither "INET;" nor "INET6;", so the pointer stays at the start.
    const char* text = "INET6;::1;1";
    EXPECT_EQ(SocketAddr::ParseFamily(&text), AF_INET6);
    EXPECT_STREQ(text, "::1;1");
    text = "UNIX;/x";
    EXPECT_EQ(SocketAddr::ParseFamily(&text), AF_UNIX);
    EXPECT_STREQ(text, "/x");
    text = "INET4;1";
    EXPECT_EQ(SocketAddr::ParseFamily(&text), 0);
    EXPECT_STREQ(text, "INET4;1");
}

TEST(SocketAddr, FieldsAreInNetworkOrder)
{
    SocketAddr address;
    ASSERT_TRUE(address.SetInet(0x0A000001u, 0x1234));
    // In the raw form bytes 2 and 3 are the port and bytes 4 to 7 the INET address, high byte
    // first on every host. Port 0x1234 is thus 0x12, 0x34, and 0x0A000001 begins with 10 and ends
    // with 1.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(address.GetSockAddr());
    EXPECT_EQ(bytes[2], 0x12);
    EXPECT_EQ(bytes[3], 0x34);
    EXPECT_EQ(bytes[4], 10);
    EXPECT_EQ(bytes[7], 1);
    uint32_t a = 0;
    uint16_t port = 0;
    ASSERT_TRUE(address.GetInet(&a, &port));
    EXPECT_EQ(a, 0x0A000001u);
    EXPECT_EQ(port, 0x1234);

    SocketAddr six("INET6;::1;2494");
    bytes = reinterpret_cast<const uint8_t*>(six.GetSockAddr());
    // 2494 is 0x09BE, so the bytes are 0x09 and 0xBE.
    EXPECT_EQ(bytes[2], 2494 >> 8);
    EXPECT_EQ(bytes[3], 2494 & 0xFF);
    EXPECT_EQ(six.GetPort(), 2494);
    EXPECT_EQ(six.GetInetAddress(), 0xFFFFFFFFu);
    EXPECT_FALSE(six.GetInet(&a, &port));
}

TEST(SocketAddr, ParsingTheSameFamilyKeepsInet6FlowAndScope)
{
    SocketAddr address("INET6;fe80::1;1");
    sockaddr_in6* in6 = reinterpret_cast<sockaddr_in6*>(address.GetSockAddr());
    // The text form shows neither flow nor scope, so they are set and read through the raw
    // structure. Both accesses use the value as stored, so byte order plays no part.
    in6->sin6_flowinfo = 0x12345;
    in6->sin6_scope_id = 3;
    ASSERT_TRUE(address.Parse("INET6;fe80::2;2"));
    in6 = reinterpret_cast<sockaddr_in6*>(address.GetSockAddr());
    EXPECT_EQ(in6->sin6_flowinfo, 0x12345u);
    EXPECT_EQ(in6->sin6_scope_id, 3u);
    EXPECT_STREQ(address.ToString().Text(), "INET6;fe80::2;2");

    // Another family starts from a zeroed buffer.
    ASSERT_TRUE(address.Parse("INET;1.2.3.4;5"));
    // The detour over INET has wiped the scope of 3, although the family is INET6 again.
    ASSERT_TRUE(address.Parse("INET6;fe80::2;2"));
    EXPECT_EQ(reinterpret_cast<sockaddr_in6*>(address.GetSockAddr())->sin6_scope_id, 0u);
}

TEST(SocketAddr, ReparsingAShorterUnixPathLeavesNoStaleBytes)
{
    // The second path is shorter than the first, so a tail of the old one could remain behind the
    // new NUL and make equal addresses compare unequal.
    SocketAddr a("UNIX;/tmp/a-long-socket-name");
    ASSERT_TRUE(a.Parse("UNIX;/tmp/b"));
    EXPECT_TRUE(a == SocketAddr("UNIX;/tmp/b"));
}

TEST(SocketAddr, CopyAssignAndSet)
{
    SocketAddr address("INET;192.168.1.2;2859");
    EXPECT_STREQ(address.ToString().Text(), "INET;192.168.1.2;2859");
    EXPECT_STREQ(SocketAddr().ToString().Text(), "");

    SocketAddr copy(address);
    EXPECT_TRUE(copy == address);
    const SocketAddr empty;
    copy = empty;  // an empty source changes nothing
    EXPECT_TRUE(copy == address);
    // Set reports the empty source as a failure but keeps the target, unlike a raw address of an
    // unknown family, which empties it.
    EXPECT_FALSE(copy.Set(empty));
    EXPECT_TRUE(copy == address);
    EXPECT_TRUE(SocketAddr() == SocketAddr());
    EXPECT_FALSE(SocketAddr() == address);

    copy = SocketAddr("UNIX;/a");
    EXPECT_EQ(copy.GetFamily(), AF_UNIX);
    // The given port replaces the 2859 of the source.
    EXPECT_TRUE(copy.Set(address, 99));
    EXPECT_STREQ(copy.ToString().Text(), "INET;192.168.1.2;99");
    EXPECT_FALSE(copy.Set(SocketAddr("UNIX;/a"), 99));  // copied, but no port to set
    EXPECT_EQ(copy.GetFamily(), AF_UNIX);

    // Changing to a known family leaves the any address with port 0; an unknown family leaves the
    // object empty.
    EXPECT_TRUE(copy.SetFamily(AF_INET6));
    EXPECT_STREQ(copy.ToString().Text(), "INET6;::;0");
    EXPECT_FALSE(copy.SetFamily(AF_PACKET));
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_TRUE(SocketAddr(AF_APPLETALK).IsEmpty());
}

TEST(SocketAddr, FromRawSockaddr)
{
    // The family field decides how the memory behind a raw pointer is read, so each structure is
    // zeroed and given its family before use.
    const sockaddr_in in = Inet("10.1.2.3", 4000);
    EXPECT_STREQ(SocketAddr(Raw(&in)).ToString().Text(), "INET;10.1.2.3;4000");
    EXPECT_STREQ(SocketAddr(Raw(&in), 5).ToString().Text(), "INET;10.1.2.3;5");
    EXPECT_STREQ(SocketAddr::ToString(Raw(&in)).Text(), "INET;10.1.2.3;4000");
    EXPECT_STREQ(SocketAddr::ToString(Raw(&in), 7).Text(), "INET;10.1.2.3;7");
    EXPECT_STREQ(SocketAddr::ToString(nullptr).Text(), "");

    sockaddr_un un;
    memset(&un, 0, sizeof un);
    un.sun_family = AF_UNIX;
    strcpy(un.sun_path, "/run/x");
    EXPECT_STREQ(SocketAddr(Raw(&un)).ToString().Text(), "UNIX;/run/x");
    // A UNIX address with a port is refused outright by the constructor, whereas Set with a port
    // copies the address and then returns false.
    EXPECT_TRUE(SocketAddr(Raw(&un), 5).IsEmpty());

    // sockaddr_storage has room for every family, and zeroed it carries family 0, which is none of
    // the three.
    sockaddr_storage unknown;
    memset(&unknown, 0, sizeof unknown);
    EXPECT_TRUE(SocketAddr(Raw(&unknown)).IsEmpty());
    unknown.ss_family = AF_PACKET;
    EXPECT_STREQ(SocketAddr::ToString(Raw(&unknown)).Text(), "");
    SocketAddr target("INET;1.1.1.1;1");
    EXPECT_FALSE(target.Set(Raw(&unknown)));
    EXPECT_TRUE(target.IsEmpty());
    // The cast makes the argument a raw address pointer, which selects that overload of Set.
    EXPECT_FALSE(target.Set(static_cast<const sockaddr*>(nullptr)));
}

TEST(SocketAddr, TextHelpers)
{
    SocketAddr address("INET6;2001:db8::1;80");
    EXPECT_STREQ(address.ToStringNoPort().Text(), "INET6;2001:db8::1");
    EXPECT_STREQ(address.HostText().Text(), "2001:db8::1");
    EXPECT_STREQ(address.ToString(81).Text(), "INET6;2001:db8::1;81");
    EXPECT_STREQ(SocketAddr("INET;10.0.0.1;2").ToStringNoPort().Text(), "INET;10.0.0.1");
    EXPECT_STREQ(SocketAddr("UNIX;/p").ToStringNoPort().Text(), "UNIX;/p");
    EXPECT_STREQ(SocketAddr("UNIX;/p").HostText().Text(), "");

    // HostTextOf writes to host only on success, so the path from the UNIX call is still there
    // after the bad INET text. For UNIX it gives the path, while HostText on an address object
    // gives an empty text.
    string host("unchanged");
    EXPECT_TRUE(SocketAddr::HostTextOf("INET;10.0.0.1;2", &host));
    EXPECT_STREQ(host.Text(), "10.0.0.1");
    EXPECT_TRUE(SocketAddr::HostTextOf("UNIX;/var/gps", &host));
    EXPECT_STREQ(host.Text(), "/var/gps");
    EXPECT_FALSE(SocketAddr::HostTextOf("INET;10.0.0.300;2", &host));
    EXPECT_STREQ(host.Text(), "/var/gps");

    EXPECT_STREQ(SocketAddr::MakeInet(0xC0A80001u, 2494).Text(), "INET;192.168.0.1;2494");
    EXPECT_STREQ(SocketAddr::LoopbackText(23).Text(), "INET;127.0.0.1;23");
    EXPECT_STREQ(SocketAddr::AnyInet6Text(23).Text(), "INET6;::;23");
    EXPECT_STREQ(SocketAddr::FromNumericHost("10.0.0.1", 80).Text(), "INET;10.0.0.1;80");
    EXPECT_STREQ(SocketAddr::FromNumericHost("::1", 80).Text(), "INET6;::1;80");
    // Only numeric hosts are taken, with the family chosen by their form; a name gives an empty
    // text and no lookup result.
    EXPECT_STREQ(SocketAddr::FromNumericHost("localhost", 80).Text(), "");
}

TEST(SocketAddr, Queries)
{
    struct Case {
        const char* text;
        bool loopback;
        bool multicast;
    };
    const Case cases[] = {
        {"INET;127.0.0.1;1", true, false},
        {"INET;127.0.0.2;1", false, false},
        {"INET;239.255.255.1;9000", false, true},
        {"INET;224.0.0.0;1", false, true},
        {"INET;240.0.0.1;1", false, false},
        {"INET;223.255.255.255;1", false, false},
        {"INET6;::1;1", true, false},
        {"INET6;::ffff:127.0.0.1;1", true, false},
        {"INET6;::2;1", false, false},
        {"INET6;ff02::1;1", false, true},
        {"UNIX;/x", false, false},
    };
    for (const Case& c : cases) {
        SocketAddr address(c.text);
        // An address that failed to parse would answer false to both queries and so satisfy the
        // rows that expect false.
        ASSERT_FALSE(address.IsEmpty()) << c.text;
        EXPECT_EQ(address.IsLoopback(), c.loopback) << c.text;
        EXPECT_EQ(address.IsMulticast(), c.multicast) << c.text;
    }
    EXPECT_FALSE(SocketAddr().IsMulticast());
    EXPECT_EQ(SocketAddr("UNIX;/x").GetPort(), 0);
    EXPECT_EQ(SocketAddr("UNIX;/x").GetInetAddress(), 0xFFFFFFFFu);
    // Multicast operations are INET only and refuse before touching the descriptor.
    EXPECT_FALSE(SocketAddr("INET6;ff02::1;1").JoinMulticastGroup(-1, string()));
    EXPECT_FALSE(SocketAddr().SetMulticastTransmitInterface(-1, string()));
    EXPECT_STREQ(SocketAddr("INET6;::1;1").InterfaceName().Text(), "");
}

// With standard input closed the helper socket gets descriptor 0, which must still work.
TEST(SocketAddr, InterfaceNameWorksOnDescriptorZero)
{
    // The name of the loopback interface depends on the host, so it is asked for first, while
    // descriptor 0 is still open, and serves as the expected value.
    const std::string expected = SocketAddr("INET;127.0.0.1;0").InterfaceName().Text();
    if (expected.empty())
        GTEST_SKIP() << "no interface answers for 127.0.0.1 here";
    // The saved copy must exist before descriptor 0 is closed, or standard input could not be
    // restored for the tests that follow.
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    ::close(0);
    // POSIX hands out the lowest free descriptor, so the next socket opened gets 0. Nothing
    // between the close and dup2 may leave the test early; the names are compared only after the
    // restore.
    const std::string name = SocketAddr("INET;127.0.0.1;0").InterfaceName().Text();
    ASSERT_EQ(0, dup2(saved, 0));
    ::close(saved);
    EXPECT_EQ(expected, name);
}
