/*
 * Keeps the maker and the hooks in function-local statics, built on first use, so registration
 * does not depend on static initialisation order.
 */
#include "hw/MobileHooks.h"

namespace Corvane {
namespace {

MobileRemoteMaker& Maker()
{
    static MobileRemoteMaker maker;
    return maker;
}

MobilityControlHooks& ControlHooks()
{
    static MobilityControlHooks hooks;
    return hooks;
}

}  // namespace

void RegisterMobileRemoteMaker(MobileRemoteMaker maker)
{
    Maker() = std::move(maker);
}

std::unique_ptr<MobileRemote> MakeMobileRemote(Options* options)
{
    // Calling an empty std::function would throw, so this gives null instead.
    if (!Maker())
        return nullptr;
    return Maker()(options);
}

void SetMobilityControlHooks(MobilityControlHooks hooks)
{
    ControlHooks() = std::move(hooks);
}

const MobilityControlHooks& GetMobilityControlHooks()
{
    return ControlHooks();
}

}  // namespace Corvane
