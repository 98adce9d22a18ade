/*
 * Runs a small certificate authority whose state lives in one directory: private key, own
 * certificate, serial counter and an optional revocation list. Open loads and cross-checks these
 * files, Create generates them, and both set m_open only as their last step. SignRequest draws a
 * number from the counter file for each certificate it signs. Revoke changes the list in memory
 * only, and IssueCrl then signs it, saves it and hands it to m_verifier. Methods that return bool
 * leave their message in m_error, while the request and self-signing helpers write to the caller's
 * error string.
 */
#include "pki/CertificateAuthority.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pki/CryptoBio.h"
#include "runtime/FileUtil.h"

namespace Corvane {

namespace {

const char kSerialFile[] = "ca_serial";
const char kCertFile[] = "ca_local_cert";
const char kKeyFile[] = "ca_private_key";
const char kCrlFile[] = "rmt_local_crl";
const char kNoAuthority[] = "No authority open";
const char kNoList[] = "No revokation list";
// NextSerial compares this with the number it is about to issue, so the smallest usable value in
// the file is 4.
const unsigned long kLowestSerial = 5;
// 3650 days of 86400 seconds, the lifetime of the authority's own certificate.
const long kCertificateSeconds = 315360000L;

// Tells SignWithKey which library type its void pointer holds; the wrong value would cast the
// object to the wrong type.
enum SignKind { kSignCertificate, kSignList };

// Ties a library name id to the CaSubject member that supplies its text and to the message for a
// failure, so one loop can enter the whole subject.
struct NameEntry {
    int nid;
    const string CaSubject::*field;
    const char* failure;
};

// The subject entries in the order they are entered; the common name always.
const NameEntry kSubjectEntries[] = {
    {NID_commonName, &CaSubject::common_name, "failed to add subject name to cert"},
    {NID_countryName, &CaSubject::country, "failed to add country name to cert"},
    {NID_stateOrProvinceName, &CaSubject::state_or_province,
     "failed to add state or province name to cert"},
    {NID_organizationName, &CaSubject::organisation, "failed to add organization name to cert"},
    {NID_organizationalUnitName, &CaSubject::organisational_unit,
     "failed to add orgnational-unit name to cert"},
    {NID_dnQualifier, &CaSubject::dn_qualifier,
     "failed to add distinguished name qualifier to cert"},
    {NID_serialNumber, &CaSubject::serial_number, "failed to add serial number to cert"},
    {NID_pkcs9_emailAddress, &CaSubject::email_address, "failed to add email address to cert"},
};

// The -1 length means text up to the NUL, the -1 position appends, and set 0 starts a new name
// component. The call order is thus the order in the finished name.
bool AddEntry(X509_NAME* name, int nid, const string& text)
{
    return X509_NAME_add_entry_by_NID(name, nid, MBSTRING_ASC,
                                      reinterpret_cast<const unsigned char*>(text.Text()), -1,
                                      -1, 0) == 1;
}

// The public half of key as a new key, or null.
EVP_PKEY* PublicPart(EVP_PKEY* key)
{
    // The trip through the DER public key form carries no private numbers. d2i_PUBKEY advances the
    // pointer it is given, so der keeps the start of the buffer for the free.
    unsigned char* der = nullptr;
    int length = i2d_PUBKEY(key, &der);
    if (length <= 0)
        return nullptr;
    const unsigned char* cursor = der;
    EVP_PKEY* copy = d2i_PUBKEY(nullptr, &cursor, length);
    OPENSSL_free(der);
    return copy;
}

// An empty file of mode 0600 at path (an existing one is made 0600), so that the secret
// written into it afterwards is never readable by others.
bool PrepareSecretFile(const string& path, string& error)
{
    int fd = open(path.Text(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = string::Format("Failed to open \"%s\": %s", path.Text(), strerror(errno));
        return false;
    }
    // The mode given to open applies only when the file is created, so an existing file needs this
    // call.
    bool ok = fchmod(fd, 0600) == 0;
    // Saved at once because close may change errno before the message is built.
    int err = errno;
    close(fd);
    if (!ok)
        error = string::Format("Failed to chmod \"%s\": %s", path.Text(), strerror(err));
    return ok;
}

// Overwrites a text that held a secret.
void WipeText(string& text)
{
    int length = text.Length();
    char* buffer = text.GetBuffer(false);
    // OPENSSL_cleanse is used because a plain memset before the text is dropped could be optimised
    // away.
    if (buffer)
        OPENSSL_cleanse(buffer, static_cast<size_t>(length));
    text.Clear();
}

}  // namespace

// The caller owns the returned certificate and frees it with X509_free; null means failure with
// the reason in error. A failed step breaks out of the one-pass loop to the shared cleanup, which
// discards the partial certificate.
X509* CertificateAuthority::MakeSelfSignedCertificate(EVP_PKEY* key, const CaSubject& subject,
                                                      string& error)
{
    X509* cert = X509_new();
    if (!cert) {
        SetCryptoError(error, "failed to alloc x509");
        return nullptr;
    }
    bool ok = false;
    X509_NAME* name = nullptr;
    EVP_PKEY* public_key = nullptr;
    do {
        // Version numbers are stored one lower than their names, so 2 means X.509 v3.
        if (X509_set_version(cert, 2) != 1) {
            SetCryptoError(error, "failed to set version");
            break;
        }
        name = X509_NAME_new();
        if (!name) {
            SetCryptoError(error, "failed to allocate memory");
            break;
        }
        bool entered = true;
        for (const NameEntry& entry : kSubjectEntries) {
            const string& text = subject.*entry.field;
            // An empty common name is not skipped; it reaches the library, which demands at least
            // one character, so the call fails. The other fields are optional.
            if (entry.nid != NID_commonName && text.Length() == 0)
                continue;
            if (!AddEntry(name, entry.nid, text)) {
                SetCryptoError(error, entry.failure);
                entered = false;
                break;
            }
        }
        if (!entered)
            break;
        // Subject and issuer get the same name, which makes the certificate self-issued. The
        // setters copy it, so name is still freed below. Validity starts now, and serial 0 stays
        // clear of the counter used for issued certificates.
        if (X509_set_subject_name(cert, name) != 1 || X509_set_issuer_name(cert, name) != 1 ||
            !X509_gmtime_adj(X509_getm_notBefore(cert), 0) ||
            !X509_gmtime_adj(X509_getm_notAfter(cert), kCertificateSeconds) ||
            ASN1_INTEGER_set(X509_get_serialNumber(cert), 0) != 1) {
            SetCryptoError(error, "failed to allocate memory");
            break;
        }
        public_key = key ? PublicPart(key) : nullptr;
        if (!public_key) {
            SetCryptoError(error, "failed to extract public portion of key");
            break;
        }
        if (X509_set_pubkey(cert, public_key) != 1) {
            SetCryptoError(error, "failed to add prepared public key to evp");
            break;
        }
        // Signing comes last because the signature covers all the fields set above; a later change
        // would invalidate it.
        if (X509_sign(cert, key, EVP_sha256()) <= 0) {
            SetCryptoError(error, "failed to sign certificate");
            break;
        }
        ok = true;
    } while (false);
    X509_NAME_free(name);
    EVP_PKEY_free(public_key);
    if (!ok) {
        X509_free(cert);
        return nullptr;
    }
    return cert;
}

// subject points to an X509_NAME, which is copied into the request and stays the caller's. The
// private key is needed because the request is signed with it, which SignRequest checks later. The
// caller frees the result with X509_REQ_free.
X509_REQ* MakeCertRequest(const RSAkey* key, const void* subject, string& error)
{
    if (!key || key->IsEmpty()) {
        error = "invalid key";
        return nullptr;
    }
    if (!key->IsPrivate()) {
        error = "Must have a private keypair to create a certificate request";
        return nullptr;
    }
    X509_REQ* request = X509_REQ_new();
    if (!request) {
        SetCryptoError(error, "failed to allocate request");
        return nullptr;
    }
    bool ok = false;
    EVP_PKEY* public_key = nullptr;
    do {
        // Request version 0 stands for v1, the only version the format defines.
        if (X509_REQ_set_version(request, 0) != 1 ||
            X509_REQ_set_subject_name(request, static_cast<const X509_NAME*>(subject)) != 1) {
            SetCryptoError(error, "failed to allocate memory");
            break;
        }
        public_key = PublicPart(key->Get());
        if (!public_key) {
            SetCryptoError(error, "failed to extract public portion of key");
            break;
        }
        if (X509_REQ_set_pubkey(request, public_key) != 1) {
            SetCryptoError(error, "failed to set public key into request");
            break;
        }
        if (X509_REQ_sign(request, key->Get(), EVP_sha1()) <= 0) {
            SetCryptoError(error, "failed to sign request");
            break;
        }
        ok = true;
    } while (false);
    EVP_PKEY_free(public_key);
    if (!ok) {
        X509_REQ_free(request);
        return nullptr;
    }
    return request;
}

CertificateAuthority::~CertificateAuthority()
{
    Close();
}

// "/srv/ca//" becomes "/srv/ca", "/" stays as it is and an empty text becomes ".", so PathOf can
// put a slash after the directory.
string CertificateAuthority::Normalise(const string& directory)
{
    std::string text = directory.Text();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    if (text.empty())
        text = ".";
    return string(text.c_str());
}

string CertificateAuthority::PathOf(const char* name) const
{
    return string::Format("%s/%s", m_directory.Text(), name);
}

// The result is always false, so a caller can record the message and leave in one return
// statement.
bool CertificateAuthority::Fail(const string& text)
{
    m_error = text;
    return false;
}

// Returns to the unopened state. m_error is kept, so the last message can still be read after
// closing.
void CertificateAuthority::Close()
{
    m_directory.Clear();
    m_key.Clear();
    m_certificate.Clear();
    m_verifier.Reset();
    m_crl.Clear();
    m_open = false;
}

void CertificateAuthority::Zeroize()
{
    m_key.Zeroize();
    m_certificate.Zeroize();
    m_verifier.Zeroize();
    m_crl.Zeroize();
}

// Whatever was open is closed first, even if the new directory then proves unusable. After a
// failure some members may already be loaded, but m_open stays false, and the revocation methods
// test that flag.
bool CertificateAuthority::Open(const string& directory, PassPhraseCallback callback, void* data)
{
    Close();
    string path = Normalise(directory);
    string error;
    if (!CheckDirectory(path, error))
        return Fail(string::Format("Failed to open CA: %s", error.Text()));
    m_directory = path;
    // All three files are checked before any is read, so a missing certificate or counter is
    // reported before the pass phrase is needed.
    for (const char* name : {kSerialFile, kCertFile, kKeyFile}) {
        if (!CheckRegularFile(PathOf(name), error))
            return Fail(error);
    }

    string text;
    if (!ReadFileToString(PathOf(kKeyFile), text, error))
        return Fail(string::Format("Failed to open private keypair: %s", error.Text()));
    bool parsed = m_key.LoadPrivatePem(text.Text(), callback, data);
    // Wiped before the result is tested, so the key text is cleared on the failure path too.
    WipeText(text);
    if (!parsed)
        return Fail(string::Format("Failed to parse private keypair: %s",
                                   m_key.GetLastError().Text()));

    if (!ReadFileToString(PathOf(kCertFile), text, error))
        return Fail(string::Format("Failed to load CA certificate: %s", error.Text()));
    if (!m_certificate.LoadPem(text.Text()))
        return Fail(string::Format("Failed to parse CA certificate: %s",
                                   m_certificate.GetLastError().Text()));

    // The list is optional, since a new authority has none until IssueCrl saves it. Once the file
    // passes this check, failing to read or parse it fails Open.
    if (CheckRegularFile(PathOf(kCrlFile), error)) {
        if (!ReadFileToString(PathOf(kCrlFile), text, error))
            return Fail(string::Format("Failed to open revokation list: %s", error.Text()));
        if (!m_crl.LoadPem(text.Text()))
            return Fail(string::Format("Failed to parse revokation list: %s",
                                       m_crl.GetLastError().Text()));
    }

    // The key is fetched only to give a message of its own for a certificate without an RSA key;
    // MatchesRsaKey below would return the same false for that and for a mismatch.
    EVP_PKEY* public_key = m_certificate.GetRsaPublicKey();
    if (!public_key)
        return Fail(string::Format("Failed to extract RSA key from cert: %s",
                                   m_certificate.GetLastError().Text()));
    EVP_PKEY_free(public_key);
    if (m_key.IsEmpty())
        return Fail("signing key is not available");
    if (!m_certificate.MatchesRsaKey(m_key.Get()))
        return Fail("Private Key does not match certificate!");

    if (!m_crl.IsEmpty() && !m_verifier.AddCrl(m_crl))
        return Fail(string::Format("Failed to add revocation list: %s",
                                   m_verifier.GetLastError().Text()));
    m_open = true;
    return true;
}

// The files are written in the order key, certificate, serial counter. A failure partway leaves
// the earlier ones on disk, and m_open stays false.
bool CertificateAuthority::Create(const string& directory, const CaSubject& subject,
                                  PassPhraseCallback callback, void* data)
{
    Close();
    string path = Normalise(directory);
    string error;
    struct stat info;
    if (stat(path.Text(), &info) != 0) {
        // mkdir creates only the last path component, so the parent must exist. Mode 0700 keeps
        // other users out of a new directory; an existing one keeps its mode.
        if (mkdir(path.Text(), 0700) != 0)
            return Fail(string::Format("Failed to create directory \"%s\": %s", path.Text(),
                                       strerror(errno)));
    } else if (!CheckDirectory(path, error)) {
        return Fail(string::Format("Cannot open directory \"%s\": %s", path.Text(),
                                   error.Text()));
    }
    m_directory = path;
    if (!m_key.Generate())
        return Fail(string::Format("Failed to generate keypair: %s", m_key.GetLastError().Text()));

    string key_pem;
    if (!m_key.PrivateToPem(key_pem, callback, data))
        return Fail(string::Format("Failed to encrypt keypair: %s", m_key.GetLastError().Text()));

    X509* cert = MakeSelfSignedCertificate(m_key.Get(), subject, error);
    if (!cert)
        return Fail(error);
    // Set stores a duplicate, so the original is freed here. If duplicating fails, m_certificate
    // is empty and ToPem below reports it.
    m_certificate.Set(cert);
    X509_free(cert);
    string cert_pem;
    if (!m_certificate.ToPem(cert_pem))
        return Fail(string::Format("Failed to format certificate: %s",
                                   m_certificate.GetLastError().Text()));

    // The key file exists with mode 0600 before the key is written into it.
    string key_path = PathOf(kKeyFile);
    bool saved = PrepareSecretFile(key_path, error) && WriteStringToFile(key_path, key_pem, error);
    WipeText(key_pem);
    if (!saved)
        return Fail(string::Format("Failed to save private key: %s", error.Text()));
    // Sets the mode once more after the write, so the final mode does not depend on how
    // WriteStringToFile treats the file.
    if (!ChmodFile(key_path, 0600, error))
        return Fail(string::Format("Failed to change file permission of the private key: %s",
                                   error.Text()));
    if (!WriteStringToFile(PathOf(kCertFile), cert_pem, error))
        return Fail(error);
    // NextSerial adds one before use, so the first certificate issued gets serial 11. Since Open
    // requires this file, a new directory whose setup stopped before this point is refused.
    if (!WriteStringToFile(PathOf(kSerialFile), string("10\n"), error)) {
        error.Append("Failed to save file ");
        error.Append(kSerialFile);
        return Fail(error);
    }
    m_open = true;
    return true;
}

// The counter file holds the last number handed out. The new value is saved before it is returned,
// so a signing that fails later leaves a gap in the numbers instead of using one twice.
bool CertificateAuthority::NextSerial(unsigned long& out)
{
    string text, error;
    if (!ReadFileToString(PathOf(kSerialFile), text, error))
        return Fail(string::Format("Failed to open file %s: %s", kSerialFile, error.Text()));
    // Base 0 also accepts hexadecimal with 0x and octal with a leading 0. Text without a number
    // gives 0 and then 1, which is refused below. A value too large becomes ULONG_MAX, and adding
    // 1 wraps it to 0, refused as well.
    unsigned long serial = strtoul(text.Text(), nullptr, 0) + 1;
    if (serial < kLowestSerial)
        return Fail(string::Format("Invalid serial number stored in %s", kSerialFile));
    // Plain decimal without leading zeros, so the base 0 parse reads the same number back.
    if (!WriteStringToFile(PathOf(kSerialFile), string::Format("%lu", serial), error))
        return Fail(string::Format("Failed to save %s.txt: %s", kSerialFile, error.Text()));
    out = serial;
    return true;
}

// object must be an X509 or an X509_CRL as kind says, with its other fields already filled in,
// because the signature covers them.
bool CertificateAuthority::SignWithKey(int kind, void* object)
{
    if (m_key.IsEmpty()) {
        SetCryptoError(m_error, "failet to setup rsa key for signing");
        return false;
    }
    int result = kind == kSignCertificate
                     ? X509_sign(static_cast<X509*>(object), m_key.Get(), EVP_sha1())
                     : X509_CRL_sign(static_cast<X509_CRL*>(object), m_key.Get(), EVP_sha1());
    // Both sign functions return the signature length on success, so any positive value is good.
    if (result <= 0) {
        SetCryptoError(m_error, "failet to sign certificate");
        return false;
    }
    return true;
}

// *out must be null or a certificate that may be freed, because it is replaced at once. On a later
// failure it holds an unsigned, partly filled certificate, which the caller still has to free.
bool CertificateAuthority::SignRequest(X509_REQ* request, X509** out, long days)
{
    if (!out)
        return Fail("failed to alloc x509");
    X509_free(*out);
    *out = X509_new();
    X509* cert = *out;
    if (!cert) {
        SetCryptoError(m_error, "failed to alloc x509");
        return false;
    }
    if (!request || m_certificate.IsEmpty())
        return Fail("failed to get pubkey from request");
    // Only a request with attributes gets a v3 certificate; otherwise the default v1 stays. The
    // attributes themselves are not copied into the certificate.
    if (X509_REQ_get_attr_count(request) > 0 && X509_set_version(cert, 2) != 1) {
        SetCryptoError(m_error, "failed to set version");
        return false;
    }
    // The subject comes from the request and the issuer from the authority's own subject, the name
    // Revoke later compares. With days 365 the lifetime is 31536000 seconds.
    if (X509_set_subject_name(cert, X509_REQ_get_subject_name(request)) != 1 ||
        X509_set_issuer_name(cert, X509_get_subject_name(m_certificate.Get())) != 1 ||
        !X509_gmtime_adj(X509_getm_notBefore(cert), 0) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert), days * 86400L)) {
        SetCryptoError(m_error, "failed to alloc x509");
        return false;
    }
    // The key is borrowed from the request, so it is not freed here; X509_set_pubkey takes its own
    // reference.
    EVP_PKEY* key = X509_REQ_get0_pubkey(request);
    if (!key) {
        SetCryptoError(m_error, "failed to get pubkey from request");
        return false;
    }
    // The request must verify with the key it contains, which shows that the requester holds the
    // private half.
    if (X509_REQ_verify(request, key) != 1) {
        SetCryptoError(m_error, "failed verify X509_REQ");
        return false;
    }
    if (X509_set_pubkey(cert, key) != 1) {
        SetCryptoError(m_error, "failed to get pubkey from request");
        return false;
    }
    // Taken only after the request has passed its checks, so a rejected request does not use up a
    // number.
    unsigned long serial = 0;
    if (!NextSerial(serial))
        return false;
    if (ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert), serial) != 1) {
        SetCryptoError(m_error, "failed to alloc ans1 integer");
        return false;
    }
    return SignWithKey(kSignCertificate, cert);
}

// False means either that the serial is not listed or that the lookup could not be made; only the
// second case sets m_error.
bool CertificateAuthority::IsSerialRevoked(long serial)
{
    if (!m_open)
        return Fail(kNoAuthority);
    if (m_crl.IsEmpty())
        return Fail(kNoList);
    ASN1_INTEGER* number = ASN1_INTEGER_new();
    if (!number || ASN1_INTEGER_set_int64(number, serial) != 1) {
        ASN1_INTEGER_free(number);
        SetCryptoError(m_error, "Failed to allocate ASN1_INTEGER");
        return false;
    }
    X509_REVOKED* entry = nullptr;
    // The library returns 2 for an entry marked as removed from the list, so comparing with 1
    // treats that serial as not revoked. The entry still belongs to the list and is not freed.
    bool found = X509_CRL_get0_by_serial(m_crl.Get(), &entry, number) == 1;
    ASN1_INTEGER_free(number);
    return found;
}

// The issuer is matched by common name alone. A certificate with another issuer name gives false
// without a message, and one whose serial GetSerial refuses also gives false.
bool CertificateAuthority::IsRevoked(Certificate& certificate)
{
    if (!m_open)
        return Fail(kNoAuthority);
    if (m_crl.IsEmpty())
        return Fail(kNoList);
    string authority, issuer;
    if (!m_certificate.GetSubjectCommonName(authority) ||
        !certificate.GetIssuerCommonName(issuer) || strcmp(authority.Text(), issuer.Text()) != 0)
        return false;
    long serial = 0;
    if (!certificate.GetSerial(serial))
        return false;
    return IsSerialRevoked(serial);
}

// Adds an entry to the list in memory; neither the file nor m_verifier changes until IssueCrl is
// called. The full issuer name must equal the authority's subject, a stricter test than the common
// name used by IsRevoked.
bool CertificateAuthority::Revoke(Certificate& certificate)
{
    if (!m_open)
        return Fail(kNoAuthority);
    string authority, issuer;
    if (!m_certificate.GetSubjectName(authority))
        return Fail(string::Format("Failed to get CA cert issuer %s",
                                   m_certificate.GetLastError().Text()));
    if (!certificate.GetIssuerName(issuer))
        return Fail(string::Format("Failed to get cert issuer %s",
                                   certificate.GetLastError().Text()));
    if (strcmp(authority.Text(), issuer.Text()) != 0)
        return Fail("The certificate does not appear to have been issued by this Authority");
    // The first revocation starts a new list. It has to exist before IsRevoked is called below,
    // which reports an empty m_crl as an error.
    if (m_crl.IsEmpty()) {
        X509_CRL* list = X509_CRL_new();
        if (!list) {
            SetCryptoError(m_error, "Failed to allocate revokation list");
            return false;
        }
        m_crl.Adopt(list);
    }
    X509_REVOKED* entry = X509_REVOKED_new();
    if (!entry) {
        SetCryptoError(m_error, "Failed to allocate revokation");
        return false;
    }
    // A null first argument makes the library allocate a new time. The entry copies both the
    // serial and the date, so now is freed on either path.
    ASN1_TIME* now = X509_gmtime_adj(nullptr, 0);
    bool ok = now && certificate.Get() &&
              X509_REVOKED_set_serialNumber(entry, X509_get_serialNumber(certificate.Get())) == 1 &&
              X509_REVOKED_set_revocationDate(entry, now) == 1;
    ASN1_TIME_free(now);
    if (!ok) {
        X509_REVOKED_free(entry);
        SetCryptoError(m_error, "failet to setup revokation attributes");
        return false;
    }
    // Keeps a serial from being listed twice; the unused entry is freed here.
    if (IsRevoked(certificate)) {
        X509_REVOKED_free(entry);
        return Fail("Certificate has been revoked before");
    }
    // On success the list owns entry, so it is freed only when the call fails.
    if (X509_CRL_add0_revoked(m_crl.Get(), entry) != 1) {
        X509_REVOKED_free(entry);
        SetCryptoError(m_error, "failed to add Revocation to CRL");
        return false;
    }
    return true;
}

// Refreshes the fields of the current list, signs it and replaces the saved copy. It can be called
// again after further revocations, since each call sets a new issue time and signature.
bool CertificateAuthority::IssueCrl()
{
    if (!m_open)
        return Fail(kNoAuthority);
    if (m_crl.IsEmpty())
        return Fail("No revoked certificates");
    X509_CRL* list = m_crl.Get();
    ASN1_TIME* now = X509_gmtime_adj(nullptr, 0);
    bool ok = now && X509_CRL_set_version(list, 0) == 1 && X509_CRL_set1_lastUpdate(list, now) == 1;
    ASN1_TIME_free(now);
    if (ok && X509_CRL_get0_nextUpdate(list)) {
        ASN1_TIME* epoch = ASN1_TIME_set(nullptr, 0);
        ok = epoch && X509_CRL_set1_nextUpdate(list, epoch) == 1;
        ASN1_TIME_free(epoch);
    }
    // The issuer is set to the authority's subject name, and the entries are sorted by serial.
    // Both must happen before signing, because the signature covers them.
    ok = ok && X509_CRL_set_issuer_name(list, X509_get_subject_name(m_certificate.Get())) == 1 &&
         X509_CRL_sort(list) == 1;
    if (!ok) {
        SetCryptoError(m_error, "failet to setup CRL attributes");
        return false;
    }
    if (!SignWithKey(kSignList, list))
        return false;
    string pem, error;
    if (!m_crl.ToPem(pem))
        return Fail(string::Format("Failed to format revokation list: %s",
                                   m_crl.GetLastError().Text()));
    if (!WriteStringToFile(PathOf(kCrlFile), pem, error))
        return Fail(string::Format("Failed to save revokation list: %s", error.Text()));
    // Passes the new list to m_verifier as well, so its checks use it without the authority being
    // reopened.
    m_verifier.AddCrl(m_crl);
    return true;
}

// Reuses the subject of an existing certificate for a new request. The name is only borrowed, and
// MakeCertRequest copies it, so the certificate may be freed once this returns.
X509_REQ* CertificateAuthority::MakeRequest(const RSAkey* key, X509* certificate, string& error)
{
    if (!certificate) {
        error = "invalid key";
        return nullptr;
    }
    return MakeCertRequest(key, X509_get_subject_name(certificate), error);
}

}  // namespace Corvane
