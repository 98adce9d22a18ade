#include "switch/EthCtrl.h"

#include "config/Options.h"
#include "switch/PortCtrl.h"
#include "switch/SwitchCtrl.h"

namespace Corvane {
namespace Marvell {

LanControlChoice ChooseLanControl(Options& options, bool usesIxp1, const char* lanDevice,
                                  int switchPortCount)
{
    Group* eth0 = options.GetGroup("ETH0");
    LanControlChoice choice;
    choice.isSwitch = usesIxp1;
    GetOptionInt(eth0, "phy_count", &choice.phyCount, 0);
    if (choice.phyCount == 0)
        choice.phyCount = usesIxp1 ? switchPortCount : 1;
    const char* configured = GetOptionString(eth0, "interface", "");
    if (configured[0])
        choice.interface = configured;
    else
        choice.interface = usesIxp1 ? (lanDevice ? lanDevice : "") : "ixp0";
    return choice;
}

std::unique_ptr<EthCtrl> MakeLanControl(const LanControlChoice& choice)
{
    if (choice.isSwitch)
        return std::make_unique<SwitchCtrl>(choice.phyCount, choice.interface.c_str());
    return std::make_unique<PortCtrl>(choice.interface.c_str());
}

}  // namespace Marvell
}  // namespace Corvane
