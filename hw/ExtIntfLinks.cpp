#include "hw/ExtIntfLinks.h"

namespace Corvane {
namespace {

// Until the antenna control is registered: every step succeeds and the line is not driven.
class StandInAntennaCtrl : public AntennaCtrl {
public:
    bool CreateSerialControl() override { return true; }
    bool Reload(Options*) override { return true; }
    void SetHandshake(uint8_t) override {}
    void SetManager(Timer::Manager*) override {}
};

AntennaCtrlMaker& Maker()
{
    static AntennaCtrlMaker maker;
    return maker;
}

ServiceLevelResetHook s_service_reset = nullptr;

}  // namespace

void RegisterAntennaCtrlMaker(AntennaCtrlMaker maker)
{
    Maker() = std::move(maker);
}

std::unique_ptr<AntennaCtrl> MakeAntennaCtrl(ExtIntf* owner)
{
    if (Maker())
        return Maker()(owner);
    return std::make_unique<StandInAntennaCtrl>();
}

ServiceLevelResetHook SetServiceLevelResetHook(ServiceLevelResetHook hook)
{
    ServiceLevelResetHook previous = s_service_reset;
    s_service_reset = hook;
    return previous;
}

ServiceLevelResetHook GetServiceLevelResetHook()
{
    return s_service_reset;
}

}  // namespace Corvane
