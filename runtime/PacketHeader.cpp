#include "runtime/PacketHeader.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "runtime/ByteOrder.h"

namespace Corvane {

namespace {

// The ones' complement sum does not depend on byte order (RFC 1071 section 2(B)): the bytes
// are summed as they lie in memory, as host-order words, and the folded sum is turned into
// a big-endian number once at the end. Every span summed must start on the word grid of
// the data it belongs to (an even offset).
constexpr bool kHostIsLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

inline uint32_t LoadHost32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

inline uint16_t LoadHost16(const uint8_t* p)
{
    uint16_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Swaps the two bytes on a little-endian host: a big-endian number to its host-order word
// and back.
inline uint16_t HostWord(uint16_t value)
{
    return kHostIsLittleEndian ? __builtin_bswap16(value) : value;
}

inline uint64_t LoadHost64(const uint8_t* p)
{
    uint64_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Two 64-bit lanes, added lane by lane: vector instructions where the target has them, pairs
// of scalar ones elsewhere.
typedef uint64_t Lanes __attribute__((vector_size(16)));

inline Lanes LoadLanes(const uint8_t* p)
{
    Lanes v;
    memcpy(&v, p, sizeof v);
    return v;
}

// The sums of the two 32-bit halves of each 64-bit word (33 bits at most).
inline uint64_t Halves(uint64_t v)
{
    return (v & 0xFFFFFFFFu) + (v >> 32);
}

inline Lanes Halves(Lanes v)
{
    return (v & 0xFFFFFFFFu) + (v >> 32);
}

// Adds n bytes to sum as host-order 16-bit words (an odd last byte as the first byte of a
// word). The two 32-bit halves of each 64-bit word go into 64-bit accumulators, which cannot
// overflow for any length that fits in memory and need no carry. Whole 64-byte blocks go to
// four independent accumulators (two pairs of lanes, written out because the compiler's own
// vectoriser turns the same sum into different loops depending on the code around it), so
// that no addition waits on the one before it, and each pass does enough work that the
// loop's place in the instruction cache lines no longer sets its speed: a loop of one
// 16-byte step took 1.5 times as long whenever a change elsewhere in the binary moved it
// across a 64-byte line. The one copy of the function starts on a 64-byte boundary, so that
// the loop sits at the same place in the lines in every binary.
__attribute__((noinline, aligned(64))) uint64_t Add(uint64_t sum, const uint8_t* p, size_t n)
{
    Lanes a = {0, 0};
    Lanes b = {0, 0};
    for (; n >= 64; p += 64, n -= 64) {
        a += Halves(LoadLanes(p)) + Halves(LoadLanes(p + 32));
        b += Halves(LoadLanes(p + 16)) + Halves(LoadLanes(p + 48));
    }
    Lanes ab = a + b;
    sum += ab[0] + ab[1];
    for (; n >= 8; p += 8, n -= 8)
        sum += Halves(LoadHost64(p));
    if (n >= 4) {
        sum += LoadHost32(p);
        p += 4;
        n -= 4;
    }
    if (n >= 2) {
        sum += LoadHost16(p);
        p += 2;
        n -= 2;
    }
    if (n > 0)
        sum += HostWord(static_cast<uint16_t>(p[0] << 8));
    return sum;
}

// Adds a 16-bit number given in its big-endian value (a pseudo-header field).
uint64_t AddNumber(uint64_t sum, uint16_t value)
{
    return sum + HostWord(value);
}

// The folded 16-bit sum, as a big-endian number.
uint16_t Fold(uint64_t sum)
{
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return HostWord(static_cast<uint16_t>(sum));
}

int HeaderLength(const uint8_t* ip)
{
    return (ip[0] & 0x0F) * 4;
}

// IP payload length: total length - header length (0 for a header that claims more).
int PayloadLength(const uint8_t* ip)
{
    int n = LoadBe16(ip + 2) - HeaderLength(ip);
    return n > 0 ? n : 0;
}

// The folded sum of a transport segment of n bytes behind an IPv4 header, pseudo-header
// included when pseudo is set; the checksum field at offset field counts as 0 unless
// with_stored is set. Even offsets keep the two spans on the word grid of the segment.
uint16_t TransportSum(const uint8_t* ip, int n, int field, bool pseudo, bool with_stored)
{
    const uint8_t* t = ip + HeaderLength(ip);
    uint64_t sum = 0;
    if (pseudo) {
        sum = Add(sum, ip + 12, 8);   // source and destination
        sum = AddNumber(sum, ip[9]);  // zero byte, protocol
        sum = AddNumber(sum, static_cast<uint16_t>(n & 0xFFFF));
    }
    size_t len = static_cast<size_t>(n);
    size_t f = static_cast<size_t>(field);
    if (with_stored || len < f + 2) {
        sum = Add(sum, t, len);
    } else {
        sum = Add(sum, t, f);
        sum = Add(sum, t + f + 2, len - f - 2);
    }
    return Fold(sum);
}

uint16_t Complemented(uint16_t sum)
{
    uint16_t c = static_cast<uint16_t>(~sum);
    return c == 0 ? 0xFFFF : c;
}

const int kTcpChecksum = 16;
const int kUdpChecksum = 6;
const int kIcmpChecksum = 2;

}  // namespace

uint16_t InetChecksum(const void* data, int length)
{
    size_t n = static_cast<size_t>(static_cast<unsigned>(length) & 0xFFFF);
    return Fold(Add(0, static_cast<const uint8_t*>(data), n));
}

void SetIpv4HeaderChecksum(uint8_t* header)
{
    StoreBe16(header + 10, 0);
    StoreBe16(header + 10, static_cast<uint16_t>(~InetChecksum(header, HeaderLength(header))));
}

bool VerifyIpv4HeaderChecksum(const uint8_t* header)
{
    return InetChecksum(header, HeaderLength(header)) == 0xFFFF;
}

uint16_t ComputeIpv4HeaderChecksum(const uint8_t* header)
{
    int n = HeaderLength(header);
    uint64_t sum = Add(0, header, n < 10 ? static_cast<size_t>(n) : 10);
    if (n > 12)
        sum = Add(sum, header + 12, static_cast<size_t>(n - 12));
    return static_cast<uint16_t>(~Fold(sum));
}

uint16_t ComputeTcpChecksum(const uint8_t* header)
{
    return Complemented(TransportSum(header, PayloadLength(header), kTcpChecksum, true, false));
}

void SetTcpChecksum(uint8_t* header)
{
    StoreBe16(header + HeaderLength(header) + kTcpChecksum, ComputeTcpChecksum(header));
}

bool VerifyTcpChecksum(const uint8_t* header)
{
    return TransportSum(header, PayloadLength(header), kTcpChecksum, true, true) == 0xFFFF;
}

int CheckUdpLength(const uint8_t* header)
{
    int udp = LoadBe16(header + HeaderLength(header) + 4);
    int payload = PayloadLength(header);
    if (udp == payload)
        return 1;
    if (udp >= 8 && udp < payload)
        return 2;
    return 0;
}

uint16_t ComputeUdpChecksum(const uint8_t* header)
{
    int udp = LoadBe16(header + HeaderLength(header) + 4);
    if (udp != PayloadLength(header))
        return 0;
    return Complemented(TransportSum(header, udp, kUdpChecksum, true, false));
}

void SetUdpChecksum(uint8_t* header)
{
    StoreBe16(header + HeaderLength(header) + kUdpChecksum, ComputeUdpChecksum(header));
}

bool VerifyUdpChecksum(const uint8_t* header)
{
    const uint8_t* udp = header + HeaderLength(header);
    int len = LoadBe16(udp + 4);
    if (len < 8 || len > PayloadLength(header))
        return false;
    if (LoadBe16(udp + kUdpChecksum) == 0)
        return true;
    return TransportSum(header, len, kUdpChecksum, true, true) == 0xFFFF;
}

uint16_t ComputeIcmpChecksum(const uint8_t* header)
{
    return Complemented(TransportSum(header, PayloadLength(header), kIcmpChecksum, false, false));
}

void SetIcmpChecksum(uint8_t* header)
{
    StoreBe16(header + HeaderLength(header) + kIcmpChecksum, ComputeIcmpChecksum(header));
}

bool VerifyIcmpChecksum(const uint8_t* header)
{
    return TransportSum(header, PayloadLength(header), kIcmpChecksum, false, true) == 0xFFFF;
}

void CopyIpv4FixedHeader(uint8_t* destination, const uint8_t* source)
{
    memmove(destination, source, 20);
    destination[0] = static_cast<uint8_t>((destination[0] & 0xF0) | 5);
}

uint16_t NextIpIdentification()
{
    static uint16_t s_identification = 0;
    return ++s_identification;
}

bool Ipv6IsExtensionHeader(int type)
{
    return type == 0 || type == 43 || type == 44 || type == 51 || type == 60;
}

int Ipv6TotalLength(const uint8_t* header)
{
    return LoadBe16(header + 4) + 40;
}

const uint8_t* Ipv6FindTransportHeader(const uint8_t* header, int* type, int* length)
{
    return Ipv6FindTransportHeaderWithin(header, INT_MAX, type, length);
}

const uint8_t* Ipv6FindTransportHeaderWithin(const uint8_t* header, int available, int* type,
                                             int* length)
{
    const int end = std::min(Ipv6TotalLength(header), available);
    int next = header[6];
    int offset = 40;
    const uint8_t* found = nullptr;
    int left = 0;
    for (;;) {
        if (next == 59)
            break;
        // A header must start inside the payload; an extension header needs its two
        // leading bytes and its whole size there too.
        if (offset >= end)
            break;
        if (!Ipv6IsExtensionHeader(next)) {
            found = header + offset;
            left = end - offset;
            break;
        }
        if (end - offset < 2)
            break;
        const uint8_t* ext = header + offset;
        int size = next == 51 ? (ext[1] + 2) * 4 : (ext[1] + 1) * 8;
        if (size > end - offset)
            break;
        next = ext[0];
        offset += size;
    }
    if (type)
        *type = next;
    if (length)
        *length = left;
    return found;
}

namespace {

const uint8_t* FindOfType(const uint8_t* header, int wanted, int* length, int available = INT_MAX)
{
    int type = 0;
    int left = 0;
    const uint8_t* found = Ipv6FindTransportHeaderWithin(header, available, &type, &left);
    if (!found || type != wanted) {
        found = nullptr;
        left = 0;
    }
    if (length)
        *length = left;
    return found;
}

}  // namespace

const uint8_t* Ipv6FindTcpHeader(const uint8_t* header, int* length)
{
    return FindOfType(header, 6, length);
}

const uint8_t* Ipv6FindUdpHeader(const uint8_t* header)
{
    return FindOfType(header, 17, nullptr);
}

const uint8_t* Ipv6FindTcpHeaderWithin(const uint8_t* header, int available)
{
    return FindOfType(header, 6, nullptr, available);
}

const uint8_t* Ipv6FindUdpHeaderWithin(const uint8_t* header, int available)
{
    return FindOfType(header, 17, nullptr, available);
}

const uint8_t* Ipv6FindIcmpv6Header(const uint8_t* header, int* length)
{
    return FindOfType(header, 58, length);
}

void ArpSetSenderHwAddr(uint8_t* packet, const uint8_t* address)
{
    memcpy(packet + 8, address, packet[4]);
}

void ArpSetSenderProtoAddr(uint8_t* packet, const uint8_t* address)
{
    memcpy(packet + 8 + packet[4], address, packet[5]);
}

void ArpSetTargetHwAddr(uint8_t* packet, const uint8_t* address)
{
    memcpy(packet + 8 + packet[4] + packet[5], address, packet[4]);
}

void ArpSetTargetProtoAddr(uint8_t* packet, const uint8_t* address)
{
    memcpy(packet + 8 + 2 * packet[4] + packet[5], address, packet[5]);
}

namespace {

uint32_t WordSum(const uint8_t* data, int count)
{
    uint32_t sum = 0;
    for (int i = 0; i + 4 <= count; i += 4)
        sum += LoadBe32(data + i);
    return sum;
}

}  // namespace

uint32_t SumWords32(uint8_t* data, int count, bool store)
{
    uint32_t sum = WordSum(data, count);
    if (store && count >= 0)
        StoreBe32(data + count, sum);
    return sum;
}

bool CheckWordSum32(const uint8_t* data, int count)
{
    return count >= 0 && WordSum(data, count) == LoadBe32(data + count);
}

}  // namespace Corvane
