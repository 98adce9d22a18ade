/*
 * Turns bytes into storable text and back, and derives AES keys from pass phrases and hand-typed
 * segments. AESCipherOP works through its base B64CipherOP: encryption pads and encrypts in a
 * wiped heap buffer, then encodes into the shared m_output, while decryption decodes into m_output
 * and decrypts there in place. Its key must be set before either direction works. KeyEntry
 * collects segments one word at a time, and both it and AESCipherOP end in KeyFromPassphrase with
 * their own prefix, salt and iteration count.
 */
#include "crypto/CipherIntf.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <openssl/crypto.h>

#include "crypto/core/Digest.h"
#include "crypto/UlmexOsslAes.h"
#include "runtime/ByteOrder.h"
#include "runtime/Radix64.h"

namespace Corvane {

namespace {

const uint32_t kAesBlock = 16;
const uint32_t kAesKeyLength = 32;

// A heap buffer wiped before it is freed.
class WipedBuffer {
public:
    // The nothrow form leaves a null pointer when memory runs out, so Get() must be tested before
    // use.
    explicit WipedBuffer(size_t n) : m_data(new (std::nothrow) uint8_t[n]), m_size(n) {}
    ~WipedBuffer()
    {
        if (m_data) {
            OPENSSL_cleanse(m_data, m_size);
            delete[] m_data;
        }
    }
    // A copy would wipe and free the same memory a second time.
    WipedBuffer(const WipedBuffer&) = delete;
    WipedBuffer& operator=(const WipedBuffer&) = delete;
    uint8_t* Get() { return m_data; }

private:
    uint8_t* m_data;
    size_t m_size;
};

}  // namespace

CipherIntf::~CipherIntf() = default;

// ---- B64CipherOP ----

B64CipherOP::~B64CipherOP()
{
    // The buffer may hold a decrypted secret; unlike a plain memset before destruction,
    // OPENSSL_cleanse is not optimized away.
    OPENSSL_cleanse(m_output, sizeof m_output);
}

bool B64CipherOP::Encrypt(const uint8_t* bytes, uint32_t n)
{
    // The text and its NUL must fit the output buffer.
    if (Radix64EncodedSize(n) >= kOutputSize ||
        !Radix64Encode(reinterpret_cast<char*>(m_output), bytes, kOutputSize, n)) {
        m_error = string::Format("failed to encode to base 64 encoding: %u, %d", kOutputSize,
                                 static_cast<int>(n));
        return false;
    }
    // The length leaves out the NUL: 3 bytes give 4 characters and a length of 4.
    m_output_length = static_cast<uint32_t>(Radix64EncodedSize(n));
    return true;
}

bool B64CipherOP::Decrypt(const char* text, uint32_t length)
{
    size_t n = Radix64DecodedSize(length);
    // Decoded bytes need no NUL, so exactly 512 of them still fit. Empty text skips the decoder
    // and succeeds with length 0, which AESCipherOP::Decrypt then rejects itself.
    if (n > kOutputSize || (length > 0 && !Radix64Decode(m_output, text, kOutputSize, length))) {
        m_error = string::Format("failed to decode base 64 encoding: %d, %d",
                                 static_cast<int>(kOutputSize), static_cast<int>(length));
        return false;
    }
    m_output_length = static_cast<uint32_t>(n);
    return true;
}

void B64CipherOP::SetOutputLength(uint32_t n)
{
    // A longer length is ignored without an error, so bytes past the last result are not presented
    // as output.
    if (n <= m_output_length)
        m_output_length = n;
}

// ---- AESCipherOP ----

AESCipherOP::~AESCipherOP() = default;

bool AESCipherOP::SetKeyFromPassphrase(string& error, uint32_t prefix)
{
    static const char kSalt[] = SORVIK_TEXT_CIPHER_SALT;
    // The literal's size counts its NUL, hence the minus 1. The call below passes a fixed 8, so a
    // build setting of another length has to stop the build.
    static_assert(sizeof kSalt - 1 == 8, "the text cipher's salt is 8 bytes");
    // A failed derivation also clears the flag left by an earlier successful one.
    m_key_ready =
        KeyEntry::KeyFromPassphrase(prefix, string(SORVIK_TEXT_CIPHER_PASSPHRASE, false), &m_key,
                                    reinterpret_cast<const uint8_t*>(kSalt), 8, error, kIterations);
    return m_key_ready;
}

bool AESCipherOP::Encrypt(const uint8_t* bytes, uint32_t n)
{
    if (!m_key_ready) {
        m_error = "aes key is not ready";
        return false;
    }
    // The pad is never 0: n = 20 gives 12 and n = 16 gives a whole extra block of 16, so Decrypt
    // can rely on a pad byte being there.
    uint32_t pad = kAesBlock - n % kAesBlock;
    WipedBuffer padded(n + pad);
    if (!padded.Get()) {
        m_error = "no enough memory";
        return false;
    }
    // Empty input may come with a null pointer, which memcpy must not get even for 0 bytes; it is
    // stored as one block of padding.
    if (n)
        memcpy(padded.Get(), bytes, n);
    memset(padded.Get() + n, static_cast<int>(pad), pad);
    UlmexOsslAes engine;
    uint8_t iv[kAesBlock];
    memcpy(iv, m_iv, sizeof iv);
    StaticEncryptionKey iv_key(iv, sizeof iv);
    if (!engine.EncryptCBC(m_key, iv_key, padded.Get(), n + pad)) {
        m_error = engine.GetLastError();
        return false;
    }
    // The encoder's size check sets the input limit: 367 bytes pad to 368 and fit, but 368 pad to
    // 384, whose 512 characters leave no room for the NUL.
    return B64CipherOP::Encrypt(padded.Get(), n + pad);
}

bool AESCipherOP::Decrypt(const char* text, uint32_t length)
{
    if (!m_key_ready) {
        m_error = "aes key is not ready";
        return false;
    }
    if (!B64CipherOP::Decrypt(text, length))
        return false;
    // CBC takes whole blocks only, and a length of 0 would make the read of the last byte below
    // wrap out of the buffer.
    if (m_output_length == 0 || m_output_length % kAesBlock != 0) {
        m_error = string::Format("cipher text length not multiple (> 0) of 16: %d",
                                 static_cast<int>(m_output_length));
        return false;
    }
    UlmexOsslAes engine;
    uint8_t iv[kAesBlock];
    memcpy(iv, m_iv, sizeof iv);
    StaticEncryptionKey iv_key(iv, sizeof iv);
    if (!engine.DecryptCBC(m_key, iv_key, m_output, m_output_length)) {
        m_error = engine.GetLastError();
        return false;
    }
    // Encrypt always writes 1 to 16 bytes that each hold the count: anything else is a
    // wrong key or a damaged text.
    uint32_t pad = m_output[m_output_length - 1];
    // The bound on the length keeps the loop's index inside the output. A last byte of 3 is
    // accepted only if the last three bytes are all 3.
    bool valid = pad >= 1 && pad <= kAesBlock && pad <= m_output_length;
    for (uint32_t i = 1; valid && i <= pad; ++i)
        valid = m_output[m_output_length - i] == pad;
    if (!valid) {
        m_error = string::Format("Invalid padding: %d", static_cast<int>(pad));
        return false;
    }
    // Only the length changes: 32 decrypted bytes with a pad of 12 leave 20, and the padding stays
    // in the buffer.
    m_output_length -= pad;
    return true;
}

// ---- KeyEntry ----

namespace {

bool IsSegment(const char* word)
{
    // The exact length matters because Feed copies kSegmentLength bytes without looking for a
    // terminator.
    if (strlen(word) != KeyEntry::kSegmentLength)
        return false;
    for (const char* c = word; *c; ++c)
        if (!isprint(static_cast<unsigned char>(*c)) || *c == ' ')
            return false;
    return true;
}

}  // namespace

KeyEntry::~KeyEntry()
{
    Reset();
}

void KeyEntry::Reset()
{
    // Wiping the whole array also keeps its last byte zero, which terminates the text once all 32
    // characters are in.
    OPENSSL_cleanse(m_text, sizeof m_text);
    m_count = 0;
}

string KeyEntry::Prompt() const
{
    if (m_count < kSegments)
        return string::Format("ACC key segment %d of %d:", m_count + 1, kSegments);
    return string("Apply ACC key? (Yes/No):");
}

KeyEntry::Step KeyEntry::Feed(const char* word, string& reply)
{
    if (!word)
        word = "";
    // The control words are tried before a segment; neither has 8 characters, so no valid segment
    // is mistaken for one.
    if (strcasecmp(word, "Q") == 0) {
        reply = "ACC key entry stopped";
        return kQuit;
    }
    if (strcasecmp(word, "reset") == 0) {
        Reset();
    } else if (m_count < kSegments) {
        if (IsSegment(word)) {
            // Segments are packed without separators: the third one fills bytes 16 to 23.
            memcpy(m_text + m_count * kSegmentLength, word, kSegmentLength);
            ++m_count;
        } else {
            reply = string::Format("A segment is %u printable characters\n%s", kSegmentLength,
                                   Prompt().Text());
            return kAsking;
        }
    } else if (strcasecmp(word, "Yes") == 0) {
        reply = "Applying ACC key";
        return kConfirmed;
    } else if (strcasecmp(word, "No") == 0) {
        Reset();
    }
    // Reached after a reset, an accepted segment, "No", or any other answer to the confirmation.
    // The prompt follows the updated count, so an unknown answer just repeats the question.
    reply = Prompt();
    return kAsking;
}

bool KeyEntry::DeriveKey(uint32_t did, EncryptionKey* key, string& error)
{
    bool ok = false;
    if (m_count != kSegments) {
        error = "the ACC key is not complete";
    } else {
        uint8_t salt[4];
        // A fixed byte order gives the same salt on every host: 0x01020304 becomes 1, 2, 3, 4.
        StoreBe32(salt, did);
        ok = KeyFromPassphrase(did, string(m_text, false), key, salt, sizeof salt, error,
                               kIterations);
    }
    Reset();
    return ok;
}

bool KeyEntry::KeyFromPassphrase(uint32_t prefix, const string& passphrase, EncryptionKey* key,
                                 const uint8_t* salt, uint32_t salt_length, string& error,
                                 int iterations)
{
    uint32_t length = static_cast<uint32_t>(passphrase.Length());
    // This must come before the copy, since input has room for the prefix and kMaxPassphrase bytes
    // only.
    if (length >= kMaxPassphrase) {
        error = "passphrase is too long \n";
        return false;
    }
    uint8_t input[4 + kMaxPassphrase];
    uint8_t derived[kAesKeyLength];
    StoreBe32(input, prefix);
    memcpy(input + 4, passphrase.Text(), length);
    // The chain stops at the first failure, so a null key is not dereferenced and a failed
    // derivation leaves the key as it was.
    bool ok =
        Pbkdf2Sha512(input, 4 + length, salt, salt_length, iterations, derived, sizeof derived) &&
        key && key->SetLength(kAesKeyLength) && key->SetData(kAesKeyLength, derived);
    OPENSSL_cleanse(input, sizeof input);
    OPENSSL_cleanse(derived, sizeof derived);
    if (!ok)
        error = "cannot generate AES key from passphrase";
    return ok;
}

}  // namespace Corvane
