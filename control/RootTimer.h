// RootTimer: the one event-loop timer of a stack manager. The event loop knows a single
// BaseTimer per top-level Timer::Manager; the manager's Reschedule re-arms it for its
// NextTimeout, and its expiry fires every due timer of the manager's tree.
//
// The expiry is on the event loop's monotonic clock (SetExpiryAfter), so stepping the
// system clock neither advances nor holds back the manager's timers. ErrorRootTimer is the
// same timer under the error-state manager's name.
//
// Everything runs on the event-loop thread.
#pragma once

#include "runtime/TimeKeeper.h"

namespace Corvane {

namespace Timer {
class Manager;
}

class RootTimer : public BaseTimer {
public:
    // The longest arming: -1 (no timer) and anything above arm this far ahead, ~24.8 days.
    static constexpr long kMaxMs = 2147483647;

    // Inactive; keeper null means the process-wide event loop. name is not copied.
    explicit RootTimer(Timer::Manager* manager, TimeKeeper* keeper = nullptr,
                       const char* name = "RootTimer");
    // Leaves the keeper when active (BaseTimer).
    ~RootTimer() override = default;

    // Takes the timer out when active, arms it ms from now (-1 or any negative value, and
    // values above kMaxMs, mean kMaxMs) and puts it into the keeper. Always true.
    virtual bool Reschedule(long ms);
    // Takes the timer out of the keeper when it is active.
    void Cancel();
    // Marks the timer inactive (the keeper already did) and fires the manager's due timers.
    void OnExpiry(const timeval& now) override;

    bool IsActive() const { return m_active; }
    Timer::Manager* GetManager() const { return m_manager; }

private:
    Timer::Manager* m_manager;  // not owned
};

// The root timer of the error-state manager.
class ErrorRootTimer : public RootTimer {
public:
    explicit ErrorRootTimer(Timer::Manager* manager, TimeKeeper* keeper = nullptr)
        : RootTimer(manager, keeper, "ErrorRootTimer")
    {}
};

}  // namespace Corvane
