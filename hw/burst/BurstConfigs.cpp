#include "hw/burst/BurstConfigs.h"

#include <cmath>

#include "runtime/Modcod.h"
#include "runtime/Saturate.h"

namespace Corvane {
namespace BurstConfigWords {

uint32_t BlockBytes(uint32_t code)
{
    switch (code) {
    case 0:
        return 100;
    case 1:
        return 170;
    case 2:
        return 438;
    default:
        return 0;
    }
}

namespace {

// FEC 1..8: 1/3 .. 7/8 (the rates of code ids 23..30); other codes 1.
float CodeRate(uint32_t fec)
{
    return fec >= 1 && fec <= 8 ? static_cast<float>(CodeRateById(22 + static_cast<int>(fec)))
                                : 1.0f;
}

int16_t Cut16(float value)
{
    return static_cast<int16_t>(static_cast<uint16_t>(SaturatingCast<int64_t>(value) & 0xFFFF));
}

}  // namespace

int16_t BurstLength(uint32_t a, uint32_t p, uint32_t block_size, uint32_t fec, uint32_t modulation,
                    uint32_t s)
{
    if (modulation > 2)
        return 0;
    const float bits = static_cast<float>(modulation + 1);
    const float g =
        std::ceil(static_cast<float>(BlockBytes(block_size)) * 8.0f / (CodeRate(fec) * bits));
    const float d = static_cast<float>(p) - static_cast<float>(a);
    if (d == 0.0f)
        return 0;
    const float l = std::ceil(g / d) - 1.0f;
    const float fa = static_cast<float>(a);
    if (s == 0)
        return Cut16(std::trunc(l * (fa + d) + fa + std::trunc(g - l * d)));
    const float fs = static_cast<float>(s);
    return Cut16(std::trunc(g - l * d) + std::trunc(l * (fs + d)) + fs);
}

uint32_t SpreadCode(uint32_t spread)
{
    switch (spread) {
    case 2:
        return 1;
    case 4:
        return 2;
    case 8:
        return 3;
    case 16:
        return 4;
    default:
        return 0;
    }
}

uint32_t HeadroomCode(uint8_t headroom)
{
    return headroom / 2 < 14 ? headroom / 4u : 7u;
}

uint32_t FecCode(uint32_t fec)
{
    return fec == 1 ? 0 : fec & 0xF;
}

uint32_t SymbolRateWord(uint32_t symbol_rate)
{
    return static_cast<uint32_t>((uint64_t(symbol_rate) << 28) / 108000000u) & 0x0FFFFFFF;
}

uint32_t SentWord(const BurstConfig& config, int w)
{
    switch (w) {
    case 0:
        return config.bc[0] & 0xF37F;
    case 3:
        return config.bc[3] & 0x71F;
    default:
        return config.bc[w & 3];
    }
}

uint32_t IqWord(const IqCalibrationSet& set, int w)
{
    switch (w) {
    case 0:
        return (uint32_t(set.i_dc) << 16) | set.q_dc;
    case 1:
        return (uint32_t(set.phase) << 16) | set.gain;
    case 2:
        return set.spare;
    default:
        return 0;
    }
}

}  // namespace BurstConfigWords
}  // namespace Corvane
