// Router::Multicast joins the router networks of one stack: whatever multicast data or IGMP
// message a network forwards up, it copies to every other network that wants it (data only to
// networks where the group is a member, IGMP to every other network); what comes down from
// above goes to every network. Once a second it ticks the networks' group ageing and, every
// 1250 ticks (first at the first tick), sends a general IGMPv2 and IGMPv3 query on VLAN 1 to
// every network. The countdown to the next general query is shared by every multicast layer
// of the process (ResetGeneralQueryCountdown restores it to "at the next tick").
//
// Router::MulticastFilter drops multicast packets whose source is 0.0.0.0 on the satellite
// path; with its reverse-path flag set (nothing sets it) the source must also route back over
// the filter's router layer. Dropped buffers are released naming "McastFilter".
//
// Forwarding copies a packet once per extra target, for at most 32 targets. Event-loop thread
// only.
#pragma once

#include <cstdint>
#include <vector>

#include "net/core/Protocol.h"
#include "runtime/Timer.h"

namespace Corvane {

class Group;
struct MssgBuf;

namespace Router {

class Core;
class Layer;
class Network;

class Multicast : public ::Protocol, public Timer::Periodic {
public:
    static constexpr int kMaxTargets = 32;
    static constexpr int32_t kGeneralQueryTicks = 1250;
    static constexpr uint32_t kTickMs = 1000;

    struct Entry {
        Network* network;
        const char* name;  // not owned
    };

    Multicast();
    ~Multicast() override;

    // Forwarded to every other network (the source is the buffer's next-hop reference).
    // Always true.
    bool PushUp(MssgBuf* buf) override;
    // Forwarded to every network. Always true.
    bool PushDown(MssgBuf* buf) override;
    // (Re)starts the 1000 ms tick; the start's answer.
    virtual bool Reload();
    virtual void Tick(uint32_t now);
    void OnTimeout(uint32_t now) override { Tick(now); }

    // False when the network is registered already; else appended, and this layer becomes
    // the network's multicast layer.
    bool AddNetwork(Network* network, const char* name);
    // Network::Reload of every registered network.
    void ReloadNetworks(const Corvane::Group* group);
    // The registered network of that name (exact comparison), or null.
    Network* FindNetwork(const char* name) const;
    const std::vector<Entry>& GetNetworks() const { return m_networks; }

    static void ResetGeneralQueryCountdown();
    static int32_t GeneralQueryCountdown();

private:
    void Forward(MssgBuf* buf);

    std::vector<Entry> m_networks;
};

class MulticastFilter : public ::Protocol {
public:
    MulticastFilter(Core* core, Layer* layer, const char* name);

    // Always true.
    bool PushUp(MssgBuf* buf) override;

    bool GetReversePathCheck() const { return m_reverse_path; }
    void SetReversePathCheck(bool on) { m_reverse_path = on; }
    // Whether the remote is in the satellite network (the control plane tells it every
    // 100 ms).
    void SetInNetwork(bool in) { m_in_network = in; }
    bool IsInNetwork() const { return m_in_network; }

private:
    Core* m_core;
    Layer* m_layer;
    bool m_reverse_path = false;
    bool m_in_network = false;
};

}  // namespace Router
}  // namespace Corvane
