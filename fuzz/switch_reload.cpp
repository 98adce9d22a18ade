// The switch control's reload on arbitrary SWITCH_PORT_<n> texts, on the simulated board:
// no crash; whatever the result, the chip's VLAN table holds only ids 1..4095 (an id beyond
// 4095 must never reach the chip cut to 12 bits), the layer's table matches the chip's, and
// deleting the control gives every semaphore and the MII socket back.
//
// Input: a port count byte, then per port a text up to a NUL byte, in the option text
// form (key = value lines) of its group.
#include <cstdlib>
#include <memory>
#include <string>

#include "config/Options.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzReader.h"
#include "runtime/MiiRegisterTable.h"
#include "sim/smi/SmiBoardMii.h"
#include "switch/SwitchCtrl.h"
#include "switch/layer/SwitchMii.h"

using namespace Corvane;
using namespace Corvane::Marvell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        setenv("SORVIK_SYSROOT", "/nonexistent-fuzz-board", 1);
        return true;
    }();
    (void)once;
    FuzzReader in(data, size);
    const int ports = 1 + in.U8() % 11;
    std::string text;
    for (int n = 1; n <= ports; ++n) {
        text += "[SWITCH_PORT_" + std::to_string(n) + "]\n";
        for (uint8_t c = in.U8(); c != 0; c = in.U8())
            text.push_back(static_cast<char>(c));
        text += "\n";
    }
    Options options;
    if (!options.Parse(text.c_str(), false))
        return 0;
    {
        SmiBoardMii board(SimulatedMii());
        board.Install(nullptr);
        SwitchCtrl control(ports, "ixp1");
        // More user ports than the chip has beside its CPU port: the set-up refuses them.
        const bool up = control.Init();
        Check(up || ports > 8);
        if (up)
            control.Reload(options);
        SmiChip* chip = board.Chip("ixp1");
        int layer = 0;
        uint16_t vid = 0;
        while (up && control.GetSwitch()->GetNextVlan(&vid, nullptr) == 0) {
            Check(vid >= 1 && vid <= 4095);
            Check(chip->VlanTable().count(vid) == 1);
            ++layer;
        }
        if (up) {
            Check(static_cast<size_t>(layer) == chip->VlanTable().size());
            Check(chip->VlanTable().count(1) == 1);
        }
    }
    Check(SwSemLive() == 0);
    Check(!SwMiiIsOpen());
    return 0;
}
