// The simulated satellite's delay and rate for one direction.
#include "sim/hubsim/SatelliteLine.h"

namespace Corvane {

void SatelliteLine::Send(uint64_t now_ms, const uint8_t* data, size_t length, size_t carried)
{
    const uint64_t now_us = now_ms * 1000;
    // An idle line starts from now, so unused time earns no credit.
    if (m_free_us < now_us)
        m_free_us = now_us;
    // Rounded up to whole microseconds: 100 bytes at 2048000 bit/s take 390.625, counted as 391.
    if (m_rate_bps > 0)
        m_free_us += (uint64_t(carried) * 8 * 1000000 + m_rate_bps - 1) / m_rate_bps;
    // The delay stays out of m_free_us, so the next message can start while this one propagates.
    m_queue.push_back({m_free_us + uint64_t(m_delay_ms) * 1000, {data, data + length}});
}

size_t SatelliteLine::TakeDue(uint64_t now_ms, const Sink& sink)
{
    size_t taken = 0;
    while (!m_queue.empty() && m_queue.front().due_us <= now_ms * 1000) {
        Entry entry = std::move(m_queue.front());
        m_queue.pop_front();
        ++taken;
        sink(entry.bytes);
    }
    return taken;
}

int SatelliteLine::UntilNext(uint64_t now_ms) const
{
    if (m_queue.empty())
        return -1;
    const uint64_t due_us = m_queue.front().due_us;
    if (due_us <= now_ms * 1000)
        return 0;
    // Rounded up so that a wait this long does not end early: 1 us left gives 1 ms.
    return int((due_us - now_ms * 1000 + 999) / 1000);
}

uint64_t SatelliteLine::Backlog(uint64_t now_ms) const
{
    const uint64_t now_us = now_ms * 1000;
    // Leaves out the propagation delay and rounds down: 999 us left gives 0.
    return m_free_us > now_us ? (m_free_us - now_us) / 1000 : 0;
}

}  // namespace Corvane
