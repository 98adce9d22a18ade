// MsgAssembler: cuts an encoded message into numbered segments, each in its own MssgBuf
// behind an 8-byte segment header, and on the receiving side collects the segments of one
// message by index and joins them back into one byte array once all have arrived. One
// object serves either direction.
//
// Segment header (big-endian): bytes 0-3 message id, 4-5 segment index (from 0; 0xffff is
// never valid), 6 flags (0x80 on the last segment), 7 reserved (0).
//
// The assembler owns the buffers in its slots and releases them on Reset and destruction
// (owner "MsgAssembler::Reset"). Joining never writes past its own buffer of maximum
// segments x segment size bytes, whatever the segments claim. Failures are logged at
// level 3.
#pragma once

#include <cstdint>

namespace Corvane {

struct MssgBuf;
class MssgQueue;

class MsgAssembler {
public:
    // Result codes of InsertSegment.
    enum Result {
        kNoError = 0,
        kInvalidMessage = 1,    // fewer than 9 data bytes, or index 0xffff
        kInvalidSegmentId = 2,  // index beyond the slots or the known segment count
        kInvalidMessageId = 3,  // never produced
        kMessageIdLess = 4,     // segments of a newer message are held
        kMessageIdLarger = 5,   // segments of an older message are held
        kDuplicatedSegment = 6,
        kDuplicatedLastSegment = 7,
        kNullPointer = 8,
    };
    static constexpr uint32_t kHeaderSize = 8;
    static constexpr uint8_t kLastSegment = 0x80;

    MsgAssembler(int max_segments, int segment_size);
    ~MsgAssembler();
    MsgAssembler(const MsgAssembler&) = delete;
    MsgAssembler& operator=(const MsgAssembler&) = delete;

    // Sending: fills the slots with the segments of the message. False, with the
    // assembler empty, for an empty message, one that needs more segments than there are
    // slots, or when buffers run out.
    bool SegmentMsg(const uint8_t* bytes, uint32_t length, uint32_t message_id);
    // Moves the segments in index order onto the queue (the oldest is segment 0) and
    // empties the assembler. Returns the number moved, or -2 at the first empty slot,
    // leaving that slot and the ones after it in place.
    int CollectAndEmptyMssgs(MssgQueue* queue);

    // Receiving: stores one segment (its data begins with the segment header). On
    // kNoError the buffer belongs to the assembler; otherwise it stays the caller's.
    int InsertSegment(MssgBuf* buffer);
    // Joins the stored segments in index order into the reassembly buffer; returns the
    // payload length, or -1 (incomplete), -2 (a segment missing), -3 (a segment empty or
    // too long for the buffer), -4 (no memory). The segments stay until Reset.
    int AssembleMsg();
    // The reassembly buffer holding the joined bytes; null until AssembleMsg made it.
    const uint8_t* GetMessageBuffer() const { return m_reassembly; }

    // Releases every stored buffer and forgets the message.
    void Reset();

    // The text by which a caller reports an InsertSegment result.
    static const char* ResultText(int result);

    uint32_t GetMessageId() const { return m_message_id; }
    int GetLastIndex() const { return m_last_index; }
    int GetExpected() const { return m_expected; }
    uint32_t GetReceived() const { return m_received; }
    bool IsComplete() const
    {
        return m_expected != 0 && static_cast<uint32_t>(m_expected) == m_received;
    }
    int GetMaxSegments() const { return m_max_segments; }
    int GetSegmentSize() const { return m_segment_size; }
    // The buffer in slot index, or null.
    MssgBuf* GetMssgBuf(int index) const;

private:
    void ReleaseSlots();

    int m_last_index;
    uint32_t m_message_id;
    MssgBuf** m_slots;
    int m_max_segments;
    int m_segment_size;
    uint8_t* m_reassembly;
    uint32_t m_reassembly_size;
    int m_expected;
    uint32_t m_received;
};

}  // namespace Corvane
