// UlmexInterface: the packet cipher engine of the link encryption. An engine holds a cipher
// mode, a transmit and a receive key ring (crypto/Keyring.h) of its key kind, and encrypts
// and decrypts packets in place in their MssgBuf.
//
// Packet form (B is the cipher's block: 16 for AES, 8 for 3DES):
//   byte 0    0x80 | mode << 2 | key slot
//   CBC       byte 1 the pad count p; then, under a zero IV, a random block of B bytes,
//             the payload and p bytes of value p (1 to B)
//   CFB       byte 1 zero; then, under a zero IV, a random block of 16 bytes and the payload
//   CTR       bytes 1-4 the packet number, big-endian; then the payload under the counter
//             block of 8 zero bytes, the packet number and 00 00 00 01
// Each transmit key numbers its CTR packets from 0 and stops after 2^32 of them; a static
// key (SetKeyWithChksum) is never used in CTR. CBC and CFB need no IV of their own: the
// random first block does that work, and the receiver drops it.
//
// Engines: "AES_SW" (AES-256: CBC, CFB, CTR) and "3DES_OPENSSL" (CBC), both over the crypto
// library; "3DES_HIFN" (a 3DES accelerator device) is never available here.
//
// An engine belongs to one thread.
#pragma once

#include <cstdint>

#include "crypto/Keyring.h"
#include "runtime/String.h"

namespace Corvane {

class CipherSchedule;
class EncryptionKey;
class Group;
struct MssgBuf;

class UlmexInterface {
public:
    enum Mode { kModeEcb = 0, kModeCbc = 1, kModeCfb = 2, kModeOfb = 3, kModeCtr = 4 };
    // DecryptPacket's results.
    enum DecryptResult { kDecrypted = 0, kNoKey = 1, kBadHeader = 2, kDecryptFailed = 3 };
    static const int kActiveTxKey = -1;

    virtual ~UlmexInterface();

    virtual const char* GetName() const = 0;
    virtual const char* GetCipherName() const = 0;
    // Bytes added to a payload of n bytes besides the header: B + (B - n mod B) in CBC,
    // 16 in CFB, 0 in CTR.
    virtual uint32_t GetPadLength(uint32_t n) const;
    // A new, empty key of the engine's kind (the caller owns it).
    virtual EncryptionKey* NewKey() const = 0;
    virtual string GetLastError() const { return m_error; }
    // Both rings cleared (keys zeroed).
    virtual void ClearKeyrings();
    // Checks that the engine can work; false with the last error.
    virtual bool Open() = 0;

    // Encrypts the buffer's data in place with the slot's key, or with the active transmit
    // key when the slot is outside 0 to 3 or holds no valid key. False, the buffer as it
    // was, without a valid key, when the result would not fit the buffer, or when the key's
    // CTR packet numbers are used up.
    bool EncryptPacket(MssgBuf* buf, int slot);
    // Decrypts in place and strips header and padding; DecryptResult.
    int DecryptPacket(MssgBuf* buf);

    // 1 when the engine supports the mode named ("ECB", "CBC", "CFB", "OFB", "CTR"), else 0.
    int SetCipherModeByName(const char* name);
    const char* GetCipherModeName() const;
    int GetCipherMode() const { return m_mode; }
    // The radix-64 text of the key bytes followed by the first 4 bytes of their SHA-1
    // becomes slot 0 of both rings, active 0. Refused in CTR mode.
    bool SetKeyWithChksum(const char* text);
    // Slots 0 and 1 get new keys, active 0, when the ring has no active key.
    bool InitKeyring(Keyring* ring);
    // Keyring::Rollover.
    bool RolloverKeyring(Keyring* ring);
    // Every slot of both rings invalid, both active indices -1; keys kept.
    void InvalidateKeyrings();

    Keyring& GetTxKeyring() { return m_tx; }
    Keyring& GetRxKeyring() { return m_rx; }
    uint32_t GetKeyLength() const { return m_key_length; }
    uint32_t GetBlockSize() const { return m_block; }

    // Modes over a keyed block cipher, in place. iv is one block (the CTR counter block).
    static bool EncryptCbcBlocks(const CipherSchedule& cipher, const uint8_t* iv, uint8_t* data,
                                 uint32_t n);
    static bool DecryptCbcBlocks(const CipherSchedule& cipher, const uint8_t* iv, uint8_t* data,
                                 uint32_t n);
    static bool EncryptCfb(const CipherSchedule& cipher, const uint8_t* iv, uint8_t* data,
                           uint32_t n);
    static bool DecryptCfb(const CipherSchedule& cipher, const uint8_t* iv, uint8_t* data,
                           uint32_t n);
    static bool CryptCtr(const CipherSchedule& cipher, const uint8_t* counter, uint8_t* data,
                         uint32_t n);

protected:
    UlmexInterface(int mode, int key_kind, uint32_t key_length, uint32_t block);
    // True for the modes the engine supports.
    virtual bool SupportsMode(int mode) const = 0;
    // CBC in either direction for the engines' block operations: false without a cipher, and
    // "Invalid buffer length %d passed to <operation>" for a length of no whole blocks.
    bool RunCbc(const CipherSchedule* cipher, const EncryptionKey& iv, uint8_t* data, uint32_t n,
                bool encrypt, const char* operation);

    int m_mode;
    int m_key_kind;
    uint32_t m_key_length;
    uint32_t m_block;
    bool m_static_key = false;
    string m_error;
    Keyring m_tx;
    Keyring m_rx;
};

// The engine of that name: "AES" (the first available AES engine, "AES_SW"), "3DES" (the
// first available of "3DES_HIFN" and "3DES_SW"), or "AES_SW", "3DES_HIFN", "3DES_SW"; in the
// mode named (null or empty: CBC), opened. Null with the error text otherwise.
UlmexInterface* CreateUlmexEngineByName(const char* name, Group* options, const char* mode,
                                        string& error);

// The symmetric algorithm number of an engine: AES in CBC 507, CFB 508, CTR 509; 3DES in
// CBC 500; -1 for no engine or anything else.
int SymAlgorithmOf(const UlmexInterface* engine);

}  // namespace Corvane
