// A software package container: a 4-byte header (0x11, the object count, a checksum word),
// one header per object (full and data lengths, two words kept unchanged, the data's
// checksum seed, the name), then the data of every object in header order. All fields are
// big-endian; the container's end follows from the counts.
//
// `PackageChecksum` is the ones' complement sum of RFC 1071 started from a seed and not
// complemented; a header, or an object's data with its `data_checksum` as seed, is valid
// when it sums to 0xFFFF. The reader does not check the objects' data; the saver does.
//
// `Package::Read` returns a new package or null and prints nothing. It sizes each data
// buffer only once the stream is known to hold that many bytes, so a length field cannot
// make it allocate more than it received. `Package::Write` returns false on failure,
// possibly after part of the container was written; it writes the header words as they
// stand (no length or checksum is recomputed) and 0 for the extra text's length.
#pragma once

#include <cstdint>
#include <string>

#include "mgmt/packages/Stream.h"
#include "runtime/Dlist.h"

namespace Corvane {

constexpr uint8_t kPackageMagic = 0x11;
constexpr uint16_t kChecksumValid = 0xFFFF;

uint16_t PackageChecksum(const uint8_t* bytes, uint32_t length, uint16_t seed);
// The seed that makes the bytes sum to 0xFFFF: the complement of their sum, 0xFFFF for 0.
uint16_t PackageChecksumSeed(const uint8_t* bytes, uint32_t length);

class PackageObject {
public:
    explicit PackageObject(const std::string& name) : name(name), m_link(this) {}
    PackageObject(const PackageObject&) = delete;
    PackageObject& operator=(const PackageObject&) = delete;

    // A new object with the same name and header words and, with withData, a copy of each
    // data segment; null when memory fails.
    PackageObject* Copy(bool withData) const;
    // The first data segment's bytes and used length (null and 0 without data).
    const uint8_t* Data(uint32_t* length) const;

    std::string name;
    uint16_t data_checksum = 0;
    uint32_t full_length = 0;
    uint32_t data_length = 0;
    uint32_t opaque1 = 0;
    uint32_t opaque2 = 0;
    SegmentList data;

private:
    friend class Package;
    Dlist<PackageObject*>::Node m_link;
};

class Package {
public:
    static constexpr unsigned kMaxObjects = 255;
    static constexpr size_t kMaxNameLength = 255;

    explicit Package(const std::string& name) : m_name(name) {}
    ~Package() { Clear(); }
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    static Package* Read(Stream& stream, const std::string& name, bool headersOnly);
    static bool Write(Stream& stream, const Package& package);

    const std::string& Name() const { return m_name; }
    PackageObject* First() const;
    PackageObject* Next(PackageObject* object) const;
    int Count() const { return m_objects.Count(); }

    // Links object at the end (taking it off any other package).
    void Append(PackageObject* object) { m_objects.LinkTail(&object->m_link); }
    // Unlinks object and leaves it to the caller.
    static void Remove(PackageObject* object) { object->m_link.Unlink(); }
    // Deletes every object with its data.
    void Clear();
    int CountSegments() const;
    // Replaces the objects by copies, with data, of other's; false when memory failed.
    bool Copy(const Package& other);

private:
    std::string m_name;
    Dlist<PackageObject*> m_objects;
};

}  // namespace Corvane
