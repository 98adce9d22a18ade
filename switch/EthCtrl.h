// The LAN-side Ethernet control: the Ethernet settings of the options taken to the hardware
// once at start, and console commands to look at and change the ports afterwards.
//
//   Marvell::PortCtrl    a single Ethernet port whose PHY is reached with the MII ioctls
//                        on the LAN interface ("port status|set|reset");
//   Marvell::SwitchCtrl  the on-board switch chip, user ports 1..N configured from the
//                        groups SWITCH_PORT_<n> through the switch layer ("switch status|
//                        vlans|pvid|fwmap|power|params").
//
// The stack builds one of them (ChooseLanControl / MakeLanControl below), calls Init and,
// only when Init returned true, Reload once; both results are otherwise ignored. Each control
// owns the console commands its Init registered and takes them out of the tree when it is
// deleted, so a command never reaches a deleted control. Event-loop thread only.
#pragma once

#include <memory>
#include <string>

namespace Corvane {

class Options;

namespace Marvell {

class EthCtrl {
public:
    virtual ~EthCtrl() = default;
    virtual bool Init() = 0;
    virtual bool Reload(Options& options) = 0;
};

// What the stack builds for its LAN: the interface, the PHY or switch port count and the
// kind of control. [ETH0] interface (when not empty) names the interface, else "ixp0" on a
// board whose LAN is not on "ixp1", else the model's LAN device; [ETH0] phy_count (0 or
// absent: 1 without a switch, the model's switch port count with one).
struct LanControlChoice {
    std::string interface;
    int phyCount = 0;
    bool isSwitch = false;
};

LanControlChoice ChooseLanControl(Options& options, bool usesIxp1, const char* lanDevice,
                                  int switchPortCount);
std::unique_ptr<EthCtrl> MakeLanControl(const LanControlChoice& choice);

}  // namespace Marvell
}  // namespace Corvane
