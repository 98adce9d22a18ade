// Ulmex3DesOpenssl: the software 3DES packet engine "3DES_OPENSSL" (CBC only) over the
// crypto library. Its keys are TripleDesKeys (24 bytes); IVs are 8 bytes.
#pragma once

#include "crypto/core/EncryptionKey.h"
#include "crypto/UlmexInterface.h"

namespace Corvane {

class Ulmex3DesOpenssl : public UlmexInterface {
public:
    Ulmex3DesOpenssl();
    ~Ulmex3DesOpenssl() override;

    const char* GetName() const override { return "3DES_OPENSSL"; }
    const char* GetCipherName() const override { return "3DES"; }
    EncryptionKey* NewKey() const override { return new TripleDesKey(); }
    bool Open() override;

    // In place, n a multiple of 8; false with the last error set.
    bool EncryptCBC(const EncryptionKey& key, const EncryptionKey& iv, uint8_t* data, uint32_t n);
    bool DecryptCBC(const EncryptionKey& key, const EncryptionKey& iv, uint8_t* data, uint32_t n);

protected:
    bool SupportsMode(int mode) const override { return mode == kModeCbc; }

private:
    const CipherSchedule* Usable(const EncryptionKey& key, const EncryptionKey& iv);
};

}  // namespace Corvane
