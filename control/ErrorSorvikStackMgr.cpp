#include "control/ErrorSorvikStackMgr.h"

#include "console/Command.h"
#include "control/ControlServices.h"
#include "control/Heartbeat.h"
#include "control/RootTimer.h"

namespace Corvane {

ErrorSorvikStackMgr::ErrorSorvikStackMgr(TimeKeeper* keeper)
    : Manager("ErrorStack", 0), m_heartbeat(new HeartbeatTimer()),
      m_root_timer(new ErrorRootTimer(this, keeper))
{}

ErrorSorvikStackMgr::~ErrorSorvikStackMgr()
{
    delete m_root_timer;
    m_root_timer = nullptr;
    delete m_heartbeat;
}

bool ErrorSorvikStackMgr::Reschedule()
{
    return m_root_timer && m_root_timer->Reschedule(NextTimeout());
}

bool ErrorSorvikStackMgr::IsRootTimerArmed() const
{
    return m_root_timer && m_root_timer->IsActive();
}

bool ErrorSorvikStackMgr::Init()
{
    m_heartbeat->SetManager(this);
    m_heartbeat->Enable();
    m_heartbeat->Reload(nullptr);
    // No context: the command reaches nothing of the manager and may stay for the process.
    Console::AddCommand(Console::kMaskAnyLevelAlways, ControlServices::ShowFipsStatus, nullptr,
                        "status", "Display FIPS status", false);
    return true;
}

}  // namespace Corvane
