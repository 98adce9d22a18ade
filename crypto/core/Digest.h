// SHA-1 (FIPS 180) in three steps, and PBKDF2 with HMAC-SHA-512, through the crypto library.
// SHA-1 detects changed dynamic options and checks key texts; it protects no secret.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace Corvane {

struct Sha1Context {
    Sha1Context() = default;
    ~Sha1Context();
    Sha1Context(const Sha1Context&) = delete;
    Sha1Context& operator=(const Sha1Context&) = delete;

    EVP_MD_CTX* m_md = nullptr;
};

const size_t kSha1Length = 20;

// Starts a digest (a context in use starts over). False when the library fails.
bool Sha1Init(Sha1Context* context);
bool Sha1Update(Sha1Context* context, const void* data, size_t length);
// Writes the 20-byte digest and ends the context's digest.
bool Sha1Final(Sha1Context* context, uint8_t digest[kSha1Length]);

// PBKDF2-HMAC-SHA-512 of the password and salt: length bytes into out. False when the
// library fails or iterations is below 1.
bool Pbkdf2Sha512(const void* password, size_t password_length, const void* salt,
                  size_t salt_length, int iterations, uint8_t* out, size_t length);

}  // namespace Corvane
