/*
 * Serves random bytes from one owned generator, s_current, which the first GetRandomBytes call
 * creates through EnterFipsRngMode if nothing did so before. GetBufferedRandomBytes puts a pool in
 * front of that path for small requests. Whatever makes, replaces or seeds the generator must also
 * call DropPool, or bytes drawn earlier would still be handed out. The device readers stand apart:
 * they bypass the generator, and OS_GenerateSeedBytesCONTRNGD runs their output through
 * s_continuous, whose state carries over from call to call.
 */
#include "crypto/core/Rng.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include "crypto/core/FipsMode.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

RNG* s_current = nullptr;
ContinuousRngTest s_continuous;

// Added to the library's state by ReseedFipsRng. Any fixed block serves: it adds to the
// seed, it never replaces it.
const uint8_t kReseedBlock[64] = {
    0x5a, 0x0f, 0x93, 0x2e, 0xc4, 0x71, 0x18, 0xbd, 0x66, 0xe2, 0x07, 0x9c, 0x3b, 0xd8, 0x41, 0xa5,
    0x2c, 0x97, 0x50, 0xfe, 0x83, 0x1a, 0x6d, 0xb4, 0x09, 0xc7, 0x72, 0x3e, 0xe9, 0x15, 0xaa, 0x58,
    0xf1, 0x24, 0x8b, 0x4f, 0xd6, 0x63, 0x0a, 0xb9, 0x37, 0xce, 0x85, 0x12, 0x7d, 0xe0, 0x49, 0x9f,
    0x06, 0xbb, 0x6e, 0xd3, 0x28, 0x94, 0x5f, 0xc1, 0x7a, 0x33, 0xec, 0x10, 0xa7, 0x4c, 0xf8, 0x95};

// GetBufferedRandomBytes' pool: the unused bytes are the last `left`.
struct RandomPool {
    uint8_t bytes[kRandomPoolBytes];
    size_t left = 0;
};
RandomPool s_pool;

void DropPool()
{
    OPENSSL_cleanse(s_pool.bytes, sizeof s_pool.bytes);
    s_pool.left = 0;
}

// Takes ownership of generator and deletes the former one, so a pointer obtained from CurrentRng
// must not be kept across this call. With null there is no generator until one is set or the next
// GetRandomBytes makes one.
void Replace(RNG* generator)
{
    DropPool();
    delete s_current;
    s_current = generator;
}

bool ReadDevice(const char* path, void* buffer, size_t count, string& error)
{
    FILE* stream = fopen(path, "r");
    if (!stream) {
        error = string::Format("Failed to open OS random source: %s", strerror(errno));
        return false;
    }
    size_t got = fread(buffer, 1, count, stream);
    bool ok = got == count;
    if (!ok && ferror(stream))
        error = string::Format("Failed to get random seed data: %s", strerror(errno));
    // Closed only after the error text is built, because fclose may change errno.
    fclose(stream);
    return ok;
}

}  // namespace

RNG::~RNG() = default;

bool RNG::SetFailureCallback(void (*)())
{
    return true;
}

bool RNG::IsHealthy() const
{
    return false;
}

bool FIPS_RNG::GetBytes(uint8_t* buffer, size_t count)
{
    bool ok = true;
    // RAND_bytes takes an int count; larger requests go in pieces.
    while (ok && count > 0) {
        // Pieces of at most 1 GiB fit an int: a request for 2.5 GiB becomes draws of 1, 1 and 0.5
        // GiB. The first failed piece ends the loop, and the buffer is then only partly filled.
        size_t piece = count > 0x40000000u ? 0x40000000u : count;
        ok = RAND_bytes(buffer, static_cast<int>(piece)) == 1;
        buffer += piece;
        count -= piece;
    }
    m_healthy = ok;
    return ok;
}

bool NON_RNG::GetBytes(uint8_t* buffer, size_t count)
{
    // Ten bytes take four rand() calls: two whole words, then one call for each of the last two
    // bytes.
    while (count >= 4) {
        uint32_t word = static_cast<uint32_t>(rand());
        memcpy(buffer, &word, 4);
        buffer += 4;
        count -= 4;
    }
    while (count > 0) {
        *buffer++ = static_cast<uint8_t>(rand());
        --count;
    }
    return true;
}

bool EnterFipsRngMode(string& error)
{
    if (s_current)
        return true;
    Print("Using %s\n", OpenSSL_version(OPENSSL_VERSION));
    // No FIPS provider is loaded: the default generator must be seeded and deliver.
    uint8_t probe[16];
    bool ok = RAND_status() == 1 && RAND_bytes(probe, sizeof probe) == 1;
    OPENSSL_cleanse(probe, sizeof probe);
    if (!ok) {
        // Loads the message texts first, so that the error queue prints as words and not just
        // codes. s_current stays null on this path, so the next GetRandomBytes tries again.
        OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
        ERR_print_errors_fp(stderr);
        error = "the crypto library's random generator is not ready";
        return false;
    }
    RNG* generator = new (std::nothrow) FIPS_RNG();
    if (!generator) {
        error = "Failed to alloc FIPS_RNG";
        return false;
    }
    DropPool();
    s_current = generator;
    return true;
}

bool GetRandomBytes(void* buffer, size_t count)
{
    if (!s_current) {
        string error;
        if (!EnterFipsRngMode(error))
            return false;
    }
    return s_current->GetBytes(static_cast<uint8_t*>(buffer), count);
}

bool GetBufferedRandomBytes(void* buffer, size_t count)
{
    if (count > kRandomPoolBytes / 4)
        return GetRandomBytes(buffer, count);
    // A remainder too small for the request is thrown away, not joined with new bytes: with 10
    // left and 16 wanted, the pool is wiped and refilled, and the request is served from its
    // start.
    if (s_pool.left < count) {
        DropPool();
        if (!GetRandomBytes(s_pool.bytes, sizeof s_pool.bytes)) {
            DropPool();
            return false;
        }
        s_pool.left = sizeof s_pool.bytes;
    }
    // The unused bytes lie at the end: after a refill left is 4096 and a 16-byte request starts at
    // offset 0; left is then 4080 and the next request starts at offset 16.
    uint8_t* from = s_pool.bytes + sizeof s_pool.bytes - s_pool.left;
    memcpy(buffer, from, count);
    OPENSSL_cleanse(from, count);
    s_pool.left -= count;
    return true;
}

bool SetRngFailureCallback(void (*callback)())
{
    return s_current && s_current->SetFailureCallback(callback);
}

bool ReseedFipsRng(string& error)
{
    // The old generator goes first, so a failed allocation below leaves none, and the next
    // GetRandomBytes makes one.
    Replace(nullptr);
    RNG* generator = new (std::nothrow) FIPS_RNG();
    if (!generator) {
        error = "Failed to alloc FIPS_RNG";
        return false;
    }
    s_current = generator;
    uint8_t block[sizeof kReseedBlock];
    memcpy(block, kReseedBlock, sizeof block);
    SeedFipsRng(generator, block, sizeof block, error);
    if (!generator->IsHealthy()) {
        error = "FIPS_RNG failed contiunous RNG check";
        return false;
    }
    return true;
}

bool UseWeakRng(string& error)
{
    if (IsFipsMode()) {
        error = "Cannot use WEAK_RAND in FIPS modes";
        return false;
    }
    Replace(new NON_RNG());
    return true;
}

bool SeedFipsRng(RNG*, const void* bytes, size_t count, string& error)
{
    // The estimate of 0.0 credits the bytes with no entropy: they are mixed in but do not count
    // towards the library being seeded.
    RAND_add(bytes, static_cast<int>(count), 0.0);
    DropPool();
    error = string();
    return true;
}

RNG* CurrentRng()
{
    return s_current;
}

bool ReadRandomDevice(void* buffer, size_t count, string& error)
{
    return ReadDevice("/dev/random", buffer, count, error);
}

bool ReadUrandomDevice(void* buffer, size_t count, string& error)
{
    return ReadDevice("/dev/urandom", buffer, count, error);
}

void ContinuousRngTest::Start(const uint8_t* first_block)
{
    memcpy(m_previous, first_block, kBlock);
    m_initialised = true;
    m_position = 0;
    m_differs = false;
}

// Position and verdict survive between calls, so blocks may straddle requests: after a 10-byte
// call, the first 6 bytes of the next one complete the block. A failure changes nothing in the
// state, so every later call with at least one byte fails too, until Start is called again.
bool ContinuousRngTest::Check(const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (m_position == kBlock) {
            if (!m_differs)
                return false;
            m_differs = false;
            m_position = 0;
        }
        if (bytes[i] != m_previous[m_position])
            m_differs = true;
        // Stored only after the comparison: the array turns into the new reference block byte by
        // byte.
        m_previous[m_position++] = bytes[i];
    }
    return true;
}

bool OS_GenerateSeedBytesCONTRNGD(void* buffer, size_t count, string& error)
{
    // The first block read serves only as the reference and is not handed out.
    if (!s_continuous.IsInitialised()) {
        uint8_t first[ContinuousRngTest::kBlock];
        if (!ReadRandomDevice(first, sizeof first, error))
            return false;
        s_continuous.Start(first);
        OPENSSL_cleanse(first, sizeof first);
    }
    if (!ReadRandomDevice(buffer, count, error))
        return false;
    // The buffer is already filled when the test fails, so a caller must not use its contents
    // after false.
    if (!s_continuous.Check(static_cast<const uint8_t*>(buffer), count)) {
        error = "OS_GenerateSeedBytesCONTRNGD: cont rng failed";
        return false;
    }
    return true;
}

}  // namespace Corvane
