/*
 * Holds one OpenSSL RSA key and moves it between memory and PKCS#1 PEM text. Both loads go through
 * Decode and the three writers through Encode, so they differ mainly in the selection, cipher and
 * error text they pass. Copying duplicates the key, and replacing it frees the old one. m_error is
 * written on failure and not reset by a later success, so it is meaningful only right after a call
 * has failed.
 */
#include "pki/RSAkey.h"

#include <cstring>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "pki/CryptoBio.h"
#include "pki/RsaKeyBytes.h"

namespace Corvane {

namespace {

const char kNoKey[] = "no key loaded";
// Stands in as the phrase when a caller gives none. OpenSSL then gets an answer from
// PhraseFromData and does not turn to its terminal prompt.
const char kNoPassword[] = "no password or callback";

// A full copy, not a shared reference, so wiping or freeing one wrapper leaves the other's key
// intact. Null gives null.
EVP_PKEY* Duplicate(const EVP_PKEY* key)
{
    return key ? EVP_PKEY_dup(const_cast<EVP_PKEY*>(key)) : nullptr;
}

// Copies the text in data as the pass phrase.
int PhraseFromData(char* buffer, int size, int, void* data)
{
    // A negative result tells OpenSSL that there is no phrase; 0 would mean an empty one.
    if (!data)
        return -1;
    int n = static_cast<int>(strlen(static_cast<const char*>(data)));
    if (n > size)
        n = size;
    // No terminator is written: the returned length marks the end of the phrase.
    memcpy(buffer, data, n);
    return n;
}

// Reads one PKCS#1 PEM key of the selection from the text; null on failure.
EVP_PKEY* Decode(const char* pem, int selection, PassPhraseCallback callback, void* data)
{
    // With -1 OpenSSL measures the text itself, so pem must be zero-terminated. The BIO reads it
    // in place without a copy.
    BIO* bio = BIO_new_mem_buf(pem, -1);
    if (!bio)
        return nullptr;
    EVP_PKEY* key = nullptr;
    // The context keeps the address of key and stores its result there. "type-specific" asks for
    // RSA's own PKCS#1 structure instead of the generic key containers.
    OSSL_DECODER_CTX* context = OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", "type-specific", "RSA",
                                                              selection, nullptr, nullptr);
    if (context) {
        OSSL_DECODER_CTX_set_pem_password_cb(context, callback ? callback : PhraseFromData, data);
        if (OSSL_DECODER_from_bio(context, bio) != 1) {
            EVP_PKEY_free(key);
            key = nullptr;
        }
        OSSL_DECODER_CTX_free(context);
    }
    BIO_free(bio);
    return key;
}

}  // namespace

RSAkey::RSAkey(const RSAkey& other) : m_key(Duplicate(other.m_key)) {}

RSAkey& RSAkey::operator=(const RSAkey& other)
{
    // Without this test, assigning an object to itself would free the key before it could be
    // duplicated. m_error is not copied.
    if (this != &other) {
        Clear();
        m_key = Duplicate(other.m_key);
    }
    return *this;
}

RSAkey::~RSAkey()
{
    Clear();
}

void RSAkey::Clear()
{
    EVP_PKEY_free(m_key);
    m_key = nullptr;
}

void RSAkey::Adopt(EVP_PKEY* key)
{
    Clear();
    m_key = key;
}

void RSAkey::Zeroize()
{
    // WipeRsaKey swaps in a new key of overwritten numbers, hence the address. The wrapper is not
    // empty afterwards.
    if (m_key)
        WipeRsaKey(&m_key);
}

bool RSAkey::IsPrivate() const
{
    if (!m_key)
        return false;
    // Looks for the private exponent, which a public key lacks. The call allocates a copy of it,
    // so the copy is cleared as it is freed.
    BIGNUM* d = nullptr;
    bool has = EVP_PKEY_get_bn_param(m_key, OSSL_PKEY_PARAM_RSA_D, &d) == 1 && d != nullptr;
    BN_clear_free(d);
    return has;
}

bool RSAkey::Generate()
{
    // The new key is made before the old one is dropped, so a failed generation keeps the current
    // key, unlike a failed load.
    EVP_PKEY* key = EVP_RSA_gen(2048);
    if (!key) {
        SetCryptoError(m_error, "failed to generate RSA keypair");
        return false;
    }
    Adopt(key);
    return true;
}

bool RSAkey::LoadPublicPem(const char* pem)
{
    Clear();
    m_key = Decode(pem, EVP_PKEY_PUBLIC_KEY, nullptr, const_cast<char*>(kNoPassword));
    if (!m_key) {
        SetCryptoError(m_error, "failed to parse RSA public key");
        return false;
    }
    return true;
}

bool RSAkey::LoadPrivatePem(const char* pem, PassPhraseCallback callback, void* data)
{
    Clear();
    // Only the case with neither argument is replaced. A callback with null data goes through as
    // it is, since it may need no data.
    if (!callback && !data)
        data = const_cast<char*>(kNoPassword);
    m_key = Decode(pem, EVP_PKEY_KEYPAIR, callback, data);
    if (!m_key) {
        SetCryptoError(m_error, "failed to parse RSA private key");
        return false;
    }
    return true;
}

bool RSAkey::Encode(string& out, int selection, const char* cipher, PassPhraseCallback callback,
                    void* data, const char* failure)
{
    out.Clear();
    if (!m_key) {
        m_error = kNoKey;
        return false;
    }
    BIO* bio = NewStringBio(&out);
    if (!bio) {
        SetCryptoError(m_error, "failed to alloc bio");
        return false;
    }
    OSSL_ENCODER_CTX* context =
        OSSL_ENCODER_CTX_new_for_pkey(m_key, selection, "PEM", "type-specific", nullptr);
    // OpenSSL can return a context that has no encoder for the requested form, so a non-null
    // pointer is not enough.
    bool ok = context && OSSL_ENCODER_CTX_get_num_encoders(context) > 0;
    if (ok && cipher) {
        ok = OSSL_ENCODER_CTX_set_cipher(context, cipher, nullptr) == 1;
        // A callback takes precedence, and data is then just its argument. Without one, data must
        // be the phrase itself; null data makes the call fail, so no unencrypted key is written in
        // its place.
        if (ok && callback)
            ok = OSSL_ENCODER_CTX_set_pem_password_cb(context, callback, data) == 1;
        else if (ok)
            ok = data &&
                 OSSL_ENCODER_CTX_set_passphrase(context, static_cast<const unsigned char*>(data),
                                                 strlen(static_cast<const char*>(data))) == 1;
    }
    ok = ok && OSSL_ENCODER_to_bio(context, bio) == 1;
    OSSL_ENCODER_CTX_free(context);
    BIO_free(bio);
    if (!ok) {
        // An encoder that fails midway may have written part of the text, which must not reach the
        // caller.
        out.Clear();
        SetCryptoError(m_error, failure);
    }
    return ok;
}

bool RSAkey::PublicToPem(string& out)
{
    return Encode(out, EVP_PKEY_PUBLIC_KEY, nullptr, nullptr, nullptr,
                  "failed to format rsa publickey");
}

bool RSAkey::PrivateToPem(string& out, PassPhraseCallback callback, void* data)
{
    return Encode(out, EVP_PKEY_KEYPAIR, "AES-256-CBC", callback, data,
                  "failed to format rsa privatekey");
}

bool RSAkey::PrivateToPemPlain(string& out)
{
    return Encode(out, EVP_PKEY_KEYPAIR, nullptr, nullptr, nullptr,
                  "failed to format rsa privatekey");
}

bool RSAkey::operator==(const RSAkey& other) const
{
    string a, b;
    const_cast<RSAkey*>(this)->PrivateToPemPlain(a);
    const_cast<RSAkey&>(other).PrivateToPemPlain(b);
    return CStrEqual(a.Text(), b.Text());
}

}  // namespace Corvane
