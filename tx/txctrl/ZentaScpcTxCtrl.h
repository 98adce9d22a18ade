// The SCPC transmit control of the Zenta board (family 1): band select through the
// expansion board, automatic level control, the uplink-control resets around power and
// synthesizer programming, the FPGA's transmitted-packet count and a delayed first power-up.
//
// Delayed power-up: every reload parks the carrier at 2,000,000,000 Hz with -40.0 dBm
// requested and keeps the configured frequency and power pending; the once-a-second work
// counts seconds on a process-wide counter that is never reset and applies the pending
// values when it reaches [MODEM_PARAMETERS] freq_power_init_timer (10 s): once per process.
// A timer of 0 is no delay: the pending values go out at the next second. A frequency the
// carrier is given while parked (the hub's carrier description, event 196, the console)
// becomes the pending one, so that the power-up does not take the carrier back to the
// configured frequency.
//
// Power: held at the configured maximum and raised to the minimum; the initial attenuation
// (event 183) is the headroom below the maximum, at most 10 dB, the current maximum
// following it. The test-carrier starts wait 500 ms (hw/Wait.h); the settle flag re-enables
// the modulator on the fifth tick after.
//
// Console: "tx/band", "tx/alcdac", "tx/atten", "tx/powermode\t", "tx/ssb". A value that does
// not parse is refused with the usage text ("tx/alcdac", "tx/atten").
//
// Main thread only.
#pragma once

#include "tx/txctrl/ScpcTxCtrl.h"

namespace Corvane {

class ZentaScpcTxCtrl : public ScpcTxCtrl {
public:
    static constexpr uint32_t kParkedFrequency = 2000000000;
    static constexpr double kParkedPower = -40.0;

    using ScpcTxCtrl::ScpcTxCtrl;

    bool IsNcrLocked() override;
    void StopTx(bool mode_change) override;
    void StartTx() override;
    void ReadBoardOptions(Options* options) override;
    void ReConfigureModem() override;
    void FindAlcDac() override;
    bool ReadClockOptions(Options* options) override;
    void StartCw() override;
    void StartPn() override;
    void StartSsb(bool low) override;
    void ResetUcpAttenuation(bool flag) override;
    void OnSecond() override;
    void OnFrequencyAssigned() override;
    void OnTick() override;
    void SetTxPower(double dbm) override;
    void AddBoardCommands() override;
    uint32_t GetAttenuation() override;
    void StopCw() override;
    void StopPn() override;
    void SetAttenuation(uint32_t value) override;
    void SetAlcDac(uint32_t value) override;
    void SelectPnData(uint32_t value) override;
    void StopSsb() override;
    void DeselectPnData(uint32_t value) override;
    void ResetUcpFrequency(bool flag) override;
    bool GetHubSatDelay(uint32_t* delay) override;
    uint32_t GetAlcDac() override;
    bool ReadUcpPhaseInc(double* hz) override;
    double GetDefaultMaxPower() const override { return 5.0; }

    // The band for the frequency (or the operator's, once), then the expansion board's band
    // switch, carrier suppression, power and predistortion.
    void SelectTxBand();

    // The process-wide power-up seconds and packet counter back to 0 (tests).
    static void ResetProcessCounters();

protected:
    const CommandRow* BoardCommands() const override { return kBoardCommands; }

private:
    static const CommandRow kBoardCommands[];

    void BandCommand(Writable& out, int argc, char** argv);
    void AlcDacCommand(Writable& out, int argc, char** argv);
    void AttenCommand(Writable& out, int argc, char** argv);
    void PowerModeCommand(Writable& out, int argc, char** argv);
    void SsbCommand(Writable& out, int argc, char** argv);

    uint32_t DdsClock();

    // Set by each reload's parking, cleared when the power-up delay ends: the parking power
    // then passes the minimum.
    bool m_parked = false;
};

}  // namespace Corvane
