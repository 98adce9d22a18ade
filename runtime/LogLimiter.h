// LogLimiter: keeps a log line that outside input can provoke (a refused login, a bad
// packet) from flooding the log. At most `burst` lines pass in any window of `window_ms`
// milliseconds of GetTick; the lines held back meanwhile are counted, and the next line
// that passes reports how many were held back, so nothing is lost silently.
#pragma once

#include <cstdint>

namespace Corvane {

class LogLimiter {
public:
    LogLimiter(uint32_t burst, uint32_t window_ms);

    // True when a line may be printed now; *suppressed (optional) then receives the count
    // of lines held back since the last one that passed. False counts one more.
    bool Allow(uint32_t* suppressed = nullptr);
    uint32_t Suppressed() const { return m_suppressed; }

private:
    uint32_t m_burst;
    uint32_t m_window_ms;
    uint32_t m_window_start = 0;
    uint32_t m_in_window = 0;
    uint32_t m_suppressed = 0;
};

}  // namespace Corvane
