// The one way a floating-point value (from the wire, a file, the console or arithmetic)
// becomes an integer. C++ leaves the conversion of a value outside the target's range, or
// of NaN, undefined; these helpers never do that:
// - a value beyond the type's range gives the type's limit on that side;
// - NaN gives 0;
// - any other value is truncated toward zero, as the plain conversion does.
#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

namespace Corvane {

template <typename T>
T SaturatingCast(double value)
{
    static_assert(std::is_integral<T>::value, "SaturatingCast converts to integers");
    using Limits = std::numeric_limits<T>;
    if (std::isnan(value))
        return 0;
    // The limits as doubles: exact for types up to 32 bits; for 64-bit types max rounds up
    // to 2^63 (or 2^64), so ">=" still catches every value that does not fit.
    if (value >= static_cast<double>(Limits::max()))
        return Limits::max();
    if (value <= static_cast<double>(Limits::min()))
        return Limits::min();
    return static_cast<T>(value);
}

// The nearest integer (halves away from zero), saturating as above.
template <typename T>
T SaturatingRound(double value)
{
    return SaturatingCast<T>(std::round(value));
}

}  // namespace Corvane
