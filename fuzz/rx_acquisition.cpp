// Fuzzes the DVB-S2 receive control's acquisition step and watchdogs over arbitrary event
// answers: every event the control sends gets its block filled from the next input bytes
// (zeros once the input runs out), on a Pellam or an Ostro control. The state must stay one
// of the six, the signal-strength code within 12 bits, and nothing may overflow or convert
// out of range.
#include <cstdint>

#include "RxFuzzControl.h"

using namespace Corvane;

namespace {

template <class Ctrl>
struct Steps {
    static void Run(FuzzInput& input)
    {
        FuzzRxRig<Ctrl> rig(&input);
        Ctrl& ctrl = rig.ctrl;
        while (input.More()) {
            switch (input.Byte() % 4) {
            case 0:
                ctrl.CheckAcqStatus();
                break;
            case 1:
                ctrl.CheckTSFifoResetCount();
                break;
            case 2:
                ctrl.MonitorFalseLock();
                break;
            default:
                ctrl.MonitorACM(static_cast<int8_t>(input.Byte()) * 100);
                break;
            }
            Check(ctrl.GetAcqState() >= DEMOD_INIT && ctrl.GetAcqState() <= NCR_LOCK);
            ctrl.GetGroundDelay();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzEitherFamily<Steps>(data, size);
}
