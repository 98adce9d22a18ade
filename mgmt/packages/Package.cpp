#include "mgmt/packages/Package.h"

#include <memory>
#include <new>

#include "runtime/ByteOrder.h"

namespace Corvane {

namespace {

constexpr uint32_t kHeaderSize = 4;
constexpr uint32_t kObjectFixedSize = 18;  // four words and the checksum seed

uint32_t Fold(uint32_t sum)
{
    return (sum & 0xFFFF) + (sum >> 16);
}

// Reads one object header with its name; the extra text is dropped.
PackageObject* ReadObjectHeader(Stream& stream)
{
    uint8_t fixed[kObjectFixedSize + 2];
    if (!stream.ReadExactly(fixed, sizeof fixed))
        return nullptr;
    uint8_t text[Package::kMaxNameLength];
    const uint8_t nameLength = fixed[18];
    const uint8_t extraLength = fixed[19];
    if (!stream.ReadExactly(text, nameLength))
        return nullptr;
    PackageObject* object =
        new (std::nothrow) PackageObject(std::string(reinterpret_cast<char*>(text), nameLength));
    if (!object)
        return nullptr;
    object->full_length = LoadBe32(fixed);
    object->data_length = LoadBe32(fixed + 4);
    object->opaque1 = LoadBe32(fixed + 8);
    object->opaque2 = LoadBe32(fixed + 12);
    object->data_checksum = LoadBe16(fixed + 16);
    uint8_t extra[255];
    if (!stream.ReadExactly(extra, extraLength)) {
        delete object;
        return nullptr;
    }
    return object;
}

// Reads an object's data into one segment of data_length bytes, allocated only when the
// stream is known to hold them.
bool ReadObjectData(Stream& stream, PackageObject& object)
{
    if (stream.Remaining() < static_cast<int64_t>(object.data_length))
        return false;
    StreamSegment* segment = new (std::nothrow) StreamSegment;
    if (!segment)
        return false;
    object.data.Append(segment);
    if (!segment->Init(object.data_length))
        return false;
    if (!stream.ReadExactly(segment->Data(), object.data_length))
        return false;
    return segment->SetLength(object.data_length);
}

}  // namespace

uint16_t PackageChecksum(const uint8_t* bytes, uint32_t length, uint16_t seed)
{
    uint32_t sum = seed;
    uint32_t i = 0;
    for (; i + 1 < length; i += 2) {
        sum += LoadBe16(bytes + i);
        if (sum > 0xFFFF)
            sum = Fold(sum);
    }
    if (i < length)
        sum += static_cast<uint32_t>(bytes[i]) << 8;
    sum = Fold(Fold(sum));
    return static_cast<uint16_t>(sum);
}

uint16_t PackageChecksumSeed(const uint8_t* bytes, uint32_t length)
{
    uint16_t complement = static_cast<uint16_t>(~PackageChecksum(bytes, length, 0));
    return complement ? complement : kChecksumValid;
}

// --- PackageObject ---

PackageObject* PackageObject::Copy(bool withData) const
{
    std::unique_ptr<PackageObject> copy(new (std::nothrow) PackageObject(name));
    if (!copy)
        return nullptr;
    copy->data_checksum = data_checksum;
    copy->full_length = full_length;
    copy->data_length = data_length;
    copy->opaque1 = opaque1;
    copy->opaque2 = opaque2;
    if (withData) {
        for (StreamSegment* s = data.First(); s; s = data.Next(s)) {
            StreamSegment* clone = s->Clone();
            if (!clone)
                return nullptr;
            copy->data.Append(clone);
        }
    }
    return copy.release();
}

const uint8_t* PackageObject::Data(uint32_t* length) const
{
    StreamSegment* first = data.First();
    *length = first ? first->Length() : 0;
    return first ? first->Data() : nullptr;
}

// --- Package ---

PackageObject* Package::First() const
{
    const Dlist<PackageObject*>::Node* node = m_objects.First();
    return node ? node->Value() : nullptr;
}

PackageObject* Package::Next(PackageObject* object) const
{
    const Dlist<PackageObject*>::Node* node =
        object->m_link.List() == &m_objects ? object->m_link.Next() : nullptr;
    return node ? node->Value() : nullptr;
}

void Package::Clear()
{
    while (PackageObject* object = First())
        delete object;  // its link unlinks itself
}

int Package::CountSegments() const
{
    int count = 0;
    for (PackageObject* object = First(); object; object = Next(object))
        count += object->data.Count();
    return count;
}

bool Package::Copy(const Package& other)
{
    Clear();
    for (PackageObject* object = other.First(); object; object = other.Next(object)) {
        PackageObject* copy = object->Copy(true);
        if (!copy)
            return false;
        Append(copy);
    }
    return true;
}

Package* Package::Read(Stream& stream, const std::string& name, bool headersOnly)
{
    std::unique_ptr<Package> package(new (std::nothrow) Package(name));
    if (!package)
        return nullptr;

    uint8_t header[kHeaderSize];
    if (!stream.ReadExactly(header, sizeof header) || header[0] != kPackageMagic ||
        PackageChecksum(header, sizeof header, 0) != kChecksumValid)
        return nullptr;

    for (unsigned i = 0; i < header[1]; ++i) {
        PackageObject* object = ReadObjectHeader(stream);
        if (!object)
            return nullptr;
        package->Append(object);
    }
    if (headersOnly)
        return package.release();

    for (PackageObject* object = package->First(); object; object = package->Next(object)) {
        if (!ReadObjectData(stream, *object))
            return nullptr;
    }
    return package.release();
}

bool Package::Write(Stream& stream, const Package& package)
{
    if (package.Count() > static_cast<int>(kMaxObjects))
        return false;

    uint8_t header[kHeaderSize] = {kPackageMagic, static_cast<uint8_t>(package.Count()), 0, 0};
    StoreBe16(header + 2, PackageChecksumSeed(header, sizeof header));
    if (!stream.WriteExactly(header, sizeof header))
        return false;

    for (PackageObject* object = package.First(); object; object = package.Next(object)) {
        uint8_t fixed[kObjectFixedSize];
        StoreBe32(fixed, object->full_length);
        StoreBe32(fixed + 4, object->data_length);
        StoreBe32(fixed + 8, object->opaque1);
        StoreBe32(fixed + 12, object->opaque2);
        StoreBe16(fixed + 16, object->data_checksum);
        if (!stream.WriteExactly(fixed, sizeof fixed))
            return false;
        if (object->name.size() > kMaxNameLength)
            return false;
        const uint8_t lengths[2] = {static_cast<uint8_t>(object->name.size()), 0};
        if (!stream.WriteExactly(lengths, sizeof lengths) ||
            !stream.WriteExactly(reinterpret_cast<const uint8_t*>(object->name.data()),
                                 static_cast<uint32_t>(object->name.size())))
            return false;
    }

    for (PackageObject* object = package.First(); object; object = package.Next(object)) {
        for (StreamSegment* s = object->data.First(); s; s = object->data.Next(s)) {
            if (!stream.WriteExactly(s->Data(), s->Length()))
                return false;
        }
    }
    return true;
}

}  // namespace Corvane
