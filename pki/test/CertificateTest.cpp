// Certificates, revocation lists and their verification, against material the openssl tool
// makes at run time.
#include <gtest/gtest.h>
#include <ctime>
#include <string>

#include "messages/CXDR.h"
#include "pki/CertVerifier.h"
#include "pki/Certificate.h"
#include "pki/CredentialSets.h"
#include "pki/RevocationList.h"
#include "pki/test/OpenSslTool.h"

namespace Corvane {
namespace {

using testing_support::OpenSslTool;

std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A CA (self-signed, SHA-1, 2048 bits) and leaf certificates it issues.
class Pki : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tool = new OpenSslTool();
        ASSERT_TRUE(tool->Run("req -x509 -sha1 -newkey rsa:2048 -nodes -keyout ca.key -subj "
                              "/CN=Test_CA -days 3650 -out ca.pem"));
        const char* config = "[ca]\ndefault_ca=t\n[t]\ndatabase=index.txt\ncrlnumber=crlnumber\n"
                             "default_md=sha1\ndefault_crl_days=30\n";
        tool->WriteFile("ca.cnf", std::vector<uint8_t>(config, config + strlen(config)));
        tool->WriteFile("index.txt", {});
        tool->WriteFile("crlnumber", {'0', '1', '\n'});
        Leaf("good", 2048, "sha1", "/CN=DID_1234x", 10);
        Leaf("sha256", 2048, "sha256", "/CN=DID_1", 11);
        Leaf("small", 1024, "sha1", "/CN=DID_2", 12);
        Leaf("revoked", 2048, "sha1", "/CN=DID_3", 13);
        Leaf("noprefix", 2048, "sha1", "/CN=ABC", 14);
        Leaf("bare", 2048, "sha1", "/CN=DID_", 0);
        Leaf("nocn", 2048, "sha1", "/O=NoCommonName", 15);
        ASSERT_TRUE(
            tool->Run("ca -config ca.cnf -keyfile ca.key -cert ca.pem -revoke revoked.pem"));
        ASSERT_TRUE(
            tool->Run("ca -config ca.cnf -keyfile ca.key -cert ca.pem -gencrl -out ca.crl"));
    }
    static void TearDownTestSuite() { delete tool; }

    static void Leaf(const std::string& name, int bits, const std::string& md,
                     const std::string& subject, int serial)
    {
        ASSERT_TRUE(tool->Run("req -new -newkey rsa:" + std::to_string(bits) + " -nodes -keyout " +
                              name + ".key -subj " + subject + " -out " + name + ".csr"));
        ASSERT_TRUE(tool->Run("x509 -req -" + md + " -in " + name +
                              ".csr -CA ca.pem -CAkey ca.key "
                              "-set_serial " +
                              std::to_string(serial) + " -days 365 -out " + name + ".pem"));
    }

    static Certificate Load(const std::string& name)
    {
        Certificate certificate;
        EXPECT_TRUE(certificate.LoadPem(Text(tool->ReadFile(name + ".pem")).c_str()));
        return certificate;
    }

    static OpenSslTool* tool;
};

OpenSslTool* Pki::tool = nullptr;

TEST_F(Pki, VerifierRefusesWhatItMustAndRevokesOnceTheListIsAdded)
{
    CertVerifier verifier;
    ASSERT_TRUE(verifier.AddTrusted(Load("ca")));
    struct Case {
        const char* name;
        bool verifies;
        const char* error_start;
    } cases[] = {
        {"good", true, ""},
        {"sha256", false, "Wont accept certificate algorithm: RSA-SHA256, must be RSA-SHA1"},
        {"small", false, "Certificate pubkey has only 1024 bits, minimum is 2048"},
        {"revoked", true, ""},
    };
    for (const Case& c : cases) {
        Certificate certificate = Load(c.name);
        EXPECT_EQ(c.verifies, verifier.Verify(certificate, 0)) << c.name;
        if (!c.verifies) {
            EXPECT_EQ(std::string(c.error_start), verifier.GetLastError().Text()) << c.name;
        }
    }

    RevocationList list;
    ASSERT_TRUE(list.LoadPem(Text(tool->ReadFile("ca.crl")).c_str()));
    ASSERT_TRUE(verifier.AddCrl(list));
    Certificate revoked = Load("revoked");
    EXPECT_FALSE(verifier.Verify(revoked, 0));
    EXPECT_NE(std::string(verifier.GetLastError().Text()).find("certificate revoked"),
              std::string::npos)
        << verifier.GetLastError().Text();
    Certificate good = Load("good");
    EXPECT_TRUE(verifier.Verify(good, 0)) << verifier.GetLastError().Text();

    // Without a trusted issuer the chain does not verify.
    CertVerifier empty;
    EXPECT_FALSE(empty.Verify(good, 0));
    EXPECT_EQ(0u,
              std::string(empty.GetLastError().Text()).find("certificate could not be verified"));
    // At a time before the certificate was issued it is not yet valid.
    EXPECT_FALSE(verifier.Verify(good, 1000000000));
}

TEST_F(Pki, CommonNameNumbers)
{
    struct Case {
        const char* name;
        bool ok;
        long number;
        const char* error;
    } cases[] = {
        {"good", true, 1234, ""},
        {"bare", false, 0, "common name prefix matches, but missing number"},
        {"noprefix", false, 0, "common name prefix does not match"},
        {"nocn", false, 0, "subject name(/O=NoCommonName) does not contain a common name"},
    };
    for (const Case& c : cases) {
        Certificate certificate = Load(c.name);
        long number = 0;
        EXPECT_EQ(c.ok, certificate.GetDidFromCommonName(number)) << c.name;
        if (c.ok)
            EXPECT_EQ(c.number, number);
        else
            EXPECT_STREQ(c.error, certificate.GetLastError().Text());
    }
    Certificate bare = Load("bare");
    long serial = 5;
    EXPECT_FALSE(bare.GetSerial(serial));
    EXPECT_EQ(0u, std::string(bare.GetLastError().Text()).find("serial number error"));
    EXPECT_EQ(5, serial);
    string text("kept");
    EXPECT_FALSE(bare.GetSerialText(text));
    EXPECT_STREQ("kept", text.Text());
    Certificate good = Load("good");
    ASSERT_TRUE(good.GetSerial(serial));
    ASSERT_TRUE(good.GetSerialText(text));
    EXPECT_EQ(std::to_string(serial), text.Text());
}

TEST_F(Pki, NamesAndFormsAgreeWithTheTool)
{
    Certificate certificate = Load("good");
    string subject, issuer, pem;
    ASSERT_TRUE(certificate.GetSubjectName(subject));
    ASSERT_TRUE(certificate.GetIssuerName(issuer));
    EXPECT_STREQ("CN = DID_1234x", subject.Text());
    EXPECT_STREQ("CN = Test_CA", issuer.Text());
    EXPECT_FALSE(certificate.IsSelfIssued());
    EXPECT_TRUE(Load("ca").IsSelfIssued());

    // The PEM form reads back in the tool.
    ASSERT_TRUE(certificate.ToPem(pem));
    tool->WriteFile("back.pem", std::vector<uint8_t>(pem.Text(), pem.Text() + pem.Length()));
    std::string serial;
    ASSERT_TRUE(tool->Run("x509 -in back.pem -noout -serial", &serial));
    EXPECT_EQ("serial=0A\n", serial);

    // The fingerprint's first four bytes, least significant first.
    std::string fingerprint;
    ASSERT_TRUE(tool->Run("x509 -in good.pem -noout -fingerprint -sha1", &fingerprint));
    uint32_t value = 0;
    ASSERT_TRUE(certificate.GetSha1Fingerprint(value));
    char expected[32];
    snprintf(expected, sizeof expected, "%02X:%02X:%02X:%02X", value & 0xff, (value >> 8) & 0xff,
             (value >> 16) & 0xff, value >> 24);
    EXPECT_NE(fingerprint.find(std::string("=") + expected), std::string::npos) << fingerprint;

    // Bad PEM empties a wrapper that held a certificate.
    EXPECT_FALSE(certificate.LoadPem("-----BEGIN CERTIFICATE-----\nAAAA\n"));
    EXPECT_TRUE(certificate.IsEmpty());
    EXPECT_EQ(
        0u,
        std::string(certificate.GetLastError().Text()).find("failed to parse PEM certificate "));
}

TEST_F(Pki, XdrCarriesTheDerBytesWithNothingAround)
{
    Certificate certificate = Load("good");
    uint8_t* buffer = nullptr;
    CXDR encoder(CXDR::XDR_ENCODE, &buffer, 4096);
    ASSERT_TRUE(certificate.Xdr(&encoder));
    int32_t marker = 0x5a5a5a5a;
    ASSERT_TRUE(encoder.XdrInt(&marker));
    uint32_t size = encoder.GetPosition();

    std::string der;
    ASSERT_TRUE(tool->Run("x509 -in good.pem -outform DER", &der));
    ASSERT_EQ(der.size() + 4, size);
    EXPECT_EQ(0, memcmp(buffer, der.data(), der.size()));

    CXDR decoder(CXDR::XDR_DECODE, buffer, size);
    Certificate decoded;
    ASSERT_TRUE(decoded.Xdr(&decoder)) << decoded.GetLastError().Text();
    int32_t after = 0;
    ASSERT_TRUE(decoder.XdrInt(&after));
    EXPECT_EQ(marker, after);
    EXPECT_TRUE(decoded == certificate);
    free(buffer);

    // Every truncation fails cleanly.
    for (uint32_t n = 0; n < der.size(); n += 37) {
        CXDR cut(CXDR::XDR_DECODE, const_cast<char*>(der.data()), n);
        Certificate partial;
        EXPECT_FALSE(partial.Xdr(&cut)) << n;
        EXPECT_TRUE(partial.IsEmpty());
    }
}

// An empty wrapper refuses to encode or to give its dates, and a subject without an
// organisation says so.
TEST_F(Pki, EmptyCertificateAndMissingOrganisation)
{
    Certificate empty;
    uint8_t* buffer = nullptr;
    CXDR encoder(CXDR::XDR_ENCODE, &buffer, 64);
    EXPECT_FALSE(empty.Xdr(&encoder));
    EXPECT_STREQ("no cert loaded", empty.GetLastError().Text());
    EXPECT_EQ(0u, encoder.GetPosition());
    free(buffer);
    Certificate dates;
    string text;
    EXPECT_FALSE(dates.GetValidityText(text, false));
    EXPECT_STREQ("no cert loaded", dates.GetLastError().Text());

    Certificate good = Load("good");
    string organisation = "stale";
    EXPECT_FALSE(good.GetSubjectOrgName(organisation));
    EXPECT_STREQ("subject name does not contain an org name ", good.GetLastError().Text());
}

// The customer and corporate sets vouch for a certificate only once loaded, and then only for
// one that chains to their trusted certificate.
TEST_F(Pki, CredentialSetsVouchOnlyWhenLoadedAndTrusted)
{
    Certificate ca = Load("ca");
    Certificate good = Load("good");
    ASSERT_TRUE(tool->Run("req -x509 -sha1 -newkey rsa:2048 -nodes -keyout stranger.key -subj "
                          "/CN=DID_1234x -days 30 -out stranger.pem"));
    Certificate stranger = Load("stranger");
    const time_t now = time(nullptr);
    CustomerCert& customer = GetCustomerCert();
    CorporateCert& corporate = GetCorporateCert();
    customer.m_verifier.Reset();
    corporate.m_verifier.Reset();
    ASSERT_TRUE(customer.m_verifier.AddTrusted(ca));
    ASSERT_TRUE(corporate.m_verifier.AddTrusted(ca));
    customer.m_loaded = corporate.m_loaded = false;
    EXPECT_FALSE(VerifyWithCustomerCerts(good, now));
    EXPECT_FALSE(VerifyWithCorporateCert(good, now));
    customer.m_loaded = corporate.m_loaded = true;
    EXPECT_TRUE(VerifyWithCustomerCerts(good, now));
    EXPECT_TRUE(VerifyWithCorporateCert(good, now));
    EXPECT_FALSE(VerifyWithCustomerCerts(stranger, now));
    EXPECT_FALSE(VerifyWithCorporateCert(stranger, now));
    customer.m_verifier.Reset();
    corporate.m_verifier.Reset();
    customer.m_loaded = corporate.m_loaded = false;
}

TEST_F(Pki, ValidityWindow)
{
    Certificate certificate = Load("good");
    string result;
    time_t now = time(nullptr);
    EXPECT_TRUE(certificate.CheckValidity(result, now, 0, false));
    EXPECT_STREQ("Certificate is in valid date range", result.Text());
    EXPECT_FALSE(certificate.CheckValidity(result, now + 400L * 86400, 0, false));
    EXPECT_EQ(0u, std::string(result.Text())
                      .find("Certificate already expired: Certificate valid between ["));
    EXPECT_FALSE(certificate.CheckValidity(result, now - 86400, 0, false));
    EXPECT_EQ(0u, std::string(result.Text()).find("Certificate not yet valid: "));
    // The allowance moves the not-before bound; not-after-only ignores it.
    EXPECT_TRUE(certificate.CheckValidity(result, now - 86400, 2 * 86400, false));
    EXPECT_TRUE(certificate.CheckValidity(result, now - 86400, 0, true));
}

}  // namespace
}  // namespace Corvane
