#include "mgmt/packages/Stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/stat.h>

namespace Corvane {

// --- SegmentList ---

StreamSegment* SegmentList::First() const
{
    const Dlist<StreamSegment*>::Node* node = m_list.First();
    return node ? node->Value() : nullptr;
}

StreamSegment* SegmentList::Next(StreamSegment* s) const
{
    const Dlist<StreamSegment*>::Node& link = s->Link();
    const Dlist<StreamSegment*>::Node* node = link.List() == &m_list ? link.Next() : nullptr;
    return node ? node->Value() : nullptr;
}

void SegmentList::Clear()
{
    while (StreamSegment* s = First())
        delete s;  // the destructor unlinks it
}

// --- Stream ---

bool Stream::ReadExactly(uint8_t* dst, uint32_t n)
{
    while (n > 0) {
        int got = Read(dst, static_cast<int>(std::min<uint32_t>(n, 1u << 30)));
        if (got < 1)
            return false;
        dst += got;
        n -= static_cast<uint32_t>(got);
    }
    return true;
}

bool Stream::WriteExactly(const uint8_t* src, uint32_t n)
{
    while (n > 0) {
        int put = Write(src, static_cast<int>(std::min<uint32_t>(n, 1u << 30)));
        if (put < 1)
            return false;
        src += put;
        n -= static_cast<uint32_t>(put);
    }
    return true;
}

// --- FileStream ---

FileStream::~FileStream()
{
    if (m_file)
        fclose(m_file);
}

bool FileStream::OpenAs(const char* mode)
{
    if (m_file)
        return true;
    if (m_path.empty())
        return false;
    m_file = fopen(m_path.c_str(), mode);
    return m_file != nullptr;
}

int FileStream::Read(uint8_t* dst, int n)
{
    if (!OpenAs("rb"))
        return kFailed;
    return n > 0 ? static_cast<int>(fread(dst, 1, static_cast<size_t>(n), m_file)) : 0;
}

int FileStream::Write(const uint8_t* src, int n)
{
    if (!OpenAs("wb"))
        return kFailed;
    return n > 0 ? static_cast<int>(fwrite(src, 1, static_cast<size_t>(n), m_file)) : 0;
}

int64_t FileStream::Remaining()
{
    struct stat st;
    if (!m_file)
        return (!m_path.empty() && stat(m_path.c_str(), &st) == 0) ? st.st_size : kUnknown;
    long position = ftell(m_file);
    if (position < 0 || fstat(fileno(m_file), &st) != 0)
        return kUnknown;
    return st.st_size > position ? st.st_size - position : 0;
}

int FileStream::Close()
{
    if (!m_file)
        return kFailed;
    int rc = fclose(m_file);
    m_file = nullptr;
    return rc == 0 ? 0 : kFailed;
}

int FileStream::Open()
{
    return m_file ? kFailed : 0;
}

int FileStream::Flush()
{
    if (!m_file)
        return kFailed;
    return fflush(m_file) == 0 ? 0 : kFailed;
}

// --- SegmentStream ---

int SegmentStream::Open()
{
    if (!m_list)
        return kFailed;
    m_current = m_list->First();
    m_offset = 0;
    return 0;
}

int SegmentStream::Close()
{
    if (!m_list)
        return kFailed;
    m_current = nullptr;
    m_offset = 0;
    return 0;
}

int SegmentStream::Flush()
{
    return m_list ? 0 : kFailed;
}

int SegmentStream::Read(uint8_t* dst, int n)
{
    if (!m_list)
        return kFailed;
    int copied = 0;
    while (copied < n && m_current) {
        if (m_offset >= m_current->Length()) {
            m_current = m_list->Next(m_current);
            m_offset = 0;
            continue;
        }
        uint32_t chunk =
            std::min<uint32_t>(static_cast<uint32_t>(n - copied), m_current->Length() - m_offset);
        memcpy(dst + copied, m_current->Data(m_offset), chunk);
        m_offset += chunk;
        copied += static_cast<int>(chunk);
    }
    return copied;
}

int SegmentStream::Write(const uint8_t* src, int n)
{
    if (!m_list)
        return kFailed;
    int written = 0;
    while (written < n) {
        if (!m_current) {
            StreamSegment* fresh = new (std::nothrow) StreamSegment;
            if (!fresh || !fresh->Init(kSegmentCapacity)) {
                delete fresh;
                return kFailed;
            }
            m_list->Append(fresh);
            m_current = fresh;
            m_offset = 0;
        }
        uint32_t used = m_current->Length();
        if (used == m_current->Capacity()) {
            m_current = nullptr;  // full: the next pass appends a fresh segment
            continue;
        }
        uint32_t chunk =
            std::min<uint32_t>(static_cast<uint32_t>(n - written), m_current->Capacity() - used);
        memcpy(m_current->Data(used), src + written, chunk);
        m_current->SetLength(used + chunk);
        written += static_cast<int>(chunk);
    }
    return n < 0 ? 0 : n;
}

int64_t SegmentStream::Remaining()
{
    if (!m_list || !m_current)
        return 0;
    int64_t left = static_cast<int64_t>(m_current->Length()) - m_offset;
    for (StreamSegment* s = m_list->Next(m_current); s; s = m_list->Next(s))
        left += s->Length();
    return left > 0 ? left : 0;
}

}  // namespace Corvane
