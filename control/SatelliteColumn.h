// Column::Satellite ("sat0"): the column of the satellite interface. Its layers are members,
// built in this order and destroyed in the reverse one:
//
//   down  MUX-IP (IGMP, protocol 2, through the IGMP layer) -> NAT -> GRE -> classifier ->
//         power management -> upper statistics -> IPv4 demultiplexer (ICMP intercept, UDP
//         session manager, TCP spoofer and L2TP as its handlers) -> VLAN -> distributor
//         down multiplexer -> the distributor of the packet's key, where it waits in its
//         service level until the link layer pulls it through the lower statistics layer
//         and the distributor up multiplexer;
//   up    shim -> link layer -> lower statistics -> distributor up multiplexer -> the
//         distributor of the buffer's key -> distributor down multiplexer -> VLAN -> IPv4
//         and on through the upper links to the router.
//
// The default distributor sits under key 0; with the per-virtual-remote flag each reload
// builds one more distributor per UPSTREAM_VR_<suffix> group (ids 1 to 255), REMOTE when the
// TDMA flag is set too, else GENERIC. All distributors share the column's packet-id manager;
// their service-level notifications go to the spoofer. The mesh link layer is built but
// left unlinked (the remote stack manager links it in mesh mode).
//
// The data rate starts at 0 (distributors ignore 0) and is applied to every distributor on
// SetDataRate and again at each ReloadQoS with the per-virtual-remote flag set.
//
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "accel/SpoofMgr.h"
#include "accel/UdpSessionMgr.h"
#include "link/core/LinkLayer.h"
#include "link/core/LinkMesh.h"
#include "net/ConfigReaders.h"
#include "net/GRELayer.h"
#include "net/IPv4Protocol.h"
#include "net/L2tpProtocol.h"
#include "net/NATLayer.h"
#include "net/core/Columns.h"
#include "net/core/DeviceShim.h"
#include "net/core/IGMPLayer.h"
#include "net/core/Mux.h"
#include "net/core/PowerMgmt.h"
#include "net/core/StatsLayers.h"
#include "net/core/VLANLayer.h"
#include "qos/classifier/Classifier.h"
#include "qos/core/DistributorCore.h"
#include "qos/core/PacketIdMgr.h"

namespace Corvane {

class Options;

namespace Column {

class Satellite : public Base {
public:
    // The key of the default distributor in both distributor multiplexers.
    static constexpr uint16_t kDefaultDistributorKey = 0;
    // Per-virtual-remote distributors take the keys 1 to kMaxVirtualRemote.
    static constexpr uint16_t kMaxVirtualRemote = 255;

    Satellite(VLAN::Interface* vlans, const char* name, bool per_vr, bool tdma_distributors);
    // RemoveDistributors, then the members in reverse order.
    ~Satellite() override;

    // The layers from the options, then ReloadQoS; false after the failed step's message.
    virtual bool Reload(Options* options);
    // The classifier and the default distributor; with the per-virtual-remote flag also the
    // per-virtual-remote distributors (rebuilt from scratch) and the data rate.
    bool ReloadQoS(Options* options);
    // Stores the rate and applies it.
    void SetDataRate(uint32_t bps);
    // The stored rate on every per-virtual-remote distributor in ascending key order, then
    // on the default one.
    void ApplyDataRate();
    // Unmaps and deletes every per-virtual-remote distributor.
    void RemoveDistributors();

    uint32_t GetDataRate() const { return m_data_rate; }
    bool IsPerVr() const { return m_per_vr; }
    // The distributor type this column makes.
    uint32_t DistributorType() const;
    // The distributor mapped under the key in the down multiplexer, or null.
    QoS::Distributor::Core* FindDistributor(uint16_t key) const;

    Config::NATInterface nat_settings;
    Config::RuleList nat_rules;

private:
    bool m_per_vr;
    bool m_tdma_distributors;

public:
    MUX::IP::Down ip;
    IGMP::Layer igmp;
    NAT::Layer m_nat;
    Classifier m_classifier;
    PowerMgmt m_power_mgmt;
    UpperStatsLayer upper_stats;
    GRELayer m_gre;
    IPv4Protocol m_ipv4;
    IcmpV4Intercept m_icmp;
    L2tpProtocol m_l2tp;
    UdpSessionMgr m_udp;
    SpoofMgr m_spoof;
    VLAN::Layer m_vlan;
    MUX::Distributor::Down dist_down;
    QoS::Distributor::PacketIdMgr packet_ids;
    QoS::Distributor::Core m_distributor;
    MUX::Distributor::Up dist_up;
    LowerStatsLayer lower_stats;
    Link::Layer m_ll;
    Link::Mesh mesh;
    SHIM::Layer shim;

private:
    // Links a distributor between the two multiplexers, binds its notification to the
    // spoofer and gives its timer to the column.
    void AttachDistributor(QoS::Distributor::Core* distributor);
    // Makes and reloads a distributor per virtual remote of the options into built (key,
    // distributor), none of them mapped yet; false at the first that fails.
    bool BuildVirtualRemotes(Options* options,
                             std::vector<std::pair<uint16_t, QoS::Distributor::Core*>>& built);
    // Stops an unmapped distributor and deletes it.
    static void DiscardDistributor(QoS::Distributor::Core* distributor);

    uint32_t m_data_rate = 0;
};

}  // namespace Column
}  // namespace Corvane
