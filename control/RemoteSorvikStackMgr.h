// RemoteSorvikStackMgr: the stack manager of a remote terminal, the common part of the TDMA
// and SCPC remote managers. Above the satellite-side manager it keeps the link part of the
// stack between the satellite column and the FPGA shims, the transmit sizes of the inroute,
// the LAN link monitor and switch control, the multicast fast path with its receive-only
// DFOE handler and DFOE layer, and the external-device monitor, and it is the stack the
// out-of-band layer talks to (OOB::RemoteStack).
//
// The link part, as InitRemote wires it:
//
//   down    sat0 VLAN -> encryption layer -> distributor down multiplexer -> distributors
//   pulled  transmit shim <- out-of-band layer <- pull engine <- column shim <- OOB control
//           side channel (oobc) <- session controller <- DFOE <- link layer <- lower
//           statistics <- distributor up multiplexer <- distributor of the VR pulled
//   up      rx1, BTP and transmit shims (rx2 through the mesh out-of-band layer) -> the
//           out-of-band layer, then the pulled chain in reverse to the distributors; its
//           unicast-control traffic: link multicast layer -> multicast distributor ->
//           multicast VLAN layer -> multicast filter -> sat0 classifier
//
// The encryption layer and the session controller pass everything while encryption is off.
// The pull engine's default VR is 0; its manager is the side channel's opportunistic
// sending. The link layer and the satellite-MAC multiplexer start with the low 16 bits of
// the serial number as HDLC address. A mesh reload puts the satellite-MAC multiplexer
// between DFOE and the link layers (key 0 the link layer, key 1 the mesh link layer) and the
// mesh marker between GRE and the classifier; a later reload without mesh restores only GRE
// to the classifier.
//
// Reload (options), on top of the satellite-side reload:
// - the burst payload, total and trailer bytes from the inroute FEC code ([MODEM_PARAMETERS]
//   tx_fecrate) under [TRANSEC] enc_flag / inroute_firmware_transec, printed at level 0 as
//   "fp[%d] ft[%d] wt[%d]" before and after; the trailer bytes go to the transmit shim; the
//   pull limit (SetPullLimit, the derived manager's) is the payload less 2;
// - [OPTIONS_FILE] is_mesh, [NET_ENC] id;
// - a new multicast fast path: the old one is first taken off the receive-only handler,
//   then deleted (which takes it off the DFOE layer's options source); the new one is reloaded, made the handler's filter and
//   registered with the DFOE layer;
// - the LAN: [ETH0] interface (else "ixp0", or the board's LAN device when the LAN is on the
//   switch) and phy_count (0: 1 port, or the board's switch port count), the link monitor
//   set to both, and a new switch control (the old one deleted first) that is reloaded when
//   its Init succeeds; printed "Interface: %s, PhyCount: %d";
// - the external-device monitor, when the options have [EXTERNAL_DEVICES];
// - the demand period (the frame length) and RebindDemandScheduler; then, in this order,
//   the pad multiplexer, the encryption layer and session controller ([ENC]), the side
//   channel ([TIMEPLAN] of the running options and the payload), the multicast VLAN layer
//   ([VLAN]), the multicast distributor, the out-of-band layer's inroute (payload + 2, + 3
//   for a turbo code), the mesh layer (payload and total) and DFOE; the first failure prints
//   "Unable to reload layers" and ends the reload. Then the statistics timer stops, the pull
//   engine ticks per frame length and the multicast VLAN layer takes mode 1;
// - on a mesh remote the over-the-air statistics reload with [OOB].
// - the modem-control interface's lock notifications (events 177/173) go to the
//   out-of-band layer's IndicateRxLocked / IndicateRxUnlocked from here on (the destructor
//   takes the relay off again).
// ReloadTransecTimeplan (burst size) takes the payload, total and trailer from the timeplan
// table of control/RemoteBurstSizes.h instead, from the options saved at the last reload,
// and reloads only the side channel, the inroute (payload + 2) and the mesh layer.
//
// Console handlers: "rmtstat" flips the print-remote-status flag; "phy read <reg>" shows a
// register of the link monitor's snapshot (0 above 31), "phy" alone registers 1 and 5;
// Init also registers "oob", "fake_acq", "oobc", "satmac", "pm", "ota", "pull_engine",
// "mcqos", "dfoe", "dfoerxonly", "fpga/tx", "fpga/rx1", "fpga/rx2" (for the drivers that
// exist) and "dma/stats".
//
// The control side (RemoteSorvikStackMgrControl.cpp): the out-of-band layer tells the hub's
// HDLC address (SetHDLCAddress), joining and leaving the network (OnNetworkStateChange) and
// that transmission may start (OnTxStart); the session controller gets the host
// credentials, its key consumers (0 the encryption layer, 2-4 the key-roll manager) and the
// encryption layer's and IPv4 layer's notifications, and tells TRANSEC changes
// (OnTransecStateChange); the service-level statistics reporter, the status collector (its
// datagram report built from RemoteStackStatus, printed while "rmtstat" is on) and the ACM
// layer send through the side channel's opportunistic sending; the modem control's lock
// notifications and data rate reach the out-of-band layer and the satellite column. In
// product mode 2 the ACM layer is reloaded at Init, sends below the side channel and has
// "dvbs2". Each reload takes [NMS] for both reporters and [TRANSEC] for the TRANSEC layer
// ("transec_down"), which the out-of-band layer uses only with firmware TRANSEC. Init adds
// "rmtlock", "enc", "encs" and "transec_layer". The "Remote stack" zeroize entry runs the
// (virtual) Zeroize, which ends the process with exit status 1.
//
// Never made on its own: the TDMA and SCPC managers derive from it. Event-loop thread only;
// the link monitor's status thread is read through its locked accessors.
#pragma once

#include <cstdint>
#include <memory>

#include "control/RemoteExternalDevice.h"
#include "control/RemoteStackStatus.h"
#include "control/SATSorvikStackMgr.h"
#include "crypto/TransecLayer.h"
#include "crypto/core/Zeroize.h"
#include "crypto/linkenc/EncLayer.h"
#include "crypto/linkenc/V3EncryptionSessionController.h"
#include "hw/ExtIntfLinks.h"
#include "hw/fpga/MulticastFP.h"
#include "mgmt/stats/RemoteStatsCollector.h"
#include "link/DfoeLayer.h"
#include "link/DfoeRxOnly.h"
#include "link/core/LinkMesh.h"
#include "net/core/MeshMarkerLayer.h"
#include "net/core/MeshMux.h"
#include "net/core/OptionsRequester.h"
#include "net/core/RouterMulticast.h"
#include "net/core/VLANLayer.h"
#include "net/oobc/Oobc.h"
#include "oob/layer/ACMRemote.h"
#include "oob/layer/OOBMesh.h"
#include "oob/layer/OOBRemote.h"
#include "oob/layer/RemoteStack.h"
#include "qos/PullEngine.h"
#include "qos/SLStatsReporter.h"
#include "qos/core/DemandScheduler.h"
#include "qos/core/DistributorCore.h"
#include "runtime/EthernetLink.h"

namespace Corvane {

namespace Marvell {
class EthCtrl;
}

class RemoteSorvikStackMgr : public SATSorvikStackMgr,
                             public OptionsRequester,
                             public OOB::RemoteStack,
                             public OOB::MeshStack,
                             public MulticastFpOwner {
public:
    static constexpr uint32_t kDefaultFrameLengthMs = 100;
    // Distributor keys visited when the demand scheduler is rebound: 0 to 256 inclusive.
    static constexpr uint32_t kLastDistributorKey = 256;
    static constexpr size_t kInterfaceNameMax = 31;

    RemoteSorvikStackMgr(bool per_vr, bool tdma_distributors, TimeKeeper* keeper = nullptr);
    // The switch control and the multicast fast path go first, the satellite column gets its
    // own links back, the shims let go of the out-of-band layer, then the members.
    ~RemoteSorvikStackMgr() override;

    int GetUpstreamType() override = 0;
    bool Reload(Options* options) override;
    // The LAN link monitor's status thread.
    void Start() override;
    // Ends the LAN link monitor's status thread first: the manager outlives the shutdown
    // (the program does not delete it), and no thread may run on into the process's exit.
    void Shutdown() override;
    bool ReloadTransecTimeplan(uint32_t burst_size) override;
    // TRANSEC in FIPS mode: the ACC key checkpoint is loaded (its result is not used) and
    // kept from then on; then the transmit controller gets a fresh random IV seed. False,
    // after its message, without a transmit controller, random bytes or a written seed.
    bool InitTransec(string& error) override;
    // Mesh debugging of a peer: the status codes of MeshDebugStatus: 2 and -1 off mesh, 6 without the
    // process's mesh ARP table, 4 when it knows no mesh key for the peer; otherwise the mesh
    // debug statistics enable or disable the peer's slot (their result and status), and the
    // mesh layer's debug switch follows: on while slots are in use, off when none are.
    int HandleDeviceRequest(int32_t requester, uint16_t vlan_id, int32_t address, bool enable,
                            uint32_t* status) override;
    // The pull engine's limit: the derived manager's.
    virtual void SetPullLimit(uint32_t limit) = 0;
    // The demand scheduler anew: the pull engine first, then every distributor mapped under
    // keys 0 to 256 of the distributor down multiplexer (demand period, depth query,
    // data-arrived callback to ActivateVR). Called by both reloads and by ReloadPullEngine;
    // the TDMA manager also sizes the distributors' segments here.
    virtual void RebindDemandScheduler();
    // A virtual remote has data again: the demand scheduler and the pull engine activate it.
    virtual void ActivateVR(uint16_t vr_id);
    // The hub's pushed options (also OptionsRequester::OnOptions): the pull engine with
    // UPSTREAM_VR / UPSTREAM_PR_QOS, the modem's DFOE options, the router multicast
    // networks ([ETH0]), the satellite column's QoS, then RebindDemandScheduler. Null: nothing.
    virtual void ReloadPullEngine(Options* options);
    // The pull engine's re-activation callback (installed by Init, taken off by the
    // destructor): activates the virtual remote in the pull engine only while its
    // distributor holds data; nothing for an id without a distributor.
    void ReactivateVR(uint16_t vr_id);
    // OptionsRequester.
    void OnOptions(const Options& options) override;

    // OOB::RemoteStack.
    void OSLevelReset(int reason) override;
    bool CheckSystemTime(int64_t seconds) override;
    void SetTimeReceived(bool received) override { m_time_received = received; }
    // The running options for false; the file options are no FileOptions (null).
    FileOptions* GetOptions(bool primary) override;
    void SetHubOffsetFlag(bool flag) override { m_hub_offset = flag; }
    // The TDMA remote's assigned VR id above its low VR id: the pull engine's free VR.
    void SetPullSlotSpan(uint32_t span) override
    {
        m_pull_engine.SetSlotSpan(static_cast<int32_t>(span));
    }
    bool IsPowerAwake() override;
    void PowerSleep() override;
    void PowerWakeup() override;
    void SetPowerEnabled(bool on) override;
    void SetPowerNetworkUp(bool up) override;
    using SorvikStackMgr::CheckSystemTime;

    // OOB::MeshStack.
    bool IsMeshRemote() override { return m_mesh != 0; }
    MeshOtaStats* GetMeshOtaStats() override { return &m_ota_stats; }

    // MulticastFpOwner.
    void SetFastPathTransec(MulticastFpEncryption* control) override { m_fast_path = control; }

    // ---- Control side (RemoteSorvikStackMgrControl.cpp) ----
    // The hub's HDLC address (out-of-band layer): the link layer's state manager, both NMS
    // proxies, the OOB control layer, the session controller, the DFOE layer, the ACM layer,
    // the mesh layer and the satellite MAC multiplexer; then the modem control (its HDLC
    // register except in product mode 2, the stack start with the low 15 bits, the
    // keep-alive address and the terminal filter).
    void SetHDLCAddress(uint16_t address);
    // The out-of-band layer's network listener: the ACM layer's reporting follows it, the
    // DFOE features controller learns that the remote joined (true) or left; on leaving the
    // session controller takes TRANSEC down (once: OnTransecStateChange(false)).
    void OnNetworkStateChange(bool in_network);
    // Transmission may start (out-of-band layer): the transmit driver's control is raised,
    // whatever the flag; nothing without a driver.
    void OnTxStart(bool start);
    // The session controller's TRANSEC state: the out-of-band layer, the ACM layer and the
    // status collector's proxy.
    void OnTransecStateChange(bool up);
    // The modem control's satellite data rate (bit/s): the satellite column's distributors.
    void OnDataRateChange(uint32_t rate);
    // The ACM layer once a reload has set the burst payload, else null.
    virtual ACMRemote* GetReloadedBlock();
    // What the base wipes, then the process ends with exit status 1 (through the exit
    // function, which tests replace; null restores the process exit).
    void Zeroize() override;
    using ExitFunction = void (*)(int status);
    static void SetExitFunction(ExitFunction exit);

    SLStatsReporter& GetSlStats() { return m_sl_stats; }
    RemoteStatsCollector& GetStatsCollector() { return m_stats_collector; }
    RemoteStackStatus& GetStatusSource() { return m_status_source; }
    ACMRemote& GetAcm() { return m_acm; }
    TransecLayer& GetTransecLayer() { return m_transec_layer; }
    MeshOtaStats& GetOtaStats() { return m_ota_stats; }

    // Console handlers; the context is the manager.
    static int RmtStatCommand(void* context, Console::Session* session, int argc, char** argv);
    static int PhyCommand(void* context, Console::Session* session, int argc, char** argv);
    // "dma/stats": the transmit, then the first receive driver's statistics (each when it
    // exists); the transmit driver shows its BTP counts on the TDMA remote.
    static int DmaStatsCommand(void* context, Console::Session* session, int argc, char** argv);

    uint32_t GetBurstPayload() const { return m_burst_payload; }
    uint32_t GetBurstTotal() const { return m_burst_total; }
    uint32_t GetTrailerBytes() const { return m_trailer_bytes; }
    bool IsFirmwareTransecOn() const { return m_firmware_transec; }
    bool IsReloaded() const { return m_reloaded; }
    uint32_t GetMeshFlag() const { return m_mesh; }
    uint16_t GetNetEncId() const { return m_net_enc_id; }
    uint32_t GetFrameLength() const { return m_frame_length; }
    bool IsPrintingRemoteStatus() const { return m_print_remote_status; }
    bool IsTimeReceived() const { return m_time_received; }
    bool GetHubOffsetFlag() const { return m_hub_offset; }
    Ethernet::Link& GetLinkStatusMonitor() { return m_link_monitor; }
    Marvell::EthCtrl* GetSwitchControl() const { return m_switch_control.get(); }
    MulticastFP* GetMulticastFP() const { return m_mcast_fp.get(); }
    DfoeLayer& GetDfoe() { return m_dfoe; }
    DfoeRxOnly& GetDfoeRxOnly() { return m_dfoe_rx_only; }
    External_Device::RemoteExternalDevice& GetExternalDevice() { return m_external_device; }
    const char* GetLanInterface() const { return m_lan_interface; }
    MUX::PM::Down& GetPadMux() { return m_pad_mux; }
    Router::MulticastFilter& GetMulticastFilter() { return m_mcast_filter; }
    VLAN::Layer& GetMulticastVlan() { return m_mcast_vlan; }
    QoS::Distributor::Core& GetMulticastDistributor() { return m_mcast_distributor; }
    Link::Multicast& GetLinkMulticast() { return m_link_multicast; }
    Demand::Scheduler& GetDemandScheduler() { return m_demand; }
    QoS::PullEngine& GetPullEngine() { return m_pull_engine; }
    EncLayer& GetEncLayer() { return m_enc; }
    V3EncryptionSessionController& GetSessionController() { return m_session; }
    oobc& GetOobc() { return m_oobc; }
    MUX::SATMAC::Up& GetSatmacMux() { return m_satmac; }
    MeshMarkerLayer& GetMeshMarker() { return m_mesh_marker; }

    OOB::Remote* GetOobLayer() const { return m_oob.get(); }
    OOB::Mesh& GetMeshLayer() { return m_mesh_layer; }
    MeshDebugStats& GetMeshDebugStats() { return m_mesh_debug; }
    uint32_t GetRemoteStateWord() const { return m_remote_state; }

protected:
    // The common part of the derived managers' Init, after they made the out-of-band layer
    // (SetOobLayer): the layer gets this stack and the transmit shim and is initialised
    // (false ends here, nothing wired); then the link part is wired, the DFOE layer gets its
    // options requesters (spoofer, link layer, VLAN layer, this manager), the receive paths
    // and HDLC address are set, the receive drivers get their buffer layout (alignment 16;
    // header 6 on rx1 and BTP, 8 on rx2), the console commands are registered and the query
    // responder takes no time stamps.
    bool InitRemote(Options* options);
    void SetOobLayer(std::unique_ptr<OOB::Remote> layer) { m_oob = std::move(layer); }
    uint32_t* RemoteStateWord() { return &m_remote_state; }
    // Where the commands go whose context dies with the stack (the derived managers' too).
    Console::CommandList& OwnCommands() { return m_commands; }
    // Reload steps.
    void ReadTransecFlags(Options* options);
    void SetBurst(uint32_t payload, uint32_t total, uint32_t trailer);
    void ReplaceMulticastFP(Options* options);
    void ReloadLanControl(Options* options);
    // Init steps of the link part.
    void WireLinkPart();
    void UnwireLinkPart();
    void WireReceivePaths();
    void RegisterLinkConsoles();
    // Reload steps of the link part.
    void WireMesh(Options* options);
    bool ReloadLinkLayers(Options* options, uint32_t inroute_size);
    // Control side: construction (the timers' managers), Init steps (the out-of-band
    // callbacks; key consumers, credentials and encryption callbacks; the opportunistic
    // requesters; the status report, the modem control's listeners; the ACM layer in
    // product mode 2 with "dvbs2"; console commands; the session's timers), Reload steps
    // (the reporters' [NMS], the TRANSEC layer's [TRANSEC] and whether the out-of-band
    // layer uses it).
    void InitControlMembers();
    void InstallOobCallbacks(OOB::Remote& oob);
    void InstallEncryptionHooks();
    void AddOpportunisticRequesters();
    void InstallReporting();
    void InitAcm();
    void RegisterControlCommands(OOB::Remote& oob);
    void RegisterTransecCommand();
    void InitSessionTimers();
    bool ReloadSlStats(Options* options);
    bool ReloadStatsCollector(Options* options);
    void ReloadTransecLayer(Options* options);
    // The lock relay on the modem control (the previous one taken off).
    void InstallLockRelay(ExtIntf* ext);
    // Takes this manager's listeners off the modem control (destructor).
    void ReleaseModemListeners();
    // Takes the session's certificate and revocation-list callbacks off the process's CA
    // handler when they are still the ones this manager gave it (destructor).
    void ReleaseCaCallbacks();

private:
    // Hands the demodulator's lock changes to the out-of-band layer.
    class LockRelay : public ModemLockListener {
    public:
        explicit LockRelay(RemoteSorvikStackMgr* owner) : m_owner(owner) {}
        void OnModemLocked(void*) override;
        void OnModemUnlocked(void*) override;

    private:
        RemoteSorvikStackMgr* m_owner;
    };

    // A distributor's depth query, answered by the TCP spoofer.
    void QueryServiceLevelDepth(Demand::ServiceLevelDepthQuery* query);
    // The "Remote stack" zeroize entry: the (virtual) Zeroize.
    void RunZeroize();

    TimeKeeper* m_keeper;
    bool m_tdma_distributors;
    // The console commands of the stack whose context is part of it: registered by Init,
    // withdrawn with the manager (nothing runs a command while it is being destroyed).
    Console::CommandList m_commands;
    // The remote state the out-of-band layer keeps here (0 out of network ... 3 in network).
    uint32_t m_remote_state = 0;
    bool m_print_remote_status = false;
    MeshOtaStats m_ota_stats;
    MeshDebugStats m_mesh_debug;
    uint32_t m_mesh = 0;
    uint32_t m_frame_length = kDefaultFrameLengthMs;
    Options* m_saved_options = nullptr;
    // The link part of the stack, in construction order. The OOB control layer is built
    // before the pull engine, which keeps its opportunistic-sending manager.
    MUX::PM::Down m_pad_mux;
    Router::MulticastFilter m_mcast_filter;
    VLAN::Layer m_mcast_vlan;
    QoS::Distributor::Core m_mcast_distributor;
    Link::Multicast m_link_multicast;
    Demand::Scheduler m_demand;
    oobc m_oobc;
    QoS::PullEngine m_pull_engine;
    EncLayer m_enc;
    V3EncryptionSessionController m_session;
    MUX::SATMAC::Up m_satmac;
    MeshMarkerLayer m_mesh_marker;
    uint32_t m_burst_payload = 0;
    uint32_t m_burst_total = 0;
    uint32_t m_trailer_bytes = 0;
    bool m_firmware_transec = false;
    bool m_reloaded = false;
    uint16_t m_net_enc_id = 0;
    bool m_time_received = false;
    bool m_hub_offset = false;
    char m_lan_interface[kInterfaceNameMax + 1] = {};
    MulticastFpEncryption* m_fast_path = nullptr;
    DfoeLayer m_dfoe;
    Ethernet::Link m_link_monitor;
    std::unique_ptr<Marvell::EthCtrl> m_switch_control;
    External_Device::RemoteExternalDevice m_external_device;
    std::unique_ptr<MulticastFP> m_mcast_fp;
    DfoeRxOnly m_dfoe_rx_only;
    // Between the second receiver and the out-of-band layer; shares the remote state word.
    OOB::Mesh m_mesh_layer{&m_remote_state};
    std::unique_ptr<OOB::Remote> m_oob;
    LockRelay m_lock_relay{this};
    ExtIntf* m_lock_source = nullptr;  // where m_lock_relay is installed
    // What this manager gave the process's CA handler (ReleaseCaCallbacks).
    CallbackRef<CallbackBuffer1<HostCert*>> m_host_cert_callback;
    CallbackRef<CallbackBuffer1<const X509DiskStore<RevocationList>*>> m_crl_callback;
    // The control side. The reporters and the ACM layer are requesters of the OOB control
    // layer's opportunistic sending (the collector and the ACM layer join it when they are
    // made), so they come after it; the zeroize entry, which ends the process, registers last.
    RemoteStackStatus m_status_source{this};
    SLStatsReporter m_sl_stats{&m_oobc, this};
    RemoteStatsCollector m_stats_collector{this, &m_oobc, &m_status_source};
    ACMRemote m_acm{&m_oobc};
    TransecLayer m_transec_layer{TransecLayer::kDirectionDown};
    ExtIntf* m_acm_ext = nullptr;           // the ACM layer reads the modem control here
    ExtIntf* m_data_rate_source = nullptr;  // where the data-rate listener is installed
    ZeroizeCallback m_zeroize{"Remote stack",
                              MakeCallback(this, &RemoteSorvikStackMgr::RunZeroize).Get()};
};

}  // namespace Corvane
