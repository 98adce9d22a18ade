// Fuzzes the IPv6 extension-header walk. The input is an IPv6 packet; a payload length that
// claims more than the input holds is cut to what is there (the callers guarantee the packet
// is present), and the walk runs over a heap copy of exactly the packet, so any look past
// its end is caught by the sanitizer. Checks what the lookups promise: a header found lies
// inside the payload, is not an extension header, and its length reaches the payload's end;
// the typed lookups agree with the general one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "runtime/PacketHeader.h"

using namespace Corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 40)
        return 0;
    size_t payload = static_cast<size_t>((data[4] << 8) | data[5]);
    if (40 + payload > size)
        payload = size - 40 > 0xFFFF ? 0xFFFF : size - 40;
    const size_t n = 40 + payload;
    std::vector<uint8_t> packet(data, data + n);
    packet[4] = static_cast<uint8_t>(payload >> 8);
    packet[5] = static_cast<uint8_t>(payload);
    packet.shrink_to_fit();
    const uint8_t* header = packet.data();

    Check(Ipv6TotalLength(header) == static_cast<int>(n));
    int type = -1;
    int length = -1;
    const uint8_t* found = Ipv6FindTransportHeader(header, &type, &length);
    if (found) {
        Check(found >= header + 40 && found < header + n);
        Check(length == static_cast<int>(header + n - found));
        Check(!Ipv6IsExtensionHeader(type) && type != 59);
    } else {
        Check(length == 0);
    }

    int tcp_length = -1;
    const uint8_t* tcp = Ipv6FindTcpHeader(header, &tcp_length);
    Check(tcp == (type == 6 ? found : nullptr));
    Check(tcp_length == (tcp ? length : 0));
    Check(Ipv6FindUdpHeader(header) == (type == 17 ? found : nullptr));
    int icmp_length = -1;
    Check(Ipv6FindIcmpv6Header(header, &icmp_length) == (type == 58 ? found : nullptr));
    return 0;
}
