// Key material held as bytes. An EncryptionKey owns a heap array of exactly its length and
// overwrites it with zeros (OPENSSL_cleanse) before it lets go of it: on every resize to
// another length and on destruction. The kinds:
//
//   0  EncryptionKey        plain bytes
//   1  StaticEncryptionKey  bytes that the caller owns (IVs, counter blocks); never wiped
//   8  SAESeKey             an AES-256 key with its encryption and decryption schedules
//   9  TripleDesKey         a 24-byte 3DES key (odd parity, no weak DES key) with schedules
//
// The schedules of the cipher kinds are crypto-library cipher contexts keyed once per change
// of the bytes (SetData, Assign, a decoded Xdr), never per use; the packet engines run their
// modes over the block operations of CipherSchedule, or over its whole-packet CTR and CBC
// contexts (keyed at the same time) where the cipher has them.
//
// XDR form: a 4-byte unsigned length, then exactly that many raw bytes, no filling. A decoded
// length of 0 leaves the key as it was; a length beyond the bytes left fails before any
// resize.
//
// Keys belong to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/Dlist.h"

class CXDR;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_cipher_st EVP_CIPHER;

namespace Corvane {

class Writable;

// A block cipher keyed in both directions, in ECB form: whole blocks in, whole blocks out.
class CipherSchedule {
public:
    CipherSchedule() = default;
    ~CipherSchedule();
    CipherSchedule(const CipherSchedule&) = delete;
    CipherSchedule& operator=(const CipherSchedule&) = delete;

    // Keys both directions from the bytes; false (and not ready) when the library refuses.
    bool Key(const EVP_CIPHER* cipher, const uint8_t* key);
    // Forgets both schedules; the library wipes them.
    void Clear();
    bool IsReady() const { return m_ready; }
    size_t BlockSize() const { return m_block; }
    // n is a multiple of the block size; in and out may be the same. False when not ready.
    bool Encrypt(const uint8_t* in, uint8_t* out, size_t n) const;
    bool Decrypt(const uint8_t* in, uint8_t* out, size_t n) const;

    // Whole-packet modes in place, in one library call after the IV is set: CTR with a
    // 128-bit big-endian counter that starts at the counter block (AES), CBC over whole blocks
    // (AES and 3DES). HasCtr/HasCbc say whether the cipher has the context; the calls are
    // false without one, or when not ready.
    bool HasCtr() const { return m_ready && m_ctr; }
    bool HasCbc() const { return m_ready && m_cbc_encrypt && m_cbc_decrypt; }
    bool Ctr(const uint8_t* counter, uint8_t* data, size_t n) const;
    bool Cbc(bool encrypt, const uint8_t* iv, uint8_t* data, size_t n) const;

private:
    EVP_CIPHER_CTX* m_encrypt = nullptr;
    EVP_CIPHER_CTX* m_decrypt = nullptr;
    EVP_CIPHER_CTX* m_ctr = nullptr;
    EVP_CIPHER_CTX* m_cbc_encrypt = nullptr;
    EVP_CIPHER_CTX* m_cbc_decrypt = nullptr;
    size_t m_block = 0;
    bool m_ready = false;
};

class EncryptionKey {
public:
    enum Kind { kPlainKey = 0, kStaticKey = 1, kAesKey = 8, kTripleDesKey = 9 };

    EncryptionKey() = default;
    EncryptionKey(const EncryptionKey& other);
    EncryptionKey& operator=(const EncryptionKey&) = delete;  // Assign says whether it worked
    virtual ~EncryptionKey();

    virtual int GetKeyType() const { return kPlainKey; }
    // Resizes to n bytes: the same length keeps the bytes; another one wipes and releases
    // them and allocates n new ones (uninitialised). False, with length 0, when memory fails.
    virtual bool SetLength(uint32_t n);
    // Copies n bytes in; false, changing nothing, when n is not the length.
    virtual bool SetData(uint32_t n, const void* bytes);
    virtual bool Xdr(CXDR* xdr);
    virtual uint8_t* GetData() { return m_data; }
    virtual const uint8_t* GetData() const { return m_data; }
    virtual uint32_t GetLength() const { return m_length; }
    // The same length and bytes (compared in constant time).
    virtual bool Equals(const EncryptionKey& other) const;
    // Takes the other's length and bytes.
    virtual bool Assign(const EncryptionKey& other);
    // Overwrites the bytes with zeros and keeps the length.
    virtual void Zero();
    // Whether the key lives in a device rather than in memory: no key kind here does.
    virtual bool IsHardwareKey() const { return false; }
    // The keyed block cipher of the cipher kinds, else null.
    virtual const CipherSchedule* Schedule() const { return nullptr; }

    // This key becomes the first n bytes of the parts, in list order; false when they hold
    // fewer than n bytes.
    bool FromBuffers(uint32_t n, const Dlist<EncryptionKey*>& parts);
    // "EncryptionKey: length %u data:\n", a hex dump of the bytes, "\n". Shows the secret:
    // for callers that check the session's right to see it.
    void Dump(Writable* out) const;

protected:
    // Wipes and releases the bytes; length 0.
    void Release();

    uint32_t m_length = 0;
    uint8_t* m_data = nullptr;
};

// Bytes owned by the caller (an IV, a counter block): the key reads and writes them in place
// and never wipes or frees them. Its length is fixed at construction.
class StaticEncryptionKey : public EncryptionKey {
public:
    StaticEncryptionKey(void* bytes, uint32_t count);
    ~StaticEncryptionKey() override;
    int GetKeyType() const override { return kStaticKey; }
    // Only the length it has.
    bool SetLength(uint32_t n) override;
    bool Assign(const EncryptionKey& other) override;
    // The caller's bytes are the caller's to wipe: nothing happens.
    void Zero() override {}
};

// A 32-byte AES-256 key with its two schedules.
class SAESeKey : public EncryptionKey {
public:
    SAESeKey() = default;
    SAESeKey(const SAESeKey& other);
    ~SAESeKey() override;
    int GetKeyType() const override { return kAesKey; }
    bool SetData(uint32_t n, const void* bytes) override;
    bool Xdr(CXDR* xdr) override;
    bool Assign(const EncryptionKey& other) override;
    void Zero() override;
    const CipherSchedule* Schedule() const override { return &m_schedule; }
    // Keys both schedules from the bytes: false for a length other than 32.
    bool RebuildSchedules();

private:
    CipherSchedule m_schedule;
};

// A 24-byte 3DES key (three DES keys). Bytes with a byte of even parity or holding a weak or
// semi-weak DES key are refused.
class TripleDesKey : public EncryptionKey {
public:
    static const uint32_t kLength = 24;

    TripleDesKey() = default;
    TripleDesKey(const TripleDesKey& other);
    ~TripleDesKey() override;
    int GetKeyType() const override { return kTripleDesKey; }
    bool SetData(uint32_t n, const void* bytes) override;
    bool Xdr(CXDR* xdr) override;
    bool Assign(const EncryptionKey& other) override;
    void Zero() override;
    const CipherSchedule* Schedule() const override { return &m_schedule; }

    // True when the 24 bytes have odd parity everywhere and no part is a weak key.
    static bool IsAcceptable(const uint8_t* bytes);
    // Sets each byte's low bit so that the byte has odd parity.
    static void SetOddParity(uint8_t* bytes, size_t n);

private:
    bool Rebuild();
    CipherSchedule m_schedule;
};

// One entry of a key-roll command: the slot index, whether the slot carries a key, the key.
struct KeyRollCommand {
    int32_t m_index = 0;
    bool m_present = false;
    EncryptionKey m_key;

    KeyRollCommand() = default;
    KeyRollCommand(const KeyRollCommand& other);
    KeyRollCommand& operator=(const KeyRollCommand& other);
    // Stores index and present; with present the key becomes the n bytes (false when the
    // resize fails), without it the key stays as it was.
    bool Set(int32_t index, bool present, const void* bytes, uint32_t n);
};

}  // namespace Corvane
