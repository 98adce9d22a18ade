// The power-on known-answer tests of the cryptographic functions, in this order, the first
// failure ending the run: SHA-512, HMAC-SHA-1, 3DES-CBC on the software 3DES engine, AES
// (CBC and CTR on the software AES engine, CFB-128 through the library), the CTR-DRBG
// generator, RSA. Each writes its progress text and "OK\n"; a failure enters the FIPS error
// state with its reason and writes the error text (the 3DES test writes its own diagnosis).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Corvane {

class Writable;
class Ulmex3DesOpenssl;
struct RsaKatVectors;

// One digest known-answer case: the message (length bytes) and the expected digest.
struct DigestVector {
    const void* key;
    size_t key_length;
    const void* message;
    size_t length;
    const char* expected_hex;
};

// SHA-512 (FIPS 180) and HMAC-SHA-1 (RFC 2202) over their own tables or the one given.
bool Sha512SelfTest();
bool Sha512SelfTest(const DigestVector* table, size_t count);
bool HmacSha1SelfTest();
bool HmacSha1SelfTest(const DigestVector* table, size_t count);

// The 3DES-CBC vector: plain text, key and IV in hex, expected cipher text as radix-64 text.
struct DesKatVector {
    const char* plain;
    const char* key;
    const char* iv;
    const char* cipher;
};
// The AES-256 vectors in hex (the CTR plain text as text): CBC and CFB-128 from a zero IV
// over a zero block, CTR from its initial counter block.
struct AesKatVectors {
    const char* cbc_key;
    const char* cbc_cipher;
    const char* ctr_key;
    const char* ctr_counter;
    const char* ctr_plain;
    const char* ctr_cipher;
    const char* cfb_key;
    const char* cfb_cipher;
};

// Over the built-in vectors, or the ones given.
bool RunCipherSelfTests(Ulmex3DesOpenssl& engine, Writable* out);
bool RunCipherSelfTests(Ulmex3DesOpenssl& engine, Writable* out, const DesKatVector& vector);
bool RunAesSelfTests(Writable* out);
bool RunAesSelfTests(Writable* out, const AesKatVectors& vectors);
// The CTR-DRBG vector in hex: the fixed seed source's entropy and nonce, and the expected
// output of the second generate call.
struct DrbgKatVector {
    const char* entropy;
    const char* nonce;
    const char* output;
};
// CTR-DRBG (AES-256) over a fixed seed source against its recorded output (the built-in
// vector, or the one given).
bool RunPrngKat(Writable* out);
bool RunPrngKat(Writable* out, const DrbgKatVector& vector);

// What the run uses; the built-in set unless a test gives another (a null vector pointer:
// the built-in vectors).
struct FipsSelfTestSet {
    bool (*sha512)();
    bool (*hmac)();
    const RsaKatVectors* rsa;
    const DesKatVector* des = nullptr;
    const AesKatVectors* aes = nullptr;
    const DrbgKatVector* drbg = nullptr;
};
const FipsSelfTestSet& BuiltInFipsSelfTests();

bool RunFipsSelfTests(Writable* out);
bool RunFipsSelfTests(Writable* out, const FipsSelfTestSet& set);

}  // namespace Corvane
