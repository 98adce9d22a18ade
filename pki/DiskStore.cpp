/*
 * Keeps a list of byte objects in one file behind a text header. LoadFile checks the marker, reads
 * name, number and count, then has DiskObject::Read take one length line and its bytes per object
 * from the same FILE. dump_to_disk sends everything through WriteAll to a temporary file and
 * renames that over the store. The store owns its objects, and m_count must equal their number,
 * because it goes into the header and drives the loop on loading.
 */
#include "pki/DiskStore.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/FileUtil.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

const char kMarker[] = "==0010==";
const int kHeaderLine = 100;  // 99 characters and the NUL
const int kLengthLine = 10;   // 9 characters (LF included) and the NUL

// One line of at most size - 1 characters without its LF; false at the end of the file.
bool ReadLine(FILE* file, char* line, int size)
{
    if (!fgets(line, size, file))
        return false;
    size_t n = strlen(line);
    if (n > 0 && line[n - 1] == '\n')
        line[n - 1] = '\0';
    return true;
}

bool WriteHeaderLine(FILE* file, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

bool WriteHeaderLine(FILE* file, const char* fmt, ...)
{
    char line[kHeaderLine];
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    if (n < 0)
        return false;
    // vsnprintf returns the length the full text needs, so n >= 100 means a cut. A 120-character
    // name plus LF gives n = 121: n becomes 99 and line[98] the LF, leaving 98 characters of the
    // name. ReadLine takes at most 99 characters, so a longer line would spill into the next
    // header field.
    if (n >= kHeaderLine) {  // cut, keeping the line end
        n = kHeaderLine - 1;
        line[n - 1] = '\n';
    }
    return fwrite(line, 1, static_cast<size_t>(n), file) == static_cast<size_t>(n);
}

}  // namespace

DiskObject::DiskObject(int32_t length, const void* bytes)
{
    Set(length, bytes);
}

DiskObject::~DiskObject()
{
    free(m_data);
}

// The old data is freed first, so bytes must not point into this object's own buffer. The extra
// byte holds the NUL and keeps the allocation non-zero for length 0, where bytes may be null. A
// negative length also gives -1 and leaves the object empty.
int DiskObject::Set(int32_t length, const void* bytes)
{
    free(m_data);
    m_data = nullptr;
    m_length = 0;
    if (length < 0)
        return -1;
    m_data = static_cast<uint8_t*>(malloc(static_cast<size_t>(length) + 1));
    if (!m_data)
        return -1;
    if (length > 0)
        memcpy(m_data, bytes, static_cast<size_t>(length));
    m_data[length] = 0;
    m_length = length;
    return 0;
}

void DiskObject::Wipe()
{
    // explicit_bzero is not optimized away, even when the object is freed right after.
    if (m_data)
        explicit_bzero(m_data, static_cast<size_t>(m_length));
}

// Hands out the internal buffer, which the next Set, Read or destruction frees.
void DiskObject::Get(int32_t& length, const uint8_t*& data) const
{
    length = m_length;
    data = m_data;
}

int DiskObject::Read(FILE* file)
{
    if (!file)
        return -1;
    char line[kLengthLine];
    if (!fgets(line, sizeof line, file))
        return -1;
    int consumed = static_cast<int>(strlen(line));
    long length = strtol(line, nullptr, 10);
    // Refuse a length that the file cannot hold before allocating for it.
    long here = ftell(file);
    struct stat info;
    // The position is already behind the length line, so size minus position is what is left for
    // data: in a 500-byte file at position 120, length 380 passes and 381 fails. A refusal here
    // keeps the old data; a short read below leaves the object empty.
    if (length < 0 || here < 0 || fstat(fileno(file), &info) != 0 ||
        length > static_cast<long>(info.st_size) - here)
        return -1;
    free(m_data);
    m_length = 0;
    m_data = static_cast<uint8_t*>(malloc(static_cast<size_t>(length) + 1));
    if (!m_data)
        return -1;
    if (fread(m_data, 1, static_cast<size_t>(length), file) != static_cast<size_t>(length)) {
        free(m_data);
        m_data = nullptr;
        return -1;
    }
    m_data[length] = 0;
    m_length = static_cast<int32_t>(length);
    return consumed + m_length;
}

int DiskObject::Write(FILE* file) const
{
    if (!file || m_length <= 0)
        return -1;
    char line[16];
    int n = snprintf(line, sizeof line, "%u\n", static_cast<unsigned>(m_length));
    if (fwrite(line, 1, static_cast<size_t>(n), file) != static_cast<size_t>(n) ||
        fwrite(m_data, 1, static_cast<size_t>(m_length), file) != static_cast<size_t>(m_length))
        return -1;
    return n + m_length;
}

DiskStore::DiskStore(const char* path) : m_path(path ? path : "") {}

DiskStore::DiskStore(const char* directory, const char* file_name)
    : m_path(string::Format("%s/%s", directory ? directory : "", file_name ? file_name : ""))
{}

DiskStore::~DiskStore()
{
    Clear();
}

void DiskStore::SetPath(const char* directory, const char* file_name)
{
    m_path = string::Format("%s/%s", directory ? directory : "", file_name ? file_name : "");
}

int DiskStore::SetPathAndLoad(const char* directory, const char* file_name)
{
    SetPath(directory, file_name);
    return LoadFile();
}

// m_path stays, so the store can be loaded or saved again. Pointers obtained from add or Objects()
// are dead afterwards.
void DiskStore::Clear()
{
    for (DiskObject* object : m_objects)
        delete object;
    m_objects.clear();
    m_count = 0;
    m_number = 0;
    m_name.Clear();
}

int DiskStore::LoadFile()
{
    Clear();
    if (m_path.Length() == 0)
        return -1;
    FILE* file = fopen(m_path.Text(), "r+");
    if (!file)
        return -1;
    char line[kHeaderLine];
    bool ok = ReadLine(file, line, sizeof line) && CStrEqual(line, kMarker);
    if (ok && (ok = ReadLine(file, line, sizeof line)))
        m_name = string(line);
    if (ok && (ok = ReadLine(file, line, sizeof line)))
        m_number = static_cast<int32_t>(strtol(line, nullptr, 10));
    if (ok && (ok = ReadLine(file, line, sizeof line)))
        m_count = static_cast<uint32_t>(strtoul(line, nullptr, 10));
    // A count above the real number of objects fails once Read meets the end of the file; bytes
    // after the last counted object are ignored.
    for (uint32_t i = 0; ok && i < m_count; ++i) {
        DiskObject* object = new DiskObject();
        if (object->Read(file) < 0) {
            delete object;
            ok = false;
        } else {
            m_objects.push_back(object);
        }
    }
    fclose(file);
    if (!ok) {
        Clear();
        return -1;
    }
    return 0;
}

bool DiskStore::WriteAll(FILE* file)
{
    if (!WriteHeaderLine(file, "%s\n", kMarker) || !WriteHeaderLine(file, "%s\n", m_name.Text()) ||
        !WriteHeaderLine(file, "%d\n", m_number) || !WriteHeaderLine(file, "%u\n", m_count))
        return false;
    for (const DiskObject* object : m_objects) {
        // Write refuses an empty object, so a single one makes the whole save fail.
        if (object->Write(file) < 0)
            return false;
    }
    // fflush hands the stdio buffer to the kernel, fsync pushes it to the disk. Both come before
    // the rename, or a crash could leave the new name on incomplete data.
    return fflush(file) == 0 && fsync(fileno(file)) == 0;
}

int DiskStore::dump_to_disk()
{
    bool ok = false;
    if (m_path.Length() > 0) {
        // Sharing the store's directory keeps the rename within one file system, where it replaces
        // the store in one step. mkstemp writes the final name into the string.
        std::string temporary = std::string(m_path.Text()) + ".XXXXXX";
        int fd = mkstemp(&temporary[0]);  // created 0600
        if (fd >= 0) {
            FILE* file = fdopen(fd, "w");
            if (!file)
                close(fd);
            ok = file && WriteAll(file);
            if (file && fclose(file) != 0)
                ok = false;
            if (ok)
                ok = rename(temporary.c_str(), m_path.Text()) == 0;
            if (!ok)
                unlink(temporary.c_str());
        }
    }
    if (!ok) {
        PrintLevel(4, "ERROR: DiskStore::dump_to_disk()\n");
        return -1;
    }
    return 0;
}

// The store keeps ownership of the returned object; the caller sets its m_owner if Remove is to
// find it later.
DiskObject* DiskStore::add(int32_t length, const void* bytes)
{
    DiskObject* object = new DiskObject();
    if (object->Set(length, bytes) != 0) {
        delete object;
        PrintLevel(4, "ERROR: DiskStore::add()\n");
        return nullptr;
    }
    m_objects.push_back(object);
    m_count = static_cast<uint32_t>(m_objects.size());
    return object;
}

// Deletes the first match only and returns at once, since erase invalidates the iterator. A null
// owner matches an object whose m_owner was not set.
void DiskStore::Remove(const void* owner)
{
    for (auto it = m_objects.begin(); it != m_objects.end(); ++it) {
        if ((*it)->m_owner == owner) {
            delete *it;
            m_objects.erase(it);
            --m_count;
            return;
        }
    }
}

void DiskStore::OverwriteFile()
{
    // "r+" does not truncate, so the zeros land on the existing bytes from the start: a
    // 10,000-byte file takes writes of 4096, 4096 and 1808.
    FILE* file = m_path.Length() > 0 ? fopen(m_path.Text(), "r+") : nullptr;
    if (!file)
        return;
    struct stat info;
    if (fstat(fileno(file), &info) == 0) {
        static const char zeros[4096] = {};
        for (off_t left = info.st_size; left > 0;) {
            size_t n = left < off_t(sizeof zeros) ? size_t(left) : sizeof zeros;
            if (fwrite(zeros, 1, n, file) != n)
                break;
            left -= off_t(n);
        }
        fflush(file);
        fsync(fileno(file));
    }
    fclose(file);
}

void DiskStore::RemoveFile()
{
    RemoveTree(m_path);
}

}  // namespace Corvane
