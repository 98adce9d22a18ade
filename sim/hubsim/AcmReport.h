// The hub's reading of a remote's ACM status message (control word 7F D8 00 00), 46 bytes
// from the control header on:
//   0-1 HDLC address | 0x8000; 2-5 7F D8 00 00; 6-9 SNR (s32, hundredths of a dB);
//   10 transmit power headroom; 11 antenna state; 12 statistics block (0..3); 13 0;
//   14-45 eight s32 statistics deltas of that block.
// A TDMA burst may carry fill after the message; it is not read.
#pragma once

#include <cstdint>
#include <string>

#include "sim/hubsim/HubTdmaHost.h"

namespace Corvane {

struct AcmReport {
    static constexpr uint32_t kBytes = 46;
    static constexpr uint32_t kControlWord = 0x7FD80000u;
    static constexpr int kDeltas = 8;

    uint16_t address = 0;  // without the control bit
    int32_t snr = 0;       // hundredths of a dB
    uint8_t headroom = 0;
    uint8_t antenna = 0;
    uint8_t block = 0;
    int32_t deltas[kDeltas] = {};

    // False unless the burst is a control burst of the ACM word with all 46 bytes.
    bool Decode(const TdmaBurst& burst);
    // "acm ADDRESS snr S headroom H antenna A block K deltas D0,..,D7" (address in hex,
    // S in dB with two decimals).
    std::string Text() const;
};

}  // namespace Corvane
