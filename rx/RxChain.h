// The receive chain's device classes, registered with the board control's device
// registry (hw/DeviceFactory.h) before the modem control is made.
#pragma once

namespace Corvane {

// Registers "Stv0900Device", "RxDevice", the tuners ("Max2112Device", "Stb6100Device",
// "Stv6111Device"), "AgcDevice", "AmbrettDevice" and
// "DiagDevice".
void RegisterRxChain();

}  // namespace Corvane
