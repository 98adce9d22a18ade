// Fuzzes the link key-exchange request decoders and the sealed payload's decoding. The first
// byte picks the body (the twelve request types in order, then the payload), the rest is the
// body. A body that decodes codes again, and that coding decodes and codes to itself (words
// the coder writes as 0 may differ from the input once); the solicitation's text form is
// built from what was decoded.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "messages/CXDR.h"
#include "pki/AsymLink.h"

using namespace Corvane;
using namespace Corvane::AsymLink;

namespace {

std::unique_ptr<Request> Make(int type)
{
    switch (type) {
    case kV3Solicitation:
        return std::make_unique<V3_Solicitation>();
    case kV3CertificatePresentation:
        return std::make_unique<V3_Certificate_Presentation>();
    case kV3KeyrollCommand:
        return std::make_unique<V3_Keyroll_Command>();
    default:
        return Request::Create(type);
    }
}

std::vector<uint8_t> Body(Request& request, uint32_t capacity)
{
    std::vector<uint8_t> wire(2 * capacity + 64);
    uint32_t n = request.Encode(wire.data(), static_cast<uint32_t>(wire.size()));
    Check(n >= 4);
    return std::vector<uint8_t>(wire.begin() + 4, wire.begin() + n);
}

void FuzzRequest(int type, const uint8_t* data, uint32_t size)
{
    std::unique_ptr<Request> request = Make(type);
    Check(request != nullptr);
    uint32_t used = request->Decode(data, size);
    if (used == 0)
        return;
    Check(used <= size);
    if (type == kV3Solicitation)
        V3_Solicitation::Describe(static_cast<V3_Solicitation&>(*request));
    std::vector<uint8_t> once = Body(*request, used);
    std::unique_ptr<Request> again = Make(type);
    Check(again->Decode(once.data(), static_cast<uint32_t>(once.size())) == once.size());
    Check(Body(*again, used) == once);
}

void FuzzPayload(const uint8_t* data, uint32_t size)
{
    V3KeyrollPayload payload;
    CXDR decoder(CXDR::XDR_DECODE, const_cast<uint8_t*>(data), size);
    if (!payload.Xdr(&decoder))
        return;
    std::vector<uint8_t> once(decoder.GetPosition());
    CXDR encoder(CXDR::XDR_ENCODE, once.data(), static_cast<uint32_t>(once.size()));
    Check(payload.Xdr(&encoder) && encoder.GetPosition() == once.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    int pick = data[0] % 13;
    const uint8_t* body = data + 1;
    uint32_t length = static_cast<uint32_t>(size - 1);
    if (pick == 12)
        FuzzPayload(body, length);
    else
        FuzzRequest(kChannelOpenSolc + pick, body, length);
    return 0;
}
