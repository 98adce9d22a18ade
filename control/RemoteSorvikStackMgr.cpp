// RemoteSorvikStackMgr: the remote's reloads, its LAN control and the out-of-band seam.
#include "control/RemoteSorvikStackMgr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <openssl/crypto.h>

#include "config/BoardIdentity.h"
#include "config/BoardInfo.h"
#include "config/FileOptions.h"
#include "config/Options.h"
#include "config/PVDID.h"
#include "console/Session.h"
#include "console/Command.h"
#include "control/AcqCommands.h"
#include "control/RemoteBurstSizes.h"
#include "control/Restart.h"
#include "crypto/core/Rng.h"
#include "crypto/SorvikKeyrollMgr.h"
#include "hw/TransecCtrl.h"
#include "hw/ExtIntf.h"
#include "hw/MdmCtrl.h"
#include "hw/fpga/FPGADriver.h"
#include "hw/fpga/RxFPGADriver.h"
#include "hw/fpga/TxFPGADriver.h"
#include "link/FeaturesController.h"
#include "messages/NmsNRDMeshDebugRequestMsg.h"
#include "net/SatelliteConsoles.h"
#include "net/core/RmtMeshArp.h"
#include "qos/QoSDispatch.h"
#include "runtime/Callback.h"
#include "runtime/Print.h"
#include "switch/PortCtrl.h"
#include "switch/SwitchCtrl.h"

namespace Corvane {

namespace {

constexpr char kDefaultLanInterface[] = "ixp0";
constexpr char kSatelliteName[] = "sat0";
constexpr uint32_t kMaskAdmin = Console::kLevelAdmin;
constexpr uint32_t kMulticastDistributorId = 0;
constexpr uint16_t kDefaultVr = 0;
// Receive buffer layout of the receive drivers: alignment and header length.
constexpr uint32_t kRxAlignment = 16;
constexpr uint32_t kRx1HeaderLength = 6;
constexpr uint32_t kRx2HeaderLength = 8;
constexpr uint32_t kBtpRxHeaderLength = 6;
constexpr uint16_t kHdlcAddressMask = 0xFFFF;
// The multicast VLAN layer's mode after each reload: a 2-byte VLAN id before IPv4.
constexpr long kMulticastVlanMode = VLAN::Layer::kTwoByteId;

int PullEngineCommand(void* context, Console::Session* session, int argc, char** argv)
{
    DispatchPullEngineCommand(static_cast<QoS::PullEngine*>(context), session, argc, argv);
    return 0;
}

int MulticastQosCommand(void* context, Console::Session* session, int argc, char** argv)
{
    if (Console::RefuseWriteBelowAdmin(session, argc, argv))
        return 0;
    DispatchDistributorCommand(static_cast<QoS::Distributor::Core*>(context), session, argc,
                               argv);
    return 0;
}

int FpgaDriverCommand(void* context, Console::Session* session, int argc, char** argv)
{
    if (context)
        FPGADriver::ConsoleCommand(static_cast<FPGADriver*>(context), *session, argc, argv);
    return 0;
}

}  // namespace

RemoteSorvikStackMgr::RemoteSorvikStackMgr(bool per_vr, bool tdma_distributors, TimeKeeper* keeper)
    : SATSorvikStackMgr(per_vr, tdma_distributors, keeper), m_keeper(keeper),
      m_tdma_distributors(tdma_distributors),
      m_mcast_filter(&GetRouter(), &GetSatelliteRouterLayer(), kSatelliteName),
      m_mcast_vlan(&GetSatelliteAddresses()),
      m_mcast_distributor(nullptr, QoS::Distributor::Core::kMulticastDistributor,
                          kMulticastDistributorId, false),
      m_oobc(&GetSatelliteColumn()), m_pull_engine(&m_oobc), m_dfoe(false, GetDeviceDIDNumber()),
      m_external_device(&GetLanRouterLayer(), &GetInternalColumn().icmp),
      m_dfoe_rx_only("DFOE Rx-Only", GetDeviceDIDNumber())
{
    Column::Satellite& sat = GetSatelliteColumn();
    m_pull_engine.SetManager(&sat);
    // The multicast distributor's tick and its reassembly timers run in the column too.
    m_mcast_distributor.SetTimerManager(&sat);
    // The satellite interface comes up when the remote joins the network.
    GetSatelliteRouterLayer().SetUp(false);
    m_external_device.SetTimerManager(this);
    m_dfoe.SetTimerGroup(&sat);
    m_mesh_layer.SetManager(&sat);
    m_mesh_layer.SetStackMgr(this);
    m_mesh_layer.SetDebugStats(&m_mesh_debug);
    m_mesh_debug.SetManager(&sat);
    m_mesh_debug.SetDid(GetDeviceDIDNumber());
    InitControlMembers();
}

RemoteSorvikStackMgr::~RemoteSorvikStackMgr()
{
    ReleaseModemListeners();
    ReleaseCaCallbacks();
    m_switch_control.reset();
    m_dfoe_rx_only.SetFilter(nullptr);
    m_mcast_fp.reset();
    UnwireLinkPart();
    m_pull_engine.SetReactivateCallback(nullptr);
    if (m_oob) {
        for (DeviceShim* shim :
             {static_cast<DeviceShim*>(&GetTxShim()), static_cast<DeviceShim*>(&GetRx1Shim()),
              static_cast<DeviceShim*>(&GetRx2Shim()), static_cast<DeviceShim*>(&GetBtpRxShim())})
            if (shim->GetUpper() == m_oob.get() || shim->GetUpper() == &m_mesh_layer)
                shim->SetUpper(nullptr);
        m_oob.reset();
    }
}

bool RemoteSorvikStackMgr::InitRemote(Options* options)
{
    m_saved_options = options;
    if (!m_oob)
        return false;
    OOB::Remote& oob = *m_oob;
    oob.SetManager(&GetSatelliteColumn());
    oob.SetStackMgr(this);
    oob.SetLowerLayerRef(&GetTxShim());
    // The "sat0" router interface comes up when the remote joins the network.
    oob.SetLanInterface(&GetSatelliteRouterLayer());
    if (!oob.Init())
        return false;
    InstallOobCallbacks(oob);
    WireLinkPart();
    Column::Satellite& sat = GetSatelliteColumn();
    m_dfoe.AddOptionsRequester(&sat.m_spoof);
    m_dfoe.AddOptionsRequester(&sat.m_ll);
    m_dfoe.AddOptionsRequester(&sat.m_vlan);
    m_dfoe.AddOptionsRequester(this);
    m_dfoe.AddFeaturesRequester(&sat.m_spoof);
    InstallEncryptionHooks();
    // A VR whose pull came back empty while its distributor still holds data stays active.
    m_pull_engine.SetReactivateCallback(
        MakeCallback(this, &RemoteSorvikStackMgr::ReactivateVR).Get());
    AddOpportunisticRequesters();
    WireReceivePaths();
    InstallReporting();

    // The first HDLC address is the low 16 bits of the serial number, until the hub
    // assigns one.
    const uint16_t address = uint16_t(uint32_t(GetSerialNumber()) & kHdlcAddressMask);
    sat.m_ll.GetStateMgr().SetHDLCAddress(address);
    m_satmac.SetOwnId(address);

    const struct {
        RxFPGADriver* driver;
        uint32_t header_length;
    } receivers[] = {{GetRx1Driver(), kRx1HeaderLength},
                     {GetRx2Driver(), kRx2HeaderLength},
                     {GetBtpRxDriver(), kBtpRxHeaderLength}};
    for (const auto& entry : receivers)
        if (entry.driver)
            entry.driver->SetRxAlignment(kRxAlignment, entry.header_length);

    InitAcm();
    RegisterLinkConsoles();
    InitSessionTimers();
    GetUdpQueryResponder().SetTimeMessagesAccepted(false);
    return true;
}

void RemoteSorvikStackMgr::WireLinkPart()
{
    Column::Satellite& sat = GetSatelliteColumn();
    OOB::Remote& oob = *m_oob;
    // Down: the VLAN layer hands packets to the encryption layer, which hands them to the
    // distributors; pulled from below, the chain runs from the transmit shim up through the
    // out-of-band layer, the pull engine, the column's shim, the side channel, the session
    // controller and the DFOE layer to the link layer.
    sat.m_vlan.SetLower(&m_enc);
    m_enc.SetUpper(&sat.m_vlan);
    m_enc.SetLower(&sat.dist_down);
    sat.dist_down.SetUpper(&m_enc);
    sat.lower_stats.SetLower(&sat.m_ll);
    sat.m_ll.SetUpper(&sat.lower_stats);
    sat.m_ll.SetLower(&m_dfoe);
    m_dfoe.SetUpper(&sat.m_ll);
    m_dfoe.SetLower(&m_session);
    m_session.SetUpper(&m_dfoe);
    m_session.SetLower(&m_oobc);
    m_oobc.SetUpper(&m_session);
    m_oobc.SetLower(&sat.shim);
    sat.shim.SetUpper(&m_oobc);
    sat.shim.SetLower(&m_pull_engine);
    m_pull_engine.SetUpper(&sat.shim);
    m_pull_engine.SetLower(&oob);
    oob.SetUpper(&m_pull_engine);
    oob.SetLower(&GetTxShim());
}

void RemoteSorvikStackMgr::UnwireLinkPart()
{
    // The column outlives these members: its layers get their own links back.
    Column::Satellite& sat = GetSatelliteColumn();
    sat.m_vlan.SetLower(&sat.dist_down);
    sat.dist_down.SetUpper(&sat.m_vlan);
    sat.lower_stats.SetLower(&sat.m_ll);
    sat.m_ll.SetLower(&sat.shim);
    sat.shim.SetUpper(&sat.m_ll);
    sat.shim.SetLower(&GetTxShim());
    sat.m_gre.SetLower(&sat.m_classifier);
    sat.mesh.SetUpper(nullptr);
}

void RemoteSorvikStackMgr::WireReceivePaths()
{
    Column::Satellite& sat = GetSatelliteColumn();
    OOB::Remote& oob = *m_oob;
    // Multicast: the out-of-band layer's control traffic climbs through the link multicast
    // layer, the multicast distributor's reassembly, the multicast VLAN layer and the
    // filter to the classifier.
    m_mcast_filter.SetUpper(&sat.m_classifier);
    m_mcast_vlan.SetUpper(&m_mcast_filter);
    m_mcast_distributor.SetUpper(&m_mcast_vlan);
    m_link_multicast.SetUpper(&m_mcast_distributor);
    m_pull_engine.SetDefaultVR(kDefaultVr);
    oob.SetControlHandler(&m_link_multicast);
    oob.SetDfoeRxOnly(&m_dfoe_rx_only);

    // Every receive shim feeds the out-of-band layer; the second receiver through the mesh
    // layer.
    GetTxShim().SetUpper(&oob);
    GetRx1Shim().SetUpper(&oob);
    GetBtpRxShim().SetUpper(&oob);
    GetRx2Shim().SetUpper(&m_mesh_layer);
    m_mesh_layer.SetUpper(&oob);
    oob.SetLinkLayer(&sat.m_ll);
}

void RemoteSorvikStackMgr::RegisterLinkConsoles()
{
    OOB::Remote& oob = *m_oob;
    oob.AddConsoleCommands();
    m_commands.Add(kMaskAdmin, FakeAcqCommand, &oob, "fake_acq", "Fake ACQ control", true);
    RegisterControlCommands(oob);
    m_commands.Keep(RegisterOobcConsole(&m_oobc));
    m_commands.Add(kMaskAdmin, RmtStatCommand, this, "rmtstat",
                   "Toggle printing Remote Status messages", true);
    m_commands.Add(kMaskAdmin | Console::kFipsErrorStateBit, PhyCommand, this, "phy",
                   "read PHY status register", true);
    m_commands.Keep(RegisterSatmacConsole(&m_satmac));
    m_commands.Keep(RegisterPadConsole(&m_pad_mux));
    // The mesh layer's and the mesh statistics' commands go with the stack.
    m_mesh_layer.AddConsoleCommands(m_commands);
    m_ota_stats.AddConsoleCommand(m_commands);
    m_mesh_debug.AddConsoleCommand(m_commands);
    RegisterTransecCommand();
    m_commands.Add(kMaskAdmin, PullEngineCommand, &m_pull_engine, "pull_engine",
                   "PullDown Engine Control", true);
    m_commands.Add(Console::kMaskAnyLevel, MulticastQosCommand, &m_mcast_distributor, "mcqos",
                   "Multicast QoS", false);
    m_commands.Keep(RegisterDfoeConsole(&m_dfoe));
    m_commands.Keep(RegisterDfoeRxOnlyConsole(&m_dfoe_rx_only));
    const struct {
        FPGADriver* driver;
        const char* path;
        const char* help;
    } drivers[] = {{GetTxDriver(), "fpga/tx", "FPGA Tx Driver"},
                   {GetRx1Driver(), "fpga/rx1", "FPGA Rx1 Driver"},
                   {GetRx2Driver(), "fpga/rx2", "FPGA Rx2 Driver"}};
    for (const auto& entry : drivers)
        if (entry.driver)
            m_commands.Add(kMaskAdmin, FpgaDriverCommand, entry.driver, entry.path, entry.help,
                           true);
    m_commands.Add(kMaskAdmin, DmaStatsCommand, this, "dma/stats", "DMA Stats", true);
}

void RemoteSorvikStackMgr::Start()
{
    m_link_monitor.StartStatusThread();
}

void RemoteSorvikStackMgr::Shutdown()
{
    m_link_monitor.StopStatusThread();
    SATSorvikStackMgr::Shutdown();
}

void RemoteSorvikStackMgr::ReadTransecFlags(Options* options)
{
    m_firmware_transec = IsFirmwareTransec(options);
}

void RemoteSorvikStackMgr::SetBurst(uint32_t payload, uint32_t total, uint32_t trailer)
{
    m_burst_payload = payload;
    m_burst_total = total;
    m_trailer_bytes = trailer;
    GetTxShim().SetTrailerBytes(int(trailer));
    PrintLevel(0, "fp[%d] ft[%d] wt[%d]\n", int(payload), int(total), int(trailer));
}

bool RemoteSorvikStackMgr::Reload(Options* options)
{
    if (!options)
        return false;
    m_saved_options = options;
    ReadTransecFlags(options);
    unsigned fec = 0;
    GetOptionUInt(options->GetGroup("MODEM_PARAMETERS"), "tx_fecrate", &fec, 0);
    unsigned short net_enc = 0;
    GetOptionUShort(options->GetGroup("NET_ENC"), "id", &net_enc, 0);
    m_net_enc_id = net_enc;
    PrintLevel(0, "fp[%d] ft[%d] wt[%d]\n", int(m_burst_payload), 0, 0);
    RemoteBurstValues burst = OptionsBurstValues(options, fec);
    SetBurst(burst.payload, burst.total, burst.trailer);
    const uint32_t inroute_size = InrouteReloadSize(m_burst_payload, burst.turbo);
    unsigned mesh = 0;
    GetOptionUInt(options->GetGroup("OPTIONS_FILE"), "is_mesh", &mesh, 0);
    m_mesh = mesh;

    if (!SATSorvikStackMgr::Reload(options)) {
        // A reload that failed half-way may have replaced distributors: the scheduler and
        // the statistics must not keep the ones it freed.
        RebindDemandScheduler();
        return false;
    }

    ReplaceMulticastFP(options);
    WireMesh(options);
    ExtIntf* ext = MdmCtrl::InstanceExtIntf();
    InstallLockRelay(ext);
    m_frame_length = ext ? ext->GetFrameLengthMs() : kDefaultFrameLengthMs;
    SetPullLimit(PullLimit(m_burst_payload));
    GetSatelliteColumn().m_distributor.SetPeriod(int32_t(m_frame_length));
    RebindDemandScheduler();
    m_reloaded = true;
    if (!ReloadLinkLayers(options, inroute_size)) {
        PrintLevel(0, "Unable to reload layers\n");
        return false;
    }
    GetStatsTimer().Deactivate();
    m_pull_engine.SetTickFrames(m_frame_length);
    m_mcast_vlan.GetParams().SetValue("mode", ParamValue::Integer(kMulticastVlanMode));
    ReloadLanControl(options);
    ReloadTransecLayer(options);
    if (options->GetGroup("EXTERNAL_DEVICES") && !m_external_device.Reload(options)) {
        PrintLevel(0, "Unable to Reload External Device Options\n");
        return false;
    }
    return true;
}

void RemoteSorvikStackMgr::WireMesh(Options* options)
{
    Column::Satellite& sat = GetSatelliteColumn();
    if (!m_mesh) {
        // Only the transmit side goes back; the receive side stays as the last mesh reload
        // left it.
        sat.m_gre.SetLower(&sat.m_classifier);
        return;
    }
    if (const Group* oob = options->GetGroup("OOB"))
        m_ota_stats.Reload(oob);
    sat.mesh.SetUpper(&sat.lower_stats);
    sat.lower_stats.SetLower(&sat.mesh);
    // The multiplexer's default up layer is the mesh link layer (the second call wins).
    m_satmac.SetUpper(&sat.m_ll);
    m_satmac.SetUpper(&sat.mesh);
    m_satmac.AddMapping(MUX::SATMAC::Up::kOrdinaryKey, &sat.m_ll);
    m_satmac.AddMapping(MUX::SATMAC::Up::kMeshKey, &sat.mesh);
    m_satmac.SetLower(&m_session);
    m_dfoe.SetLower(&m_session);
    m_session.SetUpper(&m_dfoe);
    m_dfoe.SetUpper(&m_satmac);
    sat.m_gre.SetLower(&m_mesh_marker);
    m_mesh_marker.SetLower(&sat.m_classifier);
}

bool RemoteSorvikStackMgr::ReloadLinkLayers(Options* options, uint32_t inroute_size)
{
    Options* running = SorvikStackMgr::GetOptions(this, false);
    const Group* timeplan = running ? running->GetGroup("TIMEPLAN") : nullptr;
    const Group* enc = options->GetGroup("ENC");
    // Each step runs only when every earlier one succeeded.
    return m_pad_mux.Reload(options) && m_enc.Reload(enc) && m_session.Reload(enc) &&
           ReloadSlStats(options) && m_oobc.Reload(timeplan, m_burst_payload) &&
           m_mcast_vlan.Reload(options->GetGroup("VLAN")) && m_mcast_distributor.Reload(options) &&
           ReloadStatsCollector(options) && (!m_oob || m_oob->Reload(options, inroute_size)) &&
           m_mesh_layer.Reload(options, m_burst_payload, m_burst_total) && m_dfoe.Reload(options);
}

void RemoteSorvikStackMgr::LockRelay::OnModemLocked(void*)
{
    if (m_owner->m_oob)
        m_owner->m_oob->IndicateRxLocked();
}

void RemoteSorvikStackMgr::LockRelay::OnModemUnlocked(void*)
{
    if (m_owner->m_oob)
        m_owner->m_oob->IndicateRxUnlocked();
}

bool RemoteSorvikStackMgr::ReloadTransecTimeplan(uint32_t burst_size)
{
    ReadTransecFlags(m_saved_options);
    PrintLevel(0, "fp[%d] ft[%d] wt[%d]\n", int(m_burst_payload), 0, 0);
    RemoteBurstValues burst = TimeplanBurstValues(burst_size, m_firmware_transec);
    SetBurst(burst.payload, burst.total, burst.trailer);
    SetPullLimit(PullLimit(m_burst_payload));
    RebindDemandScheduler();
    m_reloaded = true;
    Options* running = SorvikStackMgr::GetOptions(this, false);
    const Group* timeplan = running ? running->GetGroup("TIMEPLAN") : nullptr;
    // The inroute always reloads with the payload plus 2 here, whatever the code.
    if (!m_oobc.Reload(timeplan, m_burst_payload) ||
        (m_oob && !m_oob->Reload(m_saved_options, InrouteReloadSize(m_burst_payload, false))) ||
        !m_mesh_layer.Reload(m_saved_options, m_burst_payload, m_burst_total)) {
        PrintLevel(0, "Unable to reload layers\n");
        return false;
    }
    return true;
}

void RemoteSorvikStackMgr::RebindDemandScheduler()
{
    Column::Satellite& sat = GetSatelliteColumn();
    const int32_t period = int32_t(m_frame_length);
    sat.m_distributor.SetPeriod(period);
    m_demand.Reset();
    m_demand.Register(&m_pull_engine);
    m_sl_stats.ClearSources();
    for (uint32_t key = 0; key <= kLastDistributorKey; ++key) {
        QoS::Distributor::Core* distributor = sat.FindDistributor(uint16_t(key));
        if (!distributor)
            continue;
        distributor->SetPeriod(period);
        m_demand.Enqueue(uint16_t(key));
        m_demand.Register(distributor);
        distributor->SetDepthQuery(
            MakeCallback(this, &RemoteSorvikStackMgr::QueryServiceLevelDepth).Get());
        distributor->SetDataAvailable(MakeCallback(this, &RemoteSorvikStackMgr::ActivateVR).Get());
        m_sl_stats.AddSource(distributor);
    }
}

void RemoteSorvikStackMgr::QueryServiceLevelDepth(Demand::ServiceLevelDepthQuery* query)
{
    if (!query)
        return;
    SpoofMgr::ServiceLevelDepthQuery spoofed;
    spoofed.service_level = uint32_t(query->sl_index);
    GetSatelliteColumn().m_spoof.GetServiceLevelDepth(&spoofed);
    query->bytes += spoofed.depth;
}

void RemoteSorvikStackMgr::ActivateVR(uint16_t vr_id)
{
    m_demand.Activate(vr_id);
    m_pull_engine.ActivateVR(vr_id);
}

void RemoteSorvikStackMgr::ReactivateVR(uint16_t vr_id)
{
    QoS::Distributor::Core* distributor = GetSatelliteColumn().FindDistributor(vr_id);
    if (distributor && !distributor->IsEmpty())
        m_pull_engine.ActivateVR(vr_id);
}

void RemoteSorvikStackMgr::ReloadPullEngine(Options* options)
{
    if (!options)
        return;
    if (!m_pull_engine.Reload(options, "UPSTREAM_VR", "UPSTREAM_PR_QOS")) {
        Print("Fail to reload Pull Engine\n");
        return;
    }
    ExtIntf* ext = MdmCtrl::InstanceExtIntf();
    if (ext)
        ext->ReloadDfoe(options);
    if (const Group* eth0 = options->GetGroup("ETH0")) {
        auto* owner = ext ? dynamic_cast<SorvikStackMgr*>(ext->GetTxManager()) : nullptr;
        if (owner)
            owner->GetMulticast().ReloadNetworks(eth0);
    }
    GetSatelliteColumn().ReloadQoS(options);
    RebindDemandScheduler();
}

void RemoteSorvikStackMgr::OnOptions(const Options& options)
{
    // The pull engine and the column's readers take the options as they come, unchanged.
    ReloadPullEngine(const_cast<Options*>(&options));
}

void RemoteSorvikStackMgr::ReplaceMulticastFP(Options* options)
{
    // The old device leaves the receive-only handler first; its own destructor takes it
    // off the options source it was registered with.
    m_dfoe_rx_only.SetFilter(nullptr);
    m_mcast_fp.reset();
    m_mcast_fp = std::make_unique<MulticastFP>(this, MdmCtrl::InstanceExtIntf());
    m_mcast_fp->SetStackMgr(m_keeper);
    m_mcast_fp->Reload(options);
    m_dfoe_rx_only.SetFilter(m_mcast_fp.get());
    m_dfoe.AddOptionsRequester(m_mcast_fp.get());
}

void RemoteSorvikStackMgr::ReloadLanControl(Options* options)
{
    const Group* eth0 = options->GetGroup("ETH0");
    int phy_count = 0;
    GetOptionInt(eth0, "phy_count", &phy_count, 0);
    const bool on_switch = UsesIxp1ForLan();
    const char* configured = GetOptionString(eth0, "interface", "");
    if (configured && *configured) {
        snprintf(m_lan_interface, sizeof m_lan_interface, "%s", configured);
    } else if (on_switch) {
        GetLanDeviceName(m_lan_interface, sizeof m_lan_interface);
    } else {
        snprintf(m_lan_interface, sizeof m_lan_interface, "%s", kDefaultLanInterface);
    }
    if (phy_count == 0)
        phy_count = on_switch ? GetSwitchPortCount() : 1;
    m_link_monitor.SetPhyCount(phy_count);
    m_link_monitor.SetInterfaceName(m_lan_interface);
    m_switch_control.reset();
    if (on_switch)
        m_switch_control = std::make_unique<Marvell::SwitchCtrl>(phy_count, m_lan_interface);
    else
        m_switch_control = std::make_unique<Marvell::PortCtrl>(m_lan_interface);
    if (m_switch_control->Init())
        m_switch_control->Reload(*options);
    if (GetModelNumber() == 132)
        m_link_monitor.WriteMiiRegister();
    Print("Interface: %s, PhyCount: %d\n", m_lan_interface, phy_count);
}

void RemoteSorvikStackMgr::OSLevelReset(int)
{
    Corvane::OSLevelReset(this, false);
}

bool RemoteSorvikStackMgr::CheckSystemTime(int64_t seconds)
{
    return SorvikStackMgr::CheckSystemTime(seconds, int64_t(time(nullptr)));
}

FileOptions* RemoteSorvikStackMgr::GetOptions(bool primary)
{
    if (primary)
        return nullptr;
    return static_cast<FileOptions*>(SorvikStackMgr::GetOptions(this, false));
}

bool RemoteSorvikStackMgr::IsPowerAwake()
{
    return GetBlockB()->IsAwake();
}

void RemoteSorvikStackMgr::PowerSleep()
{
    GetBlockB()->GoToSleep();
}

void RemoteSorvikStackMgr::PowerWakeup()
{
    GetBlockB()->WakeUp();
}

void RemoteSorvikStackMgr::SetPowerEnabled(bool on)
{
    GetBlockB()->SetEnable(on);
}

void RemoteSorvikStackMgr::SetPowerNetworkUp(bool up)
{
    GetBlockB()->SetNetworkUp(up);
}

int RemoteSorvikStackMgr::RmtStatCommand(void* context, Console::Session* session, int, char**)
{
    auto* manager = static_cast<RemoteSorvikStackMgr*>(context);
    if (!manager)
        return 0;
    manager->m_print_remote_status = !manager->m_print_remote_status;
    session->Printf("Printing Remote Status messages is %s\n",
                    manager->m_print_remote_status ? "ON" : "OFF");
    return 0;
}

int RemoteSorvikStackMgr::PhyCommand(void* context, Console::Session* session, int argc,
                                     char** argv)
{
    auto* manager = static_cast<RemoteSorvikStackMgr*>(context);
    if (!manager)
        return 0;
    Ethernet::Link& link = manager->m_link_monitor;
    if (argc == 3) {
        if (strcmp(argv[1], "read") == 0) {
            int reg = atoi(argv[2]);
            unsigned value = link.GetRegister(reg);
            session->Printf("Reg %d\tValue %d 0x%x\n", reg, int(value), value);
        }
        return 0;
    }
    session->Printf("%X\n", unsigned(link.GetRegister(1)));
    session->Printf("%X\n", unsigned(link.GetRegister(5)));
    return 0;
}

int RemoteSorvikStackMgr::DmaStatsCommand(void* context, Console::Session* session, int, char**)
{
    auto* manager = static_cast<RemoteSorvikStackMgr*>(context);
    if (!manager)
        return 0;
    if (TxFPGADriver* tx = manager->GetTxDriver())
        tx->PrintStats(*session, manager->m_tdma_distributors);
    if (RxFPGADriver* rx1 = manager->GetRx1Driver())
        rx1->PrintStats(*session, manager->m_tdma_distributors);
    return 0;
}

bool RemoteSorvikStackMgr::InitTransec(string& error)
{
    SorvikKeyrollMgr& keyroll = GetKeyrollMgr();
    keyroll.LoadAccKey(nullptr, error);
    keyroll.SetAccCheckpointFlag(true);
    TransecCtrlTx* tx = keyroll.GetTxCtrl();
    if (!tx) {
        Print("transec control is not ready\n");
        return false;
    }
    uint8_t seed[TransecCtrl::kIvSeedLength];
    if (!GetRandomBytes(seed, sizeof seed)) {
        Print("failed to get rand IVSeed\n");
        return false;
    }
    const bool written = tx->SetIvSeed(seed);
    OPENSSL_cleanse(seed, sizeof seed);
    if (!written) {
        Print("failed to write IV seed\n");
        return false;
    }
    return true;
}

int RemoteSorvikStackMgr::HandleDeviceRequest(int32_t requester, uint16_t vlan_id, int32_t address,
                                              bool enable, uint32_t* status)
{
    uint32_t code = 0;
    RmtMeshArp* arp = RmtMeshArp::Instance();
    uint16_t key = 0;
    if (m_mesh == 0)
        code = kMeshDebugNotReady;
    else if (!arp)
        code = kMeshDebugInternalError;
    else if ((key = arp->Lookup(vlan_id, IpAddr(static_cast<uint32_t>(address)))) == 0)
        code = kMeshDebugNoArpEntry;
    if (code != 0) {
        if (status)
            *status = code;
        return -1;
    }
    uint32_t local_status = 0;
    uint32_t* answer = status ? status : &local_status;
    *answer = 0;
    const uint32_t who = static_cast<uint32_t>(requester);
    const int result =
        enable ? m_mesh_debug.Enable(key, who, answer) : m_mesh_debug.Disable(key, who);
    if (result > 0)
        m_mesh_layer.SetDebugOn(true);
    else if (result == 0)
        m_mesh_layer.SetDebugOn(false);
    return result;
}

}  // namespace Corvane
