// Whole-file helpers with error texts. Each reports failure through its result and writes
// the reason into the caller's error string (replacing what it held); nothing is logged.
// Paths are used as given: callers put board paths through SystemPath (runtime/SystemRoot.h).
// Below them, two descriptor loops that leave the reason in errno.
#pragma once

#include <cstddef>
#include <sys/types.h>

#include "runtime/String.h"

namespace Corvane {

// Empties content, then appends the file in 500-byte blocks. Errors: "Failed to open
// \"%s\": %s", and "Failed to read \"%s\": %s" with what was read so far kept in content.
bool ReadFileToString(const string& path, string& content, string& error);

// Replaces the file's content with text (no NUL or line end added). A regular file is
// written crash-safely: to a temporary file in the same directory, flushed and renamed over
// the old one, which keeps its mode and owner (a new file gets 0666 less the umask); a
// crash leaves the old content or the new one, never a mix. Device nodes, FIFOs and kernel
// files (/proc, /sys) are written in place. Errors: "Failed to open \"%s\": %s",
// "Failed to write \"%s\": %s"; on failure the old file is left as it was.
bool WriteStringToFile(const string& path, const string& text, string& error);

// chmod; "Failed to chmod \"%s\": %s".
bool ChmodFile(const string& path, mode_t mode, string& error);

// The file's size in bytes; -1 with the error "Unable to stat".
int StatFile(const string& path, string& error);

// True for a directory; else "Failed to stat \"%s\": %s" or "\"%s\" is not a directory".
bool CheckDirectory(const string& path, string& error);
// True for a regular file; else "Failed to stat \"%s\": %s" or "\"%s\" is not a normal file".
bool CheckRegularFile(const string& path, string& error);

// Removes the file or directory tree with "rm -rf", run as a child process with the path as
// one argument whatever characters it holds (no shell). Returns 0 when rm succeeded, else 1.
// Unlike system (), it leaves the caller's signal handling alone while it waits.
int RemoveTree(const string& path);

// Writes the length bytes to fd, going on after interrupted and short writes. False when a
// write fails (errno tells why) or takes no byte.
bool WriteAll(int fd, const char* data, size_t length);

// Writes the size bytes at the start of the open file fd and cuts the file to them only when
// it was longer: for a file rewritten many times a second, which truncating each time would
// make the file system free and flush (a discard on every write; a cut to the same length
// still frees the blocks). False when the write, the file's status or the cut fails.
bool RewriteInPlace(int fd, const void* data, size_t size);

// Reads from fd into out until limit bytes are in or the file ends, going on after
// interrupted reads; *got is the number of bytes read, also on failure. False when a read
// fails (errno tells why). Adds no NUL.
bool ReadUpTo(int fd, char* out, size_t limit, size_t* got);

}  // namespace Corvane
