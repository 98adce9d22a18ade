/*
 * Adapts this folder's certificates, signature records and RSA interfaces to the abstract types
 * that the message code works with. Each adapter holds one concrete object and forwards to it, and
 * the provider's New methods create the adapters on the heap. Methods that take another adapter
 * cast it down without a run-time check, so objects of a different provider must not be mixed in.
 * Sender certificates are judged by the process-wide customer set, which has to be loaded first.
 */
#include "pki/CertifiedMessageProvider.h"

#include <new>

#include "pki/Certificate.h"
#include "pki/CredentialSets.h"
#include "pki/KeyRecord.h"
#include "pki/RsaIf.h"
#include "pki/SignatureRecord.h"

namespace Corvane {

namespace {

class AsymKey : public MessageAsymKey {
public:
    RsaIf m_rsa;
};

class MessageCert : public MessageCertificate {
public:
    bool IsEmpty() const override { return m_certificate.IsEmpty(); }
    bool Assign(const MessageCertificate& other) override
    {
        const MessageCert& from = static_cast<const MessageCert&>(other);
        // An empty source empties the target and counts as success; Set is called only when there
        // is a certificate to hand over.
        if (from.m_certificate.IsEmpty()) {
            m_certificate.Clear();
            return true;
        }
        return m_certificate.Set(from.m_certificate.Get());
    }
    bool Xdr(CXDR* xdr) override { return m_certificate.Xdr(xdr); }
    bool Equals(const MessageCertificate& other) const override
    {
        return m_certificate == static_cast<const MessageCert&>(other).m_certificate;
    }
    string GetLastError() const override { return m_certificate.GetLastError(); }

    Certificate m_certificate;
};

class MessageSignature : public MessageSignatureRecord {
public:
    bool IsEmpty() const override { return m_record.GetSignature().GetLength() == 0; }
    bool Assign(const MessageSignatureRecord& other) override
    {
        m_record = static_cast<const MessageSignature&>(other).m_record;
        // The record's assignment gives no result here, so the lengths are compared instead: a
        // 128-byte signature that arrives as 0 bytes returns false.
        return m_record.GetSignature().GetLength() ==
               static_cast<const MessageSignature&>(other).m_record.GetSignature().GetLength();
    }
    bool Xdr(CXDR* xdr) override { return m_record.Xdr(xdr); }
    bool SignSha1(MessageAsymKey& key_pair, const SignedPiece* pieces, uint32_t count) override
    {
        return m_record.SignSha1(static_cast<AsymKey&>(key_pair).m_rsa, Pieces(pieces, count));
    }
    bool VerifySha1(MessageAsymKey& public_key, const SignedPiece* pieces, uint32_t count) override
    {
        return m_record.VerifySha1(static_cast<AsymKey&>(public_key).m_rsa, Pieces(pieces, count));
    }
    bool Equals(const MessageSignatureRecord& other) const override
    {
        const SignatureRecord& theirs = static_cast<const MessageSignature&>(other).m_record;
        // Type and signature bytes decide equality; the signer's name takes no part.
        return CStrEqual(m_record.m_type.Text(), theirs.m_type.Text()) &&
               m_record.GetSignature().Equals(theirs.GetSignature());
    }
    string GetLastError() const override { return m_record.GetLastError(); }

    SignatureRecord m_record;

private:
    // Signing and verifying both convert through here, so the record gets the pieces in the
    // caller's order either way. A count of 0 gives an empty vector.
    static std::vector<DataPiece> Pieces(const SignedPiece* pieces, uint32_t count)
    {
        std::vector<DataPiece> out;
        for (uint32_t i = 0; i < count; ++i)
            out.push_back({pieces[i].data, pieces[i].length});
        return out;
    }
};

}  // namespace

MessageCertificate* PkiCertifiedMessageCrypto::NewCertificate()
{
    // A failed allocation gives null instead of an exception, so callers must test the result.
    return new (std::nothrow) MessageCert();
}

MessageSignatureRecord* PkiCertifiedMessageCrypto::NewSignatureRecord()
{
    return new (std::nothrow) MessageSignature();
}

bool PkiCertifiedMessageCrypto::VerifyWithCustomerCerts(const MessageCertificate& certificate,
                                                        uint32_t time, string* error1,
                                                        string* error2)
{
    // Verification takes a non-const Certificate, so it runs on a copy, which is also where error2
    // is read from.
    Certificate copy(static_cast<const MessageCert&>(certificate).m_certificate);
    if (::Corvane::VerifyWithCustomerCerts(copy, static_cast<time_t>(time)))
        return true;
    CustomerCert& set = GetCustomerCert();
    // An unloaded set fails before its verifier runs, so the verifier's last error would not
    // describe this call; a fixed text is used instead.
    if (error1)
        *error1 = set.m_loaded ? set.m_verifier.GetLastError()
                               : string("customer certificates not loaded");
    if (error2)
        *error2 = copy.GetLastError();
    return false;
}

MessageAsymKey* PkiCertifiedMessageCrypto::NewRsaIf(string* error)
{
    AsymKey* key = new (std::nothrow) AsymKey();
    if (!key) {
        if (error)
            *error = "unable to alloc rsaif";
        return nullptr;
    }
    if (!key->m_rsa.LoadErrorStrings()) {
        // The text has to be taken before the delete, because it is read from the object being
        // deleted.
        if (error)
            *error = key->m_rsa.GetLastError();
        delete key;
        return nullptr;
    }
    return key;
}

bool PkiCertifiedMessageCrypto::ImportCertPublicKey(MessageAsymKey* key,
                                                    const MessageCertificate& certificate,
                                                    string* error)
{
    if (!key)
        return false;
    Certificate copy(static_cast<const MessageCert&>(certificate).m_certificate);
    string text;
    // The global qualifier is needed: inside this method the plain name would find the member, not
    // the namespace function.
    bool ok = ::Corvane::ImportCertPublicKey(static_cast<AsymKey*>(key)->m_rsa, copy, text);
    if (!ok && error)
        *error = text;
    return ok;
}

void InstallCertifiedMessageCrypto()
{
    // Static, because the pointer handed over is used long after this function returns. A repeated
    // call finds the provider installed and does nothing.
    static PkiCertifiedMessageCrypto provider;
    if (GetCertifiedMessageCrypto() != &provider)
        SetCertifiedMessageCrypto(&provider);
}

}  // namespace Corvane
