#include "runtime/Radix64.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

using namespace Corvane;

namespace {

std::string Encode(const std::vector<unsigned char>& bytes)
{
    std::vector<char> out(Radix64EncodedSize(bytes.size()) + 1, '#');
    EXPECT_TRUE(Radix64Encode(out.data(), bytes.data(), out.size(), bytes.size()));
    return std::string(out.data());
}

std::vector<unsigned char> Decode(const std::string& text)
{
    std::vector<unsigned char> out(Radix64DecodedSize(text.size()));
    EXPECT_TRUE(Radix64Decode(out.data(), text.c_str(), out.size(), 0)) << text;
    return out;
}

}  // namespace

TEST(Radix64, KnownTextsAndRoundTrip)
{
    struct Case {
        std::vector<unsigned char> bytes;
        const char* text;
    };
    const Case cases[] = {
        {{'a', 'b', 'c'}, "MK7X"},
        {{0xAB}, "0f"},
        {{'a', 'b'}, "43W"},
        {{}, ""},
        {{0x00, 0x00, 0x00}, "...."},
        {{0xFF, 0xFF, 0xFF, 0xFF}, "1zzzzz"},  // 32 bits behind 4 zero bits
        {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}, "./.UA2/EM5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Radix64EncodedSize(c.bytes.size()), strlen(c.text));
        EXPECT_EQ(Encode(c.bytes), c.text);
        EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
    }
}

TEST(Radix64, Sizes)
{
    const size_t encoded[] = {0, 2, 3, 4, 6, 7, 8, 10};
    for (size_t n = 0; n < 8; ++n)
        EXPECT_EQ(Radix64EncodedSize(n), encoded[n]) << n;
    const size_t decoded[] = {0, 0, 1, 2, 3, 3, 4, 5, 6};
    for (size_t c = 0; c < 9; ++c)
        EXPECT_EQ(Radix64DecodedSize(c), decoded[c]) << c;
    EXPECT_EQ(Radix64DecodedSize(Radix64EncodedSize(1000001)), 1000001u);
}

TEST(Radix64, EncodeNeedsRoomForTheNul)
{
    const char abc[] = "abc";
    char out[5];
    memset(out, '#', sizeof out);
    EXPECT_FALSE(Radix64Encode(out, abc, 4, 3));
    EXPECT_EQ(out[0], '#');  // nothing written
    EXPECT_TRUE(Radix64Encode(out, abc, 5, 3));
    EXPECT_STREQ(out, "MK7X");
}

TEST(Radix64, DecodeRefusesBadInput)
{
    unsigned char out[8];
    EXPECT_FALSE(Radix64Decode(out, "MK-X", sizeof out, 0));
    EXPECT_FALSE(Radix64Decode(out, "MK7X", 2, 0));  // needs 3 bytes
    EXPECT_TRUE(Radix64Decode(out, "MK7X", 3, 0));
    EXPECT_FALSE(Radix64Decode(out, nullptr, sizeof out, 0));
    // An explicit length reads exactly that many characters, a NUL among them is refused.
    EXPECT_TRUE(Radix64Decode(out, "MK7X-", sizeof out, 4));
    EXPECT_EQ(memcmp(out, "abc", 3), 0);
    EXPECT_FALSE(Radix64Decode(out, "MK\0X", sizeof out, 4));
}

TEST(Radix64, DecodeDropsTheSurplusLeadingBits)
{
    // "0f" and "Kf" differ only in the 4 leading bits that carry no data.
    unsigned char a = 0, b = 0;
    ASSERT_TRUE(Radix64Decode(&a, "0f", 1, 0));
    ASSERT_TRUE(Radix64Decode(&b, "Kf", 1, 0));
    EXPECT_EQ(a, 0xAB);
    EXPECT_EQ(b, 0xAB);
    // A single character carries no whole byte.
    EXPECT_TRUE(Radix64Decode(nullptr, "z", 0, 0));
}

namespace {

const char kAlphabetForTest[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Bit-by-bit reference: the text as one big-endian bit string, surplus leading bits dropped.
std::vector<unsigned char> ReferenceDecode(const std::string& text)
{
    std::vector<int> bits;
    for (char ch : text) {
        int v = static_cast<int>(strchr(kAlphabetForTest, ch) - kAlphabetForTest);
        for (int b = 5; b >= 0; --b)
            bits.push_back((v >> b) & 1);
    }
    size_t bytes = bits.size() / 8;
    size_t skip = bits.size() - bytes * 8;
    std::vector<unsigned char> out(bytes, 0);
    for (size_t i = 0; i < bytes * 8; ++i)
        out[i / 8] = static_cast<unsigned char>(out[i / 8] << 1 | bits[skip + i]);
    return out;
}

}  // namespace

// Every length up to 300 bytes and every text length up to 400 characters (surplus bits set
// too) against the bit-by-bit reference; encode then decode gives the bytes back.
TEST(Radix64, MatchesBitwiseReferenceAtEveryLength)
{
    uint32_t state = 7;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (size_t n = 0; n <= 300; ++n) {
        std::vector<unsigned char> bytes(n);
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(next());
        std::string text = Encode(bytes);
        ASSERT_EQ(ReferenceDecode(text), bytes) << n;
        ASSERT_EQ(Decode(text), bytes) << n;
    }
    for (size_t c = 1; c <= 400; ++c) {
        std::string text;
        for (size_t i = 0; i < c; ++i)
            text += kAlphabetForTest[next() % 64];
        ASSERT_EQ(Decode(text), ReferenceDecode(text)) << text;
        // A character outside the alphabet anywhere is refused.
        std::string bad = text;
        bad[next() % c] = '-';
        std::vector<unsigned char> out(Radix64DecodedSize(c) + 1);
        EXPECT_FALSE(Radix64Decode(out.data(), bad.c_str(), out.size(), 0)) << bad;
    }
}
