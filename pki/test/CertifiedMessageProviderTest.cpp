// The certified messages' provider over this folder's classes: coding, signing and the
// customer store's verdict.
#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "messages/CXDR.h"
#include "pki/CertifiedMessageProvider.h"
#include "pki/CredentialSets.h"
#include "pki/RsaIf.h"
#include "pki/SignatureRecord.h"
#include "pki/X509DiskStore.h"
#include "pki/test/OpenSslTool.h"

namespace Corvane {
namespace {

using testing_support::OpenSslTool;
using testing_support::ReadTextFile;

TEST(CertifiedMessageProvider, SignsVerifiesAndAsksTheCustomerStore)
{
    OpenSslTool tool;
    ASSERT_TRUE(tool.Run("req -x509 -sha1 -newkey rsa:2048 -nodes -keyout self.key -subj "
                         "/CN=DID_5 -days 3650 -out self.pem"));
    PkiCertifiedMessageCrypto crypto;
    std::unique_ptr<MessageCertificate> certificate(crypto.NewCertificate());
    Certificate loaded;
    ASSERT_TRUE(loaded.LoadPem(ReadTextFile(tool.Path("self.pem")).c_str()));

    // Coding: the DER bytes raw, then the next field.
    {
        std::unique_ptr<MessageCertificate> source(crypto.NewCertificate());
        uint8_t* buffer = nullptr;
        CXDR encoder(CXDR::XDR_ENCODE, &buffer, 2048);
        EXPECT_FALSE(source->Xdr(&encoder));  // empty
        CXDR decoder(CXDR::XDR_DECODE, buffer, 0);
        EXPECT_FALSE(certificate->Xdr(&decoder));
        free(buffer);
    }
    std::string der;
    ASSERT_TRUE(tool.Run("x509 -in self.pem -outform DER", &der));
    CXDR decoder(CXDR::XDR_DECODE, const_cast<char*>(der.data()),
                 static_cast<uint32_t>(der.size()));
    ASSERT_TRUE(certificate->Xdr(&decoder));
    EXPECT_EQ(0u, decoder.GetRemaining());
    // A copy equals its source; a copy of none is none.
    {
        std::unique_ptr<MessageCertificate> copy(crypto.NewCertificate());
        std::unique_ptr<MessageCertificate> none(crypto.NewCertificate());
        EXPECT_TRUE(copy->Assign(*certificate));
        EXPECT_TRUE(copy->Equals(*certificate));
        EXPECT_TRUE(copy->Assign(*none));
        EXPECT_TRUE(copy->IsEmpty());
    }

    // Sign with the key pair, verify with the certificate's public key.
    ASSERT_TRUE(tool.Run("rsa -traditional -in self.key -out self.rsa"));
    RSAkey key;
    ASSERT_TRUE(key.LoadPrivatePem(ReadTextFile(tool.Path("self.rsa")).c_str()));
    KeyRecord record;
    ASSERT_TRUE(record.FromRSAkey("k", key));
    string error;
    std::unique_ptr<MessageAsymKey> pair(crypto.NewRsaIf(&error));
    std::unique_ptr<MessageAsymKey> public_key(crypto.NewRsaIf(&error));
    ASSERT_TRUE(pair && public_key);
    ASSERT_TRUE(crypto.ImportCertPublicKey(public_key.get(), *certificate, &error)) << error.Text();
    std::unique_ptr<MessageSignatureRecord> signature(crypto.NewSignatureRecord());
    SignedPiece pieces[] = {{"ab", 2}, {"c", 1}};
    EXPECT_FALSE(signature->SignSha1(*public_key, pieces, 2));
    EXPECT_STREQ("Pkey i/f must have private key to sign with", signature->GetLastError().Text());

    // A signature made here travels in XDR into the provider's record and verifies there.
    RsaIf signer;
    ASSERT_TRUE(record.ApplyTo(signer));
    SignatureRecord made;
    ASSERT_TRUE(made.SignSha1Buffer(signer, "abc", 3));
    uint8_t* buffer = nullptr;
    CXDR encoder(CXDR::XDR_ENCODE, &buffer, 1024);
    ASSERT_TRUE(made.Xdr(&encoder));
    CXDR back(CXDR::XDR_DECODE, buffer, encoder.GetPosition());
    ASSERT_TRUE(signature->Xdr(&back));
    free(buffer);
    EXPECT_TRUE(signature->VerifySha1(*public_key, pieces, 2)) << signature->GetLastError().Text();
    SignedPiece changed[] = {{"ab", 2}, {"d", 1}};
    EXPECT_FALSE(signature->VerifySha1(*public_key, changed, 2));
    EXPECT_STREQ("Signed hash is incorrect", signature->GetLastError().Text());
    EXPECT_FALSE(signature->VerifySha1(*pair, pieces, 2));  // no key in it

    // The customer store: not loaded, then loaded with the self-signed local certificate.
    string error1, error2;
    GetCustomerCert().m_loaded = false;
    EXPECT_FALSE(crypto.VerifyWithCustomerCerts(*certificate, 0, &error1, &error2));
    EXPECT_STREQ("customer certificates not loaded", error1.Text());
    {
        X509DiskStore<Certificate> local(tool.Path("").c_str(), kLocalCertStore, false);
        ASSERT_EQ(0, local.Add(&loaded, true));
    }
    ASSERT_TRUE(GetCustomerCert().LoadFromDisk(tool.Path("").c_str()));
    EXPECT_TRUE(crypto.VerifyWithCustomerCerts(*certificate, 0, &error1, &error2)) << error1.Text();
    GetCustomerCert().m_loaded = false;
}

// Importing a certificate's public key needs a key object and a certificate that holds one;
// a failure names its reason, a success leaves the caller's text alone.
TEST(CertifiedMessageProvider, PublicKeyImportRefusals)
{
    PkiCertifiedMessageCrypto crypto;
    std::unique_ptr<MessageCertificate> empty(crypto.NewCertificate());
    string error;
    std::unique_ptr<MessageAsymKey> key(crypto.NewRsaIf(&error));
    ASSERT_TRUE(key);
    error = "untouched";
    EXPECT_FALSE(crypto.ImportCertPublicKey(nullptr, *empty, &error));
    EXPECT_STREQ("untouched", error.Text());
    error = "";
    EXPECT_FALSE(crypto.ImportCertPublicKey(key.get(), *empty, &error));
    EXPECT_NE(0u, error.Length());
    EXPECT_FALSE(crypto.ImportCertPublicKey(key.get(), *empty, nullptr));
}

// A signature record is empty until it holds signature bytes; a copy equals its source; two
// signatures of the same type over different bytes are not equal.
TEST(CertifiedMessageProvider, SignatureRecordsCopyAndCompare)
{
    OpenSslTool tool;
    ASSERT_TRUE(tool.Run("genrsa -traditional -out pair.key 2048"));
    RSAkey key;
    ASSERT_TRUE(key.LoadPrivatePem(ReadTextFile(tool.Path("pair.key")).c_str()));
    KeyRecord record;
    ASSERT_TRUE(record.FromRSAkey("k", key));
    RsaIf signer;
    ASSERT_TRUE(record.ApplyTo(signer));
    PkiCertifiedMessageCrypto crypto;
    auto signed_over = [&](const char* text) {
        SignatureRecord made;
        EXPECT_TRUE(made.SignSha1Buffer(signer, text, strlen(text)));
        uint8_t* buffer = nullptr;
        CXDR encoder(CXDR::XDR_ENCODE, &buffer, 1024);
        EXPECT_TRUE(made.Xdr(&encoder));
        CXDR back(CXDR::XDR_DECODE, buffer, encoder.GetPosition());
        std::unique_ptr<MessageSignatureRecord> out(crypto.NewSignatureRecord());
        EXPECT_TRUE(out->Xdr(&back));
        free(buffer);
        return out;
    };
    std::unique_ptr<MessageSignatureRecord> empty(crypto.NewSignatureRecord());
    EXPECT_TRUE(empty->IsEmpty());
    std::unique_ptr<MessageSignatureRecord> abc = signed_over("abc");
    std::unique_ptr<MessageSignatureRecord> abd = signed_over("abd");
    EXPECT_FALSE(abc->IsEmpty());
    EXPECT_TRUE(abc->Equals(*abc));
    EXPECT_FALSE(abc->Equals(*abd));
    EXPECT_FALSE(abc->Equals(*empty));
    std::unique_ptr<MessageSignatureRecord> copy(crypto.NewSignatureRecord());
    EXPECT_TRUE(copy->Assign(*abc));
    EXPECT_FALSE(copy->IsEmpty());
    EXPECT_TRUE(copy->Equals(*abc));
    EXPECT_TRUE(copy->Assign(*empty));
    EXPECT_TRUE(copy->IsEmpty());
}

}  // namespace
}  // namespace Corvane
