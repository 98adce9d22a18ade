// The system root: every absolute path of the board's own file system (/proc and /sys
// entries of the board's drivers, /dev nodes, /etc, /var, the /sbin scripts) is opened
// through SystemPath, which puts the directory named by SORVIK_SYSROOT in front of it.
// On the board the variable is unset and paths are used as they are. Interfaces every
// Linux kernel has (/proc/<pid>/stat, /proc/uptime, sockets...) do not go through here.
#pragma once

#include <cstddef>
#include <string>

namespace Corvane {

// The prefix in force: "" when SORVIK_SYSROOT is unset or empty. Never null.
const char* SystemRoot();

// True when a system root is in force (the simulated board).
bool HasSystemRoot();

// Writes root + path into out (size bytes, NUL included). A relative path is copied as it
// is. Returns false, leaving out terminated, when the result does not fit.
bool SystemPath(const char* path, char* out, size_t size);

// The same, as a standard string.
std::string SystemPath(const char* path);

}  // namespace Corvane
