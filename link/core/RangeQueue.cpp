// The receive order queue: holes, their frames, the pile.
#include "link/core/RangeQueue.h"

#include <new>

#include "link/core/LinkFrame.h"

namespace Corvane {

namespace {
const char kOwnerOutOfWindow[] = "RangeQueue::Insert OUT_OF_WINDOW";
const char kOwnerDuplicate[] = "RangeQueue::Insert DUPLICATE_REFUSED";
const char kOwnerDuplicatePile[] = "RangeQueue::Insert DUPLICATE_REFUSED in JUMBLE_PILE";
constexpr uint32_t kDefaultCapacity = 10;
constexpr uint32_t kMaxWindow = 16383;
}  // namespace

const char* RangeQueue::ResultName(Result result)
{
    // Indexed by the enum value, so the order must match Result.
    static const char* const kNames[] = {
        "IN_ORDER_ADVANCE", "SPLIT_HOLE",  "COMPLETED_HOLE",    "FILLING_HOLE",  "MADE_NEWHOLE",
        "IN_ORDER",         "JUMBLE_PILE", "DUPLICATE_REFUSED", "OUT_OF_WINDOW",
    };
    unsigned index = static_cast<unsigned>(result);
    return index < sizeof kNames / sizeof kNames[0] ? kNames[index] : "UNKNOWN";
}

RangeQueue::RangeQueue() : m_in_order("RangeQueue.m_in_order"), m_pile("RangeQueue.m_jumble_pile")
{
    Init(kDefaultCapacity, 1024, LinkFrame::kSeqMask);
}

RangeQueue::~RangeQueue()
{
    Clear();
}

bool RangeQueue::Init(uint32_t capacity, uint32_t window, uint32_t mask)
{
    Clear();
    // Insert reads slot 0 even without holes, so at least one entry must exist.
    if (capacity < 1)
        capacity = 1;
    // Both arrays are obtained before either member is replaced, so a failed allocation keeps the
    // old table.
    std::unique_ptr<Entry[]> entries(new (std::nothrow) Entry[capacity]);
    std::unique_ptr<Entry*[]> slots(new (std::nothrow) Entry*[capacity]);
    if (!entries || !slots)
        return false;
    for (uint32_t k = 0; k < capacity; ++k)
        slots[k] = &entries[k];
    m_entries = std::move(entries);
    m_slots = std::move(slots);
    m_capacity = capacity;
    m_window = window < 1 ? 1 : (window > kMaxWindow ? kMaxWindow : window);
    m_mask = mask;
    m_count = 0;
    m_current = 0;
    return true;
}

void RangeQueue::Clear()
{
    for (uint32_t k = 0; k < m_capacity; ++k)
        m_slots[k]->frames.ReleaseAll();
    m_in_order.ReleaseAll();
    m_pile.ReleaseAll();
}

uint32_t RangeQueue::CountFrames() const
{
    uint32_t frames = m_in_order.Count() + m_pile.Count();
    for (uint32_t k = 0; k < m_count; ++k)
        frames += m_slots[k]->frames.Count();
    return frames;
}

RangeQueue::Result RangeQueue::Insert(uint32_t seq, MssgBuf* buf)
{
    seq &= m_mask;
    // The pile code reads the number back from the buffer, so it is stored before any queueing.
    buf->m_ll_ns = seq;
    Entry& first = *m_slots[0];

    // 1. The next frame in order with nothing outstanding.
    if (m_count == 0 && seq == first.start) {
        m_in_order.Append(buf);
        first.start = Add(first.start, 1);
        return IN_ORDER_ADVANCE;
    }
    // 2. Outside the window.
    if (Offset(seq) >= m_window) {
        MssgBuf::Release(buf, kOwnerOutOfWindow);
        return OUT_OF_WINDOW;
    }
    // 3. Inside a hole, or among the frames already held after one.
    for (uint32_t i = 0; i < m_count; ++i) {
        const Entry& entry = *m_slots[i];
        if (Seq::Within(seq, entry.start, entry.end))
            return InsertIntoHole(i, seq, buf);
        if (Seq::Within(seq, Add(entry.end, 1), entry.last)) {
            MssgBuf::Release(buf, kOwnerDuplicate);
            return DUPLICATE_REFUSED;
        }
    }
    // 4. Continues the frames of the last hole.
    if (m_count > 0) {
        Entry& last = *m_slots[m_count - 1];
        if (seq == Add(last.last, 1)) {
            last.frames.Append(buf);
            last.last = seq;
            // Piled frames may now be consecutive: with 10 and 11 on the pile, the arrival of 9
            // moves last on to 11.
            if (m_count == m_capacity)
                DrainPile();
            return IN_ORDER;
        }
    }
    // 5. A new hole behind the others.
    if (m_count < m_capacity) {
        Entry& entry = *m_slots[m_count];
        entry.revision = 0;
        // Without an earlier hole, start already holds the next expected number: expecting 5,
        // frame 8 makes hole 5..7 with last 8.
        if (m_count > 0)
            entry.start = Add(m_slots[m_count - 1]->last, 1);
        entry.end = Sub(seq, 1);
        entry.frames.Append(buf);
        entry.last = seq;
        ++m_count;
        return MADE_NEWHOLE;
    }
    // 6. The table is full.
    if (!PileInsert(buf)) {
        MssgBuf::Release(buf, kOwnerDuplicatePile);
        return DUPLICATE_REFUSED;
    }
    return JUMBLE_PILE;
}

RangeQueue::Result RangeQueue::InsertIntoHole(uint32_t i, uint32_t seq, MssgBuf* buf)
{
    Entry& entry = *m_slots[i];
    // m_current remembers the hole hit last; moved is true only when this frame hits a later one.
    const bool moved = m_current < i;
    m_current = i;

    if (seq != entry.start) {
        BumpRevisions(i);
        if (seq == entry.end) {
            // Shortened from its end.
            entry.frames.Prepend(buf);
            entry.end = Sub(entry.end, 1);
            return SPLIT_HOLE;
        }
        // Split in two: the old entry keeps the part after seq, a new one the part before.
        const uint8_t revision = entry.revision;
        const uint32_t start = entry.start;
        if (MakeRoom(i))
            m_slots[i + 1]->start = Add(seq, 1);
        // Otherwise the split hole was the table's last and has just been given up: the
        // part after seq stays untracked, its frames on the pile.
        Entry& before = *m_slots[i];
        before.revision = revision;
        before.start = start;
        before.end = Sub(seq, 1);
        before.frames.Append(buf);
        before.last = seq;
        return SPLIT_HOLE;
    }

    const bool filled = seq == entry.end;
    if (i == 0) {
        m_in_order.Append(buf);
        entry.start = Add(entry.start, 1);
        if (filled) {
            // Saved because RemoveEntry may rebuild this same entry from the pile.
            const uint32_t last = entry.last;
            MoveAll(entry.frames, m_in_order);
            RemoveEntry(0, last);
            // If holes remain, the new slot 0 already has the right start.
            if (m_count == 0)
                m_slots[0]->start = Add(last, 1);
        }
        return IN_ORDER_ADVANCE;
    }

    // Frame seq directly follows what the previous entry holds, so it joins that queue. With 6
    // held before hole 7..8, frame 7 makes last 7 and leaves hole 8..8.
    Entry& previous = *m_slots[i - 1];
    previous.frames.Append(buf);
    previous.last = seq;
    entry.start = Add(entry.start, 1);
    if (filled) {
        const uint32_t last = entry.last;
        MoveAll(entry.frames, previous.frames);
        previous.last = last;
        RemoveEntry(i, last);
    }
    // Reported as SPLIT_HOLE even when the frame completed the hole.
    if (moved) {
        BumpRevisions(i);
        return SPLIT_HOLE;
    }
    return filled ? COMPLETED_HOLE : FILLING_HOLE;
}

void RangeQueue::BumpRevisions(uint32_t through)
{
    for (uint32_t k = 0; k <= through && k < m_count; ++k)
        ++m_slots[k]->revision;
}

// Opens slot i for a new entry and tells whether the entry that was there survives at i + 1.
bool RangeQueue::MakeRoom(uint32_t i)
{
    bool kept = true;
    if (m_count < m_capacity) {
        ++m_count;
    } else {
        Entry& given_up = *m_slots[m_count - 1];
        // Emptying the queue into the pile also readies this entry for reuse in slot i.
        PileMerge(given_up.frames);
        kept = i + 1 < m_count;
    }
    Entry* freed = m_slots[m_count - 1];
    // Only pointers shift, so references to entries stay valid.
    for (uint32_t k = m_count - 1; k > i; --k)
        m_slots[k] = m_slots[k - 1];
    m_slots[i] = freed;
    return kept;
}

void RangeQueue::RemoveEntry(uint32_t i, uint32_t removed_last)
{
    Entry* removed = m_slots[i];
    for (uint32_t k = i; k + 1 < m_count; ++k)
        m_slots[k] = m_slots[k + 1];
    // The caller has already emptied its frames, so the entry can serve as a spare or be rebuilt.
    m_slots[m_count - 1] = removed;

    if (m_count == m_capacity && !m_pile.IsEmpty()) {
        // Rebuild the last slot from the pile.
        Entry& rebuilt = *removed;
        // With a single slot there is no earlier entry, so the removed one's last marks where
        // tracking ended. If that is 8 and the pile starts at 11, the new hole is 9..10.
        const uint32_t tracked = m_count >= 2 ? m_slots[m_count - 2]->last : removed_last;
        MssgBuf* head = m_pile.Take();
        rebuilt.revision = 0;
        rebuilt.start = Add(tracked, 1);
        rebuilt.last = head->m_ll_ns;
        rebuilt.end = Sub(rebuilt.last, 1);
        rebuilt.frames.Append(head);
        DrainPile();
    } else {
        --m_count;
    }
}

bool RangeQueue::PileInsert(MssgBuf* buf)
{
    const uint32_t offset = Offset(buf->m_ll_ns);
    // Searching from the newest end places a frame beyond all others after one comparison.
    for (MssgBuf* frame = m_pile.Newest(); frame; frame = m_pile.Older(frame)) {
        const uint32_t here = Offset(frame->m_ll_ns);
        if (here == offset)
            return false;
        if (here < offset)
            return m_pile.InsertAfter(frame, buf);
    }
    return m_pile.Prepend(buf);
}

// Both sequences are in ascending order, so next only moves forward and one pass suffices.
void RangeQueue::PileMerge(MssgQueue& frames)
{
    MssgBuf* next = m_pile.Oldest();  // the first pile frame not before the one to place
    while (MssgBuf* buf = frames.Take()) {
        const uint32_t offset = Offset(buf->m_ll_ns);
        while (next && Offset(next->m_ll_ns) < offset)
            next = m_pile.Newer(next);
        if (next && Offset(next->m_ll_ns) == offset) {
            MssgBuf::Release(buf, kOwnerDuplicatePile);
            continue;
        }
        MssgBuf* before = next ? m_pile.Older(next) : m_pile.Newest();
        if (before)
            m_pile.InsertAfter(before, buf);
        else
            m_pile.Prepend(buf);
    }
}

void RangeQueue::DrainPile()
{
    if (m_count == 0)
        return;
    Entry& last = *m_slots[m_count - 1];
    while (MssgBuf* head = m_pile.Oldest()) {
        // Stops at the first gap; later frames stay piled until the last entry reaches them.
        if (head->m_ll_ns != Add(last.last, 1))
            break;
        m_pile.Take();
        last.frames.Append(head);
        last.last = head->m_ll_ns;
    }
}

void RangeQueue::MoveAll(MssgQueue& from, MssgQueue& to)
{
    while (MssgBuf* buf = from.Take())
        to.Append(buf);
}

}  // namespace Corvane
