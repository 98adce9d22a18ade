// Key and signature records: their text forms, the size limits, and signatures checked
// against the openssl tool's.
#include <gtest/gtest.h>
#include <string>

#include "messages/CXDR.h"
#include "pki/KeyRecord.h"
#include "pki/RSAkey.h"
#include "pki/RsaIf.h"
#include "pki/SignatureRecord.h"
#include "pki/test/OpenSslTool.h"

namespace Corvane {
namespace {

using testing_support::OpenSslTool;

std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

class Records : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tool = new OpenSslTool();
        ASSERT_TRUE(tool->Run("genrsa -traditional -out key.pem 2048"));
    }
    static void TearDownTestSuite() { delete tool; }

    static bool LoadPair(RsaIf& rsa, KeyRecord* out = nullptr)
    {
        RSAkey key;
        if (!key.LoadPrivatePem(Text(tool->ReadFile("key.pem")).c_str()))
            return false;
        KeyRecord record;
        if (!record.FromRSAkey("test key", key) || !record.ApplyTo(rsa))
            return false;
        if (out)
            *out = record;
        return true;
    }

    static OpenSslTool* tool;
};

OpenSslTool* Records::tool = nullptr;

TEST_F(Records, KeyRecordRoundTripAndLayout)
{
    RsaIf rsa;
    KeyRecord record;
    ASSERT_TRUE(LoadPair(rsa, &record));
    record.m_comment = "first line\nsecond line";
    string text;
    ASSERT_TRUE(record.Format(text));
    std::string s = text.Text();
    size_t name = s.find("\nName: test key\n"), first = s.find("\nComment: first line\n"),
           second = s.find("\nComment: second line\n"),
           type = s.find("\nType: CORVANE_KEY_RSA_PRIVKEY\n"),
           end = s.find("\n\n--CORVANE_KEY_END--\n");
    EXPECT_EQ(0u, s.find("--CORVANE_KEY_BEGIN--\n"));
    EXPECT_TRUE(name < first && first < second && second < type && type < end) << s;
    KeyRecord back;
    ASSERT_TRUE(back.Parse(text.Text())) << back.GetLastError().Text();
    EXPECT_TRUE(back == record);
    EXPECT_STREQ("first line\nsecond line", back.m_comment.Text());
    // A zeroized record keeps zeroed bytes but no type: it is not written.
    back.Zeroize();
    EXPECT_FALSE(back.Format(text));
    EXPECT_STREQ("No type set", back.GetLastError().Text());
}

TEST_F(Records, KeyRecordReadingIsLenientAndItsErrorsPrecise)
{
    struct Case {
        const char* text;
        bool ok;
        const char* error;
        uint32_t bytes;
    } cases[] = {
        {"# a comment\n\n--CORVANE_KEY_BEGIN--  \r\nType: T\n  AB\n# inside\ncd\tef\n\n"
         "--CORVANE_KEY_END--\n",
         true, "", 4},
        {"--CORVANE_KEY_BEGIN-- extra\nType: T\nAB\n--CORVANE_KEY_END--\n", false,
         "Key begin marker not found", 0},
        {"", false, "Key begin marker not found", 0},
        {"--CORVANE_KEY_BEGIN--\nName: n\nAB\n--CORVANE_KEY_END--\n", false, "Missing Type record",
         0},
        {"--CORVANE_KEY_BEGIN--\nType:", false, "Missing type record", 0},
        {"--CORVANE_KEY_BEGIN--\nType: T\nOther: words\n--CORVANE_KEY_END--\n", false,
         "Failed to parse b64 data", 0},
        {"--CORVANE_KEY_BEGIN--\nType: T\nAB\n--CORVANE_KEY_ENDX--\n", false,
         "Key end marker not found", 0},
        {"--CORVANE_KEY_BEGIN--\nType: T\n\n--CORVANE_KEY_END--\n", true, "", 0},
        {"--CORVANE_KEY_BEGIN--\n", false, "Key record truncated", 0},
    };
    for (const Case& c : cases) {
        KeyRecord record;
        EXPECT_EQ(c.ok, record.Parse(c.text)) << c.text;
        if (c.ok)
            EXPECT_EQ(c.bytes, record.GetKey().GetLength()) << c.text;
        else
            EXPECT_STREQ(c.error, record.GetLastError().Text()) << c.text;
    }
    // A comment ending in a line end swallows the type line when read back.
    KeyRecord odd("--CORVANE_KEY_BEGIN--\nType: T\nAB\n--CORVANE_KEY_END--\n");
    odd.m_comment = "ends\n";
    string text;
    ASSERT_TRUE(odd.Format(text));
    EXPECT_NE(std::string(text.Text()).find("Comment: ends\nComment: \nType: T\n"),
              std::string::npos);
    KeyRecord back;
    EXPECT_FALSE(back.Parse(text.Text()));
    EXPECT_STREQ("Missing Type record", back.GetLastError().Text());
    // A failed parse after the header leaves an unset record with zeroed bytes.
    KeyRecord failed("--CORVANE_KEY_BEGIN--\nType: T\nABCD\nxx\n");
    EXPECT_FALSE(failed.IsSet());
    EXPECT_EQ(0, failed.GetKey().GetData()[0]);
}

TEST_F(Records, DataSizeLimits)
{
    struct Case {
        uint32_t bytes;
        bool written;
    } cases[] = {{47998, true}, {48000, false}};
    for (const Case& c : cases) {
        KeyRecord record("--CORVANE_KEY_BEGIN--\nType: T\nAB\n--CORVANE_KEY_END--\n");
        EncryptionKey key;
        ASSERT_TRUE(key.SetLength(c.bytes));
        memset(key.GetData(), 0x5c, c.bytes);
        string data, error;
        EXPECT_EQ(c.written, WriteRecordData(data, key, error)) << c.bytes;
        if (c.written) {
            std::string s = data.Text();
            size_t characters = 0;
            for (char ch : s)
                characters += ch != '\n';
            EXPECT_EQ(63998u, characters);
            // Read back: 63,998 data characters and the 19 of the end word pass the limit.
            std::string text = "--CORVANE_KEY_BEGIN--\nType: T\n" + s + "--CORVANE_KEY_END--\n";
            KeyRecord back(text.c_str());
            EXPECT_FALSE(back.IsSet());
            EXPECT_STREQ("too much b64 data", back.GetLastError().Text());
        } else {
            EXPECT_STREQ("too much b64 data", error.Text());
        }
    }
    // Reading counts the end word: 63,980 characters read, 63,981 do not.
    for (size_t n : {63980u, 63981u}) {
        std::string text =
            "--CORVANE_KEY_BEGIN--\nType: T\n" + std::string(n, 'A') + "\n--CORVANE_KEY_END--\n";
        KeyRecord record(text.c_str());
        EXPECT_EQ(n == 63980u, record.IsSet()) << n << record.GetLastError().Text();
    }
}

TEST_F(Records, SignatureFromTheToolVerifiesAndAChangedByteFails)
{
    std::vector<uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    tool->WriteFile("data.bin", data);
    ASSERT_TRUE(tool->Run("dgst -sha512 -binary data.bin > data.dgst && "
                          "openssl pkeyutl -sign -inkey key.pem -in data.dgst -out data.sig"));
    std::vector<uint8_t> bytes = tool->ReadFile("data.sig");
    ASSERT_EQ(256u, bytes.size());

    RsaIf rsa;
    ASSERT_TRUE(LoadPair(rsa));
    SignatureRecord signature;
    signature.m_type = kSigTypeSha512;
    ASSERT_TRUE(signature.GetSignature().SetLength(256));
    memcpy(signature.GetSignature().GetData(), bytes.data(), 256);
    EXPECT_TRUE(signature.VerifySha512Buffer(rsa, data.data(), data.size()))
        << signature.GetLastError().Text();
    data[4321] ^= 1;
    EXPECT_FALSE(signature.VerifySha512Buffer(rsa, data.data(), data.size()));
    EXPECT_STREQ("Signed hash is incorrect", signature.GetLastError().Text());
    EXPECT_FALSE(signature.VerifySha1Buffer(rsa, data.data(), data.size()));
    EXPECT_STREQ("Decrypt output is incorrect size", signature.GetLastError().Text());

    // Our own SHA-512 signature is the tool's (PKCS#1 v1.5 is deterministic).
    data[4321] ^= 1;
    SignatureRecord own;
    ASSERT_TRUE(own.SignSha512Buffer(rsa, data.data(), data.size()));
    EXPECT_TRUE(own.GetSignature().Equals(signature.GetSignature()));
    EXPECT_STREQ("CORVANE_SIG_RSA_SHA512", own.m_type.Text());
}

TEST_F(Records, SignatureTextAndXdrForms)
{
    RsaIf rsa;
    ASSERT_TRUE(LoadPair(rsa));
    SignatureRecord signature;
    const char joined[] = "abc";
    std::vector<DataPiece> pieces = {{"ab", 2}, {"c", 1}};
    ASSERT_TRUE(signature.SignSha1(rsa, pieces));
    EXPECT_TRUE(signature.VerifySha1Buffer(rsa, joined, 3));
    signature.m_name = "/pkg/a";
    signature.m_signer = "CN = signer";
    signature.m_comment = "one\ntwo";
    string text;
    ASSERT_TRUE(signature.Format(text));
    std::string s = text.Text();
    size_t data = s.find("Comment: two\n") + strlen("Comment: two\n");
    std::string lines = s.substr(data, s.find("--CORVANE_SIG_END--") - data);
    EXPECT_EQ(std::string(79, 'x').size() * 4 + 26 + 5 + 1, lines.size());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ('\n', lines[80 * i + 79]);
    EXPECT_EQ("\n\n", lines.substr(4 * 80 + 26));

    // Two records one after the other, then the end of the text.
    std::string both = s + s;
    const char* cursor = both.c_str();
    SignatureRecord first, second, third;
    ASSERT_TRUE(first.Parse(&cursor));
    ASSERT_TRUE(second.Parse(&cursor));
    EXPECT_FALSE(third.Parse(&cursor));
    EXPECT_STREQ("Signature begin marker not found", third.GetLastError().Text());
    EXPECT_STREQ("/pkg/a", second.m_name.Text());
    EXPECT_STREQ("CN = signer", second.m_signer.Text());
    EXPECT_STREQ("one\ntwo", second.m_comment.Text());
    EXPECT_TRUE(second.GetSignature().Equals(signature.GetSignature()));

    // XDR keeps the type and the bytes only.
    uint8_t* buffer = nullptr;
    CXDR encoder(CXDR::XDR_ENCODE, &buffer, 1024);
    ASSERT_TRUE(signature.Xdr(&encoder));
    EXPECT_EQ(4u + 20 + 4 + 256, encoder.GetPosition());
    CXDR decoder(CXDR::XDR_DECODE, buffer, encoder.GetPosition());
    ASSERT_TRUE(second.Xdr(&decoder));
    EXPECT_STREQ("", second.m_name.Text());
    EXPECT_STREQ("CORVANE_SIG_RSA_SHA1", second.m_type.Text());
    EXPECT_TRUE(second.GetSignature().Equals(signature.GetSignature()));
    free(buffer);

    // Key states.
    RsaIf none;
    EXPECT_FALSE(signature.VerifySha1Buffer(none, joined, 3));
    EXPECT_STREQ("Pkey i/f must have public key to sign with", signature.GetLastError().Text());
    RsaIf public_only;
    EncryptionKey public_bytes;
    ASSERT_TRUE(rsa.ExportPublicKey(public_bytes));
    ASSERT_TRUE(public_only.ImportPublicKey(public_bytes));
    EXPECT_FALSE(signature.SignSha1Buffer(public_only, joined, 3));
    EXPECT_STREQ("Pkey i/f must have private key to sign with", signature.GetLastError().Text());
    EXPECT_TRUE(second.VerifySha1Buffer(public_only, joined, 3));
}

}  // namespace
}  // namespace Corvane
