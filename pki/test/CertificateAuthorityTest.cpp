// The local certificate authority in a scratch directory, checked with the openssl tool:
// creation and its files, the serial counter, signing, revocation and the issued list.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <string>
#include <sys/stat.h>

#include "pki/CertificateAuthority.h"
#include "pki/test/OpenSslTool.h"
#include "runtime/test/TempDir.h"

namespace Corvane {
namespace {

using testing_support::OpenSslTool;
using testing_support::ReadTextFile;

const char kPass[] = "ca pass phrase";

int PassPhrase(char* buffer, int size, int, void* data)
{
    const char* text = static_cast<const char*>(data);
    int length = static_cast<int>(strlen(text));
    if (length > size)
        return -1;
    memcpy(buffer, text, static_cast<size_t>(length));
    return length;
}

mode_t ModeOf(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

void WriteText(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs(text.c_str(), f);
    fclose(f);
}

X509_REQ* ReadRequest(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "r");
    if (!f)
        return nullptr;
    X509_REQ* request = PEM_read_X509_REQ(f, nullptr, nullptr, nullptr);
    fclose(f);
    return request;
}

bool WriteCert(X509* cert, const std::string& path)
{
    FILE* f = fopen(path.c_str(), "w");
    if (!f)
        return false;
    bool ok = PEM_write_X509(f, cert) == 1;
    fclose(f);
    return ok;
}

// One authority made once for the suite (key generation is slow), and the openssl tool.
class LocalCa : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir();
        tool = new OpenSslTool();
        authority = new CertificateAuthority();
        CaSubject subject;
        subject.common_name = "Local CA";
        subject.organisation = "Unit";
        subject.email_address = "ca@example.invalid";
        created = authority->Create(string((Dir() + "/ca//").c_str()), subject, PassPhrase,
                                    const_cast<char*>(kPass));
        ASSERT_TRUE(tool->Run("req -new -newkey rsa:2048 -nodes -keyout leaf.key -subj "
                              "/CN=DID_77 -out plain.csr"));
        ASSERT_TRUE(tool->Run("req -new -key leaf.key -subj /CN=DID_78 -addext "
                              "subjectAltName=DNS:x.invalid -out attr.csr"));
    }
    static void TearDownTestSuite()
    {
        delete authority;
        delete tool;
        delete dir;
    }
    static std::string Dir() { return dir->Path(); }
    static std::string CaPath(const char* name) { return Dir() + "/ca/" + name; }

    // Signs the tool's request file; the certificate as a wrapper.
    Certificate Sign(const std::string& csr)
    {
        X509_REQ* request = ReadRequest(tool->Path(csr));
        EXPECT_NE(nullptr, request);
        X509* cert = nullptr;
        EXPECT_TRUE(authority->SignRequest(request, &cert, 30)) << authority->GetLastError().Text();
        X509_REQ_free(request);
        Certificate wrapper(cert);
        X509_free(cert);
        return wrapper;
    }

    static TempDir* dir;
    static OpenSslTool* tool;
    static CertificateAuthority* authority;
    static bool created;
};

TempDir* LocalCa::dir = nullptr;
OpenSslTool* LocalCa::tool = nullptr;
CertificateAuthority* LocalCa::authority = nullptr;
bool LocalCa::created = false;

TEST_F(LocalCa, CreateLaysOutTheDirectory)
{
    ASSERT_TRUE(created) << authority->GetLastError().Text();
    EXPECT_STREQ((Dir() + "/ca").c_str(), authority->GetDirectory().Text());
    EXPECT_EQ(0700u, ModeOf(Dir() + "/ca"));
    EXPECT_EQ(0600u, ModeOf(CaPath("ca_private_key")));
    EXPECT_EQ("10\n", ReadTextFile(CaPath("ca_serial")));
    // The key is encrypted under the pass phrase and belongs to the certificate.
    std::string out;
    EXPECT_FALSE(tool->Run("rsa -in '" + CaPath("ca_private_key") + "' -passin pass:wrong -noout"));
    EXPECT_TRUE(tool->Run("rsa -in '" + CaPath("ca_private_key") + "' -passin 'pass:" + kPass +
                          "' -noout"));
    ASSERT_TRUE(tool->Run("x509 -in '" + CaPath("ca_local_cert") +
                              "' -noout -subject -issuer -serial -text",
                          &out));
    EXPECT_NE(std::string::npos, out.find("subject=CN = Local CA, O = Unit, emailAddress = "
                                          "ca@example.invalid"));
    EXPECT_NE(std::string::npos, out.find("issuer=CN = Local CA, O = Unit"));
    EXPECT_NE(std::string::npos, out.find("serial=00"));
    EXPECT_NE(std::string::npos, out.find("Version: 3 (0x2)"));
    EXPECT_NE(std::string::npos, out.find("sha256WithRSAEncryption"));
}

TEST_F(LocalCa, OpenNeedsTheThreeFilesButNoList)
{
    ASSERT_TRUE(created);
    CertificateAuthority other;
    EXPECT_TRUE(other.Open(string(CaPath("").c_str()), PassPhrase, const_cast<char*>(kPass)))
        << other.GetLastError().Text();
    EXPECT_TRUE(other.IsOpen());

    CertificateAuthority wrong;
    EXPECT_FALSE(wrong.Open(string(CaPath("").c_str()), PassPhrase, const_cast<char*>("nope")));
    EXPECT_EQ(0, strncmp("Failed to parse private keypair: ", wrong.GetLastError().Text(), 33));
    EXPECT_FALSE(wrong.IsOpen());

    EXPECT_FALSE(wrong.Open(string((Dir() + "/absent").c_str()), PassPhrase, nullptr));
    EXPECT_EQ(0, strncmp("Failed to open CA: ", wrong.GetLastError().Text(), 19));

    TempDir copy;
    for (const char* name : {"ca_local_cert", "ca_private_key"})
        WriteText(copy / name, ReadTextFile(CaPath(name)));
    EXPECT_FALSE(wrong.Open(string(copy.Path().c_str()), PassPhrase, const_cast<char*>(kPass)));
    EXPECT_NE(nullptr, strstr(wrong.GetLastError().Text(), "ca_serial"));
}

TEST_F(LocalCa, SerialCounter)
{
    ASSERT_TRUE(created);
    struct Case {
        const char* stored;
        bool ok;
        unsigned long next;
        const char* written;
    };
    const Case cases[] = {
        {"10\n", true, 11, "11"}, {"0x10", true, 17, "17"}, {"010", true, 9, "9"},
        {"4", true, 5, "5"},      {"3", false, 0, "3"},     {"garbage", false, 0, "garbage"},
    };
    std::string saved = ReadTextFile(CaPath("ca_serial"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        WriteText(CaPath("ca_serial"), c.stored);
        unsigned long serial = 0;
        EXPECT_EQ(c.ok, authority->NextSerial(serial));
        if (c.ok)
            EXPECT_EQ(c.next, serial);
        else
            EXPECT_STREQ("Invalid serial number stored in ca_serial",
                         authority->GetLastError().Text());
        EXPECT_EQ(c.written, ReadTextFile(CaPath("ca_serial")));
    }
    WriteText(CaPath("ca_serial"), saved);
}

TEST_F(LocalCa, SignedCertificatesAndRevocation)
{
    ASSERT_TRUE(created);
    WriteText(CaPath("ca_serial"), "10\n");
    Certificate first = Sign("plain.csr");
    Certificate second = Sign("attr.csr");
    ASSERT_TRUE(WriteCert(first.Get(), tool->Path("first.pem")));
    ASSERT_TRUE(WriteCert(second.Get(), tool->Path("second.pem")));
    std::string out;
    ASSERT_TRUE(tool->Run("x509 -in first.pem -noout -text -serial", &out));
    EXPECT_NE(std::string::npos, out.find("Version: 1 (0x0)"));
    EXPECT_NE(std::string::npos, out.find("serial=0B"));
    EXPECT_NE(std::string::npos, out.find("Issuer: CN = Local CA, O = Unit"));
    EXPECT_NE(std::string::npos, out.find("Subject: CN = DID_77"));
    ASSERT_TRUE(tool->Run("x509 -in second.pem -noout -text -serial", &out));
    EXPECT_NE(std::string::npos, out.find("Version: 3 (0x2)"));
    EXPECT_NE(std::string::npos, out.find("serial=0C"));
    // Attributes and extensions of the request are not copied.
    EXPECT_EQ(std::string::npos, out.find("Alternative Name"));
    // Signed by the authority's key (the authority certificate has no CA extension, so the
    // tool's chain verification would refuse it as an issuer).
    EVP_PKEY* ca_key = authority->GetCertificate().GetRsaPublicKey();
    ASSERT_NE(nullptr, ca_key);
    EXPECT_EQ(1, X509_verify(first.Get(), ca_key));
    EVP_PKEY_free(ca_key);

    // A request whose signature does not verify is refused and uses no serial.
    X509_REQ* request = ReadRequest(tool->Path("plain.csr"));
    ASSERT_NE(nullptr, request);
    // The signature's last byte changed.
    unsigned char* der = nullptr;
    int length = i2d_X509_REQ(request, &der);
    ASSERT_GT(length, 0);
    der[length - 1] ^= 0x01;
    X509_REQ_free(request);
    const unsigned char* cursor = der;
    request = d2i_X509_REQ(nullptr, &cursor, length);
    OPENSSL_free(der);
    ASSERT_NE(nullptr, request);
    X509* cert = nullptr;
    EXPECT_FALSE(authority->SignRequest(request, &cert, 30));
    EXPECT_EQ(0, strncmp("failed verify X509_REQ", authority->GetLastError().Text(), 22));
    X509_REQ_free(request);
    X509_free(cert);
    EXPECT_EQ("12", ReadTextFile(CaPath("ca_serial")));

    // Without a list nothing is revoked and nothing can be issued.
    EXPECT_FALSE(authority->IssueCrl());
    EXPECT_STREQ("No revoked certificates", authority->GetLastError().Text());
    EXPECT_FALSE(authority->IsRevoked(first));
    EXPECT_STREQ("No revokation list", authority->GetLastError().Text());

    ASSERT_TRUE(authority->Revoke(first)) << authority->GetLastError().Text();
    EXPECT_TRUE(authority->IsRevoked(first));
    EXPECT_FALSE(authority->IsRevoked(second));
    EXPECT_TRUE(authority->IsSerialRevoked(11));
    EXPECT_FALSE(authority->IsSerialRevoked(12));
    EXPECT_FALSE(authority->Revoke(first));
    EXPECT_STREQ("Certificate has been revoked before", authority->GetLastError().Text());

    // A certificate of another issuer cannot be revoked.
    ASSERT_TRUE(tool->Run("req -x509 -newkey rsa:2048 -nodes -keyout other.key -subj "
                          "/CN=Other -days 2 -out other.pem"));
    Certificate other;
    ASSERT_TRUE(other.LoadPem(ReadTextFile(tool->Path("other.pem")).c_str()));
    EXPECT_FALSE(authority->Revoke(other));
    EXPECT_STREQ("The certificate does not appear to have been issued by this Authority",
                 authority->GetLastError().Text());

    ASSERT_TRUE(authority->IssueCrl()) << authority->GetLastError().Text();
    ASSERT_TRUE(tool->Run("crl -in '" + CaPath("rmt_local_crl") + "' -noout -text -CAfile '" +
                              CaPath("ca_local_cert") + "'",
                          &out));
    EXPECT_NE(std::string::npos, out.find("Serial Number: 0B"));
    EXPECT_EQ(std::string::npos, out.find("Serial Number: 0C"));
    EXPECT_NE(std::string::npos, out.find("Version 1 (0x0)"));

    // Reopened, the authority has the list again.
    CertificateAuthority reopened;
    ASSERT_TRUE(reopened.Open(string(CaPath("").c_str()), PassPhrase, const_cast<char*>(kPass)));
    EXPECT_TRUE(reopened.IsRevoked(first));
}

TEST(LocalCaClosed, RefusesWithoutAnAuthority)
{
    CertificateAuthority closed;
    Certificate none;
    EXPECT_FALSE(closed.Revoke(none));
    EXPECT_STREQ("No authority open", closed.GetLastError().Text());
    EXPECT_FALSE(closed.IssueCrl());
    EXPECT_FALSE(closed.IsSerialRevoked(1));
    EXPECT_STREQ("No authority open", closed.GetLastError().Text());

    string error;
    EXPECT_EQ(nullptr, CertificateAuthority::MakeRequest(nullptr, nullptr, error));
    EXPECT_STREQ("invalid key", error.Text());
    RSAkey key;
    ASSERT_TRUE(key.Generate());
    string pem;
    ASSERT_TRUE(key.PublicToPem(pem));
    RSAkey public_only;
    ASSERT_TRUE(public_only.LoadPublicPem(pem.Text()));
    CaSubject subject;
    subject.common_name = "x";
    X509* cert = CertificateAuthority::MakeSelfSignedCertificate(key.Get(), subject, error);
    ASSERT_NE(nullptr, cert);
    EXPECT_EQ(nullptr, CertificateAuthority::MakeRequest(&public_only, cert, error));
    EXPECT_STREQ("Must have a private keypair to create a certificate request", error.Text());
    X509_REQ* request = CertificateAuthority::MakeRequest(&key, cert, error);
    ASSERT_NE(nullptr, request);
    EXPECT_EQ(0, X509_REQ_get_version(request));
    EXPECT_EQ(1, X509_REQ_verify(request, key.Get()));
    X509_REQ_free(request);
    X509_free(cert);
}

}  // namespace
}  // namespace Corvane
