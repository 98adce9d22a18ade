// RevocationList: one X.509 CRL (or none), owned, with the text of its last failure. Copies
// duplicate the list; a failed load leaves the wrapper empty.
#pragma once

#include <ctime>

#include "runtime/String.h"

typedef struct X509_crl_st X509_CRL;

namespace Corvane {

class RevocationList {
public:
    RevocationList() = default;
    RevocationList(const RevocationList& other);
    RevocationList& operator=(const RevocationList& other);
    ~RevocationList();

    void Clear();
    void Zeroize();
    bool IsEmpty() const { return m_crl == nullptr; }
    bool LoadPem(const char* pem);
    bool ToPem(string& out);
    bool Print(string& out);
    bool GetIssuerCommonName(string& out);
    bool GetLastUpdateText(string& out);
    // True when the last update is not after time (0 = now) + allowance.
    bool CheckLastUpdate(string& result, time_t time, long allowance);
    // The library's comparison: the same issuer.
    bool operator==(const RevocationList& other) const;

    X509_CRL* Get() const { return m_crl; }
    // Holds list (taking it over).
    void Adopt(X509_CRL* list);
    string GetLastError() const { return m_error; }

private:
    X509_CRL* m_crl = nullptr;
    string m_error;
};

}  // namespace Corvane
