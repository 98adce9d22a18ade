/*
 * Turns RSA keys into a flat run of length-prefixed numbers and back, and overwrites the contents
 * of keys, certificates and revocation lists. Numbers carries the integers for both jobs: it is
 * filled from a key or from bytes, and Make builds a key out of it. Wiping a key swaps in a new
 * one, while certificates and lists are changed in place and their bodies encoded again. The stack
 * and store functions apply the single-object ones to their elements.
 */
#include "pki/RsaKeyBytes.h"

#include <cstring>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>
#include <vector>

#include "crypto/core/EncryptionKey.h"
#include "runtime/ByteOrder.h"

namespace Corvane {

namespace {

// The key pair's numbers in byte-form order.
const char* const kComponents[8] = {
    OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,           OSSL_PKEY_PARAM_RSA_D,
    OSSL_PKEY_PARAM_RSA_FACTOR1,   OSSL_PKEY_PARAM_RSA_FACTOR2,     OSSL_PKEY_PARAM_RSA_EXPONENT1,
    OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
// The public numbers come first in kComponents, so a public key is simply the first two entries of
// a pair.
const int kPublicCount = 2;
const int kPairCount = 8;

// The numbers of a key, owned; the private ones cleared when freed.
class Numbers {
public:
    // Null slots make OpenSSL allocate the numbers in Get, and let the destructor run over slots
    // that were never filled.
    Numbers() { memset(m_bn, 0, sizeof m_bn); }
    ~Numbers()
    {
        for (BIGNUM* bn : m_bn)
            BN_clear_free(bn);
    }
    Numbers(const Numbers&) = delete;
    Numbers& operator=(const Numbers&) = delete;

    // The first count numbers of the key; false when one is missing.
    bool Get(const EVP_PKEY* key, int count)
    {
        // RSA-PSS keys have another base id and are refused too.
        if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
            return false;
        // Numbers fetched before a missing one stay in their slots. WipeRsaKey relies on this to
        // handle a public key.
        for (int i = 0; i < count; ++i)
            if (EVP_PKEY_get_bn_param(key, kComponents[i], &m_bn[i]) != 1 || !m_bn[i])
                return false;
        return true;
    }
    // A key made of the first count numbers (a pair from 3 on); null when the library refuses.
    EVP_PKEY* Make(int count) const
    {
        OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
        OSSL_PARAM* params = nullptr;
        EVP_PKEY* key = nullptr;
        bool ok = build && ctx;
        // The builder keeps only references to the numbers until the parameter array is made from
        // it, so they must stay alive up to then.
        for (int i = 0; ok && i < count; ++i)
            ok = OSSL_PARAM_BLD_push_BN(build, kComponents[i], m_bn[i]) == 1;
        if (ok)
            params = OSSL_PARAM_BLD_to_param(build);
        if (params && EVP_PKEY_fromdata_init(ctx) == 1)
            EVP_PKEY_fromdata(
                ctx, &key, count > kPublicCount ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params);
        // The array ends with an entry whose key is null, which stops the loop.
        for (OSSL_PARAM* p = params; p && p->key; ++p)
            OPENSSL_cleanse(p->data, p->data_size);  // copies of the numbers
        OSSL_PARAM_free(params);
        OSSL_PARAM_BLD_free(build);
        EVP_PKEY_CTX_free(ctx);
        return key;
    }
    // Gives access to the slot itself, so a number stored through it becomes owned here. Whoever
    // replaces a number must free the old one first.
    BIGNUM*& operator[](int i) { return m_bn[i]; }

private:
    BIGNUM* m_bn[kPairCount];
};

bool ToBytes(const EVP_PKEY* key, int count, EncryptionKey& out)
{
    Numbers numbers;
    if (!numbers.Get(key, count))
        return false;
    uint64_t total = 0;
    // With a null target BN_bn2mpi only reports the size: four length bytes plus the number, with
    // a zero byte in front if its top bit is set. A 2048-bit n takes 4 + 1 + 256 = 261 bytes and
    // the exponent 65537 takes 4 + 3 = 7, so such a public key needs 268.
    for (int i = 0; i < count; ++i)
        total += static_cast<uint32_t>(BN_bn2mpi(numbers[i], nullptr));
    if (total > 0xffffffffu || !out.SetLength(static_cast<uint32_t>(total)))
        return false;
    uint8_t* at = out.GetData();
    // Writes the numbers in the order they were measured, each starting where the one before it
    // ended.
    for (int i = 0; i < count; ++i)
        at += BN_bn2mpi(numbers[i], at);
    return true;
}

bool FromBytes(const EncryptionKey& bytes, int count, EVP_PKEY** key)
{
    uint32_t length = bytes.GetLength();
    const uint8_t* data = bytes.GetData();
    // Room for all the length fields is the least a valid run needs, and it makes the first read
    // below possible.
    if (!key || !data || length < static_cast<uint32_t>(4 * count))
        return false;
    // Walk the run first: each MPI and the length fields after it must be there. 64-bit
    // sums: a length near 2^32 must not wrap.
    uint64_t at = 0;
    for (int i = 0; i < count; ++i) {
        // Each step keeps four bytes in reserve for every number still to come, so the next length
        // field can be read. For the 268-byte public key above, the first step needs 4 + 257 + 4 =
        // 265 of 268, and the second 4 + 3 = 7 of the 7 left.
        uint64_t left = length - at;
        uint64_t mpi_length = LoadBe32(data + at);
        if (4 + mpi_length + 4ull * static_cast<uint64_t>(count - 1 - i) > left)
            return false;
        at += 4 + mpi_length;
    }
    Numbers numbers;
    at = 0;
    for (int i = 0; i < count; ++i) {
        uint32_t mpi_length = LoadBe32(data + at);
        numbers[i] = BN_mpi2bn(data + at, static_cast<int>(4 + mpi_length), nullptr);
        // The top bit of an MPI's first byte is its sign. A positive number with that bit set
        // needs a leading zero byte, and one that lacks it is refused as negative.
        if (!numbers[i] || BN_is_negative(numbers[i]))
            return false;
        at += 4 + mpi_length;
    }
    EVP_PKEY* made = numbers.Make(count);
    if (!made)
        return false;
    // The caller's key is replaced only now, so any failure above leaves it as it was. *key must
    // therefore be null or a key the caller owns.
    EVP_PKEY_free(*key);
    *key = made;
    return true;
}

// Overwrites the bytes inside the existing string and keeps its length, although the accessor
// hands them out as const.
void ZeroString(const ASN1_STRING* text)
{
    if (text && ASN1_STRING_length(text) > 0)
        memset(const_cast<unsigned char*>(ASN1_STRING_get0_data(text)), 0,
               static_cast<size_t>(ASN1_STRING_length(text)));
}

// Zeroes the value of the name's first entry and rebuilds the name's encoding.
void ZeroFirstEntry(X509_NAME* name)
{
    if (!name || X509_NAME_entry_count(name) == 0)
        return;
    ZeroString(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, 0)));
    // Taking the entry out and putting it back marks the name modified.
    X509_NAME_ENTRY* entry = X509_NAME_delete_entry(name, 0);
    if (entry) {
        // The name stores a copy of the entry at position 0, so the one taken out still has to be
        // freed.
        X509_NAME_add_entry(name, entry, 0, 0);
        X509_NAME_ENTRY_free(entry);
    }
}

}  // namespace

bool RsaPublicKeyToBytes(const EVP_PKEY* key, EncryptionKey& out)
{
    return ToBytes(key, kPublicCount, out);
}

bool RsaPrivateKeyToBytes(const EVP_PKEY* key, EncryptionKey& out)
{
    return ToBytes(key, kPairCount, out);
}

bool RsaPublicKeyFromBytes(const EncryptionKey& bytes, EVP_PKEY** key)
{
    return FromBytes(bytes, kPublicCount, key);
}

bool RsaPrivateKeyFromBytes(const EncryptionKey& bytes, EVP_PKEY** key)
{
    return FromBytes(bytes, kPairCount, key);
}

// Replaces *key with a key of the same kind whose numbers are all one bits. On false *key is
// untouched; on true the old pointer is no longer the caller's to use.
bool WipeRsaKey(EVP_PKEY** key)
{
    if (!key || !*key || EVP_PKEY_get_base_id(*key) != EVP_PKEY_RSA)
        return false;
    // A public key stops the walk at d, with n and e already fetched.
    Numbers numbers;
    // Even when the pair is incomplete, n and e must have been found, which the next test
    // confirms.
    int count = numbers.Get(*key, kPairCount) ? kPairCount : kPublicCount;
    if (!numbers[0] || !numbers[1])
        return false;
    for (int i = 0; i < count; ++i) {
        int n = BN_num_bytes(numbers[i]);
        // Each number keeps its length in bytes: the exponent 65537 takes three bytes and becomes
        // 0xFFFFFF. A zero number has no bytes, so it gets one.
        std::vector<uint8_t> ones(static_cast<size_t>(n > 0 ? n : 1), 0xFF);
        BIGNUM* filled = BN_bin2bn(ones.data(), static_cast<int>(ones.size()), nullptr);
        if (!filled)
            return false;
        // The old value is cleared before its slot is reused, because the destructor will see only
        // the new number.
        BN_clear_free(numbers[i]);
        numbers[i] = filled;
    }
    EVP_PKEY* wiped = numbers.Make(count);
    if (!wiped)
        return false;
    EVP_PKEY_free(*key);  // the library clears the private numbers it frees
    *key = wiped;
    return true;
}

void WipeCertificate(X509* certificate)
{
    if (!certificate)
        return;
    // Version numbers are stored one lower than they are spoken of, so 0 means version 1.
    X509_set_version(certificate, 0);
    ASN1_INTEGER* serial = X509_get_serialNumber(certificate);
    ZeroString(serial);
    X509_set_serialNumber(certificate, serial);
    X509_NAME* issuer = X509_get_issuer_name(certificate);
    ZeroFirstEntry(issuer);
    X509_set_issuer_name(certificate, issuer);
    X509_NAME* subject = X509_get_subject_name(certificate);
    ZeroFirstEntry(subject);
    X509_set_subject_name(certificate, subject);
    // Both ends of the validity period become the start of 1970.
    ASN1_TIME_set(X509_getm_notBefore(certificate), 0);
    ASN1_TIME_set(X509_getm_notAfter(certificate), 0);
    // This returns a reference of our own. WipeRsaKey gives it up and puts the new key in its
    // place, so the certificate changes only when that key is set on it, and the reference held at
    // the end is freed in either case.
    EVP_PKEY* key = X509_get_pubkey(certificate);
    if (key && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA && WipeRsaKey(&key))
        X509_set_pubkey(certificate, key);
    EVP_PKEY_free(key);
    const ASN1_BIT_STRING* signature = nullptr;
    X509_get0_signature(&signature, nullptr, certificate);
    ZeroString(signature);
    // The cached encoding of the certificate's body goes: it is rebuilt from the wiped values.
    i2d_re_X509_tbs(certificate, nullptr);
}

void WipeRevocationList(X509_CRL* list)
{
    if (!list)
        return;
    X509_NAME* issuer = X509_CRL_get_issuer(list);
    ZeroFirstEntry(issuer);
    X509_CRL_set_issuer_name(list, issuer);
    // One time value serves all dates in the list. The setters copy it, so it is freed once after
    // the loop; if it cannot be allocated, the dates stay and the rest is still wiped.
    ASN1_TIME* epoch = ASN1_TIME_set(nullptr, 0);
    if (epoch) {
        X509_CRL_set1_lastUpdate(list, epoch);
        // The next update is optional in a list, so it is overwritten only where there is one.
        if (X509_CRL_get0_nextUpdate(list))
            X509_CRL_set1_nextUpdate(list, epoch);
    }
    STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(list);
    // A list without revoked entries may have no stack at all. The count is then -1 and the loop
    // does not run.
    for (int i = 0; i < sk_X509_REVOKED_num(revoked); ++i) {
        X509_REVOKED* entry = sk_X509_REVOKED_value(revoked, i);
        ZeroString(X509_REVOKED_get0_serialNumber(entry));
        if (epoch)
            X509_REVOKED_set_revocationDate(entry, epoch);
    }
    ASN1_TIME_free(epoch);
    const ASN1_BIT_STRING* signature = nullptr;
    X509_CRL_get0_signature(list, &signature, nullptr);
    ZeroString(signature);
    // Encodes the body again, so that the cached encoding does not keep the old values.
    i2d_re_X509_CRL_tbs(list, nullptr);
}

void WipeCertificateStack(STACK_OF(X509) * stack)
{
    // The stack and its elements remain; only their contents change. A null stack counts as -1
    // elements, so it needs no test.
    for (int i = 0; i < sk_X509_num(stack); ++i)
        WipeCertificate(sk_X509_value(stack, i));
}

void WipeX509Store(X509_STORE* store)
{
    if (!store)
        return;
    // The objects still belong to the store and are wiped in place, so anyone else holding a
    // reference to the same certificate or list sees it wiped as well.
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        X509_OBJECT* object = sk_X509_OBJECT_value(objects, i);
        if (X509_OBJECT_get_type(object) == X509_LU_X509)
            WipeCertificate(X509_OBJECT_get0_X509(object));
        else if (X509_OBJECT_get_type(object) == X509_LU_CRL)
            WipeRevocationList(X509_OBJECT_get0_X509_CRL(object));
    }
}

}  // namespace Corvane
