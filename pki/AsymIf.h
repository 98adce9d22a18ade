// AsymIf: the program's one interface to an asymmetric key - nothing, a public key or a key
// pair - that encrypts, decrypts, signs and verifies single blocks. RsaIf (pki/RsaIf.h) is
// its implementation. Keys cross the interface in the byte form of pki/RsaKeyBytes.h.
//
// Padding: PKCS#1 v1.5, block type 2 for encryption with the public key and type 1 for
// encryption with the private key (signing); the decryptions check their type. The largest
// plain block is the modulus size less 11. Raw mode (m_raw_mode, set by its owner) changes
// PublicEncrypt (no padding: the input is one whole block), PrivateDecrypt (no padding check;
// the whole block comes back) and GetMaxPlainSize (the block size), nothing else.
//
// Failures are a false or -1 result with the reason in GetLastError; nothing is printed.
#pragma once

#include <cstdint>

#include "runtime/String.h"

namespace Corvane {

class EncryptionKey;

class AsymIf {
public:
    enum Status { kNoKeys = 0, kPublicKey = 1, kKeyPair = 2, kGenerating = 3 };
    static const int kRsa = 500;

    AsymIf() = default;
    virtual ~AsymIf();
    AsymIf(const AsymIf&) = delete;
    AsymIf& operator=(const AsymIf&) = delete;

    virtual bool GenerateKey(int bits) = 0;
    virtual bool GenerateKeyInThread(int bits) = 0;
    virtual bool CancelKeyGeneration() = 0;
    virtual int GetStatus() = 0;
    virtual bool ExportPublicKey(EncryptionKey& out) = 0;
    virtual bool ImportPublicKey(const EncryptionKey& bytes) = 0;
    virtual bool ExportPrivateKey(EncryptionKey& out) = 0;
    virtual bool ImportPrivateKey(const EncryptionKey& bytes) = 0;
    virtual int GetAlgorithm() const = 0;
    // The modulus size in bytes; 0 without a key.
    virtual int GetBlockSize() const = 0;
    virtual int GetMaxPlainSize() const = 0;
    virtual bool LoadErrorStrings() = 0;
    virtual void ClearKeys() = 0;
    // Encrypts the first n - 11 bytes of a fixed 256-byte pattern with the public key and
    // decrypts them with the private key, raw mode off meanwhile; true when they come back and
    // the cipher text differs from them. Moduli above 2048 bits fail.
    virtual bool PairwiseConsistencyCheck();
    // Block operations: input and output may be the same buffer, which must hold one block.
    // Each returns the bytes written or -1.
    virtual int PublicEncrypt(int length, const uint8_t* in, uint8_t* out) = 0;
    virtual int PrivateDecrypt(int length, const uint8_t* in, uint8_t* out) = 0;
    virtual int PrivateEncrypt(int length, const uint8_t* in, uint8_t* out) = 0;
    virtual int PublicDecrypt(int length, const uint8_t* in, uint8_t* out) = 0;
    virtual string GetLastError() const;

    // Replaces the key object's bytes by their encryption under the public key (encrypt set)
    // or their decryption under the private key.
    bool CryptKey(EncryptionKey& key, bool encrypt);

    static string StatusName(int status);
    static string AlgorithmName(int algorithm);  // 500 "RSA", else "error"

    bool m_raw_mode = false;
};

// Symmetric algorithm numbers: 500 3DES-CBC, 507 AES-CBC, 508 AES-CFB, 509 AES-CTR; any
// other number gives "error".
string SymAlgorithmName(int algorithm);   // "ALG_3DES_CBC", "ALG_AES_CBC", ...
string SymCipherName(int algorithm);      // "3DES", "AES"
string SymCipherModeName(int algorithm);  // "CBC", "CFB", "CTR"

}  // namespace Corvane
