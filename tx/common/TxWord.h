// Register words of the transmit blocks computed in double precision (phase increments,
// DC levels): the value truncated toward zero, then its low 32 bits, as the board's
// conversion does; NaN gives 0. A value beyond 64 bits saturates before the cut, so no
// conversion that C++ leaves undefined ever runs.
#pragma once

#include <cstdint>

#include "runtime/Saturate.h"

namespace Corvane {

inline uint32_t WordOfDouble(double value)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(SaturatingCast<int64_t>(value)));
}

// numerator / divisor as a double word; a divisor of 0 gives 0.
inline uint32_t RatioWord(double numerator, double divisor)
{
    return divisor == 0 ? 0 : WordOfDouble(numerator / divisor);
}

}  // namespace Corvane
