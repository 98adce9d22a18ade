// The SCPC transmit control of the Pellam board (family 4), and the design the Ostro board
// shares (OstroScpcTxCtrl derives from it): watchdog and modulator enables, the I/Q
// corrections of the board calibration after every modulator programming, the MAX2150
// synthesizer, and power limits told to the board calibration (events 321 and 322).
//
// Power: held at the configured maximum and raised to the minimum; the current maximum is
// the request + 10 dB, at most the configured maximum.
//
// The uplink phase increment is (msb << 16) OR (lsb AND 0xFFFF) of its two registers, read
// as a signed 32-bit number and scaled by the DDS clock / 2^28.
//
// Console: "tx/ssb" high|low|off, without a check of the running test carrier.
//
// Main thread only.
#pragma once

#include "tx/txctrl/ScpcTxCtrl.h"

namespace Corvane {

class PellamScpcTxCtrl : public ScpcTxCtrl {
public:
    using ScpcTxCtrl::ScpcTxCtrl;

    bool IsNcrLocked() override;
    void StopTx(bool mode_change) override;
    void StartTx() override;
    void ReadBoardOptions(Options* options) override;
    void ReConfigureModem() override;
    bool ReadClockOptions(Options* options) override;
    void StartCw() override;
    void StopCw() override;
    void StartPn() override;
    void StopPn() override;
    void StartSsb(bool low) override;
    void StopSsb() override;
    void OnTick() override;
    void SetTxPower(double dbm) override;
    void AddBoardCommands() override;
    bool ReadUcpPhaseInc(double* hz) override;
    double GetDefaultMaxPower() const override { return 7.0; }

protected:
    const CommandRow* BoardCommands() const override { return kBoardCommands; }
    // Whether the test carriers switch the modulator's transmit enable (Pellam) or only
    // force it (Ostro).
    virtual bool TestsSwitchModEnable() const { return true; }
    // The transmit synthesizer for the reference clock and the frequency.
    virtual void ProgramSynthesizer();

private:
    static const CommandRow kBoardCommands[];
    void SsbCommand(Writable& out, int argc, char** argv);
    void ModEnable(uint32_t value);
};

}  // namespace Corvane
