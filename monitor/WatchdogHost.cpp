#include "monitor/WatchdogHost.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/ProcessFinder.h"

namespace Corvane {

void SystemWatchdogHost::Sleep(int seconds)
{
    unsigned left = seconds > 0 ? static_cast<unsigned>(seconds) : 0;
    while (left > 0)
        left = sleep(left);  // what a signal interrupted is slept afterwards
}

time_t SystemWatchdogHost::Now()
{
    return time(nullptr);
}

bool SystemWatchdogHost::ModificationTime(const char* path, time_t* mtime, int* error)
{
    struct stat info;
    if (stat(path, &info) != 0) {
        *error = errno;
        return false;
    }
    *mtime = info.st_mtime;
    return true;
}

WatchdogHost::ByteResult SystemWatchdogHost::ReadFirstByte(const char* path, char* byte, int* error)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return ByteResult::OpenFailed;
    }
    ssize_t got;
    do {
        got = read(fd, byte, 1);
    } while (got < 0 && errno == EINTR);
    *error = got < 0 ? errno : 0;
    close(fd);
    return got == 1 ? ByteResult::Read : ByteResult::ReadFailed;
}

bool SystemWatchdogHost::FileExists(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0;
}

int SystemWatchdogHost::FindDaemon(const char* name)
{
    return FindProcessByName(name);
}

bool SystemWatchdogHost::IsDaemon(const char* name, int pid)
{
    return IsDaemonProcess(name, pid);
}

int SystemWatchdogHost::RunCommand(const char* command)
{
    return system(command);
}

}  // namespace Corvane
