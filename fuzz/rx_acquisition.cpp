// Fuzzes the DVB-S2 receive control's acquisition step and watchdogs over arbitrary event
// answers: every event the control sends gets its block filled from the next input bytes
// (zeros once the input runs out), on a Pellam or an Ostro control. The state must stay one
// of the six, the signal-strength code within 12 bits, and nothing may overflow or convert
// out of range.
#include <cstdint>
#include <cstring>

#include "FuzzCheck.h"
#include "config/Options.h"
#include "hw/EventBlock.h"
#include "hw/EventIds.h"
#include "hw/Wait.h"
#include "runtime/Print.h"
#include "rx/rxctrl/Dvbs2RxCtrl.h"
#include "rx/rxctrl/LockNotifier.h"
#include "rx/rxctrl/RxConfig.h"

using namespace Corvane;

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
};

class Config : public PellamRxConfig {
public:
    explicit Config(Input* input) : m_input(input) {}
    bool IsRxOn() override { return m_input->Byte() & 1; }
    bool GetNcrLock() override { return m_input->Byte() & 1; }
    void SetPowerDetect(uint32_t code) override { Check(code <= 4095); }
    void InitNcrRefClock() override {}
    void InitPowerDetect() override {}

private:
    Input* m_input;
};

template <class Base>
class Answered : public Base {
public:
    Answered(Input* input) : Base(nullptr, 47), m_input(input) {}

protected:
    bool Send(int, int, void* data) const override
    {
        uint8_t kind = m_input->Byte();
        if (kind & 0x80)
            return false;  // a failed send keeps the preset answer
        if (data) {
            uint8_t block[EventBlock::kSize];
            for (uint8_t& b : block)
                b = m_input->Byte();
            // Keep the pointer slots of the request blocks intact.
            memcpy(data, block, 40);
        }
        return true;
    }

private:
    Input* m_input;
};

int Quiet(int, const char*, va_list)
{
    return 0;
}
void NoWait(unsigned) {}

template <class Ctrl>
void Run(Input& input)
{
    Config config(&input);
    Answered<Ctrl> ctrl(&input);
    ctrl.Init();
    ctrl.SetConfig(&config);
    static Options* options = [] {
        auto* o = new Options();
        o->Parse("[MODEM_PARAMETERS]\nrx_symrate = 1000000\n[DVBS2]\nmode = acm\n", true);
        return o;
    }();
    ctrl.Reload(options);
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
    Input input{data, size};
    if (input.Byte() & 1)
        Run<OstroDvbs2RxCtrl>(input);
    else
        Run<PellamDvbs2RxCtrl>(input);
    DemodLockNotifier().ResetForTest();
    ModemLockNotifier().ResetForTest();
    return 0;
}
