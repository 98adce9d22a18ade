/*
 * Fills the host, customer and corporate credential sets from the store files of one directory and
 * answers verification requests from them. A verifier set is marked unloaded before anything is
 * read and loaded only at the end, so a load that gives up midway leaves a set that refuses every
 * certificate. The host set uses flag bits instead, because its key can be present without a
 * certificate. The update counters are not touched by loading or wiping.
 */
#include "pki/CredentialSets.h"

#include "pki/CorporateSigValidator.h"
#include "pki/X509DiskStore.h"
#include "runtime/Print.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

const char kLocalKeyStore[] = "x509_local_key.txt";
const char kLocalCertStore[] = "x509_local_cert.txt";
const char kTrustedCertStore[] = "x509_trusted_cert.txt";
const char kUntrustedCertStore[] = "x509_untrusted_cert.txt";
const char kCrlStore[] = "x509_crl.txt";
const char kLocalPrivateKeyName[] = "local private key";

namespace {

// The directory the store paths are made from: "" is the board's root.
const char* StoreDirectory(const char* directory)
{
    // Null and "" both select the system root.
    return directory && *directory ? directory : SystemRoot();
}

}  // namespace

HostCert& GetHostCert()
{
    static HostCert set;
    return set;
}

CustomerCert& GetCustomerCert()
{
    static CustomerCert set;
    return set;
}

CorporateCert& GetCorporateCert()
{
    static CorporateCert set;
    return set;
}

bool HostCert::LoadFromDisk(const char* directory)
{
    m_key.Clear();
    m_certificate.Clear();
    // The flags record how far the load got: 0 when no key was taken, 1 with the key alone, 3 with
    // key and certificate. A false result can therefore still leave a usable key behind, with
    // m_flags at 1.
    m_flags = 0;
    const char* dir = StoreDirectory(directory);
    {
        X509DiskStore<RSAkey> keys(dir, kLocalKeyStore, true);
        if (keys.IsEmpty()) {
            PrintLevel(0, "Local RSA Keypair empty\n");
            return false;
        }
        if (!m_key.FromRSAkey(kLocalPrivateKeyName, *keys.GetFirst()))
            return false;
        m_flags |= kKeyLoaded;
    }
    X509DiskStore<Certificate> certificates(dir, kLocalCertStore, true);
    if (certificates.IsEmpty())
        return false;
    // Only the first certificate of the store is used. It is copied because the store object ends
    // with this function.
    m_certificate = *certificates.GetFirst();
    m_flags |= kCertificateLoaded;
    return true;
}

void HostCert::Zeroize(const char* directory)
{
    m_certificate.Zeroize();
    m_key.Zeroize();
    m_flags = 0;
    // Null wipes memory only. An empty string is not null: it goes on to StoreDirectory and wipes
    // the two store files under the system root.
    if (!directory)
        return;
    const char* dir = StoreDirectory(directory);
    {
        X509DiskStore<KeyRecord> keys(dir, kLocalKeyStore, true);
        keys.Zeroize();
    }
    X509DiskStore<Certificate> certificates(dir, kLocalCertStore, true);
    certificates.Zeroize();
}

bool CustomerCert::LoadFromDisk(const char* directory)
{
    m_loaded = false;
    m_verifier.Reset();
    const char* dir = StoreDirectory(directory);
    X509DiskStore<Certificate> trusted(dir, kTrustedCertStore, true);
    // Without a trusted store the terminal's own certificate becomes the root, but only if it is
    // self-issued. For example, a host certificate issued by a separate CA makes the load fail
    // here.
    if (trusted.IsEmpty()) {
        PrintLevel(3, "CurstomerCert::LoadFromDisk(): no TRUSTED cert,\n");
        X509DiskStore<Certificate> local(dir, kLocalCertStore, true);
        if (local.IsEmpty()) {
            PrintLevel(3, "HOST cert empty! Failed set TRUSTED cert!\n");
            return false;
        }
        if (!local.GetFirst()->IsSelfIssued()) {
            PrintLevel(3, "HOST cert not self-signed. Can't be used as TRUSTED cert!\n");
            return false;
        }
        if (!m_verifier.AddTrusted(*local.GetFirst())) {
            Print("CustomerCert::LoadFromDisk(): Failed loading trusted cert: %s\n",
                  m_verifier.GetLastError().Text());
            return false;
        }
    } else {
        for (Certificate* certificate : trusted.Items()) {
            // Entries that are not self-issued, or that the verifier refuses, are passed over and
            // the loop goes on with the next one.
            if (!certificate->IsSelfIssued()) {
                PrintLevel(2, "CustomerCert::LoadFromDisk(): Ignore trusted cert, not "
                              "self-signed!\n");
                continue;
            }
            if (!m_verifier.AddTrusted(*certificate))
                Print("CustomerCert::LoadFromDisk(): Failed loading trusted cert: %s\n",
                      m_verifier.GetLastError().Text());
        }
    }
    X509DiskStore<Certificate> untrusted(dir, kUntrustedCertStore, true);
    for (Certificate* certificate : untrusted.Items()) {
        if (!m_verifier.AddUntrusted(*certificate)) {
            Print("CustomerCert::LoadFromDisk(): Failed loading untrusted cert: %s\n",
                  m_verifier.GetLastError().Text());
            // Unlike a trusted entry, one refused intermediate ends the whole load, and m_loaded
            // stays false.
            return false;
        }
    }
    X509DiskStore<RevocationList> lists(dir, kCrlStore, true);
    for (RevocationList* list : lists.Items()) {
        if (!m_verifier.AddCrl(*list)) {
            PrintLevel(2, "CustomerCert::LoadFromDisk(): Failed loading CRL: %s\n",
                       m_verifier.GetLastError().Text());
            // A missing list would let certificates it revokes pass, so a refused list also fails
            // the load.
            return false;
        }
    }
    m_loaded = true;
    return true;
}

void CustomerCert::Zeroize()
{
    m_verifier.Zeroize();
    m_loaded = false;
}

bool CorporateCert::LoadFromDisk(const char* directory)
{
    m_loaded = false;
    m_verifier.Reset();
    m_corporate.Clear();
    // The root comes from the built-in text, not from the directory. The store files below add
    // only intermediates and revocation lists, never a root.
    if (!m_corporate.LoadPem(CorporateCertificatePem()))
        return false;
    if (!m_verifier.AddTrusted(m_corporate)) {
        Print("CorporateCert::LoadFromDisk() failed\n");
        return false;
    }
    const char* dir = StoreDirectory(directory);
    {
        X509DiskStore<Certificate> untrusted(dir, kUntrustedCertStore, true);
        for (Certificate* certificate : untrusted.Items()) {
            // A refused intermediate is printed and skipped here, whereas CustomerCert gives up on
            // one.
            if (!m_verifier.AddUntrusted(*certificate))
                Print("CorporateCert::LoadFromDisk(): Failed to untrusted cert: %s\n",
                      m_verifier.GetLastError().Text());
        }
    }
    X509DiskStore<RevocationList> lists(dir, kCrlStore, true);
    for (RevocationList* list : lists.Items()) {
        if (!m_verifier.AddCrl(*list))
            PrintLevel(2, "CorporateCert::LoadFromDisk(): Failed to load CRL: %s\n",
                       m_verifier.GetLastError().Text());
    }
    GetCorporateSigValidator().Init();  // refuses every call after the first
    m_loaded = true;
    return true;
}

void CorporateCert::Zeroize()
{
    m_verifier.Zeroize();
    m_corporate.Zeroize();
    m_loaded = false;
}

bool VerifyWithCustomerCerts(Certificate& certificate, time_t time)
{
    CustomerCert& set = GetCustomerCert();
    // An unloaded set returns false without calling the verifier, whose last error then belongs to
    // some earlier call.
    return set.m_loaded && set.m_verifier.Verify(certificate, time);
}

bool VerifyWithCorporateCert(Certificate& certificate, time_t time)
{
    CorporateCert& set = GetCorporateCert();
    return set.m_loaded && set.m_verifier.Verify(certificate, time);
}

}  // namespace Corvane
