// HubDataEnd: the hub's end of one remote's data path, built from the stack's own layers as
// the hub runs them (top to bottom):
//
//   IP side       IP packets of the hub's network (a tun device in the tool)
//   distributor   QoS::Distributor::Core of the downstream type: queues the packets going to
//                 the remote in its service levels, reassembles the remote's segments
//   link layer    Link::Layer for the remote's HDLC address (its header on every frame)
//   DFOE master   the hub's side of the features and options exchange (DfoeHub); it gates
//                 the data path on the exchange
//   side channel  oobc for the remote's HDLC address: the exchange's messages travel in its
//                 segmented side-channel frames, in both directions; link frames pass
//   frame path    frames to the remote's receive device, frames from its bursts
//
// Down: SendPacket gives an IPv4 packet the satellite's link prefix (VLAN 1, IPv4) and
// queues it; Pump pulls every frame the chain has ready (data, and the link layer's and the
// exchange's own frames) and hands each to the frame output, which delivers it to the remote
// as one packet of its receive device. The exchange's messages the master sends on its own
// go the same way.
// Up: OnBurst takes the link bursts the TDMA host decoded (from the control header on) and
// pushes each up the chain; each IPv4 packet that comes out whole at the top loses its
// prefix and goes to the packet sink as it stands. Anything else that reaches the top
// (another VLAN, not IPv4, too short) is counted and dropped.
//
// Options: the hub options file of the exchange (DfoeHub), whose group LL also sets the hub's
// link layer, OOBC the side channel (its segments fill kDownstreamFrame bytes) and
// DISTRIBUTOR_CHOPPER, DOWNSTREAM_VR and
// SERVICE_LEVEL the distributor (their defaults: whole packets down, segments reassembled
// up).
//
// Single-threaded; the caller drives the timer manager and calls Pump.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "link/core/LinkLayer.h"
#include "net/core/PullRequest.h"
#include "net/core/Protocol.h"
#include "net/oobc/Oobc.h"
#include "qos/core/DistributorCore.h"
#include "qos/core/PacketIdMgr.h"
#include "sim/dfoehub/DfoeHub.h"
#include "sim/hubsim/HubTdmaHost.h"

namespace Corvane {

class HubDataEnd {
public:
    // Frames to the remote: true when sent.
    using FrameOutput = std::function<bool(const uint8_t* frame, size_t length)>;
    // IP packets out of the remote's bursts, for the hub's network.
    using PacketSink = std::function<void(const uint8_t* packet, size_t length)>;

    static constexpr uint16_t kPrefixVlan = 1;
    static constexpr uint16_t kEthertypeIpv4 = 0x0800;
    static constexpr uint32_t kMaxFramesPerPump = 64;
    // The outroute frame the side channel's segments fill.
    static constexpr uint32_t kDownstreamFrame = 1024;

    enum Counter {
        kPacketsDown,     // IP packets queued for the remote
        kPacketsRefused,  // IP packets the chain did not take (or too long)
        kFramesDown,      // frames handed to the output
        kFramesLost,      // frames the output did not send
        kBurstsUp,        // link bursts pushed up
        kPacketsUp,       // IP packets handed to the sink
        kDroppedUp,       // buffers at the top that were not an IPv4 packet of VLAN 1
        kCounterCount
    };

    HubDataEnd(FrameOutput output, Timer::Manager* timers, const std::string& options_path,
               uint32_t remote_did, uint16_t remote_hdlc);
    ~HubDataEnd();
    HubDataEnd(const HubDataEnd&) = delete;
    HubDataEnd& operator=(const HubDataEnd&) = delete;

    // Loads the options file into the exchange, then the link layer and the distributor
    // from it; false (GetError says why) when a step fails.
    bool Start();
    // Reads the options file again (the exchange and the distributor).
    bool Reload();
    const std::string& GetError() const { return m_error; }

    void SetPacketSink(PacketSink sink) { m_sink = std::move(sink); }
    // An IPv4 packet for the remote; false when it was not queued.
    bool SendPacket(const uint8_t* packet, size_t length);
    // Puts a packet layer between the IP side and the distributor and a control pair (top,
    // bottom: one layer or a chain) between the DFOE master and the side channel; the layers
    // outlive the data end. Before Start.
    void InsertLinkEnc(::Protocol* packets, ::Protocol* control_top, ::Protocol* control_bottom);
    // A burst the TDMA host decoded; only link bursts are taken.
    void OnBurst(const TdmaBurst& burst);
    // Sends what the chain has ready, at most max frames; returns how many.
    uint32_t Pump(uint32_t max = kMaxFramesPerPump);

    DfoeHub& Dfoe() { return m_dfoe; }
    oobc& SideChannel() { return m_oobc; }
    Link::Layer& LinkLayer() { return m_ll; }
    QoS::Distributor::Core& Distributor() { return m_distributor; }
    uint32_t Count(Counter counter) const { return m_counts[counter]; }

private:
    // The top of the chain: whole packets coming up go to the sink.
    class IpSide : public ::Protocol {
    public:
        explicit IpSide(HubDataEnd* end);
        bool PushUp(MssgBuf* buf) override;

    private:
        HubDataEnd* m_end;
    };
    // The bottom: frames the exchange pushes down go to the output at once.
    class FramePath : public ::Protocol {
    public:
        explicit FramePath(HubDataEnd* end);
        bool PushDown(MssgBuf* buf) override;

    private:
        HubDataEnd* m_end;
    };

    bool Output(MssgBuf* buf);
    void ToSink(MssgBuf* buf);
    bool ReloadLayers();

    FrameOutput m_output;
    PacketSink m_sink;
    uint16_t m_remote_hdlc;
    IpSide m_ip_side;
    FramePath m_frame_path;
    oobc m_oobc;
    QoS::Distributor::PacketIdMgr m_packet_ids;
    QoS::Distributor::Core m_distributor;
    Link::Layer m_ll;
    DfoeHub m_dfoe;
    Options m_options;  // the distributor's copy of the file's options
    PullRequest m_request;
    uint32_t m_counts[kCounterCount] = {};
    std::string m_error;
};

}  // namespace Corvane
