/*
 * Holds the shared Manager in a function-local static, so a caller gets a constructed object even
 * before Init has attached its group to a parent manager.
 */
#include "mobility/MobilityManager.h"

namespace Corvane {
namespace Mobility {

Manager::Manager() : InitReload("MobilityManager", nullptr), Timer::Group("MobilityGroup", 0) {}

bool Manager::Init(Timer::Manager* manager)
{
    Timer::Group::SetManager(manager);
    return true;
}

bool Manager::Reload(Options*)
{
    return true;
}

Manager& GetManager()
{
    static Manager manager;
    return manager;
}

Timer::Manager* GetMobilityGroup()
{
    return &GetManager();
}

}  // namespace Mobility
}  // namespace Corvane
