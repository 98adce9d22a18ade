#include "hw/MobileHooks.h"

namespace Corvane {
namespace {

MobileRemoteMaker& Maker()
{
    static MobileRemoteMaker maker;
    return maker;
}

}  // namespace

void RegisterMobileRemoteMaker(MobileRemoteMaker maker)
{
    Maker() = std::move(maker);
}

std::unique_ptr<MobileRemote> MakeMobileRemote()
{
    if (!Maker())
        return nullptr;
    return Maker()();
}

}  // namespace Corvane
