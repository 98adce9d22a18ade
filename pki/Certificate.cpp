/*
 * Wraps one OpenSSL X509 pointer, m_cert, and turns library calls into bool results with a message
 * in m_error. LoadDer, LoadPem, Set and a decoding Xdr drop the held certificate before they try
 * the new one, and the getters report a null m_cert as an error. Text output goes through BIOs
 * into the caller's string. The common name and organisation getters share NameEntry,
 * ParseCommonNameNumber builds on the subject's common name, and MatchesRsaKey builds on
 * GetRsaPublicKey.
 */
#include "pki/Certificate.h"

#include <cstdlib>
#include <cstring>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "messages/CXDR.h"
#include "pki/CryptoBio.h"
#include "pki/RsaKeyBytes.h"

namespace Corvane {

namespace {

const char kNoCert[] = "no cert loaded";

// EVP_PKEY_get_bn_param allocates the number when *out is null, so the caller starts from null and
// frees the result.
bool RsaNumber(const EVP_PKEY* key, const char* name, BIGNUM** out)
{
    return EVP_PKEY_get_bn_param(key, name, out) == 1;
}

}  // namespace

// Time 0 gives "Thu Jan  1 00:00:00 1970" and a newline. The _r functions fill local buffers
// instead of shared static ones; asctime_r needs at least 26 bytes.
string AscTimeUtc(time_t time)
{
    struct tm broken;
    gmtime_r(&time, &broken);
    char text[64];
    asctime_r(&broken, text);
    return string(text);
}

// Copies the certificate but not the error text. If X509_dup fails, the new object is empty and
// m_error says nothing, so a caller that must know tests IsEmpty.
Certificate::Certificate(const Certificate& other)
{
    if (other.m_cert)
        m_cert = X509_dup(other.m_cert);
}

Certificate::Certificate(const X509* certificate)
{
    if (certificate)
        m_cert = X509_dup(const_cast<X509*>(certificate));
}

Certificate& Certificate::operator=(const Certificate& other)
{
    // Without this test, Clear would free the certificate that is about to be copied.
    if (this == &other)
        return *this;
    Clear();
    if (other.m_cert) {
        m_cert = X509_dup(other.m_cert);
        if (!m_cert)
            SetCryptoError(m_error, "failed to dup cert");
    }
    return *this;
}

Certificate::~Certificate()
{
    Clear();
}

void Certificate::Clear()
{
    X509_free(m_cert);
    m_cert = nullptr;
}

void Certificate::Zeroize()
{
    WipeCertificate(m_cert);
}

// Stores a duplicate, so the caller keeps ownership of its own pointer. A null argument empties
// the object and returns false without an error text. The argument must not be this object's own
// Get(), because Clear frees that before the copy is made.
bool Certificate::Set(const X509* certificate)
{
    Clear();
    if (!certificate)
        return false;
    m_cert = X509_dup(const_cast<X509*>(certificate));
    if (!m_cert) {
        SetCryptoError(m_error, "failed to dup cert");
        return false;
    }
    return true;
}

bool Certificate::LoadDer(const uint8_t* bytes, int count)
{
    Clear();
    // The BIO reads the caller's bytes in place. They need to live only until this method returns,
    // since the BIO is freed here.
    BIO* bio = BIO_new_mem_buf(bytes, count);
    if (!bio) {
        SetCryptoError(m_error, "failed to create BIO");
        return false;
    }
    m_cert = d2i_X509_bio(bio, nullptr);
    BIO_free(bio);
    if (!m_cert) {
        SetCryptoError(m_error, "failed to parse DER certificate data");
        return false;
    }
    return true;
}

bool Certificate::LoadPem(const char* pem)
{
    Clear();
    // Length -1 makes the library use strlen, so pem must end in a NUL.
    BIO* bio = BIO_new_mem_buf(pem, -1);
    if (!bio) {
        SetCryptoError(m_error, "failed to create BIO");
        return false;
    }
    // With no callback, the library takes the last argument as the pass phrase; an encrypted block
    // is tried with this text instead of prompting on the terminal.
    m_cert = PEM_read_bio_X509(bio, nullptr, nullptr, const_cast<char*>("no password supported"));
    BIO_free(bio);
    if (!m_cert) {
        SetCryptoError(m_error, "failed to parse PEM certificate ");
        return false;
    }
    return true;
}

bool Certificate::ToPem(string& out)
{
    out.Clear();
    if (!m_cert) {
        m_error = kNoCert;
        return false;
    }
    return PrintToString(out, m_error, "failed to format cert",
                         [this](BIO* bio) { return PEM_write_bio_X509(bio, m_cert) == 1; });
}

bool Certificate::Print(string& out)
{
    out.Clear();
    if (!m_cert) {
        m_error = kNoCert;
        return false;
    }
    return PrintToString(out, m_error, "failed to format cert",
                         [this](BIO* bio) { return X509_print(bio, m_cert) == 1; });
}

// Serves both directions. Encoding needs a loaded certificate and leaves it in place; decoding
// empties the object first and sets m_cert only after a complete parse, so a failed decode cannot
// leave a half-read certificate.
bool Certificate::Xdr(CXDR* xdr)
{
    if (!xdr)
        return false;
    if (!xdr->IsDecoding()) {
        if (!m_cert) {
            m_error = kNoCert;
            return false;
        }
        BIO* bio = NewXdrWriteBio(xdr);
        if (!bio) {
            SetCryptoError(m_error, "failed to alloc xdr write bio");
            return false;
        }
        bool ok = i2d_X509_bio(bio, m_cert) == 1;
        BIO_free(bio);
        if (!ok)
            SetCryptoError(m_error, "failed to format cert");
        return ok;
    }
    Clear();
    X509* fresh = X509_new();
    if (!fresh) {
        SetCryptoError(m_error, "failed to alloc x509");
        return false;
    }
    BIO* bio = NewXdrReadBio(xdr);
    if (!bio) {
        X509_free(fresh);
        SetCryptoError(m_error, "failed to alloc xdr write bio");
        return false;
    }
    X509* read = d2i_X509_bio(bio, &fresh);
    BIO_free(bio);
    if (!read) {
        // If the read fails before parsing begins, fresh is still allocated; if parsing fails, the
        // library has already freed it and set it to null, which X509_free accepts.
        X509_free(fresh);
        SetCryptoError(m_error, "failed to parse DER certificate from XDR");
        return false;
    }
    m_cert = read;
    return true;
}

EVP_PKEY* Certificate::GetRsaPublicKey()
{
    if (!m_cert) {
        m_error = kNoCert;
        return nullptr;
    }
    EVP_PKEY* key = X509_get_pubkey(m_cert);
    if (!key) {
        SetCryptoError(m_error, "failed to get pubkey from cert");
        return nullptr;
    }
    // An RSA-PSS key has a type id of its own and is refused here as well.
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        SetCryptoError(m_error, "pubkey is not RSA");
        return nullptr;
    }
    return key;
}

// Compares modulus and public exponent, so a private key matches the certificate that carries its
// public half. A null key or a plain mismatch returns false without touching m_error.
bool Certificate::MatchesRsaKey(const EVP_PKEY* key)
{
    if (!key)
        return false;
    EVP_PKEY* own = GetRsaPublicKey();
    if (!own)
        return false;
    // All four start as null because the chain below stops at the first failure; BN_free accepts
    // the ones never filled.
    BIGNUM *n1 = nullptr, *e1 = nullptr, *n2 = nullptr, *e2 = nullptr;
    bool same =
        RsaNumber(own, OSSL_PKEY_PARAM_RSA_N, &n1) && RsaNumber(own, OSSL_PKEY_PARAM_RSA_E, &e1) &&
        RsaNumber(key, OSSL_PKEY_PARAM_RSA_N, &n2) && RsaNumber(key, OSSL_PKEY_PARAM_RSA_E, &e2) &&
        BN_cmp(n1, n2) == 0 && BN_cmp(e1, e2) == 0;
    BN_free(n1);
    BN_free(e1);
    BN_free(n2);
    BN_free(e2);
    EVP_PKEY_free(own);
    return same;
}

bool Certificate::GetSerial(long& out)
{
    if (!m_cert) {
        m_error = kNoCert;
        return false;
    }
    long value = ASN1_INTEGER_get(X509_get0_serialNumber(m_cert));
    // ASN1_INTEGER_get gives -1 for a serial too wide for long, so that is refused together with
    // zero and negative serials. The self-signed certificate made by CertificateAuthority has
    // serial 0 and therefore fails here.
    if (value <= 0) {
        SetCryptoError(m_error, "serial number error");
        return false;
    }
    out = value;
    return true;
}

bool Certificate::GetSerialText(string& out)
{
    long value = 0;
    if (!GetSerial(value))
        return false;
    out = string::Format("%ld", value);
    return true;
}

bool Certificate::GetSubjectName(string& out)
{
    out.Clear();
    if (!m_cert) {
        m_error = kNoCert;
        return false;
    }
    const X509_NAME* name = X509_get_subject_name(m_cert);
    if (!name) {
        SetCryptoError(m_error, "failed to extract subject name");
        return false;
    }
    if (!OneLineName(name, out)) {
        SetCryptoError(m_error, "failed to alloc bio");
        return false;
    }
    return true;
}

bool Certificate::GetIssuerName(string& out)
{
    out.Clear();
    if (!m_cert) {
        m_error = kNoCert;
        return false;
    }
    const X509_NAME* name = X509_get_issuer_name(m_cert);
    if (!name) {
        SetCryptoError(m_error, "failed to extract issuer name");
        return false;
    }
    if (!OneLineName(name, out)) {
        SetCryptoError(m_error, "failed to alloc bio");
        return false;
    }
    return true;
}

// Finds the first entry of the given type in the subject or issuer name and copies its bytes
// without converting the character encoding. An entry with no usable bytes succeeds with an empty
// text.
bool Certificate::NameEntry(bool subject, int nid, string& out)
{
    out.Clear();
    if (!m_cert) {
        m_error = kNoCert;
        return false;
    }
    const X509_NAME* name = subject ? X509_get_subject_name(m_cert) : X509_get_issuer_name(m_cert);
    if (!name) {
        SetCryptoError(m_error, subject ? "failed to extract subject name"
                                        : "failed to extract issuer name");
        return false;
    }
    int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) {
        if (nid == NID_organizationName) {
            m_error = "subject name does not contain an org name ";
        } else {
            char line[128];
            X509_NAME_oneline(name, line, sizeof line);
            m_error = string::Format(subject ? "subject name(%s) does not contain a common name"
                                             : "issuer name (%s) does not contain a common name",
                                     line);
        }
        return false;
    }
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    int length = ASN1_STRING_length(data);
    const unsigned char* bytes = ASN1_STRING_get0_data(data);
    // The raw bytes up to the first NUL (a text cannot hold more).
    int usable = 0;
    // The bytes 'a', 'b', 0, 'c' have length 4 but give usable 2, so out becomes "ab".
    while (usable < length && bytes[usable] != 0)
        ++usable;
    out = string(reinterpret_cast<const char*>(bytes), usable);
    // A length that differs from usable means the string did not take the whole value; a shortened
    // name must not pass as the real one.
    if (usable > 0 && out.Length() != usable) {
        m_error = string::Format(nid == NID_organizationName ? "org name too long (Len = %d)"
                                 : subject                   ? "common name too long (len = %d)"
                                                             : "common name too long (Len = %d)",
                                 length);
        return false;
    }
    return true;
}

bool Certificate::GetSubjectCommonName(string& out)
{
    return NameEntry(true, NID_commonName, out);
}

bool Certificate::GetIssuerCommonName(string& out)
{
    return NameEntry(false, NID_commonName, out);
}

bool Certificate::GetSubjectOrgName(string& out)
{
    return NameEntry(true, NID_organizationName, out);
}

// Compares the rendered names only; no signature is checked, so true does not prove that the
// certificate signed itself.
bool Certificate::IsSelfIssued()
{
    string subject, issuer;
    GetSubjectName(subject);
    GetIssuerName(issuer);
    return CStrEqual(subject.Text(), issuer.Text());
}

// With prefix "DID_", the name "DID_42" gives 42. The comparison is case-sensitive, and out is
// unchanged on failure.
bool Certificate::ParseCommonNameNumber(const char* prefix, long& out)
{
    if (!prefix || !*prefix) {
        m_error = "invalid input";
        return false;
    }
    string name;
    if (!GetSubjectCommonName(name))
        return false;
    size_t n = strlen(prefix);
    if (strncmp(name.Text(), prefix, n) != 0) {
        m_error = "common name prefix does not match";
        return false;
    }
    const char* digits = name.Text() + n;
    // strtol would also accept leading spaces or a sign; demanding a digit first rules those out,
    // so the result is never negative.
    if (*digits < '0' || *digits > '9') {
        m_error = "common name prefix matches, but missing number";
        return false;
    }
    // Parsing stops at the first non-digit, so "DID_42x" also gives 42, and a number too large for
    // long becomes LONG_MAX.
    out = strtol(digits, nullptr, 10);
    return true;
}

bool Certificate::GetValidityText(string& out, bool not_after_only)
{
    out.Clear();
    if (!m_cert) {
        m_error = kNoCert;
        return false;
    }
    const ASN1_TIME* before = X509_get0_notBefore(m_cert);
    const ASN1_TIME* after = X509_get0_notAfter(m_cert);
    if (!before || !after) {
        m_error = "no not before or not after info";
        return false;
    }
    BIO* bio = NewStringBio(&out);
    if (!bio) {
        SetCryptoError(m_error, "failed to alloc bio");
        return false;
    }
    bool ok;
    if (not_after_only) {
        ok = ASN1_TIME_print(bio, after) == 1;
    } else {
        // The full form is "[not-before, not-after]"; any failed write ends the chain and makes
        // the result false.
        ok = BIO_puts(bio, "[") > 0 && ASN1_TIME_print(bio, before) == 1 &&
             BIO_puts(bio, ", ") > 0 && ASN1_TIME_print(bio, after) == 1 && BIO_puts(bio, "]") > 0;
    }
    BIO_free(bio);
    return ok;
}

// The verdict on the dates goes into result, while a missing certificate or date goes into m_error
// and leaves result unchanged.
bool Certificate::CheckValidity(string& result, time_t time, long allowance, bool not_after_only)
{
    if (!m_cert) {
        m_error = kNoCert;
        return false;
    }
    time_t now = time ? time : ::time(nullptr);
    const ASN1_TIME* before = X509_get0_notBefore(m_cert);
    const ASN1_TIME* after = X509_get0_notAfter(m_cert);
    if (!after) {
        m_error = "no not after info";
        return false;
    }
    if (!not_after_only && !before) {
        m_error = "no not before info";
        return false;
    }
    bool failed = false;
    if (!not_after_only) {
        // With now 1000 and allowance 300, a certificate that starts at 1200 passes and one that
        // starts at 1400 is not yet valid.
        time_t bound = now + allowance;
        // X509_cmp_time: -1 when the time lies before bound, 1 after, 0 on error.
        if (X509_cmp_time(before, &bound) > 0) {
            result = "Certificate not yet valid";
            failed = true;
        }
    }
    // The library returns -1 when both times are equal, so a certificate is expired from its
    // not-after second on. A date that cannot be compared returns 0 and also counts as expired.
    if (!failed && X509_cmp_time(after, &now) <= 0) {
        result = "Certificate already expired";
        failed = true;
    }
    if (!failed) {
        result = "Certificate is in valid date range";
        return true;
    }
    string validity;
    GetValidityText(validity, false);
    string first = result;
    result = string::Format("%s: Certificate valid between %s but the host's clock is %s GMT",
                            first.Text(), validity.Text(), AscTimeUtc(now).Text());
    return false;
}

// Packs only the first four digest bytes, lowest byte first: 01 02 03 04 becomes 0x04030201.
// Different certificates can therefore share a value.
bool Certificate::GetSha1Fingerprint(uint32_t& out)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!m_cert || X509_digest(m_cert, EVP_sha1(), digest, &n) != 1 || n < 4) {
        SetCryptoError(m_error, "failed to get cert hash");
        return false;
    }
    out = uint32_t(digest[0]) | uint32_t(digest[1]) << 8 | uint32_t(digest[2]) << 16 |
          uint32_t(digest[3]) << 24;
    return true;
}

bool Certificate::operator==(const Certificate& other) const
{
    // Two empty objects are equal; an empty and a loaded one are not, since only one pointer is
    // null.
    if (!m_cert || !other.m_cert)
        return m_cert == other.m_cert;
    return X509_cmp(m_cert, other.m_cert) == 0;
}

}  // namespace Corvane
