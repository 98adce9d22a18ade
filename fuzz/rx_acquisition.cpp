// Fuzzes the DVB-S2 receive control's acquisition step and watchdogs over arbitrary event
// answers: every event the control sends gets its block filled from the next input bytes
// (zeros once the input runs out), on a Pellam or an Ostro control. The state must stay one
// of the six, the signal-strength code within 12 bits, and nothing may overflow or convert
// out of range.
#include <cstdint>

#include "RxFuzzControl.h"
#include "hw/EventIds.h"
#include "hw/Wait.h"
#include "runtime/Print.h"
#include "rx/rxctrl/LockNotifier.h"

using namespace Corvane;

namespace {

int Quiet(int, const char*, va_list)
{
    return 0;
}
void NoWait(unsigned) {}

template <class Ctrl>
void Run(FuzzInput& input)
{
    FuzzRxConfig config(&input);
    FuzzAnswered<Ctrl> ctrl(&input);
    ctrl.Init();
    ctrl.SetConfig(&config);
    ctrl.Reload(FuzzRxOptions());
    while (input.at < input.size) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (SetPrintLevelHook(Quiet), SetWaitHook(NoWait), true);
    (void)quiet;
    FuzzInput input{data, size};
    if (input.Byte() & 1)
        Run<OstroDvbs2RxCtrl>(input);
    else
        Run<PellamDvbs2RxCtrl>(input);
    DemodLockNotifier().ResetForTest();
    ModemLockNotifier().ResetForTest();
    return 0;
}
