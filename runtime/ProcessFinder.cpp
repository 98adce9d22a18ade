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

const size_t kEnvironBytes = 65536;  // more than any environment the program is given
const char kRootVariable[] = "SORVIK_SYSROOT=";

// Reads up to size bytes of /proc/<pid>/<file> under dir; the count read, or -1.
ssize_t ReadProcFile(const char* dir, int pid, const char* file, char* text, size_t size)
{
    char path[4096];
    int n = snprintf(path, sizeof path, "%s/%d/%s", dir, pid, file);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path)
        return -1;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t total = 0;
    while (total < size) {
        ssize_t got = read(fd, text + total, size - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += static_cast<size_t>(got);
    }
    close(fd);
    return static_cast<ssize_t>(total);
}

// Reads /proc/<pid>/stat under dir; false when it cannot be opened or has another shape.
bool ReadProcStat(const char* dir, int pid, char* name, size_t name_size, int* ppid, char* state)
{
    char text[kStatBytes];
    ssize_t got = ReadProcFile(dir, pid, "stat", text, sizeof text);
    if (got <= 0)
        return false;
    return ParseProcStat(text, static_cast<size_t>(got), pid, name, name_size, ppid, state);
}

bool Matches(const char* dir, const char* name, int pid, char* state = nullptr)
{
    char command[kNameBytes];
    int ppid = 0;
    return ReadProcStat(dir, pid, command, sizeof command, &ppid, state) && ppid == 1 &&
           strcmp(command, name) == 0;
}

// Length of a root path without its trailing '/' characters ("/" keeps its one).
size_t RootLength(const char* root, size_t len)
{
    while (len > 1 && root[len - 1] == '/')
        --len;
    return len;
}

// True when the NUL-separated environment of pid under dir names root as its system root.
bool HasSameRoot(const char* dir, int pid, const char* root)
{
    static char text[kEnvironBytes];  // start-up only: one caller at a time
    ssize_t got = ReadProcFile(dir, pid, "environ", text, sizeof text - 1);
    if (got <= 0)
        return false;
    text[got] = '\0';
    const size_t want = RootLength(root, strlen(root));
    const size_t prefix = sizeof kRootVariable - 1;
    for (const char* entry = text; entry < text + got; entry += strlen(entry) + 1) {
        if (strncmp(entry, kRootVariable, prefix) != 0)
            continue;
        const char* value = entry + prefix;
        return RootLength(value, strlen(value)) == want && strncmp(value, root, want) == 0;
    }
    return false;
}

// The first process entry of proc_dir (directory order) other than skip_pid for which
// wanted (pid) holds, or 0.
template <typename Wanted>
int FirstProcess(const char* proc_dir, int skip_pid, Wanted wanted)
{
    DIR* dir = opendir(proc_dir);
    if (!dir)
        return 0;
    int found = 0;
    while (struct dirent* entry = readdir(dir)) {
        int pid = EntryPid(entry->d_name);
        if (pid != 0 && pid != skip_pid && wanted(pid)) {
            found = pid;
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

bool ParseProcStat(const char* text, size_t len, int pid, char* name, size_t name_size, int* ppid,
                   char* state)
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
    const char state_letter = text[i + 1];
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
    if (state)
        *state = state_letter;
    return true;
}

int FindProcessIn(const char* proc_dir, const char* name, int skip_pid)
{
    if (!name)
        return 0;
    return FirstProcess(proc_dir, skip_pid, [&](int pid) { return Matches(proc_dir, name, pid); });
}

int FindOtherInstanceIn(const char* proc_dir, const char* name, int skip_pid, const char* root)
{
    if (!name)
        return 0;
    const bool same_root_only = root && *root;
    return FirstProcess(proc_dir, skip_pid, [&](int pid) {
        char state = 0;
        return Matches(proc_dir, name, pid, &state) && state != 'Z' &&
               (!same_root_only || HasSameRoot(proc_dir, pid, root));
    });
}

bool IsDaemonProcessIn(const char* proc_dir, const char* name, int pid)
{
    return pid > 0 && name && Matches(proc_dir, name, pid);
}

int FindProcessByName(const char* name)
{
    return FindProcessIn("/proc", name, 0);
}

int FindOtherInstance(const char* name, const char* root)
{
    return FindOtherInstanceIn("/proc", name, static_cast<int>(getpid()), root);
}

bool IsDaemonProcess(const char* name, int pid)
{
    return IsDaemonProcessIn("/proc", name, pid);
}

}  // namespace Corvane
