#include "control/SorvikStackMgr.h"

#include <cstring>
#include <vector>

#include "config/BoardIdentity.h"
#include "config/BoardInfo.h"
#include "config/ExtrasOptions.h"
#include "config/GlobalParams.h"
#include "config/InitReload.h"
#include "config/PVDID.h"
#include "console/Command.h"
#include "console/ConsoleServer.h"
#include "console/PeriodicCommand.h"
#include "console/Session.h"
#include "control/ControlServices.h"
#include "control/CpuPerf.h"
#include "control/ErrorState.h"
#include "control/Heartbeat.h"
#include "control/Restart.h"
#include "control/RootTimer.h"
#include "control/StackCommands.h"
#include "control/TelnetConsole.h"
#include "control/TimeOfDay.h"
#include "hw/TransecCtrl.h"
#include "hw/fpga/PacketDriver.h"
#include "messages/NmsInfoRequestDataMsg.h"
#include "messages/NmsInfoRequestEntry.h"
#include "mgmt/SorvikNmsTlsStreamServer.h"
#include "mgmt/ReportConsole.h"
#include "mgmt/report/NmsReport.h"
#include "mgmt/TlsCommon.h"
#include "runtime/EventReport.h"
#include "runtime/FileUtil.h"
#include "runtime/ProcessUtil.h"
#include "runtime/Print.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

const char SorvikStackMgr::kOptionsFile[] = "/etc/corvane/sorvik/sorvik.opt";

namespace {

const char kBspVersionPattern[] = "/pkg/*bsp/version";
const char kFpgaLoadScript[] = "/usr/sbin/load_fpgas_remote.sh";
// The group the unit's own host joins on VLAN 1 of the internal column.
const uint32_t kOwnHostGroup = 0xEFC00000u;  // 239.192.0.0
const uint32_t kLanShimTickMs = 1000;
const int kAutomaticMetric = 1;

SorvikStackMgr* s_current = nullptr;
char s_lan_device[16] = "";

// Spread spectrum of one direction ("rx" or "tx"): only with modulation type 0, on when the
// spreading factor is above 1 or, at factor 1, when the enable key is above 0.
bool SpreadSpectrum(Group* modem, const char* direction)
{
    char key[32];
    snprintf(key, sizeof key, "%s_modtype", direction);
    int modtype = 0;
    GetOptionInt(modem, key, &modtype, 0);
    if (modtype != 0)
        return false;
    snprintf(key, sizeof key, "%s_spreading_factor", direction);
    int factor = 1;
    GetOptionInt(modem, key, &factor, 1);
    if (factor > 1)
        return true;
    if (factor != 1)
        return false;
    snprintf(key, sizeof key, "%s_spread_enable", direction);
    int enable = 0;
    GetOptionInt(modem, key, &enable, 0);
    return enable > 0;
}

}  // namespace

// The console server's connection texts ("telnet:... started", "... closed") to the
// manager's Log. Every session keeps a reference of its own to the relay, so the manager's
// end only empties it: a session that closes later reports nothing.
class SorvikStackMgr::ConsoleStatusRelay : public StreamStatusCallback {
public:
    explicit ConsoleStatusRelay(SorvikStackMgr* manager) : m_manager(manager) {}
    void Invoke(const char* text) override
    {
        if (m_manager && text)
            m_manager->Log(text);
    }
    void Withdraw() { m_manager = nullptr; }

private:
    SorvikStackMgr* m_manager;
};

SorvikStackMgr::SorvikStackMgr(TimeKeeper* keeper)
    : Manager("root", 0), m_mnc("mnc", 0), m_route_tables(&Router::MakeTable),
      m_router(&m_route_tables), m_int0_network(&m_vlan_interface, "int0"),
      m_int0_layer(&m_router, &m_vlan_interface, "int0"), m_eth0_network(&m_vlan_interface, "eth0"),
      m_eth0_layer(&m_router, &m_vlan_interface, "eth0"), m_int0(&m_vlan_interface, "int0"),
      m_eth0(&m_vlan_interface, "eth0"),
      m_rip(&m_router, &m_eth0_layer, &m_vlan_interface, &m_rip_interface),
      m_lan_shim("eth0", 64, 512), m_time_of_day(nullptr), m_heartbeat(new HeartbeatTimer()),
      m_root_timer(new RootTimer(this, keeper))
{
    m_route_tables.SetManager(this);
    m_int0.SetManager(this);
    m_eth0.SetManager(this);
    m_mnc.SetManager(this);
    m_heartbeat->SetManager(&m_mnc);
    m_stats_timer.SetManager(&m_mnc);
    GetCpuPerf().SetManager(&m_mnc);
    m_multicast.SetManager(&m_route_tables);
    m_rip.SetManager(&m_eth0);
    m_lan_shim.SetManager(&m_eth0);
    m_int0_layer.SetUp(true);
    m_eth0_layer.SetUp(true);
    m_eth0_layer.SetHandler(&m_router);
    m_time_of_day = new TimeOfDay(m_heartbeat, this);
    m_udp_query_handler.SetTimerManager(this);
    SetPacketDriver(new PacketDriver());
    m_tunnel = new KTunIf();
    if (TelnetConsoleServer* server = GetTelnetConsoleServer()) {
        m_console_status = new (std::nothrow) ConsoleStatusRelay(this);
        server->m_status_callback = m_console_status;
    }
}

SorvikStackMgr::~SorvikStackMgr()
{
    WithdrawDeferredRestarts(this);
    // A server that goes first tells the manager (SetMncServer(nullptr)).
    if (m_ethernet_stats_server && m_ethernet_stats_server == m_mnc_server)
        m_ethernet_stats_server->WithdrawCallback(NmsInfoRequestDataMsg::kType,
                                                  NmsInfoRequestDataMsg::kGetEthernetStats,
                                                  m_ethernet_stats_callback.Get());
    m_running_commands.EndAll();
    if (m_console_status) {
        m_console_status->Withdraw();
        TelnetConsoleServer* server = GetTelnetConsoleServer();
        if (server && server->m_status_callback.Get() == m_console_status)
            server->m_status_callback.Reset();
        m_console_status->Release();
        m_console_status = nullptr;
    }
    Shutdown();
    // The timers of the members leave their groups before the groups go.
    m_rip.Deactivate();
    m_lan_shim.Deactivate();
    m_stats_timer.Deactivate();
    m_multicast.Deactivate();
    m_rip.SetManager(nullptr);
    m_lan_shim.SetManager(nullptr);
    m_multicast.SetManager(nullptr);
    m_eth0.SetManager(nullptr);
    m_int0.SetManager(nullptr);
    m_route_tables.SetManager(nullptr);
}

const char* SorvikStackMgr::LanDeviceName()
{
    return s_lan_device;
}

void SorvikStackMgr::SetPacketDriver(PacketDriver* driver)
{
    if (m_packet_driver) {
        m_lan_shim.SetDriver(nullptr);
        delete m_packet_driver;
    }
    m_packet_driver = driver;
    if (driver) {
        driver->Timer::Oneshot::SetManager(&m_eth0);
        driver->SetInterface(&m_lan_shim);
        if (m_wired)
            m_lan_shim.SetDriver(driver);
    }
}

void SorvikStackMgr::SetTunnel(KTunIf* tunnel)
{
    UnwireOwnHost();
    delete m_tunnel;
    m_tunnel = tunnel;
}

void SorvikStackMgr::WireLanSide()
{
    m_multicast.AddNetwork(&m_int0_network, "int0");
    m_multicast.AddNetwork(&m_eth0_network, "eth0");
    m_int0_layer.SetPeer(&m_eth0_layer);
    m_eth0_layer.SetPeer(&m_int0_layer);
    m_int0_layer.SetMulticast(&m_int0_network);
    m_eth0_layer.SetMulticast(&m_eth0_network);
    m_int0.ip.SetUpper(&m_int0_layer);
    m_int0_layer.SetLower(&m_int0.ip);
    m_eth0.ip.SetUpper(&m_eth0_layer);
    m_eth0_layer.SetLower(&m_eth0.ip);
    m_int0_network.SetLower(&m_int0.ip);
    m_eth0_network.SetLower(&m_eth0.ip);
    m_rip.SetLower(&m_eth0_layer);
    m_eth0_layer.SetRip(&m_rip);
    m_router.SetHandler(&m_rip);
    m_eth0.shim.SetLower(&m_lan_shim);
    m_lan_shim.SetUpper(&m_eth0.shim);
    m_wired = true;
    if (m_packet_driver)
        m_lan_shim.SetDriver(m_packet_driver);
}

bool SorvikStackMgr::Reschedule()
{
    return ScheduleRootTimer();
}

bool SorvikStackMgr::ScheduleRootTimer()
{
    if (!m_root_timer)
        return false;
    return m_root_timer->Reschedule(NextTimeout());
}

bool SorvikStackMgr::IsRootTimerArmed() const
{
    return m_root_timer && m_root_timer->IsActive();
}

bool SorvikStackMgr::Init(Options* options)
{
    GetGlobalParams().ResetAll();
    GetGlobalParams().Load(options);
    m_running.Assign(*options);

    if (!m_wired)
        WireLanSide();

    bool monitor_cpu = true;
    if (GetUpstreamType() == 1) {
        int value = 0;
        monitor_cpu =
            GetOptionInt(options->GetGroup("DEBUG"), "monitor_cpu", &value, 0) && value != 0;
    }
    if (monitor_cpu) {
        GetCpuPerf().Start();
        m_stack_commands.Add(Console::kMaskAnyLevel, CpuPerf::Command, &GetCpuPerf(), "cpu",
                             "Show CPU utilization percentage", false);
    }

    RegisterCommands();
    SetUpExtras();

    if (!ReadBspVersion())
        return false;

    m_board_info = GetBoardInfo();
    m_board_info->upstream_type = static_cast<uint32_t>(GetUpstreamType());
    if (m_board_info->single_port_expansion)
        PrintLevel(0, "\tOne-port LAN expansion\n");
    RegisterVersionCommands(this, m_stack_commands);

    if (!PrepareFpgas())
        return false;
    if (!m_int0.igmp.AddGroup(1, kOwnHostGroup))
        PrintLevel(0, "Failed to join mcast group 239.192.0.0 on int0\n");
    InitReload::InitAll(this);
    if (!Services().InitStackCredentials(this))
        return false;
    return InitKeyrollMgr();
}

// Init step 16: the TRANSEC key-roll manager, keyed by the device identifier.
bool SorvikStackMgr::InitKeyrollMgr()
{
    uint32_t did = GetDeviceDIDNumber();
    if (!m_keyroll.Init("keyroll_mgr", did)) {
        PrintLevel(0, "Fail to initialize keyroll manager\n");
        return false;
    }
    PrintLevel(5, "did is %d, %u, %x\n", static_cast<int>(did), did, did);
    return true;
}

void SorvikStackMgr::SetUpExtras()
{
    using namespace Console;
    LoadExtrasOptions();
    FileOptions& extras = ExtrasOptions();
    m_extras_control.m_owner = this;
    m_extras_control.m_options = &extras;
    m_extras_control.m_flash = CallbackRef<OptionsCommandCallback>::Adopt(
        new MemberCallback2<SorvikStackMgr, OptionsCommandControlObj*, Session*>(
            this, &SorvikStackMgr::FlashExtras));
    m_extras_control.m_reload = CallbackRef<OptionsCommandCallback>::Adopt(
        new MemberCallback2<SorvikStackMgr, OptionsCommandControlObj*, Session*>(
            this, &SorvikStackMgr::ReloadExtras));
    bool secure = false;
    GetOptionBool(m_running.GetGroup("MODEM_INSTALLATION"), "secure_location", &secure, false);
    if (!secure)
        m_stack_commands.Add(kMaskAdmin, OptionsConsoleCommand, &m_extras_control, "extras",
                             "Extras option file manipulation", true);
}

void SorvikStackMgr::RegisterCommands()
{
    using namespace Console;
    RegisterStackCommands(this, m_stack_commands);

    m_options_control.m_owner = this;
    m_options_control.m_options = &m_running;
    m_options_control.m_flash = CallbackRef<OptionsCommandCallback>::Adopt(
        new MemberCallback2<SorvikStackMgr, OptionsCommandControlObj*, Session*>(
            this, &SorvikStackMgr::FlashOptions));
    m_options_control.m_reload = CallbackRef<OptionsCommandCallback>::Adopt(
        new MemberCallback2<SorvikStackMgr, OptionsCommandControlObj*, Session*>(
            this, &SorvikStackMgr::ReloadOptions));
    m_stack_commands.Add(kOptionsCommandMask, OptionsConsoleCommand, &m_options_control, "options",
                         kOptionsCommandHelp, false);
}

bool SorvikStackMgr::ReadBspVersion()
{
    std::vector<string> paths;
    GlobFiles(SystemPath(kBspVersionPattern).c_str(), paths);
    if (paths.empty()) {
        Print("Failed to locate bsp version file\n");
        return false;
    }
    string error;
    if (!ReadFileToString(paths.front(), m_bsp_version, error)) {
        Print("Failed to load bsp version:\n\t%s\n", error.Text());
        return false;
    }
    return true;
}

bool SorvikStackMgr::InitRecovery(Options*, bool, SorvikNmsTlsStreamServer*)
{
    return true;
}

void SorvikStackMgr::Shutdown()
{
    // The process's CPU monitor outlives this manager: it leaves the management group here.
    CpuPerf& monitor = GetCpuPerf();
    if (monitor.GetManager() == &m_mnc) {
        monitor.Deactivate();
        monitor.SetManager(nullptr);
    }
    delete m_root_timer;
    m_root_timer = nullptr;
    // The time-of-day state refreshes the heartbeat on a clock step: it goes with it.
    delete m_time_of_day;
    m_time_of_day = nullptr;
    delete m_heartbeat;
    m_heartbeat = nullptr;
    if (m_packet_driver) {
        m_lan_shim.SetDriver(nullptr);
        m_packet_driver->Deactivate();
        delete m_packet_driver;
        m_packet_driver = nullptr;
    }
    UnwireOwnHost();
    delete m_tunnel;
    m_tunnel = nullptr;
}

bool SorvikStackMgr::ChangeStack(Options* options, Options* file_options)
{
    GetGlobalParams().ResetAll();
    GetGlobalParams().Load(options);
    if (options != &m_running)
        m_running.Assign(*options);
    if (file_options != &m_file_options)
        m_file_options.Assign(*file_options);
    if (!Reload(options)) {
        Print("SorvikStackMgr::ChangeStack: this->Reload(options) FAILED!\n");
        return false;
    }
    if (!SetupRoutes()) {
        Print("SorvikStackMgr::ChangeStack: this->SetupRoutes() FAILED!\n");
        return false;
    }
    if (!m_udp_query_handler.Reload(m_running.GetGroup("UDP_MNC"))) {
        Print("SorvikStackMgr::ChangeStack: failed to setup m_udp_query_handler\n");
        return false;
    }
    return true;
}

bool SorvikStackMgr::RegisterMncCallbacks(SorvikNmsTlsStreamServer* server)
{
    return Services().RegisterMncCallbacks(server, this);
}

bool SorvikStackMgr::RegisterEthernetStatsProvider(SorvikNmsTlsStreamServer* server)
{
    if (!server)
        return true;
    if (!m_ethernet_stats_callback)
        m_ethernet_stats_callback = MakeCallback(this, &SorvikStackMgr::OnEthernetStatsRequest);
    if (!m_ethernet_stats_callback ||
        !server->RegisterCallback(NmsInfoRequestDataMsg::kType,
                                  NmsInfoRequestDataMsg::kGetEthernetStats,
                                  m_ethernet_stats_callback.Get()))
        return false;
    m_ethernet_stats_server = server;
    return true;
}

NmsInfoRequestRspMsg* SorvikStackMgr::BuildEthernetStats()
{
    if (!m_packet_driver)
        return nullptr;
    m_packet_driver->RefreshKernelStatistics();
    NmsInfoRequestEntryList* entries = NmsInfoTable::ToEntryList(&m_packet_driver->GetStats());
    if (!entries)
        return nullptr;
    auto* answer =
        new (std::nothrow) NmsInfoRequestRspMsg(NmsInfoRequestRspMsg::kStatusOk, entries);
    if (!answer)
        delete entries;
    return answer;
}

void SorvikStackMgr::OnEthernetStatsRequest(MNCCallbackParams* params)
{
    if (!m_packet_driver)
        return;
    params->answer = BuildEthernetStats();
    const auto* request = static_cast<const NmsInfoRequestDataMsg*>(params->request);
    if (request && request->IsReset())
        m_packet_driver->ResetStatistics();
}

SorvikNmsTlsStreamServer* SorvikStackMgr::GetMncServer()
{
    return m_mnc_server;
}

void SorvikStackMgr::SetMncServer(SorvikNmsTlsStreamServer* server)
{
    m_mnc_server = server;
}

bool SorvikStackMgr::InitTransec(string& error)
{
    // Applied while the checkpoint flag is clear, so the loaded ring is not written back.
    bool ok = m_keyroll.LoadAccKey(nullptr, error);
    m_keyroll.SetAccCheckpointFlag(true);
    return ok;
}

bool SorvikStackMgr::PrepareScdUpstream()
{
    return true;
}

int SorvikStackMgr::GetUpstreamType()
{
    return -1;
}

int SorvikStackMgr::GetSatelliteStatus()
{
    return 0;
}

bool SorvikStackMgr::Reload(Options* options)
{
    if (!Services().SyncLanInterface(&m_unix_control, options)) {
        PrintLevel(0, "Unable to sync to o/s\n");
        return false;
    }

    Group* eth0 = options->GetGroup("ETH0");
    if (!ProbeLanDevice(eth0))
        return false;
    m_vlan_interface.SetAddress(1, m_lan_address);
    m_vlan_interface.SetNetmask(1, m_lan_netmask);
    m_vlan_interface.SetGateway(1, m_lan_gateway);

    m_vlan_list.Clear();
    m_static_mcast.Clear();
    m_routes.Clear();
    m_vlan_list.Parse("ETH0", options);
    m_vlan_interface.Parse("ETH0", options);
    m_rip_interface.Parse("ETH0", options);
    m_static_mcast.Parse("ETH0", options);
    m_routes.Parse("ROUTE", options);
    Router::ApplyCoreOptions(options->GetGroup("CORE"));

    if (!ReloadLayers(options, eth0))
        return false;

    m_lan_shim.Start(kLanShimTickMs);
    m_int0_layer.GetParams().SetValue("verify_source", ParamValue::Integer(0));

    if (!ReloadOwnHost(options))
        return false;

    if (GetUpstreamType() == 4)
        m_unix_control.SyncSatRoute(options);
    else
        m_unix_control.SyncDefaultRoute(options);

    ReloadPackageReceiver(options);

    if (m_heartbeat) {
        m_heartbeat->Enable();
        m_heartbeat->Reload(nullptr);
    }
    if (!GetNmsReport().Reload(options))
        PrintLevel(0, "SorvikStackMgr::Reload: Failed to init nms report object\n");

    for (uint16_t i = 0; i < m_static_mcast.Count(); ++i)
        m_eth0.igmp.AddGroup(m_static_mcast.GetIndex(i), m_static_mcast.GetAddress(i).Value());

    TlsCommon::LoadParams(options);
    InitReload::ReloadAll(options, false);
    if (m_time_of_day)
        m_time_of_day->Reload(options);
    return true;
}

bool SorvikStackMgr::ProbeLanDevice(Group* eth0)
{
    const char* name = GetOptionString(eth0, "interface", nullptr);
    if (!name || !*name)
        name = UsesIxp1ForLan() ? "ixp1" : "ixp0";
    memset(s_lan_device, 0, sizeof s_lan_device);
    strncpy(s_lan_device, name, sizeof s_lan_device - 1);
    if (!Services().ProbeLanHardware(s_lan_device, m_lan_mac)) {
        PrintLevel(0, "Unable to probe '%s' for MAC data\n", s_lan_device);
        return false;
    }
    uint32_t address = 0;
    uint32_t netmask = 0;
    if (!Services().ProbeLanAddress(s_lan_device, &address, &netmask)) {
        PrintLevel(0, "Unable to probe '%s' for IP data\n", s_lan_device);
        return false;
    }
    m_lan_address = IpAddr(address);
    m_lan_netmask = IpAddr(netmask);
    return true;
}

// Steps 6 to 9 of the reload: the packet driver, the router, the columns and RIP.
bool SorvikStackMgr::ReloadLayers(Options* options, Group* eth0)
{
    bool driver_ok = false;
    if (m_packet_driver) {
        // The driver opens the LAN device the reload chose.
        Group port("ETH0");
        if (eth0)
            port.Merge(*eth0);
        port.SetValue("interface", s_lan_device);
        driver_ok = Services().ConfigureLanDriver(m_packet_driver, &port, m_lan_mac);
    }
    if (!driver_ok) {
        PrintLevel(0, "SorvikStackMgr::Reload Unable to reload layers 1\n");
        return false;
    }

    if (!m_multicast.Reload()) {
        PrintLevel(0, "SorvikStackMgr::Reload Unable to reload layers 2\n");
        return false;
    }
    if (!m_int0_layer.Reload(eth0) || !m_eth0_layer.Reload(eth0)) {
        PrintLevel(0, "SorvikStackMgr::Reload Unable to reload layers 3\n");
        return false;
    }
    std::vector<uint16_t> vlans;
    for (uint16_t i = 0; i < m_vlan_list.Count(); ++i)
        vlans.push_back(m_vlan_list.GetVlan(i));
    bool ok = m_rip.Start(RIP::kUpdateInterval) && m_int0.Reload(options) &&
              m_eth0.Reload(options, m_lan_mac) &&
              m_eth0_network.LoadExcludeLists(options, vlans) && m_eth0_network.Reload(eth0) &&
              m_stats_timer.Reload(options->GetGroup("NMS"));
    if (!ok) {
        PrintLevel(0, "SorvikStackMgr::Reload Unable to reload layers 4\n");
        return false;
    }
    return true;
}

// The own host hangs under the internal column while the options hold [SAT0_1]:
// tunnel -> turnaround A -> int0 shim (from the host), int0 shim -> turnaround B -> tunnel.
bool SorvikStackMgr::ReloadOwnHost(Options* options)
{
    UnwireOwnHost();
    Group* own_host = options->GetGroup("SAT0_1");
    if (!own_host || !m_tunnel)
        return true;
    // The tunnel's settings come from [KTUN]; its address and netmask are the unit's own
    // satellite address from [SAT0_1], so that the host owns the address the satellite side
    // routes to it.
    Group tunnel("KTUN");
    if (Group* ktun = options->GetGroup("KTUN"))
        tunnel.Merge(*ktun);
    for (const char* key : {"address", "netmask"}) {
        if (const char* value = own_host->GetValue(key))
            tunnel.SetValue(key, value);
    }
    if (!m_tunnel->Reload(&tunnel)) {
        PrintLevel(0, "Unable to setup ktup\n");
        return false;
    }
    m_own_host = true;
    m_tunnel->SetLower(&m_turnaround_a);
    m_turnaround_a.SetUpper(&m_int0.shim);
    m_int0.shim.SetLower(&m_turnaround_b);
    m_turnaround_b.SetUpper(m_tunnel);
    return true;
}

void SorvikStackMgr::UnwireOwnHost()
{
    m_own_host = false;
    m_turnaround_a.SetUpper(nullptr);
    m_int0.shim.SetLower(&m_int0.null);
}

bool SorvikStackMgr::SetupRoutes()
{
    for (uint16_t i = 0; i < m_vlan_list.Count(); ++i) {
        uint16_t vlan = m_vlan_list.GetVlan(i);
        IpAddr address = m_vlan_interface.GetAddress(vlan);
        IpAddr netmask = m_vlan_interface.GetNetmask(vlan);
        if (!m_router.AddRoute(vlan, address, IpAddr(0xFFFFFFFFu), address, &m_int0_layer,
                               kAutomaticMetric, 0, Router::kRouteFlagsAutomatic))
            return false;
        if (!m_router.AddRoute(vlan, IpAddr(address.Value() & netmask.Value()), netmask, IpAddr(),
                               &m_eth0_layer, kAutomaticMetric, 0, Router::kRouteFlagsAutomatic))
            return false;
    }
    for (uint16_t i = 0; i < m_routes.Count(); ++i) {
        const char* name = m_routes.GetInterface(i);
        if (!name)
            return false;
        Router::Interface* iface = Router::Interface::Find(name);
        if (!iface) {
            Print("Cannot find interface %s, skipping associated route\n", name);
            continue;
        }
        if (!m_router.AddRoute(m_routes.GetIndex(i), m_routes.GetNetwork(i), m_routes.GetNetmask(i),
                               m_routes.GetGateway(i), iface, m_routes.GetMetric(i), 0,
                               Router::kRouteFlagsStatic))
            return false;
    }
    return true;
}

bool SorvikStackMgr::LoadFpgas()
{
    return RunFpgaLoad("corvane_tdma", false);
}

bool SorvikStackMgr::RunFpgaLoad(const char* upstream_kind, bool print_line)
{
    Options* options = &m_running;
    Group* file = options->GetGroup("OPTIONS_FILE");
    Group* modem = options->GetGroup("MODEM_PARAMETERS");
    int is_mesh = 0;
    GetOptionInt(file, "is_mesh", &is_mesh, 0);
    int numbers[4] = {0, 0, 0, 0};
    const char* keys[4] = {"tx_modtype", "rx_modtype", "tx_fecrate", "rx_fecrate"};
    char texts[5][16];
    for (int i = 0; i < 4; ++i) {
        GetOptionInt(modem, keys[i], &numbers[i], 0);
        snprintf(texts[i], sizeof texts[i], "%d", numbers[i]);
    }
    const char* product = GetOptionString(file, "product_mode", nullptr);
    if (!product || !*product || strcmp(product, "legacy") == 0)
        product = "corvane_scpc";
    int use_mmap = 1;
    GetOptionInt(options->GetGroup("RX1"), "use_mmap", &use_mmap, 1);
    snprintf(texts[4], sizeof texts[4], "%d", use_mmap);
    const char* flag =
        GetOptionString(options->GetGroup("cause_problems"), "fpga_load_flag", nullptr);
    if (!flag || !*flag)
        flag = "x";
    std::string path = SystemPath(kFpgaLoadScript);
    // Every value is one word of its own: no option text reaches a shell.
    const char* argv[] = {path.c_str(),
                          is_mesh ? "mesh" : "nomesh",
                          texts[0],
                          texts[1],
                          texts[2],
                          texts[3],
                          SpreadSpectrum(modem, "rx") ? "ss_enable" : "ss_disable",
                          SpreadSpectrum(modem, "tx") ? "tx_ss_enable" : "tx_ss_disable",
                          product,
                          texts[4],
                          flag,
                          upstream_kind,
                          nullptr};
    if (print_line) {
        std::string line = kFpgaLoadScript;
        for (int i = 1; argv[i]; ++i)
            line += std::string(" ") + argv[i];
        PrintLevel(0, "%s\n", line.c_str());
    }
    string output;
    if (!RunProgram(path.c_str(), 12, argv, output)) {
        Print("Failed to load FPGA's: %s\n", output.Text());
        return false;
    }
    return true;
}

Diagnostic::Center* SorvikStackMgr::GetDiagnosticCenter()
{
    return nullptr;
}

void SorvikStackMgr::Log(const char* text)
{
    ReportEvent(0, 11, "%s", text);
}

int SorvikStackMgr::HandleDeviceRequest(int32_t, uint16_t, int32_t, bool, uint32_t*)
{
    return -2;
}

bool SorvikStackMgr::SpareCheck()
{
    return true;
}

void SorvikStackMgr::Zeroize()
{
    m_running.Zeroize();
    for (const char* name : {kOptionsFile, "/etc/corvane/sorvik/sorvik.opt.bak"}) {
        std::string path = SystemPath(name);
        FileOptions file;
        file.Load(path.c_str(), true);
        file.Assign(m_running);
        file.Write(path.c_str());
        RemoveTree(string(path.c_str()));
    }
}

CallbackBuffer* SorvikStackMgr::GetZeroizeCallback()
{
    if (!m_zeroize_callback)
        m_zeroize_callback = CallbackRef<CallbackBuffer>::Adopt(
            new MemberCallback<SorvikStackMgr>(this, &SorvikStackMgr::Zeroize));
    return m_zeroize_callback.Get();
}

// Step 13 of the reload: the datagram package receiver on the VLAN 1 address.
void SorvikStackMgr::ReloadPackageReceiver(Options* options)
{
    const string filter =
        string::Format("INET;%s;9000", m_vlan_interface.GetAddress(1).ToString().Text());
    ReloadPackageReceiver(options, filter.Text());
}

void SorvikStackMgr::ReloadPackageReceiver(Options* options, const char* filter)
{
    const uint32_t did = GetDeviceDIDNumber();
    unsigned int credential = did;
    GetOptionUInt(options->GetGroup("NMS"), "download_monitor_credentials", &credential, did);
    bool require_signature = true;
    GetOptionBool(options->GetGroup("FIPS"), "require_options_signature", &require_signature, true);
    m_package_receiver.SetResetCallback(MakeCallback(this, &SorvikStackMgr::OnPackageReset));
    m_package_receiver.SetOptionsCallback(MakeCallback(this, &SorvikStackMgr::OnRxOptionsPackage));
    if (!m_package_receiver.Reload(options->GetGroup("PACKAGE_RXER"), filter, credential, this,
                                   static_cast<int32_t>(did), require_signature))
        Print("failed to initialize multicast package receiver\n");
}

void SorvikStackMgr::OnPackageReset()
{
    OSLevelReset(this, false);
}

void SorvikStackMgr::OnRxOptionsPackage(Options* options, bool* written)
{
    FileOptions file;
    file.Assign(*options);
    *written = file.Write(SystemPath(kOptionsFile).c_str());
    if (!*written)
        Print("SorvikStackMgr::OnRxOptionsPackage FAILED to write options to disk\n");
}

string SorvikStackMgr::GetFpgaVersions() const
{
    string text;
    for (const auto& image : m_fpga_images)
        text.AppendFormat("%s%s:%s", text.Length() ? ", " : "", image.first.Text(),
                          image.second.Text());
    return text;
}

NmsInfoRequestRspMsg* SorvikStackMgr::ResetEthernetStats()
{
    if (!m_packet_driver)
        return nullptr;
    m_packet_driver->ResetStatistics();
    return BuildEthernetStats();
}

bool SorvikStackMgr::PrepareFpgas()
{
    return true;
}

void SorvikStackMgr::Start() {}

Options* SorvikStackMgr::GetOptions(SorvikStackMgr* manager, bool flag)
{
    if (!manager)
        return nullptr;
    return flag ? &manager->m_file_options : &manager->m_running;
}

bool SorvikStackMgr::SaveOptions(SorvikStackMgr* manager)
{
    if (!manager)
        return false;
    return manager->m_running.Write(SystemPath(kOptionsFile).c_str());
}

bool SorvikStackMgr::RestartWithBeam()
{
    FileOptions file_options;
    Options merged;
    if (!LoadRestartOptions(&file_options, &merged))
        return false;
    if (!ChangeStack(&merged, &file_options)) {
        Print("failed to reload stack config!!\n");
        return false;
    }
    return true;
}

void SorvikStackMgr::SetTransecCtrls(TransecCtrl* tx, TransecCtrl* rx1, TransecCtrl* rx2)
{
    m_transec_tx = tx;
    m_transec_rx1 = rx1;
    m_transec_rx2 = rx2;
    m_keyroll.SetTransecCtrls(dynamic_cast<TransecCtrlTx*>(tx), dynamic_cast<TransecCtrlRx*>(rx1),
                              dynamic_cast<TransecCtrlRx*>(rx2));
}

int64_t SorvikStackMgr::GetLastReceivedTime() const
{
    return m_time_of_day ? m_time_of_day->GetLastReceivedTime() : 0;
}

Options* SorvikStackMgr::GetPasswordOptions()
{
    return GetOptions(this, false);
}

bool SorvikStackMgr::SavePasswordOptions()
{
    return SaveOptions(this);
}

void SorvikStackMgr::ReloadOsPassword(Options* options)
{
    if (options)
        m_unix_control.Reload(options);
}

bool SorvikStackMgr::CheckSystemTime(int64_t received, int64_t local)
{
    return m_time_of_day && m_time_of_day->CheckSystemTime(received, local);
}

void SorvikStackMgr::FlashOptions(OptionsCommandControlObj*, Console::Session* session)
{
    if (SaveOptions(this))
        session->Printf("SorvikStackMgr: options written to disk successfully\n"
                        "You must reset for the changes to take effect\n");
    else
        session->Printf("SorvikStackMgr: FAILED to write options to disk\n");
}

void SorvikStackMgr::FlashExtras(OptionsCommandControlObj*, Console::Session* session)
{
    if (ExtrasOptions().Write(ExtrasOptionsPath().c_str()))
        session->Printf("SorvikStackMgr: extras written to disk successfully\n"
                        "You must reset for the changes to take effect\n");
    else
        session->Printf("SorvikStackMgr: Failed to write extras to disk\n");
}

void SorvikStackMgr::ReloadExtras(OptionsCommandControlObj*, Console::Session* session)
{
    FileOptions& extras = ExtrasOptions();
    if (extras.Load(ExtrasOptionsPath().c_str(), true)) {
        session->Printf("SorvikStackMgr: extras read from disk successfully\n");
    } else {
        const char* error = extras.GetError();
        session->Printf("SorvikStackMgr: Failed to read extras from disk: %s\n",
                        error ? error : "unknown error");
    }
}

void SorvikStackMgr::ReloadOptions(OptionsCommandControlObj*, Console::Session* session)
{
    if (m_running.Load(SystemPath(kOptionsFile).c_str(), true)) {
        session->Printf("SorvikStackMgr: options read from disk successfully\n");
    } else {
        const char* error = m_running.GetError();
        session->Printf("SorvikStackMgr: FAILED to write read options from disk: %s\n",
                        error ? error : "unknown error");
    }
}

bool BootSorvikStackMgr::Init(Options* options)
{
    return SorvikStackMgr::Init(options);
}

bool BootSorvikStackMgr::Reload(Options* options)
{
    return SorvikStackMgr::Reload(options);
}

bool BootSorvikStackMgr::SetupRoutes()
{
    return SorvikStackMgr::SetupRoutes();
}

SorvikStackMgr* GetCurrentStackMgr()
{
    return s_current;
}

void SetCurrentStackMgr(SorvikStackMgr* manager)
{
    s_current = manager;
}

}  // namespace Corvane
