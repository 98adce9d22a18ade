// RegisterMobilityHooks: main calls it before it creates the modem control. It makes the
// process-wide mobility components (so that they are linked and in the reload registry
// before the stack manager initialises it) and installs the maker of the mobile remote
// that the modem-control factories use (hw/MobileHooks.h) with the control plane's hooks, and
// the carrier group's map gain lookup (hw/carrier/CarrierGroup.h).
#pragma once

namespace Corvane {

void RegisterMobilityHooks();

}  // namespace Corvane
