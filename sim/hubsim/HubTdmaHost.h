// HubTdmaHost: the hub simulator's TDMA hub for one remote, from a scenario: it plays the
// hub's frames on the simulated FPGA's hub socket, lets the remote acquire and then keeps it
// in the network, and decodes what the remote transmits.
//
// Frames are 125 ms (kFrameTicks NCR ticks); frame k starts at k x 125 ms after Start and
// has sequence number k (16 bits). Every hub broadcast goes to the remote's first receive
// chain as one packet: the control header 7F FF 7F FC 00 00 and the encoded message.
// In frame k, in this order:
// - once a second (k a multiple of 8): the SCT (sequence k, the NCR of frame k, superframe
//   duration one frame, frame loop {F}), the FCT (frame F of TC slots of one timeslot type),
//   the TCT (that type) and OOB_InfoMsg (group G, reference inroute F, zero positions), all
//   of SI version V and group G;
// - the FPGA's expected BTP sequence number (the counter /proc/fpga/pci/btp/expected-seq-num)
//   set to k + 1, as the remote's FPGA learns it from the outroute, then
// - the timeplan of sequence k + 1 (flags bit 10 set, group G, inroute F, slots 0 to TC-1):
//   - acquiring: flags 0x0541, one UCP entry (the HDLC address, PO, NC, TO, FO of the
//     scenario), block B (DID, HDLC address, VR low, high, assigned), every slot id 0;
//   - in network: flags 0x0400, the same UCP entry, every slot owned by the assigned VR;
// - the start-of-frame signal and the TDMA position (frame k & 15, window 0, depth 0);
//   the positions of the later windows follow (the FPGA wakes the transmit driver once per
//   window): every wake-up time the remote's driver last set (OnWakeUpTime, in force from
//   the next frame on) while it falls inside the frame, or, before the driver set one,
//   windows 1 to 3 a quarter frame apart each.
// The first 7F F4 burst (acquisition response) from the scenario's HDLC address ends the
// acquisition: the hub stops assigning and the remote is in network. It stays there while
// it is on the air: a burst it sends, or a frame of bursts its burst controller scheduled
// (OnBurstsScheduled), in which the FPGA sends a keep-alive for each slot it has nothing
// for. A remote out of the network schedules none, whatever its writes. Silence stops every
// message until the hub speaks again: it then plays on from the next frame of its clock
// (the frames of the silence are skipped, not played late) and acquires the remote anew.
//
// What the remote transmits (TDMA packets and writes of /dev/tx-hpq; SCPC writes are
// handed on untouched) is decoded: after the 10-byte transmit header come the 2-byte demand
// word, the 6-byte control header (address, control word) and the message. A packet whose
// address has the top bit set and whose control code is 7F F8 (keep-alive), 7F F4
// (acquisition response), 7F D4 (timeplan sequence sync) or 7F D8 (ACM report) is a control
// burst of that code; anything else is a link frame. Every report is then handed on to the
// handler the host took over from.
//
// Single-threaded; the caller drives time (Advance) and the socket (HubSim::Receive).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "oob/TctRcs.h"
#include "sim/hubsim/HubSim.h"

namespace Corvane {

// Whether the TCT carries a spread as it stands: 0 (none) or a power of two from 2 to 16 (the
// table sends its base-2 logarithm, so 1 would arrive as 0).
bool IsSendableSpread(uint32_t spread);

struct TdmaHubScenario {
    uint32_t did = 0;
    uint32_t group = 1;      // inroute group G
    uint8_t si_version = 1;  // of SCT, FCT and TCT
    uint16_t frame_id = 1;   // inroute F
    uint16_t timeslots = 3;  // TC
    TctRcs::Entry timeslot;  // the frame's one timeslot type: FEC 1/3, BPSK, no spreading
    uint16_t hdlc = 0x123;
    uint16_t vr_low = 100, vr_high = 103, vr_assigned = 100;
    int16_t po = 15;  // the UCP entry
    uint16_t nc = 0;
    int32_t to = -5;
    int32_t fo = 120;
    uint64_t ncr_start = 0;  // NCR of frame 0
    // Non-zero: the tables also carry an acquisition carrier (frame acq_frame_id, one slot of
    // an ACQ timeslot type with this burst offset), which gives the remote its timing word.
    uint32_t acq_burst_offset = 0;
    uint16_t acq_frame_id = 2;
    std::string rx_device = "/dev/fpga-rx1";
    std::string sof_device = "/dev/tdma-tx_sof";
    std::string tx_device = "/dev/fpga-tx";
    // The usable bytes of one of the remote's bursts, from the demand word on (the remote's
    // burst payload); what its transmitter writes behind them is the burst's tail fill.
    uint32_t burst_payload = 98;
    // The outroute carrier's frequency in Hz (the remote's rx_freq on this beam); 0: the one
    // outroute, received whatever the remote tunes (sim/hubsim/HubBeams.h).
    uint32_t frequency = 0;

    TdmaHubScenario();
    // "name = value" lines (numbers decimal or 0x-hex, '#' comments): did, group,
    // si_version, frame_id, timeslots, symbol_rate, timeslot_duration,
    // block_size, fec (1-8), modulation (0-8), spread (0, 2, 4, 8 or 16), burst_offset,
    // hdlc, vr_low, vr_high, vr_assigned, po, nc, to, fo, ncr_start, acq_burst_offset,
    // acq_frame_id, burst_payload, frequency, rx_device, sof_device, tx_device. False,
    // with the line in *error, on an unknown name or a bad value.
    bool Parse(const std::string& text, std::string* error);
};

// One burst the remote transmitted, decoded.
struct TdmaBurst {
    enum Kind { kKeepAlive, kAcqResponse, kSync, kAcm, kLink };
    Kind kind = kLink;
    std::string device;
    bool queue = false;  // a write of the high-priority queue device
    uint16_t demand = 0;
    uint16_t address = 0;
    uint32_t control = 0;
    std::vector<uint8_t> bytes;  // from the control header on (after the demand word)
};
const char* TdmaBurstKindName(TdmaBurst::Kind kind);

class HubTdmaHost : public HubSimRelay {
public:
    static constexpr uint64_t kFrameTicks = 3375000;  // 125 ms of the 27 MHz NCR
    static constexpr uint32_t kFrameMs = 125;
    static constexpr uint16_t kAcquireFlags = 0x0541;
    static constexpr uint16_t kNetworkFlags = 0x0400;
    static constexpr uint32_t kTransmitHeader = 10;
    static constexpr uint32_t kWindows = 4;
    // A remote in the network that is not on the air for this many frames has left it (as a
    // reload of its stack does): the hub acquires it again.
    static constexpr uint32_t kLostFrames = 24;

    enum class Phase { kAcquiring, kInNetwork, kSilent };

    using Output = std::function<bool(const FpgaHub::HubMessage& message)>;
    using BurstListener = std::function<void(const TdmaBurst& burst)>;

    // Takes over the hub's handler; messages go out through the hub.
    HubTdmaHost(HubSim* hub, const TdmaHubScenario& scenario);
    // Messages go to output; what the remote sends comes through the handler calls.
    HubTdmaHost(Output output, const TdmaHubScenario& scenario);
    // Gives the hub its handler back.
    ~HubTdmaHost() override;
    HubTdmaHost(const HubTdmaHost&) = delete;
    HubTdmaHost& operator=(const HubTdmaHost&) = delete;

    // Frame 0 starts at now_ms (any monotonic millisecond clock).
    void Start(uint64_t now_ms);
    // Plays every frame that has started by now_ms.
    void Advance(uint64_t now_ms);
    // Milliseconds from now_ms to the next frame's start or window (0 when due; -1 when
    // silent).
    int UntilNextFrame(uint64_t now_ms) const;
    void Silence() { m_phase = Phase::kSilent; }
    // Ends a silence: acquiring again from the first frame that starts after now_ms.
    void Speak(uint64_t now_ms);

    Phase GetPhase() const { return m_phase; }
    uint32_t FramesPlayed() const { return m_next_frame + (m_next_window > 0 ? 1 : 0); }
    const TdmaHubScenario& GetScenario() const { return m_scenario; }
    void SetBurstListener(BurstListener listener) { m_listener = std::move(listener); }
    // Bursts decoded, per kind.
    uint32_t Count(TdmaBurst::Kind kind) const;

    // The broadcast packet of a message: 7F FF 7F FC 00 00 and the message's bytes.
    static std::vector<uint8_t> BroadcastPacket(const std::vector<uint8_t>& message);
    // Decodes a packet as the remote transmitted it (transmit header first); false when
    // it is shorter than the transmit header, the demand word and the control header.
    // With usable non-zero, the burst ends after that many bytes from the demand word on:
    // the rest is fill, and a segment without a length field would run into it.
    static bool DecodeBurst(const RemoteFrame& frame, TdmaBurst* burst, size_t usable = 0);

    void OnFrameFromRemote(const RemoteFrame& frame) override;
    // The remote's transmit firmware took a frame with bursts in it while its transmitter was
    // on: the remote is on the air this frame.
    void OnBurstsScheduled();
    void OnWakeUpTime(const std::string& device, uint32_t ms) override;

private:
    void PlayWindow();
    uint64_t WindowDue() const;
    uint32_t WindowOffsetMs(uint32_t window) const;
    void SendSiTables(uint32_t k);
    void SendTimeplan(uint16_t sequence);
    void Broadcast(const std::vector<uint8_t>& message);

    HubSim* m_hub = nullptr;
    Output m_output;
    TdmaHubScenario m_scenario;
    Phase m_phase = Phase::kAcquiring;
    bool m_started = false;
    uint64_t m_start_ms = 0;
    uint32_t m_next_frame = 0;        // the frame of the next window to play
    uint32_t m_burst_frame = 0;       // the frame in which the remote's last burst came
    uint32_t m_next_window = 0;       // 0: the frame's start
    uint32_t m_wake_up_ms = 0;        // the driver's wake-up time; 0 before it set one
    uint32_t m_frame_wake_up_ms = 0;  // the one in force in the frame being played
    uint32_t m_frame_windows = kWindows;
    BurstListener m_listener;
    std::map<int, uint32_t> m_counts;
};

}  // namespace Corvane
