#include "runtime/Base32.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

using namespace Corvane;

TEST(Base32, KnownTextsAndRoundTrip)
{
    // The texts are those of RFC 4648 without the padding characters.
    struct Case {
        std::string bytes;
        const char* text;
    };
    const Case cases[] = {
        {"a", "ME"},
        {"abcde", "MFRGGZDF"},
        {"abcdef", "MFRGGZDFMY"},
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", "AEBAGBAFAYDQQCIK"},
        {"\xff\xfe\xfd", "777P2"},
    };
    for (const Case& c : cases) {
        int n = static_cast<int>(c.bytes.size());
        int chars = Base32EncodedSize(n);
        ASSERT_EQ(chars, static_cast<int>(strlen(c.text))) << c.text;
        std::string out(chars + 1, '#');
        ASSERT_TRUE(Base32Encode(c.bytes.data(), n, &out[0]));
        EXPECT_EQ(out, std::string(c.text) + "#") << "no NUL or padding behind the text";

        int size = Base32DecodedSize(chars);
        ASSERT_EQ(size, n);
        std::string back(size + 1, '#');
        ASSERT_TRUE(Base32Decode(c.text, chars, &back[0]));
        EXPECT_EQ(back, c.bytes + "#") << c.text;
    }
}

TEST(Base32, Sizes)
{
    EXPECT_EQ(Base32EncodedSize(1), 2);
    EXPECT_EQ(Base32EncodedSize(5), 8);
    EXPECT_EQ(Base32EncodedSize(6), 10);
    EXPECT_EQ(Base32EncodedSize(0), 0);
    EXPECT_EQ(Base32DecodedSize(10), 6);
    EXPECT_EQ(Base32DecodedSize(8), 5);
    EXPECT_EQ(Base32DecodedSize(1), 0);
    EXPECT_EQ(Base32DecodedSize(-8), 0);
}

TEST(Base32, RefusesNullAndEmptyArguments)
{
    char text[8];
    unsigned char bytes[8];
    EXPECT_FALSE(Base32Encode(nullptr, 1, text));
    EXPECT_FALSE(Base32Encode("a", 0, text));
    EXPECT_FALSE(Base32Encode("a", -1, text));
    EXPECT_FALSE(Base32Encode("a", 1, nullptr));
    EXPECT_FALSE(Base32Decode(nullptr, 2, bytes));
    EXPECT_FALSE(Base32Decode("ME", 0, bytes));
    EXPECT_FALSE(Base32Decode("ME", 2, nullptr));
}

TEST(Base32, ForeignCharactersReadAsZeroAndSmallLettersAsCapitals)
{
    unsigned char upper[5], lower[5], foreign[5], zero[5];
    ASSERT_TRUE(Base32Decode("MFRGGZDF", 8, upper));
    ASSERT_TRUE(Base32Decode("mfrggzdf", 8, lower));
    EXPECT_EQ(memcmp(upper, "abcde", 5), 0);
    EXPECT_EQ(memcmp(lower, "abcde", 5), 0);
    // '=', '0', '1', '8', '9' and a blank are outside the alphabet: each is the value 0, 'A'.
    ASSERT_TRUE(Base32Decode("=0189 AA", 8, foreign));
    ASSERT_TRUE(Base32Decode("AAAAAAAA", 8, zero));
    EXPECT_EQ(memcmp(foreign, zero, 5), 0);
    EXPECT_EQ(memcmp(zero, "\0\0\0\0\0", 5), 0);
}

TEST(Base32, MapValuesAndChars)
{
    const char* alphabet = "0123456789abcdefghijklmnopqrstuv";  // any 32 distinct characters
    unsigned char buf[4] = {0, 10, 31, 5};
    ASSERT_TRUE(Base32MapValues(buf, 4, alphabet));
    EXPECT_EQ(memcmp(buf, "0av5", 4), 0);
    ASSERT_TRUE(Base32MapChars(buf, 4, alphabet));
    const unsigned char values[4] = {0, 10, 31, 5};
    EXPECT_EQ(memcmp(buf, values, 4), 0);

    unsigned char bad[3] = {1, 32, 2};
    EXPECT_FALSE(Base32MapValues(bad, 3, alphabet));
    EXPECT_EQ(bad[0], '1');  // mapped before the value above 31
    EXPECT_EQ(bad[2], 2);    // left alone after it

    unsigned char chars[3] = {'A', 'z', 'b'};  // not in the alphabet, the case counts
    ASSERT_TRUE(Base32MapChars(chars, 3, alphabet));
    EXPECT_EQ(chars[0], 0);
    EXPECT_EQ(chars[1], 0);
    EXPECT_EQ(chars[2], 11);

    unsigned char with_builtin[2] = {'7', 'B'};
    ASSERT_TRUE(Base32MapChars(with_builtin, 2, kBase32Alphabet));
    EXPECT_EQ(with_builtin[0], 31);
    EXPECT_EQ(with_builtin[1], 1);
}
