#include "runtime/Tick.h"

#include <atomic>

#include "runtime/Clock.h"

namespace Corvane {

// Read by any thread, changed by the main thread when it sets the clock.
static std::atomic<uint32_t> s_tick_base{0};

// The clock's milliseconds, truncated to 32 bits (unsigned arithmetic: wraps, never
// overflows).
static uint32_t ClockMilliseconds()
{
    struct timeval now = {0, 0};
    CurrentClock().Read(&now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_usec / 1000));
}

uint32_t GetTick()
{
    return ClockMilliseconds() - s_tick_base.load(std::memory_order_relaxed);
}

uint32_t InitTick(uint32_t k)
{
    uint32_t raw = ClockMilliseconds();
    uint32_t before = raw - s_tick_base.load(std::memory_order_relaxed);
    s_tick_base.store(raw + k, std::memory_order_relaxed);
    return before;
}

// Moves the base so that the tick reads tick again.
static void Rebase(uint32_t tick)
{
    s_tick_base.store(ClockMilliseconds() - tick, std::memory_order_relaxed);
}

int SetSystemTime(time_t seconds)
{
    uint32_t tick = GetTick();
    struct timeval when = {seconds, 0};
    int result = CurrentClock().Set(when);
    if (result == 0)
        Rebase(tick);
    return result;
}

int SlewSystemTime(time_t seconds)
{
    struct timeval now = {0, 0};
    CurrentClock().Read(&now);
    uint32_t tick = GetTick();
    struct timeval delta = {seconds - now.tv_sec, 0};
    int result = CurrentClock().Slew(delta);
    if (result == 0)
        Rebase(tick);
    return result;
}

}  // namespace Corvane
