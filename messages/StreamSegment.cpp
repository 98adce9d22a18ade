/*
 * Manages the one heap block behind a segment. Init swaps in a new block, SetLength marks how much
 * of it is in use, and Data hands out pointers into it that no longer hold after the next Init or
 * Free.
 */
#include "messages/StreamSegment.h"

#include <cstring>
#include <new>

#include "runtime/Mem.h"

namespace Corvane {

StreamSegment::StreamSegment() : m_data(nullptr), m_capacity(0), m_length(0), m_link(this) {}

StreamSegment::~StreamSegment()
{
    Free();
}

bool StreamSegment::Init(uint32_t capacity)
{
    MemFree(m_data);
    m_data = capacity ? static_cast<uint8_t*>(MemMalloc(capacity)) : nullptr;
    m_capacity = m_data ? capacity : 0;
    m_length = 0;
    // Also true for a requested capacity of 0, which allocates nothing.
    return m_capacity == capacity;
}

void StreamSegment::Free()
{
    MemFree(m_data);
    m_data = nullptr;
    m_capacity = 0;
    m_length = 0;
    m_link.Unlink();
}

StreamSegment* StreamSegment::Clone() const
{
    StreamSegment* copy = new (std::nothrow) StreamSegment;
    if (!copy)
        return nullptr;
    if (!copy->Init(m_capacity)) {
        delete copy;
        return nullptr;
    }
    if (m_length)
        memcpy(copy->m_data, m_data, m_length);
    copy->m_length = m_length;
    return copy;
}

bool StreamSegment::SetLength(uint32_t length)
{
    if (length > m_capacity)
        return false;
    m_length = length;
    return true;
}

uint8_t* StreamSegment::Data(uint32_t offset)
{
    // An offset equal to the capacity gives the one-past-the-end pointer, which must not be
    // dereferenced.
    return (m_data && offset <= m_capacity) ? m_data + offset : nullptr;
}

const uint8_t* StreamSegment::Data(uint32_t offset) const
{
    return (m_data && offset <= m_capacity) ? m_data + offset : nullptr;
}

}  // namespace Corvane
