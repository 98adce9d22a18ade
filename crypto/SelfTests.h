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

bool RunCipherSelfTests(Ulmex3DesOpenssl& engine, Writable* out);
bool RunAesSelfTests(Writable* out);
// CTR-DRBG (AES-256) over a fixed seed source against its recorded output.
bool RunPrngKat(Writable* out);

// What the run uses; the built-in set unless a test gives another.
struct FipsSelfTestSet {
    bool (*sha512)();
    bool (*hmac)();
    const RsaKatVectors* rsa;
};
const FipsSelfTestSet& BuiltInFipsSelfTests();

bool RunFipsSelfTests(Writable* out);
bool RunFipsSelfTests(Writable* out, const FipsSelfTestSet& set);

}  // namespace Corvane
