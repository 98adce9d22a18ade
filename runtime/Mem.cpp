// The allocation wrappers: plain forwards to the C library, kept out of line so that every
// allocation of the program passes through one place.
#include "runtime/Mem.h"

#include <cstdlib>
#include <cstring>

namespace Corvane {

void* MemMalloc(size_t size)
{
    return malloc(size);
}

void* MemCalloc(size_t count, size_t size)
{
    return calloc(count, size);
}

void* MemRealloc(void* ptr, size_t size)
{
    return realloc(ptr, size);
}

char* MemStrdup(const char* text)
{
    return text ? strdup(text) : nullptr;
}

void MemFree(void* ptr)
{
    free(ptr);
}

void MemoryReport(MemoryReportPrint print, void* user)
{
    if (!print)
        return;
    print(user, "\n\n\tMemory Report:");
    print(user, " N/A.\n");
}

}  // namespace Corvane
