// The DHCP message reader and the answer writer: where a message lies in a packet, option
// searches that never leave the message, the fit rule of answer options, and the answer's
// headers byte for byte.
#include "net/core/DhcpMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runtime/ByteOrder.h"
#include "runtime/PacketHeader.h"

using namespace Corvane;

namespace {

// Link prefix, IPv4 (IHL words), UDP to port 67 and a message of n zero bytes.
std::vector<uint8_t> PacketOf(uint32_t message_length, int ihl = 5, uint16_t port = 67)
{
    std::vector<uint8_t> packet(4 + 4 * ihl + 8 + message_length, 0);
    StoreBe16(&packet[2], 0x0800);
    packet[4] = static_cast<uint8_t>(0x40 | ihl);
    StoreBe16(&packet[6], static_cast<uint16_t>(packet.size() - 4));
    packet[13] = 17;
    StoreBe16(&packet[4 + 4 * ihl], 68);
    StoreBe16(&packet[4 + 4 * ihl + 2], port);
    return packet;
}

TEST(DhcpMessageTest, LocateNeedsBothHeadersWhole)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> packet;
        uint32_t length;  // bytes given; 0: all
        bool found;
        uint32_t message_offset;
        uint32_t message_length;
    };
    std::vector<Case> cases;
    cases.push_back({"plain", PacketOf(300), 0, true, 32, 300});
    cases.push_back({"ip options", PacketOf(300, 7), 0, true, 40, 300});
    cases.push_back({"udp header cut", PacketOf(0), 31, false, 0, 0});
    cases.push_back({"ip options cut", PacketOf(0, 7), 39, false, 0, 0});
    cases.push_back({"no message", PacketOf(0), 0, true, 32, 0});
    cases.push_back({"other port", PacketOf(300, 5, 68), 0, false, 0, 0});
    std::vector<uint8_t> v6 = PacketOf(300);
    v6[4] = 0x65;
    cases.push_back({"version 6", v6, 0, false, 0, 0});
    std::vector<uint8_t> tcp = PacketOf(300);
    tcp[13] = 6;
    cases.push_back({"tcp", tcp, 0, false, 0, 0});
    std::vector<uint8_t> ihl4 = PacketOf(300);
    ihl4[4] = 0x44;
    cases.push_back({"ihl below 5", ihl4, 0, false, 0, 0});
    std::vector<uint8_t> short_total = PacketOf(300);
    StoreBe16(&short_total[6], 20 + 8 + 100);
    cases.push_back({"total length shorter", short_total, 0, true, 32, 100});
    std::vector<uint8_t> tiny_total = PacketOf(300);
    StoreBe16(&tiny_total[6], 10);
    cases.push_back({"total length inside the headers", tiny_total, 0, true, 32, 0});
    std::vector<uint8_t> long_total = PacketOf(300);
    StoreBe16(&long_total[6], 2000);
    cases.push_back({"total length longer", long_total, 200, true, 32, 168});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dhcp::PacketView view;
        const uint32_t length = c.length ? c.length : static_cast<uint32_t>(c.packet.size());
        ASSERT_EQ(c.found, Dhcp::LocateMessage(c.packet.data(), length, 67, &view));
        if (!c.found)
            continue;
        EXPECT_EQ(c.message_offset, view.message_offset);
        EXPECT_EQ(c.message_length, view.message_length);
        EXPECT_EQ(68, view.source_port);
    }
}

TEST(DhcpMessageTest, OptionSearchStaysInsideTheMessage)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> options;
        uint8_t code;
        Dhcp::OptionResult result;
        std::vector<uint8_t> value;
    };
    const Case cases[] = {
        {"first of two", {53, 1, 3, 53, 1, 5, 255}, 53, Dhcp::OptionResult::kFound, {3}},
        {"behind pads",
         {0, 0, 50, 4, 1, 2, 3, 4, 255},
         50,
         Dhcp::OptionResult::kFound,
         {1, 2, 3, 4}},
        {"behind the end", {255, 53, 1, 3}, 53, Dhcp::OptionResult::kAbsent, {}},
        {"absent", {12, 2, 'a', 'b'}, 53, Dhcp::OptionResult::kAbsent, {}},
        {"length runs past", {54, 5, 1, 2, 3}, 54, Dhcp::OptionResult::kTruncated, {}},
        {"no length byte", {53}, 53, Dhcp::OptionResult::kTruncated, {}},
        {"another runs past", {12, 9, 1}, 53, Dhcp::OptionResult::kAbsent, {}},
        {"empty value", {53, 0, 255}, 53, Dhcp::OptionResult::kFound, {}},
        {"at the very end", {12, 1, 'x', 61, 2, 7, 8}, 61, Dhcp::OptionResult::kFound, {7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The message ends exactly with the options, in a block of its own size: a read
        // behind it is an error under the address sanitizer.
        std::vector<uint8_t> bytes(240, 0);
        bytes.insert(bytes.end(), c.options.begin(), c.options.end());
        const uint32_t length = static_cast<uint32_t>(bytes.size());
        std::unique_ptr<uint8_t[]> message(new uint8_t[length]);
        memcpy(message.get(), bytes.data(), length);
        const uint8_t* value = nullptr;
        uint8_t n = 0;
        ASSERT_EQ(c.result, Dhcp::FindOption(message.get(), length, c.code, &value, &n));
        if (c.result == Dhcp::OptionResult::kFound) {
            EXPECT_EQ(c.value, std::vector<uint8_t>(value, value + n));
        }
    }
    // A message that ends before its options has none.
    std::vector<uint8_t> short_message(240, 0);
    short_message.insert(short_message.end(), {53, 1, 1});
    const uint8_t* value = nullptr;
    uint8_t n = 0;
    EXPECT_EQ(Dhcp::OptionResult::kAbsent,
              Dhcp::FindOption(short_message.data(), 240, 53, &value, &n));
    EXPECT_EQ(Dhcp::OptionResult::kAbsent,
              Dhcp::FindOption(short_message.data(), 100, 53, &value, &n));
    // Options of a needed length: shorter ones count as absent.
    std::vector<uint8_t> message(240, 0);
    message.insert(message.end(), {50, 3, 1, 2, 3, 54, 4, 9, 9, 9, 9, 53, 0, 255});
    const uint32_t length = static_cast<uint32_t>(message.size());
    EXPECT_EQ(nullptr, Dhcp::OptionWithLength(message.data(), length, 50, 4));
    EXPECT_NE(nullptr, Dhcp::OptionWithLength(message.data(), length, 54, 4));
    EXPECT_EQ(nullptr, Dhcp::OptionWithLength(message.data(), length, 53, 1));
}

TEST(DhcpMessageTest, AnswerOptionsGoInOnlyWithRoomForTheEnd)
{
    // 308 bytes follow the cookie. An option of n data bytes takes n + 2, and one byte
    // must stay for the end option.
    struct Case {
        uint32_t first;   // data bytes of a first option
        uint32_t second;  // data bytes of a second one
        bool second_fits;
    };
    const Case cases[] = {
        {255, 48, true},   // 257 + 50 = 307, end at 307
        {255, 49, false},  // would leave no room for the end option
        {200, 103, true},
        {200, 104, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        std::vector<uint8_t> message(Dhcp::kMessageSize + 4, 0xAA);
        Dhcp::OptionWriter writer(message.data());
        std::vector<uint8_t> data(255, 7);
        ASSERT_TRUE(writer.Add(200, data.data(), c.first));
        EXPECT_EQ(c.second_fits, writer.Add(201, data.data(), c.second));
        // A one-byte option after a refused one may still fit.
        writer.Finish();
        const uint32_t end = writer.Position();
        EXPECT_LT(end, Dhcp::kMessageSize);
        EXPECT_EQ(255, message[end]);
        EXPECT_EQ(0xAA, message[Dhcp::kMessageSize]);  // nothing written behind the message
    }
    std::vector<uint8_t> message(Dhcp::kMessageSize, 0);
    Dhcp::OptionWriter writer(message.data());
    std::vector<uint8_t> big(256, 1);
    EXPECT_FALSE(writer.Add(200, big.data(), 256));
    EXPECT_TRUE(writer.AddEnd());
    EXPECT_EQ(241u, writer.Position());
}

TEST(DhcpMessageTest, AnswerHeadersAndChecksums)
{
    std::vector<uint8_t> packet(Dhcp::kPacketSize, 0);
    Dhcp::WriteAnswerHeaders(packet.data(), 0xF123, IpAddr(0xC0A80101u), IpAddr(0xFFFFFFFFu));
    const std::vector<uint8_t> expected = {
        0x01, 0x23, 0x08, 0x00,                          // VLAN 0x123 only, IPv4
        0x45, 0x00, 0x02, 0x40, 0xBA, 0xBE, 0x00, 0x00,  // 576 bytes, id 0xBABE
        0x23, 0x11, 0x00, 0x00,                          // TTL 35, UDP
        0xC0, 0xA8, 0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFF,
        0x00, 0x43, 0x00, 0x44, 0x02, 0x2C, 0x00, 0x00};
    EXPECT_EQ(expected, std::vector<uint8_t>(packet.begin(), packet.begin() + 32));
    packet[40] = 0x5A;
    Dhcp::SetChecksums(packet.data());
    EXPECT_TRUE(VerifyIpv4HeaderChecksum(packet.data() + 4));
    EXPECT_TRUE(VerifyUdpChecksum(packet.data() + 4));
    EXPECT_NE(0, LoadBe16(packet.data() + 30));
    EXPECT_TRUE(Dhcp::PacketInside(packet.data(), Dhcp::kPacketSize));
    EXPECT_FALSE(Dhcp::PacketInside(packet.data(), Dhcp::kPacketSize - 1));
    StoreBe16(packet.data() + 6, 27);  // shorter than its own headers
    EXPECT_FALSE(Dhcp::PacketInside(packet.data(), Dhcp::kPacketSize));
}

TEST(DhcpMessageTest, MessageNames)
{
    const char* names[] = {"Unknown", "DISCOVER", "OFFER",   "REQUEST", "DECLINE",
                           "ACK",     "NAK",      "RELEASE", "Unknown"};
    for (int type = 0; type <= 8; ++type)
        EXPECT_STREQ(names[type], DhcpMessageName(type)) << type;
    EXPECT_STREQ("Unknown", DhcpMessageName(-1));
}

}  // namespace
