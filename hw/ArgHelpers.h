// Console-argument helpers of the device consoles (transmit, receive and board-device
// controls), and the two's-complement reading of a register field.
//
// ParseLongArg and ParseIntArg: a text containing "0x" in any case is read from its third
// character as hexadecimal ("1 0x2" reads 2: the "0x2" after "1 "); any other text as a
// signed decimal number. Each is true when exactly one number was read; *out is written
// only then.
#pragma once

#include <cstdint>

namespace Corvane {

bool ParseLongArg(const char* text, long* out);
bool ParseIntArg(const char* text, int* out);
bool ParseFloatArg(const char* text, float* out);    // "%f"
bool ParseDoubleArg(const char* text, double* out);  // "%lf"

// The low bits of a register value read as a two's-complement number: with 32 bits the
// value unchanged; otherwise a value (signed) of at least 2^(bits-1) less 2^bits. Bits
// outside 1 to 32 give the value unchanged.
int SignExtend(uint32_t value, int bits);

}  // namespace Corvane
