// A top-level timer manager for tests and test programs that run a real event loop: its
// earliest timer arms one event-loop timer, whose expiry fires the due timers.
#pragma once

#include "runtime/TimeKeeper.h"
#include "runtime/Timer.h"

namespace Corvane {

class LoopDrivenManager : public Timer::Manager {
public:
    explicit LoopDrivenManager(TimeKeeper* loop, const char* name = "sockets")
        : Manager(name, 2), m_timer(this, loop)
    {}
    ~LoopDrivenManager() override
    {
        if (m_timer.m_active)
            m_timer.Keeper()->RemoveTimer(&m_timer);
    }
    bool Reschedule() override
    {
        if (m_timer.m_active)
            m_timer.Keeper()->RemoveTimer(&m_timer);
        int next = NextTimeout();
        if (next < 0)
            return true;
        m_timer.SetExpiryAfter(next);
        return m_timer.Keeper()->AddTimer(&m_timer);
    }

private:
    class Driver : public BaseTimer {
    public:
        Driver(LoopDrivenManager* manager, TimeKeeper* loop)
            : BaseTimer("loop-driven root", loop), m_manager(manager)
        {}
        void OnExpiry(const timeval&) override { m_manager->FireExpired(); }

    private:
        LoopDrivenManager* m_manager;
    };
    Driver m_timer;
};

}  // namespace Corvane
