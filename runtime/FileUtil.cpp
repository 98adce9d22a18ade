#include "runtime/FileUtil.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "runtime/ProcessUtil.h"

namespace Corvane {

namespace {

const size_t kReadBlock = 500;

bool Fail(string& error, const char* what, const char* path, int err)
{
    error = string::Format("Failed to %s \"%s\": %s", what, path, strerror(err));
    return false;
}

// Kernel files take a write as a command: they cannot be replaced by a renamed copy.
bool OnKernelFileSystem(const char* path)
{
    struct statfs fs;
    if (statfs(path, &fs) != 0)
        return false;
    return fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC;
}

bool WriteInPlace(const char* path, const string& text, string& error)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return Fail(error, "open", path, errno);
    bool ok = WriteAll(fd, text.Text(), static_cast<size_t>(text.Length()));
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    return ok ? true : Fail(error, "write", path, err);
}

// Makes the temporary file beside target; a stale one from a crashed run is replaced.
int CreateTemporary(const string& temp, const struct stat* old)
{
    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        fd = open(temp.Text(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            unlink(temp.Text());
        else if (fd < 0)
            break;
    }
    if (fd >= 0 && old) {
        // The replacement keeps the old file's mode (a secret file stays 0600) and owner.
        // The mode is applied before any content is written.
        fchmod(fd, old->st_mode & 07777);
        if (fchown(fd, old->st_uid, old->st_gid) != 0) {
            // Not permitted when not root; the file then belongs to the writer.
        }
    }
    return fd;
}

void SyncDirectoryOf(const char* path)
{
    const char* slash = strrchr(path, '/');
    string dir = slash ? (slash == path ? string("/") : string(path, slash - path)) : string(".");
    int fd = open(dir.Text(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

bool ReadFileToString(const string& path, string& content, string& error)
{
    int fd = open(path.Text(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Fail(error, "open", path.Text(), errno);
    content.Release();
    char block[kReadBlock + 1];
    for (;;) {
        ssize_t n = ::read(fd, block, kReadBlock);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            close(fd);
            return Fail(error, "read", path.Text(), err);
        }
        if (n == 0)
            break;
        block[n] = '\0';
        content.Append(block);
    }
    close(fd);
    return true;
}

bool WriteStringToFile(const string& path, const string& text, string& error)
{
    const char* target = path.Text();
    struct stat old;
    bool exists = stat(target, &old) == 0;
    if (exists && (!S_ISREG(old.st_mode) || OnKernelFileSystem(target)))
        return WriteInPlace(target, text, error);

    // A symbolic link stays a link: the file it points to is the one replaced.
    string real;
    if (exists) {
        char* resolved = realpath(target, nullptr);
        if (resolved) {
            real = string(resolved);
            free(resolved);
            target = real.Text();
        }
    }
    string temp = string::Format("%s.tmp.%d", target, static_cast<int>(getpid()));
    int fd = CreateTemporary(temp, exists ? &old : nullptr);
    if (fd < 0)
        return Fail(error, "open", path.Text(), errno);
    bool ok = WriteAll(fd, text.Text(), static_cast<size_t>(text.Length())) && fsync(fd) == 0;
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(temp.Text(), target) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temp.Text());
        return Fail(error, "write", path.Text(), err);
    }
    SyncDirectoryOf(target);
    return true;
}

bool ChmodFile(const string& path, mode_t mode, string& error)
{
    if (chmod(path.Text(), mode) != 0)
        return Fail(error, "chmod", path.Text(), errno);
    return true;
}

int StatFile(const string& path, string& error)
{
    struct stat st;
    if (stat(path.Text(), &st) != 0) {
        error = string("Unable to stat");
        return -1;
    }
    return st.st_size > INT_MAX ? INT_MAX : static_cast<int>(st.st_size);
}

bool CheckDirectory(const string& path, string& error)
{
    struct stat st;
    if (stat(path.Text(), &st) != 0)
        return Fail(error, "stat", path.Text(), errno);
    if (!S_ISDIR(st.st_mode)) {
        error = string::Format("\"%s\" is not a directory", path.Text());
        return false;
    }
    return true;
}

bool CheckRegularFile(const string& path, string& error)
{
    struct stat st;
    if (stat(path.Text(), &st) != 0)
        return Fail(error, "stat", path.Text(), errno);
    if (!S_ISREG(st.st_mode)) {
        error = string::Format("\"%s\" is not a normal file", path.Text());
        return false;
    }
    return true;
}

namespace {
const char kRmPath[] = "/bin/rm";
}  // namespace

int RemoveTree(const string& path)
{
    // rm runs as a child of ours, not through system (): system () ignores SIGINT while it
    // waits, so a stop signal arriving then would be lost. The path is one argument of its
    // own (no shell reads it); "--" keeps a path that starts with '-' from being an option.
    const char* const argv[] = {"rm", "-rf", "--", path.Text()};
    string output;
    return RunProgram(kRmPath, 4, argv, output) ? 0 : 1;
}

bool WriteAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool RewriteInPlace(int fd, const void* data, size_t size)
{
    if (::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return false;
    struct stat st;
    return ::fstat(fd, &st) == 0 &&
           (static_cast<size_t>(st.st_size) <= size || ::ftruncate(fd, off_t(size)) == 0);
}

bool ReadUpTo(int fd, char* out, size_t limit, size_t* got)
{
    size_t done = 0;
    bool ok = true;
    while (done < limit) {
        ssize_t n = ::read(fd, out + done, limit - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    *got = done;
    return ok;
}

}  // namespace Corvane
