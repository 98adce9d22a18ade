// What the three board calibrations share: the numeric forms of the file's values, the
// interpolation and the two frequency brackets, and the loading of a file into a tree.
//
// Numeric forms (an element's trimmed text; text that does not parse, or an empty element,
// reads 0):
//   ReadHexOrDecimal  "0x..." (any case) hexadecimal, otherwise signed decimal
//   ReadHex           an optional "0x" skipped, the rest hexadecimal
//   ReadCInteger      C conventions: "0x" hexadecimal, leading 0 octal, else decimal
//   ReadDecimal       base 10
//   ReadReal          a decimal floating-point number
// Each Find* returns false (and leaves *out alone) when the child element is missing.
//
// InterpolateLinear multiplies in 64 bits, so file values whose product overflows 32 bits
// still give the line's value (a result beyond 32 bits is held at the int limits); equal x1
// and x2 give y1.
//
// Brackets over a map keyed by frequency (both start at the first key greater than the
// query): Clamped gives the end record alone outside the keys, Extrapolated the two end
// records. A map of one record gives that record alone under both; an empty map gives none.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>

#include "config/xml/TreeOptions.h"

namespace Corvane {

int64_t ReadHexOrDecimal(const TreeOptions* node);
int64_t ReadHex(const TreeOptions* node);
int64_t ReadCInteger(const TreeOptions* node);
int64_t ReadDecimal(const TreeOptions* node);
double ReadReal(const TreeOptions* node);

// The text of a node ("" for none).
const char* NodeText(const TreeOptions* node);

int InterpolateLinear(int x1, int y1, int x2, int y2, int x);

// A sum or difference of file values computed in 64 bits, held at the int limits: no
// calibration file can make the lookups' arithmetic overflow.
inline int ClampInt(int64_t value)
{
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int>(value);
}

// A pair of records to interpolate between; lo == hi means one record taken as it is.
template <class Record>
struct Bracket {
    const Record* lo = nullptr;
    const Record* hi = nullptr;
    explicit operator bool() const { return lo != nullptr; }
};

template <class Map>
Bracket<typename Map::mapped_type> ClampedBracket(const Map& map, typename Map::key_type key)
{
    Bracket<typename Map::mapped_type> b;
    if (map.empty())
        return b;
    auto upper = map.upper_bound(key);
    if (upper == map.end()) {
        b.lo = b.hi = &std::prev(upper)->second;
    } else if (upper == map.begin()) {
        b.lo = b.hi = &upper->second;
    } else {
        b.lo = &std::prev(upper)->second;
        b.hi = &upper->second;
    }
    return b;
}

template <class Map>
Bracket<typename Map::mapped_type> ExtrapolatedBracket(const Map& map, typename Map::key_type key)
{
    Bracket<typename Map::mapped_type> b;
    if (map.empty())
        return b;
    if (map.size() == 1) {
        b.lo = b.hi = &map.begin()->second;
        return b;
    }
    auto upper = map.upper_bound(key);
    if (upper == map.end())
        upper = std::prev(upper);
    else if (upper == map.begin())
        upper = std::next(upper);
    b.lo = &std::prev(upper)->second;
    b.hi = &upper->second;
    return b;
}

// The same brackets over the keys of a map, giving (key, value) entries.
template <class K, class V>
struct EntryBracket {
    K k1{}, k2{};
    V v1{}, v2{};
    bool found = false;
};

template <class K, class V>
EntryBracket<K, V> ExtrapolatedEntries(const std::map<K, V>& map, K key)
{
    EntryBracket<K, V> e;
    if (map.empty())
        return e;
    auto lo = map.begin(), hi = map.begin();
    if (map.size() > 1) {
        auto upper = map.upper_bound(key);
        if (upper == map.end())
            upper = std::prev(upper);
        else if (upper == map.begin())
            upper = std::next(upper);
        lo = std::prev(upper);
        hi = upper;
    }
    e.k1 = lo->first;
    e.v1 = lo->second;
    e.k2 = hi->first;
    e.v2 = hi->second;
    e.found = true;
    return e;
}

// Parses the file at a board path (under the system root) into tree. On failure logs
// "Failed to load calibration file: %s\n" with the parser's error (unless quiet) and gives
// false; error receives the text either way.
bool ParseCalibrationFile(const char* board_path, TreeOptions& tree, string& error, bool quiet);
// The same for a file that must be the program's own: a regular file, reached without a
// symbolic link, owned by the effective user and writable by no one else. Any other file
// counts as absent (logged at level 0) and gives false.
bool ParseOwnCalibrationFile(const char* board_path, TreeOptions& tree, string& error);

}  // namespace Corvane
