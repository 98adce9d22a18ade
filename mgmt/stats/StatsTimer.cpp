#include "mgmt/stats/StatsTimer.h"

#include <cstdlib>

#include "config/Options.h"

namespace Corvane {

StatsTimer::StatsTimer(SorvikStackMgr* manager) : Periodic("stats"), m_manager(manager) {}

StatsTimer::~StatsTimer() = default;

void StatsTimer::OnTimeout(uint32_t now)
{
    m_callback.Invoke(m_manager, now);
}

uint32_t StatsTimer::PeriodOf(const char* timeout)
{
    if (!timeout || !*timeout)
        return kDefaultPeriod;
    char* end = nullptr;
    long long value = strtoll(timeout, &end, 0);
    if (end == timeout)
        return kDefaultPeriod;
    if (value > static_cast<long long>(kMaxPeriod))
        return kMaxPeriod;
    if (value < static_cast<long long>(kMinPeriod))
        return kMinPeriod;
    return static_cast<uint32_t>(value);
}

bool StatsTimer::Reload(const Group* group)
{
    m_period = PeriodOf(group ? group->GetValue("timeout") : nullptr);
    Deactivate();
    const char* managed = group ? group->GetValue("is_nms_managed") : nullptr;
    m_managed = !(managed && atoi(managed) == 0);
    if (!m_managed)
        return true;
    return GetManager() ? Start(m_period) : false;
}

}  // namespace Corvane
