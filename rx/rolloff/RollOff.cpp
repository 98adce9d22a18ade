#include "rx/rolloff/RollOff.h"

#include <cmath>

namespace Corvane {

float RollOffFactor(int code)
{
    switch (code) {
    case 0:
        return 0.35f;
    case 1:
        return 0.25f;
    case 2:
        return 0.20f;
    case 3:
        return 0.15f;
    default:
        return -1.0f;
    }
}

int RollOffCode(double factor)
{
    double hundredths = std::floor(factor * 100 + 0.5);
    if (!(hundredths >= -1000 && hundredths <= 1000))  // also NaN
        return -1;
    switch (static_cast<int>(hundredths)) {
    case 5:
    case 10:
    case 15:
        return 3;
    case 20:
        return 2;
    case 25:
        return 1;
    case 35:
        return 0;
    default:
        return -1;
    }
}

}  // namespace Corvane
