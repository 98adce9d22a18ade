#include "runtime/Modcod.h"

namespace Corvane {

int ModulationBitsPerSymbol(int constellation_size)
{
    switch (constellation_size) {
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

double CodeRateById(int code_id)
{
    static const double kRates[8] = {
        1.0 / 3, 1.0 / 2, 2.0 / 3, 3.0 / 4, 4.0 / 5, 5.0 / 6, 6.0 / 7, 7.0 / 8,
    };
    if (code_id < 23 || code_id > 46)
        return 1.0;
    return kRates[(code_id - 23) % 8];
}

double ModeLimit(int mode)
{
    if (mode == 0)
        return 30.0;
    if (mode == 3)
        return 700.0;
    return 150.0;
}

double ZeroRate()
{
    return 0.0;
}

int FrameParameter(int type, int kind)
{
    switch (kind) {
    case 0:
    case 32:
        switch (type) {
        case 0:
            return 52;
        case 1:
            return 32;
        case 2:
            return 64;
        default:
            return 1;
        }
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
        return 128;
    default:
        return 1;
    }
}

uint16_t PackSevenBits(uint8_t high, uint8_t low)
{
    return static_cast<uint16_t>(low | (high << 7));
}

void UnpackSevenBits(uint16_t value, int* high, int* low)
{
    int v = value < 0x8000 ? value : value - 0x10000;
    // v - (v AND 0xFF) is a multiple of 256, so the division is exact: floor(v / 256), which
    // is the arithmetic shift, spelled without relying on how >> treats negative numbers.
    if (low)
        *low = v & 0xFF;
    if (high)
        *high = (v - (v & 0xFF)) / 256 * 2;
}

int ModelRateLimit(int model)
{
    switch (model) {
    case 104:
    case 105:
    case 128:
    case 129:
    case 132:
    case 133:
        return 40500;
    default:
        return 18900;
    }
}

}  // namespace Corvane
