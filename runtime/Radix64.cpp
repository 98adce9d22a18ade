#include "runtime/Radix64.h"

#include <cstdint>
#include <cstring>

namespace Corvane {

namespace {

const char kAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Value of a character of the alphabet, -1 for any other byte.
int ValueOf(unsigned char c)
{
    if (c == '.')
        return 0;
    if (c == '/')
        return 1;
    if (c >= '0' && c <= '9')
        return c - '0' + 2;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 12;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 38;
    return -1;
}

// Largest byte count whose encoded size still fits a size_t.
const size_t kMaxEncodable = SIZE_MAX / 4 * 3;

}  // namespace

size_t Radix64EncodedSize(size_t n)
{
    // ceil(4n / 3) without forming 8n, which could overflow.
    static const size_t kTail[3] = {0, 2, 3};
    return n / 3 * 4 + kTail[n % 3];
}

size_t Radix64DecodedSize(size_t c)
{
    static const size_t kTail[4] = {0, 0, 1, 2};
    return c / 4 * 3 + kTail[c % 4];
}

bool Radix64Encode(char* output, const void* data, size_t output_size, size_t n)
{
    if (!output || (n > 0 && !data) || n > kMaxEncodable)
        return false;
    size_t chars = Radix64EncodedSize(n);
    if (output_size <= chars)
        return false;

    const unsigned char* in = static_cast<const unsigned char*>(data);
    // The zero bits in front count as already held in the accumulator.
    unsigned bits = static_cast<unsigned>(chars * 6 - n * 8);
    uint32_t acc = 0;
    char* out = output;
    for (size_t i = 0; i < n; ++i) {
        acc = (acc << 8) | in[i];
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            *out++ = kAlphabet[(acc >> bits) & 0x3F];
        }
        acc &= (1u << bits) - 1;
    }
    *out = '\0';
    return true;
}

bool Radix64Decode(void* output, const char* text, size_t output_size, size_t text_length)
{
    if (!text)
        return false;
    if (text_length == 0)
        text_length = strlen(text);
    size_t bytes = Radix64DecodedSize(text_length);
    if (output_size < bytes || (bytes > 0 && !output))
        return false;

    unsigned char* out = static_cast<unsigned char*>(output);
    // Surplus bits at the front: 6c - 8d, between 0 and 6, all within the first character.
    unsigned skip = static_cast<unsigned>(text_length * 6 - bytes * 8);
    unsigned bits = 0;
    uint32_t acc = 0;
    for (size_t i = 0; i < text_length; ++i) {
        int v = ValueOf(static_cast<unsigned char>(text[i]));
        if (v < 0)
            return false;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (skip > 0) {
            unsigned drop = skip < bits ? skip : bits;
            bits -= drop;
            skip -= drop;
            acc &= (1u << bits) - 1;
        }
        if (bits >= 8) {
            bits -= 8;
            *out++ = static_cast<unsigned char>(acc >> bits);
            acc &= (1u << bits) - 1;
        }
    }
    return true;
}

}  // namespace Corvane
