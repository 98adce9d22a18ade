/*
 * Checks the password hashing functions against stored texts made of a tag, a salt, '$' and a
 * hash, and against the system's crypt_r for the MD5-crypt form. Fixed known texts pin the
 * verifier down first, and the tests of newly made hashes then use that verifier as their judge.
 * The last test goes through the verifier hook of PasswordChallengeRspMsg, which is shared by the
 * whole process, so it puts back what it found.
 */
#include "crypto/core/PasswordHash.h"

#include <crypt.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "config/DefaultPassword.h"
#include "messages/PasswordChallengeRspMsg.h"

using namespace Corvane;

namespace {

// The 64 characters a salt or hash may contain. '$' is not among them, so it can separate the
// fields.
const char kAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// An empty text passes too, so a caller has to check the length separately.
bool IsRadix64(const std::string& text)
{
    return text.find_first_not_of(kAlphabet) == std::string::npos;
}

// Hashes computed with an independent implementation (Python hashlib and a plain
// big-endian radix-64 coder).
struct KnownHash {
    const char* password;
    const char* stored;
};

// Each password has a weak and a strong text over the same salt. The one-character salt "A" shows
// that the verifier is not tied to the six characters MakePasswordHash writes. Entries 0 and 1 are
// also used by index in the last test, so new entries belong at the end.
const KnownHash kKnown[] = {
    {"secret", "$cvn2$WFeeix$1UGiwvSv99Ms4Ie/Bl60UVkiyQM"},
    {"secret",
     "$cvn3$WFeeix$0lEO5I7KHhg2ZezkhEDUFcyBb0Fg02e14Q0msQ8eZeHTp6ikcp/3tJC9anSlXHZuq5GeUbNDY8"
     "IcvNo3sjNPjT"},
    {"P@ss w0rd", "$cvn2$abc./9$DMnwoIFfPaEDD9niGBChhpW6sO5"},
    {"P@ss w0rd",
     "$cvn3$abc./9$0a4qeI.6cm1clIRmHbyy4uCB9m57Y6hiY/l6jtUS7tswnCP2e30FDfDhVfFAIyd605YrtwBiEB"
     "gfK499ZQ.yph"},
    {"", "$cvn2$A$4rBHC6xWC9iZKWuJ4k.T4DN2lkP"},
    {"", "$cvn3$A$.7ywoTM7SO7JGIwJZFnVqT6MPX1d4XYpPfeiG6je6jXMylgoKn53HX1or7QScsu/WYo2CzWSpYmFa"
         "my7apskiQ"},
};

TEST(PasswordHashTest, KnownHashesVerifyAndNearMissesDoNot)
{
    for (const KnownHash& k : kKnown) {
        SCOPED_TRACE(k.stored);
        EXPECT_TRUE(VerifyPasswordHash(k.password, k.stored));

        std::string wrong = std::string(k.password) + "x";
        EXPECT_FALSE(VerifyPasswordHash(wrong.c_str(), k.stored));

        std::string flipped = k.stored;
        // The new character is chosen to differ from the old one: a final 'M' becomes 'a', a final
        // 'a' becomes 'b'.
        flipped.back() = flipped.back() == 'a' ? 'b' : 'a';
        EXPECT_FALSE(VerifyPasswordHash(k.password, flipped.c_str()));

        std::string shorter(k.stored, strlen(k.stored) - 1);
        EXPECT_FALSE(VerifyPasswordHash(k.password, shorter.c_str()));
        std::string longer = std::string(k.stored) + "a";
        EXPECT_FALSE(VerifyPasswordHash(k.password, longer.c_str()));

        // The other tag over the same salt and hash is a different hash.
        std::string retagged = k.stored;
        // Index 4 is the digit of "$cvn2$" or "$cvn3$".
        retagged[4] = retagged[4] == '2' ? '3' : '2';
        EXPECT_FALSE(VerifyPasswordHash(k.password, retagged.c_str()));
    }
    // An empty password is the null password.
    EXPECT_TRUE(VerifyPasswordHash(nullptr, "$cvn2$A$4rBHC6xWC9iZKWuJ4k.T4DN2lkP"));
}

TEST(PasswordHashTest, MalformedStoredTextsAreRefused)
{
    const char* const kBad[] = {
        nullptr,
        "",
        "cvn2$WFeeix$1UGiwvSv99Ms4Ie/Bl60UVkiyQM",   // no leading '$'
        "$cvn2",                                     // no separator after the tag
        "$cvn2$WFeeix",                              // no separator after the salt
        "$cvn4$WFeeix$1UGiwvSv99Ms4Ie/Bl60UVkiyQM",  // unknown tag
        "$CVN2$WFeeix$1UGiwvSv99Ms4Ie/Bl60UVkiyQM",  // tags compare exactly
        "$1$abcdefgh$0123456789012345678901",        // MD5-crypt is not a console hash
    };
    for (const char* stored : kBad)
        EXPECT_FALSE(VerifyPasswordHash("secret", stored)) << (stored ? stored : "(null)");
}

TEST(PasswordHashTest, SaltIsLimitedTo512Characters)
{
    // Both hash parts have the 27 characters of the weak form, so the two texts differ in length
    // only by the one extra salt character.
    std::string at_limit = "$cvn2$" + std::string(512, 's') + "$57My7jtnIZPdwHQWTwDSEMPS2.j";
    std::string beyond = "$cvn2$" + std::string(513, 's') + "$C64/NRsHDySZJG1R3KGVBLlsTQ5";
    EXPECT_TRUE(VerifyPasswordHash("pw", at_limit.c_str()));
    EXPECT_FALSE(VerifyPasswordHash("pw", beyond.c_str()));
}

TEST(PasswordHashTest, NewHashesHaveTheStoredFormAndFreshSalts)
{
    struct Case {
        bool strong;
        const char* tag;
        size_t hash_chars;
    };
    const Case kCases[] = {{false, "$cvn2$", 27}, {true, "$cvn3$", 86}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.tag);
        std::string a = MakePasswordHash("new pass", c.strong).Text();
        std::string b = MakePasswordHash("new pass", c.strong).Text();
        // Tag, salt, separator and hash add up to 6 + 6 + 1 + 27 = 40 characters for the weak form
        // and 99 for the strong one. A wrong size ends the test here, before the fixed offsets
        // below are used.
        ASSERT_EQ(6 + 6 + 1 + c.hash_chars, a.size()) << a;
        EXPECT_EQ(c.tag, a.substr(0, 6));
        EXPECT_EQ('$', a[12]);
        EXPECT_TRUE(IsRadix64(a.substr(6, 6)));
        EXPECT_TRUE(IsRadix64(a.substr(13)));
        EXPECT_TRUE(VerifyPasswordHash("new pass", a.c_str()));
        EXPECT_FALSE(VerifyPasswordHash("new pas", a.c_str()));
        // Six radix-64 characters give 64^6 = 2^36 salts, so two uniform draws are very unlikely
        // to be equal.
        EXPECT_NE(a.substr(6, 6), b.substr(6, 6));
    }
}

TEST(PasswordHashTest, BuiltInDefaultHasTheWeakFormsLength)
{
    std::string built_in = SORVIK_DEFAULT_PASSWORD_HASH;
    std::string made = MakePasswordHash("anything", false).Text();
    EXPECT_EQ(40u, built_in.size());
    EXPECT_EQ(built_in.size(), made.size());
    EXPECT_EQ(built_in.substr(0, 6), made.substr(0, 6));
    EXPECT_EQ('$', built_in[12]);
    EXPECT_TRUE(IsRadix64(built_in.substr(13)));
}

TEST(PasswordHashTest, Md5CryptTextIsWhatCryptGivesBack)
{
    std::string text = MakeMd5CryptHash("root pw").Text();
    ASSERT_EQ(3u + 8 + 1 + 22, text.size()) << text;
    EXPECT_EQ("$1$", text.substr(0, 3));
    EXPECT_EQ('$', text[11]);
    EXPECT_TRUE(IsRadix64(text.substr(3, 8)));

    // The parentheses zero the structure, which crypt_r needs before its first call. It lives on
    // the heap because it is large.
    std::unique_ptr<crypt_data> data(new crypt_data());
    // The whole text serves as the setting: crypt_r reads the tag and salt from its front. The
    // result may point into data, so it is compared before the next call overwrites it.
    EXPECT_STREQ(text.c_str(), crypt_r("root pw", text.c_str(), data.get()));
    EXPECT_STRNE(text.c_str(), crypt_r("root px", text.c_str(), data.get()));
    EXPECT_NE(text, std::string(MakeMd5CryptHash("root pw").Text()));
}

TEST(PasswordHashTest, InstalledVerifierChecksManagementPasswords)
{
    // Removing the verifier first proves that the matches below come from InstallPasswordVerifier
    // and not from an earlier installation. The checks are EXPECTs, which do not leave the test,
    // so a failed one still reaches the restoring call.
    PasswordChallengeRspMsg::HashVerifier before =
        PasswordChallengeRspMsg::SetHashVerifier(nullptr);
    PasswordChallengeRspMsg good(string("admin"), string("secret"));
    PasswordChallengeRspMsg bad(string("admin"), string("secreT"));
    EXPECT_FALSE(good.Matches("admin", kKnown[0].stored));

    InstallPasswordVerifier();
    EXPECT_TRUE(good.Matches("admin", kKnown[0].stored));
    EXPECT_TRUE(good.Matches("admin", kKnown[1].stored));
    EXPECT_FALSE(bad.Matches("admin", kKnown[0].stored));
    EXPECT_FALSE(good.Matches("user", kKnown[0].stored));
    PasswordChallengeRspMsg::SetHashVerifier(before);
}

}  // namespace
