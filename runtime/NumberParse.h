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
// The whole text is one decimal integer (ParseDecimalAt with nothing after it: "5", not "5x"
// nor "loud"); stores it in *out.
bool ParseDecimal(const char* text, int* out);

// strtoul as the board's 32-bit C library does it: leading white space and one sign, then
// digits of base (0: decimal, "0x" hexadecimal, a leading "0" octal); a magnitude beyond 32
// bits gives 4294967295 (never wraps), a minus sign negates within 32 bits ("-1" is
// 4294967295). *end, when end is given, is set behind the number, or to text itself when no
// digit was read (the value is then 0). A null text gives 0.
uint32_t ScanUnsigned32(const char* text, int base, const char** end);
// ScanUnsigned32 with base 0 at *cursor: stores the value in *out and moves the cursor
// behind the number; a text without a number stores 0, leaves the cursor and gives false.
bool ParseUnsigned32At(const char** cursor, uint32_t* out);

// "%d" of the value.
string FormatDecimal(int value);

// Converts text two characters at a time into one byte each (first character the high
// nibble); a character that is not a hex digit counts as 0. An odd last character becomes a
// byte holding its value in the low nibble, and the conversion ends there. destination must
// hold (strlen (text) + 1) / 2 bytes. Returns the position behind the last byte written.
uint8_t* HexToBytes(uint8_t* destination, const char* text);

}  // namespace Corvane
