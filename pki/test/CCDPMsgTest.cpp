// The CA protocol message's wire form: byte-exact examples, round trips of every kind, and
// decoding of every cut of an encoding.
#include <gtest/gtest.h>
#include <vector>

#include "pki/CCDPMsg.h"

namespace Corvane {
namespace {

// The size goes in as the buffer's capacity and comes back as the number of bytes written, so the
// returned vector holds exactly the encoding and can be compared as a whole.
std::vector<uint8_t> Encode(CCDPMsg& message)
{
    uint8_t buffer[512];
    uint32_t size = sizeof buffer;
    EXPECT_TRUE(message.Encode(buffer, &size));
    return std::vector<uint8_t>(buffer, buffer + size);
}

TEST(CCDPMsg, HelloIsTheHeaderAndThreeWords)
{
    CCDPMsg hello;
    hello.m_kind = CCDPMsg::CA_HELLO;
    hello.m_request_id = 0x01020304;
    hello.m_flags = 0x81;
    hello.m_name1 = "not coded";
    hello.m_body = "not coded";
    // The words are big-endian. After the first word come the kind (3), the request id, and the
    // one-byte flags widened to a word, 16 bytes in all. The name and body set above must leave no
    // trace here.
    std::vector<uint8_t> expected = {0, 0, 0x03, 0xB6, 0, 0, 0, 3, 1, 2, 3, 4, 0, 0, 0, 0x81};
    EXPECT_EQ(expected, Encode(hello));
}

TEST(CCDPMsg, TrustedCertWithEmptyBody)
{
    CCDPMsg message;
    message.m_kind = CCDPMsg::CA_TRUSTED_CERT;
    message.m_request_id = 7;
    message.m_flags = 1;
    message.m_name1 = "CA";
    message.m_value1 = -2;
    // "CA" is coded as its length 2, its two characters and two zero bytes that fill up the
    // four-byte word. The value -2 is a two's complement word, and the empty body is a length word
    // of 0 with nothing after it. That makes 16 + 8 + 4 + 4 = 32 bytes.
    std::vector<uint8_t> expected = {0, 0, 0x03, 0xB6, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 1,
                                     0, 0, 0, 2, 'C', 'A', 0, 0, 0xFF, 0xFF, 0xFF, 0xFE,
                                     0, 0, 0, 0};
    EXPECT_EQ(expected, Encode(message));
}

// The hello answer's four pairs in their order, every neighbour distinct.
TEST(CCDPMsg, HelloAnswerHoldsItsPairsInOrder)
{
    CCDPMsg answer;
    answer.m_kind = CCDPMsg::CA_HELLO_RSP;
    answer.m_request_id = 0x0A0B0C0D;
    answer.m_flags = 0x0F;
    answer.m_name1 = "tr";
    answer.m_value1 = 11;
    answer.m_name2 = "unt";
    answer.m_value2 = 22;
    answer.m_name3 = "crl!";
    answer.m_value3 = 33;
    answer.m_name4 = "loc";
    answer.m_value4 = -1;
    // The lengths count the text without its padding: "tr" takes two zero bytes, "unt" one, and
    // "crl!" fills its word and takes none. Each pair is thus 12 bytes, and the message 16 + 4 *
    // 12 = 64.
    const std::vector<uint8_t> expected = {
        0,    0,    0x03, 0xB6, 0,   0,   0,   4,   0x0A, 0x0B, 0x0C, 0x0D, 0,    0,    0,    0x0F,
        0,    0,    0,    2,    't', 'r', 0,   0,   0,    0,    0,    11,                           //
        0,    0,    0,    3,    'u', 'n', 't', 0,   0,    0,    0,    22,                           //
        0,    0,    0,    4,    'c', 'r', 'l', '!', 0,    0,    0,    33,                           //
        0,    0,    0,    3,    'l', 'o', 'c', 0,   0xFF, 0xFF, 0xFF, 0xFF,
    };
    EXPECT_EQ(expected, Encode(answer));
    // Decoding starts from the handwritten bytes, not from Encode's output, so a mistake made
    // alike in both directions cannot cancel itself out.
    CCDPMsg back(expected.data(), static_cast<uint32_t>(expected.size()));
    ASSERT_TRUE(back.IsDecoded());
    EXPECT_EQ(0x0A0B0C0Du, back.m_request_id);
    EXPECT_EQ(0x0F, back.m_flags);
    EXPECT_STREQ("unt", back.m_name2.Text());
    EXPECT_EQ(22, back.m_value2);
    EXPECT_STREQ("crl!", back.m_name3.Text());
    EXPECT_EQ(33, back.m_value3);
}

// Which fields each kind carries: a coded field survives the round trip, an uncoded one
// comes back empty.
TEST(CCDPMsg, EachKindCodesItsFields)
{
    // The first name and value have separate columns because kind 5 carries the name without the
    // value. The pairs column stands for names and values two to four together.
    struct Case {
        uint8_t kind;
        bool name1, value1, pairs, body;
    };
    // The rows with four times false carry the header alone; such a message must still decode,
    // with its other fields empty.
    const Case cases[] = {
        {0, true, true, false, true},    {1, true, true, false, true},
        {2, true, true, false, true},    {22, true, true, false, true},
        {4, true, true, true, false},    {5, true, false, false, false},
        {6, false, false, false, true},  {10, false, false, false, true},
        {20, false, false, false, true}, {21, false, false, false, true},
        {3, false, false, false, false}, {7, false, false, false, false},
        {8, false, false, false, false}, {40, false, false, false, false},
        {99, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        CCDPMsg out;
        out.m_kind = c.kind;
        // An id above the signed 32-bit range and flags with the top bit set show that neither is
        // changed by sign extension on the way.
        out.m_request_id = 0xFFFFFFF0u;
        out.m_flags = 0xFE;
        out.m_name1 = "n1";
        out.m_value1 = -1;
        out.m_name2 = "name two";
        out.m_value2 = 2;
        out.m_name3 = "n3";
        out.m_value3 = 3;
        out.m_name4 = "n4";
        out.m_value4 = -1;
        out.m_body = "-----BEGIN X-----";
        out.m_connection_id = 9;
        std::vector<uint8_t> bytes = Encode(out);
        CCDPMsg in(bytes.data(), static_cast<uint32_t>(bytes.size()));
        ASSERT_TRUE(in.IsDecoded());
        EXPECT_EQ(c.kind, in.m_kind);
        EXPECT_EQ(0xFFFFFFF0u, in.m_request_id);
        EXPECT_EQ(0xFE, in.m_flags);
        EXPECT_STREQ(c.name1 ? "n1" : "", in.m_name1.Text());
        EXPECT_EQ(c.value1 ? -1 : 0, in.m_value1);
        EXPECT_STREQ(c.pairs ? "name two" : "", in.m_name2.Text());
        EXPECT_EQ(c.pairs ? 3 : 0, in.m_value3);
        EXPECT_EQ(c.pairs ? -1 : 0, in.m_value4);
        EXPECT_STREQ(c.pairs ? "n4" : "", in.m_name4.Text());
        EXPECT_STREQ(c.body ? "-----BEGIN X-----" : "", in.m_body.Text());
        // The connection id is no part of the wire form: the 9 set above comes back as 0 for each
        // kind.
        EXPECT_EQ(0, in.m_connection_id);
    }
}

// Every shorter prefix of a complete message fails to decode; the whole one decodes.
TEST(CCDPMsg, EveryCutFailsToDecode)
{
    CCDPMsg out;
    out.m_kind = CCDPMsg::CA_HELLO_RSP;
    out.m_name1 = "trusted";
    out.m_name4 = "local";
    out.m_value4 = -1;
    // With both short and empty names in the message, the cuts below fall inside the header, the
    // lengths, the texts, their padding and the values.
    std::vector<uint8_t> bytes = Encode(out);
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        // The memory behind the pointer still holds the complete message, so the size handed over
        // is the only thing that tells the decoder where to stop.
        CCDPMsg in(bytes.data(), static_cast<uint32_t>(cut));
        EXPECT_FALSE(in.IsDecoded()) << cut;
    }
    CCDPMsg whole(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_TRUE(whole.IsDecoded());
    EXPECT_STREQ("local", whole.m_name4.Text());
}

}  // namespace
}  // namespace Corvane
