// The corporate signature validator over the built-in certificate, with signatures made by
// the test corporate key.
#include "pki/CorporateSigValidator.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "pki/Certificate.h"
#include "pki/CredentialSets.h"
#include "pki/KeyRecord.h"
#include "pki/RSAkey.h"
#include "pki/RsaIf.h"
#include "pki/SignatureRecord.h"

namespace Corvane {
namespace {

class Validator : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ifstream in(std::string(getenv("SORVIK_SOURCE_DIR")) +
                         "/pki/test/fixtures/corporate_key.pem");
        std::stringstream text;
        text << in.rdbuf();
        RSAkey key;
        ASSERT_TRUE(key.LoadPrivatePem(text.str().c_str()));
        KeyRecord record;
        ASSERT_TRUE(record.FromRSAkey("corporate", key));
        ASSERT_TRUE(record.ApplyTo(signer));
    }
    // A stream holding the text.
    static FILE* Stream(const std::string& text)
    {
        FILE* file = tmpfile();
        fwrite(text.data(), 1, text.size(), file);
        rewind(file);
        return file;
    }

    RsaIf signer;
    const std::string data = "the signed data";
};

TEST_F(Validator, VerifiesWithTheBuiltInKeyWhateverTheSignerName)
{
    CorporateSigValidator validator;
    FILE* data_file = Stream(data);
    FILE* none = Stream("");
    EXPECT_FALSE(validator.VerifyFile(data_file, none));
    EXPECT_STREQ("Not Initialized", validator.GetLastError().Text());
    EXPECT_EQ(0, ftell(data_file));  // nothing read
    ASSERT_TRUE(validator.Init()) << validator.GetLastError().Text();
    EXPECT_FALSE(validator.Init());
    EXPECT_STREQ("Cannot call init twice", validator.GetLastError().Text());

    SignatureRecord signature;
    ASSERT_TRUE(signature.SignSha1Buffer(signer, data.data(), data.size()));
    signature.m_signer = "CN = nobody we know";
    string text;
    ASSERT_TRUE(signature.Format(text));
    FILE* signature_file = Stream(text.Text());
    EXPECT_TRUE(validator.VerifyFile(data_file, signature_file)) << validator.GetLastError().Text();
    EXPECT_TRUE(validator.VerifyBufferWithText(data.data(), data.size(), text.Text()));

    Certificate corporate;
    ASSERT_TRUE(corporate.LoadPem(CorporateCertificatePem()));
    string subject;
    ASSERT_TRUE(corporate.GetSubjectName(subject));
    FILE* changed = Stream(data + "!");
    rewind(signature_file);
    EXPECT_FALSE(validator.VerifyFile(changed, signature_file));
    EXPECT_EQ(string::Format("Signer:%s, Error:Signed hash is incorrect", subject.Text()).Text(),
              std::string(validator.GetLastError().Text()));

    FILE* broken = Stream("not a record");
    EXPECT_FALSE(validator.VerifyFile(data_file, broken));
    EXPECT_STREQ("Signature begin marker not found", validator.GetLastError().Text());

    SignatureRecord sha512;
    ASSERT_TRUE(sha512.SignSha512Buffer(signer, data.data(), data.size()));
    EXPECT_FALSE(validator.VerifyBuffer(data.data(), data.size(), sha512));
    EXPECT_STREQ("Decrypt output is incorrect size", validator.GetLastError().Text());
    // A signature text that does not parse verifies nothing; a changed buffer does not verify.
    EXPECT_FALSE(validator.VerifyBufferWithText(data.data(), data.size(), "not a record"));
    EXPECT_STREQ("Signature begin marker not found", validator.GetLastError().Text());
    const std::string other = data + "!";
    EXPECT_FALSE(validator.VerifyBufferWithText(other.data(), other.size(), text.Text()));
    for (FILE* f : {data_file, none, signature_file, changed, broken})
        fclose(f);
}

}  // namespace
}  // namespace Corvane
