// RangeQueue: the receive side of selective reject. It takes every I-frame of a session in
// whatever order it arrives, hands over (PopInOrder) the frames that have become in
// sequence, and keeps a short table of the gaps ("holes") with the frames received after
// each, which the session lists in its SREJ frames. What the table cannot track waits in a
// pile sorted from the start of the window.
//
// Entry 0's start is always the next number expected in order (V(R)); holes are ascending
// and disjoint, entry k + 1 starting right after entry k's last frame. Each entry has a
// revision counter, sent as the tag of its SREJ record, that rises whenever the hole
// changes shape in a way the peer must serve again.
//
// Every frame given to Insert is kept or released exactly once, with an owner that names
// why ("RangeQueue::Insert OUT_OF_WINDOW", "... DUPLICATE_REFUSED", "... DUPLICATE_REFUSED
// in JUMBLE_PILE"); the queues release theirs under their own names. Insert allocates
// nothing: the table is made by Init and all queues are intrusive. Sequence numbers are
// 14 bits; the window is at most 16383 and the table has at least one entry.
#pragma once

#include <cstdint>
#include <memory>

#include "messages/MssgBuf.h"

namespace Corvane {

class RangeQueue {
public:
    enum Result {
        IN_ORDER_ADVANCE = 0,   // the frame (and maybe a completed first hole) is in order
        SPLIT_HOLE = 1,         // a hole was split, shortened from its end, or filled from
                                // its start while the current hole moved forward
        COMPLETED_HOLE = 2,     // a hole other than the first was filled completely
        FILLING_HOLE = 3,       // a hole other than the first got its first missing frame
        MADE_NEWHOLE = 4,       // a new hole was added to the table
        IN_ORDER = 5,           // the frame extends the last hole's frames
        JUMBLE_PILE = 6,        // the frame went to the pile
        DUPLICATE_REFUSED = 7,  // already held; released
        OUT_OF_WINDOW = 8,      // outside the receive window; released
    };
    static const char* ResultName(Result result);

    // One hole and the frames received after it.
    struct Entry {
        Entry() : frames("RangeQueue::Entry") {}
        uint8_t revision = 0;
        uint32_t start = 0;  // first missing number
        uint32_t end = 0;    // last missing number
        MssgQueue frames;    // received after the hole: consecutive, ascending
        uint32_t last = 0;   // number of the last frame in frames
    };

    RangeQueue();
    // Releases every frame.
    ~RangeQueue();
    RangeQueue(const RangeQueue&) = delete;
    RangeQueue& operator=(const RangeQueue&) = delete;

    // Releases every frame and makes a table of capacity empty entries (at least one);
    // window is kept within 1..16383. Entry 0's start becomes 0. False when the table
    // cannot be allocated (the old one stays).
    bool Init(uint32_t capacity, uint32_t window, uint32_t mask);
    // Releases every frame of every entry, of the in-order queue and of the pile.
    void Clear();

    // Takes buf as the frame numbered seq (written to its m_ll_ns).
    Result Insert(uint32_t seq, MssgBuf* buf);
    // The oldest in-order frame, unlinked, or null.
    MssgBuf* PopInOrder() { return m_in_order.Take(); }
    bool HasInOrder() const { return !m_in_order.IsEmpty(); }

    bool HasHoles() const { return m_count != 0; }
    uint32_t HoleCount() const { return m_count; }
    // Hole k (k < HoleCount ()).
    const Entry& Hole(uint32_t k) const { return *m_slots[k]; }
    // The next number expected in order.
    uint32_t Expected() const { return m_slots[0]->start; }
    // Frames held: in order, on the pile and after every hole.
    uint32_t CountFrames() const;
    uint32_t PileCount() const { return m_pile.Count(); }
    uint32_t Capacity() const { return m_capacity; }
    uint32_t Window() const { return m_window; }

private:
    uint32_t Add(uint32_t a, uint32_t b) const { return (a + b) & m_mask; }
    uint32_t Sub(uint32_t a, uint32_t b) const { return (a - b) & m_mask; }
    // Distance of seq from the start of the window.
    uint32_t Offset(uint32_t seq) const { return Sub(seq, m_slots[0]->start); }

    Result InsertIntoHole(uint32_t i, uint32_t seq, MssgBuf* buf);
    void BumpRevisions(uint32_t through);
    // Opens slot i for a new entry, shifting the entries from i on up by one; a full table
    // gives up its last entry, whose frames go to the pile. True when the entry that was at
    // i now sits at i + 1 (false only when that entry was the one given up).
    bool MakeRoom(uint32_t i);
    // Drops entry i (its frames already moved); a full table with frames on the pile
    // rebuilds its last slot from the pile. removed_last is the removed entry's last.
    void RemoveEntry(uint32_t i, uint32_t removed_last);
    // Puts buf into the pile in order; false (buf untouched) when its number is there.
    bool PileInsert(MssgBuf* buf);
    // Merges the frames of an entry (ascending) into the pile.
    void PileMerge(MssgQueue& frames);
    // Moves the pile's leading frames that continue the last entry behind it.
    void DrainPile();
    static void MoveAll(MssgQueue& from, MssgQueue& to);

    MssgQueue m_in_order;
    MssgQueue m_pile;
    uint32_t m_count = 0;
    uint32_t m_current = 0;
    uint32_t m_window = 1024;
    uint32_t m_mask = 0x3FFF;
    uint32_t m_capacity = 0;
    std::unique_ptr<Entry[]> m_entries;
    std::unique_ptr<Entry*[]> m_slots;  // the table in order; each points into m_entries
};

}  // namespace Corvane
