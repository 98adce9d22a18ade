// Fuzzes the certificate's XDR decoding on arbitrary bytes: it never reads past them, a
// failure leaves the wrapper empty, and a certificate that decodes encodes again and
// answers its name queries.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "messages/CXDR.h"
#include "pki/Certificate.h"

using namespace Corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CXDR decoder(CXDR::XDR_DECODE, const_cast<uint8_t*>(data), static_cast<uint32_t>(size));
    Certificate certificate;
    if (!certificate.Xdr(&decoder)) {
        if (!certificate.IsEmpty())
            abort();
        return 0;
    }
    uint32_t used = decoder.GetPosition();
    uint8_t* buffer = nullptr;
    CXDR encoder(CXDR::XDR_ENCODE, &buffer, used + 16);
    if (!certificate.Xdr(&encoder))
        abort();
    free(buffer);
    string subject;
    certificate.GetSubjectName(subject);
    long number = 0;
    certificate.GetDidFromCommonName(number);
    return 0;
}
