// The clock PLLs: the transmit one (device 25, board 1) and the receive one (41, boards 1
// and 6), each under /proc/fpga/pll/{tx,rx1}/.
// 119 E_Event_SetClock (word 0, Hz): 30 to 40 MHz selects register set 0, 40 to 60 MHz set
// 1 (written to "select"); any other clock is logged and nothing is written.
// 120 E_Event_ResetTxPll pulses the CPLD's misc1/tx-pll/reset.
// 93 E_Event_SetClockSymrate (word 0): a symbol rate below 1,406,251 selects 0, else 1.
// 53 E_Event_ResetModemLogic pulses the block's modem-reset.
#pragma once

#include "devices/BoardBlock.h"

namespace Corvane {

class PllCtrl : public BoardBlockCtrl<PllCtrl> {
public:
    static constexpr uint32_t kLowSymbolRateLimit = 1406251;

    using BoardBlockCtrl::BoardBlockCtrl;
    void Fill(EventTable<PllCtrl>& table);
    const char* Directory() const;

private:
    void OnSetClock(void* data);
    void OnResetTxPll(void* data);
    void OnSetClockSymrate(void* data);
    void OnResetModemLogic(void* data);
};

class PllDevice : public BoardBlockDevice<PllCtrl> {
public:
    using BoardBlockDevice::BoardBlockDevice;
};

}  // namespace Corvane
