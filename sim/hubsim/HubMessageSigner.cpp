#include "sim/hubsim/HubMessageSigner.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>

namespace Corvane {

namespace {

const char kSignatureType[] = "CORVANE_SIG_RSA_SHA1";

std::string OpenSslError(const std::string& what)
{
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    return what + ": " + text;
}

void PutWord(std::vector<uint8_t>* out, uint32_t word)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(uint8_t(word >> shift));
}

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct ContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

// The raw RSA signature (PKCS#1 v1.5 type 1) of digest with key.
bool RawSign(EVP_PKEY* key, const uint8_t* digest, size_t length, std::vector<uint8_t>* out,
             std::string* error)
{
    std::unique_ptr<EVP_PKEY_CTX, ContextFree> context(EVP_PKEY_CTX_new(key, nullptr));
    size_t size = 0;
    if (!context || EVP_PKEY_sign_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_sign(context.get(), nullptr, &size, digest, length) <= 0) {
        *error = OpenSslError("sign");
        return false;
    }
    out->resize(size);
    if (EVP_PKEY_sign(context.get(), out->data(), &size, digest, length) <= 0) {
        *error = OpenSslError("sign");
        return false;
    }
    out->resize(size);
    return true;
}

// The DER bytes of a certificate that key issues itself, SHA-1 signed, valid for a day.
bool SelfIssued(EVP_PKEY* key, std::vector<uint8_t>* out, std::string* error)
{
    std::unique_ptr<X509, CertFree> cert(X509_new());
    X509_NAME* name = cert ? X509_get_subject_name(cert.get()) : nullptr;
    if (!cert || !X509_set_version(cert.get(), 2) ||
        !ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1) ||
        !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400) ||
        !X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>("another hub"), -1,
                                    -1, 0) ||
        !X509_set_issuer_name(cert.get(), name) || !X509_set_pubkey(cert.get(), key) ||
        X509_sign(cert.get(), key, EVP_sha1()) <= 0) {
        *error = OpenSslError("certificate");
        return false;
    }
    const int length = i2d_X509(cert.get(), nullptr);
    if (length <= 0) {
        *error = OpenSslError("certificate");
        return false;
    }
    out->resize(size_t(length));
    uint8_t* at = out->data();
    i2d_X509(cert.get(), &at);
    return true;
}

}  // namespace

HubMessageSigner::~HubMessageSigner()
{
    EVP_PKEY_free(m_key);
}

bool HubMessageSigner::Load(const std::string& key_file, const std::string& certificate_file,
                            std::string* error)
{
    std::unique_ptr<FILE, FileCloser> keys(fopen(key_file.c_str(), "r"));
    if (!keys) {
        *error = "cannot open " + key_file;
        return false;
    }
    std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_PrivateKey(keys.get(), nullptr, nullptr,
                                                               nullptr));
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        *error = OpenSslError("no RSA private key in " + key_file);
        return false;
    }
    std::unique_ptr<FILE, FileCloser> certs(fopen(certificate_file.c_str(), "r"));
    if (!certs) {
        *error = "cannot open " + certificate_file;
        return false;
    }
    std::unique_ptr<X509, CertFree> cert(PEM_read_X509(certs.get(), nullptr, nullptr, nullptr));
    if (!cert) {
        *error = OpenSslError("no certificate in " + certificate_file);
        return false;
    }
    if (X509_check_private_key(cert.get(), key.get()) != 1) {
        *error = OpenSslError("the key is not the certificate's");
        return false;
    }
    const int length = i2d_X509(cert.get(), nullptr);
    if (length <= 0) {
        *error = OpenSslError("certificate");
        return false;
    }
    m_certificate.resize(size_t(length));
    uint8_t* at = m_certificate.data();
    i2d_X509(cert.get(), &at);
    EVP_PKEY_free(m_key);
    m_key = key.release();
    return true;
}

bool HubMessageSigner::Sign(const std::vector<uint8_t>& unsigned_message,
                            const std::vector<uint8_t>& payload, std::vector<uint8_t>* message,
                            std::string* error, Fault fault) const
{
    if (!m_key) {
        *error = "no signing key";
        return false;
    }
    if (unsigned_message.size() < 4) {
        *error = "no message header";
        return false;
    }
    std::vector<uint8_t> signed_payload = payload;
    if (fault == Fault::kAlteredBody) {
        if (signed_payload.empty())
            signed_payload.push_back(0);
        signed_payload.back() ^= 1;
    }
    uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1(signed_payload.data(), signed_payload.size(), digest);

    std::unique_ptr<EVP_PKEY, KeyFree> other;
    EVP_PKEY* key = m_key;
    std::vector<uint8_t> certificate = m_certificate;
    if (fault == Fault::kWrongKey || fault == Fault::kStranger) {
        other.reset(EVP_RSA_gen(2048));
        if (!other) {
            *error = OpenSslError("key generation");
            return false;
        }
        key = other.get();
        if (fault == Fault::kStranger && !SelfIssued(key, &certificate, error))
            return false;
    }
    std::vector<uint8_t> signature;
    if (!RawSign(key, digest, sizeof digest, &signature, error))
        return false;

    message->assign(unsigned_message.begin(), unsigned_message.begin() + 4);
    const uint32_t type_length = sizeof kSignatureType - 1;
    PutWord(message, type_length);
    message->insert(message->end(), kSignatureType, kSignatureType + type_length);
    message->resize(message->size() + (4 - type_length % 4) % 4, 0);
    PutWord(message, uint32_t(signature.size()));
    message->insert(message->end(), signature.begin(), signature.end());
    message->insert(message->end(), certificate.begin(), certificate.end());
    message->insert(message->end(), unsigned_message.begin() + 4, unsigned_message.end());
    return true;
}

}  // namespace Corvane
