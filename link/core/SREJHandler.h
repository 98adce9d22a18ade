// SREJHandler: the transmit side of selective reject. It keeps the holes that the peer's
// last multi-range SREJ asked for and walks the unacknowledged queue to resend exactly
// those frames, one per call of GetNextMssgToRetx.
//
// Record 0's start also holds the last acknowledged number V(A) when there are no holes.
// A repeated SREJ with the same holes and tags does not restart the resending of a hole
// already served, unless its tag changed or max consecutive SREJs have arrived since the
// last such restart.
//
// ProcessV2Srej reads only the bytes it is given, and at most capacity records. A record's
// cursor names the next frame of the unacknowledged queue to resend; a cursor whose frame
// has left that queue is not followed (the search starts again from the hole's start).
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/String.h"

namespace Corvane {

struct MssgBuf;
class MssgQueue;

class SREJHandler {
public:
    struct Record {
        uint8_t tag = 0;  // the peer's revision counter of the hole
        uint8_t done = 0;
        uint32_t start = 0;
        uint32_t end = 0;
        MssgBuf* cursor = nullptr;
    };

    SREJHandler();

    // Replaces the records (capacity at least 1, all zero) and stores the values; holes,
    // current and the SREJ count become 0. False when the records cannot be allocated.
    bool Init(uint32_t capacity, uint32_t window, uint32_t mask, uint32_t max_consecutive);
    // holes = current = 0.
    void Clear() { m_holes = m_current = 0; }

    // A valid N(R) received: drops what the peer now has.
    void AdvanceVa(uint32_t nr);
    // A received SREJ frame (frame at its first header byte, length counting the header)
    // against the session's V(S). False, with the reason in LastError, when refused.
    bool ProcessV2Srej(const uint8_t* frame, uint32_t length, uint32_t vs);
    // The next frame of unacked to resend, or null.
    MssgBuf* GetNextMssgToRetx(const MssgQueue& unacked, uint32_t vs);
    // Whether a record not yet done exists at or after the current one.
    bool HasPendingHole() const;

    uint32_t HoleCount() const { return m_holes; }
    uint32_t Current() const { return m_current; }
    uint32_t Capacity() const { return m_capacity; }
    const Record& GetRecord(uint32_t k) const { return m_records[k]; }
    const char* LastError() const { return m_last_error.Text() ? m_last_error.Text() : ""; }

private:
    uint32_t Add(uint32_t a, uint32_t b) const { return (a + b) & m_mask; }
    void RemoveFirst();

    uint32_t m_holes = 0;
    uint32_t m_current = 0;
    uint32_t m_window = 1024;
    uint32_t m_mask = 0x3FFF;
    uint32_t m_srej_count = 0;
    uint32_t m_max_consecutive = 4;
    string m_last_error;
    uint32_t m_capacity = 0;
    std::unique_ptr<Record[]> m_records;
};

}  // namespace Corvane
