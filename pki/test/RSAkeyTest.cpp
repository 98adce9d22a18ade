// RSA key wrappers and the verifier's look-up by subject, against the openssl tool.
#include <gtest/gtest.h>
#include <string>

#include "pki/CertVerifier.h"
#include "pki/Certificate.h"
#include "pki/RSAkey.h"
#include "pki/RevocationList.h"
#include "pki/test/OpenSslTool.h"

namespace Corvane {
namespace {

using testing_support::OpenSslTool;
using testing_support::ReadTextFile;

TEST(RSAkey, PemFormsRoundTripAndTheToolReadsThem)
{
    OpenSslTool tool;
    RSAkey key;
    ASSERT_TRUE(key.Generate());
    EXPECT_TRUE(key.IsPrivate());
    string plain, encrypted, public_pem;
    ASSERT_TRUE(key.PrivateToPemPlain(plain));
    EXPECT_EQ(0u, std::string(plain.Text()).find("-----BEGIN RSA PRIVATE KEY-----\n"));
    char phrase[] = "t27 phrase";
    ASSERT_TRUE(key.PrivateToPem(encrypted, nullptr, phrase));
    EXPECT_NE(std::string::npos, std::string(encrypted.Text()).find("AES-256-CBC"));
    ASSERT_TRUE(key.PublicToPem(public_pem));
    EXPECT_EQ(0u, std::string(public_pem.Text()).find("-----BEGIN RSA PUBLIC KEY-----\n"));

    tool.WriteFile("enc.pem",
                   std::vector<uint8_t>(encrypted.Text(), encrypted.Text() + encrypted.Length()));
    std::string modulus_tool, modulus_plain;
    ASSERT_TRUE(
        tool.Run("rsa -in enc.pem -passin pass:'t27 phrase' -noout -modulus", &modulus_tool));
    tool.WriteFile("plain.pem", std::vector<uint8_t>(plain.Text(), plain.Text() + plain.Length()));
    ASSERT_TRUE(tool.Run("rsa -in plain.pem -noout -modulus", &modulus_plain));
    EXPECT_EQ(modulus_plain, modulus_tool);

    RSAkey back, wrong, reads_public;
    ASSERT_TRUE(back.LoadPrivatePem(encrypted.Text(), nullptr, phrase));
    EXPECT_TRUE(back == key);
    EXPECT_FALSE(wrong.LoadPrivatePem(encrypted.Text()));  // never prompts
    EXPECT_EQ(0u, std::string(wrong.GetLastError().Text()).find("failed to parse RSA private key"));
    ASSERT_TRUE(reads_public.LoadPublicPem(public_pem.Text()));
    EXPECT_FALSE(reads_public.IsPrivate());
    RSAkey empty;
    string none;
    EXPECT_FALSE(empty.PublicToPem(none));
    EXPECT_STREQ("no key loaded", empty.GetLastError().Text());
}

TEST(CertVerifierLookup, TrustedBeforeUntrustedAndCrlTimes)
{
    OpenSslTool tool;
    ASSERT_TRUE(tool.Run("req -x509 -sha1 -newkey rsa:2048 -nodes -keyout a.key -subj /CN=Same "
                         "-days 30 -set_serial 1 -out a.pem"));
    ASSERT_TRUE(tool.Run("req -x509 -sha1 -newkey rsa:2048 -nodes -keyout b.key -subj /CN=Same "
                         "-days 30 -set_serial 2 -out b.pem"));
    Certificate a, b;
    ASSERT_TRUE(a.LoadPem(ReadTextFile(tool.Path("a.pem")).c_str()));
    ASSERT_TRUE(b.LoadPem(ReadTextFile(tool.Path("b.pem")).c_str()));
    CertVerifier verifier;
    ASSERT_TRUE(verifier.AddUntrusted(b));
    ASSERT_TRUE(verifier.AddTrusted(a));
    Certificate found;
    ASSERT_TRUE(verifier.FindCertificateBySubject("CN = Same", found));
    long serial = 0;
    ASSERT_TRUE(found.GetSerial(serial));
    EXPECT_EQ(1, serial);
    Certificate untouched;
    EXPECT_FALSE(verifier.FindCertificateBySubject("CN = Other", untouched));
    EXPECT_TRUE(untouched.IsEmpty());

    const char* config = "[ca]\ndefault_ca=t\n[t]\ndatabase=index.txt\ncrlnumber=crlnumber\n"
                         "default_md=sha1\ndefault_crl_days=30\n";
    tool.WriteFile("ca.cnf", std::vector<uint8_t>(config, config + strlen(config)));
    tool.WriteFile("index.txt", {});
    tool.WriteFile("crlnumber", {'0', '1', '\n'});
    ASSERT_TRUE(tool.Run("ca -config ca.cnf -keyfile a.key -cert a.pem -gencrl -out a.crl"));
    RevocationList none;
    string result;
    EXPECT_FALSE(none.CheckLastUpdate(result, 0, 0));
    RevocationList list;
    ASSERT_TRUE(list.LoadPem(ReadTextFile(tool.Path("a.crl")).c_str()));
    string issuer;
    EXPECT_TRUE(list.CheckLastUpdate(result, 0, 0));
    EXPECT_STREQ("CRL is valid", result.Text());
    EXPECT_FALSE(list.CheckLastUpdate(result, time(nullptr) - 86400, 60));
    EXPECT_EQ(0u, std::string(result.Text()).find("CRL not yet valid: CRL last update time is "));
    ASSERT_TRUE(list.GetIssuerCommonName(issuer));
    EXPECT_STREQ("Same", issuer.Text());
}

}  // namespace
}  // namespace Corvane
