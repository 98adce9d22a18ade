#include "runtime/PacketHeader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <algorithm>
#include <vector>

using namespace Corvane;

namespace {

std::vector<uint8_t> Hex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

uint16_t Load16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

void Store16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// Packets whose checksums a packet decoder (tshark) accepted:
// UDP 192.168.1.2:2859 -> 10.0.0.1:9000, 7 data bytes (an odd count).
const char kUdp[] = "450000231234400040115cebc0a801020a0000010b2b2328000fb580736f7276696b01";
// TCP SYN 10.1.2.3:40000 -> 10.4.5.6:23 behind an IPv4 header with 4 option bytes (IHL 6).
const char kTcp[] =
    "460000300a0b4000400612af0a0102030a040506010101009c40001701020304000000006002faf0e1ca0000"
    "020405b4";
// ICMP echo request 10.0.0.1 -> 10.0.0.2 with 5 data bytes.
const char kIcmp[] = "4500002100014000400126d90a0000010a00000208008bf5424200016162636465";

}  // namespace

TEST(PacketHeader, InetChecksum)
{
    const uint8_t odd[] = {0x01, 0x02, 0x03};
    EXPECT_EQ(InetChecksum(odd, 3), 0x0402);  // 0x0102 + 0x0300
    const uint8_t carry[] = {0xFF, 0xFF, 0x00, 0x02};
    EXPECT_EQ(InetChecksum(carry, 4), 0x0002);  // end-around carry
    EXPECT_EQ(InetChecksum(odd, 0), 0);
    // Only the low 16 bits of the length count.
    EXPECT_EQ(InetChecksum(odd, 0x10003), 0x0402);
}

// The plain RFC 1071 loop: big-endian 16-bit words into a 32-bit accumulator, folded.
uint16_t ReferenceChecksum(const uint8_t* p, size_t n)
{
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < n; i += 2)
        sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
    if (i < n)
        sum += static_cast<uint32_t>(p[i]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

// Every length up to 2048 at every start offset 0-7, then long lengths up to the largest,
// over random bytes, all-ones bytes (the sum folds to 0xFFFF) and bytes that carry out of
// every word.
TEST(PacketHeader, InetChecksumMatchesPlainLoopAtEveryLengthAndOffset)
{
    const size_t kMax = 65535;
    std::vector<uint8_t> random(kMax + 8), ones(kMax + 8, 0xFF), high(kMax + 8, 0xFE);
    uint32_t state = 12345;
    for (uint8_t& b : random) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 16);
    }
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 2048; ++n)
        lengths.push_back(n);
    for (size_t n : {4095, 4096, 9000, 9001, 65471, 65534, 65535})
        lengths.push_back(n);
    for (const std::vector<uint8_t>* data : {&random, &ones, &high}) {
        for (size_t offset = 0; offset < 8; ++offset) {
            for (size_t n : lengths) {
                const uint8_t* p = data->data() + offset;
                ASSERT_EQ(InetChecksum(p, static_cast<int>(n)), ReferenceChecksum(p, n))
                    << "length " << n << " offset " << offset;
            }
        }
    }
}

TEST(PacketHeader, Ipv4HeaderChecksum)
{
    for (const char* hex : {kUdp, kTcp, kIcmp}) {
        std::vector<uint8_t> packet = Hex(hex);
        const std::vector<uint8_t> original = packet;
        const uint16_t stored = Load16(&packet[10]);
        EXPECT_TRUE(VerifyIpv4HeaderChecksum(packet.data())) << hex;
        EXPECT_EQ(ComputeIpv4HeaderChecksum(packet.data()), stored) << hex;
        EXPECT_EQ(packet, original);

        Store16(&packet[10], 0xABCD);
        EXPECT_FALSE(VerifyIpv4HeaderChecksum(packet.data()));
        EXPECT_EQ(ComputeIpv4HeaderChecksum(packet.data()), stored);
        SetIpv4HeaderChecksum(packet.data());
        EXPECT_EQ(packet, original);
    }
}

TEST(PacketHeader, TransportChecksumsOfKnownPackets)
{
    struct Case {
        const char* hex;
        int field;  // checksum offset in the transport header
        uint16_t (*compute)(const uint8_t*);
        void (*set)(uint8_t*);
        bool (*verify)(const uint8_t*);
    };
    const Case cases[] = {
        {kUdp, 6, ComputeUdpChecksum, SetUdpChecksum, VerifyUdpChecksum},
        {kTcp, 16, ComputeTcpChecksum, SetTcpChecksum, VerifyTcpChecksum},
        {kIcmp, 2, ComputeIcmpChecksum, SetIcmpChecksum, VerifyIcmpChecksum},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> packet = Hex(c.hex);
        const std::vector<uint8_t> original = packet;
        uint8_t* field = &packet[(packet[0] & 0x0F) * 4 + c.field];
        const uint16_t stored = Load16(field);

        EXPECT_TRUE(c.verify(packet.data())) << c.hex;
        EXPECT_EQ(c.compute(packet.data()), stored) << c.hex;
        EXPECT_EQ(packet, original) << "computing changed the packet";

        Store16(field, static_cast<uint16_t>(stored ^ 0x0100));
        EXPECT_FALSE(c.verify(packet.data())) << c.hex;
        c.set(packet.data());
        EXPECT_EQ(packet, original) << c.hex;

        packet.back() ^= 0x40;  // a data byte (the odd last one for UDP and ICMP)
        EXPECT_FALSE(c.verify(packet.data())) << c.hex;
    }
}

TEST(PacketHeader, UdpLengthRules)
{
    // The UDP length 2 bytes short of the IP payload: trailing bytes do not count.
    std::vector<uint8_t> packet = Hex(kUdp);
    packet.push_back(0xEE);
    packet.push_back(0xEE);
    Store16(&packet[2], static_cast<uint16_t>(packet.size()));
    SetIpv4HeaderChecksum(packet.data());
    EXPECT_EQ(CheckUdpLength(packet.data()), 2);
    EXPECT_EQ(ComputeUdpChecksum(packet.data()), 0);
    EXPECT_TRUE(VerifyUdpChecksum(packet.data()));
    packet[packet.size() - 1] = 0x11;
    EXPECT_TRUE(VerifyUdpChecksum(packet.data()));
    packet[packet.size() - 3] ^= 1;  // the last byte inside the UDP length
    EXPECT_FALSE(VerifyUdpChecksum(packet.data()));

    // A stored checksum of 0 means none was computed.
    packet = Hex(kUdp);
    Store16(&packet[26], 0);
    packet[30] ^= 0xFF;
    EXPECT_EQ(CheckUdpLength(packet.data()), 1);
    EXPECT_TRUE(VerifyUdpChecksum(packet.data()));

    // A UDP length below 8 or beyond the IP payload is refused.
    for (uint16_t length : {7, 16, 0}) {
        packet = Hex(kUdp);
        Store16(&packet[24], length);
        EXPECT_EQ(CheckUdpLength(packet.data()), 0) << length;
        EXPECT_FALSE(VerifyUdpChecksum(packet.data())) << length;
    }
}

TEST(PacketHeader, ZeroTransportChecksumIsSentAsAllOnes)
{
    // Tune the urgent pointer so that the segment's complemented sum is 0.
    std::vector<uint8_t> packet = Hex(kTcp);
    uint8_t* tcp = &packet[24];
    Store16(tcp + 16, 0);
    Store16(tcp + 18, 0);
    uint16_t sum = static_cast<uint16_t>(~ComputeTcpChecksum(packet.data()));
    Store16(tcp + 18, static_cast<uint16_t>(0xFFFF - sum));
    EXPECT_EQ(ComputeTcpChecksum(packet.data()), 0xFFFF);
    SetTcpChecksum(packet.data());
    EXPECT_EQ(Load16(tcp + 16), 0xFFFF);
    EXPECT_TRUE(VerifyTcpChecksum(packet.data()));
}

TEST(PacketHeader, CopyIpv4FixedHeaderDropsOptions)
{
    std::vector<uint8_t> packet = Hex(kTcp);  // IHL 6
    uint8_t copy[24];
    memset(copy, 0x55, sizeof copy);
    CopyIpv4FixedHeader(copy, packet.data());
    EXPECT_EQ(copy[0], 0x45);
    EXPECT_EQ(0, memcmp(copy + 1, packet.data() + 1, 19));
    EXPECT_EQ(copy[20], 0x55);
}

TEST(PacketHeader, NextIpIdentificationCountsAndWraps)
{
    EXPECT_EQ(NextIpIdentification(), 1);
    EXPECT_EQ(NextIpIdentification(), 2);
    uint16_t last = 2;
    while (last != 65535)
        last = NextIpIdentification();
    EXPECT_EQ(NextIpIdentification(), 0);
    EXPECT_EQ(NextIpIdentification(), 1);
}

namespace {

// An IPv6 packet: fixed header with next header `first`, then the given bytes as payload.
std::vector<uint8_t> Ipv6(uint8_t first, const std::vector<uint8_t>& payload)
{
    // Sized once: growing a 40-byte vector by insert trips GCC 12's -O3 array-bounds check.
    std::vector<uint8_t> packet(40 + payload.size(), 0);
    packet[0] = 0x60;
    Store16(&packet[4], static_cast<uint16_t>(payload.size()));
    packet[6] = first;
    packet[7] = 64;
    std::copy(payload.begin(), payload.end(), packet.begin() + 40);
    return packet;
}

// An extension header of the given size: next header, length byte, zero padding.
std::vector<uint8_t> Ext(uint8_t next, uint8_t length_byte, size_t size)
{
    std::vector<uint8_t> header(size, 0);
    header[0] = next;
    header[1] = length_byte;
    return header;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace

TEST(PacketHeader, Ipv6TransportLookup)
{
    const std::vector<uint8_t> tcp(20, 0xAB);
    struct Case {
        const char* what;
        std::vector<uint8_t> packet;
        int offset;  // of the transport header, -1 for none
        int type;
    };
    const Case cases[] = {
        {"TCP right behind the fixed header", Ipv6(6, tcp), 40, 6},
        {"hop-by-hop of length byte 0", Ipv6(0, Cat({Ext(6, 0, 8), tcp})), 48, 6},
        {"routing, fragment, destination options",
         Ipv6(43, Cat({Ext(44, 1, 16), Ext(60, 0, 8), Ext(17, 0, 8), tcp})), 72, 17},
        {"authentication header counts in 4-byte units", Ipv6(51, Cat({Ext(58, 1, 12), tcp})), 52,
         58},
        {"no next header", Ipv6(0, Cat({Ext(59, 0, 8), tcp})), -1, 59},
        {"extension running past the payload", Ipv6(60, Ext(6, 3, 16)), -1, 60},
        {"extension with its length byte missing", Ipv6(0, std::vector<uint8_t>(1, 6)), -1, 0},
        {"transport header exactly at the end", Ipv6(0, Ext(6, 0, 8)), -1, 6},
        {"empty payload", Ipv6(6, {}), -1, 6},
    };
    for (const Case& c : cases) {
        int type = -1;
        int length = -1;
        const uint8_t* found = Ipv6FindTransportHeader(c.packet.data(), &type, &length);
        EXPECT_EQ(type, c.type) << c.what;
        if (c.offset < 0) {
            EXPECT_EQ(found, nullptr) << c.what;
            EXPECT_EQ(length, 0) << c.what;
        } else {
            EXPECT_EQ(found, c.packet.data() + c.offset) << c.what;
            EXPECT_EQ(length, static_cast<int>(c.packet.size()) - c.offset) << c.what;
        }
        EXPECT_EQ(Ipv6TotalLength(c.packet.data()), static_cast<int>(c.packet.size()));
    }
}

TEST(PacketHeader, Ipv6LookupsByType)
{
    std::vector<uint8_t> packet = Ipv6(0, Cat({Ext(6, 0, 8), std::vector<uint8_t>(20, 0)}));
    int length = -1;
    EXPECT_EQ(Ipv6FindTcpHeader(packet.data(), &length), packet.data() + 48);
    EXPECT_EQ(length, 20);
    EXPECT_EQ(Ipv6FindUdpHeader(packet.data()), nullptr);
    length = -1;
    EXPECT_EQ(Ipv6FindIcmpv6Header(packet.data(), &length), nullptr);
    EXPECT_EQ(length, 0);

    packet[40] = 17;
    EXPECT_EQ(Ipv6FindUdpHeader(packet.data()), packet.data() + 48);
    packet[40] = 58;
    EXPECT_EQ(Ipv6FindIcmpv6Header(packet.data(), &length), packet.data() + 48);
    EXPECT_EQ(length, 20);

    for (int type : {0, 43, 44, 51, 60})
        EXPECT_TRUE(Ipv6IsExtensionHeader(type)) << type;
    for (int type : {6, 17, 58, 59, 50, 135})
        EXPECT_FALSE(Ipv6IsExtensionHeader(type)) << type;
}

TEST(PacketHeader, ArpFieldsFollowTheDeclaredLengths)
{
    const uint8_t hw[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t proto[] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    struct Case {
        uint8_t hw_len, proto_len;
        int sender_proto, target_hw, target_proto;
    };
    // Ethernet/IPv4, and odd lengths that show each offset uses both length bytes.
    for (const Case& c : {Case{6, 4, 14, 18, 24}, Case{8, 5, 16, 21, 29}}) {
        std::vector<uint8_t> packet(8 + 2 * (c.hw_len + c.proto_len) + 2, 0);
        packet[4] = c.hw_len;
        packet[5] = c.proto_len;
        ArpSetSenderHwAddr(packet.data(), hw);
        ArpSetSenderProtoAddr(packet.data(), proto);
        ArpSetTargetHwAddr(packet.data(), hw);
        ArpSetTargetProtoAddr(packet.data(), proto);
        EXPECT_EQ(0, memcmp(&packet[8], hw, c.hw_len));
        EXPECT_EQ(0, memcmp(&packet[c.sender_proto], proto, c.proto_len));
        EXPECT_EQ(0, memcmp(&packet[c.target_hw], hw, c.hw_len));
        EXPECT_EQ(0, memcmp(&packet[c.target_proto], proto, c.proto_len));
        EXPECT_EQ(packet[c.target_proto + c.proto_len], 0);  // nothing written behind
    }
}

TEST(PacketHeader, WordSum32)
{
    uint8_t data[14] = {0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34};
    // Two whole words (1 + 0xFFFFFFFF wraps to 0), the last 2 bytes left out.
    EXPECT_EQ(SumWords32(data, 10, false), 0u);
    data[3] = 0x03;
    EXPECT_EQ(SumWords32(data, 10, true), 2u);
    EXPECT_EQ(data[10], 0x00);
    EXPECT_EQ(data[13], 0x02);  // stored big-endian at offset 10
    EXPECT_TRUE(CheckWordSum32(data, 10));
    data[0] = 0x01;
    EXPECT_FALSE(CheckWordSum32(data, 10));
    data[8] = 0x99;  // in the left-out tail: no effect
    data[0] = 0x00;
    EXPECT_TRUE(CheckWordSum32(data, 10));
}

TEST(PacketHeader, Ipv6LookupWithinTheBytesAtHand)
{
    // A hop-by-hop header and then TCP; the payload length claims both, but the bytes at hand
    // may end earlier.
    std::vector<uint8_t> packet = Ipv6(0, Cat({Ext(6, 0, 8), std::vector<uint8_t>(20, 0)}));
    const int whole = static_cast<int>(packet.size());
    struct Case {
        int available;
        const uint8_t* tcp;
    };
    const Case cases[] = {
        {whole, packet.data() + 48},
        {49, packet.data() + 48},  // the TCP header's first byte is at hand
        {48, nullptr},             // it starts where the bytes end
        {47, nullptr},             // the extension header is cut
        {40, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ipv6FindTcpHeaderWithin(packet.data(), c.available), c.tcp) << c.available;
        EXPECT_EQ(Ipv6FindUdpHeaderWithin(packet.data(), c.available), nullptr) << c.available;
    }
    packet[40] = 17;
    EXPECT_EQ(Ipv6FindUdpHeaderWithin(packet.data(), whole), packet.data() + 48);
    // A payload length shorter than the bytes at hand still ends the walk.
    packet[5] = 8;
    EXPECT_EQ(Ipv6FindUdpHeaderWithin(packet.data(), whole), nullptr);
}
