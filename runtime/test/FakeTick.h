// A fake millisecond tick for unit tests: installs a ManualClock as the clock in force and
// positions GetTick () at a chosen value; the test moves time with Advance. The previous
// clock is put back when the FakeTick goes out of scope.
#pragma once

#include <cstdint>

#include "runtime/Clock.h"
#include "runtime/Tick.h"

namespace Corvane {

class FakeTick {
public:
    // The clock starts at an arbitrary time of day; the tick reads `tick`.
    explicit FakeTick(uint32_t tick = 0, int64_t time_of_day_ms = 1700000000000LL)
        : m_clock(time_of_day_ms), m_previous(SetClock(&m_clock))
    {
        Set(tick);
    }
    ~FakeTick() { SetClock(m_previous); }

    FakeTick(const FakeTick&) = delete;
    FakeTick& operator=(const FakeTick&) = delete;

    // Makes GetTick () read tick from now on (InitTick's base puts the tick at -k).
    void Set(uint32_t tick) { InitTick(0u - tick); }
    void Advance(uint32_t ms) { m_clock.Advance(ms); }
    ManualClock& GetClock() { return m_clock; }

private:
    ManualClock m_clock;
    Clock* m_previous;
};

}  // namespace Corvane
