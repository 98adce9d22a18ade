// Moves a fake clock on by ms, firing each timer of the manager when it falls due, so a
// test sees every expiry at its own tick.
#pragma once

#include <cstdint>

#include "runtime/Timer.h"
#include "runtime/test/FakeTick.h"

namespace Corvane {
namespace test {

inline void RunTimers(FakeTick& clock, Timer::Manager& timers, uint32_t ms)
{
    while (ms > 0) {
        const int next = timers.NextTimeout();
        const uint32_t step = next < 0 || uint32_t(next) > ms ? ms : uint32_t(next);
        clock.Advance(step);
        ms -= step;
        timers.FireExpired();
    }
    timers.FireExpired();
}

}  // namespace test
}  // namespace Corvane
