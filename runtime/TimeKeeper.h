// The event loop's own timers. A `BaseTimer` has an absolute expiry time; its owner sets
// the expiry and adds the timer to a `TimeKeeper` (the process-wide event loop unless the
// timer names another keeper), and the loop calls `OnExpiry` once, in the first pass at or
// after that time. A fired timer is inactive; only its owner re-arms it. The timer managers
// (runtime/Timer.h) are driven this way: each top-level manager keeps one BaseTimer in the
// loop for its earliest timer.
//
// Expiry times are on the event-loop clock, EventLoopTime (): CLOCK_MONOTONIC, so that a
// system clock stepped backwards (by the hub's time, or an operator) cannot hold every timer
// back. Owners compute "now plus ms" with SetExpiryAfter or EventLoopTimeAfter, never with
// gettimeofday. Tests replace the clock with SetEventLoopClock.
#pragma once

#include <sys/time.h>

#include "runtime/Dlist.h"

namespace Corvane {

class TimeKeeper;

// The event-loop clock: CLOCK_MONOTONIC as seconds and microseconds.
timeval EventLoopTime();
// now + ms on the event-loop clock (a negative ms counts as 0).
timeval EventLoopTimeAfter(long ms);

// The clock function behind EventLoopTime. SetEventLoopClock installs one (null restores
// CLOCK_MONOTONIC) and returns the one it replaced; meant for tests.
typedef timeval (*EventLoopClockFn)();
EventLoopClockFn SetEventLoopClock(EventLoopClockFn clock);

// Time arithmetic on timevals with microseconds in 0..999999.
bool TimevalBefore(const timeval& a, const timeval& b);       // a < b
timeval TimevalAddMs(const timeval& t, long ms);              // t + ms
timeval TimevalSubtract(const timeval& a, const timeval& b);  // a - b, {0, 0} when a <= b

class BaseTimer {
public:
    // name is shown by EventLoop::Show and is not copied: it must outlive the timer.
    // keeper null means the process-wide event loop.
    explicit BaseTimer(const char* name, TimeKeeper* keeper = nullptr);
    // Leaves the keeper when active.
    virtual ~BaseTimer();

    BaseTimer(const BaseTimer&) = delete;
    BaseTimer& operator=(const BaseTimer&) = delete;

    // Called once when the expiry has passed, with the time of the firing pass. The timer is
    // already inactive, so the handler may add it again.
    virtual void OnExpiry(const timeval& now) = 0;

    // m_expiry = EventLoopTime () + ms (a negative ms counts as 0).
    void SetExpiryAfter(long ms) { m_expiry = EventLoopTimeAfter(ms); }
    // The keeper the timer belongs to: m_keeper, or the process-wide event loop.
    TimeKeeper* Keeper() const;

    timeval m_expiry;      // absolute expiry on the event-loop clock; set before adding
    const char* m_name;    // not owned
    TimeKeeper* m_keeper;  // null: the process-wide event loop
    bool m_active;         // in its keeper's list
};

// The ordered list of BaseTimers, earliest first; the base of EventLoop.
class TimeKeeper {
public:
    TimeKeeper();

    // Inserts an inactive timer before the first one expiring at the same time or later (so
    // among equal expiry times the newest comes first) and marks it active. False for a
    // null or already active timer, or when memory fails.
    virtual bool AddTimer(BaseTimer* timer);
    // Takes an active timer out (a timer that is due to fire next in a running walk is
    // skipped). False when the timer is not active.
    virtual bool RemoveTimer(BaseTimer* timer);
    // Locking of the list for a thread-aware keeper; nothing here.
    virtual void Lock() {}
    virtual void Unlock() {}
    // Frees the list; the timers themselves are left, marked inactive.
    virtual ~TimeKeeper();

    TimeKeeper(const TimeKeeper&) = delete;
    TimeKeeper& operator=(const TimeKeeper&) = delete;

    int TimerCount() const { return m_timers.Count(); }
    // The earliest timer, or null.
    BaseTimer* FirstTimer() const;

protected:
    Dlist<BaseTimer*> m_timers;
    Dlist<BaseTimer*>::Node* m_fire_cursor;  // next node of a running walk, else null
};

}  // namespace Corvane
