// The device registry: the board control makes each device by the class name of its slot
// (DeviceClassName, hw/DeviceIds.h). hw/ makes ExtDevice itself and a StubDevice for every
// other class of the device table; the folders above replace them at start-up (main calls
// RegisterBoardDevices, RegisterTxChain, RegisterRxChain before it creates the modem
// control), each with RegisterDeviceMaker for the classes it owns.
//
// Main thread only; makers are registered before any board control programs its devices.
#pragma once

#include <functional>
#include <memory>

namespace Corvane {

class BoardCtrl;
class Device;

using DeviceMaker =
    std::function<std::unique_ptr<Device>(BoardCtrl* owner, int device_id, int board_type)>;

// Replaces the maker of a class ("OduDevice"). An empty maker makes the class one that
// cannot be made.
void RegisterDeviceMaker(const char* class_name, DeviceMaker maker);
// Back to the built-in makers (ExtDevice and the stubs); for tests.
void ResetDeviceMakers();
// Makes a device of the class: null when the class is unknown or cannot be made.
std::unique_ptr<Device> MakeDevice(const char* class_name, BoardCtrl* owner, int device_id,
                                   int board_type);

}  // namespace Corvane
