// RSAkey: one RSA key or key pair (or none), owned, with the text of its last failure. Text
// forms are the PKCS#1 PEM ones ("RSA PUBLIC KEY", "RSA PRIVATE KEY"), the private one
// optionally encrypted with AES-256-CBC. Reading never prompts for a pass phrase. Copies
// duplicate the key; a failed load leaves the wrapper empty.
#pragma once

#include "runtime/String.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace Corvane {

// The library's pass-phrase callback shape (pem_password_cb).
typedef int (*PassPhraseCallback)(char* buffer, int size, int rwflag, void* data);

class RSAkey {
public:
    RSAkey() = default;
    RSAkey(const RSAkey& other);
    RSAkey& operator=(const RSAkey& other);
    ~RSAkey();

    void Clear();
    void Zeroize();
    bool IsEmpty() const { return m_key == nullptr; }
    bool IsPrivate() const;
    // A new 2048-bit key, exponent 65537.
    bool Generate();
    bool LoadPublicPem(const char* pem);
    bool LoadPrivatePem(const char* pem, PassPhraseCallback callback = nullptr,
                        void* data = nullptr);
    bool PublicToPem(string& out);
    // Without a callback, data is the pass phrase (a C text).
    bool PrivateToPem(string& out, PassPhraseCallback callback, void* data);
    bool PrivateToPemPlain(string& out);
    // The two unencrypted private-key texts are equal.
    bool operator==(const RSAkey& other) const;

    EVP_PKEY* Get() const { return m_key; }
    // Holds key (taking it over).
    void Adopt(EVP_PKEY* key);
    string GetLastError() const { return m_error; }

private:
    bool Encode(string& out, int selection, const char* cipher, PassPhraseCallback callback,
                void* data, const char* failure);

    EVP_PKEY* m_key = nullptr;
    string m_error;
};

}  // namespace Corvane
