#include "control/SATSorvikStackMgr.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "config/Options.h"
#include "config/PVDID.h"
#include "console/Session.h"
#include "link/LinkConsole.h"
#include "link/core/LLState.h"
#include "messages/MnC_Handler_API.h"
#include "mgmt/SorvikNmsTlsStreamServer.h"
#include "net/LanConsoles.h"
#include "net/SatelliteConsoles.h"
#include "net/core/IgmpCodec.h"
#include "qos/QoSDispatch.h"
#include "runtime/AddressText.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

constexpr uint16_t kDnsPort = 53;
constexpr uint16_t kDhcpServerPort = 67;
constexpr uint16_t kDhcpClientPort = 68;
constexpr int32_t kRipIntervalSeconds = 30;
constexpr uint32_t kSatMncMessage = 113;
constexpr uint32_t kSatMncKey = 2;
constexpr int kModelWithoutSpoofing = 19;
const int kAutomaticMetric = 1;
const char kPackageFilterFormat[] = "INET;%s;9000";

// Console bodies that take the words after the command word. The layers' tables and debug
// output are the administrator's to change: below admin only the show forms run.
template <class L, void (L::*Method)(Writable*, int, const char* const*)>
int LayerCommand(void* context, Console::Session* session, int argc, char** argv)
{
    if (Console::RefuseWriteBelowAdmin(session, argc, argv))
        return 0;
    (static_cast<L*>(context)->*Method)(session, argc - 1, argv + 1);
    return 0;
}

// "gre": besides the write words, the bypass words with a setting ("bypass_tx on", "vlan 5
// bypass_rx off") switch the tunnels' acceleration: the administrator's. Alone they show.
int GreCommand(void* context, Console::Session* session, int argc, char** argv)
{
    auto bypass = [](const char* word) {
        return strcmp(word, "bypass_tx") == 0 || strcmp(word, "bypass_rx") == 0;
    };
    bool sets = (argc > 2 && bypass(argv[1])) ||
                (argc > 4 && strcmp(argv[1], "vlan") == 0 && bypass(argv[3]));
    if (sets && !Console::CheckAccess(Console::kMaskAdmin, session->GetUserLevel())) {
        session->Printf("%s", Console::kWriteRefusal);
        return 0;
    }
    return LayerCommand<GRELayer, &GRELayer::Command>(context, session, argc, argv);
}

int ClassifierCommand(void* context, Console::Session* session, int argc, char** argv)
{
    if (Console::RefuseWriteBelowAdmin(session, argc, argv))
        return 0;
    DispatchClassifierCommand(static_cast<Classifier*>(context), session, argc - 1, argv + 1);
    return 0;
}

int IcmpCommand(void* context, Console::Session* session, int argc, char** argv)
{
    if (Console::RefuseWriteBelowAdmin(session, argc, argv))
        return 0;
    auto* manager = static_cast<SATSorvikStackMgr*>(context);
    manager->GetSatelliteColumn().m_icmp.Command(session, argc - 1, argv + 1);
    return 0;
}

int KtunCommand(void* context, Console::Session* session, int argc, char** argv)
{
    if (Console::RefuseWriteBelowAdmin(session, argc, argv))
        return 0;
    auto* manager = static_cast<SATSorvikStackMgr*>(context);
    if (KTunIf* tunnel = manager->GetTunnel())
        tunnel->Command(session, argc - 1, argv + 1);
    return 0;
}

}  // namespace

SATSorvikStackMgr::SATSorvikStackMgr(bool per_vr, bool tdma_distributors, TimeKeeper* keeper)
    : FPGASorvikStackMgr(keeper), m_int1_network(&m_sat_interface, "int1"),
      m_int1_layer(&GetRouter(), &m_sat_interface, "int1"),
      m_sat0_network(&m_sat_interface, "sat0"),
      m_sat0_layer(&GetRouter(), &m_sat_interface, "sat0"), m_int1(&m_sat_interface, "int1"),
      m_sat0(&m_sat_interface, "sat0", per_vr, tdma_distributors),
      m_sat_rip_layer(&GetRouter(), &m_sat0_layer, &m_sat_interface, &m_sat_rip, &GetVlanList()),
      m_dns(&GetMncGroup(), &GetLanAddresses()), m_per_vr(per_vr)
{
    m_int1_layer.SetUp(true);
    m_sat0_layer.SetUp(true);
    m_sat0_layer.SetHandler(&GetRouter());
    m_int1.SetManager(this);
    m_sat0.SetManager(this);
    m_sat_rip_layer.SetManager(&m_sat0);
    for (DeviceShim* shim :
         {static_cast<DeviceShim*>(&m_tx_shim), static_cast<DeviceShim*>(&m_rx1_shim),
          static_cast<DeviceShim*>(&m_rx2_shim)})
        shim->SetManager(&m_sat0);
}

SATSorvikStackMgr::~SATSorvikStackMgr()
{
    // The server that deletes itself first tells the manager (SetMncServer(nullptr)).
    if (m_sat_mnc_server && m_sat_mnc_server == GetMncServer())
        m_sat_mnc_server->WithdrawCallback(kSatMncMessage, kSatMncKey, m_sat_mnc_callback.Get());
    m_sat_rip_layer.Deactivate();
    m_sat_rip_layer.SetManager(nullptr);
    for (DeviceShim* shim :
         {static_cast<DeviceShim*>(&m_tx_shim), static_cast<DeviceShim*>(&m_rx1_shim),
          static_cast<DeviceShim*>(&m_rx2_shim)}) {
        shim->Deactivate();
        shim->SetManager(&GetInternalColumn());
    }
    m_sat0.SetManager(nullptr);
    m_int1.SetManager(nullptr);
}

bool SATSorvikStackMgr::Init(Options* options)
{
    if (!FPGASorvikStackMgr::Init(options))
        return false;
    const char* product = options->GetValue("OPTIONS_FILE", "product_mode");
    m_dvbs2 = product && strcmp(product, "dvbs2") == 0;
    if (!m_wired_satellite)
        WireSatelliteSide();
    m_dhcp.Init(&GetEthernetColumn().arp, &GetLanAddresses(), &GetEthernetColumn());
    GetInternalColumn().udp.AddMapping(kDhcpServerPort, &m_dhcp);
    GetInternalColumn().udp.AddMapping(kDhcpClientPort, &m_dhcp);
    m_dhcp.SetUpper(&GetInternalColumn().udp);
    RegisterSatelliteCommands();
    m_sat0.m_spoof.SetEnabled(GetDeviceDID().getModel() > kModelWithoutSpoofing);
    m_sat0.m_power_mgmt.SetPowerSaveCallback(
        MakeCallback(this, &SATSorvikStackMgr::OnPowerSave).Get());
    return true;
}

void SATSorvikStackMgr::WireSatelliteSide()
{
    Router::Multicast& multicast = GetMulticast();
    // int1: the unit's own host on the satellite side.
    m_int1_network.SetLower(&m_int1.ip);
    multicast.AddNetwork(&m_int1_network, "int1");
    m_int1_layer.SetPeer(&m_sat0_layer);
    m_int1_layer.SetMulticast(&m_int1_network);
    m_int1_layer.SetLower(&m_int1.ip);
    m_int1.ip.SetUpper(&m_int1_layer);

    GetInternalColumn().udp.AddMapping(kDnsPort, &m_dns);
    m_dns.SetPortMux(&GetInternalColumn().udp);

    // sat0: the satellite interface.
    m_sat0_network.SetLower(&m_sat0.ip);
    multicast.AddNetwork(&m_sat0_network, "sat0");
    m_sat0_layer.SetPeer(&m_int1_layer);
    m_sat0_layer.SetMulticast(&m_sat0_network);
    m_sat0_layer.SetLower(&m_sat0.ip);
    m_sat0.ip.SetUpper(&m_sat0_layer);

    m_sat_rip_layer.SetLower(&m_sat0_layer);
    m_sat0_layer.SetRip(&m_sat_rip_layer);

    m_sat0.shim.SetLower(&m_tx_shim);
    m_tx_shim.SetUpper(&m_sat0.shim);
    m_rx1_shim.SetUpper(&m_sat0.shim);
    m_wired_satellite = true;
}

void SATSorvikStackMgr::RegisterSatelliteCommands()
{
    using namespace Console;
    Column::Satellite& sat = m_sat0;
    m_satellite_commands.Add(kMaskAdmin, QosCommand, &sat, "qos", "QoS control", false);
    m_satellite_commands.Add(kMaskAnyLevel, ClassifierCommand, &sat.m_classifier, "classifier",
                             "classifier command", false);
    m_satellite_commands.Add(kMaskAnyLevel, GreCommand, &sat.m_gre, "gre", "gre protocol", false);
    m_satellite_commands.Add(kMaskAnyLevel, LayerCommand<IPv4Protocol, &IPv4Protocol::Command>,
                             &sat.m_ipv4, "ipv4", "IPv4 protocol acceleration control layer",
                             false);
    m_satellite_commands.Add(kMaskAnyLevel, IcmpCommand, this, "icmp",
                             "ICMP protocol inpection layer console command", false);
    m_satellite_commands.Add(kMaskAnyLevel, LayerCommand<SpoofMgr, &SpoofMgr::Command>,
                             &sat.m_spoof, "spoof", "Spoof Command", false);
    m_satellite_commands.Add(kMaskAnyLevel, LayerCommand<UdpSessionMgr, &UdpSessionMgr::Command>,
                             &sat.m_udp, "udp", "Udp Command", false);
    m_satellite_commands.Keep(RegisterCompressionConsole(&sat.m_udp.GetCompression(),
                                                         "udp_compress", "UDP Payload compress"));
    m_satellite_commands.Keep(RegisterCompressionConsole(&sat.m_l2tp.GetCompression(),
                                                         "l2tp_compress", "L2TP Payload compress"));
    m_satellite_commands.Keep(RegisterVlanConsole(&sat.m_vlan));
    m_satellite_commands.Keep(Link::RegisterLinkConsole(&sat.m_ll));
    m_satellite_commands.Keep(RegisterDhcpConsole(this));
    m_satellite_commands.Add(kMaskAnyLevel, KtunCommand, this, "ktun", "Kernel Tunnel Command",
                             false);
    if (!m_dvbs2)
        m_satellite_commands.Add(kMaskAnyLevel, FpgaHdlcStatsCommand, nullptr, "hdlc", "HDLC Stats",
                                 false);
    if (!m_per_vr)
        m_satellite_commands.Add(kMaskAdmin, FpgaDmaStatsCommand, nullptr, "dma", "DMA Stats",
                                 true);
    m_satellite_commands.Keep(RegisterPowerMgmtConsole(&sat.m_power_mgmt));
}

int SATSorvikStackMgr::QosCommand(void* context, Console::Session* session, int argc, char** argv)
{
    auto* column = static_cast<Column::Satellite*>(context);
    if (argc < 2) {
        session->Printf("Usage:\tqos [vrid] <QoS Command>\n");
        return 0;
    }
    if (isdigit(static_cast<unsigned char>(argv[1][0]))) {
        const long id = strtol(argv[1], nullptr, 10);
        QoS::Distributor::Core* target =
            id >= 0 && id <= 0xFFFF ? column->FindDistributor(static_cast<uint16_t>(id)) : nullptr;
        if (!target) {
            session->Printf("No virtual remote %d\n", static_cast<int>(id));
            return 0;
        }
        session->Printf("\n%s\n", target->GetName());
        DispatchDistributorCommand(target, session, argc - 1, argv + 1);
        return 0;
    }
    for (unsigned key = 0; key <= Column::Satellite::kMaxVirtualRemote + 1u; ++key) {
        QoS::Distributor::Core* target = column->FindDistributor(static_cast<uint16_t>(key));
        if (!target)
            continue;
        session->Printf("\n%s\n", target->GetName());
        DispatchDistributorCommand(target, session, argc, argv);
    }
    return 0;
}

int SATSorvikStackMgr::GetSatelliteStatus()
{
    const LLState* state = m_sat0.m_ll.GetStateMgr().State();
    return state ? state->GetId() : LLState::kClosed;
}

void SATSorvikStackMgr::OnPowerSave(bool on)
{
    if (m_forced == -1)
        m_sat0_layer.SetForced(on);
}

bool SATSorvikStackMgr::Reload(Options* options)
{
    if (!FPGASorvikStackMgr::Reload(options))
        return false;
    m_sat_interface.Parse("SAT0", options);
    m_sat_rip.Parse("SAT0", options);
    m_sat_mcast.Clear();
    m_sat_mcast.Parse("SAT0", options);

    Group* sat0 = options->GetGroup("SAT0");
    if (!m_int1_layer.Reload(sat0) || !m_sat0_layer.Reload(sat0)) {
        PrintLevel(0, "SATSorvikStackMgr::Reload Unable to reload layers 1\n");
        return false;
    }
    if (!m_sat_rip_layer.Start(kRipIntervalSeconds)) {
        PrintLevel(0, "SATSorvikStackMgr::Reload Unable to reload layers 2\n");
        return false;
    }
    int forced = -1;
    if (!sat0 || !GetOptionInt(sat0, "forced", &forced, -1))
        forced = -1;
    m_forced = forced;
    bool power_management = false;
    GetOptionBool(options->GetGroup("POWER_MANAGEMENT"), "enable", &power_management, false);
    if (power_management && m_forced == -1)
        m_sat0_layer.SetForced(true);

    if (!m_int1.Reload(options)) {
        PrintLevel(0, "SATSorvikStackMgr::Reload Unable to reload layers: internal column\n");
        return false;
    }
    if (!m_sat0.Reload(options)) {
        PrintLevel(0, "SATSorvikStackMgr::Reload Unable to reload layers: satellite column\n");
        return false;
    }
    if (!m_dhcp.Reload(options)) {
        PrintLevel(0, "SATSorvikStackMgr::Reload Unable to reload layers 4\n");
        return false;
    }
    m_int1_layer.GetParams().SetValue("verify_source", ParamValue::Integer(0));
    m_sat0_layer.GetParams().SetValue("verify_source", ParamValue::Integer(0));
    if (HasOwnHost() && GetTunnel())
        MoveOwnHostToInt1();
    if (!m_dns.Reload(options)) {
        PrintLevel(0, "Fail to reload DNS mux\n");
        return false;
    }
    m_dns.SetUpper(&GetInternalColumn().udp);
    if (!m_sat0_network.Reload(options->GetGroup("SAT_IGMP"))) {
        PrintLevel(0, "Fail to reload sat igmp\n");
        return false;
    }
    // Package announcements over the satellite name the unit by its satellite address of
    // VLAN 1 (or a subnet of it), not by its LAN address.
    m_package_filter = string();
    m_package_filter.AppendFormat(kPackageFilterFormat,
                                  m_sat_interface.GetAddress(1).ToString().Text());
    if (!GetPackageReceiver().SetFilterAddress(m_package_filter.Text(),
                                               static_cast<int32_t>(GetDeviceDIDNumber()))) {
        PrintLevel(0, "Fail to set multicast package receiver target to satellite address\n");
        return false;
    }
    for (uint16_t i = 0; i < m_sat_mcast.Count(); ++i)
        m_sat0.igmp.AddGroup(m_sat_mcast.GetIndex(i), m_sat_mcast.GetAddress(i).Value());
    return true;
}

// tunnel -> turnaround A -> int1 shim (from the host); int1 shim -> turnaround B -> tunnel.
void SATSorvikStackMgr::MoveOwnHostToInt1()
{
    GetTunnel()->SetLower(&GetTurnaroundA());
    GetTurnaroundA().SetUpper(&m_int1.shim);
    m_int1.shim.SetLower(&GetTurnaroundB());
    GetTurnaroundB().SetUpper(GetTunnel());
    // The host's group memberships move with it: its reports now come up "int1", and "int0",
    // whose shim still ends at the tunnel, would hand the host a second copy of every
    // datagram until its own entries aged out (or for good, with the unit's own join of the
    // download group refreshing them there).
    IGMP::Layer& joins = GetInternalColumn().igmp;
    while (!joins.GetGroups().empty()) {
        const IGMP::GroupTimer* timer = joins.GetGroups().front();
        const uint16_t vlan = timer->m_vlan_id;
        const uint32_t group = timer->m_group.Value();
        const bool joined = timer->m_type == kIgmpReportV2;
        joins.DropGroup(vlan, group);
        if (joined)
            m_int1.igmp.AddGroup(vlan, group);
    }
    GetInternalNetwork().MoveGroupsTo(m_int1_network);
}

bool SATSorvikStackMgr::SetupRoutes()
{
    if (!FPGASorvikStackMgr::SetupRoutes())
        return false;
    Config::VLANList& vlans = GetVlanList();
    for (uint16_t i = 0; i < vlans.Count(); ++i) {
        const uint16_t vlan = vlans.GetVlan(i);
        const IpAddr address = m_sat_interface.GetAddress(vlan);
        const IpAddr netmask = m_sat_interface.GetNetmask(vlan);
        if (!GetRouter().AddRoute(vlan, address, IpAddr(0xFFFFFFFFu), address, &m_int1_layer,
                                  kAutomaticMetric, 0, Router::kRouteFlagsAutomatic))
            return false;
        if (!GetRouter().AddRoute(vlan, IpAddr(address.Value() & netmask.Value()), netmask,
                                  IpAddr(), &m_sat0_layer, kAutomaticMetric, 0,
                                  Router::kRouteFlagsAutomatic))
            return false;
    }
    if (!HasOwnHost() || !GetTunnel())
        return true;
    uint32_t host = 0;
    const char* text = GetTunnel()->GetParams().GetValue(0u)->GetText();
    if (!text || !ParseDottedQuad(text, &host))
        return false;
    return GetRouter().AddRoute(1, IpAddr(host), IpAddr(0xFFFFFFFFu), IpAddr(host), &m_int1_layer,
                                kAutomaticMetric, 0, Router::kRouteFlagsAutomatic);
}

void SATSorvikStackMgr::OnSatMncMessage(MNCCallbackParams*) {}

bool SATSorvikStackMgr::RegisterSatMncCallbacks(SorvikNmsTlsStreamServer* server)
{
    if (!server)
        return true;
    if (!m_sat_mnc_callback)
        m_sat_mnc_callback = MakeCallback(this, &SATSorvikStackMgr::OnSatMncMessage);
    if (server->RegisterCallback(kSatMncMessage, kSatMncKey, m_sat_mnc_callback.Get()))
        m_sat_mnc_server = server;
    return true;
}

}  // namespace Corvane
