// Mobility::Manager: the anchor of the mobility components in the reload registry and in
// the stack manager's timers. Its registry name "MobilityManager" is the dependency the
// other components name, so it is initialised first; its timer group "MobilityGroup"
// (head-ordered) is the Timer::Manager under which they hang their timers. Init attaches
// the group to the manager InitAll was given (the stack manager); Reload changes nothing.
//
// One process-wide object (Mobility::GetManager), made at first use; main thread only.
#pragma once

#include "config/InitReload.h"
#include "runtime/Timer.h"

namespace Corvane {
namespace Mobility {

class Manager : public InitReload, public Timer::Group {
public:
    Manager();

    bool Init(Timer::Manager* manager) override;
    bool Reload(Options* options) override;
};

Manager& GetManager();
// The "MobilityGroup" group as a Timer::Manager.
Timer::Manager* GetMobilityGroup();

}  // namespace Mobility
}  // namespace Corvane
