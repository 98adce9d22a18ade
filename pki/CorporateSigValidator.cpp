/*
 * Verifies signature records over files or memory with the key taken from the built-in corporate
 * certificate. Init builds that key record and one RSA interface. Each check then picks a key by
 * the signer's name, loads it into the shared RSA interface and lets the signature record do the
 * verification. Because that interface and the error text are shared, checks must not run at the
 * same time.
 */
#include "pki/CorporateSigValidator.h"

#include <new>

#include "pki/Certificate.h"
#include "pki/CredentialSets.h"
#include "pki/KeyRecord.h"
#include "pki/RsaIf.h"
#include "pki/SignatureRecord.h"

namespace Corvane {

namespace {

const char kOutOfMemory[] = "CorporateSigValidator: out of memory allocating new public key entry";

}  // namespace

CorporateSigValidator& GetCorporateSigValidator()
{
    static CorporateSigValidator validator;
    return validator;
}

CorporateSigValidator::~CorporateSigValidator()
{
    // The validator owns the records in m_keys. m_default only points at one of them, so it is not
    // deleted separately.
    delete m_rsa;
    for (KeyRecord* key : m_keys)
        delete key;
}

bool CorporateSigValidator::Init()
{
    if (m_initialised) {
        m_error = "Cannot call init twice";
        return false;
    }
    KeyRecord* record = new (std::nothrow) KeyRecord();
    if (!record) {
        m_error = kOutOfMemory;
        return false;
    }
    Certificate certificate;
    certificate.LoadPem(CorporateCertificatePem());
    if (!record->FromCertificate(certificate)) {
        m_error = record->GetLastError();
        // The record is not yet in m_keys, so the destructor would not free it; its error text is
        // copied first.
        delete record;
        return false;
    }
    m_keys.push_back(record);
    m_default = record;
    delete m_rsa;
    m_rsa = new (std::nothrow) RsaIf();
    if (!m_rsa) {
        m_error = "unable to alloc rsaif";
        return false;
    }
    if (!m_rsa->LoadErrorStrings())
        m_error = m_rsa->GetLastError();
    // Set only once the key record and the RSA interface exist. VerifyFile and VerifyBuffer rely
    // on this when they use m_rsa without a null test.
    m_initialised = true;
    return true;
}

// The first record whose name equals the signer wins, otherwise the default is returned. The error
// is written only when there is no default, as before Init. The validator keeps ownership of the
// result.
KeyRecord* CorporateSigValidator::FindKey(const SignatureRecord& signature)
{
    for (KeyRecord* key : m_keys) {
        if (CStrEqual(key->m_name.Text(), signature.m_signer.Text()))
            return key;
    }
    if (!m_default)
        m_error =
            string::Format("CorporateSigValidator: No key found to verify Signature signed by %s",
                           signature.m_signer.Text());
    return m_default;
}

bool CorporateSigValidator::VerifyFile(FILE* data, FILE* signature_file)
{
    if (!m_initialised) {
        m_error = "Not Initialized";
        return false;
    }
    SignatureRecord signature;
    if (!signature.ReadFromFile(signature_file)) {
        m_error = signature.GetLastError();
        return false;
    }
    KeyRecord* key = FindKey(signature);
    if (!key)
        return false;
    // The RSA interface keeps whatever key was applied last, so the chosen key is applied again
    // before every check.
    if (!key->ApplyTo(*m_rsa)) {
        m_error =
            string::Format("Signer:%s, Error:%s", key->m_name.Text(), key->GetLastError().Text());
        return false;
    }
    if (!signature.VerifyStream(*m_rsa, data)) {
        m_error = string::Format("Signer:%s, Error:%s", key->m_name.Text(),
                                 signature.GetLastError().Text());
        return false;
    }
    return true;
}

bool CorporateSigValidator::VerifyBuffer(const void* data, size_t length,
                                         SignatureRecord& signature)
{
    if (!m_initialised) {
        m_error = "Not Initialized";
        return false;
    }
    KeyRecord* key = FindKey(signature);
    if (!key)
        return false;
    if (!key->ApplyTo(*m_rsa)) {
        m_error = key->GetLastError();
        return false;
    }
    if (!signature.VerifySha1Buffer(*m_rsa, data, length)) {
        m_error = signature.GetLastError();
        return false;
    }
    // Success leaves m_error as it was, so the text means something only after a false result.
    return true;
}

bool CorporateSigValidator::VerifyBufferWithText(const void* data, size_t length, const char* text)
{
    SignatureRecord signature;
    // Parsing comes before the initialisation test in VerifyBuffer, so malformed text reports the
    // parse error even when Init has not run.
    if (!signature.Parse(text)) {
        m_error = signature.GetLastError();
        return false;
    }
    return VerifyBuffer(data, length, signature);
}

}  // namespace Corvane
