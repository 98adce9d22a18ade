// The base of the transmit control (device 31, DEV_TX_TXCTRL): what the TDMA and the SCPC
// return controls share. It keeps the carrier's fields (frequency, coding, modulation,
// symbol and chip rate, spreading, test-carrier and commissioning flags), answers the base
// events below, prints the transmit status page, runs the commissioning command "tx/cli",
// counts the burst time plans (BTP) the FPGA missed or found mismatched, and is the 100 ms
// periodic timer "TX_DEVICE" whose expiry the derived control fills.
//
// Events (receiver 31; word n at byte 4n, see hw/EventLayouts.h): 16/17 the timer manager
// (pointer slot at byte 8); 24 bit rate; 33 symbol rate; 36 how many times event 329 was
// applied since the control was built (word 0, 16 bits, stays at 0xFFFF: the transmitter's
// watchdog is fed while it is not 0); 39 the FPGA's expected BTP
// sequence number (word 0, low 16 bits); 40 refresh, answer the mismatched total; 41 the
// missed total; 48 frequency; 59 spreading factor; 60 spreading on (byte 0); 67 status page
// (printer at byte 8, done byte 0); 101 missed (word 0) and mismatched (word 2) totals; 129
// zeroes the counters and the FPGA's; 154/155 commissioning flag; 156/157 mobile mute (157
// also writes the configuration's transmit mute); 158 commissioning, mobile mute or any
// transmit-disable owner; 162/163 CW and PN flags; 316 modulation; 329 transmit mute (word
// 0, low 16 bits); 368 transmit-enabled flag; 455 TDMA state flag. The derived control's
// own table is searched first; an id in neither table is not handled (false).
//
// BTP counters: "/proc/fpga/pci/btp/missed-cnt" holds the missed count in its low 16 bits and
// the mismatched count in its high 16 bits; each refresh adds the difference to 32-bit totals
// (a counter that went down wrapped: new + 65535 - last). A file that cannot be read changes
// nothing. The expected sequence number is read from "/proc/fpga/pci/btp/expected-seq-num"
// (at most 16 bytes, parsed within them); a file that cannot be opened logs "Couldnt open
// btp/expected-seq-num\n" and answers 0, and the next query tries again.
//
// Console commands are registered once per process (the command tree keeps them) and serve
// the latest control; a control that goes away stops serving them.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "hw/Device.h"
#include "runtime/Timer.h"

namespace Corvane {

class Options;
class TxConfig;
class Writable;

class TxCtrl : public Interface, public Timer::Periodic {
public:
    static constexpr uint32_t kPeriodMs = 100;
    static constexpr uint32_t kCommissioningMask = 4;

    TxCtrl(BoardCtrl* owner, int device_id);
    ~TxCtrl() override;

    bool Init() override;
    bool Subscribe() override { return true; }
    bool Reload(Options* options) override;
    bool HandleEvent(int event, void* data) override;

    // Registers "tx/cli" and makes this control the one the transmit commands serve.
    virtual bool AddConsoleCommands();
    virtual void SetConfig(TxConfig* config);
    virtual void TxOn() {}
    virtual int GetGroundDelay() { return 0; }
    virtual void IsTxOn(bool*) {}
    virtual bool IsSettling() { return m_settle; }
    virtual bool IsCwOn() { return m_cw; }
    virtual void GetSymbolRate(uint32_t* rate) { *rate = m_symbol_rate; }
    virtual void SetMetricData(void*) {}
    virtual bool IsNcrLocked() { return false; }
    virtual bool IsSsbOn() { return m_ssb; }
    virtual void GetFrameLength(uint32_t*) {}
    virtual uint32_t GetMaxLowBandFreq() { return m_max_low_band_freq; }
    virtual int GetUpstreamMode() = 0;
    virtual void SetMaxPower(double) {}
    // Writes 0 to the three backplane start-of-frame enables of the CPLD.
    virtual void DisableBackplaneSof();
    virtual void SetTxEnabled(bool on) { m_tx_enabled = on; }
    // The periodic timer's expiry; the base only logs that it has none.
    void OnTimeout(uint32_t now) override;

    // Starts the 100 ms timer (a second start reschedules it).
    bool StartTimer();
    // "tx/cli" [enable|disable].
    void CliCommand(Writable& out, int argc, char** argv);
    // The status page of event 67.
    void PrintTxStatus(Writable* out);
    // Reads the FPGA's BTP counters and adds what they moved.
    void RefreshBtpCounts();
    uint16_t GetBtpSeqNum();
    // Bit rate (bits/s) of a symbol rate under the current modulation and FEC code, and the
    // symbol rate of a bit rate: rate x (modulation + 1) x code rate + 0.5, truncated (codes
    // 23 to 46 by their code rate, the others by information over coded bits of a block).
    uint32_t BitRateOf(uint32_t symbol_rate) const;
    uint32_t SymbolRateOf(uint32_t bit_rate) const;

    TxConfig* GetTxConfig() const { return m_tx_config; }
    bool IsCliEnabled() const { return m_cli; }
    uint32_t GetFrequency() const { return m_frequency; }
    uint32_t GetModulation() const { return m_modulation; }
    uint32_t GetChipRate() const { return m_chip_rate; }
    uint32_t GetMissedTotal() const { return m_btp_missed_total; }
    uint32_t GetMismatchedTotal() const { return m_btp_mismatched_total; }

    // The control the transmit console commands serve (null when none).
    static TxCtrl* ConsoleControl();

protected:
    // The code rate the bit-rate conversions use.
    double CodeRate() const;
    // A reference clock option in MHz as Hz, held at the 32-bit limit.
    static uint32_t MegaHertzToHz(unsigned int mhz);
    // Event helpers (sender: this control): one word, one flag byte, a double; the answer
    // word or byte of an event sent with an empty block.
    void SendWord(int event, int receiver, uint32_t word);
    void SendByte(int event, int receiver, bool flag);
    void SendDouble(int event, int receiver, double value);
    uint32_t AskWord(int event, int receiver);
    bool AskByte(int event, int receiver);

    Options* m_options = nullptr;
    TxConfig* m_tx_config = nullptr;
    bool m_cli = false;
    bool m_mobile_mute = false;
    bool m_tdma_state = false;
    uint32_t m_frequency = 950000000;
    uint16_t m_fec_code = 0;
    uint32_t m_modulation = 0;
    uint32_t m_symbol_rate = 0;
    uint32_t m_chip_rate = 0;
    uint32_t m_spreading_factor = 1;
    bool m_ss_enabled = false;
    bool m_scrambler = false;
    bool m_spectral_inversion = false;
    uint32_t m_frame_length_ms = 0;
    uint32_t m_max_low_band_freq = 0;
    bool m_pn = false;
    bool m_cw = false;
    bool m_ssb = false;
    bool m_settle = false;
    uint32_t m_settle_count = 0;
    bool m_tx_enabled = false;
    uint16_t m_watchdog_count = 0;  // event-329 applications, saturating
    bool m_power_init_done = false;
    uint32_t m_pending_frequency = 0;
    double m_pending_power = 0.0;
    uint32_t m_power_init_delay = 10;

private:
    using Handler = void (TxCtrl::*)(void* data);

    void OnSetMgr(void* data);
    void OnGetMgr(void* data);
    void OnGetBitRate(void* data);
    void OnGetSymbolRate(void* data);
    void OnGetBtpSeqNum(void* data);
    void OnGetMismatchedBtp(void* data);
    void OnGetMissedBtp(void* data);
    void OnGetFrequency(void* data);
    void OnGetSpreadingFactor(void* data);
    void OnGetSsEnabled(void* data);
    void OnPrintStatus(void* data);
    void OnBtpCounts(void* data);
    void OnResetBtpCounts(void* data);
    void OnGetCli(void* data);
    void OnSetCli(void* data);
    void OnGetMobileMute(void* data);
    void OnSetMobileMute(void* data);
    void OnGetCliMobileMute(void* data);
    void OnIsCw(void* data);
    void OnIsPn(void* data);
    void OnGetModulation(void* data);
    void OnApplyTxMute(void* data);
    void OnGetWatchdogCount(void* data);
    void OnGetTxEnabled(void* data);
    void OnGetTdmaState(void* data);

    EventTable<TxCtrl> m_table;
    uint32_t m_btp_missed_total = 0;
    uint32_t m_btp_mismatched_total = 0;
    uint32_t m_last_raw_missed = 0;
    uint32_t m_last_raw_mismatched = 0;
};

}  // namespace Corvane
