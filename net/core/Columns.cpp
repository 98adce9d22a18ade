#include "net/core/Columns.h"

#include "config/Options.h"

namespace Corvane {
namespace Column {

namespace {

constexpr uint16_t kProtocolIcmp = 1;
constexpr uint16_t kProtocolIgmp = 2;
constexpr uint16_t kProtocolTcp = 6;
constexpr uint16_t kProtocolUdp = 17;
constexpr uint16_t kEthertypeIp = 0x0800;

}  // namespace

Ethernet::Ethernet(VLAN::Interface* vlans, const char* name) : Base(name), igmp(vlans), arp(vlans)
{
    ip.SetLower(&prec);
    ip.AddMapping(kProtocolIgmp, &igmp);
    igmp.SetUpper(&ip);
    igmp.SetLower(&prec);
    prec.SetUpper(&ip);
    prec.SetLower(&arp);
    arp.SetUpper(&prec);
    arp.SetLower(&mac);
    mac.SetUpper(&mac_mux);
    mac.SetLower(&shim);
    mac_mux.AddMapping(ARP::Layer::kEthertypeArp, &arp);
    mac_mux.AddMapping(kEthertypeIp, &ip);
    shim.SetUpper(&mac);
    igmp.SetManager(this);
    arp.SetManager(this);
}

Ethernet::~Ethernet()
{
    // The layers' timers leave the group before the group goes.
    arp.Deactivate();
    arp.SetManager(nullptr);
    igmp.SetManager(nullptr);
}

bool Ethernet::Reload(Options* options, const uint8_t* mac_address)
{
    if (!arp.Reload(options ? options->GetGroup("ARP") : nullptr, mac_address))
        return false;
    return mac.Reload(options ? options->GetGroup("VLAN") : nullptr, mac_address);
}

Internal::Internal(VLAN::Interface* vlans, const char* name)
    : Base(name), icmp(vlans), igmp(vlans), stripper(name)
{
    ip.SetLower(&stripper);
    ip.AddMapping(kProtocolUdp, &udp);
    ip.AddMapping(kProtocolTcp, &tcp);
    ip.AddMapping(kProtocolIcmp, &icmp);
    ip.AddMapping(kProtocolIgmp, &igmp);
    udp.SetUpper(&ip);
    udp.SetLower(&stripper);
    tcp.SetUpper(&ip);
    tcp.SetLower(&stripper);
    icmp.SetUpper(&ip);
    icmp.SetLower(&stripper);
    igmp.SetUpper(&ip);
    igmp.SetLower(&null);
    // The router's queries reach the own host, whose reports in answer keep its groups
    // joined; the other hosts' reports are of no use to it.
    igmp.SetQueryLower(&stripper);
    stripper.SetUpper(&ip);
    stripper.SetLower(&shim);
    shim.SetUpper(&stripper);
    shim.SetLower(&null);
    igmp.SetManager(this);
}

Internal::~Internal()
{
    igmp.SetManager(nullptr);
}

bool Internal::Reload(Options*)
{
    return true;
}

}  // namespace Column
}  // namespace Corvane
