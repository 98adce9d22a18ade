#include "runtime/NumberParse.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace Corvane {

namespace {

// '0'-'9' -> 0-9, 'A'-'F' and 'a'-'f' -> 10-15, every other byte 0.
struct HexDigitTable {
    uint8_t value[256];
    HexDigitTable() : value()
    {
        for (int c = 0; c < 10; ++c)
            value['0' + c] = static_cast<uint8_t>(c);
        for (int c = 0; c < 6; ++c) {
            value['A' + c] = static_cast<uint8_t>(10 + c);
            value['a' + c] = static_cast<uint8_t>(10 + c);
        }
    }
};

uint8_t HexDigit(char c)
{
    static const HexDigitTable table;
    return table.value[static_cast<unsigned char>(c)];
}

}  // namespace

uint32_t ScanUnsigned32(const char* text, int base, const char** end)
{
    if (end)
        *end = text;
    if (!text)
        return 0;
    const char* p = text;
    while (isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // strtoull would accept blanks or a second sign here; strtoul does not.
    if (isspace(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-')
        return 0;
    errno = 0;
    char* stop = nullptr;
    unsigned long long magnitude = strtoull(p, &stop, base);
    if (stop == p)
        return 0;
    if (end)
        *end = stop;
    if (errno == ERANGE || magnitude > UINT32_MAX)
        return UINT32_MAX;
    uint32_t value = static_cast<uint32_t>(magnitude);
    return negative ? 0u - value : value;
}

bool ParseUnsigned32At(const char** cursor, uint32_t* out)
{
    *out = 0;
    if (!cursor || !*cursor)
        return false;
    const char* end = *cursor;
    *out = ScanUnsigned32(*cursor, 0, &end);
    if (end == *cursor)
        return false;
    *cursor = end;
    return true;
}

bool ParseDecimalAt(const char** cursor, int* out)
{
    if (!cursor || !*cursor)
        return false;
    const char* start = *cursor;
    char* end = nullptr;
    long value = strtol(start, &end, 10);
    if (value > INT_MAX)
        value = INT_MAX;
    else if (value < INT_MIN)
        value = INT_MIN;
    if (out)
        *out = static_cast<int>(value);
    *cursor = end;
    return end != start;
}

bool ParseDecimal(const char* text, int* out)
{
    const char* cursor = text;
    return ParseDecimalAt(&cursor, out) && *cursor == '\0';
}

string FormatDecimal(int value)
{
    return string::Format("%d", value);
}

uint8_t* HexToBytes(uint8_t* destination, const char* text)
{
    if (!destination || !text)
        return destination;
    while (text[0] != '\0') {
        if (text[1] == '\0') {
            *destination++ = HexDigit(text[0]);
            break;
        }
        *destination++ = static_cast<uint8_t>((HexDigit(text[0]) << 4) | HexDigit(text[1]));
        text += 2;
    }
    return destination;
}

}  // namespace Corvane
