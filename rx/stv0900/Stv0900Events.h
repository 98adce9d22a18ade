// The data blocks of the STV0900 demodulator's events (hw/EventBlock.h) that are not the
// plain word-0 kind: the initialisation request and the two three-word answers.
#pragma once

#include <cstdint>

#include "hw/EventBlock.h"

namespace Corvane {

// 261 E_Event_FESTV0900Init: symbol rate (Hz), the ACM flag (1 unless the outroute is CCM),
// the roll-off factor.
namespace StvInitEvent {
constexpr Slot<int32_t> kSymbolRate{0};
constexpr Slot<uint8_t> kAcm{4};
constexpr Slot<float> kRollOff{8};
}  // namespace StvInitEvent

// 273 E_Event_FESTV0900CarrierGetSNR: the raw noise word and the C/N in 0.1 dB; word 1 is
// left as the sender set it.
namespace StvSnrEvent {
constexpr Slot<int32_t> kRaw{0};
constexpr Slot<int32_t> kCn{8};
}  // namespace StvSnrEvent

// 271 E_Event_GetStv0900Counters: the SNR outlier and false-unlock counts; word 1 is left as
// the sender set it.
namespace StvCountersEvent {
constexpr Slot<int32_t> kSnrOutliers{0};
constexpr Slot<int32_t> kFalseUnlocks{8};
}  // namespace StvCountersEvent

}  // namespace Corvane
