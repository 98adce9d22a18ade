// Base32 text for keys that an operator types in. The alphabet is that of RFC 4648
// ("A"-"Z", "2"-"7"), but the text has no padding characters and no terminating NUL: groups
// of 5 bytes become 8 characters, and a last group of r bytes its first ceil(8r / 5)
// characters. Decoding maps a character outside the alphabet to the value 0 (it is no error)
// and reads the small letters as their capitals, so typed keys need not be in upper case.
#pragma once

namespace Corvane {

// Characters that n bytes encode into: ceil(8n / 5); 0 for n of 0 or below.
int Base32EncodedSize(int n);

// Bytes that n characters decode into: 5n / 8, rounded down; 0 for n of 0 or below.
int Base32DecodedSize(int n);

// Writes Base32EncodedSize (n) characters of the n bytes at data into output. False for null
// data, n of 0 or below, or a null output.
bool Base32Encode(const void* data, int n, char* output);

// Writes Base32DecodedSize (n) bytes of the n characters at text into output. False for a
// null text, n of 0 or below, or a null output. Decoding what Base32Encode wrote gives the
// bytes back.
bool Base32Decode(const char* text, int n, void* output);

// Replaces each of the n 5-bit values in place by the character at that index of the
// 32-character alphabet. False at the first value above 31 (values before it are replaced).
bool Base32MapValues(unsigned char* values, int n, const char* alphabet);

// Replaces each of the n characters in place by its index in the 32-character alphabet, 0 for
// a character not in it (compared exactly, letter case included). False only for null
// arguments.
bool Base32MapChars(unsigned char* chars, int n, const char* alphabet);

// The built-in alphabet: 32 characters and a NUL.
extern const char kBase32Alphabet[33];

}  // namespace Corvane
