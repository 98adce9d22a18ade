// The certified messages in and outside FIPS mode. The certificate provider here is a
// small OpenSSL one made for the test: a CA and 2048-bit keys generated at start, a
// certificate coded as raw DER, SHA-1 signatures made and checked with RSA PKCS#1 v1.5.
#include "messages/external/CertifiedMessage.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "crypto/core/FipsMode.h"
#include "messages/MessageCatalogue.h"
#include "messages/test/WireFixture.h"
#include "runtime/Mem.h"
#include "runtime/Print.h"

using Corvane::MessageAsymKey;
using Corvane::MessageCertificate;
using Corvane::MessageSignatureRecord;
using Corvane::SignedPiece;

namespace {

// --- The test provider -------------------------------------------------------------

struct TestKey : MessageAsymKey {
    // Takes over one reference to the key and gives it back in the destructor. Copying is deleted
    // because two owners would free that one reference twice. A null key is allowed, since
    // EVP_PKEY_free ignores null.
    TestKey(EVP_PKEY* key, bool is_private) : pkey(key), has_private(is_private) {}
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;
    ~TestKey() override { EVP_PKEY_free(pkey); }
    EVP_PKEY* pkey;
    // Set by whoever builds the key; OpenSSL is not asked. SignSha1 refuses to sign when it is
    // false.
    bool has_private;
};

// Owns its X509; a null pointer is the empty state. The downcasts from MessageCertificate hold
// only while the certificates passed in are TestCertificate objects, which is what TestCrypto
// makes.
class TestCertificate : public MessageCertificate {
public:
    TestCertificate() : m_x509(nullptr) {}
    // Duplicates the certificate, so the caller keeps its own and must still free it.
    explicit TestCertificate(X509* x509) : m_x509(X509_dup(x509)) {}
    ~TestCertificate() override { X509_free(m_x509); }

    X509* Get() const { return m_x509; }

    bool IsEmpty() const override { return m_x509 == nullptr; }
    // The copy is made before the old certificate is freed, so a failed duplication leaves the
    // object as it was and assigning an object to itself works. An empty source empties the
    // target.
    bool Assign(const MessageCertificate& other) override
    {
        X509* from = static_cast<const TestCertificate&>(other).m_x509;
        X509* copy = from ? X509_dup(from) : nullptr;
        if (from && !copy)
            return Fail("failed to dup cert");
        X509_free(m_x509);
        m_x509 = copy;
        return true;
    }
    // Writes the DER with no length in front of it. The decoder therefore has to learn the length
    // from the DER structure itself.
    bool Xdr(CXDR* xdr) override
    {
        if (!xdr->IsDecoding()) {
            if (!m_x509)
                return Fail("no cert loaded");
            unsigned char* der = nullptr;
            int n = i2d_X509(m_x509, &der);
            if (n <= 0)
                return Fail("failed to format cert");
            bool ok = xdr->XdrRaw(der, static_cast<uint32_t>(n));
            OPENSSL_free(der);
            return ok;
        }
        // The old certificate goes first, so a failed decode leaves the object empty and not
        // holding a stale certificate.
        X509_free(m_x509);
        m_x509 = nullptr;
        const unsigned char* start = xdr->GetBuffer() + xdr->GetPosition();
        // d2i_X509 moves this pointer just past the certificate it parsed, so end minus start is
        // the DER length. The bytes behind it belong to the next field of the message.
        const unsigned char* end = start;
        X509* parsed = d2i_X509(nullptr, &end, xdr->GetRemaining());
        if (!parsed)
            return Fail("failed to parse DER certificate from XDR");
        // The parse read the buffer directly and did not move the coder. Reading the same bytes
        // again through XdrRaw advances the position to the field after the certificate; without
        // it the timestamp would be read from the certificate's first bytes.
        Bytes der(start, end);
        if (!xdr->XdrRaw(der.data(), static_cast<uint32_t>(der.size()))) {
            X509_free(parsed);
            return Fail("failed to parse DER certificate from XDR");
        }
        m_x509 = parsed;
        return true;
    }
    // Two empty certificates do not compare equal here, so a caller that wants them to match has
    // to test IsEmpty itself.
    bool Equals(const MessageCertificate& other) const override
    {
        X509* b = static_cast<const TestCertificate&>(other).m_x509;
        return m_x509 && b && X509_cmp(m_x509, b) == 0;
    }
    // Success does not clear the text, so it is meaningful only straight after a call that
    // returned false.
    Corvane::string GetLastError() const override { return Corvane::string(m_error.c_str()); }

private:
    bool Fail(const char* error)
    {
        m_error = error;
        return false;
    }

    X509* m_x509;
    std::string m_error;
};

// Hashes the pieces as one continuous stream, so only their bytes and order matter, not where one
// piece ends. After the first failure the remaining steps are skipped, and the context is still
// freed.
bool Sha1(const SignedPiece* pieces, uint32_t count, unsigned char digest[20])
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) == 1;
    for (uint32_t i = 0; ok && i < count; ++i)
        ok = EVP_DigestUpdate(ctx, pieces[i].data, pieces[i].length) == 1;
    unsigned int length = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, digest, &length) == 1 && length == 20;
    EVP_MD_CTX_free(ctx);
    return ok;
}

class TestSignature : public MessageSignatureRecord {
public:
    bool IsEmpty() const override { return m_type.empty() && m_signature.empty(); }
    bool Assign(const MessageSignatureRecord& other) override
    {
        const auto& from = static_cast<const TestSignature&>(other);
        m_type = from.m_type;
        m_signature = from.m_signature;
        return true;
    }
    // Codes the type string, a byte count and the signature bytes. When encoding, the count comes
    // from m_signature; when decoding, XdrUInt replaces it with the count from the message.
    bool Xdr(CXDR* xdr) override
    {
        Corvane::string type(m_type.c_str());
        uint32_t length = static_cast<uint32_t>(m_signature.size());
        if (!xdr->XdrString(&type) || !xdr->XdrUInt(&length))
            return false;
        if (!xdr->IsDecoding())
            return xdr->XdrRaw(m_signature.data(), length);
        m_type = type.Text();
        if (length == 0)
            return true;
        // The count comes from the message, so it is held against the bytes left before the buffer
        // grows. Otherwise a count such as 0xffffffff would ask for 4 GB.
        if (length > xdr->GetRemaining())
            return false;
        m_signature.resize(length);
        return xdr->XdrRaw(m_signature.data(), length);
    }
    bool SignSha1(MessageAsymKey& key_pair, const SignedPiece* pieces, uint32_t count) override
    {
        auto& key = static_cast<TestKey&>(key_pair);
        if (!key.pkey || !key.has_private)
            return Fail("Pkey i/f must have private key to sign with");
        m_type = "CORVANE_SIG_RSA_SHA1";
        unsigned char digest[20];
        if (!Sha1(pieces, count, digest))
            return Fail("digest failed");
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.pkey, nullptr);
        // An RSA signature is as long as the modulus: 2048 bits give 256 bytes. The length goes
        // into EVP_PKEY_sign as the room available and comes back as the bytes written, which the
        // later resize applies.
        size_t length = static_cast<size_t>(EVP_PKEY_get_size(key.pkey));
        m_signature.assign(length, 0);
        // No digest named: the raw digest is padded (block type 1) and signed.
        bool ok = ctx && EVP_PKEY_sign_init(ctx) == 1 &&
                  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                  EVP_PKEY_sign(ctx, m_signature.data(), &length, digest, sizeof digest) == 1;
        EVP_PKEY_CTX_free(ctx);
        if (!ok)
            return Fail("sign failed");
        m_signature.resize(length);
        return true;
    }
    // Opens the signature with the public key and compares the digest inside with a fresh one.
    // This keeps the failures apart: a wrong key or damaged signature normally fails at the
    // padding, while a changed payload opens cleanly and gives "Signed hash is incorrect".
    bool VerifySha1(MessageAsymKey& public_key, const SignedPiece* pieces, uint32_t count) override
    {
        auto& key = static_cast<TestKey&>(public_key);
        if (!key.pkey)
            return Fail("Pkey i/f must have public key to sign with");
        unsigned char digest[20];
        if (!Sha1(pieces, count, digest))
            return Fail("digest failed");
        // Room for the whole modulus, though only 20 bytes are expected back. A signature made
        // with the digest algorithm named would open to a 35-byte DigestInfo and fail the size
        // check below.
        Bytes opened(static_cast<size_t>(EVP_PKEY_get_size(key.pkey)));
        size_t length = opened.size();
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.pkey, nullptr);
        bool ok = ctx && EVP_PKEY_verify_recover_init(ctx) == 1 &&
                  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                  EVP_PKEY_verify_recover(ctx, opened.data(), &length, m_signature.data(),
                                          m_signature.size()) == 1;
        EVP_PKEY_CTX_free(ctx);
        if (!ok)
            return Fail("public decrypt failed");
        if (length != sizeof digest)
            return Fail("Decrypt output is incorrect size");
        if (memcmp(opened.data(), digest, sizeof digest) != 0)
            return Fail("Signed hash is incorrect");
        return true;
    }
    bool Equals(const MessageSignatureRecord& other) const override
    {
        const auto& b = static_cast<const TestSignature&>(other);
        return m_type == b.m_type && m_signature == b.m_signature;
    }
    Corvane::string GetLastError() const override { return Corvane::string(m_error.c_str()); }

    const std::string& Type() const { return m_type; }
    const Bytes& Signature() const { return m_signature; }

private:
    bool Fail(const char* error)
    {
        m_error = error;
        return false;
    }

    std::string m_type;
    Bytes m_signature;
    std::string m_error;
};

// The provider the messages call in FIPS mode. Its store trusts one CA. Certificates and signature
// records are returned as plain new objects, which the message then owns.
class TestCrypto : public Corvane::CertifiedMessageCrypto {
public:
    // The store takes its own reference to the CA, so the caller still frees the one it holds.
    explicit TestCrypto(X509* ca) : m_store(X509_STORE_new()) { X509_STORE_add_cert(m_store, ca); }
    ~TestCrypto() override { X509_STORE_free(m_store); }

    MessageCertificate* NewCertificate() override { return new TestCertificate; }
    MessageSignatureRecord* NewSignatureRecord() override { return new TestSignature; }
    // Checks for a certificate, then the key size, then the chain and validity dates. error1 names
    // the failed check, and error2 adds OpenSSL's reason for a chain failure only; the message
    // prints both with a comma between, even when error2 is empty.
    bool VerifyWithCustomerCerts(const MessageCertificate& certificate, uint32_t time,
                                 Corvane::string* error1, Corvane::string* error2) override
    {
        X509* x509 = static_cast<const TestCertificate&>(certificate).Get();
        if (!x509) {
            *error1 = Corvane::string("no cert loaded");
            return false;
        }
        // A borrowed pointer that must not be freed, unlike the result of X509_get_pubkey in
        // ImportCertPublicKey, which is a new reference.
        EVP_PKEY* key = X509_get0_pubkey(x509);
        if (!key || EVP_PKEY_get_bits(key) < 2048) {
            *error1 = Corvane::string("key shorter than 2048 bits");
            return false;
        }
        X509_STORE_CTX* ctx = X509_STORE_CTX_new();
        bool ok = ctx && X509_STORE_CTX_init(ctx, m_store, x509, nullptr) == 1;
        // With no time set, OpenSSL checks the dates against the current clock, which is what 0
        // asks for.
        if (ok && time != 0)
            X509_STORE_CTX_set_time(ctx, 0, static_cast<time_t>(time));
        ok = ok && X509_verify_cert(ctx) == 1;
        // The reason is held in the context, so it has to be read before the context is freed.
        if (!ok) {
            *error1 = Corvane::string("certificate does not verify");
            *error2 = Corvane::string(
                ctx ? X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx)) : "");
        }
        X509_STORE_CTX_free(ctx);
        return ok;
    }
    // The key starts with nothing in it; ImportCertPublicKey fills it from the certificate.
    MessageAsymKey* NewRsaIf(Corvane::string*) override { return new TestKey(nullptr, false); }
    bool ImportCertPublicKey(MessageAsymKey* key, const MessageCertificate& certificate,
                             Corvane::string* error) override
    {
        X509* x509 = static_cast<const TestCertificate&>(certificate).Get();
        EVP_PKEY* pub = x509 ? X509_get_pubkey(x509) : nullptr;
        if (!pub) {
            *error = Corvane::string("failed to get pubkey from cert");
            return false;
        }
        // Any key held before is released, and the new reference passes to the TestKey. Clearing
        // has_private keeps a key that once could sign from being used to sign with a public half.
        auto* into = static_cast<TestKey*>(key);
        EVP_PKEY_free(into->pkey);
        into->pkey = pub;
        into->has_private = false;
        return true;
    }

private:
    X509_STORE* m_store;
};

// --- Test certificates ---------------------------------------------------------------

const time_t kYear2000 = 946684800;
// The signer and stranger certificates run from 2020 to 2030, and the CA from 2000 to 2040. The CA
// is thus valid at both test times, and only the signer's own dates can make the check fail.
const time_t kYear2020 = 1577836800;
const time_t kYear2030 = 1893456000;
const time_t kYear2040 = 2208988800;
// In hexadecimal this is 0x6553f100, the low four timestamp bytes expected on the wire below.
const uint32_t kInside = 1700000000;   // 2023: the signer's certificate is valid
// Past the end of 2029 (1893456000) but still under 2147483646, so it is a valid timestamp and
// only the certificate's expiry is at stake.
const uint32_t kOutside = 1900000000;  // 2030: it has expired

// Returns void because ASSERT_NE needs that; a failed assertion leaves only this function and
// MakeCertificate carries on. X509_add_ext stores a copy, so the extension is freed here.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    ASSERT_NE(ext, nullptr);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for subject_key named cn, signed by issuer_key (issuer null: self-signed).
X509* MakeCertificate(EVP_PKEY* subject_key, const char* cn, X509* issuer, EVP_PKEY* issuer_key,
                      time_t not_before, time_t not_after, bool ca, long serial)
{
    X509* cert = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    ASN1_TIME_set(X509_getm_notBefore(cert), not_before);
    ASN1_TIME_set(X509_getm_notAfter(cert), not_after);
    X509_set_pubkey(cert, subject_key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                               -1, -1, 0);
    // The subject name has to be complete by now, because a self-signed certificate uses it as the
    // issuer name too.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    if (ca) {
        // These two extensions mark the certificate as one that may sign others, which the chain
        // check looks for in an issuer.
        AddExtension(cert, issuer ? issuer : cert, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert, issuer ? issuer : cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // Signing comes last because the signature covers the fields set above; a later change would
    // invalidate it. The caller owns the result.
    X509_sign(cert, issuer_key, EVP_sha256());
    return cert;
}

// Keys and certificates are made once and shared by the suite. The provider, the FIPS flag and the
// print capture are set up anew for each test and undone afterwards, as the provider and flag
// would otherwise carry over into later tests.
class CertifiedMessageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_ca_key = EVP_RSA_gen(2048);
        s_signer_key = EVP_RSA_gen(2048);
        ASSERT_NE(s_ca_key, nullptr);
        ASSERT_NE(s_signer_key, nullptr);
        s_ca = MakeCertificate(s_ca_key, "Test Customer CA", nullptr, s_ca_key, kYear2000,
                               kYear2040, true, 1);
        s_signer = MakeCertificate(s_signer_key, "DID_1234", s_ca, s_ca_key, kYear2020, kYear2030,
                                   false, 2);
        // Has the signer's key and name but is signed by itself. Signatures therefore check out
        // against it while the chain to the customer CA does not.
        s_stranger = MakeCertificate(s_signer_key, "DID_1234", nullptr, s_signer_key, kYear2020,
                                     kYear2030, false, 3);
    }
    static void TearDownTestSuite()
    {
        X509_free(s_stranger);
        X509_free(s_signer);
        X509_free(s_ca);
        EVP_PKEY_free(s_signer_key);
        EVP_PKEY_free(s_ca_key);
    }

    void SetUp() override
    {
        m_crypto.reset(new TestCrypto(s_ca));
        // Only a bare pointer is installed, so m_crypto must stay alive until TearDown puts the
        // previous provider back.
        m_previous = Corvane::SetCertifiedMessageCrypto(m_crypto.get());
        Corvane::SetFipsMode(true);
        m_capture.reset(new PrintCapture(PrintCapture::kPrint));
    }
    void TearDown() override
    {
        m_capture.reset();
        Corvane::SetFipsMode(false);
        Corvane::SetCertifiedMessageCrypto(m_previous);
    }

    static TestKey SignerKeyPair()
    {
        // The returned TestKey frees one reference when it goes, so it needs one of its own.
        // Without this the first test would free the suite's key.
        EVP_PKEY_up_ref(s_signer_key);
        return TestKey(s_signer_key, true);
    }

    static EVP_PKEY* s_ca_key;
    static EVP_PKEY* s_signer_key;
    static X509* s_ca;
    static X509* s_signer;
    static X509* s_stranger;

    std::unique_ptr<TestCrypto> m_crypto;
    Corvane::CertifiedMessageCrypto* m_previous = nullptr;
    std::unique_ptr<PrintCapture> m_capture;
};

EVP_PKEY* CertifiedMessageTest::s_ca_key = nullptr;
EVP_PKEY* CertifiedMessageTest::s_signer_key = nullptr;
X509* CertifiedMessageTest::s_ca = nullptr;
X509* CertifiedMessageTest::s_signer = nullptr;
X509* CertifiedMessageTest::s_stranger = nullptr;

// Gives the expected certificate bytes; a failed encoding gives an empty vector.
Bytes DerOf(X509* cert)
{
    unsigned char* der = nullptr;
    int n = i2d_X509(cert, &der);
    Bytes out(der, der + (n > 0 ? n : 0));
    OPENSSL_free(der);
    return out;
}

// --- Outside FIPS mode -----------------------------------------------------------------

TEST(CertifiedMessagePlainTest, NeitherCertificateNorSignatureTravels)
{
    // Relies on the fixture's TearDown turning the flag off again if other tests ran first.
    ASSERT_FALSE(Corvane::IsFipsMode());
    NetKeyMsg key(Corvane::string("secret"), 0, 0x65000000);
    // The 24 bytes are 4 of header (254 is 0xfe), 8 of timestamp, 4 of key length, 6 of key and 2
    // zeros that pad the string to a multiple of four.
    Bytes wire = Encode(key);
    EXPECT_EQ(wire, (Bytes{0, 0, 0, 0xfe, 0,   0,   0,   0,   0x65, 0,   0, 0,
                           0, 0, 0, 6,    's', 'e', 'c', 'r', 'e',  't', 0, 0}));
    EXPECT_TRUE(key.Verify());  // no provider is installed; nothing is looked at
    NetKeyMsg back(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_TRUE(back == key);
    EXPECT_EQ(back.GetCertificate(), nullptr);

    TimestampMsg plain;
    EXPECT_EQ(Encode(plain),
              (Bytes{0, 0, 0, 0x35, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));
    EXPECT_EQ(plain.GetVerifyTime(), 0xffffffffu);
    // The value is (1 << 32) | 2 = 4294967298. The verify time keeps only the low word, which is
    // 2.
    TimestampMsg split(1, 2);
    EXPECT_EQ(split.GetTimestamp(), 0x100000002);
    EXPECT_EQ(split.GetVerifyTime(), 2u);
    Bytes split_wire = Encode(split);
    TimestampMsg split_back(TimestampMsg::kType, split_wire.data(),
                            static_cast<uint32_t>(split_wire.size()));
    EXPECT_TRUE(split_back == split);

    // The clock is read before and after the call, so the check holds even if a second passes in
    // between.
    time_t before = time(nullptr);
    split.SetTimestamp(-5);
    EXPECT_GE(split.GetTimestamp(), static_cast<int64_t>(before));
    EXPECT_LE(split.GetTimestamp(), static_cast<int64_t>(time(nullptr)));
    split.SetTimestamp(7);
    EXPECT_EQ(split.GetTimestamp(), 7);

    ASSERT_TRUE(Corvane::BindCertifiedMessages());
    std::unique_ptr<Message> made(Corvane::MessageCatalogue::Make(254));
    EXPECT_NE(dynamic_cast<NetKeyMsg*>(made.get()), nullptr);
    made.reset(Corvane::MessageCatalogue::Make(53));
    EXPECT_NE(dynamic_cast<TimestampMsg*>(made.get()), nullptr);
    // NetKeyMsg derives from TimestampMsg, so the cast above would accept one as well; the type
    // number settles which was made.
    EXPECT_EQ(made->GetType(), 53);
}

// --- In FIPS mode ------------------------------------------------------------------

TEST_F(CertifiedMessageTest, SignedNetKeyCarriesSignatureThenRawCertificate)
{
    NetKeyMsg key(Corvane::string("net-key-1"), 0, kInside);
    TestKey pair = SignerKeyPair();
    // Sign copies the certificate into the message, so a temporary is enough.
    ASSERT_TRUE(key.Sign(pair, TestCertificate(s_signer)));
    const auto* signature = static_cast<const TestSignature*>(key.GetSignatureRecord());
    ASSERT_EQ(signature->Signature().size(), 256u);

    Bytes wire = Encode(key);
    const Bytes type = {'C', 'O', 'R', 'V', 'A', 'N', 'E', '_', 'S', 'I',
                        'G', '_', 'R', 'S', 'A', '_', 'S', 'H', 'A', '1'};
    // The 20-character type needs no padding, and 0, 0, 1, 0 is the signature length 256. The
    // certificate has no length in front, and the 9-character key is padded to 12 bytes.
    EXPECT_EQ(wire, Concat({{0, 0, 0, 0xfe},
                            {0, 0, 0, 20},
                            type,
                            {0, 0, 1, 0},
                            signature->Signature(),
                            DerOf(s_signer),
                            {0, 0, 0, 0, 0x65, 0x53, 0xf1, 0x00},
                            {0, 0, 0, 9, 'n', 'e', 't', '-', 'k', 'e', 'y', '-', '1', 0, 0, 0}}));

    NetKeyMsg back;
    ASSERT_TRUE(back.Decode(wire.data(), static_cast<uint32_t>(wire.size())));
    EXPECT_TRUE(back == key);
    EXPECT_TRUE(back.Verify());
    EXPECT_EQ(PrintCapture::Text(), "");

    // One changed byte of the key fails the signature.
    Bytes changed = wire;
    // The last three bytes are padding, so the fourth from the end is the key's last character:
    // '1' (0x31) becomes '0' (0x30). Lengths stay valid, so the body still decodes and only the
    // signature can object.
    changed[changed.size() - 4] ^= 1;  // "net-key-1" -> "net-key-0"
    NetKeyMsg forged;
    ASSERT_TRUE(forged.Decode(changed.data(), static_cast<uint32_t>(changed.size())));
    EXPECT_STREQ(forged.GetNetKey().Text(), "net-key-0");
    EXPECT_FALSE(forged.Verify());
    EXPECT_EQ(PrintCapture::Text(),
              "Failed NetKeyMsg::VerifySignature [Signed hash is incorrect]\nInvalid signature\n");

    PrintCapture::Clear();
    // The payload is built from the current fields at verification, so a change made after
    // decoding is caught as well.
    back.SetNetKey(Corvane::string("net-key-2"));
    EXPECT_FALSE(back.Verify());
    EXPECT_EQ(PrintCapture::Text(),
              "Failed NetKeyMsg::VerifySignature [Signed hash is incorrect]\nInvalid signature\n");
}

TEST_F(CertifiedMessageTest, TimestampSignatureCoversTheEightTimestampBytes)
{
    TimestampMsg stamp(0, kInside);
    TestKey pair = SignerKeyPair();
    ASSERT_TRUE(stamp.Sign(pair, TestCertificate(s_signer)));
    Bytes wire = Encode(stamp);
    TimestampMsg back;
    ASSERT_TRUE(back.Decode(wire.data(), static_cast<uint32_t>(wire.size())));
    EXPECT_TRUE(back.Verify());

    // The certificate's end is found from its DER: the timestamp follows it directly.
    EXPECT_EQ(Bytes(wire.end() - 8, wire.end()), (Bytes{0, 0, 0, 0, 0x65, 0x53, 0xf1, 0x00}));

    // One second later is still within the certificate's dates, so the certificate check passes
    // and the failure comes from the signature alone.
    back.SetTimestamp(kInside + 1);
    EXPECT_FALSE(back.Verify());
    EXPECT_EQ(PrintCapture::Text(),
              "Failed TimestampMsg::VerifySignature [Signed hash is incorrect]\n"
              "Invalid signature\n");

    // X509_get_pubkey returns a new reference, which the TestKey takes over.
    TestKey public_only(X509_get_pubkey(s_signer), false);
    PrintCapture::Clear();
    EXPECT_FALSE(stamp.Sign(public_only, TestCertificate(s_signer)));
    EXPECT_EQ(PrintCapture::Text(), "[Pkey i/f must have private key to sign with]\n");
}

TEST_F(CertifiedMessageTest, TheCertificateMustVerifyAtTheMessageTime)
{
    struct Case {
        X509* certificate;
        uint32_t timestamp;
        bool passes;
    } cases[] = {
        {s_signer, kInside, true},
        {s_signer, kOutside, false},   // expired at the message's time, signature right
        {s_stranger, kInside, false},  // not issued by the customer CA
    };
    for (const Case& c : cases) {
        PrintCapture::Clear();
        NetKeyMsg key(Corvane::string("k"), 0, c.timestamp);
        // The same key signs in each case, as the stranger certificate carries it too.
        // VerifySignature passes throughout, so a failing Verify points at the certificate.
        TestKey pair = SignerKeyPair();
        ASSERT_TRUE(key.Sign(pair, TestCertificate(c.certificate)));
        TestKey public_key(X509_get_pubkey(c.certificate), false);
        EXPECT_TRUE(key.VerifySignature(public_key));
        EXPECT_EQ(key.Verify(), c.passes) << c.timestamp;
        if (!c.passes) {
            // Searching backwards from position 0 tests for a prefix. The OpenSSL reason that
            // follows is left unchecked.
            EXPECT_EQ(PrintCapture::Text().rfind(
                          "failed CustomerCert::Check : certificate does not verify, ", 0),
                      0u)
                << PrintCapture::Text();
        }
    }
}

TEST_F(CertifiedMessageTest, BodiesWithoutCredentialsOrProviderDoNotPass)
{
    // As a peer outside FIPS mode sends it.
    Corvane::SetFipsMode(false);
    NetKeyMsg plain(Corvane::string("k"), 0, kInside);
    Bytes wire = Encode(plain);
    Corvane::SetFipsMode(true);
    NetKeyMsg back;
    // The plain body is read as a signature record: the timestamp's high word 0 gives an empty
    // type, and its low word 0x6553f100 a count of 1700000000 with only 8 bytes left, so decoding
    // fails.
    EXPECT_FALSE(back.Decode(wire.data(), static_cast<uint32_t>(wire.size())));

    // An unsigned message in FIPS mode has no certificate to code.
    bool ok = true;
    Encode(plain, &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(plain.Verify());
    EXPECT_EQ(PrintCapture::Text(), "failed CustomerCert::Check : no cert loaded, \n");

    // Without a provider nothing codes or verifies in FIPS mode.
    Corvane::SetCertifiedMessageCrypto(nullptr);
    // A new message is used because the earlier one was already coded in FIPS mode and may hold
    // credentials from the provider.
    NetKeyMsg orphan(Corvane::string("k"), 0, kInside);
    Encode(orphan, &ok);
    EXPECT_FALSE(ok);
    PrintCapture::Clear();
    EXPECT_FALSE(orphan.Verify());
    EXPECT_EQ(PrintCapture::Text(),
              "failed CustomerCert::Check : no certificate support installed, \n");
}

}  // namespace
