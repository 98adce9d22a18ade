// DiskStore: an ordered list of opaque byte objects with a name, a number and a count, kept
// as one file:
//
//   ==0010==\n  <name>\n  <number>\n  <count>\n  then per object: <length>\n<length bytes>
//
// Header lines are at most 99 characters (a longer name is cut to 98). Saving writes a
// temporary file (mode 0600) beside the store, flushes it to the disk and renames it over
// the store, so a failure leaves the old file whole. Loading replaces the contents; any
// fault (missing file, bad marker, short header, an object length that is negative or runs
// past the end of the file) leaves the store empty. Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "runtime/String.h"

namespace Corvane {

class DiskObject {
public:
    DiskObject() = default;
    DiskObject(int32_t length, const void* bytes);
    virtual ~DiskObject();
    DiskObject(const DiskObject&) = delete;
    DiskObject& operator=(const DiskObject&) = delete;

    // 0, or -1 when memory fails.
    int Set(int32_t length, const void* bytes);
    void Get(int32_t& length, const uint8_t*& data) const;
    // The characters consumed (length line and data), or -1.
    int Read(FILE* file);
    // The bytes written, or -1 (also for an empty object).
    int Write(FILE* file) const;

    // Overwrites the data with zeros; the length stays.
    void Wipe();
    int32_t Length() const { return m_length; }
    // The data followed by a NUL that is not part of it.
    const char* Text() const { return reinterpret_cast<const char*>(m_data); }

    void* m_owner = nullptr;  // the store item this object stores; not owned

private:
    int32_t m_length = 0;
    uint8_t* m_data = nullptr;
};

class DiskStore {
public:
    DiskStore() = default;
    explicit DiskStore(const char* path);
    DiskStore(const char* directory, const char* file_name);
    virtual ~DiskStore();
    DiskStore(const DiskStore&) = delete;
    DiskStore& operator=(const DiskStore&) = delete;

    // Names the file; nothing is read.
    void SetPath(const char* directory, const char* file_name);
    int SetPathAndLoad(const char* directory, const char* file_name);
    int LoadFile();
    int dump_to_disk();
    DiskObject* add(int32_t length, const void* bytes);
    void Remove(const void* owner);
    void Clear();
    void RemoveFile();
    // Overwrites the whole store file in place with zeros and flushes it to the disk.
    void OverwriteFile();

    const std::vector<DiskObject*>& Objects() const { return m_objects; }
    const string& Path() const { return m_path; }
    string m_name;
    int32_t m_number = 0;
    uint32_t m_count = 0;

private:
    bool WriteAll(FILE* file);

    std::vector<DiskObject*> m_objects;
    string m_path;
};

}  // namespace Corvane
