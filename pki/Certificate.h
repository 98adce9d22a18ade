// Certificate: one X.509 certificate (or none), owned, with the text of its last failure.
// Copies duplicate the library object; a failed load or decode leaves the wrapper empty;
// success never clears the error text. Names are rendered one-line (short names, " = ",
// ", " between entries). XDR form: the DER encoding written raw, no length word and no
// filling; the decoder finds the end from the DER's own lengths.
#pragma once

#include <cstdint>
#include <ctime>

#include "runtime/String.h"

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;
class CXDR;

namespace Corvane {

class Certificate {
public:
    Certificate() = default;
    Certificate(const Certificate& other);
    explicit Certificate(const X509* certificate);
    Certificate& operator=(const Certificate& other);
    ~Certificate();

    void Clear();
    void Zeroize();
    bool IsEmpty() const { return m_cert == nullptr; }
    bool Set(const X509* certificate);
    bool LoadDer(const uint8_t* bytes, int count);
    bool LoadPem(const char* pem);
    bool ToPem(string& out);
    bool Print(string& out);
    bool Xdr(CXDR* xdr);
    // A new RSA key (the caller frees it) holding the certificate's public key, or null.
    EVP_PKEY* GetRsaPublicKey();
    bool MatchesRsaKey(const EVP_PKEY* key);
    bool GetSerial(long& out);
    bool GetSerialText(string& out);
    bool GetSubjectName(string& out);
    bool GetIssuerName(string& out);
    bool GetSubjectCommonName(string& out);
    bool GetIssuerCommonName(string& out);
    bool GetSubjectOrgName(string& out);
    bool IsSelfIssued();
    bool ParseCommonNameNumber(const char* prefix, long& out);
    bool GetDidFromCommonName(long& out) { return ParseCommonNameNumber("DID_", out); }
    bool GetValidityText(string& out, bool not_after_only);
    // time 0 means now; the allowance moves only the not-before bound.
    bool CheckValidity(string& result, time_t time, long allowance, bool not_after_only);
    bool GetSha1Fingerprint(uint32_t& out);
    bool operator==(const Certificate& other) const;

    X509* Get() const { return m_cert; }
    string GetLastError() const { return m_error; }

private:
    bool NameEntry(bool subject, int nid, string& out);

    X509* m_cert = nullptr;
    string m_error;
};

// "%s: ... but the host's clock is %s GMT" helper shared with RevocationList: asctime of
// the UTC time, which ends in a line end.
string AscTimeUtc(time_t time);

}  // namespace Corvane
