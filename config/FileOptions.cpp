#include "config/FileOptions.h"

#include <cerrno>

#include <cctype>

#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "runtime/FileUtil.h"
#include "runtime/Mem.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

namespace {

// The options directory of ReadOptionsFileText and CopyOptionsFile; it does not follow
// CORVANE_ROOT.
const char kOptionsDirectory[] = "/etc/corvane/sorvik";

enum class ReadResult { Ok, StatFailed, AllocFailed, ReadFailed };

// Reads the whole of an open file into a new NUL-terminated buffer (MemFree it).
ReadResult ReadWhole(int fd, char** buffer, size_t* length)
{
    // Only a regular file is read: a FIFO or device in a file's place would block the
    // reader or never end.
    struct stat info;
    if (fstat(fd, &info) != 0 || info.st_size < 0)
        return ReadResult::StatFailed;
    if (!S_ISREG(info.st_mode))
        return ReadResult::ReadFailed;
    size_t size = static_cast<size_t>(info.st_size);
    char* data = static_cast<char*>(MemMalloc(size + 1));
    if (!data)
        return ReadResult::AllocFailed;
    size_t done = 0;
    ReadUpTo(fd, data, size, &done);
    if (done < size) {
        MemFree(data);
        return ReadResult::ReadFailed;
    }
    data[size] = '\0';
    *buffer = data;
    *length = size;
    return ReadResult::Ok;
}

enum class WriteResult { Ok, OpenFailed, WriteFailed };

// Replaces the file at path with the bytes: they go to a new file ".<name>.XXXXXX" beside
// it (mode 0600), which is flushed and then renamed over path. On failure path is left as
// it was and the new file is removed.
WriteResult ReplaceFile(const char* path, const char* data, size_t length)
{
    std::string target(path);
    size_t slash = target.rfind('/');
    std::string directory = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary =
        (slash == std::string::npos ? std::string() : directory) + "." + name + ".XXXXXX";

    int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0)
        return WriteResult::OpenFailed;
    bool ok = fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, data, length) && fsync(fd) == 0;
    if (close(fd) != 0)
        ok = false;
    if (ok && rename(temporary.c_str(), path) != 0)
        ok = false;
    if (!ok) {
        unlink(temporary.c_str());
        return WriteResult::WriteFailed;
    }
    // Make the rename itself durable.
    int dir_fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        fsync(dir_fd);
        close(dir_fd);
    }
    return WriteResult::Ok;
}

// The board path of a file of the options directory. The name is appended as it is given,
// so it must begin with '/', and no part of it may be "..", which would leave the directory.
bool OptionsFilePath(const char* name, std::string* path)
{
    if (!name || name[0] != '/')
        return false;
    for (const char* part = name; *part;) {
        while (*part == '/')
            ++part;
        const char* end = strchrnul(part, '/');
        if (end - part == 2 && part[0] == '.' && part[1] == '.')
            return false;
        part = end;
    }
    *path = SystemPath((std::string(kOptionsDirectory) + name).c_str());
    return true;
}

// Reads a whole file into a new buffer; false on any failure.
bool ReadFile(const std::string& path, char** buffer, size_t* length)
{
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ReadResult result = ReadWhole(fd, buffer, length);
    close(fd);
    return result == ReadResult::Ok;
}

}  // namespace

bool IsReadableRegularFile(const char* path, int* error)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    struct stat info;
    bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    *error = regular ? 0 : EINVAL;
    close(fd);
    return regular;
}

int RemoveWriterTemporaries(const char* path)
{
    if (!path)
        return 0;
    const char* slash = strrchr(path, '/');
    std::string directory = slash ? std::string(path, static_cast<size_t>(slash - path)) : ".";
    if (directory.empty())
        directory = "/";
    std::string prefix = std::string(".") + (slash ? slash + 1 : path) + ".";
    int dir_fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = dir_fd >= 0 ? fdopendir(dir_fd) : nullptr;
    if (!dir) {
        if (dir_fd >= 0)
            close(dir_fd);
        return 0;
    }
    int removed = 0;
    while (struct dirent* entry = readdir(dir)) {
        // ".<name>." and the six letters or digits mkostemp puts in place of XXXXXX.
        const char* name = entry->d_name;
        if (strncmp(name, prefix.c_str(), prefix.size()) != 0 || strlen(name) != prefix.size() + 6)
            continue;
        bool pattern = true;
        for (const char* p = name + prefix.size(); *p; ++p)
            pattern = pattern && isalnum(static_cast<unsigned char>(*p));
        struct stat info;
        if (!pattern || fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode))
            continue;
        if (unlinkat(dir_fd, name, 0) == 0)
            ++removed;
    }
    closedir(dir);
    return removed;
}

FileOptions::FileOptions()
{
    m_path[0] = '\0';
}

FileOptions::FileOptions(const char* path, bool strip)
{
    m_path[0] = '\0';
    Load(path, strip);
}

FileOptions::~FileOptions() = default;

bool FileOptions::Load(const char* path, bool strip)
{
    if (!path || strlen(path) >= sizeof m_path) {
        SetError("Invalid parameters");
        return false;
    }
    SetError(nullptr);
    // The path may be this object's own field (a reload of the same file).
    if (path != m_path)
        memmove(m_path, path, strlen(path) + 1);

    // Not blocking: opening a FIFO for reading would wait for a writer.
    int fd = open(m_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetError("Unable to open file.");
        return false;
    }
    char* buffer = nullptr;
    size_t length = 0;
    ReadResult result = ReadWhole(fd, &buffer, &length);
    close(fd);
    switch (result) {
    case ReadResult::StatFailed:
        SetError("Unable to stat");
        return false;
    case ReadResult::AllocFailed:
        SetError("Unable to malloc");
        return false;
    case ReadResult::ReadFailed:
        SetError("Unable to read from file");
        return false;
    case ReadResult::Ok:
        break;
    }
    bool ok = Parse(buffer, strip);
    MemFree(buffer);
    return ok;
}

bool FileOptions::Write(const char* path)
{
    if (GetError() || !path)
        return false;
    char* text = ToText(false);
    if (!text)
        return false;
    WriteResult result = ReplaceFile(path, text, strlen(text));
    MemFree(text);
    switch (result) {
    case WriteResult::OpenFailed:
        SetError("Unable to open");
        return false;
    case WriteResult::WriteFailed:
        SetError("Unable to write to file");
        return false;
    case WriteResult::Ok:
        break;
    }
    return true;
}

bool FileOptions::Save()
{
    if (!m_path[0])
        return false;
    return Write(m_path);
}

bool ListOptionsDirectory(const char* directory, string& out)
{
    if (!directory)
        return false;
    DIR* dir = opendir(directory);
    if (!dir)
        return false;
    while (struct dirent* entry = readdir(dir)) {
        out.Append(entry->d_name);
        out.Append("\n");
    }
    closedir(dir);
    return true;
}

bool ReadOptionsFileText(const char* name, string& out)
{
    std::string path;
    if (!OptionsFilePath(name, &path))
        return false;
    char* buffer = nullptr;
    size_t length = 0;
    if (!ReadFile(path, &buffer, &length))
        return false;
    out.Append(buffer);
    MemFree(buffer);
    return true;
}

bool CopyOptionsFile(const char* source, const char* destination)
{
    std::string from;
    std::string to;
    if (!OptionsFilePath(source, &from) || !OptionsFilePath(destination, &to))
        return false;
    char* buffer = nullptr;
    size_t length = 0;
    if (!ReadFile(from, &buffer, &length))
        return false;
    WriteResult result = ReplaceFile(to.c_str(), buffer, length);
    MemFree(buffer);
    return result == WriteResult::Ok;
}

int GlobFiles(const char* pattern, std::vector<string>& list)
{
    if (!pattern)
        return GLOB_NOMATCH;
    glob_t found;
    memset(&found, 0, sizeof found);
    int result = glob(pattern, 0, nullptr, &found);
    if (result == GLOB_NOMATCH) {
        globfree(&found);
        return result;
    }
    for (size_t i = 0; i < found.gl_pathc; ++i)
        list.push_back(string(found.gl_pathv[i]));
    globfree(&found);
    return result;
}

}  // namespace Corvane
