// A single-precision float as its 4-byte bit pattern and back. Messages that carry a float
// keep or code it as that word, so its bytes travel big-endian like any other word.
#pragma once

#include <cstdint>
#include <cstring>

namespace Corvane {

inline uint32_t FloatBits(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float FloatFromBits(uint32_t bits)
{
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace Corvane
