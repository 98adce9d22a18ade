// The SCPC transmit control of the Ostro board (family 6): the Pellam design with the
// ADRF6755 synthesizer (device 30), test carriers that only force the transmit enable, the
// synthesizer's reference clock from [MODEM_PARAMETERS] tx_reference_clock for both option
// groups (the local frequency control still gets the [ODU] odu_tx_clk_ref reference, event
// 408, at each reload), the default maximum power 5 dBm and no uplink phase-increment
// reading.
//
// Main thread only.
#pragma once

#include "tx/txctrl/PellamScpcTxCtrl.h"

namespace Corvane {

class OstroScpcTxCtrl : public PellamScpcTxCtrl {
public:
    using PellamScpcTxCtrl::PellamScpcTxCtrl;

    bool ReadClockOptions(Options* options) override;
    bool ReadUcpPhaseInc(double*) override { return false; }
    double GetDefaultMaxPower() const override { return 5.0; }

protected:
    bool TestsSwitchModEnable() const override { return false; }
    void ProgramSynthesizer() override;
};

}  // namespace Corvane
