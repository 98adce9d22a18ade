// OOB::ScpcRtnRemote: the out-of-band layer of a remote whose return link is an SCPC carrier.
// Instead of timeplans the hub broadcasts link-maintenance messages (type 276) naming the
// remotes allowed to transmit (link authorisations: carrier, HDLC address, initial and
// maximum power, network status) and their uplink corrections (UCP: frequency and power
// offsets). The layer follows the remote through the states of OOB::Remote:
//
//   0 -> 1  the SI tables arrive for an authorised remote with a valid power, or the
//           authorised carrier changes (any state but 3);
//   1 -> 2  an authorisation without the in-network flag, once the LFO is available;
//   2 -> 3  one with the flag ("\nACQ!: In Network\n");
//   3 -> 1  the DID leaves the authorisations, the SI or the link maintenance ages out, or
//           no UCP arrives for params ucp_out_of_network_count seconds;
//   any -> 0 after params demod_unlock_tolerance ms of demodulator unlock (250 ms ticks).
//
// Corrections go through the SCPC transmit control of the modem-control interface:
// - power (PO, tenths of a dB): |PO| <= 4 is ignored; the target is clamped to
//   [[UCP] min_power_level_in_db, max_power_level_in_db]; it is reached in steps of
//   params power_corr_step_amt dB, one step per power interval word;
// - frequency (FO, Hz, from UCP or from the local-oscillator drift): offsets inside the
//   limit are ignored; the offset is sent as a step count of params
//   freq_corr_step_amt_in_freq Hz; a step amount of 0 (a carrier too narrow for one
//   synthesiser step) sends nothing; a correction in progress skips the next UCP one.
// Interval words are (interval ms x 108000) >> 12, saturated at 65535.
//
// Transmission: in state 3 the upper layer's packets, in states 2 and 3 a keep-alive
// (code 0x7FF8, a 32-bit sequence word counting from 1, clear text) after
// keepalive_timeout ms without traffic; every burst starts with the 2-byte demand word and
// takes the TRANSEC prefix when a TRANSEC layer is set. PushDown takes the buffer when it is
// sent or dropped (released here); it leaves it to the caller only when it was not handled.
//
// Console "scpc": si all|sct|fct|tct|info, lm toggle.
//
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "hw/ScpcFrameInfo.h"
#include "oob/layer/OOBRemote.h"

namespace Corvane {

class LinkMaintenanceMsg_14_0;

namespace OOB {

class ScpcRtnRemote : public Remote {
public:
    // The code of the keep-alive burst.
    static constexpr uint32_t kKeepAliveCode = 0x7FF80000u;
    // The power of an authorisation not yet valid, in whole dBm.
    static constexpr int32_t kNoPower = -90;
    // The step clock of the transmit control's corrections.
    static constexpr uint32_t kStepClockHz = 108000000u;

    // Where a frequency correction comes from.
    enum CorrectionKind { kCorrectionUcp, kCorrectionLfo };

    // Without a state word of the stack manager the layer keeps its own.
    ScpcRtnRemote();
    ScpcRtnRemote(uint32_t* state_word, Demand::Scheduler* demand = nullptr,
                  Router::MulticastFilter* filter = nullptr);
    ~ScpcRtnRemote() override;

    // Registers "scpc", then the remote's start.
    bool Init() override;
    bool Reload(Options* options, uint32_t burst_payload_bytes) override;
    using Remote::Reload;

    bool PushDown(MssgBuf* buf) override;
    MssgBuf* PullDown(PullRequest* request) override;
    // Prepends the 2-byte demand word; nothing without headroom.
    void AppendDemandWord(MssgBuf* buf) override;

    void IndicateRxLocked() override;
    void IndicateRxUnlocked() override;
    void OnTick50ms() override;
    void OnTick100ms() override;
    void OnTick250ms() override;
    void OnTick1s() override;
    void UpdateLeds() override;

    // One link-maintenance message (the XDR body); true when it was applied.
    bool ProcessLinkMaintenanceMsg(const uint8_t* body, uint32_t length);

    // The "scpc" console command; argv[0] is the command word.
    void ScpcCommand(Writable* out, int argc, char** argv);

    uint16_t GetAssignedAddress() const { return m_assigned_address; }

    // What the stack manager's console and the tests read.
    bool IsMuted() const { return m_muted; }
    int32_t InitPowerDbm() const { return m_init_power_dbm; }
    float InitPower() const { return m_init_power; }
    float AssignedMaxPower() const { return m_assigned_max_power; }
    uint16_t FreqIntervalWord() const { return m_freq_interval_word; }
    uint16_t PowerIntervalWord() const { return m_power_interval_word; }
    uint32_t KeepAliveSequence() const { return m_keepalive_seq; }
    bool IsKeepAlivePending() const { return m_keepalive_pending; }
    bool IsFreqPending() const { return m_freq_pending; }
    bool IsUcpEnabled() const { return m_ucp_enabled; }
    // The console's switch of the UCP frequency correction ([UCP] enable at reload).
    void SetUcpEnabled(bool enabled) { m_ucp_enabled = enabled; }
    bool IsLmTraceOn() const { return m_lm_trace; }
    double CumulativeFo() const { return m_cumulative_fo; }

    // Tests: the process-wide values back to their start.
    static void ResetScpcProcessState();
    // The LFO reference and trace file of the process back to their start.
    static void ResetLfoState();

protected:
    bool OnLinkMaintenance(const uint8_t* body, uint32_t length) override
    {
        return ProcessLinkMaintenanceMsg(body, length);
    }
    bool OnSct(const uint8_t* body, uint32_t length) override;
    bool OnFct(const uint8_t* body, uint32_t length) override;
    bool OnTct(const uint8_t* body, uint32_t length) override;
    uint32_t FillKeepAlive(uint8_t* area, uint32_t room) override;
    bool IsTxCarrierInfoValid() override { return StatValue(kStatSiAllocated) != 0; }
    bool IsTxAuthorized() override { return StatValue(kStatLmAllocated) != 0; }

    // The outcome of SendDown.
    enum SendResult {
        kNotTaken,  // no headroom: the buffer is the caller's
        kDropped,   // released here
        kSent,      // handed to the lower layer (or released when it refused)
    };
    SendResult SendDown(MssgBuf* buf);

    // The corrections (PO in tenths of a dB, FO in Hz).
    void CorrectPower(int32_t power_offset);
    bool CorrectFrequency(double frequency_offset, CorrectionKind kind);
    void ComputeFreqLimits();
    void CorrectLfo();

    // The state steps.
    void OnSiReceived();
    void UpdateRemoteStateToDetected(bool changed);
    void EnterNetwork(bool changed);
    void GoSweeping();
    // Whether the carrier's frame in the selected SI uses an SCPC timeslot (TCT mode type).
    bool IsScpcCarrier(uint32_t carrier);
    void ChangeState(int state);
    void UpdateCarrier();
    void ApplyCarrierPower();
    void Mute();
    void Unmute();

private:
    void Construct();
    bool ReadAuthorisation(const LinkMaintenanceMsg_14_0& message, bool* in_network);
    bool SelectSi(const LinkMaintenanceMsg_14_0& message);
    void ApplyUcp(const LinkMaintenanceMsg_14_0& message);
    void CheckBtpMute();
    bool LinkIsEstablished() const;
    void AddStat(Stat stat, unsigned long amount);
    void SiCommand(Writable* out, int argc, char** argv);

    Console::Command* m_scpc_command = nullptr;
    ScpcFrameInfo m_frame_info;
    double m_max_power = 7.0;
    double m_min_power = -35.0;
    double m_cumulative_fo = 0;
    double m_step_factor = 0;
    double m_lfo_upper_thresh_opt = -1.0;
    double m_lfo_limit_opt = -1.0;
    double m_step_size_df_opt = -1.0;
    float m_assigned_max_power = 0;
    float m_init_power = -90.0f;
    uint32_t m_keepalive_seq = 0;
    uint32_t m_lfo_timeout = 6;
    uint32_t m_keepalive_ticks = 0;
    uint32_t m_keepalive_limit = 1;
    uint32_t m_ucp_missing = 0;
    uint32_t m_demod_unlocked_ticks = 0;
    uint32_t m_step_clock_hz = kStepClockHz;
    uint16_t m_freq_interval_word = 0;
    uint16_t m_power_interval_word = 0;
    int m_spec_sign = 1;
    bool m_muted = false;
    bool m_data_sent = false;
    bool m_first_lm_seen = false;
    bool m_ucp_enabled = true;
    bool m_ucp_received = false;
    bool m_keepalive_pending = false;
    bool m_freq_pending = false;
    bool m_wait_on_lfo = false;
    bool m_carrier_changed_pending = false;
    bool m_tx_specinv = false;
    bool m_reset_lfo_ref = false;
    bool m_lm_trace = false;
};

}  // namespace OOB
}  // namespace Corvane
