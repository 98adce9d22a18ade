// Serving a peer's selective rejects from the unacknowledged queue.
#include "link/core/SREJHandler.h"

#include <new>

#include "link/core/LinkFrame.h"
#include "messages/MssgBuf.h"
#include "runtime/Print.h"

namespace Corvane {

SREJHandler::SREJHandler()
{
    Init(10, 1024, LinkFrame::kSeqMask, 4);
}

bool SREJHandler::Init(uint32_t capacity, uint32_t window, uint32_t mask, uint32_t max_consecutive)
{
    if (capacity < 1)
        capacity = 1;
    std::unique_ptr<Record[]> records(new (std::nothrow) Record[capacity]);
    if (!records)
        return false;
    m_records = std::move(records);
    m_capacity = capacity;
    m_window = window;
    m_mask = mask;
    m_max_consecutive = max_consecutive;
    m_holes = m_current = m_srej_count = 0;
    return true;
}

void SREJHandler::RemoveFirst()
{
    for (uint32_t k = 0; k + 1 < m_holes; ++k)
        m_records[k] = m_records[k + 1];
    --m_holes;
    if (m_current > 0)
        --m_current;
}

void SREJHandler::AdvanceVa(uint32_t nr)
{
    nr &= m_mask;
    const uint32_t limit = Add(nr, m_window);
    while (m_holes > 0) {
        Record& first = m_records[0];
        if (Seq::WithinOpen(first.start, nr, limit))
            break;
        if (Seq::WithinOpen(first.end, nr, limit)) {
            // The peer got the front of the hole.
            first.start = nr;
            if (first.cursor && !Seq::WithinOpen(first.cursor->m_ll_ns, nr, limit))
                first.cursor = nullptr;
            break;
        }
        RemoveFirst();
    }
    m_records[0].start = nr;
}

bool SREJHandler::ProcessV2Srej(const uint8_t* frame, uint32_t length, uint32_t vs)
{
    uint32_t n = length >= 3 ? (length - 2) / LinkFrame::kSrejRecordSize : 0;
    if (n == 0) {
        m_last_error = string("SREJHandler::ProcessV2Srej, frame size too small", false);
        return false;
    }
    if (n > m_capacity)
        n = m_capacity;
    vs &= m_mask;
    AdvanceVa(LinkFrame::GetNr(frame + LinkFrame::kControlOffset));
    uint32_t range_begin = m_records[0].start;
    ++m_srej_count;
    const bool serve_all = m_srej_count >= m_max_consecutive;
    const uint32_t old_holes = m_holes;

    uint32_t accepted = 0;
    for (uint32_t k = 0; k < n; ++k, ++accepted) {
        const uint8_t* record = frame + LinkFrame::kControlOffset + k * LinkFrame::kSrejRecordSize;
        const uint8_t kind = record[0] >> 4;
        if (kind == 0x9)
            break;
        if (kind != 0xB) {
            m_last_error = string::Format(
                "SREJHandler::ProcessV2Srej, hole #%u has invalid header control: %u", k,
                record[0]);
            m_holes = m_current = 0;
            return false;
        }
        const uint32_t start = LinkFrame::GetNr(record);
        const uint32_t end = Add(start, LinkFrame::GetNs(record));
        if (!Seq::WithinOpen(start, range_begin, vs) || !Seq::WithinOpen(end, start, vs)) {
            m_last_error = string::Format(
                "SREJHandler::ProcessV2Srej, hole #%u is out of range: Va=%u range_begin=%u "
                "Ns=%u Hole=%u-%u",
                k, m_records[0].start, range_begin, vs, start, end);
            m_holes = m_current = 0;
            return false;
        }
        range_begin = end;

        const uint8_t tag = record[4];
        Record& slot = m_records[k];
        if (k < old_holes && slot.start == start && slot.end == end) {
            if (slot.tag != tag || serve_all) {
                slot.done = 0;
                slot.tag = tag;
                slot.cursor = nullptr;
                if (k < m_current)
                    m_current = k;
            }
        } else {
            slot.start = start;
            slot.end = end;
            slot.tag = tag;
            slot.done = 0;
            slot.cursor = nullptr;
            if (k < m_current)
                m_current = k;
        }
    }
    m_holes = accepted;
    if (serve_all)
        m_srej_count = 0;
    return true;
}

MssgBuf* SREJHandler::GetNextMssgToRetx(const MssgQueue& unacked, uint32_t vs)
{
    while (m_current < m_holes && m_records[m_current].done)
        ++m_current;
    if (m_current >= m_holes)
        return nullptr;

    Record& record = m_records[m_current];
    MssgBuf* frame = record.cursor;
    if (frame && frame->m_queue != &unacked)
        frame = nullptr;
    if (!frame) {
        for (frame = unacked.Oldest(); frame; frame = unacked.Newer(frame))
            if (frame->m_ll_ns == record.start)
                break;
    }
    if (!frame) {
        PrintLevel(3,
                   "LL srej handler has run off tracks, something very bad happened:\n"
                   "   --- %u holes, curhole=%u (%u-%u) Va=%u Ns=%u\n",
                   m_holes, m_current, record.start, record.end, m_records[0].start, vs & m_mask);
        m_holes = m_current = 0;
        return nullptr;
    }
    if (frame->m_ll_ns == record.end) {
        record.done = 1;
        record.cursor = nullptr;
        ++m_current;
    } else {
        record.cursor = unacked.Newer(frame);
    }
    return frame;
}

bool SREJHandler::HasPendingHole() const
{
    for (uint32_t k = m_current; k < m_holes; ++k)
        if (!m_records[k].done)
            return true;
    return false;
}

}  // namespace Corvane
