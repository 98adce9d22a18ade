// Reading and writing one decimal integer of a text such as an integer range list
// ("1-5,7"), and hexadecimal text to bytes.
#pragma once

#include <cstdint>

#include "runtime/String.h"

namespace Corvane {

// Reads a decimal integer at *cursor as strtol (base 10) does, leading blanks and a sign
// included, stores it in *out and moves the cursor behind it. True when any character was
// consumed; a text without digits leaves the cursor where it was. False for a null cursor
// or text. A value beyond the range of int gives INT_MAX or INT_MIN, as on a host whose
// long is 32 bits.
bool ParseDecimalAt(const char** cursor, int* out);

// Reads an unsigned number at *cursor as a 32-bit C library's strtoul with base 0 does
// (decimal, "0x" hexadecimal, a leading 0 octal; leading blanks and one sign accepted): a
// magnitude beyond 32 bits gives 4294967295, a minus sign negates within 32 bits ("-1" is
// 4294967295). Stores the value in *out and moves the cursor behind the number; a text
// without a number stores 0, leaves the cursor where it was and gives false.
bool ParseUnsigned32At(const char** cursor, uint32_t* out);

// "%d" of the value.
string FormatDecimal(int value);

// Converts text two characters at a time into one byte each (first character the high
// nibble); a character that is not a hex digit counts as 0. An odd last character becomes a
// byte holding its value in the low nibble, and the conversion ends there. destination must
// hold (strlen (text) + 1) / 2 bytes. Returns the position behind the last byte written.
uint8_t* HexToBytes(uint8_t* destination, const char* text);

}  // namespace Corvane
