#include "runtime/ProcessFinder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace Corvane {

namespace {

const size_t kStatBytes = 254;  // enough for the fields up to the parent pid
const size_t kNameBytes = 256;

// pid of a /proc entry name that is a positive decimal number, else 0.
int EntryPid(const char* entry)
{
    if (!*entry)
        return 0;
    long pid = 0;
    for (const char* p = entry; *p; ++p) {
        if (*p < '0' || *p > '9')
            return 0;
        pid = pid * 10 + (*p - '0');
        if (pid > 0x7fffffff)
            return 0;
    }
    return static_cast<int>(pid);
}

// Reads /proc/<pid>/stat under dir; false when it cannot be opened or has another shape.
bool ReadProcStat(const char* dir, int pid, char* name, size_t name_size, int* ppid)
{
    char path[4096];
    int n = snprintf(path, sizeof path, "%s/%d/stat", dir, pid);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path)
        return false;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[kStatBytes];
    ssize_t got;
    do {
        got = read(fd, text, sizeof text);
    } while (got < 0 && errno == EINTR);
    close(fd);
    if (got <= 0)
        return false;
    return ParseProcStat(text, static_cast<size_t>(got), pid, name, name_size, ppid);
}

bool Matches(const char* dir, const char* name, int pid)
{
    char command[kNameBytes];
    int ppid = 0;
    return ReadProcStat(dir, pid, command, sizeof command, &ppid) && ppid == 1 &&
           strcmp(command, name) == 0;
}

}  // namespace

bool ParseProcStat(const char* text, size_t len, int pid, char* name, size_t name_size,
                   int* ppid)
{
    char digits[16];
    int n = snprintf(digits, sizeof digits, "%d", pid);
    size_t dlen = static_cast<size_t>(n);
    if (n <= 0 || len < dlen + 2 || memcmp(text, digits, dlen) != 0)
        return false;
    size_t i = dlen;
    if (text[i] != ' ' || text[i + 1] != '(')
        return false;
    i += 2;
    const char* start = text + i;
    const char* end = static_cast<const char*>(memchr(start, ')', len - i));
    if (!end)
        return false;
    size_t name_len = static_cast<size_t>(end - start);
    if (name_len + 1 > name_size)
        return false;
    i += name_len + 1;
    // " <state> <ppid>"
    if (len < i + 4 || text[i] != ' ' || text[i + 2] != ' ')
        return false;
    i += 3;
    if (text[i] < '0' || text[i] > '9')
        return false;
    long parent = 0;
    for (; i < len && text[i] >= '0' && text[i] <= '9'; ++i) {
        parent = parent * 10 + (text[i] - '0');
        if (parent > 0x7fffffff)
            return false;
    }
    memcpy(name, start, name_len);
    name[name_len] = '\0';
    *ppid = static_cast<int>(parent);
    return true;
}

int FindProcessIn(const char* proc_dir, const char* name, int skip_pid)
{
    if (!name)
        return 0;
    DIR* dir = opendir(proc_dir);
    if (!dir)
        return 0;
    int found = 0;
    while (struct dirent* entry = readdir(dir)) {
        int pid = EntryPid(entry->d_name);
        if (pid == 0 || pid == skip_pid)
            continue;
        if (Matches(proc_dir, name, pid)) {
            found = pid;
            break;
        }
    }
    closedir(dir);
    return found;
}

bool IsDaemonProcessIn(const char* proc_dir, const char* name, int pid)
{
    return pid > 0 && name && Matches(proc_dir, name, pid);
}

int FindProcessByName(const char* name)
{
    return FindProcessIn("/proc", name, 0);
}

int FindOtherInstance(const char* name)
{
    return FindProcessIn("/proc", name, static_cast<int>(getpid()));
}

bool IsDaemonProcess(const char* name, int pid)
{
    return IsDaemonProcessIn("/proc", name, pid);
}

}  // namespace Corvane
