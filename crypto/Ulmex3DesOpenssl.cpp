/*
 * Supplies the 3DES key kind, sizes and start-up check to the packet engine base, which does the
 * chaining. The two CBC calls pass their key and IV through Usable, and RunCbc turns a null
 * schedule into false, leaving the error text that Usable set.
 */
#include "crypto/Ulmex3DesOpenssl.h"

namespace Corvane {

namespace {
const uint32_t kBlock = 8;
}

Ulmex3DesOpenssl::Ulmex3DesOpenssl()
    : UlmexInterface(kModeCbc, EncryptionKey::kTripleDesKey, TripleDesKey::kLength, kBlock)
{}

Ulmex3DesOpenssl::~Ulmex3DesOpenssl()
{
    ClearKeyrings();
}

bool Ulmex3DesOpenssl::Open()
{
    TripleDesKey probe;
    uint8_t bytes[TripleDesKey::kLength];
    // The bytes climb from 0x10 to 0x55, so the three 8-byte parts of the key differ; parity is
    // then set before SetData sees them.
    for (uint32_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<uint8_t>(0x10 + 3 * i);
    TripleDesKey::SetOddParity(bytes, sizeof bytes);
    uint8_t block[kBlock] = {};
    // The order matters: the schedule is dereferenced only after the key has accepted its length
    // and data.
    if (!probe.SetLength(TripleDesKey::kLength) || !probe.SetData(TripleDesKey::kLength, bytes) ||
        !probe.Schedule()->Encrypt(block, block, kBlock)) {
        m_error = "3DES is not available from the crypto library";
        return false;
    }
    return true;
}

const CipherSchedule* Ulmex3DesOpenssl::Usable(const EncryptionKey& key, const EncryptionKey& iv)
{
    // The type is tested first, then that a schedule exists and is keyed. The IV must be exactly
    // one block, because chaining reads 8 bytes from it.
    if (key.GetKeyType() != EncryptionKey::kTripleDesKey || !key.Schedule() ||
        !key.Schedule()->IsReady() || iv.GetLength() != kBlock) {
        m_error = "Invalid key or IV passed to Ulmex3DesOpenssl";
        return nullptr;
    }
    return key.Schedule();
}

bool Ulmex3DesOpenssl::EncryptCBC(const EncryptionKey& key, const EncryptionKey& iv, uint8_t* data,
                                  uint32_t n)
{
    return RunCbc(Usable(key, iv), iv, data, n, true, "Ulmex3DesOpenssl");
}

bool Ulmex3DesOpenssl::DecryptCBC(const EncryptionKey& key, const EncryptionKey& iv, uint8_t* data,
                                  uint32_t n)
{
    return RunCbc(Usable(key, iv), iv, data, n, false, "Ulmex3DesOpenssl");
}

}  // namespace Corvane
