// HubScpcCarrier: the SCPC return carrier between the remote's SCPC transmit device and the
// hub's SCPC host. Each write to the device crosses it at the carrier's information rate,
// after the writes before it, and only then goes on to the host (and what stands behind
// it); the rate is the scenario's symbol rate x bits per symbol (BPSK 1, QPSK 2, 8PSK 3) x
// code rate (FEC 1 "1/3" .. 8 "7/8"), and a write occupies it from its demand word on (the
// 10-byte transmit header is the FPGA's, not sent).
//
// The board's transmit queue is drained (HubSim::HoldDrains) only once the carrier has sent
// every write it was given, and only while the hub's auto-drain is on: a remote with more
// to send than the carrier carries finds its queue full and waits for the carrier.
// Everything else the board sends passes at once.
//
// Single-threaded; the caller drives time (Advance) and the socket (HubSim::Receive).
#pragma once

#include <cstdint>
#include <functional>

#include "sim/hubsim/HubScpcHost.h"
#include "sim/hubsim/HubSim.h"
#include "sim/hubsim/SatelliteLine.h"

namespace Corvane {

class HubScpcCarrier : public HubSimRelay {
public:
    // Milliseconds of a monotonic clock: when a write arrives.
    using Clock = std::function<uint64_t()>;
    // Drains the board's queue of the device.
    using Drain = std::function<void(const std::string& device)>;

    // The information rate of the scenario's carrier, bit/s.
    static uint64_t RateBps(const ScpcHubScenario& scenario);

    // Takes over the hub's handler (the SCPC host's, created before) and holds the drains of
    // the scenario's transmit device.
    HubScpcCarrier(HubSim* hub, const ScpcHubScenario& scenario, Clock clock);
    // Hands on to next and drains through drain.
    HubScpcCarrier(HubSimHandler* next, Drain drain, const ScpcHubScenario& scenario, Clock clock);
    // Gives the hub its handler and its drains back.
    ~HubScpcCarrier() override;
    HubScpcCarrier(const HubScpcCarrier&) = delete;
    HubScpcCarrier& operator=(const HubScpcCarrier&) = delete;

    uint64_t Rate() const { return m_line.RateBps(); }
    // Hands on every write the carrier has sent by now_ms; drains the queue once it is idle.
    void Advance(uint64_t now_ms);
    // Milliseconds from now_ms until the next write is sent (0 when due); -1 when idle.
    int UntilNext(uint64_t now_ms) const;
    // Writes on the carrier, not yet sent.
    size_t Waiting() const { return m_line.Waiting(); }

    void OnFrameFromRemote(const RemoteFrame& frame) override;

private:
    HubSim* m_hub = nullptr;
    Drain m_drain;
    std::string m_device;
    Clock m_clock;
    SatelliteLine m_line;
    bool m_undrained = false;  // writes taken since the last drain
};

}  // namespace Corvane
