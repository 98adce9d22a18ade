/*
 * Stores key bytes, wipes them on release and keeps the cipher contexts of AES and 3DES keys in
 * step with them. EncryptionKey owns the buffer; SAESeKey and TripleDesKey override the calls that
 * change bytes, let the base do the copy and then rekey their CipherSchedule. A schedule is usable
 * only while m_ready is set, which Key does last and Clear undoes. Storing bytes and having a
 * ready schedule are separate results: a cipher key of another length can be stored, but its
 * schedule stays unready.
 */
#include "crypto/core/EncryptionKey.h"

#include <cstring>
#include <initializer_list>
#include <new>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "messages/CXDR.h"
#include "runtime/HexDump.h"
#include "runtime/Writable.h"

namespace Corvane {

// ---- CipherSchedule ----

CipherSchedule::~CipherSchedule()
{
    // The library wipes the schedules.
    for (EVP_CIPHER_CTX* ctx : {m_encrypt, m_decrypt, m_ctr, m_cbc_encrypt, m_cbc_decrypt})
        EVP_CIPHER_CTX_free(ctx);
}

namespace {

// The whole-packet forms of an ECB cipher, or null.
const EVP_CIPHER* CtrOf(const EVP_CIPHER* ecb)
{
    return EVP_CIPHER_get_nid(ecb) == NID_aes_256_ecb ? EVP_aes_256_ctr() : nullptr;
}
const EVP_CIPHER* CbcOf(const EVP_CIPHER* ecb)
{
    switch (EVP_CIPHER_get_nid(ecb)) {
    case NID_aes_256_ecb:
        return EVP_aes_256_cbc();
    case NID_des_ede3_ecb:
        return EVP_des_ede3_cbc();
    default:
        return nullptr;
    }
}

// Keys ctx (made on first use) for cipher in one direction, without padding; a null cipher
// frees it. False when the library refuses.
bool KeyContext(EVP_CIPHER_CTX*& ctx, const EVP_CIPHER* cipher, const uint8_t* key, int encrypt)
{
    // 3DES has no CTR form in CtrOf, so keying it leaves m_ctr null and HasCtr false.
    if (!cipher) {
        EVP_CIPHER_CTX_free(ctx);
        ctx = nullptr;
        return true;
    }
    if (!ctx)
        ctx = EVP_CIPHER_CTX_new();
    if (!ctx || EVP_CipherInit_ex(ctx, cipher, nullptr, key, nullptr, encrypt) != 1)
        return false;
    // With padding on, decryption would hold back the last block and RunBlocks would see fewer
    // bytes written than it passed in. A reset context loses this setting, so it is made again at
    // each keying.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    return true;
}

}  // namespace

bool CipherSchedule::Key(const EVP_CIPHER* cipher, const uint8_t* key)
{
    // Not ready until all five contexts are keyed, so a failure halfway cannot leave a mix of old
    // and new keys in use.
    m_ready = false;
    if (!KeyContext(m_encrypt, cipher, key, 1) || !KeyContext(m_decrypt, cipher, key, 0) ||
        !KeyContext(m_ctr, CtrOf(cipher), key, 1) ||
        !KeyContext(m_cbc_encrypt, CbcOf(cipher), key, 1) ||
        !KeyContext(m_cbc_decrypt, CbcOf(cipher), key, 0)) {
        Clear();
        return false;
    }
    m_block = static_cast<size_t>(EVP_CIPHER_get_block_size(cipher));
    m_ready = true;
    return true;
}

// The contexts are reset but stay allocated, so a later Key can reuse them. Their pointers remain
// non-null, which is why HasCtr and HasCbc test m_ready as well.
void CipherSchedule::Clear()
{
    for (EVP_CIPHER_CTX* ctx : {m_encrypt, m_decrypt, m_ctr, m_cbc_encrypt, m_cbc_decrypt})
        if (ctx)
            EVP_CIPHER_CTX_reset(ctx);
    m_ready = false;
}

namespace {

bool RunBlocks(EVP_CIPHER_CTX* ctx, const uint8_t* in, uint8_t* out, size_t n)
{
    // Whole blocks through an unpadded ECB context: nothing is held back between calls.
    while (n > 0) {
        // The library takes an int length, so large buffers go in pieces of 0x40000000 bytes, a
        // multiple of both the 8 and 16-byte block. For example, 0x50000000 bytes run as
        // 0x40000000 and then 0x10000000.
        size_t piece = n > 0x40000000u ? 0x40000000u : n;
        int written = 0;
        if (EVP_CipherUpdate(ctx, out, &written, in, static_cast<int>(piece)) != 1 ||
            written != static_cast<int>(piece))
            return false;
        in += piece;
        out += piece;
        n -= piece;
    }
    return true;
}

}  // namespace

bool CipherSchedule::Encrypt(const uint8_t* in, uint8_t* out, size_t n) const
{
    // m_ready is tested first because m_block is 0 until the first successful Key, and a remainder
    // by 0 is undefined.
    return m_ready && n % m_block == 0 && RunBlocks(m_encrypt, in, out, n);
}

bool CipherSchedule::Decrypt(const uint8_t* in, uint8_t* out, size_t n) const
{
    return m_ready && n % m_block == 0 && RunBlocks(m_decrypt, in, out, n);
}

// Null cipher and key with direction -1 keep the keyed state and replace only the IV. The length
// need not be whole blocks: 20 bytes use one block of key stream and 4 bytes of the next. Though
// const, the call moves the shared context's state.
bool CipherSchedule::Ctr(const uint8_t* counter, uint8_t* data, size_t n) const
{
    // Setting the IV restarts the key stream at the counter block.
    return HasCtr() && EVP_CipherInit_ex(m_ctr, nullptr, nullptr, nullptr, counter, -1) == 1 &&
           RunBlocks(m_ctr, data, data, n);
}

// The IV is set on every call, so nothing chains from one packet to the next. The block test
// depends on the cipher: 24 bytes are three 3DES blocks, but are refused for AES since 24 % 16 is
// 8.
bool CipherSchedule::Cbc(bool encrypt, const uint8_t* iv, uint8_t* data, size_t n) const
{
    EVP_CIPHER_CTX* ctx = encrypt ? m_cbc_encrypt : m_cbc_decrypt;
    return HasCbc() && n % m_block == 0 &&
           EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, -1) == 1 &&
           RunBlocks(ctx, data, data, n);
}

// ---- EncryptionKey ----

EncryptionKey::EncryptionKey(const EncryptionKey& other)
{
    // Inside a constructor the virtual SetLength resolves to this class's own, so derived copy
    // constructors must rebuild their schedules themselves. If allocation fails, the length is 0
    // and the new key stays empty.
    if (SetLength(other.GetLength()) && m_length)
        memcpy(m_data, other.GetData(), m_length);
}

EncryptionKey::~EncryptionKey()
{
    Release();
}

void EncryptionKey::Release()
{
    if (m_data) {
        // Needs the old m_length, so the wipe comes before the fields are reset. A plain memset
        // just ahead of delete[] could be dropped by the compiler.
        OPENSSL_cleanse(m_data, m_length);
        delete[] m_data;
    }
    m_data = nullptr;
    m_length = 0;
}

bool EncryptionKey::SetLength(uint32_t n)
{
    if (n == m_length)
        return true;
    // The old bytes go before the new array is requested, so a failed allocation leaves an empty
    // key, not the former one.
    Release();
    if (n == 0)
        return true;
    m_data = new (std::nothrow) uint8_t[n];
    if (!m_data)
        return false;
    m_length = n;
    return true;
}

bool EncryptionKey::SetData(uint32_t n, const void* bytes)
{
    if (n != GetLength())
        return false;
    // memmove allows the source to overlap the key's own buffer.
    if (n)
        memmove(GetData(), bytes, n);
    return true;
}

bool EncryptionKey::Xdr(CXDR* xdr)
{
    if (!xdr)
        return false;
    if (!xdr->IsDecoding()) {
        // Encoding a 32-byte key writes 36 bytes: the 4-byte length, then the key.
        uint32_t length = GetLength();
        return xdr->XdrUInt(&length) && xdr->XdrRaw(GetData(), length);
    }
    uint32_t length = 0;
    if (!xdr->XdrUInt(&length))
        return false;
    if (length == 0)
        return true;
    // The announced length must be there before the key is resized for it.
    if (length > xdr->GetRemaining() || !SetLength(length))
        return false;
    return xdr->XdrRaw(GetData(), length);
}

bool EncryptionKey::Equals(const EncryptionKey& other) const
{
    uint32_t n = GetLength();
    // The time taken by CRYPTO_memcmp does not depend on where the bytes differ. Empty keys
    // compare equal without passing null pointers to it.
    return n == other.GetLength() && (n == 0 || CRYPTO_memcmp(GetData(), other.GetData(), n) == 0);
}

bool EncryptionKey::Assign(const EncryptionKey& other)
{
    if (&other == this)
        return true;
    if (!SetLength(other.GetLength()))
        return false;
    if (m_length)
        memcpy(m_data, other.GetData(), m_length);
    return true;
}

void EncryptionKey::Zero()
{
    if (m_data)
        OPENSSL_cleanse(m_data, m_length);
}

// Concatenates the parts and cuts the last one to fit: for n = 32, parts of 20 and 20 bytes give
// 20 and then 12. The bytes are written through GetData, not SetData, so a cipher key's schedule
// is not rebuilt here. On false the key already has length n, with only its front filled.
bool EncryptionKey::FromBuffers(uint32_t n, const Dlist<EncryptionKey*>& parts)
{
    if (!SetLength(n))
        return false;
    uint32_t filled = 0;
    for (EncryptionKey* part : parts) {
        if (filled == n)
            break;
        if (!part)
            continue;
        uint32_t take = part->GetLength();
        // filled never exceeds n, so this subtraction cannot wrap, whereas filled + take could.
        if (take > n - filled)
            take = n - filled;
        if (take)
            memcpy(GetData() + filled, part->GetData(), take);
        filled += take;
    }
    return filled == n;
}

void EncryptionKey::Dump(Writable* out) const
{
    if (!out)
        return;
    out->Printf("EncryptionKey: length %u data:\n", GetLength());
    HexDumpTo(out, GetData(), GetLength());
    out->Printf("\n");
}

// ---- StaticEncryptionKey ----

StaticEncryptionKey::StaticEncryptionKey(void* bytes, uint32_t count)
{
    m_data = static_cast<uint8_t*>(bytes);
    // A null pointer gets length 0 whatever count says, so later copies and compares do not touch
    // it.
    m_length = bytes ? count : 0;
}

StaticEncryptionKey::~StaticEncryptionKey()
{
    // The bytes are the caller's: the base destructor must not wipe or free them.
    m_data = nullptr;
    m_length = 0;
}

// Must not fall through to the base version, which would wipe and delete[] the caller's array on a
// change of length.
bool StaticEncryptionKey::SetLength(uint32_t n)
{
    return n == m_length;
}

bool StaticEncryptionKey::Assign(const EncryptionKey& other)
{
    // Works only between equal lengths, and writes into the caller's buffer.
    return SetData(other.GetLength(), other.GetData());
}

// ---- SAESeKey ----

SAESeKey::SAESeKey(const SAESeKey& other) : EncryptionKey(other)
{
    // The base copied only the bytes; a CipherSchedule cannot be copied, so this key gets contexts
    // of its own.
    RebuildSchedules();
}

SAESeKey::~SAESeKey()
{
    m_schedule.Clear();
}

bool SAESeKey::RebuildSchedules()
{
    // Also covers the empty key, whose m_data is null.
    if (m_length != 32) {
        m_schedule.Clear();
        return false;
    }
    return m_schedule.Key(EVP_aes_256_ecb(), m_data);
}

bool SAESeKey::SetData(uint32_t n, const void* bytes)
{
    if (!EncryptionKey::SetData(n, bytes))
        return false;
    // The result is not passed on: 16 bytes set on a 16-byte key are stored and return true, but
    // the schedule is not ready and the cipher calls refuse it.
    RebuildSchedules();
    return true;
}

bool SAESeKey::Xdr(CXDR* xdr)
{
    bool decoding = xdr && xdr->IsDecoding();
    if (!EncryptionKey::Xdr(xdr))
        return false;
    if (decoding)
        RebuildSchedules();
    return true;
}

bool SAESeKey::Assign(const EncryptionKey& other)
{
    if (!EncryptionKey::Assign(other))
        return false;
    RebuildSchedules();
    return true;
}

void SAESeKey::Zero()
{
    EncryptionKey::Zero();
    // The length stays 32 after zeroing, so only the cleared schedule shows that the key is no
    // longer usable. SetData, Assign or a decoding Xdr makes it ready again.
    m_schedule.Clear();
}

// ---- TripleDesKey ----

namespace {

// The weak and semi-weak DES keys, with odd parity.
const uint8_t kWeakDesKeys[16][8] = {{0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
                                     {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
                                     {0x1F, 0x1F, 0x1F, 0x1F, 0x0E, 0x0E, 0x0E, 0x0E},
                                     {0xE0, 0xE0, 0xE0, 0xE0, 0xF1, 0xF1, 0xF1, 0xF1},
                                     {0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE},
                                     {0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01},
                                     {0x1F, 0xE0, 0x1F, 0xE0, 0x0E, 0xF1, 0x0E, 0xF1},
                                     {0xE0, 0x1F, 0xE0, 0x1F, 0xF1, 0x0E, 0xF1, 0x0E},
                                     {0x01, 0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1},
                                     {0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1, 0x01},
                                     {0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E, 0xFE},
                                     {0xFE, 0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E},
                                     {0x01, 0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E},
                                     {0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E, 0x01},
                                     {0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1, 0xFE},
                                     {0xFE, 0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1}};

// Counts the set bits: 0x01 has one and passes, 0x03 has two and does not.
bool OddParity(uint8_t byte)
{
    return __builtin_popcount(byte) % 2 == 1;
}

}  // namespace

TripleDesKey::TripleDesKey(const TripleDesKey& other) : EncryptionKey(other)
{
    Rebuild();
}

TripleDesKey::~TripleDesKey()
{
    m_schedule.Clear();
}

// Reads exactly 24 bytes, so callers check the length first. The parts start at 0, 8 and 16.
// Parity is settled before the table search, because the table holds the weak keys in their
// odd-parity form only.
bool TripleDesKey::IsAcceptable(const uint8_t* bytes)
{
    for (uint32_t i = 0; i < kLength; ++i)
        if (!OddParity(bytes[i]))
            return false;
    for (uint32_t part = 0; part < 3; ++part)
        for (const auto& weak : kWeakDesKeys)
            if (memcmp(bytes + 8 * part, weak, 8) == 0)
                return false;
    return true;
}

// Flips the low bit only where needed: 0x03 becomes 0x02, while 0x07 stays. DES ignores that bit,
// so the effective key is unchanged.
void TripleDesKey::SetOddParity(uint8_t* bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (!OddParity(bytes[i]))
            bytes[i] ^= 1;
}

bool TripleDesKey::Rebuild()
{
    if (m_length != kLength || !IsAcceptable(m_data)) {
        m_schedule.Clear();
        return false;
    }
    return m_schedule.Key(EVP_des_ede3_ecb(), m_data);
}

bool TripleDesKey::SetData(uint32_t n, const void* bytes)
{
    // Checked before the base copies anything, so refused bytes leave both the old key and its
    // schedule in place. Lengths other than 24 skip the check, and Rebuild then leaves the
    // schedule cleared.
    if (n != GetLength() || (n == kLength && !IsAcceptable(static_cast<const uint8_t*>(bytes))))
        return false;
    if (!EncryptionKey::SetData(n, bytes))
        return false;
    Rebuild();
    return true;
}

bool TripleDesKey::Xdr(CXDR* xdr)
{
    if (!xdr || !xdr->IsDecoding())
        return EncryptionKey::Xdr(xdr);
    // Decoded into a scratch key first, so that refused bytes never replace good ones.
    EncryptionKey decoded;
    if (!decoded.Xdr(xdr))
        return false;
    // Assigning the empty scratch key would shrink this one to length 0; returning here keeps the
    // key as it was.
    if (decoded.GetLength() == 0)
        return true;
    return Assign(decoded);
}

bool TripleDesKey::Assign(const EncryptionKey& other)
{
    if (&other == this)
        return true;
    // Tested ahead of the base Assign, which would already have overwritten the old bytes.
    if (other.GetLength() == kLength && !IsAcceptable(other.GetData()))
        return false;
    if (!EncryptionKey::Assign(other))
        return false;
    Rebuild();
    return true;
}

void TripleDesKey::Zero()
{
    EncryptionKey::Zero();
    m_schedule.Clear();
}

// ---- KeyRollCommand ----

KeyRollCommand::KeyRollCommand(const KeyRollCommand& other)
    : m_index(other.m_index), m_present(other.m_present), m_key(other.m_key)
{}

// Goes through Assign because EncryptionKey has no operator=; Assign also copes with
// self-assignment.
KeyRollCommand& KeyRollCommand::operator=(const KeyRollCommand& other)
{
    m_index = other.m_index;
    m_present = other.m_present;
    m_key.Assign(other.m_key);
    return *this;
}

bool KeyRollCommand::Set(int32_t index, bool present, const void* bytes, uint32_t n)
{
    m_present = present;
    m_index = index;
    // Neither bytes nor n is read without a key, so bytes may be null.
    if (!present)
        return true;
    // The resize has to come first, as SetData accepts only the current length: going from 16 to
    // 32 bytes, SetData alone would return false.
    return m_key.SetLength(n) && m_key.SetData(n, bytes);
}

}  // namespace Corvane
