/*
 * Holds the parts of the key interface that do not depend on the implementation: the test that a
 * key pair fits together, the encryption of a key object in place, and the names of states and
 * algorithms. The first two are built on the virtual block operations and GetBlockSize, so they
 * work with any derived class. The symmetric name functions share one table.
 */
#include "pki/AsymIf.h"

#include <cstring>
#include <new>
#include <openssl/crypto.h>

#include "crypto/core/EncryptionKey.h"

namespace Corvane {

namespace {

const int kPatternSize = 256;

// The pattern of the consistency check: any fixed bytes serve.
void FillPattern(uint8_t* pattern)
{
    for (int i = 0; i < kPatternSize; ++i)
        pattern[i] = static_cast<uint8_t>(0xA5 ^ (i * 7));
}

}  // namespace

AsymIf::~AsymIf() = default;

string AsymIf::GetLastError() const
{
    return string("AsymIf::GetLastError()");
}

bool AsymIf::PairwiseConsistencyCheck()
{
    int n = GetBlockSize();
    // Padding takes 11 bytes, so a smaller block has no room for data; a larger one would overrun
    // the two local buffers. At 256 bytes the test text is 245 bytes long.
    if (n <= 11 || n > kPatternSize)
        return false;
    uint8_t pattern[kPatternSize];
    uint8_t cipher[kPatternSize];
    FillPattern(pattern);
    bool raw = m_raw_mode;
    m_raw_mode = false;
    int encrypted = PublicEncrypt(n - 11, pattern, cipher);
    m_raw_mode = raw;
    if (encrypted != n || memcmp(cipher, pattern, static_cast<size_t>(n - 11)) == 0)
        return false;
    m_raw_mode = false;
    int decrypted = PrivateDecrypt(n, cipher, cipher);
    m_raw_mode = raw;
    return decrypted == n - 11 && memcmp(cipher, pattern, static_cast<size_t>(n - 11)) == 0;
}

bool AsymIf::CryptKey(EncryptionKey& key, bool encrypt)
{
    int block = GetBlockSize();
    if (block <= 0)
        return false;
    uint8_t* scratch = new (std::nothrow) uint8_t[block];
    if (!scratch)
        return false;
    int n = encrypt ? PublicEncrypt(static_cast<int>(key.GetLength()), key.GetData(), scratch)
                    : PrivateDecrypt(static_cast<int>(key.GetLength()), key.GetData(), scratch);
    // The sign is tested first, so that -1 is not cast to a huge length. Until here the result
    // sits in scratch, so a failed operation leaves the key object as it was.
    bool ok = n >= 0 && key.SetLength(static_cast<uint32_t>(n)) &&
              key.SetData(static_cast<uint32_t>(n), scratch);
    // After a decryption scratch holds the plain key. OPENSSL_cleanse is used since a compiler may
    // drop a memset just before the delete.
    OPENSSL_cleanse(scratch, static_cast<size_t>(block));
    delete[] scratch;
    return ok;
}

string AsymIf::StatusName(int status)
{
    switch (status) {
    case kNoKeys:
        return string("STATUS_NOKEYS");
    case kPublicKey:
        return string("STATUS_PUBKEY");
    case kKeyPair:
        return string("STATUS_KEYPAIR");
    case kGenerating:
        return string("STATUS_GENERATING");
    default:
        return string("invalid status");
    }
}

string AsymIf::AlgorithmName(int algorithm)
{
    return string(algorithm == kRsa ? "RSA" : "error");
}

namespace {

struct SymAlgorithm {
    int number;
    const char* name;
    const char* cipher;
    const char* mode;
};
// These numbers are separate from the asymmetric ones: 500 is 3DES-CBC here but RSA in
// AlgorithmName.
const SymAlgorithm kSymAlgorithms[] = {{500, "ALG_3DES_CBC", "3DES", "CBC"},
                                       {507, "ALG_AES_CBC", "AES", "CBC"},
                                       {508, "ALG_AES_CFB", "AES", "CFB"},
                                       {509, "ALG_AES_CTR", "AES", "CTR"}};

const SymAlgorithm* FindSym(int algorithm)
{
    for (const SymAlgorithm& entry : kSymAlgorithms)
        if (entry.number == algorithm)
            return &entry;
    return nullptr;
}

}  // namespace

string SymAlgorithmName(int algorithm)
{
    const SymAlgorithm* entry = FindSym(algorithm);
    return string(entry ? entry->name : "error");
}

string SymCipherName(int algorithm)
{
    const SymAlgorithm* entry = FindSym(algorithm);
    return string(entry ? entry->cipher : "error");
}

string SymCipherModeName(int algorithm)
{
    const SymAlgorithm* entry = FindSym(algorithm);
    return string(entry ? entry->mode : "error");
}

}  // namespace Corvane
