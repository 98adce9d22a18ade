// The dotted-quad text of IPv4 addresses held as 32-bit host-order values (the first number
// of the text in the most significant byte; on the big-endian board the same bytes as
// network order).
#pragma once

#include <cstdint>

#include "runtime/String.h"

namespace Corvane {

// Scans an address at *cursor: four runs of decimal digits, the first three each followed
// by "."; every run must have a value from 0 to 255 (leading zeros are allowed and read as
// decimal). On success *address holds the value, *cursor points just behind the fourth run
// (what follows is not looked at) and the result is true; otherwise nothing changes.
bool ScanDottedQuad(uint32_t* address, const char** cursor);

// ScanDottedQuad at the start of text; whatever follows the fourth run is ignored. True
// with the address in *out; false, *out unchanged, otherwise (a null text included).
bool ParseDottedQuad(const char* text, uint32_t* out);

// "%u.%u.%u.%u" of the four bytes, the most significant first.
string IpAddrToString(uint32_t address);

// The same text in one process-wide buffer that the next call overwrites: use it at once.
// Main thread only.
const char* IpAddrToText(uint32_t address);

}  // namespace Corvane
