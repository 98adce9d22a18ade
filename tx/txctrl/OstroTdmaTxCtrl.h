// The TDMA transmit control of the Ostro board (family 6): ADRF6755 synthesizer with its
// attenuator, the 10 or 50 MHz transmit reference selected in the CPLD, the band-select
// lines and a fixed predistorter. The frame start delay wraps at the frame period word.
//
// [ODU] odu_tx_clk_ref (MHz): 10 needs a board that supports the 10 MHz reference, any other
// value the 50 MHz one; an unsupported one is replaced by the other ("Error 10M clock is not
// supported, forcing to 50M\n", "Error 50M clock is not supported, forcing to 10M\n").
//
// A CW test sets the modulation 9 for its power look-ups and puts the one before it back when
// it stops. An active single-sideband pattern follows symbol-rate changes.
#pragma once

#include "tx/txctrl/TdmaTxCtrl.h"

namespace Corvane {

class OstroTdmaTxCtrl : public TdmaTxCtrl {
public:
    static constexpr uint32_t kHighBandAboveHz = 1350000000;

    using TdmaTxCtrl::TdmaTxCtrl;

    bool IsNcrLocked() override;
    void ConfigureTransmitter() override;
    void ReloadBoard(Options* options) override;
    void SetSymbolRate(uint32_t rate) override;
    void SetPowerLevel(double power, uint32_t frequency, uint32_t modulation) override;
    void UpdateIqCalibration(uint32_t frequency) override;
    void StartCw() override;
    void StopCw() override;
    void StartPn() override;
    void StopPn() override;
    void StartSsb(bool low) override;
    void GetRefClock(double* hz) override;
    void ApplyKeyLine(bool on) override;
    void ApplyHalfDbAttenuation(bool on) override;
    void SetRefClock(uint32_t hz) override;
    // "tx/refclk" (debug only).
    void AddBoardCommands() override;
    void OnBoardTick() override {}
    void RefClkCommand(Writable& out, int argc, char** argv);

protected:
    int64_t FsdWrap() override { return m_frame_period_word; }

private:
    // At or above the highest low-band frequency.
    bool HighBand() const { return m_frequency >= m_max_low_band_freq; }
    void BandSelect(uint32_t debug_enable);
    void Cw(bool on);
};

}  // namespace Corvane
