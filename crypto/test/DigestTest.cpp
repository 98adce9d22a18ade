#include "crypto/core/Digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pki/test/OpenSslTool.h"

namespace Corvane {
namespace {

using testing_support::Hex;

TEST(DigestTest, Sha1OfThePublishedVectorsInPieces)
{
    struct Case {
        std::string text;
        const char* digest;
    } cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    };
    for (const Case& c : cases) {
        Sha1Context context;
        ASSERT_TRUE(Sha1Init(&context));
        // Fed in uneven pieces.
        for (size_t at = 0; at < c.text.size(); at += 7)
            ASSERT_TRUE(
                Sha1Update(&context, c.text.data() + at, std::min<size_t>(7, c.text.size() - at)));
        uint8_t digest[kSha1Length];
        ASSERT_TRUE(Sha1Final(&context, digest));
        EXPECT_EQ(c.digest, Hex(digest, sizeof digest)) << c.text;
        // The context starts over.
        ASSERT_TRUE(Sha1Init(&context));
        ASSERT_TRUE(Sha1Update(&context, c.text.data(), c.text.size()));
        ASSERT_TRUE(Sha1Final(&context, digest));
        EXPECT_EQ(c.digest, Hex(digest, sizeof digest));
    }
    Sha1Context unused;
    uint8_t digest[kSha1Length];
    EXPECT_FALSE(Sha1Update(&unused, "x", 1));
    EXPECT_FALSE(Sha1Final(&unused, digest));
}

TEST(DigestTest, Pbkdf2Sha512AgainstTheOpensslTool)
{
    testing_support::OpenSslTool tool;
    std::string out;
    ASSERT_TRUE(tool.Run("kdf -keylen 40 -kdfopt digest:SHA512 -kdfopt pass:password "
                         "-kdfopt salt:NaCl -kdfopt iter:7 PBKDF2",
                         &out));
    std::string hex;
    for (char c : out)
        if (isxdigit(static_cast<unsigned char>(c)))
            hex += static_cast<char>(tolower(c));
    uint8_t key[40];
    ASSERT_TRUE(Pbkdf2Sha512("password", 8, "NaCl", 4, 7, key, sizeof key));
    EXPECT_EQ(hex, Hex(key, sizeof key));
    EXPECT_FALSE(Pbkdf2Sha512("password", 8, "NaCl", 4, 0, key, sizeof key));
}

}  // namespace
}  // namespace Corvane
