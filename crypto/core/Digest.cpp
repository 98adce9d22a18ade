/*
 * Wraps the library's SHA-1 and PBKDF2 calls and turns their results into a plain bool. A SHA-1
 * digest goes through Sha1Init, any number of Sha1Update calls and Sha1Final, sharing the library
 * context held in Sha1Context.
 */
#include "crypto/core/Digest.h"

#include <climits>
#include <openssl/evp.h>

namespace Corvane {

Sha1Context::~Sha1Context()
{
    EVP_MD_CTX_free(m_md);
}

bool Sha1Init(Sha1Context* context)
{
    if (!context)
        return false;
    // The library context is made once and reused by later digests; the destructor frees it.
    if (!context->m_md)
        context->m_md = EVP_MD_CTX_new();
    return context->m_md && EVP_DigestInit_ex(context->m_md, EVP_sha1(), nullptr) == 1;
}

bool Sha1Update(Sha1Context* context, const void* data, size_t length)
{
    // A null data pointer is accepted only with length 0.
    return context && context->m_md && (length == 0 || data) &&
           EVP_DigestUpdate(context->m_md, data, length) == 1;
}

bool Sha1Final(Sha1Context* context, uint8_t digest[kSha1Length])
{
    unsigned int n = 0;
    return context && context->m_md && EVP_DigestFinal_ex(context->m_md, digest, &n) == 1 &&
           n == kSha1Length;
}

bool Pbkdf2Sha512(const void* password, size_t password_length, const void* salt,
                  size_t salt_length, int iterations, uint8_t* out, size_t length)
{
    // The library takes these lengths as int, so larger values are refused before the casts could
    // change them.
    if (iterations < 1 || password_length > INT_MAX || salt_length > INT_MAX || length > INT_MAX)
        return false;
    return PKCS5_PBKDF2_HMAC(static_cast<const char*>(password), static_cast<int>(password_length),
                             static_cast<const unsigned char*>(salt), static_cast<int>(salt_length),
                             iterations, EVP_sha512(), static_cast<int>(length), out) == 1;
}

}  // namespace Corvane
