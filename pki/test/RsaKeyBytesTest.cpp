/*
 * Tests the byte form of RSA keys and the wiping of keys, certificates, revocation lists and
 * stores. Keys are turned into length-prefixed big-endian numbers and back, and the results are
 * compared with the library's own view of the key and with the openssl tool. Malformed input must
 * be refused without touching the key the caller already holds. The wiping tests read each object
 * back field by field and also search its fresh encoding, because old values could survive there.
 */
#include "pki/RsaKeyBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <string>
#include <vector>

#include "crypto/core/EncryptionKey.h"
#include "pki/test/OpenSslTool.h"

namespace Corvane {
namespace {

using testing_support::Hex;
using testing_support::OpenSslTool;

// One 2048-bit pair for the whole file (generation is slow).
EVP_PKEY* Pair2048()
{
    // Made on the first call and shared by the tests until the process ends, so nobody may free or
    // change it; a test that needs a key of its own to alter takes a duplicate.
    static EVP_PKEY* key = EVP_RSA_gen(2048);
    return key;
}

std::vector<uint8_t> Bytes(const EncryptionKey& key)
{
    return std::vector<uint8_t>(key.GetData(), key.GetData() + key.GetLength());
}

EncryptionKey KeyOf(const std::vector<uint8_t>& bytes)
{
    EncryptionKey key;
    key.SetLength(static_cast<uint32_t>(bytes.size()));
    if (!bytes.empty())
        key.SetData(static_cast<uint32_t>(bytes.size()), bytes.data());
    return key;
}

// Returns one number of the key as big-endian hex without leading zeros, or an empty string if the
// key does not hold it, as with d in a public key. The library allocates the number because bn
// starts as null, so it is freed here.
std::string Component(const EVP_PKEY* key, const char* name)
{
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1)
        return "";
    std::vector<uint8_t> bytes(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, bytes.data());
    BN_free(bn);
    return Hex(bytes.data(), bytes.size());
}

TEST(RsaKeyBytesTest, PublicKeyOf2048BitsIs268BytesInMpiForm)
{
    EncryptionKey bytes;
    ASSERT_TRUE(RsaPublicKeyToBytes(Pair2048(), bytes));
    ASSERT_EQ(268u, bytes.GetLength());
    std::vector<uint8_t> b = Bytes(bytes);
    // MPI(n): length 257 and the 0x00 in front of a top bit set.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 1, 1, 0}),
              std::vector<uint8_t>(b.begin(), b.begin() + 5));
    // The extra 0x00 is there because a set top bit would otherwise mark the number as negative.
    EXPECT_NE(0, b[5] & 0x80);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 3, 1, 0, 1}),
              std::vector<uint8_t>(b.end() - 7, b.end()));

    // The modulus as the openssl tool reads it from the key's PEM form.
    OpenSslTool tool;
    FILE* file = fopen(tool.Path("key.pem").c_str(), "w");
    ASSERT_NE(nullptr, file);
    PEM_write_PrivateKey(file, Pair2048(), nullptr, nullptr, 0, nullptr, nullptr);
    fclose(file);
    std::string modulus;
    ASSERT_TRUE(tool.Run("rsa -in key.pem -noout -modulus", &modulus));
    // Offset 5 skips the 4 length bytes and the sign byte, leaving the 256 bytes of the modulus.
    // Both texts are put in upper case, so the case of the hex digits does not matter.
    std::string expected = "Modulus=" + Hex(b.data() + 5, 256);
    for (char& c : expected)
        c = static_cast<char>(toupper(c));
    std::string got = modulus.substr(0, modulus.find('\n'));
    for (char& c : got)
        c = static_cast<char>(toupper(c));
    EXPECT_EQ(expected, got);
}

TEST(RsaKeyBytesTest, PublicAndPrivateBytesRoundTrip)
{
    EncryptionKey pub;
    EncryptionKey pair;
    ASSERT_TRUE(RsaPublicKeyToBytes(Pair2048(), pub));
    ASSERT_TRUE(RsaPrivateKeyToBytes(Pair2048(), pair));

    EVP_PKEY* from_pub = nullptr;
    ASSERT_TRUE(RsaPublicKeyFromBytes(pub, &from_pub));
    // EVP_PKEY_eq compares the public parts of RSA keys, so the private numbers are compared
    // separately further down.
    EXPECT_EQ(1, EVP_PKEY_eq(from_pub, Pair2048()));
    EncryptionKey again;
    ASSERT_TRUE(RsaPublicKeyToBytes(from_pub, again));
    EXPECT_TRUE(again.Equals(pub));
    // A public key holds no pair.
    EXPECT_FALSE(RsaPrivateKeyToBytes(from_pub, again));
    EVP_PKEY_free(from_pub);

    EVP_PKEY* from_pair = nullptr;
    ASSERT_TRUE(RsaPrivateKeyFromBytes(pair, &from_pair));
    EXPECT_EQ(Component(Pair2048(), OSSL_PKEY_PARAM_RSA_D),
              Component(from_pair, OSSL_PKEY_PARAM_RSA_D));
    EXPECT_EQ(Component(Pair2048(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1),
              Component(from_pair, OSSL_PKEY_PARAM_RSA_COEFFICIENT1));
    // Exporting the imported pair again covers the numbers not compared one by one, since the
    // bytes must match completely.
    ASSERT_TRUE(RsaPrivateKeyToBytes(from_pair, again));
    EXPECT_TRUE(again.Equals(pair));
    EVP_PKEY_free(from_pair);

    // Bytes after the last MPI are ignored.
    std::vector<uint8_t> longer = Bytes(pub);
    longer.insert(longer.end(), {9, 9, 9});
    EVP_PKEY* from_longer = nullptr;
    ASSERT_TRUE(RsaPublicKeyFromBytes(KeyOf(longer), &from_longer));
    EXPECT_EQ(1, EVP_PKEY_eq(from_longer, Pair2048()));
    EVP_PKEY_free(from_longer);
}

TEST(RsaKeyBytesTest, MalformedBytesLeaveTheKeyAsItWas)
{
    EncryptionKey pub;
    ASSERT_TRUE(RsaPublicKeyToBytes(Pair2048(), pub));
    std::vector<uint8_t> good = Bytes(pub);
    // Returns a copy of the good bytes with one big-endian length overwritten. The modulus length
    // is at 0 and the exponent length at 4 + 257 = 261.
    auto with_length = [&](size_t at, uint32_t length) {
        std::vector<uint8_t> b = good;
        b[at] = static_cast<uint8_t>(length >> 24);
        b[at + 1] = static_cast<uint8_t>(length >> 16);
        b[at + 2] = static_cast<uint8_t>(length >> 8);
        b[at + 3] = static_cast<uint8_t>(length);
        return b;
    };
    // The lengths are chosen against 268 good bytes. A length of 262 ends at 4 + 262 = 266 and
    // leaves 2 bytes for a 4-byte length; 4 at offset 261 ends at 269, one past the end;
    // 0xfffffffc plus 4 is 0 in 32 bits, so a wrapping sum would accept it. 7 and 31 bytes are one
    // short of the length fields alone, 2 * 4 and 8 * 4.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool pair;
    } cases[] = {
        {"empty public", {}, false},
        {"empty pair", {}, true},
        {"7 bytes as public", std::vector<uint8_t>(7, 0), false},
        {"31 bytes as pair", std::vector<uint8_t>(31, 0), true},
        {"n runs past the end", with_length(0, 300), false},
        {"n leaves no room for e's length", with_length(0, 262), false},
        {"e runs past the end", with_length(261, 4), false},
        {"a length that wraps 32 bits", with_length(0, 0xfffffffcu), false},
        {"a negative number",
         [&] {
             std::vector<uint8_t> b = good;
             // The top bit of the first body byte is the sign, so the modulus becomes negative
             // while its length stays valid.
             b[4] = 0x80;
             return b;
         }(),
         false},
        {"a public key as a pair", good, true},
    };
    // A duplicate, so that an import which wrongly replaced or released the key could not damage
    // the shared pair.
    EVP_PKEY* key = EVP_PKEY_dup(Pair2048());
    for (const Case& c : cases) {
        EVP_PKEY* before = key;
        EncryptionKey bytes = KeyOf(c.bytes);
        bool ok = c.pair ? RsaPrivateKeyFromBytes(bytes, &key) : RsaPublicKeyFromBytes(bytes, &key);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(before, key) << c.what;
        EXPECT_EQ(1, EVP_PKEY_eq(key, Pair2048())) << c.what;
    }
    EVP_PKEY_free(key);
}

// An empty string does not count, otherwise a component missing from the key would pass as wiped.
bool AllOnes(const std::string& hex)
{
    return !hex.empty() && hex.find_first_not_of('f') == std::string::npos;
}

TEST(RsaKeyBytesTest, WipeRsaKeySwapsInOnesOfTheSameSizes)
{
    EVP_PKEY* key = EVP_PKEY_dup(Pair2048());
    std::string d = Component(key, OSSL_PKEY_PARAM_RSA_D);
    ASSERT_TRUE(WipeRsaKey(&key));
    EXPECT_EQ(2048, EVP_PKEY_get_bits(key));
    for (const char* name : {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_D,
                             OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_COEFFICIENT1})
        EXPECT_TRUE(AllOnes(Component(key, name))) << name;
    // d can be shorter than the modulus, so its size is compared with what it was before the wipe.
    EXPECT_EQ(d.size(), Component(key, OSSL_PKEY_PARAM_RSA_D).size());
    EVP_PKEY_free(key);
    EVP_PKEY* none = nullptr;
    EXPECT_FALSE(WipeRsaKey(&none));
}

std::string NameEntryHex(X509_NAME* name)
{
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, 0));
    return Hex(ASN1_STRING_get0_data(value), static_cast<size_t>(ASN1_STRING_length(value)));
}

// An empty value fails as well: wiping has to overwrite the bytes and keep their length.
bool Zeros(const ASN1_STRING* value)
{
    const unsigned char* data = ASN1_STRING_get0_data(value);
    for (int i = 0; i < ASN1_STRING_length(value); ++i)
        if (data[i])
            return false;
    return ASN1_STRING_length(value) > 0;
}

// The library allocates the buffer because der starts as null; a failed encoding counts as length
// zero.
std::string Der(X509* certificate)
{
    unsigned char* der = nullptr;
    int n = i2d_X509(certificate, &der);
    std::string text(reinterpret_cast<char*>(der), static_cast<size_t>(n > 0 ? n : 0));
    OPENSSL_free(der);
    return text;
}

TEST(RsaKeyBytesTest, WipeCertificateZeroesItsIdentityTimesKeyAndSignature)
{
    OpenSslTool tool;
    ASSERT_TRUE(tool.Run("req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem "
                         "-subj /CN=DID_41234/O=Corvane -days 2"));
    FILE* file = fopen(tool.Path("c.pem").c_str(), "r");
    ASSERT_NE(nullptr, file);
    X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    fclose(file);
    ASSERT_NE(nullptr, certificate);
    // Makes sure the name can be found before the wipe, without which its absence afterwards would
    // prove nothing.
    ASSERT_NE(std::string::npos, Der(certificate).find("DID_41234"));

    WipeCertificate(certificate);
    // DID_41234 has 9 characters, hence 18 hex zeros. The certificate is self-signed, so its
    // issuer is the same name.
    EXPECT_EQ("000000000000000000", NameEntryHex(X509_get_subject_name(certificate)));
    EXPECT_EQ("000000000000000000", NameEntryHex(X509_get_issuer_name(certificate)));
    EXPECT_TRUE(Zeros(X509_get_serialNumber(certificate)));
    EXPECT_EQ(0, ASN1_TIME_cmp_time_t(X509_get0_notBefore(certificate), 0));
    EXPECT_EQ(0, ASN1_TIME_cmp_time_t(X509_get0_notAfter(certificate), 0));
    const ASN1_BIT_STRING* signature = nullptr;
    X509_get0_signature(&signature, nullptr, certificate);
    EXPECT_TRUE(Zeros(signature));
    EXPECT_TRUE(AllOnes(Component(X509_get0_pubkey(certificate), OSSL_PKEY_PARAM_RSA_N)));
    // The encoding is rebuilt: the old name is gone from it too.
    std::string der = Der(certificate);
    // An X509 object caches the encoding of its signed part, so zeroed fields alone could leave
    // the old name in the output. Each place found is reported with its offset.
    for (size_t at = der.find("DID_41234"); at != std::string::npos;
         at = der.find("DID_41234", at + 1))
        ADD_FAILURE() << "at " << at << " of " << der.size();

    STACK_OF(X509)* stack = sk_X509_new_null();
    // The stack holds the pointer itself, and sk_X509_pop_free below frees the certificate along
    // with it.
    sk_X509_push(stack, certificate);
    WipeCertificateStack(stack);  // a second wipe is harmless
    EXPECT_TRUE(Zeros(X509_get_serialNumber(certificate)));
    sk_X509_pop_free(stack, X509_free);
    WipeCertificate(nullptr);
}

// Builds a signed list with one revoked serial number; the caller frees it. The setters copy the
// name, serial and time, so those are freed here, while add0 hands the revoked entry over to the
// list. Signing comes last because the signature covers the other contents. Times and serial are
// nonzero so that a wipe is visible.
X509_CRL* MakeCrl()
{
    X509_CRL* list = X509_CRL_new();
    X509_NAME* issuer = X509_NAME_new();
    X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Hub CA"), -1, -1, 0);
    X509_CRL_set_issuer_name(list, issuer);
    X509_NAME_free(issuer);
    ASN1_TIME* now = ASN1_TIME_set(nullptr, 1700000000);
    X509_CRL_set1_lastUpdate(list, now);
    X509_CRL_set1_nextUpdate(list, now);
    X509_REVOKED* revoked = X509_REVOKED_new();
    ASN1_INTEGER* serial = ASN1_INTEGER_new();
    ASN1_INTEGER_set(serial, 0x1234);
    X509_REVOKED_set_serialNumber(revoked, serial);
    X509_REVOKED_set_revocationDate(revoked, now);
    X509_CRL_add0_revoked(list, revoked);
    ASN1_INTEGER_free(serial);
    ASN1_TIME_free(now);
    X509_CRL_sign(list, Pair2048(), EVP_sha256());
    return list;
}

TEST(RsaKeyBytesTest, WipeRevocationListAndStore)
{
    X509_CRL* list = MakeCrl();
    X509_STORE* store = X509_STORE_new();
    // The store takes its own reference to the same object, so wiping through the store also wipes
    // list, and both references are released at the end.
    ASSERT_EQ(1, X509_STORE_add_crl(store, list));
    WipeX509Store(store);
    X509_CRL* held =
        X509_OBJECT_get0_X509_CRL(sk_X509_OBJECT_value(X509_STORE_get0_objects(store), 0));
    ASSERT_NE(nullptr, held);
    EXPECT_EQ("000000000000", NameEntryHex(X509_CRL_get_issuer(held)));
    EXPECT_EQ(0, ASN1_TIME_cmp_time_t(X509_CRL_get0_lastUpdate(held), 0));
    EXPECT_EQ(0, ASN1_TIME_cmp_time_t(X509_CRL_get0_nextUpdate(held), 0));
    X509_REVOKED* revoked = sk_X509_REVOKED_value(X509_CRL_get_REVOKED(held), 0);
    EXPECT_TRUE(Zeros(X509_REVOKED_get0_serialNumber(revoked)));
    EXPECT_EQ(0, ASN1_TIME_cmp_time_t(X509_REVOKED_get0_revocationDate(revoked), 0));
    const ASN1_BIT_STRING* signature = nullptr;
    X509_CRL_get0_signature(held, &signature, nullptr);
    EXPECT_TRUE(Zeros(signature));
    unsigned char* der = nullptr;
    int n = i2d_X509_CRL(held, &der);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string::npos, std::string(reinterpret_cast<char*>(der), n).find("Hub CA"));
    OPENSSL_free(der);
    X509_STORE_free(store);
    X509_CRL_free(list);
    WipeRevocationList(nullptr);
    WipeX509Store(nullptr);
}

}  // namespace
}  // namespace Corvane
