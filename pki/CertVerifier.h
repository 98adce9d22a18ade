// CertVerifier: trusted certificates and revocation lists in a library store, untrusted
// intermediates in a list, and the verification of one certificate against them. Before the
// library's chain verification it makes two checks of its own on the certificate itself:
// signed with sha1WithRSAEncryption, and an RSA key of at least 2048 bits. Adding a CRL
// turns on revocation checks for the whole chain until Reset.
#pragma once

#include <ctime>

#include "runtime/String.h"

typedef struct x509_store_st X509_STORE;
struct stack_st_X509;

namespace Corvane {

class Certificate;
class RevocationList;

class CertVerifier {
public:
    CertVerifier();
    ~CertVerifier();
    CertVerifier(const CertVerifier&) = delete;
    CertVerifier& operator=(const CertVerifier&) = delete;

    void Reset();
    void Zeroize();
    bool AddTrusted(const Certificate& certificate);
    bool AddUntrusted(const Certificate& certificate);
    bool AddCrl(const RevocationList& list);
    // time 0 verifies at the current time.
    bool Verify(Certificate& certificate, time_t time);
    // Trusted certificates first, then the untrusted ones; the first whose one-line subject
    // equals the text.
    bool FindCertificateBySubject(const char* subject, Certificate& out);

    string GetLastError() const { return m_error; }

private:
    void Create();
    void Free();

    X509_STORE* m_store = nullptr;
    struct stack_st_X509* m_untrusted = nullptr;
    string m_error;
};

}  // namespace Corvane
