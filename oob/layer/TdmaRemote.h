// OOB::TdmaRemote: the out-of-band layer of a remote whose return link is TDMA.
//
// Timeplans (OnTimePlan): every timeplan of the remote's inroute group becomes the bursts this
// remote sends in one frame. The frame's NCR start is taken from the SCT (its NCR, sequence
// number and superframe duration, the 16-bit sequence wrapping: up to 1000 frames either
// side counts as near, beyond that the other way round), the slots owned by the assigned VR
// id or the VR range are scanned in four windows, and each allocated slot is handed to the
// burst controller (ExtIntf::ConfigureBurst) and entered in the frame record and the burst
// table of the sequence number (16 of each, by sequence & 15, overwritten in place). The own
// HDLC address at the frame's end slot gets the acquisition or unicast burst. A block size
// change tells the stack (ReloadTransecTimeplan). Refusals return false and leave the
// tables as they were.
//
// The slot list of a timeplan is read through a 2049-entry copy (the decoded entries, then
// zeros): the end slot and the last slot index it up to 2048 while a message carries at most
// 513 entries. A timeslot type with symbol rate 0, a slot duration of 0 or a timeslot id that
// the TCT lacks leaves the timeplan empty (no burst, the empty-timeplan event).
//
// Acquisition and corrections (ProcessAcqInfo, for every accepted timeplan): assignment and
// release of the HDLC address and VR range by DID, the state moves 0 -> 2 -> 3 (3 -> 2 on a
// new assignment), the timing/frequency/power corrections by sequence number (one per
// sequence number), the prepared acquisition responses and the timeplan sequence sync
// written to "/dev/tx-hpq".
//
// Transmit path: PullDown hands the FPGA transmit driver one burst per call (state 2: the
// acquisition response; states 3 and 4: traffic from above or a keep-alive), PushDown sends
// what the upper layers push; each burst gets the demand word in front and the fixed burst
// payload length. Network information, position and satellite ARP broadcasts, reload of the
// FPGA sync-message offset, and the periodic hooks complete the layer.
//
// The VR range and the assigned VR id live in the base's m_uid_words (low, high, assigned).
// All tables are fixed arrays inside the object (about 1 MB: create it with new).
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "hw/CharDevice.h"
#include "messages/GeoPosition.h"
#include "messages/TransmitControlMsgs.h"
#include "oob/layer/OOBRemote.h"
#include "oob/layer/TdmaFrame.h"
#include "runtime/Callback.h"

class IGrpTimePlanMsg_9_0;

namespace Corvane {

class SctRcs;

namespace OOB {

// Control codes of the packets this layer sends itself.
enum : uint32_t {
    kCodeKeepAlive = 0x7FF80000u,
    kCodeAcqResponse = 0x7FF40000u,
    kCodeTimeplanSync = 0x7FD40000u,
};

// The slot list copy: indexes 0 to 2048.
constexpr uint32_t kSlotListEntries = 2049;
constexpr uint32_t kCorrectionRecords = 16;
constexpr uint32_t kResponseRecords = 16;

class TdmaRemote : public Remote {
public:
    TdmaRemote();
    TdmaRemote(uint32_t* state_word, Demand::Scheduler* demand, Router::MulticastFilter* filter);
    ~TdmaRemote() override;

    // Transmit path.
    bool PushDown(MssgBuf* buf) override;
    MssgBuf* PullDown(PullRequest* request) override;
    void AppendDemandWord(MssgBuf* buf) override;
    // Demand word in front, fixed burst length, TRANSEC prefix, then the lower layer. False
    // when the buffer was not sent; it is always taken (released on failure).
    bool SendDown(MssgBuf* buf);

    void IndicateRxLocked() override;
    void IndicateRxUnlocked() override;
    void OnTick10ms() override;
    void OnTick50ms() override;
    void OnTick250ms() override;
    void OnTick1s() override;

    // Opens "/dev/tx-hpq", installs the nominal-slots forwarder, then the base's Init.
    bool Init() override;
    bool Reload(Options* options, uint32_t burst_payload_bytes) override;
    using Remote::Reload;

    // The FPGA transmit driver's views: the frame record named by the sub-frame record's
    // frame index, and the burst table named by bytes 6-7 of table (big-endian; 8203 bytes in
    // the timeplan_if layout). An index above 15 copies nothing.
    void GetFrame(Frame* frame, const CurrentSubFrame* sub_frame);
    void GetTimeplan(uint8_t* table);
    // The FPGA's burst-time-plan request: nothing to do.
    void OnBtpRequest() {}
    // Transmit start of frame.
    void OnTxSOF();

    void SetHubOffsetEnabled(bool on) override;
    uint32_t FillTimeplanSync(uint8_t* area, uint32_t room);
    uint32_t FillAcquisitionResponse(uint8_t* area, uint32_t room);

    // Counted references (the previous one is released).
    void SetMaxSlotsCallback(CallbackBuffer1<uint32_t>* callback);
    void SetNominalSlotsCallback(CallbackBuffer1<uint32_t>* callback);

    bool TakeBurstCtrlEvent();

    // Views for the console and tests.
    const Frame& GetFrameRecord(uint32_t index) const { return m_frames[index & 15]; }
    const timeplan_if& GetBurstTable(uint32_t index) const { return m_burst_tables[index & 15]; }
    uint32_t GetSlots() const { return m_slots; }
    uint32_t GetBlockSize() const { return m_block_size; }
    uint16_t GetLastSeq() const { return m_last_seq; }
    uint16_t GetAssignedVr() const { return m_assigned_vr; }
    uint16_t GetVrLow() const { return m_vr_low; }
    uint16_t GetVrHigh() const { return m_vr_high; }
    uint16_t GetAssignedAddress() const { return m_assigned_address; }

    // The frame's NCR start from the SCT's NCR base, its sequence number and superframe
    // duration (27 MHz ticks), the 16-bit sequence wrapping.
    static uint64_t FrameNcrBase(uint64_t sct_base, uint16_t sct_sequence, uint64_t duration,
                                 uint16_t sequence);

    // Tests: the process-wide values back to their start.
    static void ResetTdmaProcessState();

protected:
    bool OnTimePlan(const uint8_t* body, uint32_t length) override;
    bool OnOobInfo(const uint8_t* body, uint32_t length) override;
    bool OnGeoLocation(const uint8_t* body, uint32_t length) override;
    bool OnArpUpdate(const uint8_t* body, uint32_t length) override;
    uint32_t FillKeepAlive(uint8_t* area, uint32_t room) override;
    bool IsTxCarrierInfoValid() override;
    bool IsTxAuthorized() override;

    // Acquisition and corrections (assignment, release, sequence sync, correction entries).
    void ProcessAcqInfo(IGrpTimePlanMsg_9_0* msg);
    void ApplyCorrection(int32_t to, int32_t fo, int16_t po, uint16_t w, uint16_t sequence);
    // Records the acquisition response of a sequence number (result byte for the inroute).
    void ManageAcquisitionResMsg(uint16_t sequence, uint16_t inroute_id);
    // A state change with its notifications: the mesh copy, the state callback, the power
    // manager's network-up (true only for state 3), the lower layer's in-network field.
    void ChangeState(int state);
    // The transmit timing offset from the positions: mutes at 0 or below, else sets the FSD.
    void ComputeTxTiming();
    // The once-a-second network presence countdowns (states 3 and 4); run before the LED
    // work of the base's 1 s hook.
    void CheckNetworkPresence();

    // The own HDLC address, non-zero once assigned.
    uint16_t OwnAddress() const { return m_address_ptr ? *m_address_ptr : 0; }

    struct Correction {
        int16_t to;
        int16_t po;  // tenths of a dB
        int32_t fo;
        uint32_t sequence;
        uint8_t valid;
    };
    struct Response {
        TxParamsRspMsg msg;
        uint32_t sequence = 0;
        uint8_t valid = 0;
        uint8_t filled = 0;  // recorded at least once
    };

    // VR range and assigned VR id, kept in the base's uid words.
    uint16_t& m_vr_low = m_uid_words[0];
    uint16_t& m_vr_high = m_uid_words[1];
    uint16_t& m_assigned_vr = m_uid_words[2];

    // Timeplans and burst tables.
    uint32_t m_slots = 0;
    uint16_t m_last_seq = 0;
    bool m_timeplan_seen = false;
    bool m_correction_seen = false;
    uint32_t m_block_size = 0;
    uint32_t m_symbol_rate = 0;
    int32_t m_last_fo = 0;
    bool m_own_burst_pending = false;
    bool m_unicast_burst = false;
    bool m_acq_slot = false;
    Frame m_frames[kTdmaTableCount];
    timeplan_if m_burst_tables[kTdmaTableCount];
    uint32_t m_cur_table = 0;
    CallbackRef<CallbackBuffer1<uint32_t>> m_max_slots_cb;
    CallbackRef<CallbackBuffer1<uint32_t>> m_nominal_slots_cb;
    // The slot list of the timeplan being processed: decoded entries, then zeros.
    uint16_t m_slot_list[kSlotListEntries] = {};
    // The address placed in outgoing packets: a constant 0 until an assignment points it at
    // m_assigned_address.
    const uint16_t* m_address_ptr = &kNoAddress;

    // Acquisition and corrections.
    Correction m_corrections[kCorrectionRecords] = {};
    uint32_t m_cur_corr = 0;
    Response m_responses[kResponseRecords];
    TxParamsRspMsg m_response;
    uint32_t m_cur_seq = 0;
    bool m_acq_via_carriers = false;
    bool m_new_correction = false;
    int32_t m_ucp_fo = 0;
    uint32_t m_tx_power_on = 0;
    bool m_sync_sent = false;
    bool m_btp_mismatch = false;
    TimeplanSeqSyncMsg m_sync_msg;
    uint32_t m_mismatched_btp = 0;
    uint32_t m_missed_btp = 0;

    // Transmit path and hub information.
    // "/dev/tx-hpq" through the character-device seam, so that the simulated board's
    // FPGA carries its writes to the hub.
    std::unique_ptr<CharDevice> m_hpq;
    uint32_t m_lfo_timeout = 6;
    bool m_skew_debug = false;
    bool m_timing_muted = false;
    GeoPosition m_position;
    GeoPosition m_sat_position;

    // Process-wide values of the acquisition and transmit path.
    static uint32_t s_burst_delay;        // keep-alives still to send before the acq burst (1)
    static uint32_t s_next_correction;    // round-robin index of m_corrections
    static uint32_t s_next_response;      // round-robin index of m_responses
    static int32_t s_last_to;             // last timing offset applied
    static int32_t s_entry0_sequence;     // last correction taken from entry 0 (-1: none)
    static int32_t s_entry_sequence;      // last correction taken from a later entry (-1)
    static bool s_hello_sent;
    static bool s_mode_change_printed;

    // Transmit-path steps.
    enum class Layout { kOk, kNoHeadroom, kTransecFailed };
    // Demand word, fixed length (added bytes zeroed), TRANSEC prefix; the buffer stays the
    // caller's whatever the result.
    Layout PrepareBurst(MssgBuf* buf);
    // Grows or cuts the data to length bytes, zeroing what is added; false when the area
    // is too small (nothing changes).
    static bool ResizeZeroed(MssgBuf* buf, uint32_t length);
    void AddStat(Stat stat, uint32_t amount);
    bool WriteSyncOffset(bool encrypted);
    bool RestartSatelliteArp();
    void ForwardNominalSlots(uint32_t slots);
    void CheckSiPresence();
    // Acquisition steps.
    void ReleaseAddress(const IGrpTimePlanMsg_9_0& msg);
    void AssignAddress(const IGrpTimePlanMsg_9_0& msg);
    void PrimeKeepAlives(uint32_t* queued);
    void HoldAcqBurst(uint32_t queued);
    void SendTimeplanSync(const IGrpTimePlanMsg_9_0& msg);
    // Corrections for remotes in the network; false when the state stops them.
    bool ApplyFakeAcq(const IGrpTimePlanMsg_9_0& msg, uint32_t* next_entry);
    void TakeOwnCorrection(const IGrpTimePlanMsg_9_0& msg, uint32_t first_entry);
    MssgBuf* BuildKeepAlive();
    uint32_t LowerQueueCount();
    Response* FindResponse(uint32_t sequence);
    // The acquisition trace's BTP_SEQ line with the current correction.
    void PrintAcqLine(const char* tag, uint32_t sequence);

    CallbackRef<CallbackBuffer1<uint32_t>> m_nominal_forwarder;

private:
    static const uint16_t kNoAddress;

    // Timeplan steps.
    struct TimeplanContext;
    void CopySlotList(const IGrpTimePlanMsg_9_0& msg);
    // The slot list holds the message's slots from its first one: the owner of a slot of the
    // message, 0 for a slot the message does not carry.
    uint16_t SlotOwner(const IGrpTimePlanMsg_9_0& msg, uint32_t slot) const;
    // Marks the message's last slot as this remote's own.
    void ClaimLastSlot(const IGrpTimePlanMsg_9_0& msg);
    void ApplyLfoCorrection(ExtIntf* ext, uint16_t sequence);
    bool PlaceBursts(ExtIntf* ext, const IGrpTimePlanMsg_9_0& msg);
    bool CheckConfiguration(const IGrpTimePlanMsg_9_0& msg, TimeplanContext& ctx);
    void TakeFrameRecords(uint16_t sequence);
    bool ReadTimeslotTypes(TimeplanContext& ctx);
    bool LocateFramePiece(const IGrpTimePlanMsg_9_0& msg, TimeplanContext& ctx);
    uint64_t BurstTime(const TimeplanContext& ctx, uint32_t slot) const;
    uint32_t BurstPosition(const TimeplanContext& ctx, uint32_t slot) const;
    void ScanSlots(const IGrpTimePlanMsg_9_0& msg, TimeplanContext& ctx);
    void AllocateOwnSlot(const IGrpTimePlanMsg_9_0& msg, TimeplanContext& ctx);
    void ConfigureUnicastBurst(const IGrpTimePlanMsg_9_0& msg, TimeplanContext& ctx);
    void ProgramFrequencyWords(const IGrpTimePlanMsg_9_0& msg, TimeplanContext& ctx);
    void PrintTimeplanTraces(const IGrpTimePlanMsg_9_0& msg);
    void PrintTimeplanSummary(const IGrpTimePlanMsg_9_0& msg);
    void PrintFrame(const Frame& frame);
    void ForwardMaxSlots(uint32_t slots);

    CallbackRef<CallbackBuffer1<uint32_t>> m_si_slots_forwarder;

    // Process-wide values of the timeplan processing.
    static bool s_first_timeplan_seen;
    static int32_t s_config_version;     // SCT version in use, -1 initially
    static uint32_t s_frame_index;       // index of the frame being filled
    static uint32_t s_total_slots;       // 8
    static uint32_t s_slots_per_window;  // 4
    static int32_t s_frame_inroute;      // inroute id of the frame being collected (-1)
    static bool s_freq_words_set;        // frequency words of the current sequence number
    static int32_t s_presence_countdown; // below 0: not started
    static uint32_t s_correction_silence;
    static uint32_t s_last_bit10_tick;
    static int32_t s_last_bit10_interval;
};

}  // namespace OOB
}  // namespace Corvane
