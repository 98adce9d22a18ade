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
// The start-up check for a second instance on the same board: another process (never the
// caller) with that command name and parent 1 that is not a zombie (state Z: exited, only
// waiting to be reaped) and, when root is a non-empty system root, whose environment holds
// SORVIK_SYSROOT naming the same directory (a trailing '/' ignored). A process whose
// environment cannot be read does not count under a system root. 0 when there is none.
int FindOtherInstance(const char* name, const char* root);
// True when process pid (0 gives false) has that command name and parent 1.
bool IsDaemonProcess(const char* name, int pid);

// The same walks over a directory laid out like /proc (tests pass a fixture tree); the
// process skip_pid is never the answer (0 skips nothing).
int FindProcessIn(const char* proc_dir, const char* name, int skip_pid);
int FindOtherInstanceIn(const char* proc_dir, const char* name, int skip_pid, const char* root);
bool IsDaemonProcessIn(const char* proc_dir, const char* name, int pid);

// Reads the command name, the parent (and the state letter, when state is given) of
// process pid from the stat line text (len bytes). The line must be "<pid> (<name>) <state> <ppid> ...", the name running to the
// first ')'. False when the line has another shape or the name does not fit name_size.
bool ParseProcStat(const char* text, size_t len, int pid, char* name, size_t name_size, int* ppid,
                   char* state = nullptr);

}  // namespace Corvane
