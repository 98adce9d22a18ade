#include "crypto/CipherIntf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pki/test/OpenSslTool.h"
#include "runtime/Radix64.h"

namespace Corvane {
namespace {

using testing_support::Hex;
using testing_support::OpenSslTool;

const uint32_t kPrefix = 41234;

std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    return bytes;
}

std::vector<uint8_t> FromText(const std::string& text)
{
    std::vector<uint8_t> bytes(Radix64DecodedSize(text.size()));
    EXPECT_TRUE(Radix64Decode(bytes.data(), text.c_str(), bytes.size(), text.size()));
    return bytes;
}

std::string ToText(const std::vector<uint8_t>& bytes)
{
    std::string text(Radix64EncodedSize(bytes.size()) + 1, '\0');
    EXPECT_TRUE(Radix64Encode(&text[0], bytes.data(), text.size(), bytes.size()));
    text.resize(text.size() - 1);
    return text;
}

std::string Output(const CipherIntf& cipher)
{
    return std::string(reinterpret_cast<const char*>(cipher.GetOutput()), cipher.GetOutputLength());
}

// The key the text cipher derives for a prefix, as the openssl tool derives it.
std::string ToolKey(const OpenSslTool& tool, uint32_t prefix)
{
    uint8_t be[4] = {static_cast<uint8_t>(prefix >> 24), static_cast<uint8_t>(prefix >> 16),
                     static_cast<uint8_t>(prefix >> 8), static_cast<uint8_t>(prefix)};
    const char* phrase = SORVIK_TEXT_CIPHER_PASSPHRASE;
    const char* salt = SORVIK_TEXT_CIPHER_SALT;
    std::string out;
    EXPECT_TRUE(tool.Run("kdf -keylen 32 -kdfopt digest:SHA512 -kdfopt hexpass:" + Hex(be, 4) +
                             Hex(reinterpret_cast<const uint8_t*>(phrase), strlen(phrase)) +
                             " -kdfopt hexsalt:" + Hex(reinterpret_cast<const uint8_t*>(salt), 8) +
                             " -kdfopt iter:36 PBKDF2",
                         &out));
    std::string hex;
    for (char c : out)
        if (isxdigit(static_cast<unsigned char>(c)))
            hex += c;
    return hex;
}

TEST(CipherIntfTest, RadixTextFitsUpTo383Bytes)
{
    B64CipherOP cipher;
    std::vector<uint8_t> bytes = Pattern(384);
    ASSERT_TRUE(cipher.Encrypt(bytes.data(), 383));
    EXPECT_EQ(511u, cipher.GetOutputLength());
    EXPECT_EQ(ToText(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 383)), Output(cipher));
    EXPECT_FALSE(cipher.Encrypt(bytes.data(), 384));
    EXPECT_STREQ("failed to encode to base 64 encoding: 512, 384", cipher.GetLastError().Text());

    std::string text = ToText(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100));
    ASSERT_TRUE(cipher.Decrypt(text.c_str(), static_cast<uint32_t>(text.size())));
    EXPECT_EQ(100u, cipher.GetOutputLength());
    EXPECT_EQ(0, memcmp(cipher.GetOutput(), bytes.data(), 100));
    cipher.SetOutputLength(200);  // never longer
    EXPECT_EQ(100u, cipher.GetOutputLength());

    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"abc*", "failed to decode base 64 encoding: 512, 4"},
        {std::string(684, 'a'), "failed to decode base 64 encoding: 512, 684"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(cipher.Decrypt(c.text.c_str(), static_cast<uint32_t>(c.text.size())));
        EXPECT_STREQ(c.error, cipher.GetLastError().Text());
    }
    std::string most(682, 'a');  // 511 bytes
    EXPECT_TRUE(cipher.Decrypt(most.c_str(), static_cast<uint32_t>(most.size())));
}

TEST(CipherIntfTest, AesTextIsTheOpensslToolsCbcOfThePbkdf2Key)
{
    OpenSslTool tool;
    std::string key = ToolKey(tool, kPrefix);
    ASSERT_EQ(64u, key.size());
    AESCipherOP cipher;
    string error;
    ASSERT_TRUE(cipher.SetKeyFromPassphrase(error, kPrefix)) << error.Text();
    for (size_t n : {0, 1, 15, 16, 100, 367}) {
        std::vector<uint8_t> plain = Pattern(n);
        ASSERT_TRUE(cipher.Encrypt(plain.data(), static_cast<uint32_t>(n))) << n;
        std::string text = Output(cipher);
        EXPECT_EQ(Radix64EncodedSize((n / 16 + 1) * 16), text.size()) << n;
        tool.WriteFile("plain.bin", plain);
        ASSERT_TRUE(tool.Run("enc -aes-256-cbc -K " + key + " -iv " + std::string(32, '0') +
                             " -in plain.bin -out cipher.bin"));
        EXPECT_EQ(tool.ReadFile("cipher.bin"), FromText(text)) << n;
        ASSERT_TRUE(cipher.Decrypt(text.c_str(), static_cast<uint32_t>(text.size()))) << n;
        EXPECT_EQ(plain, std::vector<uint8_t>(cipher.GetOutput(), cipher.GetOutput() + n)) << n;
    }
    std::vector<uint8_t> sixteen = Pattern(16);
    ASSERT_TRUE(cipher.Encrypt(sixteen.data(), 16));
    EXPECT_EQ(43u, cipher.GetOutputLength());
    std::vector<uint8_t> too_long = Pattern(368);
    EXPECT_FALSE(cipher.Encrypt(too_long.data(), 368));
    EXPECT_STREQ("failed to encode to base 64 encoding: 512, 384", cipher.GetLastError().Text());

    // Another prefix is another key.
    AESCipherOP other;
    ASSERT_TRUE(other.SetKeyFromPassphrase(error, kPrefix + 1));
    ASSERT_TRUE(other.Encrypt(sixteen.data(), 16));
    EXPECT_NE(Output(cipher), Output(other));
}

TEST(CipherIntfTest, AesDecryptChecksLengthAndPadding)
{
    OpenSslTool tool;
    std::string key = ToolKey(tool, kPrefix);
    AESCipherOP cipher;
    string error;
    uint8_t byte = 1;
    EXPECT_FALSE(cipher.Encrypt(&byte, 1));
    EXPECT_STREQ("aes key is not ready", cipher.GetLastError().Text());
    EXPECT_FALSE(cipher.Decrypt("abcd", 4));
    EXPECT_STREQ("aes key is not ready", cipher.GetLastError().Text());
    ASSERT_TRUE(cipher.SetKeyFromPassphrase(error, kPrefix));

    std::string twenty = ToText(Pattern(20));
    EXPECT_FALSE(cipher.Decrypt(twenty.c_str(), static_cast<uint32_t>(twenty.size())));
    EXPECT_STREQ("cipher text length not multiple (> 0) of 16: 20", cipher.GetLastError().Text());
    EXPECT_FALSE(cipher.Decrypt("", 0));
    EXPECT_STREQ("cipher text length not multiple (> 0) of 16: 0", cipher.GetLastError().Text());

    // Two blocks whose plain text ends in the given bytes, enciphered by the tool without
    // padding. Every pad byte must hold the pad's length (what Encrypt writes).
    struct Case {
        std::vector<uint8_t> tail;
        bool ok;
        uint32_t length;
        const char* error;
    } cases[] = {
        {std::vector<uint8_t>(16, 16), true, 16, nullptr},
        {{1}, true, 31, nullptr},
        {{4, 4, 4, 4}, true, 28, nullptr},
        {{3, 4, 4, 4}, false, 0, "Invalid padding: 4"},
        {{16}, false, 0, "Invalid padding: 16"},
        {{0}, false, 0, "Invalid padding: 0"},
        {{17}, false, 0, "Invalid padding: 17"},
        {{255}, false, 0, "Invalid padding: 255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.tail.back()));
        std::vector<uint8_t> plain = Pattern(32);
        std::copy(c.tail.begin(), c.tail.end(), plain.end() - long(c.tail.size()));
        tool.WriteFile("plain.bin", plain);
        ASSERT_TRUE(tool.Run("enc -aes-256-cbc -nopad -K " + key + " -iv " + std::string(32, '0') +
                             " -in plain.bin -out cipher.bin"));
        std::string text = ToText(tool.ReadFile("cipher.bin"));
        EXPECT_EQ(c.ok, cipher.Decrypt(text.c_str(), static_cast<uint32_t>(text.size())));
        if (c.ok) {
            EXPECT_EQ(c.length, cipher.GetOutputLength());
        } else {
            EXPECT_STREQ(c.error, cipher.GetLastError().Text());
        }
    }
}

TEST(CipherIntfTest, PassphraseDerivation)
{
    SAESeKey key;
    string error;
    const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(KeyEntry::KeyFromPassphrase(1, string(std::string(128, 'p').c_str()), &key, salt,
                                             8, error, 36));
    EXPECT_STREQ("passphrase is too long \n", error.Text());
    ASSERT_TRUE(KeyEntry::KeyFromPassphrase(1, string(std::string(127, 'p').c_str()), &key, salt, 8,
                                            error, 36));
    EXPECT_EQ(32u, key.GetLength());
    EXPECT_TRUE(key.Schedule()->IsReady());
    EXPECT_FALSE(KeyEntry::KeyFromPassphrase(1, string("p"), &key, salt, 8, error, 0));
    EXPECT_STREQ("cannot generate AES key from passphrase", error.Text());
}

}  // namespace
}  // namespace Corvane
