#include "runtime/TimeKeeper.h"

#include <time.h>

#include "runtime/EventLoop.h"

namespace Corvane {

static timeval MonotonicTime()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    timeval tv;
    tv.tv_sec = ts.tv_sec;
    tv.tv_usec = ts.tv_nsec / 1000;
    return tv;
}

static EventLoopClockFn s_clock = MonotonicTime;

timeval EventLoopTime()
{
    return s_clock();
}

timeval EventLoopTimeAfter(long ms)
{
    return TimevalAddMs(EventLoopTime(), ms);
}

EventLoopClockFn SetEventLoopClock(EventLoopClockFn clock)
{
    EventLoopClockFn old = s_clock;
    s_clock = clock ? clock : MonotonicTime;
    return old;
}

bool TimevalBefore(const timeval& a, const timeval& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec < b.tv_usec);
}

timeval TimevalAddMs(const timeval& t, long ms)
{
    if (ms < 0)
        ms = 0;
    timeval r;
    r.tv_sec = t.tv_sec + ms / 1000;
    r.tv_usec = t.tv_usec + (ms % 1000) * 1000;
    if (r.tv_usec >= 1000000) {
        r.tv_usec -= 1000000;
        ++r.tv_sec;
    }
    return r;
}

timeval TimevalSubtract(const timeval& a, const timeval& b)
{
    timeval r = {0, 0};
    if (!TimevalBefore(b, a))
        return r;
    r.tv_sec = a.tv_sec - b.tv_sec;
    r.tv_usec = a.tv_usec - b.tv_usec;
    if (r.tv_usec < 0) {
        r.tv_usec += 1000000;
        --r.tv_sec;
    }
    return r;
}

BaseTimer::BaseTimer(const char* name, TimeKeeper* keeper)
    : m_expiry{0, 0}, m_name(name), m_keeper(keeper), m_active(false)
{}

BaseTimer::~BaseTimer()
{
    // A keeper that died first has marked its timers inactive.
    if (m_active)
        Keeper()->RemoveTimer(this);
}

TimeKeeper* BaseTimer::Keeper() const
{
    return m_keeper ? m_keeper : MainEventLoop();
}

TimeKeeper::TimeKeeper() : m_fire_cursor(nullptr) {}

TimeKeeper::~TimeKeeper()
{
    for (BaseTimer* timer : m_timers)
        timer->m_active = false;
    m_timers.Clear();
}

BaseTimer* TimeKeeper::FirstTimer() const
{
    Dlist<BaseTimer*>::Node* first = m_timers.First();
    return first ? first->Value() : nullptr;
}

bool TimeKeeper::AddTimer(BaseTimer* timer)
{
    if (!timer || timer->m_active)
        return false;
    Lock();
    Dlist<BaseTimer*>::Node* at = m_timers.First();
    while (at && TimevalBefore(at->Value()->m_expiry, timer->m_expiry))
        at = m_timers.Next(at);
    Dlist<BaseTimer*>::Node* node = at ? m_timers.InsertBefore(at, timer) : m_timers.AddTail(timer);
    if (node)
        timer->m_active = true;
    Unlock();
    return node != nullptr;
}

bool TimeKeeper::RemoveTimer(BaseTimer* timer)
{
    if (!timer || !timer->m_active)
        return false;
    Lock();
    Dlist<BaseTimer*>::Node* node = m_timers.Find(timer);
    if (node) {
        timer->m_active = false;
        if (m_fire_cursor == node)
            m_fire_cursor = m_timers.Next(node);
        m_timers.Remove(node);
    }
    Unlock();
    return true;
}

}  // namespace Corvane
