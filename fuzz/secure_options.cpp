// SecureOptions from outside: the decode of any bytes, then the unseal with the unit's own
// key, with and without a signer certificate. Without the signer's key no input unseals
// with a signer; every failure names its step.
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzCheck.h"
#include "messages/CXDR.h"
#include "mgmt/packages/install/SecureOptions.h"
#include "pki/Certificate.h"
#include "pki/CredentialSets.h"
#include "pki/KeyRecord.h"
#include "pki/RsaIf.h"

using namespace Corvane;

namespace {

struct Keys {
    KeyRecord host;
    Certificate signer;
    Keys()
    {
        RsaIf rsa;
        Check(rsa.GenerateKey(1024));
        Check(host.FromAsymIf(rsa, false));
        Check(signer.LoadPem(CorporateCertificatePem()));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Keys keys;
    std::vector<uint8_t> bytes(data, data + size);
    SecureOptions sealed;
    CXDR decoder(CXDR::XDR_DECODE, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (!sealed.Xdr(&decoder))
        return 0;
    Check(decoder.GetPosition() <= bytes.size());
    RsaIf with_signer;
    Check(!sealed.Unseal(with_signer, &keys.signer, keys.host));
    Check(sealed.GetLastError().Length() > 0);
    RsaIf without;
    if (!sealed.Unseal(without, nullptr, keys.host))
        Check(sealed.GetLastError().Length() > 0);
    return 0;
}
