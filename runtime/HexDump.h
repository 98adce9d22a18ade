// Hex dumps of byte ranges for trace output, 16 bytes a line:
//     "0010: 41 42 43 44 - 45 46 47 48 - ...  [ABCDEFGH...]\n"
// the offset, the bytes in hexadecimal (groups of four joined by "- " while more data
// follows), then the bytes as text between brackets ("." for bytes below 32 or above 127).
// A short last line is padded to the full width so that every line's text column lines up.
#pragma once

#include <cstddef>

namespace Corvane {

class Writable;

// Writes each line with sink->PutsLevel (level, line); a trace set passes it to its members
// whose level admits it. Nothing for a count of 0 or a null sink.
void HexDump(int level, Writable* sink, const void* data, size_t count);

// HexDump at level 0.
void HexDumpTo(Writable* sink, const void* data, size_t count);

// HexDump at level 0 through the process-wide print hooks.
void HexDumpToTrace(const void* data, size_t count);

}  // namespace Corvane
