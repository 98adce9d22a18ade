// The board devices' start-up registration: main calls RegisterBoardDevices before it
// creates the modem control. It installs the makers of the housekeeping device classes
// (hw/DeviceFactory.h), the LED object's maker (hw/Leds.h) and the antenna control's
// serial handshake line (hw/SerialAntennaCtrl.h).
#pragma once

namespace Corvane {

void RegisterBoardDevices();

}  // namespace Corvane
