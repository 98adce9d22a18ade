// Fuzzes the register-file number parsers (ParseValueText, ParseHexValueText) and the device
// consoles' argument helpers on arbitrary text. The parsers write the caller's word only
// when they find a number, and a plain run of decimal digits reads as strtoull does,
// saturated at 32 bits.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hw/ArgHelpers.h"
#include "hw/ProcEntry.h"

using namespace Corvane;

namespace {

void Check(bool ok)
{
    if (!ok)
        abort();
}

bool AllDigits(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    const char* c = text.c_str();  // stops at an embedded NUL, as a file's text would

    uint32_t word = 0xA5A5A5A5u;
    bool found = ParseValueText(c, &word);
    if (!found)
        Check(word == 0xA5A5A5A5u);
    std::string plain(c);
    if (AllDigits(plain)) {
        Check(found);
        errno = 0;
        unsigned long long expected = strtoull(plain.c_str(), nullptr, 10);
        if (errno == ERANGE || expected > UINT32_MAX)
            expected = UINT32_MAX;
        Check(word == expected);
    }
    uint32_t hex = 0x5A5A5A5Au;
    if (!ParseHexValueText(c, &hex))
        Check(hex == 0x5A5A5A5Au);

    long l = 0;
    int i = 0;
    float f = 0;
    double d = 0;
    ParseLongArg(c, &l);
    ParseIntArg(c, &i);
    ParseFloatArg(c, &f);
    ParseDoubleArg(c, &d);
    if (size >= 5) {
        uint32_t value = static_cast<uint32_t>(data[0]) << 24 |
                         static_cast<uint32_t>(data[1]) << 16 |
                         static_cast<uint32_t>(data[2]) << 8 | data[3];
        int bits = data[4] % 34;
        int extended = SignExtend(value, bits);
        if (bits >= 1 && bits < 32) {
            int64_t limit = int64_t{1} << (bits - 1);
            if (static_cast<int32_t>(value) >= 0 && value < (uint32_t{1} << bits))
                Check(extended >= -limit && extended < limit);
        }
    }
    return 0;
}
