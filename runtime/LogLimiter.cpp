#include "runtime/LogLimiter.h"

#include "runtime/Tick.h"

namespace Corvane {

LogLimiter::LogLimiter(uint32_t burst, uint32_t window_ms)
    : m_burst(burst), m_window_ms(window_ms), m_window_start(GetTick() - window_ms)
{}

bool LogLimiter::Allow(uint32_t* suppressed)
{
    uint32_t now = GetTick();
    if (now - m_window_start >= m_window_ms) {
        m_window_start = now;
        m_in_window = 0;
    }
    if (m_in_window >= m_burst) {
        ++m_suppressed;
        return false;
    }
    ++m_in_window;
    if (suppressed)
        *suppressed = m_suppressed;
    m_suppressed = 0;
    return true;
}

}  // namespace Corvane
