// The program's single entry points to the system allocator. Texts of `string`, buffers,
// pools and the compression library's allocation hooks all go through these, so that a
// different allocator (or accounting) can be put behind them in one place.
#pragma once

#include <cstddef>

namespace Corvane {

// The C library's malloc, calloc, realloc and strdup, unchanged: null when memory is
// exhausted (MemStrdup also for a null text).
void* MemMalloc(size_t size);
void* MemCalloc(size_t count, size_t size);
void* MemRealloc(void* ptr, size_t size);
char* MemStrdup(const char* text);

// Releases memory from the functions above; null is ignored.
void MemFree(void* ptr);

// Output function of the memory report: called with the caller's user value and one text.
typedef void (*MemoryReportPrint)(void* user, const char* text);

// The memory report behind the console's memory commands. No statistics are kept, so it
// prints a heading and " N/A.\n" through the given function.
void MemoryReport(MemoryReportPrint print, void* user);

}  // namespace Corvane
