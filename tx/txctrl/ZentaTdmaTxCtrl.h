// The TDMA transmit control of the Zenta board (family 1): MAX2150 synthesizer, DDS symbol
// clock with an octave table, expansion-board band switch, transmit PLL and predistortion.
//
// Every reload parks the transmitter at 2,000,000,000 Hz and -40.0 dBm; the configured
// frequency and power are programmed when the power-init countdown of the slow tick ends
// ([MODEM_PARAMETERS] freq_power_init_timer steps, about 1.1 s each). Until then frequency
// and power requests are refused with "Trying to change the frequency before
// freq_power_init_timer is finished!\n" (level 4). The countdown runs once per control.
#pragma once

#include "tx/txctrl/TdmaTxCtrl.h"

namespace Corvane {

// One row of the octave table: the chip rates in (lower, upper] use this octave.
struct ZentaOctave {
    uint32_t octave;
    uint32_t upper;  // inclusive
    uint32_t lower;  // exclusive
    uint32_t factor;
};

// The first row whose range holds the chip rate; the last row when none does.
const ZentaOctave& ZentaOctaveOf(uint32_t chip_rate);

class ZentaTdmaTxCtrl : public TdmaTxCtrl {
public:
    using TdmaTxCtrl::TdmaTxCtrl;

    bool IsNcrLocked() override;
    void ConfigureTransmitter() override;
    void ReloadBoard(Options* options) override;
    void SetSymbolRate(uint32_t rate) override;
    void SetTxFrequency(uint32_t hz) override;
    void SetPowerLevel(double power, uint32_t frequency, uint32_t modulation) override;
    void StartCw() override;
    void StopCw() override;
    void StartPn() override;
    void StopPn() override;
    void StartSsb(bool low) override;
    void StopSsb() override;
    void GetRefClock(double* hz) override { *hz = m_ref_clock; }
    void OnBoardTick() override;
    void OnSettleTick() override;

    // Band switch, carrier suppression, synthesizer, power and predistortion for the
    // frequency (at the end of the power-init countdown and in ConfigureTransmitter).
    void ProgramFrequency();

private:
    // Whether the frequency calls for the high band: above the highest low-band frequency
    // and (the board's band-pass filter asks for it or the override is set).
    bool HighBandWanted(bool* asked);

    uint32_t m_power_init_count = 0;
    // Set by each reload's parking; cleared when the configured frequency is programmed.
    bool m_parked = false;
};

}  // namespace Corvane
