#include "control/SatelliteColumn.h"

#include <algorithm>

#include "config/Options.h"
#include "runtime/Callback.h"
#include "runtime/Dlist.h"
#include "runtime/Print.h"

namespace Corvane {
namespace Column {

namespace {

// Virtual-remote groups are named after virtual-remote type 1 whatever the column builds.
const char kVrGroupPrefix[] = "UPSTREAM_VR";
const uint16_t kIgmpProtocol = 2;

}  // namespace

Satellite::Satellite(VLAN::Interface* vlans, const char* name, bool per_vr, bool tdma_distributors)
    : Base(name), m_per_vr(per_vr), m_tdma_distributors(tdma_distributors), igmp(vlans),
      m_nat(vlans, &nat_settings, &nat_rules), m_vlan(vlans),
      m_distributor(&packet_ids, DistributorType(), kDefaultDistributorKey, false), m_ll(this)
{
    ip.SetLower(&m_nat);
    ip.AddMapping(kIgmpProtocol, &igmp);
    igmp.SetUpper(&ip);
    igmp.SetLower(&m_nat);
    m_nat.SetUpper(&ip);
    m_nat.SetLower(&m_gre);
    m_gre.SetUpper(&m_nat);
    m_gre.SetLower(&m_classifier);
    m_classifier.SetUpper(&m_gre);
    m_classifier.SetLower(&m_power_mgmt);
    m_power_mgmt.SetUpper(&m_classifier);
    m_power_mgmt.SetLower(&upper_stats);
    upper_stats.SetUpper(&m_power_mgmt);
    upper_stats.SetLower(&m_ipv4);
    m_ipv4.SetUpper(&upper_stats);
    m_ipv4.SetLower(&m_vlan);
    m_ipv4.SetIcmpHandler(&m_icmp);
    m_ipv4.SetUdpHandler(&m_udp);
    m_ipv4.SetTcpHandler(&m_spoof);
    m_ipv4.SetL2tpHandler(&m_l2tp);
    m_vlan.SetUpper(&m_ipv4);
    m_vlan.SetLower(&dist_down);
    dist_down.SetUpper(&m_vlan);
    dist_down.SetLower(&m_distributor);
    AttachDistributor(&m_distributor);
    dist_down.AddMapping(kDefaultDistributorKey, &m_distributor);
    dist_up.SetUpper(&m_distributor);
    dist_up.SetLower(&lower_stats);
    dist_up.AddMapping(kDefaultDistributorKey, &m_distributor);
    lower_stats.SetUpper(&dist_up);
    lower_stats.SetLower(&m_ll);
    m_ll.SetUpper(&lower_stats);
    m_ll.SetLower(&shim);
    shim.SetUpper(&m_ll);

    m_icmp.SetMtuCallback(MakeCallback(&m_spoof, &SpoofMgr::OnIcmpMtuExceeded).Get());

    igmp.SetManager(this);
    m_nat.SetManager(this);
    m_power_mgmt.SetManager(this);
    m_udp.SetManager(this);
    m_spoof.SetTimerManager(this);
}

Satellite::~Satellite()
{
    RemoveDistributors();
    m_distributor.Deactivate();
    m_distributor.SetTimerManager(nullptr);
    m_nat.Deactivate();
    m_power_mgmt.Deactivate();
    igmp.SetManager(nullptr);
    m_nat.SetManager(nullptr);
    m_power_mgmt.SetManager(nullptr);
    m_udp.SetManager(nullptr);
}

uint32_t Satellite::DistributorType() const
{
    return m_per_vr && m_tdma_distributors ? QoS::Distributor::Core::kRemoteDistributor
                                           : QoS::Distributor::Core::kGenericDistributor;
}

void Satellite::AttachDistributor(QoS::Distributor::Core* distributor)
{
    distributor->SetUpper(&dist_down);
    distributor->SetLower(&dist_up);
    distributor->SetQueueAvailable(MakeCallback(&m_spoof, &SpoofMgr::OnServiceLevelReady).Get());
    distributor->SetTimerManager(this);
}

QoS::Distributor::Core* Satellite::FindDistributor(uint16_t key) const
{
    return dynamic_cast<QoS::Distributor::Core*>(dist_down.FindMapping(key));
}

bool Satellite::Reload(Options* options)
{
    nat_settings.Parse(GetName(), options);
    nat_rules.Clear();
    nat_rules.Parse("RULE", options);

    // Each step runs only when every earlier one succeeded.
    auto run = [&](auto&& reload, const char* failure) {
        if (reload())
            return true;
        Print("%s", failure);
        return false;
    };
    return run([&] { return m_nat.Reload(options->GetGroup("NAT")); },
               "Satellite::Reload m_nat.Reload(options) failed\n") &&
           run([&] { return m_power_mgmt.Reload(options); },
               "Satellite::Reload m_power_mgmt.Reload(options) failed\n") &&
           run([&] { return m_gre.Reload(options); },
               "Satellite::Reload m_gre.Reload(options) failed\n") &&
           run([&] { return m_ipv4.Reload(options); },
               "Satellite::Reload m_ipv4.Reload(options) failed\n") &&
           run([&] { return m_l2tp.Reload(options); },
               "Satellite::Reload m_l2tp.Reload(options) failed\n") &&
           run([&] { return m_icmp.Reload(options->GetGroup("ICMP")); },
               "Satellite::Reload m_icmp.Reload(icmp_group) failed\n") &&
           run([&] { return m_udp.Reload(options); },
               "Satellite::Reload m_udp.Reload(options) failed\n") &&
           run([&] { return m_spoof.Reload(options->GetGroup("SPOOF")); },
               "Satellite::Reload m_spoof.Reload(options) failed\n") &&
           run([&] { return m_vlan.Reload(options->GetGroup("VLAN"), nullptr); },
               "Satellite::Reload m_vlan.Reload(options) failed\n") &&
           run([&] { return m_ll.ReloadSection(*options); },
               "Satellite::Reload m_ll.Reload(options) failed\n") &&
           ReloadQoS(options);
}

bool Satellite::ReloadQoS(Options* options)
{
    if (!m_classifier.Reload(options)) {
        Print("Satellite::Reload m_classifier.Reload(options) failed\n");
        return false;
    }
    if (!m_distributor.Reload(options)) {
        Print("Satellite::Reload m_distributor.Reload(options) failed\n");
        return false;
    }
    if (!m_per_vr)
        return true;
    // The new distributors are built and reloaded before the old ones go: when one fails,
    // the distributors in use stay, and nothing that holds them is left on freed ones.
    std::vector<std::pair<uint16_t, QoS::Distributor::Core*>> built;
    if (!BuildVirtualRemotes(options, built)) {
        for (auto& entry : built)
            DiscardDistributor(entry.second);
        return false;
    }
    RemoveDistributors();
    for (auto& entry : built) {
        dist_down.AddMapping(entry.first, entry.second);
        dist_up.AddMapping(entry.first, entry.second);
    }
    ApplyDataRate();
    return true;
}

bool Satellite::BuildVirtualRemotes(
    Options* options, std::vector<std::pair<uint16_t, QoS::Distributor::Core*>>& built)
{
    Dlist<Corvane::Group*> groups;
    options->FindGroups(kVrGroupPrefix, groups, true, false);
    for (Corvane::Group* group : groups) {
        if (!group->FindKey("virtual_remote_id"))
            return false;
        unsigned long id = 0;
        GetOptionULong(group, "virtual_remote_id", &id, 0);
        int is_mesh = 0;
        GetOptionInt(group, "is_mesh", &is_mesh, 0);
        if (id > kMaxVirtualRemote || id == kDefaultDistributorKey)
            continue;
        const uint16_t key = static_cast<uint16_t>(id);
        // A second group of the same virtual remote reloads the distributor made for the
        // first.
        auto found = std::find_if(built.begin(), built.end(),
                                  [key](const auto& entry) { return entry.first == key; });
        QoS::Distributor::Core* distributor = found != built.end() ? found->second : nullptr;
        if (!distributor) {
            distributor =
                new QoS::Distributor::Core(&packet_ids, DistributorType(), key, is_mesh != 0);
            built.emplace_back(key, distributor);
        }
        AttachDistributor(distributor);
        if (!distributor->Reload(options)) {
            Print("Distributor for vrid %d failed to reload\n", static_cast<int>(key));
            return false;
        }
    }
    return true;
}

void Satellite::SetDataRate(uint32_t bps)
{
    m_data_rate = bps;
    ApplyDataRate();
}

void Satellite::ApplyDataRate()
{
    for (unsigned key = 1; key <= kMaxVirtualRemote + 1u; ++key)
        if (QoS::Distributor::Core* distributor = FindDistributor(static_cast<uint16_t>(key)))
            distributor->SetDataRate(m_data_rate);
    m_distributor.SetDataRate(m_data_rate);
}

void Satellite::RemoveDistributors()
{
    for (unsigned key = 1; key <= kMaxVirtualRemote + 1u; ++key) {
        const uint16_t k = static_cast<uint16_t>(key);
        QoS::Distributor::Core* distributor = FindDistributor(k);
        if (!distributor || distributor == &m_distributor)
            continue;
        dist_down.AddMapping(k, nullptr);
        dist_up.AddMapping(k, nullptr);
        DiscardDistributor(distributor);
    }
}

void Satellite::DiscardDistributor(QoS::Distributor::Core* distributor)
{
    distributor->Deactivate();
    distributor->SetTimerManager(nullptr);
    delete distributor;
}

}  // namespace Column
}  // namespace Corvane
