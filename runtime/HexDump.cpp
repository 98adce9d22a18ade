#include "runtime/HexDump.h"

#include <cstdio>

#include "runtime/Writable.h"

namespace Corvane {

void HexDump(int level, Writable* sink, const void* data, size_t count)
{
    if (!sink || !data)
        return;
    static const char kHex[] = "0123456789ABCDEF";
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // Offset (up to 16 digits), 16 x 3, 3 separators x 2, brackets, 16 characters, "\n".
    char line[24 + 48 + 6 + 2 + 16 + 2];
    for (size_t i = 0; i < count; i += 16) {
        int len = snprintf(line, sizeof line, "%04lX: ", static_cast<unsigned long>(i));
        char* p = line + len;
        size_t present = count - i < 16 ? count - i : 16;
        for (size_t k = 0; k < 16; ++k) {
            if (k < present) {
                *p++ = kHex[bytes[i + k] >> 4];
                *p++ = kHex[bytes[i + k] & 0x0F];
                *p++ = ' ';
            } else {
                *p++ = ' ';
                *p++ = ' ';
                *p++ = ' ';
            }
            if (k == 3 || k == 7 || k == 11) {
                bool joined = k + 1 < present;  // this byte is present and more follow
                *p++ = joined ? '-' : ' ';
                *p++ = ' ';
            }
        }
        *p++ = '[';
        for (size_t k = 0; k < present; ++k) {
            unsigned char c = bytes[i + k];
            *p++ = (c >= 32 && c <= 127) ? static_cast<char>(c) : '.';
        }
        *p++ = ']';
        *p++ = '\n';
        *p = '\0';
        sink->PutsLevel(level, line);
    }
}

void HexDumpTo(Writable* sink, const void* data, size_t count)
{
    HexDump(0, sink, data, count);
}

void HexDumpToTrace(const void* data, size_t count)
{
    TraceWritable trace;
    HexDump(0, &trace, data, count);
}

}  // namespace Corvane
