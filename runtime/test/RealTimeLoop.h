// An event loop in real time for tests over real sockets: each wait lasts at most cap_ms,
// and RunUntil stops once done () holds or after max_passes passes.
#pragma once

#include <functional>
#include <vector>
#include <poll.h>
#include <utility>

#include "runtime/EventLoop.h"

namespace Corvane {

class RealTimeLoop : public EventLoop {
public:
    explicit RealTimeLoop(int cap_ms = 50, int max_passes = 60)
        : m_cap_ms(cap_ms), m_max_passes(max_passes)
    {}

    int Wait(std::vector<pollfd>& fds, int timeout_ms) override
    {
        int ready = poll(fds.data(), fds.size(), timeout_ms < m_cap_ms ? timeout_ms : m_cap_ms);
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
    int m_cap_ms;
    int m_max_passes;
    std::function<bool()> m_done;
    int m_passes = 0;
};

}  // namespace Corvane
