// The 32-bit hash of texts and byte strings that hash tables use to pick a bucket. Starting
// from 0, each byte c (0 to 255) gives hash = c XOR (hash >> 28) XOR (hash << 4). The same
// bytes always give the same hash on every host, whatever its byte order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Corvane {

// Hash of a NUL-terminated text; 0 for a null text.
uint32_t HashString(const char* text);

// Hash of length bytes; 0 for null data.
uint32_t HashBytes(const void* data, size_t length);

}  // namespace Corvane
