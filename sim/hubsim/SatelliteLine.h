// SatelliteLine: one direction of the simulated satellite between the hub and the remote.
// Each message leaves once the line has carried it at the line's rate (after the messages
// before it) and the propagation delay has passed; messages keep their order.
//
// Rate 0 carries a message at once; delay 0 adds no delay. Times are milliseconds of any
// monotonic clock (the caller's); the line keeps microseconds inside so that small frames
// at a high rate add up right.
//
// Single-threaded; the caller polls with UntilNext and takes what is due with TakeDue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace Corvane {

class SatelliteLine {
public:
    using Sink = std::function<void(const std::vector<uint8_t>& message)>;

    SatelliteLine(uint32_t delay_ms, uint64_t rate_bps) : m_delay_ms(delay_ms), m_rate_bps(rate_bps)
    {}

    // Queues a message sent at now_ms.
    void Send(uint64_t now_ms, const uint8_t* data, size_t length) { Send(now_ms, data, length, length); }
    // The same, the line taking the time of its first carried bytes only (the rest is not
    // sent on the air).
    void Send(uint64_t now_ms, const uint8_t* data, size_t length, size_t carried);
    // Hands every message due by now_ms to sink, oldest first; returns how many.
    size_t TakeDue(uint64_t now_ms, const Sink& sink);
    // Milliseconds until the next message is due (0 when due); -1 when nothing waits.
    int UntilNext(uint64_t now_ms) const;
    // Milliseconds the line still needs to carry what it was given (0 when idle).
    uint64_t Backlog(uint64_t now_ms) const;
    size_t Waiting() const { return m_queue.size(); }
    uint32_t DelayMs() const { return m_delay_ms; }
    uint64_t RateBps() const { return m_rate_bps; }

private:
    struct Entry {
        uint64_t due_us;
        std::vector<uint8_t> bytes;
    };
    uint32_t m_delay_ms;
    uint64_t m_rate_bps;
    uint64_t m_free_us = 0;  // when the line has carried everything it was given
    std::deque<Entry> m_queue;
};

}  // namespace Corvane
