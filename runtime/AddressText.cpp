#include "runtime/AddressText.h"

#include <cstdio>

namespace Corvane {

namespace {

// One run of decimal digits at *p whose value is at most 255; the cursor moves behind it.
// False when there is no digit or the value is larger (leading zeros do not count).
bool ScanByte(const char** p, uint32_t* value)
{
    const char* s = *p;
    if (*s < '0' || *s > '9')
        return false;
    uint32_t v = 0;
    while (*s >= '0' && *s <= '9') {
        v = v * 10 + static_cast<uint32_t>(*s++ - '0');
        if (v > 255)
            return false;
    }
    *value = v;
    *p = s;
    return true;
}

}  // namespace

bool ScanDottedQuad(uint32_t* address, const char** cursor)
{
    if (!address || !cursor || !*cursor)
        return false;
    const char* p = *cursor;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        uint32_t byte;
        if (!ScanByte(&p, &byte))
            return false;
        if (i < 3 && *p++ != '.')
            return false;
        value = (value << 8) | byte;
    }
    *address = value;
    *cursor = p;
    return true;
}

bool ParseDottedQuad(const char* text, uint32_t* out)
{
    return ScanDottedQuad(out, &text);
}

string IpAddrToString(uint32_t address)
{
    return string::Format("%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                          (address >> 8) & 0xFF, address & 0xFF);
}

const char* IpAddrToText(uint32_t address)
{
    static char text[16];
    snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
             (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

}  // namespace Corvane
