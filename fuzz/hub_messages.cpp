// The FPGA hub socket's message decoder over arbitrary datagrams: a message that decodes
// has a target fit for its type and encodes back to exactly the bytes it came from; one
// that does not decode leaves the output untouched.
#include <cstdint>
#include <cstring>

#include "fuzz/FuzzCheck.h"
#include "sim/fpga/HubMessage.h"

using namespace Corvane;
using namespace Corvane::FpgaHub;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HubMessage message;
    message.value = 0x5EA1;
    Decoded result = DecodeHubMessage(data, size, &message);
    if (result != Decoded::kOk) {
        Check(message.value == 0x5EA1 && message.target.empty());
        return 0;
    }
    Check(IsValidTarget(message.type, message.target));
    Check(message.payload.size() <= kMaxPayload);
    std::vector<uint8_t> bytes = EncodeHubMessage(message);
    Check(bytes.size() == size && memcmp(bytes.data(), data, size) == 0);
    return 0;
}
