// The console commands of the LAN layers, registered by the stack manager that builds them:
//
//   <shim name> stats|queue      a device shim (administrators, debug builds only)
//   vlan stats|params            the satellite-side VLAN layer (every named level)
//   ktun stats|params            the own-host tunnel layer (every named level)
//   arp table|stats|params       the ARP layer (every named level)
//
// The words "set" and "reset" after stats or params change the unit's counters or
// configuration and need the admin level; below it they answer with the usage text.
#pragma once

namespace Corvane {

namespace Console {
class Command;
}  // namespace Console

class DeviceShim;
class KTunIf;

namespace ARP {
class Layer;
}
namespace VLAN {
class Layer;
}

void RegisterShimConsole(DeviceShim* shim);
Console::Command* RegisterVlanConsole(VLAN::Layer* layer);
// The command answers "Usage: stats|params\n" while the stack has no tunnel (null).
Console::Command* RegisterKtunConsole(KTunIf* tunnel);
Console::Command* RegisterArpConsole(ARP::Layer* layer);

}  // namespace Corvane
