// The transmit control of a TDMA inroute (upstream mode 2): what the three board families
// share. It sets the carrier (frequency, symbol rate, modulation options, power), switches
// the FPGA's burst engine on and off and keeps the timing values the rest of the program
// asks for; it does not send bursts itself. The families (ZentaTdmaTxCtrl, PellamTdmaTxCtrl,
// OstroTdmaTxCtrl) program their RF paths through the board operations below.
//
// Reload reads [MODEM_PARAMETERS], [ODU], [UCP], [TIMEPLAN], [TRANSEC], [LOCAL_FREQ_CTRL] and
// [MOBILE] and programs the transmitter twice (ConfigureTransmitter). Power goes through
// ApplyTxPower: held within [minimum, maximum] (the PN maximum during a PN test), told to the
// board calibration (events 321, 322), programmed when a PN test runs or when forced.
//
// Frame start delay (27 MHz ticks): the nominal FSD is the control plane's; the current FSD
// is the nominal plus the adjustments asked for, wrapped into one frame.
//
// The 100 ms tick: every 11th tick the family's slow step (OnBoardTick), every tick the
// settle step; the offline countdown (event 26, "offline": 50 ticks) ends with a mute under
// the offline owner.
//
// Mute owners: after the console commands three transmit-mute owners are taken from the
// modem-control interface (offline, console, disable) and OnTxDisableChanged becomes the
// notifier of the transmit-disable owners: their first owner mutes under the disable owner,
// the last one leaving unmutes. The destructor gives the owners back and withdraws the
// notifier while it is still this control's.
//
// Test carriers (PN, CW, SSB) and the offline state do not exclude each other: each start
// and stop runs its sequence. The modulation saved by a PN test (or a family's CW test) is
// put back by its stop; a stop with nothing saved keeps the modulation.
//
// Main thread only. The hardware sequences wait (500 ms, 250 ms, 250 us) through hw/Wait.h.
#pragma once

#include <cstdint>
#include <optional>

#include "hw/DeviceIds.h"
#include "runtime/Callback.h"
#include "tx/txctrl/TxCtrl.h"

namespace Corvane {

// Frequencies within this distance share their I/Q corrections (Pellam, Ostro).
constexpr uint32_t kIqCalibrationSpanHz = 20000000;

class TdmaTxCtrl : public TxCtrl {
public:
    static constexpr uint32_t kDefaultFrameTicks = 3375000;  // 125 ms of the 27 MHz clock
    static constexpr uint32_t kOfflineTicks = 50;

    TdmaTxCtrl(BoardCtrl* owner, int device_id);
    ~TdmaTxCtrl() override;

    bool Init() override;
    bool Reload(Options* options) override;
    bool HandleEvent(int event, void* data) override;
    // The base's "tx/cli", the TDMA commands, the family's, then the mute owners and the
    // transmit-disable notifier.
    bool AddConsoleCommands() override;
    void TxOn() override;
    void IsTxOn(bool* on) override;
    int GetGroundDelay() override { return 26; }
    void GetFrameLength(uint32_t* ms) override { *ms = m_frame_length_ms; }
    int GetUpstreamMode() override { return 2; }
    void OnTimeout(uint32_t now) override;

    // The board operations (each family's) and the shared ones.
    virtual void StartSsb(bool low) = 0;
    virtual void ApplyKeyLine(bool) {}
    virtual void ApplyHalfDbAttenuation(bool) {}
    // Ends the SSB pattern: the symbol word back, the patterns cleared, the power again.
    virtual void StopSsb();
    virtual void GetRefClock(double* hz) = 0;
    virtual void AddBoardCommands() {}
    virtual uint32_t GetRefClockHz() { return m_ref_clock; }
    virtual void ConfigureTransmitter() = 0;
    virtual void SetNominalFsd(int32_t ticks) { m_nominal_fsd = ticks; }
    void ApplyTxPower(double power, bool force);
    // As ApplyTxPower (forced) for a parked transmitter: only the maximum applies, so a
    // parking power below the minimum is kept.
    void ApplyParkedTxPower(double power);
    virtual void SetSymbolRate(uint32_t rate);
    virtual void SetTxFrequency(uint32_t hz);
    virtual void StopCw() = 0;
    virtual void SetRefClock(uint32_t) {}
    virtual void StartCw() = 0;
    virtual int32_t GetFsd() { return m_current_fsd; }
    virtual void OnBoardTick() = 0;
    virtual void UpdateIqCalibration(uint32_t) {}
    virtual uint32_t GetTimingWord() { return m_timing_word; }
    virtual void SetTimingWord(uint32_t word) { m_timing_word = word; }
    virtual uint32_t GetFramePeriodWord() { return m_frame_period_word; }
    virtual void SetFramePeriodWord(uint32_t word) { m_frame_period_word = word; }
    virtual void SetPowerLevel(double power, uint32_t frequency, uint32_t modulation) = 0;
    virtual void SetFsd(int32_t ticks) { m_current_fsd = ticks; }
    virtual void ReloadBoard(Options* options) = 0;
    virtual void OnSettleTick() {}
    // current = nominal + delta, wrapped into one frame (FsdWrap ticks).
    virtual void AdjustFsd(int32_t delta);
    virtual void StartPn() = 0;
    virtual void StopPn() = 0;

    // The PN test sequences (event 165 / 23, "tx/pn").
    void StartPnTest();
    void StopPnTest();
    // A new nominal FSD, keeping the adjustment accumulated so far (events 35, 351).
    void SetFrameStartDelay(int32_t nominal);
    // The transmit-disable notifier: mute (true) or unmute (false) under the disable owner.
    void OnTxDisableChanged(bool disabled);

    // The console commands ("tx/freq", "tx/symrate", "tx/pn", "tx/cw", "tx/enable",
    // "tx/power", "tx/fsd", "offline", "online", "tx/mod", "tx/ssb"): runs the one named;
    // false for a name it does not have.
    bool RunCommand(const char* name, Writable& out, int argc, char** argv);

    double GetCurrentPower() const { return m_current_power; }
    double GetMaxPower() const { return m_max_power; }
    double GetEffectiveMaxPower() const { return m_effective_max_power; }
    double GetMinPower() const { return m_min_power; }
    int32_t GetNominalFsd() const { return m_nominal_fsd; }
    uint32_t GetFrameDuration() const { return m_frame_duration; }
    uint32_t GetOfflineCountdown() const { return m_offline_countdown; }
    int32_t GetLfoLimit() const { return m_lfo_limit; }
    uint32_t GetOfflineOwner() const { return m_offline_owner; }
    uint32_t GetConsoleOwner() const { return m_console_owner; }
    uint32_t GetDisableOwner() const { return m_disable_owner; }

protected:
    // The modulo of the FSD wrap: 3,375,000 ticks (Ostro: its frame period word).
    virtual int64_t FsdWrap() { return kDefaultFrameTicks; }
    // The modulation saved by a test start, put back (once) by its stop.
    void SaveModulation() { m_saved_modulation = m_modulation; }
    void RestoreModulation();
    void SendMute(int event, uint32_t owner);
    bool IsModel(int model) const;
    // Pellam and Ostro: true (and the frequency noted) when it lies more than 20 MHz from
    // the one of the last I/Q look-up; then the DC offsets of the transmit frequency from the
    // board calibration go to the offset block.
    bool IqCalibrationDue(uint32_t frequency);
    void ApplyDcOffsets();
    // The test-pattern selects of I and Q: both the same, or the SSB pair of a sideband.
    void SetPatterns(uint32_t i_select, uint32_t q_select);
    void SetSsbPatterns(bool low) { SetPatterns(low ? 2 : 3, low ? 3 : 2); }
    // ApplyTxPower (current power, forced) under another modulation, for this call only.
    void ApplyTxPowerAs(uint32_t modulation);
    // The key-line enabled model-132 boards power the transmit IFL during tests.
    void KeyLineIflPower(bool on);

    double m_current_power = 0.0;
    double m_max_power = 7.0;
    double m_pn_max_power = 7.0;
    double m_effective_max_power = 7.0;
    double m_min_power = -35.0;
    bool m_cal_algorithm = false;
    bool m_pn_mode = false;
    std::optional<uint32_t> m_saved_modulation;
    int32_t m_nominal_fsd = 0;
    int32_t m_current_fsd = 0;
    uint32_t m_frame_duration = kDefaultFrameTicks;
    uint32_t m_acq_aperture = 256;
    uint32_t m_atten_mode = 0;
    uint32_t m_timing_word = 0;
    uint32_t m_frame_period_word = 0;
    bool m_key_line_enable = false;
    uint32_t m_offline_countdown = 0;
    int32_t m_lfo_limit = 0;
    uint32_t m_offline_owner = 0;
    uint32_t m_console_owner = 0;
    uint32_t m_disable_owner = 0;
    uint32_t m_last_iq_cal_freq = 0;
    bool m_ssb_active = false;
    bool m_ssb_low = false;
    uint32_t m_ref_clock = 0;
    bool m_band_select = false;
    bool m_band_select_override = false;
    bool m_power_mode = false;
    uint16_t m_spi_clock_divider = 0;
    bool m_dvbs2_downstream = false;
    int32_t m_rx_symrate = 0;
    uint32_t m_transec = 0;

private:
    // The current power to the calibration and, forced or in a PN test, to the hardware.
    void SendTxPower(bool force);
    using Command = void (TdmaTxCtrl::*)(Writable& out, int argc, char** argv);
    struct CommandRow {
        const char* name;
        const char* help;
        uint32_t mask;
        bool needs_cli;
        Command run;
    };
    static const CommandRow kCommands[];
    static void CommandBody(void* context, Writable& out, int argc, char** argv);

    void FreqCommand(Writable& out, int argc, char** argv);
    void SymrateCommand(Writable& out, int argc, char** argv);
    void PnCommand(Writable& out, int argc, char** argv);
    void CwCommand(Writable& out, int argc, char** argv);
    void EnableCommand(Writable& out, int argc, char** argv);
    void PowerCommand(Writable& out, int argc, char** argv);
    void FsdCommand(Writable& out, int argc, char** argv);
    void OfflineCommand(Writable& out, int argc, char** argv);
    void OnlineCommand(Writable& out, int argc, char** argv);
    void ModCommand(Writable& out, int argc, char** argv);
    void SsbCommand(Writable& out, int argc, char** argv);

    void RegisterMuteOwners();

    // The handler table.
    void OnGetAcqAperture(void* data);
    void OnGetFrameTicks(void* data);
    void OnGetGroundDelay(void* data);
    void OnGetPreambleLength(void* data);
    void OnStopCw(void* data);
    void OnIsPowerInitDone(void* data);
    void OnStopPn(void* data);
    void OnSetOffline(void* data);
    void OnAdjustFsd(void* data);
    void OnSetFsd(void* data);
    void OnSetKeepAlive(void* data);
    void OnGetFrameLengthMs(void* data);
    void OnGetFrequency(void* data);
    void OnIsSpectrumInverted(void* data);
    void OnDisableDma(void* data);
    void OnEnableDma(void* data);
    void OnTxOff(void* data);
    void OnGetLfo(void* data);
    void OnSetMedianFrequency(void* data);
    void OnGetPower(void* data);
    void OnResetFrameCount(void* data);
    void OnStartPn(void* data);
    void OnStartCw(void* data);
    void OnNothing(void* data);
    void OnSetPowerLevel(void* data);
    void OnIsTxOn(void* data);
    void OnSetTxFrequency(void* data);
    void OnTxOn(void* data);
    void OnGetPowerLevel(void* data);
    void OnGetFsd(void* data);
    void OnSetFrequencyField(void* data);
    void OnGetMaxPower(void* data);
    void OnGetMinPower(void* data);
    void OnSetHdlcAddress(void* data);
    void OnGetInvalidNcr(void* data);
    void OnGetCurrentNcrMsb(void* data);
    void OnGetCurrentNcrLsb(void* data);
    void OnGetStartNcrMsb(void* data);
    void OnGetStartNcrLsb(void* data);
    void OnGetFrameCount(void* data);
    void OnGetKeepAliveCount(void* data);
    void OnGetSuperburstCount(void* data);
    void OnGetRefClock(void* data);
    void OnSetSymbolRate(void* data);
    void OnGetTimingWord(void* data);
    void OnSetTimingWord(void* data);
    void OnGetFramePeriodWord(void* data);
    void OnSetFramePeriodWord(void* data);
    void OnGetDataCount(void* data);
    void OnSetKeyLine(void* data);
    void OnSetHalfDbAttenuation(void* data);
    void OnStopSsb(void* data);
    void OnGetMaxLowBandFrequency(void* data);

    EventTable<TdmaTxCtrl> m_table;
    CallbackBuffer1<bool>* m_notifier = nullptr;  // the one reference this control holds
    bool m_owners_registered = false;
    uint32_t m_tick_count = 0;  // 0 to 10: the slow step runs on the tick that finds 10
};

}  // namespace Corvane
