// Radix-64 text over the crypt alphabet ("./0-9A-Za-z", values 0 to 63), used for password
// salts and hashes, key texts and signatures. The bytes are read as one big-endian bit string
// with zero bits put in front to make its length a multiple of 6; each 6-bit group, the most
// significant first, becomes one character. There are no fill characters and no checksum:
// n bytes give (8n + 5) / 6 characters and c characters give 6c / 8 bytes.
//
// Only the alphabet is shared with the traditional crypt encoding; its 3-byte little-endian
// grouping is not used.
#pragma once

#include <cstddef>

namespace Corvane {

// Characters that n bytes encode into: ceil(8n / 6).
size_t Radix64EncodedSize(size_t n);

// Bytes that c characters decode into: 6c / 8, rounded down.
size_t Radix64DecodedSize(size_t c);

// Writes the text of the n bytes at data and a terminating NUL into output. False, writing
// nothing, when output_size is not larger than Radix64EncodedSize (n).
bool Radix64Encode(char* output, const void* data, size_t output_size, size_t n);

// Decodes text_length characters of text (its strlen when text_length is 0) into
// Radix64DecodedSize (text_length) bytes; the surplus leading bits are dropped. False when
// output_size is below that size or a character lies outside the alphabet (bytes before it
// may already be written). Decoding what Radix64Encode wrote gives the bytes back.
bool Radix64Decode(void* output, const char* text, size_t output_size, size_t text_length);

}  // namespace Corvane
