// The option files a package carries: which object is taken for this unit, plain and
// secure, and what is reported when one cannot be used.
#include <gtest/gtest.h>

#include "config/GlobalParams.h"
#include "config/Options.h"
#include "crypto/core/PasswordHash.h"
#include "mgmt/packages/install/DownloadManager.h"
#include "mgmt/packages/install/test/InstallFixture.h"
#include "mgmt/packages/install/test/SecureOptionsBuilder.h"

namespace Corvane {
namespace {

class DownloadOptionsTest : public InstallBoard {
protected:
    static void SetUpTestSuite()
    {
        // A builder installs its own unit key: the suite's builder goes last.
        other_signer_pem = new std::string(SecureOptionsBuilder("another signer").signer_pem);
        builder = new SecureOptionsBuilder("package options signer");
    }
    static void TearDownTestSuite()
    {
        delete builder;
        builder = nullptr;
        delete other_signer_pem;
        other_signer_pem = nullptr;
    }
    void SetUp() override
    {
        InstallBoard::SetUp();
        ASSERT_TRUE(builder->ok);
        manager.SetOptionsCallback(MakeCallback(this, &DownloadOptionsTest::OnOptions));
        ParamSet* security = GetGlobalParams().FindSet("SECURITY");
        saved = security->GetValue("admin_password")->GetText();
        security->SetValue("admin_password",
                           ParamValue(MakePasswordHash("admin-word", false).Text()));
    }
    void TearDown() override
    {
        GetGlobalParams()
            .FindSet("SECURITY")
            ->SetValue("admin_password", ParamValue(saved.c_str()));
        GetCustomerCert().m_verifier.Reset();
        GetCustomerCert().m_loaded = false;
        InstallBoard::TearDown();
    }
    void OnOptions(Options* options, bool* accepted)
    {
        const char* value = options->GetValue("A", "b");
        const char* secure = options->GetValue("SECURE_TEST", "value");
        received.push_back(value ? value : secure ? std::string("secure ") + secure : "?");
        *accepted = accept;
    }
    std::string Plain(const std::string& value) { return "[A]\n\tb = " + value + "\n\n"; }
    std::string Id() { return std::to_string(did); }
    std::string Secure()
    {
        const std::vector<uint8_t> bytes = builder->Build(did);
        return std::string(bytes.begin(), bytes.end());
    }
    void TrustSigner()
    {
        Certificate signer;
        ASSERT_TRUE(signer.LoadPem(builder->signer_pem.c_str()));
        GetCustomerCert().m_verifier.AddTrusted(signer);
        GetCustomerCert().m_loaded = true;
    }

    static SecureOptionsBuilder* builder;
    static std::string* other_signer_pem;  // a signer of another subject
    std::vector<std::string> received;
    bool accept = true;
    std::string saved;
};
SecureOptionsBuilder* DownloadOptionsTest::builder = nullptr;
std::string* DownloadOptionsTest::other_signer_pem = nullptr;

TEST_F(DownloadOptionsTest, ThePlainFileOfThisUnitIsTakenOutsideFipsMode)
{
    struct Case {
        const char* what;
        std::vector<TestObject> objects;
        std::vector<std::string> received;
    };
    const Case cases[] = {
        {"own file", {{"Options_" + Id(), Plain("own")}}, {"own"}},
        {"first fitting wins",
         {{"Options_" + Id() + ".txt", Plain("first")}, {"Options_" + Id(), Plain("second")}},
         {"first"}},
        {"a longer number is another unit", {{"Options_" + Id() + "7", Plain("other")}}, {}},
        {"another unit", {{"Options_1", Plain("x")}}, {}},
    };
    for (const Case& c : cases) {
        received.clear();
        Push(c.objects);
        EXPECT_EQ(c.received, received) << c.what;
        EXPECT_EQ(Status(2), sent.back()) << c.what;
    }
}

TEST_F(DownloadOptionsTest, PlainFilesAreIgnoredInFipsModeAndOverTheDatagramCarrier)
{
    LogCapture log;
    SetFipsMode(true);
    Push({{"Options_" + Id(), Plain("fips")}});
    SetFipsMode(false);
    manager.SetSecureOptionsOnly(true);
    Push({{"Options_" + Id(), Plain("datagram")}});
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(std::string::npos, log.Text().find("Options"));
}

TEST_F(DownloadOptionsTest, UnusableOrRejectedOptionsAreReported)
{
    LogCapture log;
    Push({{"Options_" + Id(), ""}});
    EXPECT_TRUE(log.Has("0:PKG: Flash Options Failed: DownloadManager::CheckForValidOptions: "
                        "Failed to parse options file!\n"));
    accept = false;
    Push({{"Options_" + Id(), Plain("no")}});
    EXPECT_TRUE(log.Has("0:PKG: Flash Options Failed: DownloadManager::CheckForValidOptions; "
                        "rejected options or failed to save\n"));
    Push({{"Secure_Options_" + Id(), ""}});
    EXPECT_TRUE(log.Has("0:PKG: Flash Options Failed: DownloadManager::CheckForValidOptions: "
                        "Failed to load secure options file!\n"));
    Push({{"Secure_Options_" + Id(), "\x01\x02"}});
    EXPECT_TRUE(log.Has("0:PKG: Flash Options Failed: DownloadManager::CheckForValidOptions: "
                        "Failed to decode secure options file!\n"));
    // The option objects never reach the disk.
    EXPECT_TRUE(TmpEntries().empty());
}

TEST_F(DownloadOptionsTest, SecureOptionsNeedACheckedSignerUnlessTheFlagIsClear)
{
    LogCapture log;
    Push({{"Secure_Options_" + Id(), Secure()}});
    const char* expected[] = {
        "0:PKG: Flash Options Warning: DownloadManager::GetCertificate: Failed to find "
        "Certificate in options file!\n",
        "0:PKG: Flash Options Failed: DownloadManager::GetCertificate: Could not find "
        "certificate from customer cert checker!\n",
        "0:PKG: Flash Options Failed: DownloadManager::CheckForValidOptions: Failed to decrypt "
        "need certificate to verify signature!\n",
    };
    for (const char* line : expected)
        EXPECT_TRUE(log.Has(line)) << line;
    EXPECT_TRUE(received.empty());

    // The certificate in the package, issued by a trusted signer (itself).
    TrustSigner();
    Push({{"Secure_Options_Cert.pem", builder->signer_pem}, {"Secure_Options_" + Id(), Secure()}});
    EXPECT_EQ(std::vector<std::string>{"secure 42"}, received) << log.Text();

    // A certificate found only in the customer store.
    received.clear();
    Push({{"Secure_Options_" + Id(), Secure()}});
    EXPECT_EQ(std::vector<std::string>{"secure 42"}, received);

    manager.SetRequireSignature(false);
    GetCustomerCert().m_verifier.Reset();
    received.clear();
    Push({{"Secure_Options_" + Id(), Secure()}});
    EXPECT_EQ(std::vector<std::string>{"secure 42"}, received);
}

// The signer certificate a package carries is used only when it names the signer and the
// customer store trusts it; otherwise the store is asked, and without a trusted certificate
// of that subject there the options are refused.
TEST_F(DownloadOptionsTest, ACarriedSignerCertificateNeedsItsSubjectAndTrust)
{
    const std::string find =
        "0:PKG: Flash Options Warning: DownloadManager::GetCertificate: Failed to find "
        "Certificate in options file!\n";
    const std::string none =
        "0:PKG: Flash Options Failed: DownloadManager::GetCertificate: Could not find "
        "certificate from customer cert checker!\n";
    const std::string need =
        "0:PKG: Flash Options Failed: DownloadManager::CheckForValidOptions: Failed to decrypt "
        "need certificate to verify signature!\n";
    {
        // The true signer's own certificate, self-signed, that the unit does not trust.
        LogCapture log;
        Push({{"Secure_Options_Cert.pem", builder->signer_pem},
              {"Secure_Options_" + Id(), Secure()}});
        EXPECT_TRUE(log.Has("0:PKG: Flash Options Warning: DownloadManager::GetCertificate: "
                            "Failed to check Certificate file!\n"))
            << log.Text();
        EXPECT_TRUE(log.Has(find));
        EXPECT_TRUE(log.Has(none));
        EXPECT_TRUE(log.Has(need));
        EXPECT_TRUE(received.empty());
    }
    {
        // A trusted certificate of another subject.
        Certificate trusted;
        ASSERT_TRUE(trusted.LoadPem(other_signer_pem->c_str()));
        GetCustomerCert().m_verifier.AddTrusted(trusted);
        GetCustomerCert().m_loaded = true;
        LogCapture log;
        Push(
            {{"Secure_Options_Cert.pem", *other_signer_pem}, {"Secure_Options_" + Id(), Secure()}});
        EXPECT_TRUE(log.Has("0:PKG: Flash Options Warning: DownloadManager::GetCertificate: "
                            "Subject of Certificate file does not match!\n"))
            << log.Text();
        EXPECT_TRUE(log.Has(none));
        EXPECT_TRUE(log.Has(need));
        EXPECT_FALSE(log.HasPart("Failed to decrypt secure options file"));
        EXPECT_TRUE(received.empty());
    }
    {
        // The signer's certificate held in the store only as an untrusted one.
        Certificate untrusted;
        ASSERT_TRUE(untrusted.LoadPem(builder->signer_pem.c_str()));
        GetCustomerCert().m_verifier.Reset();
        GetCustomerCert().m_verifier.AddUntrusted(untrusted);
        GetCustomerCert().m_loaded = true;
        LogCapture log;
        Push({{"Secure_Options_" + Id(), Secure()}});
        EXPECT_TRUE(log.Has("0:PKG: Flash Options Failed: DownloadManager::GetCertificate: "
                            "Certificate from cert checker did not check OK!\n"))
            << log.Text();
        EXPECT_TRUE(log.Has(need));
        EXPECT_TRUE(received.empty());
    }
}

TEST_F(DownloadOptionsTest, AFailedUnsealIsReportedWithItsReason)
{
    manager.SetRequireSignature(false);
    SecureOptionsParts parts;
    parts.password = "wrong";
    const std::vector<uint8_t> bytes = builder->Build(did, parts);
    LogCapture log;
    Push({{"Secure_Options_" + Id(), std::string(bytes.begin(), bytes.end())}});
    EXPECT_TRUE(log.Has("0:PKG: Flash Options Failed: DownloadManager::CheckForValidOptions: "
                        "Failed to decrypt secure options file!:admin password check failed\n"));
    EXPECT_TRUE(received.empty());
}

}  // namespace
}  // namespace Corvane
