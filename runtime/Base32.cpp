/*
 * Converts bytes to unpadded Base32 text and back, and maps 5-bit values to and from a caller's
 * alphabet. Encoder and decoder share a scheme: each group is packed into a 40-bit number, first
 * item highest, with zeros filling a short last group. The two size functions decide how many
 * characters or bytes of a group are written, so callers can size buffers with them.
 */
#include "runtime/Base32.h"

#include <cstdint>

namespace Corvane {

const char kBase32Alphabet[33] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

namespace {

// Value of a character for the built-in decoder: its index in the alphabet, small letters as
// their capitals, 0 for anything else.
unsigned DecodeValue(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    if (c >= '2' && c <= '7')
        return c - '2' + 26;
    return 0;
}

}  // namespace

int Base32EncodedSize(int n)
{
    if (n <= 0)
        return 0;
    // Characters for 0 to 4 leftover bytes. With n = 7, one full group gives 8 and the two left
    // over give 4, so 12; Base32DecodedSize(12) returns 5 + 2 = 7.
    static const int kTail[5] = {0, 2, 4, 5, 7};
    return n / 5 * 8 + kTail[n % 5];
}

int Base32DecodedSize(int n)
{
    if (n <= 0)
        return 0;
    return n / 8 * 5 + n % 8 * 5 / 8;
}

bool Base32Encode(const void* data, int n, char* output)
{
    if (!data || n <= 0 || !output)
        return false;
    const unsigned char* in = static_cast<const unsigned char*>(data);
    for (int pos = 0; pos < n; pos += 5) {
        int r = n - pos < 5 ? n - pos : 5;
        uint64_t group = 0;
        for (int k = 0; k < 5; ++k)
            group = (group << 8) | (k < r ? in[pos + k] : 0);
        int chars = Base32EncodedSize(r);
        // The single byte 0xFF gives the values 31 and 28, hence "74"; the low two bits of 28 are
        // zero fill.
        for (int k = 0; k < chars; ++k)
            *output++ = kBase32Alphabet[(group >> (35 - 5 * k)) & 0x1F];
    }
    return true;
}

bool Base32Decode(const char* text, int n, void* output)
{
    if (!text || n <= 0 || !output)
        return false;
    unsigned char* out = static_cast<unsigned char*>(output);
    for (int pos = 0; pos < n; pos += 8) {
        int r = n - pos < 8 ? n - pos : 8;
        uint64_t group = 0;
        for (int k = 0; k < 8; ++k)
            group =
                (group << 5) | (k < r ? DecodeValue(static_cast<unsigned char>(text[pos + k])) : 0);
        int bytes = Base32DecodedSize(r);
        // The cast keeps only the low 8 bits of the shifted group.
        for (int k = 0; k < bytes; ++k)
            *out++ = static_cast<unsigned char>(group >> (32 - 8 * k));
    }
    return true;
}

bool Base32MapValues(unsigned char* values, int n, const char* alphabet)
{
    if (!values || !alphabet)
        return false;
    for (int i = 0; i < n; ++i) {
        // Checked before the lookup, so the index stays within the 32 characters.
        if (values[i] > 31)
            return false;
        values[i] = static_cast<unsigned char>(alphabet[values[i]]);
    }
    return true;
}

bool Base32MapChars(unsigned char* chars, int n, const char* alphabet)
{
    if (!chars || !alphabet)
        return false;
    for (int i = 0; i < n; ++i) {
        unsigned char value = 0;
        // A NUL ends the search early when the alphabet is shorter than 32 characters.
        for (unsigned char k = 0; k < 32 && alphabet[k] != '\0'; ++k) {
            if (static_cast<unsigned char>(alphabet[k]) == chars[i]) {
                value = k;
                break;
            }
        }
        chars[i] = value;
    }
    return true;
}

}  // namespace Corvane
