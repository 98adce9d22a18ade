/*
 * Runs the power-up known-answer tests with good and with altered vectors. A run goes through
 * SHA512, HMAC, 3DES, AES, PRNG and RSA in that order, writes its progress to a text sink, and
 * stops at the first wrong answer. A failure also puts the process into the FIPS error state with
 * a reason, so the tests reset that state and empty the sink before each new case. Faults are made
 * by copying a built-in vector set and changing one value in it.
 */
#include "crypto/SelfTests.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

#include "crypto/core/FipsMode.h"
#include "pki/RsaSelfTest.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

// The error state is global and reasons add up, so one left by an earlier test would spoil the
// exact comparisons here.
class SelfTestsTest : public ::testing::Test {
protected:
    void SetUp() override { SetFipsErrorState(false); }
    void TearDown() override { SetFipsErrorState(false); }
    TextSink out;
};

// Passes and Fails match the function pointers of the digest steps, so a case can force either
// result without any vector.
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
    // The AES step writes three lines of its own between its heading and its final "OK". The text
    // is compared whole, so the order of the steps is checked too.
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
        // The run ends at the HMAC step at the latest, so the members not listed here are not
        // reached.
        FipsSelfTestSet set = {c.sha512, c.hmac, &BuiltInRsaKatVectors()};
        EXPECT_FALSE(RunFipsSelfTests(&out, set));
        EXPECT_EQ(out.text, c.expected);
        EXPECT_TRUE(IsFipsErrorState());
        EXPECT_EQ(std::string(GetFipsErrorText().Text()), c.reason);
    }
}

// A wrong answer in any cipher known-answer test fails the run with its diagnosis: the 3DES
// test writes its own and enters "3DES KAT Failed"; an AES test's failure writes the whole
// error text, ending in "Failed".
TEST_F(SelfTestsTest, EachCipherKatFailsOnAWrongAnswer)
{
    // The built-in vectors are shared, so the faults below are made in copies.
    const DesKatVector& des = *BuiltInFipsSelfTests().des;
    const AesKatVectors& aes = *BuiltInFipsSelfTests().aes;
    std::string des_cipher = des.cipher;
    // Picks a letter that differs from the one there, whatever it was, so the vector is sure to
    // change.
    des_cipher[0] = des_cipher[0] == 'B' ? 'C' : 'B';
    // Eight characters are one 3DES block, so the cipher text comes out at 48 bytes where the
    // vector records 56.
    const std::string des_short(des.plain, strlen(des.plain) - 8);
    // Changes the first digit but keeps the text valid hex, so the test fails on the comparison
    // and not on parsing.
    auto flip = [](const char* hex) {
        std::string text = hex;
        text[0] = text[0] == '0' ? '1' : '0';
        return text;
    };
    // The vectors store bare pointers to these texts, so the strings must live until the last run.
    const std::string cbc = flip(aes.cbc_cipher), ctr = flip(aes.ctr_cipher),
                      cfb = flip(aes.cfb_cipher);
    const std::string before_aes = "Running SHA512 KAT...OK\nRunning HMAC KAT...OK\n"
                                   "Running 3DES_OPENSSL-CBC KAT...";
    const std::string aes_start = before_aes + "OK\nRunning AES KAT...Running AES_SW-CBC KAT...";
    DesKatVector bad_des = des;
    bad_des.cipher = des_cipher.c_str();
    DesKatVector short_des = des;
    short_des.plain = des_short.c_str();
    DesKatVector weak_des = des;  // a key that the 3DES key refuses: all three keys weak
    weak_des.key = "010101010101010101010101010101010101010101010101";
    AesKatVectors bad_cbc = aes, bad_ctr = aes, bad_cfb = aes;
    bad_cbc.cbc_cipher = cbc.c_str();
    bad_ctr.ctr_cipher = ctr.c_str();
    bad_cfb.cfb_cipher = cfb.c_str();
    // A null des or aes keeps the built-in vectors for that cipher, so each case has a single
    // fault. The starts text includes the output of the steps that pass first, which proves how
    // far the run came. The last field tells whether the reason is also the end of the output, as
    // it is for AES but not for 3DES.
    struct Case {
        const char* what;
        const DesKatVector* des;
        const AesKatVectors* aes;
        std::string starts;
        const char* contains;
        const char* reason;
        bool error_text_written;
    } cases[] = {
        {"3DES cipher", &bad_des, nullptr,
         before_aes + "Encrypted ciphertext doesnt match\nExpected:\n", "\nGot:\n",
         "3DES KAT Failed", false},
        {"3DES length", &short_des, nullptr,
         before_aes + "Encrypted ciphertext length wont match (got:48,wanted:56)\n", "",
         "3DES KAT Failed", false},
        {"3DES weak key", &weak_des, nullptr, before_aes + "Failed to setup 3des key\n", "",
         "3DES KAT Failed", false},
        {"AES CBC", nullptr, &bad_cbc,
         aes_start + "AES CBC test failed: Encrypted cipher does not match\nExpected:\n",
         "\nGot:\n", "Failed", true},
        {"AES CTR", nullptr, &bad_ctr,
         aes_start + "AES CBC test OK\nRunning AES_SW-CTR KAT...AES CTR test failed: Encrypted "
                     "cipher does not match\nExpected:\n",
         "\nGot:\n", "Failed", true},
        {"AES CFB", nullptr, &bad_cfb,
         aes_start + "AES CBC test OK\nRunning AES_SW-CTR KAT...AES CTR test OK\nRunning "
                     "AES_SW-CFB KAT...AES CFB test failed: Encrypted cipher does not match\n"
                     "Expected:\n",
         "\nGot:\n", "Failed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetFipsErrorState(false);
        out.Take();
        FipsSelfTestSet set = BuiltInFipsSelfTests();
        set.des = c.des ? c.des : set.des;
        set.aes = c.aes ? c.aes : set.aes;
        EXPECT_FALSE(RunFipsSelfTests(&out, set));
        EXPECT_EQ(0u, out.text.find(c.starts)) << out.text;
        EXPECT_NE(std::string::npos, out.text.find(c.contains)) << out.text;
        EXPECT_EQ(std::string::npos, out.text.find("PRNG")) << "no later step runs";
        EXPECT_TRUE(IsFipsErrorState());
        EXPECT_EQ(std::string(GetFipsErrorText().Text()), c.reason);
        const std::string tail = std::string(c.reason) + "\n";
        // The size is compared first because the subtraction is unsigned and would wrap for an
        // output shorter than the tail.
        const bool ends_with_reason =
            out.text.size() >= tail.size() &&
            out.text.compare(out.text.size() - tail.size(), tail.size(), tail) == 0;
        EXPECT_EQ(c.error_text_written, ends_with_reason) << out.text;
    }
}

// A generator that answers other than its recorded output (another seed, or another recorded
// answer) fails the run at the PRNG step with "PRNG KAT Failed"; the RSA test does not run.
TEST_F(SelfTestsTest, PrngKatFailsTheRunOnAWrongAnswer)
{
    const DrbgKatVector& good = *BuiltInFipsSelfTests().drbg;
    auto flip = [](const char* hex) {
        std::string text = hex;
        text[0] = text[0] == '0' ? '1' : '0';
        return text;
    };
    const std::string entropy = flip(good.entropy), output = flip(good.output);
    // One vector has a changed seed with the recorded answer, the other the right seed with a
    // changed answer. Either way the generator's output and the record differ.
    const DrbgKatVector other_seed = {entropy.c_str(), good.nonce, good.output};
    const DrbgKatVector other_answer = {good.entropy, good.nonce, output.c_str()};
    for (const DrbgKatVector* bad : {&other_seed, &other_answer}) {
        SetFipsErrorState(false);
        out.Take();
        FipsSelfTestSet set = BuiltInFipsSelfTests();
        set.drbg = bad;
        EXPECT_FALSE(RunFipsSelfTests(&out, set));
        const std::string tail = "Running PRNG KAT...PRNG KAT Failed\n";
        // Stops the test on a short output; otherwise the unsigned difference below would wrap and
        // substr would throw.
        ASSERT_GE(out.text.size(), tail.size()) << out.text;
        // The PRNG line has to be the last output, which also shows that the RSA step did not
        // start.
        EXPECT_EQ(tail, out.text.substr(out.text.size() - tail.size())) << out.text;
        EXPECT_TRUE(IsFipsErrorState());
        EXPECT_EQ(std::string(GetFipsErrorText().Text()), "PRNG KAT Failed");
    }
    SetFipsErrorState(false);
    out.Take();
    // Called directly, the test writes only its result; the "Running PRNG KAT..." heading comes
    // from the full run.
    EXPECT_TRUE(RunPrngKat(&out, good));
    EXPECT_EQ("OK\n", out.text);
}

TEST_F(SelfTestsTest, DigestTablesCatchAChangedDigest)
{
    EXPECT_TRUE(Sha512SelfTest());
    EXPECT_TRUE(HmacSha1SelfTest());
    // The SHA-512 digest of "abc" with its last digit changed from f to e, so the comparison must
    // reach the very last half byte. There is no key, hence null and 0.
    const DigestVector bad_sha[] = {
        {nullptr, 0, "abc", 3,
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23"
         "a3feebbd454d4423643ce80e2a9ac94fa54ca49e"}};
    EXPECT_FALSE(Sha512SelfTest(bad_sha, 1));
    // Here the digest is right and the message is changed: the known HMAC example ends in a
    // question mark, not an exclamation mark. Its length stays 28.
    const DigestVector bad_hmac[] = {{"Jefe", 4, "what do ya want for nothing!", 28,
                                      "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"}};
    EXPECT_FALSE(HmacSha1SelfTest(bad_hmac, 1));
}

TEST_F(SelfTestsTest, RsaVectorFaultsEnterTheErrorState)
{
    const RsaKatVectors& good = BuiltInRsaKatVectors();
    std::string signature = good.signature;
    // One letter replaces another, so the signature keeps its length and still decodes, and the
    // fault shows only when the signatures are compared.
    signature[200] = signature[200] == 'A' ? 'B' : 'A';
    std::string key = good.key_record;
    // Damages the begin marker of the key record, so parsing fails before any RSA operation.
    key[2] = 'X';
    std::string message = good.message;
    // An asterisk is no radix-64 character, so the message cannot be decoded.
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
        // Only the start is compared, because dumps or further details may follow it. Unlike the
        // PRNG test, this one writes its own "Running" heading.
        EXPECT_EQ(out.text.substr(0, strlen(c.expected_start)), c.expected_start) << out.text;
    }
}

TEST_F(SelfTestsTest, DumpsPutABlankAfterEveryFifthByte)
{
    unsigned char bytes[16];
    for (unsigned i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    WriteKatDump(&out, "Got", bytes, sizeof bytes);
    // Sixteen bytes make three groups of five and a last group of one: upper-case hex, a blank
    // between groups and none before the line end.
    EXPECT_EQ(out.text, "Got:\n0001020304 0506070809 0A0B0C0D0E 0F\n");
}

}  // namespace
}  // namespace Corvane
