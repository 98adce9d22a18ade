// CertificateAuthority: a small certificate authority kept in one directory. It creates its
// RSA key pair and self-signed certificate, signs certificate requests with serial numbers
// from a counter file, keeps a revocation list and issues it signed. All signatures are
// SHA-1 with the authority's RSA key. Nothing in the program calls it; it is a library
// facility (the unit gets its certificates from the hub's authority).
//
// Files of the directory: "ca_serial" (the last serial issued, decimal text; "10\n" when
// created), "ca_local_cert" (PEM), "ca_private_key" (PEM, AES-256-CBC under the pass phrase,
// created 0600) and the optional "rmt_local_crl". An empty directory name means "."; trailing
// slashes are removed (a leading one is kept).
//
// Every failure is a false or null result with the reason in GetLastError; nothing is logged.
// A failed open or create leaves the authority closed. Single-threaded.
#pragma once

#include "pki/CertVerifier.h"
#include "pki/Certificate.h"
#include "pki/RSAkey.h"
#include "pki/RevocationList.h"
#include "runtime/String.h"

typedef struct X509_req_st X509_REQ;
typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace Corvane {

// The subject of a new authority certificate; only the common name is always entered.
struct CaSubject {
    string common_name;
    string country;
    string state_or_province;
    string organisation;
    string organisational_unit;
    string dn_qualifier;
    string serial_number;
    string email_address;
};

// A new PKCS#10 request (version 0, SHA-1) for the key whose subject is a copy of name, or
// null with error: "invalid key" without a key, "Must have a private keypair to create a
// certificate request" without its private part.
X509_REQ* MakeCertRequest(const RSAkey* key, const void* name, string& error);

class CertificateAuthority {
public:
    static constexpr long kCertificateDays = 3650;

    CertificateAuthority() = default;
    ~CertificateAuthority();
    CertificateAuthority(const CertificateAuthority&) = delete;
    CertificateAuthority& operator=(const CertificateAuthority&) = delete;

    bool Open(const string& directory, PassPhraseCallback callback, void* data = nullptr);
    bool Create(const string& directory, const CaSubject& subject, PassPhraseCallback callback,
                void* data = nullptr);
    // Forgets everything but the last error.
    void Close();
    // Overwrites key, certificate, verifier content and list in place.
    void Zeroize();

    // Replaces *out by the new certificate (the caller frees it).
    bool SignRequest(X509_REQ* request, X509** out, long days);
    bool NextSerial(unsigned long& out);
    bool Revoke(Certificate& certificate);
    bool IsRevoked(Certificate& certificate);
    bool IsSerialRevoked(long serial);
    bool IssueCrl();
    // A new signed request with the subject of certificate, owned by the caller, or null.
    static X509_REQ* MakeRequest(const RSAkey* key, X509* certificate, string& error);
    // A new self-signed X.509 v3 certificate of the key (serial 0, valid from now for 3650
    // days, no extensions, SHA-1): subject and issuer the entries of the subject that are
    // set, the common name first. Null with the failing step in error.
    static X509* MakeSelfSignedCertificate(EVP_PKEY* key, const CaSubject& subject, string& error);

    bool IsOpen() const { return m_open; }
    const string& GetDirectory() const { return m_directory; }
    const string& GetLastError() const { return m_error; }
    Certificate& GetCertificate() { return m_certificate; }
    RevocationList& GetRevocationList() { return m_crl; }
    CertVerifier& GetVerifier() { return m_verifier; }

private:
    static string Normalise(const string& directory);
    string PathOf(const char* name) const;
    bool Fail(const string& text);
    bool SignWithKey(int kind, void* object);

    RSAkey m_key;
    Certificate m_certificate;
    CertVerifier m_verifier;
    RevocationList m_crl;
    string m_directory;
    bool m_open = false;
    string m_error;
};

}  // namespace Corvane
