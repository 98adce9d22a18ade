// Packet header routines: read and rewrite raw IPv4, IPv6 and ARP headers in place inside a
// buffer. Every function takes a pointer to the first byte of the header and reads
// multi-byte fields in network byte order, whatever the host's order.
//
// Nothing here checks that a header lies inside a buffer: the caller guarantees that the
// whole packet, as the header's own length fields describe it, is present (and writable for
// the Set functions). The IPv6 lookups are the exception: they never look at or beyond the
// end of the IPv6 payload (payload length + 40), so a malformed extension chain cannot lead
// them outside the packet the header describes. The checksum functions only read, except
// the Set functions, which write the checksum field and nothing else.
//
// Checksums are the ones' complement sum of RFC 1071. A transport checksum (TCP, UDP, ICMP)
// that computes to 0 is given as 0xffff (the same value in ones' complement arithmetic; for
// UDP, 0 would mean "no checksum").
#pragma once

#include <cstdint>

namespace Corvane {

// The ones' complement sum of the data as big-endian 16-bit words (an odd last byte is the
// high byte of a final word), folded to 16 bits, not complemented. Only the low 16 bits of
// length are used.
uint16_t InetChecksum(const void* data, int length);

// IPv4 header (byte 0 low nibble: header length in words; 2-3 total length; 9 protocol;
// 10-11 header checksum; 12-15 source; 16-19 destination).
// Zeroes bytes 10-11 and stores the complemented sum of the header there.
void SetIpv4HeaderChecksum(uint8_t* header);
// The sum of the header, checksum included, is 0xffff.
bool VerifyIpv4HeaderChecksum(const uint8_t* header);
// The value SetIpv4HeaderChecksum would store; the header is not changed.
uint16_t ComputeIpv4HeaderChecksum(const uint8_t* header);

// Transport checksums of the segment behind an IPv4 header. TCP and UDP include the
// pseudo-header (source, destination, protocol, transport length); the TCP length is the
// IP payload length (total length - header length), the UDP length the UDP length field.
uint16_t ComputeTcpChecksum(const uint8_t* header);
void SetTcpChecksum(uint8_t* header);
bool VerifyTcpChecksum(const uint8_t* header);
// 0 when the UDP length field differs from the IP payload length.
uint16_t ComputeUdpChecksum(const uint8_t* header);
void SetUdpChecksum(uint8_t* header);
// False when the UDP length is below 8 or beyond the IP payload; true when the stored
// checksum is 0 (the sender computed none); otherwise the test over the UDP length.
bool VerifyUdpChecksum(const uint8_t* header);
// 1 when the UDP length equals the IP payload length, 2 when it is at least 8 and shorter
// (the payload carries trailing bytes), 0 otherwise.
int CheckUdpLength(const uint8_t* header);
// The ICMP checksum covers the whole IP payload and has no pseudo-header.
uint16_t ComputeIcmpChecksum(const uint8_t* header);
void SetIcmpChecksum(uint8_t* header);
bool VerifyIcmpChecksum(const uint8_t* header);

// Copies the first 20 bytes of an IPv4 header and sets the header-length nibble to 5
// (options dropped, version kept). For building fragments.
void CopyIpv4FixedHeader(uint8_t* destination, const uint8_t* source);

// The process-wide IPv4 identification counter: incremented, then returned (1 first; 0
// after 65535). Main thread only.
uint16_t NextIpIdentification();

// IPv6 transport lookup. The walk starts with the fixed header's next-header byte and the
// first extension header at byte 40 and steps over hop-by-hop (0), routing (43), fragment
// (44) and destination-options (60) headers of (length + 1) * 8 bytes and authentication
// headers (51) of (length + 2) * 4 bytes. 59 (no next header) ends it with nothing found;
// any other type is the transport header, found when it starts inside the payload. The
// length out is the number of bytes from that header to the end of the payload (0 when
// nothing is found).
bool Ipv6IsExtensionHeader(int type);
// Payload length + 40.
int Ipv6TotalLength(const uint8_t* header);
const uint8_t* Ipv6FindTransportHeader(const uint8_t* header, int* type, int* length);
// The same walk over a header of which only the first available bytes are at hand (at least
// the 40 of the fixed header): it also ends where those bytes end, whichever end comes first.
const uint8_t* Ipv6FindTransportHeaderWithin(const uint8_t* header, int available, int* type,
                                             int* length);
// The TCP (UDP) header found by the walk within available bytes, or null.
const uint8_t* Ipv6FindTcpHeaderWithin(const uint8_t* header, int available);
const uint8_t* Ipv6FindUdpHeaderWithin(const uint8_t* header, int available);
// The transport header when its type is TCP (6), UDP (17) or ICMPv6 (58), else null.
const uint8_t* Ipv6FindTcpHeader(const uint8_t* header, int* length);
const uint8_t* Ipv6FindUdpHeader(const uint8_t* header);
const uint8_t* Ipv6FindIcmpv6Header(const uint8_t* header, int* length);

inline uint8_t* Ipv6FindTransportHeader(uint8_t* header, int* type, int* length)
{
    return const_cast<uint8_t*>(
        Ipv6FindTransportHeader(static_cast<const uint8_t*>(header), type, length));
}
inline uint8_t* Ipv6FindTcpHeader(uint8_t* header, int* length)
{
    return const_cast<uint8_t*>(Ipv6FindTcpHeader(static_cast<const uint8_t*>(header), length));
}
inline uint8_t* Ipv6FindUdpHeader(uint8_t* header)
{
    return const_cast<uint8_t*>(Ipv6FindUdpHeader(static_cast<const uint8_t*>(header)));
}
inline uint8_t* Ipv6FindIcmpv6Header(uint8_t* header, int* length)
{
    return const_cast<uint8_t*>(Ipv6FindIcmpv6Header(static_cast<const uint8_t*>(header), length));
}

// ARP packet fields: 8 fixed bytes (hardware address length at byte 4, protocol address
// length at byte 5), then sender hardware, sender protocol, target hardware and target
// protocol addresses, each of its declared length. Each setter copies its address into
// place.
void ArpSetSenderHwAddr(uint8_t* packet, const uint8_t* address);
void ArpSetSenderProtoAddr(uint8_t* packet, const uint8_t* address);
void ArpSetTargetHwAddr(uint8_t* packet, const uint8_t* address);
void ArpSetTargetProtoAddr(uint8_t* packet, const uint8_t* address);

// The sum, modulo 2^32, of the whole big-endian 32-bit words in the first count bytes (a
// trailing part of fewer than 4 bytes is left out). With store set, the sum is written as
// a big-endian word at offset count. Protects key texts: key bytes, then their sum.
uint32_t SumWords32(uint8_t* data, int count, bool store);
// The sum over the first count bytes equals the big-endian word stored at offset count.
bool CheckWordSum32(const uint8_t* data, int count);

}  // namespace Corvane
