// Fuzzes the readers of RSA key bytes: whatever reads as a public key or a pair exports again
// and reads back as the same key; whatever does not leaves the key object untouched.
#include <cstdint>
#include <cstdlib>
#include <openssl/evp.h>

#include "fuzz/FuzzCheck.h"
#include "crypto/core/EncryptionKey.h"
#include "pki/RsaKeyBytes.h"

using namespace Corvane;

namespace {

void RoundTrip(const EncryptionKey& bytes, bool pair)
{
    EVP_PKEY* key = nullptr;
    bool ok = pair ? RsaPrivateKeyFromBytes(bytes, &key) : RsaPublicKeyFromBytes(bytes, &key);
    if (!ok) {
        Check(key == nullptr);
        return;
    }
    EncryptionKey exported;
    Check(pair ? RsaPrivateKeyToBytes(key, exported) : RsaPublicKeyToBytes(key, exported));
    Check(exported.GetLength() <= bytes.GetLength());
    EVP_PKEY* again = nullptr;
    Check(pair ? RsaPrivateKeyFromBytes(exported, &again)
               : RsaPublicKeyFromBytes(exported, &again));
    EncryptionKey twice;
    Check(pair ? RsaPrivateKeyToBytes(again, twice) : RsaPublicKeyToBytes(again, twice));
    Check(twice.Equals(exported));
    EVP_PKEY_free(again);
    EVP_PKEY_free(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EncryptionKey bytes;
    if (!bytes.SetLength(static_cast<uint32_t>(size)) ||
        !bytes.SetData(static_cast<uint32_t>(size), data))
        return 0;
    RoundTrip(bytes, false);
    RoundTrip(bytes, true);
    return 0;
}
