#include "hw/DeviceFactory.h"

#include <map>
#include <string>

#include "hw/Device.h"
#include "hw/ExtIntf.h"

namespace Corvane {
namespace {

// Every class of the device table other than ExtDevice.
const char* const kStubClasses[] = {
    "HdlcDevice",
    "FanDevice",
    "OduDevice",
    "AntennaPointerDevice",
    "TxPowerDevice",
    "SoftwareScpcFllDevice",
    "PllDevice",
    "GdCompMonitorDevice",
    "ScpcRtnLFODevice",
    "CryptDevice",
    "TxDevice",
    "DDSDevice",
    "ExpDevice",
    "LFCDevice",
    "IQOffsetDevice",
    "IQPatternDevice",
    "IQInitPhaseIncDevice",
    "Max2150Device",
    "Adrf6755Device",
    "RxDevice",
    "Max2112Device",
    "AmbrettDevice",
    "AgcDevice",
    "DiagDevice",
    "Stv0900Device",
    "Stb6100Device",
    "Stv6111Device",
};

using MakerMap = std::map<std::string, DeviceMaker>;

MakerMap BuiltInMakers()
{
    MakerMap makers;
    makers["ExtDevice"] = [](BoardCtrl* owner, int id, int board_type) -> std::unique_ptr<Device> {
        return std::make_unique<ExtDevice>(owner, id, board_type);
    };
    for (const char* name : kStubClasses)
        makers[name] = [](BoardCtrl* owner, int id, int board_type) -> std::unique_ptr<Device> {
            return std::make_unique<StubDevice>(owner, id, board_type);
        };
    return makers;
}

MakerMap& Makers()
{
    static MakerMap makers = BuiltInMakers();
    return makers;
}

}  // namespace

void RegisterDeviceMaker(const char* class_name, DeviceMaker maker)
{
    if (class_name)
        Makers()[class_name] = std::move(maker);
}

void ResetDeviceMakers()
{
    Makers() = BuiltInMakers();
}

std::unique_ptr<Device> MakeDevice(const char* class_name, BoardCtrl* owner, int device_id,
                                   int board_type)
{
    if (!class_name)
        return nullptr;
    auto it = Makers().find(class_name);
    if (it == Makers().end() || !it->second)
        return nullptr;
    return it->second(owner, device_id, board_type);
}

}  // namespace Corvane
