/*
 * Turns passwords into self-describing text and checks them by doing the same work again. MakeHash
 * draws a salt and hands it to ComputeHashText; VerifyPasswordHash takes tag and salt out of the
 * stored text, calls the same ComputeHashText and compares whole texts, so making and checking
 * cannot drift apart in format. MakeMd5CryptHash shares only the salt source and leaves the
 * hashing to crypt_r; VerifyPasswordHash does not accept its "$1$" form.
 */
#include "crypto/core/PasswordHash.h"

#include <crypt.h>
#include <cstring>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "crypto/core/Rng.h"
#include "messages/PasswordChallengeRspMsg.h"
#include "runtime/Radix64.h"

namespace Corvane {

namespace {

const size_t kMaxSalt = 512;
const size_t kSaltChars = 6;
const size_t kMd5SaltChars = 8;
// Not recorded in the hash text: with another count here, $cvn3$ texts already stored would no
// longer verify.
const int kPbkdf2Iterations = 10000;
const size_t kPbkdf2Bytes = 64;
const size_t kSha1Bytes = 20;

enum HashKind { kCvn2, kCvn3 };

// The longest text: "$cvn3$", a 512-character salt, '$', 86 hash characters and a NUL.
const size_t kMaxText = 6 + kMaxSalt + 1 + 86 + 1;

// Overwrites a buffer on every way out of a scope.
class Wiper {
public:
    // Keeps the bare pointer, so the buffer must outlive this object: declare the Wiper after the
    // buffer it covers.
    Wiper(void* data, size_t size) : m_data(data), m_size(size) {}
    ~Wiper() { OPENSSL_cleanse(m_data, m_size); }
    Wiper(const Wiper&) = delete;
    Wiper& operator=(const Wiper&) = delete;

private:
    void* m_data;
    size_t m_size;
};

// Writes "$tag$salt$hash" of the password into out (kMaxText bytes). False when a digest
// fails or the salt is too long.
bool ComputeHashText(HashKind kind, const char* salt, size_t salt_length, const char* password,
                     char* out)
{
    // Checked before anything is written: out holds 606 bytes (6 + 512 + 1 + 86 + 1), while the
    // salt of a stored text can have any length.
    if (salt_length > kMaxSalt)
        return false;
    size_t password_length = strlen(password);
    unsigned char digest[kPbkdf2Bytes];
    Wiper wipe_digest(digest, sizeof digest);
    size_t digest_length;

    if (kind == kCvn2) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        unsigned int n = 0;
        bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) == 1 &&
                  EVP_DigestUpdate(ctx, salt, salt_length) == 1 &&
                  EVP_DigestUpdate(ctx, password, password_length) == 1 &&
                  EVP_DigestFinal_ex(ctx, digest, &n) == 1 && n == kSha1Bytes;
        // Freed before ok is tested, so a failed digest leaks nothing; a null context is accepted
        // here.
        EVP_MD_CTX_free(ctx);
        if (!ok)
            return false;
        digest_length = kSha1Bytes;
    } else {
        if (PKCS5_PBKDF2_HMAC(password, static_cast<int>(password_length),
                              reinterpret_cast<const unsigned char*>(salt),
                              static_cast<int>(salt_length), kPbkdf2Iterations, EVP_sha512(),
                              static_cast<int>(kPbkdf2Bytes), digest) != 1)
            return false;
        digest_length = kPbkdf2Bytes;
    }

    memcpy(out, kind == kCvn2 ? "$cvn2$" : "$cvn3$", 6);
    memcpy(out + 6, salt, salt_length);
    char* hash = out + 6 + salt_length;
    *hash++ = '$';
    // The capacity is what is left of kMaxText: with a six-character salt, hash stands at offset
    // 13, which leaves 593 bytes for 27 or 86 characters and the NUL.
    return Radix64Encode(hash, digest, kMaxText - static_cast<size_t>(hash - out), digest_length);
}

// Fills salt with count radix-64 characters from the random generator (count <= 8).
bool RandomSalt(char* salt, size_t count)
{
    unsigned char bytes[6];
    char text[9];
    // Six bytes are eight characters of six random bits each.
    if (!GetRandomBytes(bytes, sizeof bytes) ||
        !Radix64Encode(text, bytes, sizeof text, sizeof bytes))
        return false;
    memcpy(salt, text, count);
    salt[count] = '\0';
    return true;
}

string MakeHash(const char* password, HashKind kind)
{
    char salt[kSaltChars + 1];
    char text[kMaxText];
    if (!RandomSalt(salt, kSaltChars) ||
        !ComputeHashText(kind, salt, kSaltChars, password ? password : "", text))
        return string();
    return string(text);
}

}  // namespace

bool VerifyPasswordHash(const char* password, const char* stored)
{
    if (!stored || stored[0] != '$')
        return false;
    const char* tag = stored + 1;
    const char* tag_end = strchr(tag, '$');
    if (!tag_end)
        return false;
    HashKind kind;
    size_t tag_length = static_cast<size_t>(tag_end - tag);
    if (tag_length == 4 && memcmp(tag, "cvn2", 4) == 0)
        kind = kCvn2;
    else if (tag_length == 4 && memcmp(tag, "cvn3", 4) == 0)
        kind = kCvn3;
    else
        return false;
    const char* salt = tag_end + 1;
    const char* salt_end = strchr(salt, '$');
    if (!salt_end)
        return false;

    char text[kMaxText];
    Wiper wipe_text(text, sizeof text);
    if (!ComputeHashText(kind, salt, static_cast<size_t>(salt_end - salt), password ? password : "",
                         text))
        return false;
    // Tag and salt were copied from stored, so only what follows them can differ. The lengths must
    // match first, since CRYPTO_memcmp reads length bytes of both texts.
    size_t length = strlen(text);
    return strlen(stored) == length && CRYPTO_memcmp(text, stored, length) == 0;
}

string MakePasswordHash(const char* password, bool strong)
{
    return MakeHash(password, strong ? kCvn3 : kCvn2);
}

string MakeMd5CryptHash(const char* password)
{
    // Twelve bytes: "$1$", eight salt characters from offset 3, and the NUL that RandomSalt puts
    // at offset 11.
    char setting[3 + kMd5SaltChars + 1] = "$1$";
    if (!RandomSalt(setting + 3, kMd5SaltChars))
        return string();
    // crypt_data is large (tens of kilobytes): off the stack, zeroed before use as
    // crypt_r asks, wiped afterwards since it holds password-derived state.
    std::unique_ptr<crypt_data> data(new crypt_data());
    // Declared after data and so destroyed first: the wipe runs while the memory is still owned.
    // The returned string is built before either happens.
    Wiper wipe_data(data.get(), sizeof *data);
    const char* result = crypt_r(password ? password : "", setting, data.get());
    // Some crypt libraries report failure with a short marker text instead of null, so the prefix
    // is tested too.
    if (!result || strncmp(result, "$1$", 3) != 0)
        return string();
    return string(result);
}

void InstallPasswordVerifier()
{
    PasswordChallengeRspMsg::SetHashVerifier(&VerifyPasswordHash);
}

}  // namespace Corvane
