/*
 * Decides whether a certificate chains to a trusted one, using an OpenSSL store for trusted
 * certificates and revocation lists and a separate stack for untrusted ones. The add methods fill
 * these two containers, and Verify and the subject search read them. A failed add or verification
 * returns false and leaves its reason in m_error. Reset starts again with empty containers.
 */
#include "pki/CertVerifier.h"

#include <cstring>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "pki/Certificate.h"
#include "pki/CryptoBio.h"
#include "pki/RevocationList.h"
#include "pki/RsaKeyBytes.h"

namespace Corvane {

namespace {

// The message in Verify spells this number out, so the two must change together.
const int kMinimumBits = 2048;

// Compares the certificate's one-line subject with the text; on a match out gets a copy.
bool Matches(X509* candidate, const char* subject, Certificate& out)
{
    Certificate copy(candidate);
    string name;
    if (!copy.GetSubjectName(name) || !CStrEqual(name.Text(), subject))
        return false;
    // A match counts even when the copy fails: out is then a default Certificate and the result is
    // still true.
    if (!out.Set(candidate))
        out = Certificate();
    return true;
}

}  // namespace

CertVerifier::CertVerifier()
{
    Create();
}

CertVerifier::~CertVerifier()
{
    Free();
}

// Either allocation may yield null without a report here, which is why the users of both members
// test them first.
void CertVerifier::Create()
{
    m_store = X509_STORE_new();
    m_untrusted = sk_X509_new_null();
}

void CertVerifier::Free()
{
    X509_STORE_free(m_store);
    sk_X509_pop_free(m_untrusted, X509_free);
    m_store = nullptr;
    m_untrusted = nullptr;
}

// Revocation checking ends here too, since its flags live in the store being replaced.
void CertVerifier::Reset()
{
    Free();
    Create();
}

void CertVerifier::Zeroize()
{
    WipeX509Store(m_store);
    WipeCertificateStack(m_untrusted);
}

bool CertVerifier::AddTrusted(const Certificate& certificate)
{
    if (!certificate.Get() || !m_store || X509_STORE_add_cert(m_store, certificate.Get()) != 1) {
        SetCryptoError(m_error, "failed to add cert");
        return false;
    }
    return true;
}

bool CertVerifier::AddUntrusted(const Certificate& certificate)
{
    // The stack keeps the bare pointer and Free releases its elements, so it needs a duplicate of
    // its own. If the push fails, the duplicate still belongs to this method.
    X509* copy = certificate.Get() ? X509_dup(certificate.Get()) : nullptr;
    if (!copy || !m_untrusted || !sk_X509_push(m_untrusted, copy)) {
        X509_free(copy);
        SetCryptoError(m_error, "failed to add untrusted cert");
        return false;
    }
    return true;
}

bool CertVerifier::AddCrl(const RevocationList& list)
{
    if (!list.Get() || !m_store || X509_STORE_add_crl(m_store, list.Get()) != 1) {
        SetCryptoError(m_error, "failed to add revocation list");
        return false;
    }
    // CRL_CHECK alone covers just the end certificate; CRL_CHECK_ALL extends it to the whole
    // chain. From the first list on, a chain with an issuer whose list is absent fails.
    X509_STORE_set_flags(m_store, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
    return true;
}

bool CertVerifier::Verify(Certificate& certificate, time_t time)
{
    if (!certificate.Get() || !m_store) {
        SetCryptoError(m_error, "invalid objects in Verify Cert step");
        return false;
    }
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    if (!context) {
        SetCryptoError(m_error, "failed to alloc context for verification");
        return false;
    }
    bool ok = false;
    // The untrusted stack only offers intermediates for building the chain; its members do not
    // become trust anchors.
    if (X509_STORE_CTX_init(context, m_store, certificate.Get(), m_untrusted) != 1) {
        SetCryptoError(m_error, "failed to init context for verification");
    } else {
        int algorithm = X509_get_signature_nid(certificate.Get());
        EVP_PKEY* key = nullptr;
        if (algorithm != NID_sha1WithRSAEncryption) {
            m_error = string::Format("Wont accept certificate algorithm: %s, must be %s",
                                     OBJ_nid2sn(algorithm), OBJ_nid2sn(NID_sha1WithRSAEncryption));
        } else if (!(key = certificate.GetRsaPublicKey())) {
            m_error = string::Format("failed to get rsa key from cert: %s",
                                     certificate.GetLastError().Text());
        } else {
            // The size is read first so that the key can be released before the branches: 1024
            // bits is refused, 2048 goes on.
            int bits = EVP_PKEY_get_bits(key);
            EVP_PKEY_free(key);
            if (bits < kMinimumBits) {
                m_error =
                    string::Format("Certificate pubkey has only %d bits, minimum is 2048", bits);
            } else {
                // With time 0 the validity dates are checked against the current clock.
                if (time != 0)
                    X509_STORE_CTX_set_time(context, 0, time);
                int result = X509_verify_cert(context);
                if (result > 0)
                    ok = true;
                else if (result == 0)
                    SetCryptoError(m_error, "certificate could not be verified", context);
                else
                    SetCryptoError(m_error, "error during cert verification", context);
            }
        }
    }
    // Must follow the error texts above, which are given the context.
    X509_STORE_CTX_free(context);
    return ok;
}

bool CertVerifier::FindCertificateBySubject(const char* subject, Certificate& out)
{
    if (!subject)
        return false;
    if (m_store) {
        STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(m_store);
        for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
            // The store also holds revocation lists, for which this gives null.
            X509* candidate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
            if (candidate && Matches(candidate, subject, out))
                return true;
        }
    }
    for (int i = 0; m_untrusted && i < sk_X509_num(m_untrusted); ++i) {
        if (Matches(sk_X509_value(m_untrusted, i), subject, out))
            return true;
    }
    return false;
}

}  // namespace Corvane
