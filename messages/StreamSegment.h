// StreamSegment: one segment of package data on its way from a management connection (or
// the multicast download) to the package receiver: a data block with a capacity and a
// length, and a link by which the receiver keeps it on its segment list.
//
// The segment owns its data; Free (also run by the destructor) releases the data and
// takes the segment off its list.
#pragma once

#include <cstdint>

#include "runtime/Dlist.h"

namespace Corvane {

class StreamSegment {
public:
    StreamSegment();
    virtual ~StreamSegment();
    StreamSegment(const StreamSegment&) = delete;
    StreamSegment& operator=(const StreamSegment&) = delete;

    // Replaces the data with a new block of capacity bytes and sets the length to 0. When
    // the allocation fails the capacity is 0 and the result false.
    bool Init(uint32_t capacity);
    // Releases the data (capacity and length 0) and unlinks the segment from its list.
    void Free();
    // A new segment of the same capacity holding a copy of the used bytes, off any list;
    // null when memory fails.
    StreamSegment* Clone() const;

    uint32_t Length() const { return m_length; }
    uint32_t Capacity() const { return m_capacity; }
    // Sets the length when it is at most the capacity; otherwise false, length unchanged.
    bool SetLength(uint32_t length);
    // The data from offset on; null without data or when offset is beyond the capacity.
    uint8_t* Data(uint32_t offset = 0);
    const uint8_t* Data(uint32_t offset = 0) const;

    // The node that links the segment into a Dlist<StreamSegment*>; its value is the
    // segment.
    Dlist<StreamSegment*>::Node& Link() { return m_link; }

private:
    uint8_t* m_data;
    uint32_t m_capacity;
    uint32_t m_length;
    Dlist<StreamSegment*>::Node m_link;
};

}  // namespace Corvane
