// The three process-wide credential sets, filled from a certificate directory:
//
// - HostCert: the terminal's own key pair ("x509_local_key.txt", as the record named "local
//   private key") and certificate ("x509_local_cert.txt").
// - CustomerCert: a verifier with the customer CA's trusted certificates
//   ("x509_trusted_cert.txt"; the terminal's own self-signed certificate when there is
//   none), untrusted intermediates ("x509_untrusted_cert.txt") and revocation lists
//   ("x509_crl.txt").
// - CorporateCert: a verifier rooted in the built-in corporate certificate, with the same
//   untrusted certificates and revocation lists; loading it also initialises the corporate
//   signature validator.
//
// The directory is used as given (callers pass board paths through the system root); an
// empty directory stands for the root of the board's file system, which is the system
// root. Loads only read the stores. Main thread only.
#pragma once

#include <cstdint>
#include <ctime>

#include "pki/CertVerifier.h"
#include "pki/Certificate.h"
#include "pki/KeyRecord.h"

namespace Corvane {

extern const char kLocalKeyStore[];        // "x509_local_key.txt"
extern const char kLocalCertStore[];       // "x509_local_cert.txt"
extern const char kTrustedCertStore[];     // "x509_trusted_cert.txt"
extern const char kUntrustedCertStore[];   // "x509_untrusted_cert.txt"
extern const char kCrlStore[];             // "x509_crl.txt"
extern const char kLocalPrivateKeyName[];  // "local private key"

// The PEM text of the built-in corporate certificate (a build setting).
const char* CorporateCertificatePem();

class HostCert {
public:
    enum Flags { kKeyLoaded = 1, kCertificateLoaded = 2 };

    bool LoadFromDisk(const char* directory);
    // Wipes the credentials and, with a directory, the two local store files.
    void Zeroize(const char* directory);

    Certificate m_certificate;
    KeyRecord m_key;
    uint8_t m_flags = 0;
};

class CustomerCert {
public:
    bool LoadFromDisk(const char* directory);
    void Zeroize();
    void NoteUpdate() { ++m_changes; }
    uint32_t GetUpdateCount() const { return m_changes; }

    CertVerifier m_verifier;
    bool m_loaded = false;
    uint32_t m_changes = 0;
};

class CorporateCert {
public:
    bool LoadFromDisk(const char* directory);
    void Zeroize();
    void NoteUpdate() { ++m_changes; }
    uint32_t GetUpdateCount() const { return m_changes; }

    CertVerifier m_verifier;
    Certificate m_corporate;
    bool m_loaded = false;
    uint32_t m_changes = 0;
};

HostCert& GetHostCert();
CustomerCert& GetCustomerCert();
CorporateCert& GetCorporateCert();

// False when the set is not loaded, else the verifier's result (its error tells why).
bool VerifyWithCustomerCerts(Certificate& certificate, time_t time);
bool VerifyWithCorporateCert(Certificate& certificate, time_t time);

}  // namespace Corvane
