// SecureOptions made by the openssl tool, unsealed with the unit's key: each step's failure
// with its own text, and decoding cut short anywhere.
#include "mgmt/packages/install/SecureOptions.h"

#include <gtest/gtest.h>

#include <cstring>

#include "config/GlobalParams.h"
#include "crypto/core/PasswordHash.h"
#include "messages/CXDR.h"
#include "mgmt/packages/install/test/SecureOptionsBuilder.h"
#include "pki/Certificate.h"
#include "pki/RsaIf.h"

namespace Corvane {
namespace {

// Unseals messages made by the openssl tool and compares the outcome as one string. The builder is
// shared by the whole suite because making its keys is slow, and its constructor also installs the
// unit's private key as the process-wide host credential. Before each test the signer certificate
// is loaded and the admin password hash is set to match the builder's default password. A test
// then changes one part, calls Build, and passes the bytes to Unseal, whose result names the step
// that stopped.
class SecureOptionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { builder = new SecureOptionsBuilder; }
    static void TearDownTestSuite()
    {
        delete builder;
        builder = nullptr;
    }
    void SetUp() override
    {
        // Stops the test here if a key or the certificate could not be made, before later steps
        // fail for a less clear reason.
        ASSERT_TRUE(builder->ok);
        ASSERT_TRUE(signer.LoadPem(builder->signer_pem.c_str()));
        SetAdminPassword(MakePasswordHash("admin-word", false).Text());
    }
    void TearDown() override { SetAdminPassword(saved.c_str()); }
    void SetAdminPassword(const char* hash)
    {
        ParamSet* security = GetGlobalParams().FindSet("SECURITY");
        if (saved.empty())
            saved = security->GetValue("admin_password")->GetText();
        security->SetValue("admin_password", ParamValue(hash));
    }
    // Decodes and unseals; the error text ("" on success).
    std::string Unseal(const std::vector<uint8_t>& bytes, bool with_signer = true)
    {
        // A failed decode gives "decode", a failed unseal gives its own error text, and success
        // gives "value=42" for the default options. "no value" means that it unsealed but the
        // entry was not found.
        SecureOptions sealed;
        CXDR decoder(CXDR::XDR_DECODE, const_cast<uint8_t*>(bytes.data()),
                     static_cast<uint32_t>(bytes.size()));
        if (!sealed.Xdr(&decoder))
            return "decode";
        RsaIf rsa;
        // A null signer leaves out the signature check; the steps after it still run.
        if (sealed.Unseal(rsa, with_signer ? &signer : nullptr, GetHostCert().m_key)) {
            const char* value = sealed.GetOptions().GetValue("SECURE_TEST", "value");
            return value ? std::string("value=") + value : "no value";
        }
        return sealed.GetLastError().Text();
    }

    static SecureOptionsBuilder* builder;
    Certificate signer;
    std::string saved;
};
SecureOptionsBuilder* SecureOptionsTest::builder = nullptr;

TEST_F(SecureOptionsTest, AMessageFromTheToolUnsealsWithOrWithoutTheSigner)
{
    const std::vector<uint8_t> bytes = builder->Build(1234);
    SecureOptions sealed;
    CXDR decoder(CXDR::XDR_DECODE, const_cast<uint8_t*>(bytes.data()),
                 static_cast<uint32_t>(bytes.size()));
    ASSERT_TRUE(sealed.Xdr(&decoder));
    EXPECT_EQ(1234u, sealed.m_modem_id);
    EXPECT_EQ(builder->subject, sealed.GetSubject().Text());
    EXPECT_EQ("value=42", Unseal(bytes));
    EXPECT_EQ("value=42", Unseal(bytes, false));
}

TEST_F(SecureOptionsTest, EachStepFailsWithItsOwnText)
{
    SecureOptionsBuilder::Parts parts;
    parts.break_signature = true;
    EXPECT_EQ(0u, Unseal(builder->Build(1, parts)).find("Failed to verify signature: "));
    // The same damage goes unnoticed without a signer, which shows that the signature is the only
    // thing broken.
    EXPECT_EQ("value=42", Unseal(builder->Build(1, parts), false));

    SecureOptionsBuilder::Parts unparsable;
    // The section bracket is never closed. Everything before parsing succeeds, so the error comes
    // from the parser.
    unparsable.options = "[broken\n";
    EXPECT_EQ("Failed to parse options string", Unseal(builder->Build(1, unparsable)));

    SecureOptionsBuilder::Parts oversized;
    oversized.oversized = true;
    EXPECT_EQ(0u, Unseal(builder->Build(1, oversized)).find("Failed to decompress options: "));
    // The limit itself is taken, a byte more is not.
    SecureOptionsBuilder::Parts limit;
    // The default options are 27 characters long. The added line is "#", then the limit less 29 of
    // x, then a newline, which brings the total to exactly kMaxPlainOptions.
    limit.options += "#" + std::string(SecureOptions::kMaxPlainOptions - limit.options.size() - 2,
                                       'x') + "\n";
    ASSERT_EQ(SecureOptions::kMaxPlainOptions, limit.options.size());
    EXPECT_EQ("value=42", Unseal(builder->Build(1, limit)));
    // The extra character goes into the section name, so the text stays well formed and its length
    // alone causes the failure.
    limit.options.insert(1, "x");
    EXPECT_EQ(0u, Unseal(builder->Build(1, limit)).find("Failed to decompress options: "));

    SecureOptionsBuilder::Parts wrong;
    wrong.password = "guess";
    EXPECT_EQ("admin password check failed", Unseal(builder->Build(1, wrong)));
    // Comes last, since an unseal after it would stop at this check even with the right password.
    SetAdminPassword("");
    EXPECT_EQ("admin password not set in g_param", Unseal(builder->Build(1)));
}

// The signature covers the message's own bytes wherever it starts in the buffer; comments
// after a value are stripped as in every options text; the library's reasons are joined
// without a leading separator.
TEST_F(SecureOptionsTest, SignedBytesCommentsAndReasons)
{
    const std::vector<uint8_t> bytes = builder->Build(7);
    // Four bytes stand in front of the message and are read off as one number, so the message
    // starts at offset 4. Taking the signed range from the start of the buffer would include them
    // and fail the check.
    std::vector<uint8_t> prefixed = {0, 0, 0, 9};
    prefixed.insert(prefixed.end(), bytes.begin(), bytes.end());
    CXDR decoder(CXDR::XDR_DECODE, prefixed.data(), static_cast<uint32_t>(prefixed.size()));
    uint32_t first = 0;
    ASSERT_TRUE(decoder.XdrULong(&first));
    SecureOptions sealed;
    ASSERT_TRUE(sealed.Xdr(&decoder));
    RsaIf rsa;
    EXPECT_TRUE(sealed.Unseal(rsa, &signer, GetHostCert().m_key)) << sealed.GetLastError().Text();

    SecureOptionsBuilder::Parts commented;
    // The value must come out as "42", without the comment or the space before it.
    commented.options = "[SECURE_TEST]\nvalue = 42 # set by the hub\n";
    EXPECT_EQ("value=42", Unseal(builder->Build(1, commented)));

    SecureOptionsBuilder::Parts broken;
    broken.break_signature = true;
    const std::string reason = Unseal(builder->Build(1, broken));
    EXPECT_EQ(0u, reason.find("Failed to verify signature: "));
    // Looks at the two characters right after the 28-character prefix. A text such as "Failed to
    // verify signature: ; reason" would fail here.
    EXPECT_NE(0u, reason.compare(strlen("Failed to verify signature: "), 2, "; ")) << reason;
}

TEST_F(SecureOptionsTest, AnotherUnitsKeyCannotOpenIt)
{
    // Built before the second builder exists, so the session key is encrypted for the first host
    // key.
    const std::vector<uint8_t> bytes = builder->Build(1);
    // The new host key stays in place after this test. The test below only decodes, which needs no
    // key.
    SecureOptionsBuilder other("someone");  // replaces the host key
    // No signer is passed, so the failure comes from the RSA decryption and not from the
    // signature.
    EXPECT_EQ(0u, Unseal(bytes, false).find("Failed to rsa decrypt payload: "));
}

TEST_F(SecureOptionsTest, AMessageCutShortAnywhereDoesNotDecode)
{
    const std::vector<uint8_t> bytes = builder->Build(1);
    // Tries every length from 0 up to one byte short of the whole message.
    for (size_t n = 0; n < bytes.size(); ++n) {
        // Each prefix gets a buffer of its own, so the rest of the message does not lie behind it
        // where a read past the end would find valid bytes.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
        SecureOptions sealed;
        CXDR decoder(CXDR::XDR_DECODE, cut.data(), static_cast<uint32_t>(cut.size()));
        EXPECT_FALSE(sealed.Xdr(&decoder)) << n;
    }
}

}  // namespace
}  // namespace Corvane
