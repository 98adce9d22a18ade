/*
 * Encrypts and decrypts link packets in place, with the block modes built over a keyed
 * CipherSchedule. EncryptPacket picks a transmit key, lays out random block, payload and padding,
 * runs the mode and then puts a clear header in front. DecryptPacket reads mode and slot from that
 * header, takes the receive key of that slot and undoes the steps. Both share the engine's current
 * mode, so the two ends must be set alike. The static-key flag links key loading and mode
 * selection: each refuses what would bring a static key into CTR.
 */
#include "crypto/UlmexInterface.h"

#include <cstring>
#include <memory>
#include <openssl/crypto.h>
#include <vector>

#include "crypto/core/Digest.h"
#include "crypto/core/EncryptionKey.h"
#include "crypto/core/Rng.h"
#include "crypto/Ulmex3DesOpenssl.h"
#include "crypto/UlmexOsslAes.h"
#include "messages/MssgBuf.h"
#include "runtime/ByteOrder.h"
#include "runtime/Radix64.h"

namespace Corvane {

namespace {

const uint32_t kMaxBlock = 16;
const uint8_t kHeaderMark = 0x80;
const uint32_t kShortHeader = 2;  // CBC, CFB
const uint32_t kCtrHeader = 5;
const uint32_t kChecksumBytes = 4;
const char* const kModeNames[] = {"ECB", "CBC", "CFB", "OFB", "CTR"};

void Xor(uint8_t* data, const uint8_t* with, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        data[i] ^= with[i];
}

// Adds one to a big-endian block.
void Increment(uint8_t* block, uint32_t n)
{
    // The carry runs from the last byte forward and stops at the first byte that does not wrap: 00
    // ff becomes 01 00, and a block of all ff becomes zero.
    for (uint32_t i = n; i-- > 0;)
        if (++block[i] != 0)
            break;
}

// Scratch bytes for the parallel halves of the modes, wiped after use.
class Scratch {
public:
    explicit Scratch(uint32_t n) : m_bytes(n) {}
    // OPENSSL_cleanse is used because a plain memset of memory about to be freed may be optimised
    // away, leaving key stream or chaining bytes behind.
    ~Scratch() { OPENSSL_cleanse(m_bytes.data(), m_bytes.size()); }
    uint8_t* Get() { return m_bytes.data(); }
    uint32_t Size() const { return static_cast<uint32_t>(m_bytes.size()); }

private:
    std::vector<uint8_t> m_bytes;
};

// The cipher's block size when it is keyed and the modes can take it, else 0.
uint32_t UsableBlock(const CipherSchedule& cipher)
{
    // The upper bound protects the callers' stack arrays of kMaxBlock bytes, and the zero result
    // keeps them from dividing by a block size of 0.
    uint32_t b = static_cast<uint32_t>(cipher.BlockSize());
    return cipher.IsReady() && b > 0 && b <= kMaxBlock ? b : 0;
}

// Enciphers the whole stream (blocks laid out by the caller) and XORs its first n bytes into
// the data: the key stream of CFB decryption and of CTR.
bool XorEncryptedStream(const CipherSchedule& cipher, Scratch& stream, uint8_t* data, uint32_t n)
{
    if (!cipher.Encrypt(stream.Get(), stream.Get(), stream.Size()))
        return false;
    Xor(data, stream.Get(), n);
    return true;
}

}  // namespace

// The starting mode is taken as given: SupportsMode is pure virtual here and cannot be called
// while the base is being constructed.
UlmexInterface::UlmexInterface(int mode, int key_kind, uint32_t key_length, uint32_t block)
    : m_mode(mode), m_key_kind(key_kind), m_key_length(key_length), m_block(block)
{
    m_tx.SetUp(key_length, key_kind);
    m_rx.SetUp(key_length, key_kind);
}

UlmexInterface::~UlmexInterface() = default;

// In CBC the first term is the random block and the second the padding, which is never 0. With
// 16-byte blocks a payload of 20 adds 16 + 12 = 28 bytes, and one of 32 adds 16 + 16 = 32.
uint32_t UlmexInterface::GetPadLength(uint32_t n) const
{
    switch (m_mode) {
    case kModeCbc:
        return m_block + (m_block - n % m_block);
    case kModeCfb:
        return m_block;
    default:
        return 0;
    }
}

void UlmexInterface::ClearKeyrings()
{
    m_tx.Clear();
    m_rx.Clear();
    // With the key gone the flag must fall too, or CTR mode would stay refused.
    m_static_key = false;
}

// The keys stay in the rings, so m_static_key is left as it is and CTR remains refused after a
// static key.
void UlmexInterface::InvalidateKeyrings()
{
    m_tx.Invalidate();
    m_rx.Invalidate();
}

int UlmexInterface::SetCipherModeByName(const char* name)
{
    for (int mode = 0; mode < 5; ++mode) {
        // A null name matches nothing and falls through to the unknown-mode error. On every
        // failure m_mode keeps its old value.
        if (!name || strcmp(name, kModeNames[mode]) != 0)
            continue;
        if (!SupportsMode(mode)) {
            m_error = string::Format("%s does not support the %s mode", GetName(), name);
            return 0;
        }
        // The static key sits in both rings, so two ends sharing it would both number packets from
        // 0 under one key. In CTR that repeats the key stream, and XORing two such packets cancels
        // it.
        if (mode == kModeCtr && m_static_key) {
            m_error = "a static key is never used in CTR mode";
            return 0;
        }
        m_mode = mode;
        return 1;
    }
    m_error = string::Format("unknown cipher mode %s", name ? name : "(none)");
    return 0;
}

const char* UlmexInterface::GetCipherModeName() const
{
    return m_mode >= 0 && m_mode < 5 ? kModeNames[m_mode] : "";
}

bool UlmexInterface::SetKeyWithChksum(const char* text)
{
    if (m_mode == kModeCtr) {
        m_error = "a static key is never used in CTR mode";
        return false;
    }
    size_t length = text ? strlen(text) : 0;
    uint32_t want = m_key_length + kChecksumBytes;
    uint8_t bytes[64];
    // The decoded size is checked before decoding, so only a text of exactly key plus checksum
    // reaches the 64-byte array: 36 bytes for a 32-byte key, 28 for a 24-byte one.
    if (length == 0 || Radix64DecodedSize(length) != want || want > sizeof bytes ||
        !Radix64Decode(bytes, text, sizeof bytes, length)) {
        m_error = "invalid key text";
        return false;
    }
    Sha1Context sha;
    uint8_t digest[kSha1Length];
    bool ok = Sha1Init(&sha) && Sha1Update(&sha, bytes, m_key_length) && Sha1Final(&sha, digest);
    // Only the first 4 bytes of the digest are compared, which catches a mistyped key.
    if (!ok || CRYPTO_memcmp(digest, bytes + m_key_length, kChecksumBytes) != 0) {
        m_error = "key checksum mismatch";
        OPENSSL_cleanse(bytes, sizeof bytes);
        return false;
    }
    std::unique_ptr<EncryptionKey> key(NewKey());
    ok = key->SetLength(m_key_length) && key->SetData(m_key_length, bytes);
    OPENSSL_cleanse(bytes, sizeof bytes);
    if (!ok) {
        m_error = "the key is not usable";
        return false;
    }
    // The key goes into copies of the rings first, so a refusal by either leaves both engine rings
    // as they were and never keyed differently.
    Keyring tx(m_tx);
    Keyring rx(m_rx);
    if (!tx.SetSlot(0, *key) || !rx.SetSlot(0, *key) || !tx.SetActiveIndex(0) ||
        !rx.SetActiveIndex(0)) {
        m_error = "the key is not usable";
        return false;
    }
    m_tx = tx;
    m_rx = rx;
    m_static_key = true;
    return true;
}

bool UlmexInterface::InitKeyring(Keyring* ring)
{
    if (!ring)
        return false;
    // A ring with an active key counts as initialised and is left alone, so a repeated call does
    // not replace keys in use.
    if (ring->GetActiveIndex() >= 0)
        return true;
    string error;
    if (!ring->Generate(error)) {
        m_error = error;
        return false;
    }
    return true;
}

bool UlmexInterface::RolloverKeyring(Keyring* ring)
{
    string error;
    if (!ring || !ring->Rollover(error)) {
        m_error = ring ? error : string("no key ring");
        return false;
    }
    return true;
}

// ---- modes ----

bool UlmexInterface::EncryptCbcBlocks(const CipherSchedule& cipher, const uint8_t* iv,
                                      uint8_t* data, uint32_t n)
{
    uint32_t b = UsableBlock(cipher);
    if (b == 0 || n % b != 0)
        return false;
    if (cipher.HasCbc())
        return cipher.Cbc(true, iv, data, n);
    // Each block is chained to the cipher text just written before it, so this direction must go
    // block by block. A length of 0 skips the loop and succeeds.
    const uint8_t* previous = iv;
    for (uint32_t at = 0; at < n; at += b) {
        Xor(data + at, previous, b);
        if (!cipher.Encrypt(data + at, data + at, b))
            return false;
        previous = data + at;
    }
    return true;
}

bool UlmexInterface::DecryptCbcBlocks(const CipherSchedule& cipher, const uint8_t* iv,
                                      uint8_t* data, uint32_t n)
{
    uint32_t b = UsableBlock(cipher);
    if (b == 0 || n % b != 0)
        return false;
    // An empty buffer must leave here, because n - b below would wrap around.
    if (n == 0)
        return true;
    if (cipher.HasCbc())
        return cipher.Cbc(false, iv, data, n);
    // Every block is deciphered at once; the chaining uses the cipher text kept aside.
    Scratch chain(n);
    // The chain is the IV followed by all cipher blocks but the last. It must be copied before the
    // decryption overwrites the data: for 32 bytes and 16-byte blocks it holds the IV and the
    // first cipher block.
    memcpy(chain.Get(), iv, b);
    memcpy(chain.Get() + b, data, n - b);
    if (!cipher.Decrypt(data, data, n))
        return false;
    Xor(data, chain.Get(), n);
    return true;
}

bool UlmexInterface::EncryptCfb(const CipherSchedule& cipher, const uint8_t* iv, uint8_t* data,
                                uint32_t n)
{
    uint32_t b = UsableBlock(cipher);
    if (b == 0)
        return false;
    uint8_t stream[kMaxBlock];
    const uint8_t* previous = iv;
    for (uint32_t at = 0; at < n; at += b) {
        if (!cipher.Encrypt(previous, stream, b))
            return false;
        // The last block may be short: with n = 20 and 16-byte blocks the second pass takes 4
        // bytes. The loop then ends, so a short block is never used as the next cipher input.
        uint32_t take = n - at < b ? n - at : b;
        Xor(data + at, stream, take);
        previous = data + at;
    }
    OPENSSL_cleanse(stream, sizeof stream);
    return true;
}

bool UlmexInterface::DecryptCfb(const CipherSchedule& cipher, const uint8_t* iv, uint8_t* data,
                                uint32_t n)
{
    uint32_t b = UsableBlock(cipher);
    if (b == 0)
        return false;
    if (n == 0)
        return true;
    // The key stream is the encryption of the IV and each cipher block but the last: all at
    // once.
    uint32_t blocks = (n + b - 1) / b;
    // The stream is rounded up to whole blocks because the cipher takes nothing less. For n = 20
    // and 16-byte blocks it is 32 bytes, the IV and the first cipher block, of which 20 are XORed.
    Scratch stream(blocks * b);
    memcpy(stream.Get(), iv, b);
    // The cipher text is copied before the XOR turns it into plain text in the same buffer.
    memcpy(stream.Get() + b, data, (blocks - 1) * b);
    return XorEncryptedStream(cipher, stream, data, n);
}

bool UlmexInterface::CryptCtr(const CipherSchedule& cipher, const uint8_t* counter, uint8_t* data,
                              uint32_t n)
{
    uint32_t b = UsableBlock(cipher);
    if (b == 0)
        return false;
    if (n == 0)
        return true;
    if (cipher.HasCtr())
        return cipher.Ctr(counter, data, n);
    uint32_t blocks = (n + b - 1) / b;
    Scratch stream(blocks * b);
    uint8_t block[kMaxBlock];
    memcpy(block, counter, b);
    // The counter blocks are laid out first, starting with the caller's counter itself, and
    // enciphered together afterwards.
    for (uint32_t i = 0; i < blocks; ++i) {
        memcpy(stream.Get() + i * b, block, b);
        Increment(block, b);
    }
    return XorEncryptedStream(cipher, stream, data, n);
}

bool UlmexInterface::RunCbc(const CipherSchedule* cipher, const EncryptionKey& iv, uint8_t* data,
                            uint32_t n, bool encrypt, const char* operation)
{
    // The error text is left alone here, so the reason the caller recorded when it found no usable
    // cipher survives.
    if (!cipher)
        return false;
    bool ok = encrypt ? EncryptCbcBlocks(*cipher, iv.GetData(), data, n)
                      : DecryptCbcBlocks(*cipher, iv.GetData(), data, n);
    if (!ok)
        m_error =
            string::Format("Invalid buffer length %d passed to %s", static_cast<int>(n), operation);
    return ok;
}

// ---- packets ----

bool UlmexInterface::EncryptPacket(MssgBuf* buf, int slot)
{
    if (!buf) {
        m_error = "no buffer";
        return false;
    }
    // ECB and OFB can be named but have no packet form, so they stop here before a key is looked
    // up.
    if (m_mode != kModeCbc && m_mode != kModeCfb && m_mode != kModeCtr) {
        m_error = string::Format("cannot encrypt in %s mode", GetCipherModeName());
        return false;
    }
    // An unusable slot is replaced by the active one, and the replacement is what the header
    // carries. Validity is tested again because the ring may have no active key (-1).
    if (!m_tx.IsValid(slot))
        slot = m_tx.GetActiveIndex();
    const EncryptionKey* key = m_tx.IsValid(slot) ? m_tx.GetKey(slot) : nullptr;
    if (!key || !key->Schedule() || !key->Schedule()->IsReady()) {
        m_error = "no valid transmit key";
        return false;
    }
    uint32_t n = buf->m_length;
    uint32_t header = m_mode == kModeCtr ? kCtrHeader : kShortHeader;
    uint32_t prefix = m_mode == kModeCtr ? 0 : m_block;
    // Padding is 1 to a whole block. An AES payload of 100 gets 12 bytes, so the enciphered part
    // is 16 + 100 + 12 = 128, or 8 blocks, and the packet is 130 with its header.
    uint32_t pad = m_mode == kModeCbc ? m_block - n % m_block : 0;
    // The sum is taken in 64 bits so that a huge length cannot wrap and pass the check.
    uint64_t total = static_cast<uint64_t>(header) + prefix + n + pad;
    if (total > MssgBuf::kDataSize) {
        m_error = string::Format("packet of %u bytes does not fit when encrypted", n);
        return false;
    }
    uint32_t packet_number = 0;
    // The number is drawn only after the size check, so a packet that does not fit uses none up.
    // Each number serves one packet per key, since a repeat would repeat the key stream.
    if (m_mode == kModeCtr && !m_tx.NextPacketNumber(slot, &packet_number)) {
        m_error = string::Format("the packet numbers of key %d are used up", slot);
        return false;
    }
    uint8_t random_block[kMaxBlock];
    // Random bytes are fetched before the buffer is touched, so a generator failure leaves the
    // packet unchanged.
    if (prefix && !GetBufferedRandomBytes(random_block, prefix)) {
        m_error = "random generator failure";
        return false;
    }
    // Room for header and first block in front, padding behind: the data moves when the
    // headroom is short.
    if (buf->m_offset < header + prefix || buf->Tailroom() < pad) {
        // Source and target may overlap, hence memmove. Placing the payload right behind the room
        // for header and random block leaves enough space for the padding, as the total was
        // checked against kDataSize.
        memmove(buf->m_data + header + prefix, buf->Data(), n);
        buf->m_offset = header + prefix;
    }
    if (pad)
        memset(buf->AddTrailer(pad), static_cast<int>(pad), pad);
    uint8_t* body = buf->InsertHeader(prefix);
    if (prefix)
        memcpy(body, random_block, prefix);
    uint32_t body_length = buf->m_length;
    // The IV can be constant because the random first block is enciphered ahead of the payload and
    // changes everything chained after it.
    uint8_t zero_iv[kMaxBlock] = {};
    bool ok;
    if (m_mode == kModeCbc) {
        ok = EncryptCbcBlocks(*key->Schedule(), zero_iv, body, body_length);
    } else if (m_mode == kModeCfb) {
        ok = EncryptCfb(*key->Schedule(), zero_iv, body, body_length);
    } else {
        // Bytes 8 to 11 hold the packet number and 12 to 15 a block count from 1. A 32-bit length
        // is at most 2^28 blocks of 16 bytes, so the count never carries into the packet number.
        uint8_t counter[kMaxBlock] = {};
        StoreBe32(counter + 8, packet_number);
        StoreBe32(counter + 12, 1);
        ok = CryptCtr(*key->Schedule(), counter, body, body_length);
    }
    OPENSSL_cleanse(random_block, sizeof random_block);
    // The header goes on after the cipher has run and so travels in clear; the receiver needs it
    // to find the key.
    uint8_t* head = buf->InsertHeader(header);
    // The slot fills the low two bits and the mode the bits above: CBC with slot 2 gives 0x86, CTR
    // with slot 1 gives 0x91.
    head[0] = static_cast<uint8_t>(kHeaderMark | (m_mode << 2) | slot);
    if (m_mode == kModeCtr)
        StoreBe32(head + 1, packet_number);
    else
        head[1] = static_cast<uint8_t>(pad);
    if (!ok)
        m_error = "cipher failure";
    return ok;
}

int UlmexInterface::DecryptPacket(MssgBuf* buf)
{
    // Two bytes are enough to read the mark, mode and pad count; the longer CTR header is checked
    // below, before its packet number is read.
    if (!buf || buf->m_length < kShortHeader)
        return kBadHeader;
    const uint8_t* head = buf->Data();
    uint32_t header = m_mode == kModeCtr ? kCtrHeader : kShortHeader;
    // The mode must match the engine's own setting; the packet cannot choose another. An engine in
    // CBC answers 0x91, a CTR packet, with kBadHeader.
    if (!(head[0] & kHeaderMark) || ((head[0] >> 2) & 0x1f) != static_cast<uint32_t>(m_mode) ||
        buf->m_length < header || (m_mode == kModeCfb && head[1] != 0))
        return kBadHeader;
    if (m_mode != kModeCbc && m_mode != kModeCfb && m_mode != kModeCtr)
        return kBadHeader;
    int slot = head[0] & 3;
    // There is no fallback to the active key here, unlike sending: the named slot must be valid,
    // else kNoKey.
    const EncryptionKey* key = m_rx.IsValid(slot) ? m_rx.GetKey(slot) : nullptr;
    if (!key || !key->Schedule() || !key->Schedule()->IsReady())
        return kNoKey;
    uint8_t* body = buf->Data() + header;
    uint32_t n = buf->m_length - header;
    uint8_t zero_iv[kMaxBlock] = {};
    if (m_mode == kModeCtr) {
        uint8_t counter[kMaxBlock] = {};
        // The four number bytes are copied as they stand, already big-endian, which rebuilds the
        // sender's counter block.
        memcpy(counter + 8, head + 1, 4);
        StoreBe32(counter + 12, 1);
        if (!CryptCtr(*key->Schedule(), counter, body, n))
            return kDecryptFailed;
        buf->RemoveHeader(header);
        return kDecrypted;
    }
    if (m_mode == kModeCfb) {
        // At least the random block must be present; exactly one block means an empty payload.
        if (n < m_block || !DecryptCfb(*key->Schedule(), zero_iv, body, n))
            return kDecryptFailed;
        buf->RemoveHeader(header + m_block);
        return kDecrypted;
    }
    uint32_t pad = head[1];
    // The smallest packet is the random block plus one block holding padding. With the pad at most
    // one block, the check below stays clear of the random block.
    if (n < 2 * m_block || n % m_block != 0 || pad < 1 || pad > m_block)
        return kDecryptFailed;
    if (!DecryptCbcBlocks(*key->Schedule(), zero_iv, body, n))
        return kDecryptFailed;
    // Differences are gathered over the whole padding instead of stopping at the first, so the
    // loop's length does not depend on which byte is wrong.
    uint8_t bad = 0;
    for (uint32_t i = 0; i < pad; ++i)
        bad |= static_cast<uint8_t>(body[n - 1 - i] ^ pad);
    if (bad)
        return kDecryptFailed;
    buf->RemoveHeader(header + m_block);
    buf->m_length -= pad;
    return kDecrypted;
}

// ---- factory ----

UlmexInterface* CreateUlmexEngineByName(const char* name, Group*, const char* mode, string& error)
{
    // The smart pointer frees the engine on each error return below; only release at the end hands
    // it to the caller.
    std::unique_ptr<UlmexInterface> engine;
    const char* wanted = name ? name : "";
    if (strcmp(wanted, "AES") == 0 || strcmp(wanted, "AES_SW") == 0) {
        engine.reset(new UlmexOsslAes());
    } else if (strcmp(wanted, "3DES") == 0 || strcmp(wanted, "3DES_SW") == 0) {
        // "3DES" would take the accelerator first; it is never available here.
        engine.reset(new Ulmex3DesOpenssl());
    } else if (strcmp(wanted, "3DES_HIFN") == 0) {
        error = "engine 3DES_HIFN is not available";
        return nullptr;
    } else {
        error = string::Format("unknown cipher engine %s", wanted);
        return nullptr;
    }
    // The mode is set before Open, so an unsupported one is refused without starting the engine. A
    // null or empty mode keeps the one the engine was constructed with.
    if (mode && *mode && engine->SetCipherModeByName(mode) != 1) {
        error = engine->GetLastError();
        return nullptr;
    }
    if (!engine->Open()) {
        error = engine->GetLastError();
        return nullptr;
    }
    return engine.release();
}

int SymAlgorithmOf(const UlmexInterface* engine)
{
    if (!engine)
        return -1;
    // The cipher name is compared, not the engine name, so the number depends on cipher and mode
    // alone.
    const char* cipher = engine->GetCipherName();
    int mode = engine->GetCipherMode();
    if (strcmp(cipher, "AES") == 0) {
        if (mode == UlmexInterface::kModeCbc)
            return 507;
        if (mode == UlmexInterface::kModeCfb)
            return 508;
        if (mode == UlmexInterface::kModeCtr)
            return 509;
        return -1;
    }
    if (strcmp(cipher, "3DES") == 0 && mode == UlmexInterface::kModeCbc)
        return 500;
    return -1;
}

}  // namespace Corvane
