// The distributor segment format, as the satellite link carries it and the hub reads it.
//
// A transmit buffer of payload size P holds one or more segments back to back, each behind
// a 2- or 4-byte header (big-endian bits, bit 7 the most significant):
//
//   byte 0   bits 7-1 packet id (0 to 127), bit 0 key bit
//   byte 1   bit 7 last segment, bit 6 length present, bits 5-0 segment index (0 to 63)
//   bytes 2-3  payload length of this segment, only with the length bit
//
// A header without length runs to the end of the buffer's data. Packet id 0 is a whole
// packet (index 0, last set); ids 1 to 127 are the pieces of a cut packet. Two zero bytes
// where a header would start are the padding word: no header reads as 0, since id 0
// always has its last bit set. A receiver stops when fewer than 3 bytes remain.
//
// `Header` only points at the first header byte (null allowed) and reads or writes it in
// place; no byte is ever read through a struct overlay.
#pragma once

#include <cstdint>

#include "runtime/ByteOrder.h"

namespace Corvane {

struct MssgBuf;

namespace QoS {
namespace Distributor {

class Header {
public:
    static constexpr int kShortSize = 2;  // header without length
    static constexpr int kLongSize = 4;   // header with length
    static constexpr int kMaxPacketId = 127;
    static constexpr int kMaxIndex = 63;

    explicit Header(uint8_t* bytes = nullptr) : m_bytes(bytes) {}
    virtual ~Header() = default;

    // False when the packet id is above 127, the index above 63 or the pointer is null;
    // else byte 0 = id * 2 + (key & 1), byte 1 = index & 0x3F, + 0x80 when last.
    // Both defined here: the chopper writes one per segment.
    virtual bool SetHeader(int packet_id, int key, bool last, int index)
    {
        if (!m_bytes || packet_id > kMaxPacketId || index > kMaxIndex)
            return false;
        m_bytes[0] = static_cast<uint8_t>(packet_id * 2 + (key & 1));
        m_bytes[1] = static_cast<uint8_t>((index & kIndexMask) | (last ? kLastBit : 0));
        return true;
    }
    // SetHeader with the length bit and bytes 2-3 = low 16 bits of length.
    virtual bool SetHeaderWithLength(int packet_id, int key, bool last, int index, int length)
    {
        if (!SetHeader(packet_id, key, last, index))
            return false;
        m_bytes[1] |= kLengthBit;
        StoreBe16(m_bytes + 2, static_cast<uint16_t>(length));
        return true;
    }
    virtual int GetPacketId() const;  // -1 when null
    virtual int GetKey() const;       // -1 when null
    virtual int IsLast() const;       // 0 when null
    virtual int HasLength() const;    // 0 when null
    virtual int GetIndex() const;     // 0 when null
    virtual int GetLength() const;    // -1 when null
    virtual bool IsPadding() const;   // false when null

    uint8_t* Bytes() const { return m_bytes; }

private:
    static constexpr uint8_t kLastBit = 0x80;
    static constexpr uint8_t kLengthBit = 0x40;
    static constexpr uint8_t kIndexMask = 0x3F;

    uint8_t* m_bytes;
};

// The same three fields read from a raw header pointer.
int GetPacketId(const uint8_t* header);  // -1 for null
int GetKey(const uint8_t* header);       // -1 for null
int IsLast(const uint8_t* header);       // 0 for null

// Appends the padding word when offset + length + 2 <= 1756; otherwise nothing.
void AppendPadding(MssgBuf* buf);

}  // namespace Distributor
}  // namespace QoS
}  // namespace Corvane
