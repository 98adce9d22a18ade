// What the watchdog asks of the system: the clock, sleeping, the heartbeat file, the process
// table and the shell. SystemWatchdogHost is the board's; tests put a fake in its place.
#pragma once

#include <ctime>

namespace Corvane {

class WatchdogHost {
public:
    enum class ByteResult { Read, OpenFailed, ReadFailed };

    virtual ~WatchdogHost() = default;

    virtual void Sleep(int seconds) = 0;
    // Wall-clock seconds, the time base of file modification times.
    virtual time_t Now() = 0;
    // The file's modification time; false with the errno value when it cannot be examined.
    virtual bool ModificationTime(const char* path, time_t* mtime, int* error) = 0;
    // Opens the file, reads its first byte and closes it again, so that a file removed and
    // created anew is the one read. On ReadFailed error is the errno value, 0 for an empty
    // file.
    virtual ByteResult ReadFirstByte(const char* path, char* byte, int* error) = 0;
    virtual bool FileExists(const char* path) = 0;
    // The pid of a process of that command name whose parent is pid 1, or 0.
    virtual int FindDaemon(const char* name) = 0;
    // True when process pid (0 gives false) has that command name and parent 1.
    virtual bool IsDaemon(const char* name, int pid) = 0;
    // Runs the text through the shell, waits for it and returns system ()'s raw status.
    virtual int RunCommand(const char* command) = 0;
};

class SystemWatchdogHost : public WatchdogHost {
public:
    void Sleep(int seconds) override;
    time_t Now() override;
    bool ModificationTime(const char* path, time_t* mtime, int* error) override;
    ByteResult ReadFirstByte(const char* path, char* byte, int* error) override;
    bool FileExists(const char* path) override;
    int FindDaemon(const char* name) override;
    bool IsDaemon(const char* name, int pid) override;
    int RunCommand(const char* command) override;
};

}  // namespace Corvane
