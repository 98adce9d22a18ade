// StatsTimer: the periodic timer ("stats") of the remote status reports. Reload reads
// [NMS] timeout (milliseconds, default 15000, kept within 15000 to 300000) and starts the
// timer with that period (random first expiry) unless [NMS] is_nms_managed is 0; each
// expiry calls the callback, when there is one, with the stack manager and the tick. A stack
// manager without remote reports keeps one without a callback.
//
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "runtime/Callback.h"
#include "runtime/Timer.h"

namespace Corvane {

class Group;
class SorvikStackMgr;

class StatsTimer : public Timer::Periodic {
public:
    static constexpr uint32_t kDefaultPeriod = 15000;
    static constexpr uint32_t kMinPeriod = 15000;
    static constexpr uint32_t kMaxPeriod = 300000;
    using Callback = CallbackBuffer2<SorvikStackMgr*, uint32_t>;

    explicit StatsTimer(SorvikStackMgr* manager);
    ~StatsTimer() override;

    void OnTimeout(uint32_t now) override;
    // Null group: the defaults. The result of the start (true when not managed).
    virtual bool Reload(const Group* group);

    void SetCallback(const CallbackRef<Callback>& callback) { m_callback = callback; }
    uint32_t GetPeriod() const { return m_period; }
    SorvikStackMgr* GetStackMgr() const { return m_manager; }
    // Whether the last reload found the unit NMS-managed.
    bool IsManaged() const { return m_managed; }

    // The period of a [NMS] timeout text (null: the default).
    static uint32_t PeriodOf(const char* timeout);

private:
    CallbackRef<Callback> m_callback;
    SorvikStackMgr* m_manager;
    uint32_t m_period = kDefaultPeriod;
    bool m_managed = false;
};

}  // namespace Corvane
