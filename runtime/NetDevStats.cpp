#include "runtime/NetDevStats.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/Writable.h"

namespace Corvane {

namespace {

const int kCounters = 16;

// Scans up to kCounters unsigned numbers; returns how many were found.
int ScanCounters(const char* text, unsigned long* values)
{
    int count = 0;
    const char* p = text;
    while (count < kCounters) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p < '0' || *p > '9')
            break;
        char* end = nullptr;
        values[count++] = strtoul(p, &end, 10);  // saturates at ULONG_MAX
        p = end;
    }
    return count;
}

// The interface name before the ':' (blanks around it dropped); false when there is none.
bool ScanName(char* text, char* name, size_t size)
{
    char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    size_t len = strcspn(p, " \t\r\n");
    if (len == 0 || len >= size)
        return false;
    memcpy(name, p, len);
    name[len] = '\0';
    return true;
}

bool PrintLines(FILE* file, Writable& sink)
{
    char line[1024];
    for (int header = 0; header < 2; ++header)
        if (!fgets(line, sizeof line, file))
            return true;
    while (fgets(line, sizeof line, file)) {
        char* colon = strchr(line, ':');
        char name[64];
        if (!colon)
            return false;
        *colon = '\0';
        if (!ScanName(line, name, sizeof name))
            return false;
        unsigned long v[kCounters];
        if (ScanCounters(colon + 1, v) < kCounters)
            continue;
        sink.Printf("%s\tRX Bytes: %lu Packets: %lu Errors: %lu Drops: %lu\n", name, v[0], v[1],
                    v[2], v[3]);
        sink.Printf("\tRX FIFO: %lu Frame: %lu Compressed: %lu Multicast: %lu\n", v[4], v[5], v[6],
                    v[7]);
        sink.Printf("\n");
        sink.Printf("\tTX Bytes: %lu Packets: %lu Errors: %lu Drops: %lu\n", v[8], v[9], v[10],
                    v[11]);
        sink.Printf("\tTX FIFO: %lu Collisions: %lu Carrier: %lu Compressed: %lu\n", v[12], v[13],
                    v[14], v[15]);
        sink.Printf("\n");
    }
    return true;
}

}  // namespace

bool PrintNetDevStatsFrom(const char* path, Writable& sink)
{
    FILE* file = fopen(path, "re");
    if (!file)
        return false;
    bool ok = PrintLines(file, sink);
    fclose(file);
    return ok;
}

bool PrintNetDevStats(Writable& sink)
{
    return PrintNetDevStatsFrom("/proc/net/dev", sink);
}

}  // namespace Corvane
