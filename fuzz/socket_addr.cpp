// Fuzzes the socket-address texts: SocketAddr::Parse and the INET address-and-port form on
// arbitrary text, and the round trips the class promises: every address that parses prints
// as a text that parses back to the same bytes; the IPv4 address and port form of
// IpAddrPortToString parses back to its numbers; and any INET or INET6 address and port
// given as raw bytes prints as a text that parses back to them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "runtime/AddressText.h"
#include "runtime/IpAddr.h"
#include "runtime/SocketAddr.h"

using namespace Corvane;

namespace {

void CheckReparses(const SocketAddr& address)
{
    SocketAddr again(address.ToString().Text());
    Check(again == address);
    string host;
    Check(SocketAddr::HostTextOf(address.ToString().Text(), &host));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);  // parsing stops at a NUL

    SocketAddr address;
    if (address.Parse(text.c_str())) {
        Check(address.GetFamily() != 0);
        Check(static_cast<int>(address.GetLength()) == SocketAddr::FamilySize(address.GetFamily()));
        Check(SocketAddr::IsAddressText(text.c_str()));
        CheckReparses(address);
        address.ToStringNoPort();
        address.HostText();
        address.IsMulticast();
        address.IsLoopback();
    } else {
        Check(address.IsEmpty() && address.GetFamily() == 0);
    }

    uint32_t ip = 0;
    uint16_t port = 0;
    if (ParseIpPort(text.c_str(), &ip, &port)) {
        uint32_t ip2 = ~ip;
        uint16_t port2 = static_cast<uint16_t>(~port);
        Check(ParseIpPort(IpAddrPortToString(ip, port).Text(), &ip2, &port2));
        Check(ip2 == ip && port2 == port);
        uint32_t quad = ~ip;
        Check(ParseDottedQuad(text.c_str(), &quad) && quad == ip);
    }

    // Raw addresses from the input bytes.
    if (size >= 18) {
        sockaddr_in6 in6;
        memset(&in6, 0, sizeof in6);
        in6.sin6_family = AF_INET6;
        memcpy(&in6.sin6_addr, data, 16);
        memcpy(&in6.sin6_port, data + 16, 2);
        SocketAddr six(reinterpret_cast<const sockaddr*>(&in6));
        CheckReparses(six);

        uint32_t value = (static_cast<uint32_t>(data[0]) << 24) |
                         (static_cast<uint32_t>(data[1]) << 16) |
                         (static_cast<uint32_t>(data[2]) << 8) | data[3];
        SocketAddr four;
        Check(four.SetInet(value, static_cast<uint16_t>((data[4] << 8) | data[5])));
        CheckReparses(four);
        Check(SocketAddr(SocketAddr::MakeInet(value, four.GetPort()).Text()) == four);
    }
    return 0;
}
