// The TDMA transmit control of the Pellam board (family 4): MAX2150 synthesizer, the fixed
// symbol-clock DDS and the modulator's symbol-rate word, I/Q imbalance registers looked up
// again when the frequency moves by more than 20 MHz. Pellam reads no band-select key.
#pragma once

#include "tx/txctrl/TdmaTxCtrl.h"

namespace Corvane {

class PellamTdmaTxCtrl : public TdmaTxCtrl {
public:
    using TdmaTxCtrl::TdmaTxCtrl;

    bool IsNcrLocked() override;
    void ConfigureTransmitter() override;
    void ReloadBoard(Options* options) override;
    // Also the modulator's word: chip rate x 2^28 / 108 MHz (64-bit, low 32 bits).
    void SetSymbolRate(uint32_t rate) override;
    // In a CW test the modulation's correction (event 284) comes off the power first.
    void SetPowerLevel(double power, uint32_t frequency, uint32_t modulation) override;
    void UpdateIqCalibration(uint32_t frequency) override;
    void StartCw() override;
    void StopCw() override;
    void StartPn() override;
    void StopPn() override;
    void StartSsb(bool low) override;
    void GetRefClock(double* hz) override { *hz = 10000000.0; }
    void OnBoardTick() override { RefreshBtpCounts(); }

private:
    void Cw(bool on);
};

}  // namespace Corvane
