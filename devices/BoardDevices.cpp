#include "devices/BoardDevices.h"

#include <memory>

#include "devices/CommonDevices.h"
#include "devices/CpldLedObject.h"
#include "devices/CryptDevice.h"
#include "devices/GdCompMonitorDevice.h"
#include "devices/OduDevice.h"
#include "devices/PllDevice.h"
#include "devices/ScpcDevices.h"
#include "devices/TxPowerDevice.h"
#include "hw/DeviceFactory.h"
#include "hw/SerialAntennaCtrl.h"

namespace Corvane {
namespace {

template <class D>
void Register(const char* class_name)
{
    RegisterDeviceMaker(class_name, [](BoardCtrl* owner, int id, int board_type) {
        return std::unique_ptr<Device>(std::make_unique<D>(owner, id, board_type));
    });
}

}  // namespace

void RegisterBoardDevices()
{
    Register<HdlcDevice>("HdlcDevice");
    Register<FanDevice>("FanDevice");
    Register<OduDevice>("OduDevice");
    Register<AntennaPointerDevice>("AntennaPointerDevice");
    Register<TxPowerDevice>("TxPowerDevice");
    Register<SoftwareScpcFllDevice>("SoftwareScpcFllDevice");
    Register<PllDevice>("PllDevice");
    Register<GdCompMonitorDevice>("GdCompMonitorDevice");
    Register<ScpcRtnLFODevice>("ScpcRtnLFODevice");
    Register<CryptDevice>("CryptDevice");
    RegisterLedObjectMaker(
        [] { return std::unique_ptr<LedObject>(std::make_unique<CpldLedObject>()); });
    RegisterAntennaCtrlMaker([](ExtIntf*) {
        return std::unique_ptr<AntennaCtrl>(std::make_unique<SerialAntennaCtrl>());
    });
}

}  // namespace Corvane
