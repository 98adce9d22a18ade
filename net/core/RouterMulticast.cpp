// Router::Multicast: copies between the router networks and the general queries;
// Router::MulticastFilter.
#include "net/core/RouterMulticast.h"

#include <cstring>

#include "messages/MssgBuf.h"
#include "net/core/IgmpCodec.h"
#include "net/core/Mux.h"
#include "net/core/RouterCore.h"
#include "net/core/RouterLayer.h"
#include "net/core/RouterNetwork.h"
#include "runtime/ByteOrder.h"

namespace Corvane {
namespace Router {

namespace {

// Copies multicast packets between the networks registered with AddNetwork and drives their
// ageing. PushUp and PushDown both end in Forward, which picks the target networks and then hands
// out the copies; PushDown first clears the sender reference, so that no network is left out as
// the source. Tick sends the general queries through the same PushDown before it ticks the
// networks. The filter at the end works apart from this and passes or drops packets on their way
// up.
constexpr char kOwner[] = "multicast";
constexpr char kFilterOwner[] = "McastFilter";
constexpr uint32_t kAllHosts = 0xE0000001u;  // 224.0.0.1
int32_t g_general_query_countdown = 0;

}  // namespace

Multicast::Multicast() : ::Protocol(string("multicast", false)), Timer::Periodic("multicast") {}

Multicast::~Multicast() = default;

void Multicast::ResetGeneralQueryCountdown()
{
    g_general_query_countdown = 0;
}
int32_t Multicast::GeneralQueryCountdown()
{
    return g_general_query_countdown;
}

bool Multicast::AddNetwork(Network* network, const char* name)
{
    for (const Entry& e : m_networks) {
        if (e.network == network)
            return false;
    }
    m_networks.push_back(Entry{network, name});
    network->SetMulticastLayer(this);
    return true;
}

void Multicast::ReloadNetworks(const Group* group)
{
    for (const Entry& e : m_networks)
        e.network->Reload(group);
}

Network* Multicast::FindNetwork(const char* name) const
{
    for (const Entry& e : m_networks) {
        if (name && e.name && strcmp(e.name, name) == 0)
            return e.network;
    }
    return nullptr;
}

bool Multicast::Reload()
{
    return Start(kTickMs);
}

void Multicast::Forward(MssgBuf* buf)
{
    Network* targets[kMaxTargets];
    int count = 0;
    const uint8_t* ip = MUX::CompleteIpv4Header(buf);
    if (ip) {
        const bool igmp = ip[9] == 2;
        const uint16_t vlan_id = LoadBe16(buf->Data()) & 0x0FFF;
        const IpAddr destination(ip + 16);
        for (const Entry& e : m_networks) {
            if (count == kMaxTargets)
                break;
            // Network::ForwardUp stored its own pointer here, which keeps a packet from going back
            // out of the network it came from.
            if (static_cast<void*>(e.network) == buf->m_next_hop_ref)
                continue;
            if (!igmp && !e.network->IsMember(vlan_id, destination))
                continue;
            targets[count++] = e.network;
        }
    }
    buf->m_next_hop_ref = nullptr;
    if (count == 0) {
        MssgBuf::Release(buf, kOwner);
        return;
    }
    // Counts down so that the original goes last, to targets[0]. Network::PushDown rewrites or
    // gives away what it gets, so the clones must be taken before that. Three targets cost two
    // clones, and a failed clone loses only its own target.
    for (int i = count - 1; i >= 0; --i) {
        MssgBuf* copy = i == 0 ? buf : buf->Clone(kOwner);
        if (!copy)
            continue;
        if (!targets[i]->PushDown(copy))
            MssgBuf::Release(copy, kOwner);
    }
}

bool Multicast::PushUp(MssgBuf* buf)
{
    if (buf)
        Forward(buf);
    return true;
}

bool Multicast::PushDown(MssgBuf* buf)
{
    if (buf) {
        buf->m_next_hop_ref = nullptr;
        Forward(buf);
    }
    return true;
}

void Multicast::Tick(uint32_t now)
{
    if (g_general_query_countdown == 0) {
        string error;
        // The source 0 is replaced by the VLAN's own address in Network::PushDown, which lets
        // queries out only on Ethernet networks.
        if (MssgBuf* v2 = BuildIgmpV2Packet(1, kAllHosts, 0, kIgmpQuery, 0, error)) {
            if (!PushDown(v2))
                MssgBuf::Release(v2, kOwner);
        }
        if (MssgBuf* v3 = BuildIgmpV3Packet(1, kAllHosts, 0, kIgmpQuery, 0, error)) {
            if (!PushDown(v3))
                MssgBuf::Release(v3, kOwner);
        }
        // Set and lowered in the same tick, so the first tick leaves 1249 and a single ticking
        // layer sends again exactly 1250 ticks later.
        g_general_query_countdown = kGeneralQueryTicks;
    }
    --g_general_query_countdown;
    for (const Entry& e : m_networks)
        e.network->Tick(now);
}

MulticastFilter::MulticastFilter(Core* core, Layer* layer, const char* name)
    : ::Protocol(string(name)), m_core(core), m_layer(layer)
{}

bool MulticastFilter::PushUp(MssgBuf* buf)
{
    if (!buf)
        return true;
    const uint8_t* ip = MUX::CompleteIpv4Header(buf);
    if (!ip || LoadBe32(ip + 12) == 0) {
        MssgBuf::Release(buf, kFilterOwner);
        return true;
    }
    if (m_reverse_path) {
        const uint16_t vlan_id = LoadBe16(buf->Data()) & 0x0FFF;
        // With the check on, a missing core or a missing route drops the packet too.
        Interface* back = m_core ? m_core->Lookup(vlan_id, IpAddr(ip + 12), nullptr) : nullptr;
        if (!back || back != static_cast<Interface*>(m_layer)) {
            MssgBuf::Release(buf, kFilterOwner);
            return true;
        }
    }
    if (!m_upper || !m_upper->PushUp(buf))
        MssgBuf::Release(buf, kFilterOwner);
    return true;
}

}  // namespace Router
}  // namespace Corvane
