#include "hw/ArgHelpers.h"

#include <cstdio>
#include <strings.h>

namespace Corvane {
namespace {

bool HasHexPrefix(const char* text)
{
    for (const char* p = text; p[0] && p[1]; ++p)
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
            return true;
    return false;
}

// The hex-or-decimal reading shared by the long and int forms: "%x" after the prefix,
// else the decimal conversion given.
template <typename T>
bool ParseHexOrDecimal(const char* text, const char* decimal_format, T* out)
{
    if (!text)
        return false;
    if (HasHexPrefix(text)) {
        unsigned int value;
        if (sscanf(text + 2, "%x", &value) != 1)
            return false;
        *out = static_cast<T>(value);
        return true;
    }
    T value;
    if (sscanf(text, decimal_format, &value) != 1)
        return false;
    *out = value;
    return true;
}

}  // namespace

bool ParseLongArg(const char* text, long* out)
{
    return ParseHexOrDecimal(text, "%ld", out);
}

bool ParseIntArg(const char* text, int* out)
{
    return ParseHexOrDecimal(text, "%d", out);
}

bool ParseFloatArg(const char* text, float* out)
{
    float value;
    if (!text || sscanf(text, "%f", &value) != 1)
        return false;
    *out = value;
    return true;
}

bool ParseDoubleArg(const char* text, double* out)
{
    double value;
    if (!text || sscanf(text, "%lf", &value) != 1)
        return false;
    *out = value;
    return true;
}

int SignExtend(uint32_t value, int bits)
{
    if (bits <= 0 || bits >= 32)
        return static_cast<int>(value);
    int64_t signed_value = static_cast<int32_t>(value);
    if (signed_value >= (int64_t{1} << (bits - 1)))
        signed_value -= int64_t{1} << bits;
    return static_cast<int>(signed_value);
}

}  // namespace Corvane
