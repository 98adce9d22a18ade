// Fuzzes the radix-64 and base32 decoders with arbitrary text and checks the round trips the
// codecs promise: bytes -> text -> the same bytes, for both codecs; and for any text that
// decodes, the decoded bytes survive a second encode and decode unchanged. Buffers have the
// exact sizes the codecs announce, so any write outside them is caught by the sanitizer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "runtime/Base32.h"
#include "runtime/Radix64.h"

using namespace Corvane;

namespace {

std::vector<unsigned char> Radix64RoundTrip(const unsigned char* bytes, size_t n)
{
    std::vector<char> text(Radix64EncodedSize(n) + 1);
    Check(!Radix64Encode(text.data(), bytes, text.size() - 1, n));  // no room for the NUL
    Check(Radix64Encode(text.data(), bytes, text.size(), n));
    Check(strlen(text.data()) == text.size() - 1);
    std::vector<unsigned char> back(Radix64DecodedSize(text.size() - 1));
    Check(back.size() == n);
    if (n > 0)
        Check(Radix64Decode(back.data(), text.data(), back.size(), text.size() - 1));
    return back;
}

std::vector<unsigned char> Base32RoundTrip(const unsigned char* bytes, int n)
{
    std::vector<char> text(Base32EncodedSize(n));
    Check(Base32Encode(bytes, n, text.data()));
    int chars = static_cast<int>(text.size());
    std::vector<unsigned char> back(Base32DecodedSize(chars));
    Check(static_cast<int>(back.size()) == n);
    Check(Base32Decode(text.data(), chars, back.data()));
    return back;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;

    // The input as bytes.
    Check(Radix64RoundTrip(data, size) == std::vector<unsigned char>(data, data + size));
    if (size > 0) {
        Check(Base32RoundTrip(data, static_cast<int>(size)) ==
              std::vector<unsigned char>(data, data + size));
    }

    // The input as text. The radix-64 decoder reads exactly size characters.
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    if (size > 0) {
        static const char kAlphabet[] =
            "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        bool in_alphabet = true;
        for (size_t i = 0; i < size; ++i)
            in_alphabet = in_alphabet && text[i] != '\0' && strchr(kAlphabet, text[i]);
        std::vector<unsigned char> bytes(Radix64DecodedSize(size));
        bool decoded_ok = Radix64Decode(bytes.data(), text.data(), bytes.size(), size);
        Check(decoded_ok == in_alphabet);
        if (decoded_ok)
            Check(Radix64RoundTrip(bytes.data(), bytes.size()) == bytes);

        int n = static_cast<int>(size);
        std::vector<unsigned char> decoded(Base32DecodedSize(n));
        if (!decoded.empty()) {
            Check(Base32Decode(text.data(), n, decoded.data()));
            Check(Base32RoundTrip(decoded.data(), static_cast<int>(decoded.size())) == decoded);
        }
    }
    return 0;
}
