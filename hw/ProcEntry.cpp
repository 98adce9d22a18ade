/*
 * Moves single numbers and raw byte blocks between callers and register files. Get, GetHex, Set
 * and the byte calls first build a bounded path, while Read and Write take the name itself as the
 * path; both ways end in the value-file seam. One parser serves both number bases. Number calls
 * report whether the file opened, not whether a number was found, and only successful number
 * writes update the value that Print shows.
 */
#include "hw/ProcEntry.h"

#include <cstdio>
#include <cstring>

#include "hw/ValueFile.h"
#include "runtime/Print.h"

namespace Corvane {
namespace {

// A register file holds one number; more than this is never read.
constexpr size_t kValueTextSize = 64;

int DigitValue(char c, unsigned base)
{
    int d = -1;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    // A digit too large for the base counts as no digit and ends the number: in base 10, "12a"
    // reads as 12.
    return d >= 0 && static_cast<unsigned>(d) < base ? d : -1;
}

// strtoul's reading of a 32-bit unsigned long: blanks, a sign, ("0x" in base 16), digits.
bool ParseUnsigned(const char* text, unsigned base, uint32_t* value)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // The prefix is skipped only when a hex digit follows it; "0xg" therefore reads as 0, ending
    // at the x.
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2], 16) >= 0)
        p += 2;
    uint64_t magnitude = 0;
    bool any = false;
    for (int d; (d = DigitValue(*p, base)) >= 0; ++p) {
        any = true;
        // Accumulation stops once the value passes 32 bits, so the 64-bit magnitude cannot wrap
        // however long the text is; the remaining digits are still consumed.
        if (magnitude <= UINT32_MAX)
            magnitude = magnitude * base + static_cast<unsigned>(d);
    }
    if (!any)
        return false;
    // Overflow wins over the sign: "-1" wraps to 0xFFFFFFFF, and "-4294967296" saturates to the
    // same value.
    if (magnitude > UINT32_MAX)
        *value = UINT32_MAX;
    else
        *value = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(magnitude))
                          : static_cast<uint32_t>(magnitude);
    return true;
}

// Reads the file's number with the parser; true when the file opened.
bool ReadNumber(const char* path, bool hex, uint32_t* value)
{
    char text[kValueTextSize];
    // One byte is held back for the terminator that the parsers need.
    int n = GetValueFiles().Read(path, text, sizeof text - 1);
    if (n < 0)
        return false;
    text[n] = '\0';
    uint32_t parsed;
    // Parsing into a local keeps the caller's word intact when the text holds no number.
    if (hex ? ParseHexValueText(text, &parsed) : ParseValueText(text, &parsed))
        *value = parsed;
    return true;
}

bool WriteNumber(const char* path, uint32_t value)
{
    // The largest value, 4294967295, takes ten digits and a terminator.
    char text[16];
    int n = snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(value));
    return GetValueFiles().Write(path, text, static_cast<size_t>(n), true) != kValueFileNotOpened;
}

}  // namespace

bool ParseValueText(const char* text, uint32_t* value)
{
    return text && ParseUnsigned(text, 10, value);
}

bool ParseHexValueText(const char* text, uint32_t* value)
{
    return text && ParseUnsigned(text, 16, value);
}

bool ProcEntry::BuildPath(const char* directory, char* out) const
{
    out[0] = '\0';
    if (!m_name)
        return false;
    constexpr size_t kLimit = ProcIntf::kPathSize - 1;
    // The directory takes its share of the 255 characters first: one of 250 leaves five for the
    // name, one of 255 or more leaves none.
    size_t dir_length = directory ? strnlen(directory, kLimit) : 0;
    memcpy(out, directory ? directory : "", dir_length);
    size_t name_length = strnlen(m_name, kLimit - dir_length);
    memcpy(out + dir_length, m_name, name_length);
    out[dir_length + name_length] = '\0';
    return true;
}

bool ProcEntry::Get(const char* directory, uint32_t* value) const
{
    char path[ProcIntf::kPathSize];
    if (!BuildPath(directory, path))
        return false;
    bool opened = ReadNumber(path, false, value);
    // The log reads *value even when nothing was stored, so callers must initialise the word.
    PrintLevel(4, "PROC_DEBUG Get = file_name =%s && val =%x \n", path, *value);
    return opened;
}

bool ProcEntry::GetHex(const char* directory, uint32_t* value) const
{
    char path[ProcIntf::kPathSize];
    return BuildPath(directory, path) && ReadNumber(path, true, value);
}

bool ProcEntry::Set(const char* directory, uint32_t value)
{
    char path[ProcIntf::kPathSize];
    if (!BuildPath(directory, path))
        return false;
    bool opened = WriteNumber(path, value);
    if (opened) {
        m_value = value;
        m_written = true;
    }
    PrintLevel(4, "PROC_DEBUG Set = file_name =%s && val =%x \n", path, value);
    return opened;
}

bool ProcEntry::Write(uint32_t value)
{
    if (!m_name || !WriteNumber(m_name, value))
        return false;
    m_value = value;
    m_written = true;
    return true;
}

bool ProcEntry::Read(uint32_t* value) const
{
    return m_name && ReadNumber(m_name, false, value);
}

bool ProcEntry::WriteBytes(const char* directory, const void* bytes, size_t length) const
{
    char path[ProcIntf::kPathSize];
    if (!BuildPath(directory, path))
        return false;
    int n = GetValueFiles().Write(path, bytes, length, false);
    // The sign is tested before the cast, which would turn a negative result into a huge count.
    return n >= 0 && static_cast<size_t>(n) == length;
}

int ProcEntry::ReadBytes(const char* directory, void* buffer, size_t length) const
{
    char path[ProcIntf::kPathSize];
    if (!BuildPath(directory, path))
        return -1;
    return GetValueFiles().Read(path, buffer, length);
}

void ProcEntry::Print() const
{
    if (m_written)
        PrintLevel(1, "name %s && val =%x \n", m_name, m_value);
}

}  // namespace Corvane
