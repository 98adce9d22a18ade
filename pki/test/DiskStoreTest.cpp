// Certificate stores on disk and the credential sets read from them.
#include <gtest/gtest.h>
#include <fstream>
#include <sstream>
#include <string>
#include <dirent.h>
#include <sys/stat.h>

#include "pki/CredentialSets.h"
#include "pki/X509DiskStore.h"
#include "pki/test/OpenSslTool.h"
#include "runtime/test/TempDir.h"

namespace Corvane {
namespace {

using testing_support::OpenSslTool;
using testing_support::ReadTextFile;

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

class Stores : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tool = new OpenSslTool();
        ASSERT_TRUE(tool->Run("req -x509 -sha1 -newkey rsa:2048 -nodes -keyout self.key -subj "
                              "/CN=DID_77 -days 3650 -out self.pem"));
        ASSERT_TRUE(tool->Run("req -x509 -sha1 -newkey rsa:2048 -nodes -keyout ca.key -subj "
                              "/CN=Hub_CA -days 3650 -out ca.pem"));
        ASSERT_TRUE(tool->Run("req -new -key self.key -subj /CN=DID_78 -out leaf.csr && openssl "
                              "x509 -req -sha1 -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 9 "
                              "-days 365 -out leaf.pem"));
    }
    static void TearDownTestSuite() { delete tool; }

    static Certificate Load(const char* name)
    {
        Certificate certificate;
        EXPECT_TRUE(certificate.LoadPem(ReadTextFile(tool->Path(name)).c_str()));
        return certificate;
    }
    std::string Path(const char* name) const { return dir.Path() + "/" + name; }

    static OpenSslTool* tool;
    TempDir dir;
};

OpenSslTool* Stores::tool = nullptr;

TEST_F(Stores, FileFormatAndNumbering)
{
    X509DiskStore<Certificate> store(dir.Path().c_str(), "certs.txt", true);
    EXPECT_TRUE(store.IsEmpty());
    EXPECT_EQ(0, store.Reload());
    ASSERT_EQ(0, store.Save());
    EXPECT_EQ("==0010==\n\n0\n0\n", ReadTextFile(Path("certs.txt")));
    struct stat info;
    ASSERT_EQ(0, stat(Path("certs.txt").c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);

    Certificate self = Load("self.pem"), leaf = Load("leaf.pem");
    store.m_name = string(std::string(120, 'n').c_str());
    ASSERT_EQ(0, store.Add(&self, false));
    Certificate again = Load("self.pem");
    EXPECT_EQ(-1, store.Add(&again, false));  // equal content
    ASSERT_EQ(0, store.Add(&leaf, true));
    EXPECT_EQ(2, store.m_number);
    std::string text = ReadTextFile(Path("certs.txt"));
    EXPECT_EQ(0u, text.find("==0010==\n" + std::string(98, 'n') + "\n2\n2\n"));
    // The tool reads the first certificate of the store file.
    std::string subject;
    ASSERT_TRUE(tool->Run("x509 -in " + Path("certs.txt") + " -noout -subject", &subject));
    EXPECT_EQ("subject=CN = DID_77\n", subject);

    X509DiskStore<Certificate> loaded(dir.Path().c_str(), "certs.txt", true);
    ASSERT_EQ(2u, loaded.Items().size());
    EXPECT_TRUE(*loaded.Items()[1] == leaf);
    EXPECT_EQ(0, loaded.Del(&leaf, true));
    EXPECT_EQ(3, loaded.m_number);
    EXPECT_EQ(-1, loaded.Del(&leaf, false));
    loaded.Clear(true);
    EXPECT_EQ("==0010==\n\n0\n0\n", ReadTextFile(Path("certs.txt")));
}

TEST_F(Stores, DamagedFilesLoadEmpty)
{
    Certificate self = Load("self.pem");
    string pem;
    ASSERT_TRUE(self.ToPem(pem));
    std::string object = std::to_string(pem.Length()) + "\n" + pem.Text();
    struct Case {
        std::string text;
        size_t items;
    } cases[] = {
        {"==0010==\nname\n4\n2\n" + object + object, 0},  // equal objects load as stored
        {"==0010==\nname\n4\n3\n" + object + object, 0},
        {"==0011==\nname\n4\n1\n" + object, 0},
        {"==0010==\nname\n4\n1\n-5\n" + object, 0},
        {"==0010==\nname\n4\n1\n99999999\n" + object, 0},
        {"==0010==\nname\n4\n2\n" + object + "5\nhello", 0},
        {"==0010==\nname\n4\n1\n" + object, 1},
    };
    cases[0].items = 2;
    for (const Case& c : cases) {
        WriteText(Path("s.txt"), c.text);
        X509DiskStore<Certificate> store(dir.Path().c_str(), "s.txt", true);
        EXPECT_EQ(c.items, store.Items().size()) << c.text.substr(0, 30);
        if (c.items == 0) {
            EXPECT_STREQ("", store.m_name.Text());
            EXPECT_EQ(0, store.m_number);
        }
        EXPECT_EQ(c.text, ReadTextFile(Path("s.txt")));  // loading never writes
    }
}

TEST_F(Stores, AFailedSaveLeavesTheOldFileWhole)
{
    X509DiskStore<Certificate> store(dir.Path().c_str(), "certs.txt", false);
    Certificate self = Load("self.pem");
    ASSERT_EQ(0, store.Add(&self, true));
    std::string before = ReadTextFile(Path("certs.txt"));
    ASSERT_NE(nullptr, store.add(0, ""));  // an empty object cannot be written
    EXPECT_EQ(-1, store.dump_to_disk());
    EXPECT_EQ(before, ReadTextFile(Path("certs.txt")));
    int entries = 0;  // no temporary file is left behind
    DIR* listing = opendir(dir.Path().c_str());
    while (struct dirent* entry = readdir(listing))
        entries += entry->d_name[0] != '.';
    closedir(listing);
    EXPECT_EQ(1, entries);
}

TEST_F(Stores, ZeroizeRemovesTheFileAndCredentialSetsLoad)
{
    std::string d = dir.Path();
    {
        X509DiskStore<RSAkey> keys(d.c_str(), kLocalKeyStore, false);
        RSAkey key;
        // The key file of req is PKCS#8; the store holds PKCS#1.
        ASSERT_TRUE(tool->Run("rsa -traditional -in self.key -out self.rsa"));
        ASSERT_TRUE(key.LoadPrivatePem(ReadTextFile(tool->Path("self.rsa")).c_str()));
        ASSERT_EQ(0, keys.Add(&key, true));
    }
    HostCert host;
    EXPECT_FALSE(host.LoadFromDisk(d.c_str()));
    EXPECT_EQ(HostCert::kKeyLoaded, host.m_flags);
    {
        X509DiskStore<Certificate> local(d.c_str(), kLocalCertStore, false);
        Certificate self = Load("self.pem");
        ASSERT_EQ(0, local.Add(&self, true));
    }
    ASSERT_TRUE(host.LoadFromDisk(d.c_str()));
    EXPECT_EQ(HostCert::kKeyLoaded | HostCert::kCertificateLoaded, host.m_flags);
    EXPECT_STREQ(kLocalPrivateKeyName, host.m_key.m_name.Text());

    // No trusted store: the self-signed local certificate is trusted.
    CustomerCert customer;
    ASSERT_TRUE(customer.LoadFromDisk(d.c_str()));
    Certificate self = Load("self.pem"), leaf = Load("leaf.pem");
    EXPECT_TRUE(customer.m_verifier.Verify(self, 0)) << customer.m_verifier.GetLastError().Text();
    EXPECT_FALSE(customer.m_verifier.Verify(leaf, 0));
    {
        X509DiskStore<Certificate> trusted(d.c_str(), kTrustedCertStore, false);
        Certificate ca = Load("ca.pem");
        ASSERT_EQ(0, trusted.Add(&leaf, false));  // not self-signed: skipped
        ASSERT_EQ(0, trusted.Add(&ca, true));
    }
    ASSERT_TRUE(customer.LoadFromDisk(d.c_str()));
    EXPECT_TRUE(customer.m_verifier.Verify(leaf, 0)) << customer.m_verifier.GetLastError().Text();

    host.Zeroize(d.c_str());
    EXPECT_FALSE(Exists(Path(kLocalKeyStore)));
    EXPECT_FALSE(Exists(Path(kLocalCertStore)));
    EXPECT_EQ(0, host.m_flags);
    X509DiskStore<Certificate> gone(d.c_str(), kLocalCertStore, true);
    EXPECT_TRUE(gone.IsEmpty());
}

TEST_F(Stores, CorporateSetTrustsTheBuiltInCertificate)
{
    CorporateCert corporate;
    ASSERT_TRUE(corporate.LoadFromDisk(dir.Path().c_str()));
    Certificate built_in;
    ASSERT_TRUE(built_in.LoadPem(CorporateCertificatePem()));
    EXPECT_TRUE(corporate.m_verifier.Verify(built_in, 0))
        << corporate.m_verifier.GetLastError().Text();
    Certificate other = Load("self.pem");
    EXPECT_FALSE(corporate.m_verifier.Verify(other, 0));
}

}  // namespace
}  // namespace Corvane
