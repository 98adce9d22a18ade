// Finding processes by command name in /proc: the start-up check that refuses a second
// running instance, and the watchdog's search for the program it supervises. A process
// matches when the command name in its /proc/<pid>/stat equals the name and its parent is
// process 1 (a daemon). /proc is the host kernel's own and is used as it is.
//
// Needs only the C library, so that the watchdog can build it in on its own.
#pragma once

#include <cstddef>

namespace Corvane {

// The first process in /proc (directory order) with that command name and parent 1, or 0.
int FindProcessByName(const char* name);
// The same, but never the calling process itself.
int FindOtherInstance(const char* name);
// True when process pid (0 gives false) has that command name and parent 1.
bool IsDaemonProcess(const char* name, int pid);

// The same walks over a directory laid out like /proc (tests pass a fixture tree); the
// process skip_pid is never the answer (0 skips nothing).
int FindProcessIn(const char* proc_dir, const char* name, int skip_pid);
bool IsDaemonProcessIn(const char* proc_dir, const char* name, int pid);

// Reads the command name and the parent of process pid from the stat line text (len
// bytes). The line must be "<pid> (<name>) <state> <ppid> ...", the name running to the
// first ')'. False when the line has another shape or the name does not fit name_size.
bool ParseProcStat(const char* text, size_t len, int pid, char* name, size_t name_size,
                   int* ppid);

}  // namespace Corvane
