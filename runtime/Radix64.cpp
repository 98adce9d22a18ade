#include "runtime/Radix64.h"

#include <cstdint>
#include <cstring>

namespace Corvane {

namespace {

constexpr char kAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Value of each byte as a character of the alphabet, -1 for any other byte.
struct DecodeTable {
    int8_t value[256];
    constexpr DecodeTable() : value()
    {
        for (int i = 0; i < 256; ++i)
            value[i] = -1;
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    }
};
constexpr DecodeTable kDecode;

// Largest byte count whose encoded size still fits a size_t.
const size_t kMaxEncodable = SIZE_MAX / 4 * 3;

// The text is a big-endian bit string with 0, 2 or 4 zero bits in front. Those bits and the
// n % 3 leading bytes make the first n % 3 + (n % 3 != 0) characters (the head); every
// later 3 bytes are 4 whole characters.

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
    if (output_size <= Radix64EncodedSize(n))
        return false;

    const unsigned char* in = static_cast<const unsigned char*>(data);
    char* out = output;
    switch (n % 3) {  // the head: 1 byte in 2 characters, 2 bytes in 3
    case 1:
        *out++ = kAlphabet[in[0] >> 6];
        *out++ = kAlphabet[in[0] & 0x3F];
        in += 1;
        break;
    case 2: {
        uint32_t v = static_cast<uint32_t>(in[0]) << 8 | in[1];
        *out++ = kAlphabet[v >> 12];
        *out++ = kAlphabet[(v >> 6) & 0x3F];
        *out++ = kAlphabet[v & 0x3F];
        in += 2;
        break;
    }
    default:
        break;
    }
    for (size_t groups = n / 3; groups > 0; --groups, in += 3, out += 4) {
        uint32_t v = static_cast<uint32_t>(in[0]) << 16 | static_cast<uint32_t>(in[1]) << 8 | in[2];
        out[0] = kAlphabet[v >> 18];
        out[1] = kAlphabet[(v >> 12) & 0x3F];
        out[2] = kAlphabet[(v >> 6) & 0x3F];
        out[3] = kAlphabet[v & 0x3F];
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

    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    unsigned char* out = static_cast<unsigned char*>(output);
    // The head: 1 character carries only leading zero bits, 2 carry 1 byte, 3 carry 2.
    size_t head = text_length % 4;
    int32_t v = 0;
    for (size_t i = 0; i < head; ++i) {
        int c = kDecode.value[in[i]];
        if (c < 0)
            return false;
        v = v << 6 | c;
    }
    if (head == 2) {
        *out++ = static_cast<unsigned char>(v);
    } else if (head == 3) {
        *out++ = static_cast<unsigned char>(v >> 8);
        *out++ = static_cast<unsigned char>(v);
    }
    in += head;
    for (size_t groups = text_length / 4; groups > 0; --groups, in += 4, out += 3) {
        int32_t a = kDecode.value[in[0]], b = kDecode.value[in[1]];
        int32_t c = kDecode.value[in[2]], d = kDecode.value[in[3]];
        if ((a | b | c | d) < 0)
            return false;
        uint32_t w = static_cast<uint32_t>(a << 18 | b << 12 | c << 6 | d);
        out[0] = static_cast<unsigned char>(w >> 16);
        out[1] = static_cast<unsigned char>(w >> 8);
        out[2] = static_cast<unsigned char>(w);
    }
    return true;
}

}  // namespace Corvane
