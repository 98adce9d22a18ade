/*
 * Runs known-answer tests: fixed inputs go through SHA-512, HMAC-SHA-1, 3DES, AES, a CTR-DRBG and
 * RSA, and the results are compared with stored values. RunFipsSelfTests takes them in that fixed
 * order and stops at the first failure; for the steps before RSA it or its helpers then enter the
 * FIPS error state. The vectors are parameters, and the overloads without them pass the built-in
 * tables, so both uses share one path. Progress and failure texts go to the Writable.
 */
#include "crypto/SelfTests.h"

#include <cstring>
#include <memory>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>
#include <string>
#include <vector>

#include "crypto/core/EncryptionKey.h"
#include "crypto/core/FipsMode.h"
#include "crypto/Ulmex3DesOpenssl.h"
#include "crypto/UlmexOsslAes.h"
#include "pki/RsaSelfTest.h"
#include "runtime/Print.h"
#include "runtime/Radix64.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

// Turns two digits at a time into a byte, so "0a1f" gives 0x0a and 0x1f. An odd last digit is
// dropped, and a pair such as "zz" makes std::stoi throw. Callers compare the resulting size with
// what they need.
std::vector<uint8_t> FromHex(const char* hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return bytes;
}

// SHA-512, FIPS 180-2 appendix C.
const char kSha512Two[] =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
    "lmnopqrsmnopqrstnopqrstu";
// A digest has no key, so the first two fields are null and 0. The 112-byte second message makes
// SHA-512 process two 128-byte blocks, because 112 bytes, one padding byte and a 16-byte length
// come to 129. The minus 1 leaves out the string's terminating zero.
const DigestVector kSha512Table[] = {
    {nullptr, 0, "abc", 3,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23"
     "a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {nullptr, 0, kSha512Two, sizeof kSha512Two - 1,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99de"
     "c4b5433ac7d329eeb6dd26545e96e55b874be909"},
};

// HMAC-SHA-1, RFC 2202 section 3.
const uint8_t k0b[20] = {0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b,
                         0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b};
const uint8_t k25[25] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                         14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
const uint8_t k0c[20] = {0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c,
                         0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c};
struct Filled {
    uint8_t aa80[80], dd50[50], cd50[50];
    Filled()
    {
        memset(aa80, 0xaa, sizeof aa80);
        memset(dd50, 0xdd, sizeof dd50);
        memset(cd50, 0xcd, sizeof cd50);
    }
};
// kHmacTable points into this object, and its bytes are set by a constructor. The HMAC test must
// therefore not be called from another file's static initialiser, which could run before the bytes
// are there.
const Filled kFilled;
const char kLargeKey[] = "Test Using Larger Than Block-Size Key - Hash Key First";
const char kLargeBoth[] =
    "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data";
// The aa80 array serves as a 20-byte key in the third row and as an 80-byte key in the last two.
// 80 bytes is more than SHA-1's 64-byte block, so those rows also cover the case where HMAC hashes
// the key first.
const DigestVector kHmacTable[] = {
    {k0b, 20, "Hi There", 8, "b617318655057264e28bc0b6fb378c8ef146be00"},
    {"Jefe", 4, "what do ya want for nothing?", 28, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
    {kFilled.aa80, 20, kFilled.dd50, 50, "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
    {k25, 25, kFilled.cd50, 50, "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
    {k0c, 20, "Test With Truncation", 20, "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
    {kFilled.aa80, 80, kLargeKey, sizeof kLargeKey - 1, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
    {kFilled.aa80, 80, kLargeBoth, sizeof kLargeBoth - 1,
     "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
};

// The program's own 3DES vector, made with the openssl tool (enc -des-ede3-cbc -nopad); the
// expected cipher text is radix-64 text.
const char kDesPlain[] = "A sorvik known-answer text for the 3DES engine: 56 bytes";
// 48 digits make 24 bytes, three different 8-byte DES keys. They must differ: with the first two
// or the last two equal, triple DES gives the same result as single DES and the test would prove
// less.
const char kDesKey[] = "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123";
const char kDesIv[] = "1234567890ABCDEF";
const char kDesCipher[] =
    "Bw6R2A/DX4y/5yaw0HGWxVfSVPsHSLz3ulMVoRQ4mLlCM73Dtmb7fO3Hc2sgUHBuSy7NskD/meL";

// AES-256: AESAVS KeySbox vectors (zero IV, zero plain text) and RFC 3686 test vector 7.
const char kAesCbcKey[] = "c47b0294dbbbee0fec4757f22ffeee3587ca4730c3d33b691df38bab076bc558";
const char kAesCbcCipher[] = "46f2fb342d6f0ab477476fc501242c5f";
const char kAesCfbKey[] = "28d46cffa158533194214a91e712fc2b45b518076675affd910edeca5f41ac64";
const char kAesCfbCipher[] = "4bf3b0a69aeb6657794f2901b1440ad4";
const char kAesCtrKey[] = "776BEFF2851DB06F4C8A0542C8696F6C6A81AF1EEC96B4D37FC1D689E6C1C104";
// The counter block of RFC 3686: a 4-byte nonce, an 8-byte IV and a 4-byte block counter that
// starts at 1.
const char kAesCtrCounter[] = "00000060DB5672C97AA8F0B200000001";
const char kAesCtrPlain[] = "Single block msg";
const char kAesCtrCipher[] = "145AD01DBF824EC7560863DC71E3E0C0";

const DesKatVector kDesVector = {kDesPlain, kDesKey, kDesIv, kDesCipher};
// Filled by position, in the order CBC, CTR, CFB. All entries are strings, so a swapped pair would
// compile and show up only as a failed test.
const AesKatVectors kAesVectors = {kAesCbcKey,   kAesCbcCipher, kAesCtrKey, kAesCtrCounter,
                                   kAesCtrPlain, kAesCtrCipher, kAesCfbKey, kAesCfbCipher};

// CTR-DRBG over AES-256 with the derivation function, seeded from the library's fixed-seed
// source (TEST-RAND) with the entropy and nonce below; the second of two 512-bit generate
// calls is compared. The expected output was recorded from the library once.
const char kDrbgCipher[] = "AES-256-CTR";
// In bits. The 32 entropy bytes below supply exactly this much.
const unsigned kDrbgStrength = 256;
const char kDrbgEntropy[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
const char kDrbgNonce[] = "202122232425262728292a2b2c2d2e2f";
const char kDrbgOutput[] =
    "5683ee0da335a5634ec325b11be245f8a33050bcdcea4ea35027d19fca65b42f0d742dc860ca3a2b33dfa7bd"
    "8eb7b849a3748fb570c3fa317ab67aed22b0aaa1";
const DrbgKatVector kDrbgVector = {kDrbgEntropy, kDrbgNonce, kDrbgOutput};

void Dumps(Writable* out, const uint8_t* expected, const uint8_t* got, unsigned n)
{
    WriteKatDump(out, "Expected", expected, n);
    WriteKatDump(out, "Got", got, n);
}

bool KeyFromHex(EncryptionKey& key, const char* hex)
{
    // The key takes its length from the hex text, and SetData runs only when the key has accepted
    // that length.
    std::vector<uint8_t> bytes = FromHex(hex);
    return key.SetLength(static_cast<uint32_t>(bytes.size())) &&
           key.SetData(static_cast<uint32_t>(bytes.size()), bytes.data());
}

// Encrypts one zero block under a zero IV, compares it with the vector, then decrypts the same
// buffer in place and expects zeros again. Decryption thus starts from a cipher text already shown
// to be right.
bool AesCbcKat(UlmexOsslAes& engine, Writable* out, const AesKatVectors& v)
{
    out->Printf("Running %s-%s KAT...", engine.GetName(), engine.GetCipherModeName());
    SAESeKey key;
    uint8_t iv_bytes[16] = {};
    StaticEncryptionKey iv(iv_bytes, sizeof iv_bytes);
    uint8_t data[16] = {};
    std::vector<uint8_t> expected = FromHex(v.cbc_cipher);
    // The size is checked first because the memcmp below reads 16 bytes from expected whatever it
    // holds.
    if (expected.size() != sizeof data || !KeyFromHex(key, v.cbc_key))
        return false;
    if (!engine.EncryptCBC(key, iv, data, sizeof data)) {
        out->Printf("Failed to encrypt: %s\n", engine.GetLastError().Text());
        return false;
    }
    if (memcmp(data, expected.data(), sizeof data) != 0) {
        out->Puts("AES CBC test failed: Encrypted cipher does not match\n");
        Dumps(out, expected.data(), data, sizeof data);
        return false;
    }
    // The IV object was built over this array. Zeroing it again makes decryption start from the
    // same IV even if the encryption call moved it on.
    memset(iv_bytes, 0, sizeof iv_bytes);
    if (!engine.DecryptCBC(key, iv, data, sizeof data)) {
        out->Printf("Failed to decrypt: %s\n", engine.GetLastError().Text());
        return false;
    }
    static const uint8_t zero[16] = {};
    if (memcmp(data, zero, sizeof data) != 0) {
        out->Puts("AES CBC test failed: Decrypted text does not match\n");
        return false;
    }
    out->Puts("AES CBC test OK\n");
    return true;
}

bool AesCtrKat(UlmexOsslAes& engine, Writable* out, const AesKatVectors& v)
{
    out->Printf("Running %s-%s KAT...", engine.GetName(), engine.GetCipherModeName());
    SAESeKey key;
    std::vector<uint8_t> counter_bytes = FromHex(v.ctr_counter);
    uint8_t data[16];
    std::vector<uint8_t> expected = FromHex(v.ctr_cipher);
    // The plain text must be exactly 16 characters, since the memcpy below takes 16 without
    // looking for the end of the string.
    if (counter_bytes.size() != 16 || strlen(v.ctr_plain) != sizeof data ||
        expected.size() != sizeof data || !KeyFromHex(key, v.ctr_key))
        return false;
    StaticEncryptionKey counter(counter_bytes.data(), 16);
    memcpy(data, v.ctr_plain, sizeof data);
    if (!engine.EncryptCTR(key, counter, data, sizeof data)) {
        out->Printf("Failed to encrypt: %s\n", engine.GetLastError().Text());
        return false;
    }
    if (memcmp(data, expected.data(), sizeof data) != 0) {
        out->Puts("AES CTR test failed: Encrypted cipher does not match\n");
        Dumps(out, expected.data(), data, sizeof data);
        return false;
    }
    // CTR decryption repeats the encryption key stream, so it must start at the same counter
    // value. The first counter object is not used after this point, as the assignment may replace
    // the storage it was built on.
    counter_bytes = FromHex(v.ctr_counter);
    StaticEncryptionKey again(counter_bytes.data(), 16);
    if (!engine.DecryptCTR(key, again, data, sizeof data)) {
        out->Printf("Failed to decrypt: %s\n", engine.GetLastError().Text());
        return false;
    }
    if (memcmp(data, v.ctr_plain, sizeof data) != 0) {
        out->Puts("AES CTR test failed: Decrypted text does not match\n");
        return false;
    }
    out->Puts("AES CTR test OK\n");
    return true;
}

// One CFB-128 pass through the library.
bool Cfb(bool encrypt, const uint8_t* key, const uint8_t* in, uint8_t* out)
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    static const uint8_t iv[16] = {};
    int n = 0, tail = 0;
    // The chain stops at the first failing call, so a null context is never used, and the free
    // below accepts null. CFB is a stream mode that needs no padding: Update gives all 16 bytes
    // and Final adds 0, which makes n + tail 16.
    bool ok = context &&
              EVP_CipherInit_ex(context, EVP_aes_256_cfb128(), nullptr, key, iv, encrypt) == 1 &&
              EVP_CipherUpdate(context, out, &n, in, 16) == 1 &&
              EVP_CipherFinal_ex(context, out + n, &tail) == 1 && n + tail == 16;
    EVP_CIPHER_CTX_free(context);
    return ok;
}

// The engine supplies only the names printed on the progress line; both cipher passes go through
// Cfb.
bool AesCfbKat(UlmexOsslAes& engine, Writable* out, const AesKatVectors& v)
{
    out->Printf("Running %s-%s KAT...", engine.GetName(), engine.GetCipherModeName());
    std::vector<uint8_t> key = FromHex(v.cfb_key);
    std::vector<uint8_t> expected = FromHex(v.cfb_cipher);
    static const uint8_t zero[16] = {};
    uint8_t cipher[16], plain[16];
    // Cfb gets a bare pointer and AES-256 reads 32 bytes through it, so the key size has to be
    // checked here.
    if (key.size() != 32 || expected.size() != sizeof cipher ||
        !Cfb(true, key.data(), zero, cipher))
        return false;
    if (memcmp(cipher, expected.data(), sizeof cipher) != 0) {
        out->Puts("AES CFB test failed: Encrypted cipher does not match\n");
        Dumps(out, expected.data(), cipher, sizeof cipher);
        return false;
    }
    if (!Cfb(false, key.data(), cipher, plain) || memcmp(plain, zero, sizeof plain) != 0) {
        out->Puts("AES CFB test failed: Decrypted text does not match\n");
        return false;
    }
    out->Puts("AES CFB test OK\n");
    return true;
}

// The step's failure: the reason into the error state and the whole error text out.
bool Fail(Writable* out, const char* reason)
{
    // Entered before the text is fetched, so that the line printed next carries this reason. The
    // result is false in every case, which lets callers return it directly.
    EnterFipsErrorState(reason);
    out->Printf("%s\n", GetFipsErrorText().Text());
    return false;
}

// The test has already run when this is called, because its result is an argument. The progress
// text therefore appears after the work, directly followed by OK or the error text.
bool Step(Writable* out, const char* progress, bool passed, const char* reason)
{
    out->Puts(progress);
    if (!passed)
        return Fail(out, reason);
    out->Puts("OK\n");
    return true;
}

}  // namespace

bool Sha512SelfTest(const DigestVector* table, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        uint8_t digest[64];
        unsigned int n = 0;
        std::vector<uint8_t> expected = FromHex(table[i].expected_hex);
        // SHA-512 sets n to 64. Comparing it with the expected size before memcmp keeps a shorter
        // stored value from being read past its end. One wrong row fails the whole table, and an
        // empty table passes.
        if (EVP_Digest(table[i].message, table[i].length, digest, &n, EVP_sha512(), nullptr) != 1 ||
            n != expected.size() || memcmp(digest, expected.data(), n) != 0)
            return false;
    }
    return true;
}

bool Sha512SelfTest()
{
    return Sha512SelfTest(kSha512Table, sizeof kSha512Table / sizeof kSha512Table[0]);
}

bool HmacSha1SelfTest(const DigestVector* table, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        uint8_t digest[20];
        size_t n = 0;
        std::vector<uint8_t> expected = FromHex(table[i].expected_hex);
        // The one-shot call returns null on failure, which ends the test like a wrong result. The
        // digest buffer holds exactly the 20 bytes of a SHA-1 HMAC.
        if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, table[i].key, table[i].key_length,
                       static_cast<const unsigned char*>(table[i].message), table[i].length, digest,
                       sizeof digest, &n) ||
            n != expected.size() || memcmp(digest, expected.data(), n) != 0)
            return false;
    }
    return true;
}

bool HmacSha1SelfTest()
{
    return HmacSha1SelfTest(kHmacTable, sizeof kHmacTable / sizeof kHmacTable[0]);
}

bool RunCipherSelfTests(Ulmex3DesOpenssl& engine, Writable* out)
{
    return RunCipherSelfTests(engine, out, kDesVector);
}

bool RunCipherSelfTests(Ulmex3DesOpenssl& engine, Writable* out, const DesKatVector& v)
{
    out->Printf("Running %s-%s KAT...", engine.GetName(), engine.GetCipherModeName());
    // The engine makes the key object, so its kind is one that the engine works with.
    std::unique_ptr<EncryptionKey> key(engine.NewKey());
    if (!key) {
        out->Puts("Fail to allocate encryption key\n");
        return false;
    }
    size_t plain_length = strlen(v.plain);
    // Each radix-64 character carries 6 bits, so the 75 built-in characters hold 450 bits, or 56
    // whole bytes, the length of the plain text. The sizes must match because the engine encrypts
    // in place, without padding.
    size_t cipher_length = Radix64DecodedSize(strlen(v.cipher));
    if (plain_length != cipher_length) {
        out->Printf("Encrypted ciphertext length wont match (got:%u,wanted:%u)\n",
                    unsigned(plain_length), unsigned(cipher_length));
        return false;
    }
    // work holds the plain text, then the cipher text, then the plain text again; expected holds
    // the decoded vector.
    EncryptionKey expected, work;
    std::vector<uint8_t> iv_bytes = FromHex(v.iv);
    std::vector<uint8_t> key_bytes = FromHex(v.key);
    // Both buffers must have their length before anything is written to them. The IV is 8 bytes,
    // one DES block.
    if (!expected.SetLength(uint32_t(cipher_length)) || !work.SetLength(uint32_t(plain_length)) ||
        !key->SetLength(TripleDesKey::kLength) || iv_bytes.size() != 8 ||
        key_bytes.size() != TripleDesKey::kLength) {
        out->Puts("Failed: oom!\n");
        return false;
    }
    if (!Radix64Decode(expected.GetData(), v.cipher, expected.GetLength(), strlen(v.cipher))) {
        out->Puts("Failed to unb64\n");
        return false;
    }
    if (!key->SetData(TripleDesKey::kLength, key_bytes.data())) {
        out->Puts("Failed to setup 3des key\n");
        return false;
    }
    StaticEncryptionKey iv(iv_bytes.data(), 8);
    memcpy(work.GetData(), v.plain, plain_length);
    if (!engine.EncryptCBC(*key, iv, work.GetData(), work.GetLength())) {
        out->Printf("Failed to encrypt: %s\n", engine.GetLastError().Text());
        return false;
    }
    if (!work.Equals(expected)) {
        out->Puts("Encrypted ciphertext doesnt match\n");
        Dumps(out, expected.GetData(), work.GetData(), work.GetLength());
        return false;
    }
    // Read again from the vector, so decryption begins with the original IV whatever the
    // encryption did to the first copy.
    iv_bytes = FromHex(v.iv);
    StaticEncryptionKey iv_again(iv_bytes.data(), 8);
    if (!engine.DecryptCBC(*key, iv_again, work.GetData(), work.GetLength())) {
        out->Printf("Failed to decrypt: %s\n", engine.GetLastError().Text());
        return false;
    }
    if (memcmp(work.GetData(), v.plain, plain_length) != 0) {
        out->Puts("Decrypted text doesnt match\n");
        return false;
    }
    out->Puts("OK\n");
    return true;
}

bool RunAesSelfTests(Writable* out)
{
    return RunAesSelfTests(out, kAesVectors);
}

bool RunAesSelfTests(Writable* out, const AesKatVectors& vectors)
{
    UlmexOsslAes engine;
    if (!engine.Open())
        return false;
    if (!AesCbcKat(engine, out, vectors))
        return false;
    // One engine serves the tests in turn. CBC has run in the mode that Open left, and from here
    // the mode is chosen by name before the next test.
    engine.SetCipherModeByName("CTR");
    if (!AesCtrKat(engine, out, vectors))
        return false;
    engine.SetCipherModeByName("CFB");
    return AesCfbKat(engine, out, vectors);
}

bool RunPrngKat(Writable* out)
{
    return RunPrngKat(out, kDrbgVector);
}

bool RunPrngKat(Writable* out, const DrbgKatVector& v)
{
    std::vector<uint8_t> entropy = FromHex(v.entropy);
    std::vector<uint8_t> nonce = FromHex(v.nonce);
    std::vector<uint8_t> expected = FromHex(v.output);
    // The vector's own length decides how many bytes are requested: 128 hex digits ask for 64
    // bytes per call.
    std::vector<uint8_t> output(expected.size());
    // A local copy, because OSSL_PARAM_construct_uint takes a pointer to non-const.
    unsigned strength = kDrbgStrength;
    EVP_RAND* test_rand = EVP_RAND_fetch(nullptr, "TEST-RAND", nullptr);
    EVP_RAND* drbg_rand = EVP_RAND_fetch(nullptr, "CTR-DRBG", nullptr);
    EVP_RAND_CTX* seed = test_rand ? EVP_RAND_CTX_new(test_rand, nullptr) : nullptr;
    // With seed as its parent, the DRBG draws entropy and nonce from TEST-RAND and not from the
    // system, which is what makes its output repeatable. A failed fetch or allocation before this
    // leaves drbg null and the test fails below.
    EVP_RAND_CTX* drbg = drbg_rand && seed ? EVP_RAND_CTX_new(drbg_rand, seed) : nullptr;
    bool ok = false;
    if (drbg) {
        OSSL_PARAM seed_params[] = {OSSL_PARAM_construct_uint(OSSL_RAND_PARAM_STRENGTH, &strength),
                                    OSSL_PARAM_construct_octet_string(OSSL_RAND_PARAM_TEST_ENTROPY,
                                                                      entropy.data(),
                                                                      entropy.size()),
                                    OSSL_PARAM_construct_octet_string(OSSL_RAND_PARAM_TEST_NONCE,
                                                                      nonce.data(), nonce.size()),
                                    OSSL_PARAM_construct_end()};
        int use_df = 1;
        OSSL_PARAM drbg_params[] = {OSSL_PARAM_construct_utf8_string(
                                        OSSL_DRBG_PARAM_CIPHER, const_cast<char*>(kDrbgCipher), 0),
                                    OSSL_PARAM_construct_int(OSSL_DRBG_PARAM_USE_DF, &use_df),
                                    OSSL_PARAM_construct_end()};
        // The order matters. The seed source must be running before the DRBG is instantiated,
        // since that step draws from it, and the cipher and derivation function must be set before
        // then too. Both generate calls write to the same buffer, so the second result replaces
        // the first and is the one compared.
        ok = EVP_RAND_instantiate(seed, strength, 0, nullptr, 0, seed_params) == 1 &&
             EVP_RAND_CTX_set_params(drbg, drbg_params) == 1 &&
             EVP_RAND_instantiate(drbg, strength, 0, nullptr, 0, nullptr) == 1 &&
             EVP_RAND_generate(drbg, output.data(), output.size(), strength, 0, nullptr, 0) == 1 &&
             EVP_RAND_generate(drbg, output.data(), output.size(), strength, 0, nullptr, 0) == 1 &&
             output == expected;
    }
    // The child context goes before its parent, and the contexts before the algorithms. All four
    // calls accept null, so a partly built chain takes the same way out.
    EVP_RAND_CTX_free(drbg);
    EVP_RAND_CTX_free(seed);
    EVP_RAND_free(drbg_rand);
    EVP_RAND_free(test_rand);
    if (!ok) {
        EnterFipsErrorState("PRNG KAT Failed");
        out->Printf("%s\n", GetFipsErrorText().Text());
        return false;
    }
    out->Puts("OK\n");
    Print("Run_Global_PRNG_KAT FIPS_selftest_drbg_all passed\n");
    return true;
}

const FipsSelfTestSet& BuiltInFipsSelfTests()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The casts pick the overload without parameters.
    static const FipsSelfTestSet set = {static_cast<bool (*)()>(Sha512SelfTest),
                                        static_cast<bool (*)()>(HmacSha1SelfTest),
                                        &BuiltInRsaKatVectors(),
                                        &kDesVector,
                                        &kAesVectors,
                                        &kDrbgVector};
    return set;
}

bool RunFipsSelfTests(Writable* out)
{
    return RunFipsSelfTests(out, BuiltInFipsSelfTests());
}

bool RunFipsSelfTests(Writable* out, const FipsSelfTestSet& set)
{
    // The second test is called only when the first Step returned true, so a SHA-512 failure is
    // the last thing written.
    if (!Step(out, "Running SHA512 KAT...", set.sha512(), "SHA512 KAT Failed!!") ||
        !Step(out, "Running HMAC KAT...", set.hmac(), "HMAC KAT Failed!!"))
        return false;
    {
        Ulmex3DesOpenssl engine;
        if (!engine.Open()) {
            // An engine that does not open gets a reason with its own error text, for example
            // "3DES Init Failed:" and the engine's message. A failed comparison below only enters
            // the error state, as the test has already written what went wrong.
            string reason = string::Join("3DES Init Failed:", engine.GetLastError().Text());
            return Fail(out, reason.Text());
        }
        // A null des pointer selects the built-in vector; aes and drbg below work the same way.
        if (!RunCipherSelfTests(engine, out, set.des ? *set.des : kDesVector)) {
            EnterFipsErrorState("3DES KAT Failed");
            return false;
        }
    }
    out->Puts("Running AES KAT...");
    if (!RunAesSelfTests(out, set.aes ? *set.aes : kAesVectors))
        return Fail(out, "Failed");
    out->Puts("OK\n");
    out->Puts("Running PRNG KAT...");
    // No Fail here, because RunPrngKat enters the error state and writes the text itself.
    if (!RunPrngKat(out, set.drbg ? *set.drbg : kDrbgVector))
        return false;
    // The RSA vectors have no fallback, so set.rsa must not be null. This result is also the
    // result of the whole run, since every earlier step has passed by now.
    return RunRsaSelfTest(out, *set.rsa);
}

}  // namespace Corvane
