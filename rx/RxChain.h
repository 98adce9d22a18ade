// The receive chain's device classes, registered with the board control's device
// registry (hw/DeviceFactory.h) before the modem control is made.
#pragma once

namespace Corvane {

// Registers "Stv0900Device".
void RegisterRxChain();

}  // namespace Corvane
