#include "control/RootTimer.h"

#include "runtime/Timer.h"

namespace Corvane {

RootTimer::RootTimer(Timer::Manager* manager, TimeKeeper* keeper, const char* name)
    : BaseTimer(name, keeper), m_manager(manager)
{}

bool RootTimer::Reschedule(long ms)
{
    Cancel();
    SetExpiryAfter(ms < 0 || ms > kMaxMs ? kMaxMs : ms);
    Keeper()->AddTimer(this);
    return true;
}

void RootTimer::Cancel()
{
    if (m_active)
        Keeper()->RemoveTimer(this);
}

void RootTimer::OnExpiry(const timeval&)
{
    m_active = false;
    if (m_manager)
        m_manager->FireExpired();
}

}  // namespace Corvane
