// The receive control of the rx fuzz targets: a Pellam or Ostro DVB-S2 control whose every
// event is answered from the input (a failed send when the kind byte has its top bit, else
// the block's value slots filled from the next bytes; zeros past the end) and whose
// receive registers read their flags from the input too.
#pragma once

#include <cstdint>
#include <cstring>

#include "FuzzCheck.h"
#include "config/Options.h"
#include "hw/EventBlock.h"
#include "hw/Wait.h"
#include "runtime/Print.h"
#include "rx/rxctrl/Dvbs2RxCtrl.h"
#include "rx/rxctrl/LockNotifier.h"
#include "rx/rxctrl/RxConfig.h"

namespace Corvane {

struct FuzzInput {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    bool More() const { return at < size; }
};

class FuzzRxConfig : public PellamRxConfig {
public:
    explicit FuzzRxConfig(FuzzInput* input) : m_input(input) {}
    bool IsRxOn() override { return m_input->Byte() & 1; }
    bool GetNcrLock() override { return m_input->Byte() & 1; }
    void SetPowerDetect(uint32_t code) override { Check(code <= 4095); }
    void InitNcrRefClock() override {}
    void InitPowerDetect() override {}

private:
    FuzzInput* m_input;
};

template <class Base>
class FuzzAnswered : public Base {
public:
    explicit FuzzAnswered(FuzzInput* input) : Base(nullptr, 47), m_input(input) {}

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
    FuzzInput* m_input;
};

// The options every fuzzed control reloads from.
inline Options* FuzzRxOptions()
{
    static Options* options = [] {
        auto* o = new Options();
        o->Parse("[MODEM_PARAMETERS]\nrx_symrate = 1000000\n[DVBS2]\nmode = acm\n", true);
        return o;
    }();
    return options;
}

// A control of one family, initialised and reloaded, with its registers.
template <class Ctrl>
struct FuzzRxRig {
    explicit FuzzRxRig(FuzzInput* input) : config(input), ctrl(input)
    {
        ctrl.Init();
        ctrl.SetConfig(&config);
        ctrl.Reload(FuzzRxOptions());
    }
    FuzzRxConfig config;
    FuzzAnswered<Ctrl> ctrl;
};

inline int FuzzQuietLog(int, const char*, va_list)
{
    return 0;
}
inline void FuzzNoWait(unsigned) {}

// One fuzz input: the first byte picks Ostro (odd) or Pellam, Steps<Ctrl>::Run(input) does
// the rest; the log and the waits are silenced, the lock notifiers reset afterwards.
template <template <class> class Steps>
int FuzzEitherFamily(const uint8_t* data, size_t size)
{
    static bool quiet = (SetPrintLevelHook(FuzzQuietLog), SetWaitHook(FuzzNoWait), true);
    (void)quiet;
    FuzzInput input{data, size};
    if (input.Byte() & 1)
        Steps<OstroDvbs2RxCtrl>::Run(input);
    else
        Steps<PellamDvbs2RxCtrl>::Run(input);
    DemodLockNotifier().ResetForTest();
    ModemLockNotifier().ResetForTest();
    return 0;
}

}  // namespace Corvane
