#include "runtime/Uptime.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "runtime/FileUtil.h"
#include "runtime/Saturate.h"

namespace Corvane {

namespace {

const int kTicksPerDay = 8640000;
const int kTicksPerHour = 360000;
const int kTicksPerMinute = 6000;

// Reads up to size-1 bytes of the file as text; false when it cannot be opened.
bool ReadSmallFile(const char* path, char* text, size_t size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t used = 0;
    ReadUpTo(fd, text, size - 1, &used);
    close(fd);
    text[used] = '\0';
    return true;
}

int Split(int& ticks, int unit)
{
    int whole = ticks / unit;
    ticks %= unit;
    return whole;
}

}  // namespace

int ParseStartJiffies(const char* stat_line)
{
    // The command name may hold blanks and parentheses: count fields after the last ')',
    // where field 3 (the state) begins.
    const char* p = stat_line ? strrchr(stat_line, ')') : nullptr;
    if (!p)
        return 0;
    ++p;
    for (int field = 3; field < 22; ++field) {
        while (*p == ' ')
            ++p;
        if (!*p)
            return 0;
        while (*p && *p != ' ')
            ++p;
    }
    while (*p == ' ')
        ++p;
    if (*p < '0' || *p > '9')
        return 0;
    errno = 0;
    unsigned long long start = strtoull(p, nullptr, 10);
    if (errno == ERANGE || start > static_cast<unsigned long long>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(start);
}

int ParseUptimeJiffies(const char* uptime_text)
{
    if (!uptime_text)
        return 0;
    char* end = nullptr;
    double seconds = strtod(uptime_text, &end);
    if (end == uptime_text)
        return 0;
    return SaturatingCast<int>(seconds * 100.0);
}

int GetProcessStartJiffies()
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(getpid()));
    char text[1024];
    if (!ReadSmallFile(path, text, sizeof text))
        return 0;
    return ParseStartJiffies(text);
}

int GetUptimeJiffies()
{
    char text[128];
    if (!ReadSmallFile("/proc/uptime", text, sizeof text))
        return 0;
    return ParseUptimeJiffies(text);
}

float JiffiesToSeconds(int ticks)
{
    return static_cast<float>(ticks) / 100.0f;
}

int SplitDays(int& ticks)
{
    return Split(ticks, kTicksPerDay);
}

int SplitHours(int& ticks)
{
    return Split(ticks, kTicksPerHour);
}

int SplitMinutes(int& ticks)
{
    return Split(ticks, kTicksPerMinute);
}

}  // namespace Corvane
