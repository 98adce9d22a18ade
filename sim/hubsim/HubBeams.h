// HubBeams: the hub simulator's TDMA hub with one or more beams, for one remote. Each beam is
// an outroute on a frequency of its own with its own inroute group and timeplan (a
// HubTdmaHost of its scenario, TdmaHubScenario::frequency); all of them belong to the one hub
// network (the data end behind them is the caller's).
//
// What the remote receives is decided here, as the air between the hub and the board would:
// - the tuner (a callback) says which frequency the remote's receiver is tuned to; the tuned
//   beam is the beam whose frequency lies nearest, within kTuneWindowHz; a single beam
//   without a frequency is always the tuned one;
// - the remote receives the tuned beam while that beam is on: only that beam's messages
//   reach the hub socket, and only that beam's host is handed what the remote transmits (its
//   inroute); the other beams play their frames into the void;
// - the carrier callback is told whether the remote's receiver has a carrier (it receives a
//   beam) at Start and at every change, so that the board's receive model locks or loses
//   lock (main writes the board's receive scenario from it).
// A beam switched off sends nothing (its host is silent); switched on, its host acquires the
// remote anew. The tuner is asked at Start and then at most every kTunePollMs.
//
// The Zenta board's tuner (MAX2112, "/sys/bus/i2c/devices/0-0060/" under the board's root)
// is tuned to ndivider x 20 MHz + ndivider_frac_ratio x 20 MHz / 2^20: BoardTunedFrequency.
//
// Single-threaded; the caller drives time (Advance) and the socket (HubSim::Receive).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/hubsim/HubTdmaHost.h"

namespace Corvane {

class HubBeams : public HubSimRelay {
public:
    static constexpr uint32_t kTuneWindowHz = 40000000;
    static constexpr uint64_t kTunePollMs = 50;
    static constexpr uint32_t kMax2112ReferenceHz = 20000000;

    using Output = HubTdmaHost::Output;
    // The frequency (Hz) the remote's receiver is tuned to; 0 when it is not known.
    using Tuner = std::function<uint64_t()>;
    using CarrierSink = std::function<void(bool carrier)>;

    // Takes over the hub's handler (handing every call on to the one before); the received
    // beam's messages go out through the hub.
    HubBeams(HubSim* hub, const std::vector<TdmaHubScenario>& beams, Tuner tuner,
             CarrierSink carrier);
    // Messages of the received beam go to output; what the remote sends comes through the
    // handler calls.
    HubBeams(Output output, const std::vector<TdmaHubScenario>& beams, Tuner tuner,
             CarrierSink carrier);
    ~HubBeams() override;
    HubBeams(const HubBeams&) = delete;
    HubBeams& operator=(const HubBeams&) = delete;

    size_t Count() const { return m_hosts.size(); }
    // Beam n, 1 to Count().
    HubTdmaHost& Host(int beam) { return *m_hosts[size_t(beam - 1)]; }
    bool IsOn(int beam) const { return m_on[size_t(beam - 1)]; }
    // Switches beam n off or on (at now_ms); false for no such beam.
    bool SetOn(int beam, bool on, uint64_t now_ms);

    // The beam the remote is tuned to (0: none) and the one it receives (tuned and on).
    int Tuned() const { return m_tuned; }
    int Received() const { return m_tuned != 0 && IsOn(m_tuned) ? m_tuned : 0; }

    // As HubTdmaHost's, for every beam; Advance also looks at the tuner.
    void Start(uint64_t now_ms);
    void Advance(uint64_t now_ms);
    int UntilNextFrame(uint64_t now_ms) const;
    // Every beam that is on falls silent / speaks again.
    void Silence();
    void Speak(uint64_t now_ms);

    // Every decoded burst of every beam, with the beam's number.
    using BurstListener = std::function<void(int beam, const TdmaBurst& burst)>;
    void SetBurstListener(BurstListener listener) { m_listener = std::move(listener); }

    void OnFrameFromRemote(const RemoteFrame& frame) override;
    // Scheduled bursts are on the inroute of the beam the remote receives.
    void OnBurstsScheduled()
    {
        if (const int beam = Received())
            Host(beam).OnBurstsScheduled();
    }
    void OnWakeUpTime(const std::string& device, uint32_t ms) override;

    // The MAX2112's frequency of its N divider and fractional ratio.
    static uint64_t Max2112Frequency(uint32_t ndivider, uint32_t frac_ratio);
    // The frequency the board under root is tuned to (0 when its tuner files do not read).
    static uint64_t BoardTunedFrequency(const std::string& root);
    // Whether the board's FPGA sends the bursts it is given: not while the program keeps the
    // transmitter's bursts disabled, nor while it forces a test carrier (CW or PN) on. A
    // register the program never wrote leaves the bursts on.
    static bool BoardBurstsOnTheAir(const std::string& root);

    // The board's receive scenario (sim/chips), whose [RX] carrier the carrier callback of
    // hubsim sets.
    static constexpr const char* kRxScenarioPath = "/var/sim/rx.opt";
    // Sets "carrier = 0|1" in the [RX] group of the scenario file at path, keeping the rest
    // (made with only that group when absent); written whole and renamed into place, so the
    // board's models never read half a file. False when it could not be written.
    static bool WriteRxCarrier(const std::string& path, bool on);

private:
    void Build(const std::vector<TdmaHubScenario>& beams);
    void LookAtTuner(uint64_t now_ms, bool force);
    bool Send(int beam, const FpgaHub::HubMessage& message);

    HubSim* m_hub = nullptr;
    Output m_output;
    Tuner m_tuner;
    CarrierSink m_carrier;
    std::vector<std::unique_ptr<HubTdmaHost>> m_hosts;
    std::vector<bool> m_on;
    int m_tuned = 0;
    bool m_told = false;  // the carrier callback was told (m_carrier_told then holds what)
    bool m_carrier_told = false;
    uint64_t m_tuner_asked_ms = 0;
    BurstListener m_listener;
};

}  // namespace Corvane
