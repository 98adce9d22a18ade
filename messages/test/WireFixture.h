// Helpers the message suites share: an item's coded bytes as a vector, the pieces expected
// wire forms are built from, and a capture of what the print hooks write.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "messages/CEncodableItem.h"
#include "runtime/Mem.h"
#include "runtime/Print.h"

using Bytes = std::vector<uint8_t>;

// Encodes item without a length frame into *out; false (out untouched) when it does not.
inline bool TryEncode(CEncodableItem& item, Bytes* out)
{
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    bool encoded = item.EncodeAlloc(&buffer, &length, false);
    if (encoded)
        out->assign(buffer, buffer + length);
    Corvane::MemFree(buffer);
    return encoded;
}

// The item's bytes without a length frame, empty when it does not encode. With ok, *ok
// tells whether it did; without, a failed encode fails the test.
inline Bytes Encode(CEncodableItem& item, bool* ok = nullptr)
{
    Bytes out;
    bool encoded = TryEncode(item, &out);
    if (ok)
        *ok = encoded;
    else
        EXPECT_TRUE(encoded);
    return out;
}

// The item coded by Encode into a caller's buffer of capacity bytes; a failed encode
// fails the test.
inline Bytes EncodeInBuffer(CEncodableItem& item, uint32_t capacity = 128)
{
    std::vector<uint8_t> buffer(capacity);
    uint32_t size = capacity;
    EXPECT_TRUE(item.Encode(buffer.data(), &size));
    return Bytes(buffer.begin(), buffer.begin() + size);
}

// Decodes the first length bytes of wire (all of them by default) into item.
inline bool DecodeInto(CEncodableItem& item, const Bytes& wire, size_t length = SIZE_MAX)
{
    size_t n = length < wire.size() ? length : wire.size();
    return item.Decode(wire.data(), static_cast<uint32_t>(n));
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A 32-bit and a 16-bit value in wire order.
inline Bytes Word(uint32_t v)
{
    return Bytes{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                 static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

inline Bytes Half(uint16_t v)
{
    return Bytes{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// Every prefix of wire shorter than it, from the first byte on, fails to decode into a fresh T.
template <class T>
void ExpectEveryCutRefused(const Bytes& wire)
{
    for (size_t n = 0; n < wire.size(); ++n) {
        T cut;
        EXPECT_FALSE(DecodeInto(cut, wire, n)) << n << " of " << wire.size() << " bytes";
    }
}

// Collects what Print (kPrint) or PrintLevel (kPrintLevel) writes while it lives, in place
// of the hook it finds; the destructor puts that hook back. One capture at a time.
class PrintCapture {
public:
    enum Channel { kPrint, kPrintLevel };

    explicit PrintCapture(Channel channel = kPrintLevel) : m_channel(channel)
    {
        Text().clear();
        if (m_channel == kPrint)
            m_print = Corvane::SetPrintHook(&CapturePrint);
        else
            m_print_level = Corvane::SetPrintLevelHook(&CapturePrintLevel);
    }
    ~PrintCapture()
    {
        if (m_channel == kPrint)
            Corvane::SetPrintHook(m_print);
        else
            Corvane::SetPrintLevelHook(m_print_level);
    }
    PrintCapture(const PrintCapture&) = delete;
    PrintCapture& operator=(const PrintCapture&) = delete;

    // What was written since the capture began or was last cleared.
    static std::string& Text()
    {
        static std::string text;
        return text;
    }
    static void Clear() { Text().clear(); }

private:
    static int CapturePrint(const char* fmt, va_list args)
    {
        char line[512];
        vsnprintf(line, sizeof line, fmt, args);
        Text() += line;
        return 0;
    }
    static int CapturePrintLevel(int, const char* fmt, va_list args)
    {
        return CapturePrint(fmt, args);
    }

    Channel m_channel;
    Corvane::PrintHook m_print = nullptr;
    Corvane::PrintLevelHook m_print_level = nullptr;
};
