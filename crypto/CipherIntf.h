// Text ciphers: they turn a secret into storable text and back. Each keeps its result in an
// output buffer of 512 bytes that stays valid until the next operation; callers read it only
// after a true result (a failed operation may leave it partly overwritten).
//
//   B64CipherOP  radix-64 text over the crypt alphabet (runtime/Radix64.h), no cipher
//   AESCipherOP  AES-256-CBC with a zero IV and padding of p bytes of value p (1 to 16), then
//                radix-64; the key is derived from a 32-bit prefix (big-endian) and the
//                program's pass phrase with PBKDF2-HMAC-SHA-512, 36 iterations, over the
//                program's salt. Inputs of up to 367 bytes fit.
//
// The pass phrase (44 printable characters) and the 8-byte salt are build settings:
//   -DSORVIK_TEXT_CIPHER_PASSPHRASE='"..."' -DSORVIK_TEXT_CIPHER_SALT='"\x01..."'
// Every unit of one build must share them, since stored texts are read back by the same
// derivation.
#pragma once

#include <cstdint>

#include "crypto/core/EncryptionKey.h"
#include "runtime/String.h"

#ifndef SORVIK_TEXT_CIPHER_PASSPHRASE
#define SORVIK_TEXT_CIPHER_PASSPHRASE "sorvik-checkpoint-text-cipher-passphrase-v1."
#endif
#ifndef SORVIK_TEXT_CIPHER_SALT
#define SORVIK_TEXT_CIPHER_SALT "\x53\x6f\x72\x76\x1c\x9a\x4e\x27"
#endif

namespace Corvane {

class CipherIntf {
public:
    virtual ~CipherIntf();
    virtual bool Encrypt(const uint8_t* bytes, uint32_t n) = 0;
    virtual bool Decrypt(const char* text, uint32_t length) = 0;
    virtual const uint8_t* GetOutput() const = 0;
    virtual uint32_t GetOutputLength() const = 0;
    // Shortens the output (a longer length is refused).
    virtual void SetOutputLength(uint32_t n) = 0;
};

class B64CipherOP : public CipherIntf {
public:
    static const uint32_t kOutputSize = 512;

    B64CipherOP() = default;
    ~B64CipherOP() override;
    // The text of the bytes, NUL-terminated; "failed to encode to base 64 encoding: %u, %d"
    // (512, n) when it does not fit (n above 383).
    bool Encrypt(const uint8_t* bytes, uint32_t n) override;
    // The bytes of the text; "failed to decode base 64 encoding: %d, %d" (512, length) when
    // they would exceed 512 bytes or a character lies outside the alphabet.
    bool Decrypt(const char* text, uint32_t length) override;
    const uint8_t* GetOutput() const override { return m_output; }
    uint32_t GetOutputLength() const override { return m_output_length; }
    void SetOutputLength(uint32_t n) override;
    const string& GetLastError() const { return m_error; }

protected:
    string m_error;
    uint32_t m_output_length = 0;
    uint8_t m_output[kOutputSize] = {};
};

class AESCipherOP : public B64CipherOP {
public:
    static const int kIterations = 36;

    AESCipherOP() = default;
    ~AESCipherOP() override;
    // Derives the key; the result is also the key-ready flag. The derivation's failure text
    // lands in error.
    bool SetKeyFromPassphrase(string& error, uint32_t prefix);
    bool IsKeyReady() const { return m_key_ready; }
    // "aes key is not ready" before a key; else pad, encrypt and encode.
    bool Encrypt(const uint8_t* bytes, uint32_t n) override;
    // Decode, "cipher text length not multiple (> 0) of 16: %d", decrypt, and drop the
    // padding named by the last byte ("Invalid padding: %d" above 16 or the length).
    bool Decrypt(const char* text, uint32_t length) override;

private:
    uint8_t m_iv[16] = {};
    SAESeKey m_key;
    bool m_key_ready = false;
};

// The manual entry of an ACC key, one typed word at a time: four segments of 8 printable
// characters ("ACC key segment %d of 4:"), then "Apply ACC key? (Yes/No):". "Yes" ends the
// entry with the key ready to derive; "No" and "reset" start over; "Q" ends the entry and
// keeps the segments typed so far, so that a later entry continues where this one stopped.
// The typed characters are wiped when they are no longer needed.
class KeyEntry {
public:
    static const uint32_t kMaxPassphrase = 128;  // characters, exclusive
    static const int kSegments = 4;
    static const uint32_t kSegmentLength = 8;
    static const int kIterations = 10000;

    // What a word did.
    enum Step { kAsking, kConfirmed, kQuit };

    KeyEntry() = default;
    ~KeyEntry();
    KeyEntry(const KeyEntry&) = delete;
    KeyEntry& operator=(const KeyEntry&) = delete;

    // Takes one word; reply becomes the next prompt (or the closing text).
    Step Feed(const char* word, string& reply);
    // The prompt for the next word.
    string Prompt() const;
    // Some segments typed and the entry not finished.
    bool HasPartialKey() const { return m_count > 0; }
    // Forgets (wipes) every segment.
    void Reset();
    // After kConfirmed: the key of the 32 characters with the DID as prefix and its 4
    // big-endian bytes as salt; the segments are wiped either way.
    bool DeriveKey(uint32_t did, EncryptionKey* key, string& error);

    // The 32-byte key of PBKDF2-HMAC-SHA-512 over the 4 prefix bytes (big-endian) followed
    // by the pass phrase. Fails with "passphrase is too long \n" from 128 characters on, and
    // "cannot generate AES key from passphrase" when the derivation or the key fails.
    static bool KeyFromPassphrase(uint32_t prefix, const string& passphrase, EncryptionKey* key,
                                  const uint8_t* salt, uint32_t salt_length, string& error,
                                  int iterations);

private:
    char m_text[kSegments * kSegmentLength + 1] = {};
    int m_count = 0;  // segments typed
};

}  // namespace Corvane
