// The 6-byte link header that begins every packet crossing the satellite, and the fields of
// its control word.
//
//   bytes 0-1  address word: bit 15 set, bits 14-0 the sender's HDLC address
//   bytes 2-5  control word; its first byte (byte 2) selects the frame class:
//              0x00-0x3F I (numbered data)      0x40-0x7F side channels, no link frame
//              0x80-0x8F RR                     0x90-0x9F undefined (0x90 ends an SREJ)
//              0xA0-0xAF RNR                    0xB0-0xBF SREJ (multi-range)
//              0xC0-0xFF U-frame, type = byte AND 0xF7 (bit 0x08 is poll/final)
//   bytes 6-   payload, SREJ hole records, or a side channel's body
//
// In the control word N(S) is bits 27-14 and N(R) bits 13-0, both 14-bit sequence numbers
// counted modulo 16384. Writing one field leaves every other bit of the word alone.
//
// A multi-range SREJ is a list of 5-byte hole records starting at byte 2 (so the first
// record's word is the frame's control word): a word 0xB, n (bits 27-14: the hole spans
// n + 1 numbers), first missing number (bits 13-0), then a tag byte; a record whose first
// byte is 0x90 and four more bytes end it. H holes make 5H + 7 bytes.
//
// Everything here reads and writes bytes, never host-order words.
#pragma once

#include <cstdint>

#include "runtime/ByteOrder.h"

namespace Corvane {

// The four bytes at p as a big-endian value.
inline uint32_t ReadU32BE(const uint8_t* p)
{
    return LoadBe32(p);
}
// Stores v at p, most significant byte first; returns p.
inline uint8_t* WriteU32BE(uint8_t* p, uint32_t v)
{
    StoreBe32(p, v);
    return p;
}

namespace LinkFrame {

constexpr uint32_t kHeaderSize = 6;
constexpr uint32_t kControlOffset = 2;
constexpr uint16_t kSeqMask = 0x3FFF;

// First control bytes the link protocol writes, and U-frame types (byte AND 0xF7).
enum : uint8_t {
    kIFrame = 0x00,
    kRR = 0x80,
    kSrejEnd = 0x90,
    kRNR = 0xA0,
    kSREJ = 0xB0,
    kUI = 0xC0,
    kUD = 0xC1,
    kDISC = 0xC2,
    kPASSTHRU = 0xC3,
    kDM = 0xC4,
    kUA = 0xC6,
    kFRMR = 0xE1,
    kSABME = 0xF6,
};
constexpr uint8_t kPollFinal = 0x08;
constexpr uint8_t kUTypeMask = 0xF7;
// Bytes of one SREJ hole record.
constexpr uint32_t kSrejRecordSize = 5;

// Frame classes by the first control byte.
inline bool IsIFrame(uint8_t b)
{
    return b < 0x40;
}
inline bool IsReserved(uint8_t b)
{
    return b >= 0x40 && b < 0x80;
}
inline bool IsSFrame(uint8_t b)
{
    return b >= 0x80 && b < 0xC0;
}
inline bool IsUFrame(uint8_t b)
{
    return b >= 0xC0;
}
inline uint8_t UType(uint8_t b)
{
    return b & kUTypeMask;
}

// Fields of the control word at ctrl (byte 2 of the header).
inline uint16_t GetNs(const uint8_t* ctrl)
{
    return (ReadU32BE(ctrl) >> 14) & kSeqMask;
}
inline uint16_t GetNr(const uint8_t* ctrl)
{
    return ReadU32BE(ctrl) & kSeqMask;
}
inline void SetNr(uint8_t* ctrl, uint16_t nr)
{
    WriteU32BE(ctrl, (ReadU32BE(ctrl) & ~uint32_t{kSeqMask}) | (nr & kSeqMask));
}
inline void SetNs(uint8_t* ctrl, uint16_t ns)
{
    WriteU32BE(ctrl, (ReadU32BE(ctrl) & ~(uint32_t{kSeqMask} << 14)) |
                         (static_cast<uint32_t>(ns & kSeqMask) << 14));
}

// Bytes 0-1: (address >> 8) OR 0x80, address AND 0xFF.
inline void WriteAddress(uint8_t* frame, uint16_t address)
{
    frame[0] = static_cast<uint8_t>((address >> 8) | 0x80);
    frame[1] = static_cast<uint8_t>(address);
}

// One SREJ hole record at record: 0xB0, n (the hole spans n + 1 numbers), the first
// missing number, the tag byte.
inline void WriteSrejRecord(uint8_t* record, uint16_t start, uint16_t n, uint8_t tag)
{
    WriteU32BE(record, uint32_t{kSREJ} << 24);
    SetNr(record, start);
    SetNs(record, n);
    record[4] = tag;
}
// The terminator record: 0x90 and four zero bytes.
inline void WriteSrejEnd(uint8_t* record)
{
    WriteU32BE(record, uint32_t{kSrejEnd} << 24);
    record[4] = 0;
}

// Trace names of a control word: of an S-frame ("RR", "RNR", "SREJ", "Unknown S-Frame"),
// and of any frame ("I", "Unknown frame type", the S-frame names, "UI", "UD", "DISC",
// "PASSTHRU", "DM", "UA", "FRMR", "SABME", "Unknown U-Frame").
const char* SFrameName(uint32_t word);
const char* FrameName(uint32_t word);

}  // namespace LinkFrame

// Modular sequence arithmetic on 14-bit numbers.
namespace Seq {
inline uint16_t Add(uint32_t a, uint32_t b)
{
    return (a + b) & LinkFrame::kSeqMask;
}
inline uint16_t Sub(uint32_t a, uint32_t b)
{
    return (a - b) & LinkFrame::kSeqMask;
}
// x within [a, b]: a <= x <= b, or, when the range wraps (b < a), x >= a or x <= b.
inline bool Within(uint32_t x, uint32_t a, uint32_t b)
{
    return a <= b ? (a <= x && x <= b) : (x >= a || x <= b);
}
// x within [a, b): the same with b left out (empty when a = b).
inline bool WithinOpen(uint32_t x, uint32_t a, uint32_t b)
{
    return a <= b ? (a <= x && x < b) : (x >= a || x < b);
}
}  // namespace Seq

}  // namespace Corvane
