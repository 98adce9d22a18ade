// HubScpcHost: the hub simulator's SCPC return hub for one remote, from a scenario: it
// broadcasts the SI tables and the link maintenance that authorise the remote on its SCPC
// carrier, lets it into the network once it is heard, and decodes what it transmits.
//
// Every second (second n at n x 1000 ms after Start), to the remote's first receive chain,
// each as one broadcast packet (7F FF 7F FC 00 00 and the encoded message), in this order:
// - the SCT (group G, version V, the NCR of the second, frame loop {C}), the FCT (frame C at
//   centre frequency CF, one slot of the one timeslot type), the TCT (that type: an SCPC
//   entry of the scenario's symbol rate, block size, FEC, modulation and spread), all of
//   group G and version V;
// - one LinkMaintenanceMsg_14_0 fragment (sequence n, the last one): SI versions V, V, V,
//   inroute group G, the authorisation {DID, C, HDLC address, initial power P, maximum
//   power M, network status, power type} and, while UCP is on, the correction {FO, PO, DID}.
// The network status is clear until the first keep-alive (control code 7F F8) from the
// scenario's HDLC address arrives on the SCPC transmit device; from then on it is set.
// UCP off leaves the correction out (the remote then times out of the network); silence
// stops every message for good. A carrier moved (MoveCarrier) is announced by the SI
// tables of a new version, which the remote follows.
//
// Each SCPC write is decoded as HubTdmaHost decodes a TDMA packet (10-byte transmit header,
// demand word, control header, message) and handed on to the listener; everything the board
// sends is then handed on to the handler the host took over from.
//
// Single-threaded; the caller drives time (Advance) and the socket (HubSim::Receive).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "sim/hubsim/HubSim.h"
#include "sim/hubsim/HubTdmaHost.h"

namespace Corvane {

struct ScpcHubScenario {
    uint32_t did = 0;
    uint16_t group = 3;      // inroute group G
    uint8_t si_version = 5;  // V, of SCT, FCT, TCT and the link maintenance
    uint16_t carrier = 1;    // C, the FCT frame of the SCPC carrier
    uint32_t centre_frequency = 1400000;
    uint32_t symbol_rate = 1000000;
    // The carrier's waveform in the TCT entry: block size 0 ("100"), FEC 2 ("1/2"), QPSK (1),
    // no spreading (0).
    uint32_t block_size = 0;
    uint32_t fec = 2;
    uint32_t modulation = 1;
    uint32_t spread = 0;
    uint16_t hdlc = 0x123;
    int32_t init_power = -100;  // P, tenths of a dBm
    int32_t max_power = 50;     // M, tenths of a dBm
    bool rf_power = false;      // the power type
    int32_t fo = 0;             // the UCP correction: Hz
    int16_t po = 0;             //   and tenths of a dB
    bool ucp = true;
    uint64_t ncr_start = 0;
    std::string rx_device = "/dev/fpga-rx1";
    std::string tx_device = "/dev/scpc-tx";

    // "name = value" lines (numbers decimal or 0x-hex, '#' comments): did, group,
    // si_version, carrier, centre_frequency, symbol_rate, block_size (0-2), fec (1-8),
    // modulation (0-2, those whose bits per symbol give the carrier's rate), spread (0, 2,
    // 4, 8 or 16), hdlc, init_power, max_power, rf_power (0/1), fo, po, ucp (0/1),
    // ncr_start, rx_device, tx_device. False, with the line in *error, on an unknown name or
    // a bad value.
    bool Parse(const std::string& text, std::string* error);
};

class HubScpcHost : public HubSimRelay {
public:
    static constexpr uint32_t kPeriodMs = 1000;
    static constexpr uint64_t kTicksPerSecond = 27000000;  // the NCR

    enum class Phase { kDetecting, kInNetwork, kSilent };

    using Output = std::function<bool(const FpgaHub::HubMessage& message)>;
    using BurstListener = std::function<void(const TdmaBurst& burst)>;

    // Takes over the hub's handler; messages go out through the hub.
    HubScpcHost(HubSim* hub, const ScpcHubScenario& scenario);
    // Messages go to output; what the remote sends comes through the handler calls.
    HubScpcHost(Output output, const ScpcHubScenario& scenario);
    // Gives the hub its handler back.
    ~HubScpcHost() override;
    HubScpcHost(const HubScpcHost&) = delete;
    HubScpcHost& operator=(const HubScpcHost&) = delete;

    // Second 0 starts at now_ms (any monotonic millisecond clock).
    void Start(uint64_t now_ms);
    // Plays every second that has started by now_ms.
    void Advance(uint64_t now_ms);
    // Milliseconds from now_ms to the next second (0 when due; -1 when silent or not started).
    int UntilNext(uint64_t now_ms) const;
    void Silence() { m_phase = Phase::kSilent; }
    void SetUcp(bool on) { m_scenario.ucp = on; }
    // Moves the remote's carrier to centre_frequency (the FCT's units of 100 Hz) from the
    // next second on: the SI tables and the link maintenance go out with the next SI
    // version (V + 1, after 255 0), so that the remote takes the new tables and retunes.
    void MoveCarrier(uint32_t centre_frequency);

    Phase GetPhase() const { return m_phase; }
    uint32_t SecondsPlayed() const { return m_next; }
    const ScpcHubScenario& GetScenario() const { return m_scenario; }
    void SetBurstListener(BurstListener listener) { m_listener = std::move(listener); }
    // Bursts decoded, per kind.
    uint32_t Count(TdmaBurst::Kind kind) const;

    void OnFrameFromRemote(const RemoteFrame& frame) override;

private:
    void PlaySecond(uint32_t n);
    void SendSiTables(uint32_t n);
    void SendLinkMaintenance(uint32_t n);
    void Broadcast(const std::vector<uint8_t>& message);

    HubSim* m_hub = nullptr;
    Output m_output;
    ScpcHubScenario m_scenario;
    Phase m_phase = Phase::kDetecting;
    bool m_started = false;
    uint64_t m_start_ms = 0;
    uint32_t m_next = 0;  // the next second to play
    BurstListener m_listener;
    std::map<int, uint32_t> m_counts;
};

const char* ScpcPhaseName(HubScpcHost::Phase phase);

}  // namespace Corvane
