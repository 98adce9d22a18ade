// TctRcsMsg (type 274, version 0, hub to remote): one segment of the hub's timeslot
// composition table (TCT). The message codes a TctRcs that it is bound to: a table of the
// control plane (not owned), or, without one, a table of its own.
//
// Wire, packed without alignment: header; table id (1 byte); network id, inroute group id
// (4 bytes each); version (1 byte); segment byte (index in bits 6-0, 0x80 on the last
// segment); entry count - 1 (1 byte, so 1 to 256 entries); per entry 24 bytes:
//   word 1  slot id << 24 | symbol rate (24 bits)
//   word 2  timeslot duration << 8 | upstream mode << 6 | block size << 4 | FEC
//   word 3  threshold C/N << 24 | burst offset (24 bits)
//   byte    log2 of the spread << 4 | modulation (spread 0 counts as log2 0)
//   bytes   preamble length, postamble length
//   2 bytes pilot period in bits 11-0, bits 15-12 set by the sender
//   byte    pilot block length
//   2 bytes each: pilot sum, pilot polynomial, pilot init
// and an end word 0, ignored on decode.
//
// Sending: BuildSegments cuts the table into segments of at most 59 entries (a budget of
// 1440 bytes, 24 per entry), SetSegment picks the one to encode; encoding fails for an
// index that is not below the number of segments.
//
// Receiving: decoding stores the header items in the table and the segment index and last
// flag in the message, and files every entry through TctRcs::FindMatchingEntry (so the
// received slot id is not kept: identical definitions share one id). Into a bound table
// the entries add to what it holds, so the segments of one TCT collect in it; a message
// decoding into its own table starts from an empty one. Entries filed before a failure
// stay. Decoding forgets the segments built for sending.
#pragma once

#include <cstdint>
#include <vector>

#include "messages/Message.h"
#include "oob/TctRcs.h"

namespace Corvane {

class TctRcsMsg : public Message {
public:
    enum { kType = 274, kVersion = 0 };
    enum : uint32_t { kSegmentBudget = 1440, kEntryBytes = 24 };

    // With a table of its own.
    TctRcsMsg();
    // Bound to the caller's table, which must outlive the message.
    explicit TctRcsMsg(TctRcs* table);
    TctRcsMsg(const void* body, uint32_t length);
    ~TctRcsMsg() override;
    TctRcsMsg(const TctRcsMsg&) = delete;
    TctRcsMsg& operator=(const TctRcsMsg&) = delete;

    // The catalogue's instance: its own table holding one default entry, segments built,
    // segment 0 set, so that it encodes.
    static Message* MakeCatalogueInstance();

    bool XdrProc(CXDR* xdr) override;

    TctRcs& GetTable() { return *m_table; }
    const TctRcs& GetTable() const { return *m_table; }

    // Cuts the table into segments; returns their number (0 for an empty table).
    uint32_t BuildSegments();
    uint32_t GetSegmentCount() const { return static_cast<uint32_t>(m_segments.size()); }
    // The segment to encode; the last flag follows from the segments built.
    void SetSegment(uint32_t index);

    uint32_t GetSegmentIndex() const { return m_segment_index; }
    bool IsLastSegment() const { return m_last_segment; }

    // Header, segment index, last flag and the table's values.
    bool operator==(const TctRcsMsg& other) const
    {
        return Message::operator==(other) && m_segment_index == other.m_segment_index &&
               m_last_segment == other.m_last_segment && *m_table == *other.m_table;
    }

private:
    struct Segment {
        uint32_t first;  // position of the first entry in the table's order
        uint32_t count;
    };

    bool EncodeSegment(CXDR* xdr);
    bool DecodeSegment(CXDR* xdr);

    TctRcs* m_table;
    bool m_owned;
    uint32_t m_segment_index;  // 7 bits on the wire
    bool m_last_segment;
    std::vector<Segment> m_segments;
};

}  // namespace Corvane
