// UlmexOsslAes: the software AES-256 packet engine "AES_SW" (CBC, CFB, CTR; CBC when made)
// over the crypto library, with block operations that the text ciphers use. Its keys are
// SAESeKeys (32 bytes, schedules ready); an IV or counter block is any 16-byte key object.
#pragma once

#include "crypto/core/EncryptionKey.h"
#include "crypto/UlmexInterface.h"

namespace Corvane {

class UlmexOsslAes : public UlmexInterface {
public:
    static const uint32_t kKeySize = 32;

    UlmexOsslAes();
    ~UlmexOsslAes() override;

    const char* GetName() const override { return "AES_SW"; }
    const char* GetCipherName() const override { return "AES"; }
    EncryptionKey* NewKey() const override { return new SAESeKey(); }
    bool Open() override;

    // In place; n a multiple of 16 for CBC; false with the last error set.
    bool EncryptCBC(const EncryptionKey& key, const EncryptionKey& iv, uint8_t* data, uint32_t n);
    bool DecryptCBC(const EncryptionKey& key, const EncryptionKey& iv, uint8_t* data, uint32_t n);
    bool EncryptCTR(const EncryptionKey& key, const EncryptionKey& counter, uint8_t* data,
                    uint32_t n);
    bool DecryptCTR(const EncryptionKey& key, const EncryptionKey& counter, uint8_t* data,
                    uint32_t n);
    // ECB, block by block: "Invalid EncryptionKey passed to UlmexOsslAes::EncryptECB" for a
    // key that is no SAESeKey, "Invalid buffer length %d passed to UlmexOsslAes::EncryptECB"
    // for a length that is not a multiple of 16.
    bool EncryptECB(const EncryptionKey& key, uint8_t* data, uint32_t n);
    // Accepts an SAESeKey of 32 bytes and rebuilds its schedules.
    bool ValidateRandomKey(EncryptionKey* key);

protected:
    bool SupportsMode(int mode) const override;

private:
    // The key's schedule when it is a ready SAESeKey and the IV one block, else null with the
    // last error set.
    const CipherSchedule* Usable(const EncryptionKey& key, const EncryptionKey* iv,
                                 const char* operation);
};

}  // namespace Corvane
