/*
 * Runs AES-256 in CBC, CTR and ECB over the caller's buffer, using the cipher contexts that an
 * SAESeKey already carries. The cipher calls first go through Usable, which checks key and IV and
 * hands back the key's own schedule, so nothing is keyed per packet. CBC then goes on to RunCbc
 * and CTR to CryptCtr, while ECB loops over the schedule here. Usable and Open leave the reason
 * for a refusal in m_error; ValidateRandomKey only returns false.
 */
#include "crypto/UlmexOsslAes.h"

#include <openssl/evp.h>

namespace Corvane {

namespace {
const uint32_t kBlock = 16;
}

UlmexOsslAes::UlmexOsslAes() : UlmexInterface(kModeCbc, EncryptionKey::kAesKey, kKeySize, kBlock) {}

UlmexOsslAes::~UlmexOsslAes()
{
    ClearKeyrings();
}

bool UlmexOsslAes::SupportsMode(int mode) const
{
    return mode == kModeCbc || mode == kModeCfb || mode == kModeCtr;
}

bool UlmexOsslAes::Open()
{
    // The cipher must be there and work: one block under a throw-away key.
    SAESeKey probe;
    uint8_t bytes[kKeySize] = {};
    uint8_t block[kBlock] = {};
    // SetLength must come first: SetData refuses a count that differs from the current length, and
    // a new key has length 0. SetData also keys the schedule, so Encrypt fails here if the library
    // could not key AES-256.
    if (!probe.SetLength(kKeySize) || !probe.SetData(kKeySize, bytes) ||
        !probe.Schedule()->Encrypt(block, block, kBlock)) {
        m_error = "AES-256 is not available from the crypto library";
        return false;
    }
    return true;
}

const CipherSchedule* UlmexOsslAes::Usable(const EncryptionKey& key, const EncryptionKey* iv,
                                           const char* operation)
{
    // The type test turns away a StaticEncryptionKey even when it holds 32 bytes. IsReady catches
    // a key of the right length whose schedule was cleared, as after Zero. The pointer returned
    // below lies inside the key and lives no longer than it.
    if (key.GetKeyType() != EncryptionKey::kAesKey || key.GetLength() != kKeySize ||
        !key.Schedule() || !key.Schedule()->IsReady()) {
        m_error = string::Format("Invalid EncryptionKey passed to UlmexOsslAes::%s", operation);
        return nullptr;
    }
    if (iv && iv->GetLength() != kBlock) {
        m_error = string::Format("Invalid IV passed to UlmexOsslAes::%s", operation);
        return nullptr;
    }
    return key.Schedule();
}

bool UlmexOsslAes::EncryptCBC(const EncryptionKey& key, const EncryptionKey& iv, uint8_t* data,
                              uint32_t n)
{
    return RunCbc(Usable(key, &iv, "EncryptCBC"), iv, data, n, true, "UlmexOsslAes::EncryptCBC");
}

bool UlmexOsslAes::DecryptCBC(const EncryptionKey& key, const EncryptionKey& iv, uint8_t* data,
                              uint32_t n)
{
    return RunCbc(Usable(key, &iv, "DecryptCBC"), iv, data, n, false, "UlmexOsslAes::DecryptCBC");
}

bool UlmexOsslAes::EncryptCTR(const EncryptionKey& key, const EncryptionKey& counter, uint8_t* data,
                              uint32_t n)
{
    const CipherSchedule* cipher = Usable(key, &counter, "EncryptCTR");
    if (!cipher)
        return false;
    if (!CryptCtr(*cipher, counter.GetData(), data, n)) {
        m_error = "AES-256-CTR failed";
        return false;
    }
    return true;
}

bool UlmexOsslAes::DecryptCTR(const EncryptionKey& key, const EncryptionKey& counter, uint8_t* data,
                              uint32_t n)
{
    return EncryptCTR(key, counter, data, n);  // the same key stream
}

bool UlmexOsslAes::EncryptECB(const EncryptionKey& key, uint8_t* data, uint32_t n)
{
    const CipherSchedule* cipher = Usable(key, nullptr, "EncryptECB");
    if (!cipher)
        return false;
    // 40 % 16 is 8, so 40 bytes are refused before any block changes; 48 bytes run as blocks at 0,
    // 16 and 32.
    if (n % kBlock != 0) {
        m_error = string::Format("Invalid buffer length %d passed to UlmexOsslAes::EncryptECB",
                                 static_cast<int>(n));
        return false;
    }
    for (uint32_t at = 0; at < n; at += kBlock)
        if (!cipher->Encrypt(data + at, data + at, kBlock)) {
            m_error = "AES-256-ECB failed";
            return false;
        }
    return true;
}

bool UlmexOsslAes::ValidateRandomKey(EncryptionKey* key)
{
    // The type is tested before the cast below, which checks nothing itself. The rebuild matters
    // when bytes were written through GetData, which leaves the schedules on the old key.
    if (!key || key->GetKeyType() != EncryptionKey::kAesKey || key->GetLength() != kKeySize)
        return false;
    return static_cast<SAESeKey*>(key)->RebuildSchedules();
}

}  // namespace Corvane
