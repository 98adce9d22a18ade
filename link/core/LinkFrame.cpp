// Trace names of link frames.
#include "link/core/LinkFrame.h"

namespace Corvane {
namespace LinkFrame {

// Names a frame from the top byte of its control word: FrameName sorts by frame class and hands
// supervisory words on to SFrameName.
const char* SFrameName(uint32_t word)
{
    // The low four bits of the byte are ignored, so 0x8F000000 is still RR, while the SREJ
    // terminator 0x90 takes the default.
    switch ((word >> 24) & 0xF0) {
    case kRR:
        return "RR";
    case kRNR:
        return "RNR";
    case kSREJ:
        return "SREJ";
    default:
        return "Unknown S-Frame";
    }
}

const char* FrameName(uint32_t word)
{
    const uint8_t first = static_cast<uint8_t>(word >> 24);
    if (IsIFrame(first))
        return "I";
    if (IsReserved(first))
        return "Unknown frame type";
    if (IsSFrame(first))
        return SFrameName(word);
    // Masking out poll/final lets 0xCA match DISC (0xC2).
    switch (UType(first)) {
    case kUI:
        return "UI";
    case kUD:
        return "UD";
    case kDISC:
        return "DISC";
    case kPASSTHRU:
        return "PASSTHRU";
    case kDM:
        return "DM";
    case kUA:
        return "UA";
    case kFRMR:
        return "FRMR";
    case kSABME:
        return "SABME";
    default:
        return "Unknown U-Frame";
    }
}

}  // namespace LinkFrame
}  // namespace Corvane
