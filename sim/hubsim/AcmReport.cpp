/*
 * Reads a remote's ACM status message out of a TDMA burst and prints it as one line of text.
 * Decode has to succeed before Text says anything about a burst; until then Text prints the
 * default zeros.
 */
#include "sim/hubsim/AcmReport.h"

#include <cstdio>

#include "runtime/ByteOrder.h"

namespace Corvane {

namespace {
constexpr uint16_t kControlAddressBit = 0x8000;
constexpr uint32_t kSnrAt = 6;
constexpr uint32_t kHeadroomAt = 10;
constexpr uint32_t kAntennaAt = 11;
constexpr uint32_t kBlockAt = 12;
constexpr uint32_t kDeltasAt = 14;
}  // namespace

bool AcmReport::Decode(const TdmaBurst& burst)
{
    const std::vector<uint8_t>& b = burst.bytes;
    // These checks come before the first assignment, so a refused burst leaves the earlier values
    // in place.
    if (burst.kind != TdmaBurst::kAcm || b.size() < kBytes || burst.control != kControlWord)
        return false;
    // For example, 0x8012 on the wire gives address 0x12.
    address = uint16_t(LoadBe16(b.data()) & ~kControlAddressBit);
    snr = int32_t(LoadBe32(b.data() + kSnrAt));
    headroom = b[kHeadroomAt];
    antenna = b[kAntennaAt];
    block = b[kBlockAt];
    for (int i = 0; i < kDeltas; ++i)
        deltas[i] = int32_t(LoadBe32(b.data() + kDeltasAt + 4 * uint32_t(i)));
    return true;
}

std::string AcmReport::Text() const
{
    char text[256];
    // The sign is printed apart from the digits, because -50 / 100 is 0 and would lose it: -50
    // prints as -0.50 and -1234 as -12.34.
    int n = snprintf(text, sizeof text, "acm %x snr %s%d.%02d headroom %u antenna %u block %u deltas ",
                     unsigned(address), snr < 0 ? "-" : "", int(snr < 0 ? -(snr / 100) : snr / 100),
                     int(snr < 0 ? -(snr % 100) : snr % 100), unsigned(headroom), unsigned(antenna),
                     unsigned(block));
    std::string out(text, size_t(n));
    for (int i = 0; i < kDeltas; ++i)
        out += (i ? "," : "") + std::to_string(deltas[i]);
    return out;
}

}  // namespace Corvane
