// ErrorSorvikStackMgr: the manager of the error state, which keeps only the console and a
// heartbeat. It is a timer manager ("ErrorStack", head mode) but no stack manager: its one
// event-loop timer ("ErrorRootTimer") fires its timers, and its heartbeat writer reports
// the FIPS error state to the watchdog ('0'). Init registers the console's one command of
// this state, "status".
//
// Everything runs on the event-loop thread.
#pragma once

#include "runtime/TimeKeeper.h"
#include "runtime/Timer.h"

namespace Corvane {

class ErrorRootTimer;
class HeartbeatTimer;

class ErrorSorvikStackMgr : public Timer::Manager {
public:
    // The root timer runs on keeper (null: the process-wide event loop).
    explicit ErrorSorvikStackMgr(TimeKeeper* keeper = nullptr);
    // Takes the root timer out of the event loop and destroys the heartbeat writer (which
    // deletes the heartbeat file).
    ~ErrorSorvikStackMgr() override;

    // Re-arms the root timer for NextTimeout ().
    bool Reschedule() override;
    // Makes itself the heartbeat writer's manager, enables and reloads it, registers
    // "status" ("Display FIPS status"). True.
    virtual bool Init();

    HeartbeatTimer* GetHeartbeat() { return m_heartbeat; }
    bool IsRootTimerArmed() const;

private:
    HeartbeatTimer* m_heartbeat;
    ErrorRootTimer* m_root_timer;
};

}  // namespace Corvane
