// CorporateSigValidator: checks SHA-1 signature records against the public keys trusted for
// the maker's signatures - the key of the built-in corporate certificate, which is also the
// default key for a signer no key is named after. One process-wide instance; Init once.
#pragma once

#include <cstdio>
#include <vector>

#include "runtime/String.h"

namespace Corvane {

class KeyRecord;
class RsaIf;
class SignatureRecord;

class CorporateSigValidator {
public:
    CorporateSigValidator() = default;
    ~CorporateSigValidator();
    CorporateSigValidator(const CorporateSigValidator&) = delete;
    CorporateSigValidator& operator=(const CorporateSigValidator&) = delete;

    // Refuses every call after the first successful one ("Cannot call init twice").
    bool Init();
    KeyRecord* FindKey(const SignatureRecord& signature);
    bool VerifyFile(FILE* data, FILE* signature_file);
    bool VerifyBuffer(const void* data, size_t length, SignatureRecord& signature);
    bool VerifyBufferWithText(const void* data, size_t length, const char* text);
    string GetLastError() const { return m_error; }
    bool IsInitialised() const { return m_initialised; }

private:
    bool m_initialised = false;
    std::vector<KeyRecord*> m_keys;
    KeyRecord* m_default = nullptr;
    RsaIf* m_rsa = nullptr;
    string m_error;
};

CorporateSigValidator& GetCorporateSigValidator();

}  // namespace Corvane
