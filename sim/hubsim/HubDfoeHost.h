// HubDfoeHost: the hub's side of the features and options exchange (sim/dfoehub/DfoeHub.h)
// on the hub simulator's frame path, so that hubsim speaks it with a remote over the
// simulated FPGA's hub socket.
//
// - Down: each frame the hub's DFOE layer sends goes to the remote as a packet on one
//   receive device (the remote's FPGA prepends the length word).
// - Up: each frame the remote transmitted loses its 10-byte transmit header (SCPC: a length
//   word that must match the write, then six driver bytes; TDMA: the run word, then six) and
//   is pushed up into the layer. The exchange's own frames end there; every other frame,
//   and a write too short or with a wrong length word, is handed on unchanged to the
//   handler the host took over from, as are all other reports of the socket.
//
// Single-threaded; the caller drives the timer manager.
#pragma once

#include <cstdint>
#include <string>

#include "net/core/Protocol.h"
#include "sim/dfoehub/DfoeHub.h"
#include "sim/hubsim/HubSim.h"

namespace Corvane {

class HubDfoeHost : public HubSimHandler {
public:
    static constexpr uint32_t kTransmitHeader = 10;

    // Takes over the hub's handler; rx_device is the remote's receive device.
    HubDfoeHost(HubSim* hub, Timer::Manager* timers, const std::string& options_path,
                uint32_t remote_did, const std::string& rx_device);
    // Gives the hub its handler back.
    ~HubDfoeHost() override;
    HubDfoeHost(const HubDfoeHost&) = delete;
    HubDfoeHost& operator=(const HubDfoeHost&) = delete;

    bool Start() { return m_dfoe.Start(); }
    bool Reload() { return m_dfoe.Reload(); }
    DfoeHub& Hub() { return m_dfoe; }
    // Frames the remote sent that the host took as the exchange's own.
    uint32_t FramesTaken() const { return m_taken; }

    void OnFrameFromRemote(const RemoteFrame& frame) override;
    void OnTdmaWrite(const std::string& device, const uint8_t* header, uint16_t packets) override;
    void OnBrokenWrite(const std::string& device, uint16_t received, uint16_t announced) override;
    void OnRefused(const FpgaHub::HubMessage& refusal) override;
    void OnWakeUpTime(const std::string& device, uint32_t ms) override;
    void OnMalformed(FpgaHub::Decoded result, size_t length) override;

private:
    // The hub layer's lower end: frames to the remote's receive device.
    class ToRemote : public ::Protocol {
    public:
        ToRemote(HubSim* hub, const std::string& device);
        bool PushDown(MssgBuf* buf) override;

    private:
        HubSim* m_hub;
        std::string m_device;
    };
    // The hub layer's upper end: user data it passes up is handed on as it came.
    class HandOn : public ::Protocol {
    public:
        explicit HandOn(HubDfoeHost* host);
        bool PushUp(MssgBuf* buf) override;

    private:
        HubDfoeHost* m_host;
    };

    void Forward(const RemoteFrame& frame);

    HubSim* m_hub;
    HubSimHandler* m_next;
    ToRemote m_to_remote;
    HandOn m_hand_on;
    DfoeHub m_dfoe;
    const RemoteFrame* m_current = nullptr;  // the frame being pushed up
    uint32_t m_taken = 0;
};

}  // namespace Corvane
