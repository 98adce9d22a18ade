#include "crypto/SelfTests.h"

#include <gtest/gtest.h>
#include <string>

#include "crypto/core/FipsMode.h"
#include "pki/RsaSelfTest.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

class SelfTestsTest : public ::testing::Test {
protected:
    void SetUp() override { SetFipsErrorState(false); }
    void TearDown() override { SetFipsErrorState(false); }
    TextSink out;
};

bool Passes()
{
    return true;
}
bool Fails()
{
    return false;
}

TEST_F(SelfTestsTest, AllPassInOrderWithTheirProgressTexts)
{
    ASSERT_TRUE(RunFipsSelfTests(&out));
    EXPECT_FALSE(IsFipsErrorState());
    EXPECT_EQ(out.text, "Running SHA512 KAT...OK\n"
                        "Running HMAC KAT...OK\n"
                        "Running 3DES_OPENSSL-CBC KAT...OK\n"
                        "Running AES KAT..."
                        "Running AES_SW-CBC KAT...AES CBC test OK\n"
                        "Running AES_SW-CTR KAT...AES CTR test OK\n"
                        "Running AES_SW-CFB KAT...AES CFB test OK\n"
                        "OK\n"
                        "Running PRNG KAT...OK\n"
                        "Running RSA KAT...OK\n");
}

TEST_F(SelfTestsTest, AFailingStepStopsTheRunWithItsReason)
{
    struct Case {
        bool (*sha512)();
        bool (*hmac)();
        const char* expected;
        const char* reason;
    } cases[] = {
        {Fails, Passes, "Running SHA512 KAT...SHA512 KAT Failed!!\n", "SHA512 KAT Failed!!"},
        {Passes, Fails, "Running SHA512 KAT...OK\nRunning HMAC KAT...HMAC KAT Failed!!\n",
         "HMAC KAT Failed!!"},
    };
    for (const Case& c : cases) {
        SetFipsErrorState(false);
        out.Take();
        FipsSelfTestSet set = {c.sha512, c.hmac, &BuiltInRsaKatVectors()};
        EXPECT_FALSE(RunFipsSelfTests(&out, set));
        EXPECT_EQ(out.text, c.expected);
        EXPECT_TRUE(IsFipsErrorState());
        EXPECT_EQ(std::string(GetFipsErrorText().Text()), c.reason);
    }
}

TEST_F(SelfTestsTest, DigestTablesCatchAChangedDigest)
{
    EXPECT_TRUE(Sha512SelfTest());
    EXPECT_TRUE(HmacSha1SelfTest());
    const DigestVector bad_sha[] = {
        {nullptr, 0, "abc", 3,
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23"
         "a3feebbd454d4423643ce80e2a9ac94fa54ca49e"}};
    EXPECT_FALSE(Sha512SelfTest(bad_sha, 1));
    const DigestVector bad_hmac[] = {{"Jefe", 4, "what do ya want for nothing!", 28,
                                      "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"}};
    EXPECT_FALSE(HmacSha1SelfTest(bad_hmac, 1));
}

TEST_F(SelfTestsTest, RsaVectorFaultsEnterTheErrorState)
{
    const RsaKatVectors& good = BuiltInRsaKatVectors();
    std::string signature = good.signature;
    signature[200] = signature[200] == 'A' ? 'B' : 'A';
    std::string key = good.key_record;
    key[2] = 'X';
    std::string message = good.message;
    message[10] = '*';
    struct Case {
        RsaKatVectors vectors;
        const char* expected_start;
    } cases[] = {
        {{good.key_record, good.message, good.cipher_text, good.signing_input, signature.c_str()},
         "Running RSA KAT...RSA KAT Failed: RSA Signature output doesnt match\n\nExpected:\n"},
        {{key.c_str(), good.message, good.cipher_text, good.signing_input, good.signature},
         "Running RSA KAT...RSA KAT Failed: Failed to parse key: Key begin marker not found\n"},
        {{good.key_record, message.c_str(), good.cipher_text, good.signing_input, good.signature},
         "Running RSA KAT...RSA KAT Failed: Failed to unb64\n\n"},
    };
    for (const Case& c : cases) {
        SetFipsErrorState(false);
        out.Take();
        EXPECT_FALSE(RunRsaSelfTest(&out, c.vectors));
        EXPECT_TRUE(IsFipsErrorState());
        EXPECT_EQ(out.text.substr(0, strlen(c.expected_start)), c.expected_start) << out.text;
    }
}

TEST_F(SelfTestsTest, DumpsPutABlankAfterEveryFifthByte)
{
    unsigned char bytes[16];
    for (unsigned i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    WriteKatDump(&out, "Got", bytes, sizeof bytes);
    EXPECT_EQ(out.text, "Got:\n0001020304 0506070809 0A0B0C0D0E 0F\n");
}

}  // namespace
}  // namespace Corvane
