// Register files of the board's blocks. Each register is a one-value text file under a
// /proc or /sys directory: one unsigned decimal number, no line end (key material is a raw
// byte block). A configuration object (ProcIntf) names the directory of its block; its
// registers are static ProcEntry records, one per file, shared by every instance of the
// class (the cached value is the last one written through any instance).
//
// Every access opens, reads or writes and closes the file through the value-file seam
// (hw/ValueFile.h); nothing is cached for reading.
//
// Paths: directory + name in a 256-byte buffer: the directory cut to 255 characters, then
// the name cut so that the whole holds at most 255 (a cut path is used as it is; its open
// then usually fails). The system root goes in front afterwards, inside the seam.
//
// Numbers: a register is a 32-bit word. The text is read as one unsigned number (leading
// blanks and a sign allowed; a minus wraps as in C; a value beyond 32 bits gives
// 0xFFFFFFFF) and never written outside the caller's word. A file that opens but holds no
// number still answers true and leaves the caller's word as it was.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Corvane {

// The configuration object of a block: the directory of its register files.
class ProcIntf {
public:
    static constexpr size_t kPathSize = 256;
    virtual ~ProcIntf() = default;
    // The directory, ending in "/" ("/proc/fpga/hdlc/").
    virtual const char* GetPath() const = 0;
};

class ProcEntry {
public:
    // name: a literal that outlives the record (null: every access fails at once).
    explicit ProcEntry(const char* name) : m_name(name) {}

    // Reads one unsigned decimal number into *value. True when the file opened. Logs at
    // level 4 "PROC_DEBUG Get = file_name =%s && val =%x \n" whether or not it opened.
    bool Get(const char* directory, uint32_t* value) const;
    // The same with a hexadecimal number ("0x" allowed) and no log line.
    bool GetHex(const char* directory, uint32_t* value) const;
    // Writes the value as unsigned decimal (creating or truncating the file); when the file
    // opened, remembers the value and sets the written flag. True when it opened. Logs at
    // level 4 "PROC_DEBUG Set = file_name =%s && val =%x \n" either way.
    bool Set(const char* directory, uint32_t value);
    // Set and Get with the name taken as the full path, without log lines.
    bool Write(uint32_t value);
    bool Read(uint32_t* value) const;
    // Writes the block in one write to an existing file (never creating it). True only when
    // every byte was written.
    bool WriteBytes(const char* directory, const void* bytes, size_t length) const;
    // Reads up to length bytes in one read: the count read, or -1 when the file could not
    // be opened.
    int ReadBytes(const char* directory, void* buffer, size_t length) const;
    // When a value was written: logs at level 1 "name %s && val =%x \n" with the name and
    // the last value written; otherwise nothing.
    void Print() const;

    const char* GetName() const { return m_name; }
    bool IsWritten() const { return m_written; }
    uint32_t GetLastValue() const { return m_value; }

    // directory + name cut as above into out (kPathSize bytes). False without a name.
    bool BuildPath(const char* directory, char* out) const;

private:
    const char* m_name;
    bool m_written = false;
    uint32_t m_value = 0;
};

// The register text parsers behind Get and GetHex: true when a number was found; *value is
// written only then. Text that is not NUL-terminated is not accepted: pass a terminated text.
bool ParseValueText(const char* text, uint32_t* value);
bool ParseHexValueText(const char* text, uint32_t* value);

}  // namespace Corvane
