// An event loop in real time for tests over real sockets: each wait lasts at most cap_ms,
// and RunUntil stops once done () holds or after max_passes passes.
#pragma once

#include <functional>
#include <sys/select.h>
#include <utility>

#include "runtime/EventLoop.h"

namespace Corvane {

class RealTimeLoop : public EventLoop {
public:
    explicit RealTimeLoop(long cap_ms = 50, int max_passes = 60)
        : m_cap_us(cap_ms * 1000), m_max_passes(max_passes)
    {
    }

    int Wait(int nfds, fd_set* readable, fd_set* writable, timeval* timeout) override
    {
        if (timeout->tv_sec > 0 || timeout->tv_usec > m_cap_us)
            *timeout = {m_cap_us / 1000000, m_cap_us % 1000000};
        int ready = select(nfds, readable, writable, nullptr, timeout);
        if (++m_passes >= m_max_passes || (m_done && m_done()))
            m_stop = 1;
        return ready;
    }
    void RunUntil(std::function<bool()> done)
    {
        m_done = std::move(done);
        m_passes = 0;
        m_stop = 0;
        Run();
    }

private:
    long m_cap_us;
    int m_max_passes;
    std::function<bool()> m_done;
    int m_passes = 0;
};

}  // namespace Corvane
