// SorvikStackMgr: the stack manager of one operating mode, and the timer manager ("root",
// head mode) at the top of the program's timer tree. Every timer of its stack runs in it or
// in one of its groups; its RootTimer, an event-loop timer, is kept armed for the earliest
// of them and fires them when it expires. The "mnc" group keeps the management timers, the
// heartbeat writer among them.
//
// It owns the LAN side of every stack: the Ethernet column "eth0" over the LAN device shim
// and its packet driver, the internal column "int0" (the unit's own host, reached through
// the tunnel interface and two turnarounds while the options hold [SAT0_1]), a router layer
// and router network on each, the router with its per-VLAN route tables, the multicast
// router and RIP beside the LAN router layer. Reload reads [ETH0] (VLANs, addresses, RIP,
// static groups), [ROUTE] and [CORE]; SetupRoutes adds per VLAN the own-address host route
// via int0 and the connected subnet via eth0 (origin "A"), then the [ROUTE] routes ("S"),
// skipping those whose interface does not exist.
//
// It holds the options it runs on (the running options: the options file merged with the
// selected beam's groups) and the file options (the file as loaded, before the merge), the
// time-of-day state, the management server link, the UDP query responder, and the console
// contexts of its commands (control/StackCommands.h). Derived managers add the satellite
// side; BootSorvikStackMgr, the manager of the Boot modem type, is the base itself.
//
// Life cycle: constructed (root timer inactive) -> Init (once; parameters, commands,
// credentials) -> ChangeStack (options applied; again on every restart of the stack) ->
// Start -> running -> Shutdown -> destroyed by its owner (main).
//
// Everything runs on the event-loop thread.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "config/FileOptions.h"
#include "config/Options.h"
#include "console/ChgPwdState.h"
#include "console/Command.h"
#include "console/CommandHandler.h"
#include "console/OptionsConsoleCommand.h"
#include "control/SorvikUdpQueryResponder.h"
#include "control/UnixControl.h"
#include "crypto/SorvikKeyrollMgr.h"
#include "messages/MnC_Handler_API.h"
#include "mgmt/packages/install/DgramPackageReceiver.h"
#include "mgmt/stats/StatsTimer.h"
#include "net/ConfigReaders.h"
#include "net/core/Columns.h"
#include "net/core/DeviceShim.h"
#include "net/core/KTunIf.h"
#include "net/core/RIPLayer.h"
#include "net/core/RouterCore.h"
#include "net/core/RouterLayer.h"
#include "net/core/RouterMulticast.h"
#include "net/core/RouterNetwork.h"
#include "net/core/RmtMeshArp.h"
#include "net/core/VLANTable.h"
#include "runtime/String.h"
#include "runtime/TimeKeeper.h"
#include "runtime/Timer.h"

class NmsInfoRequestRspMsg;

namespace Corvane {

namespace Diagnostic {
class Center;
}

class HeartbeatTimer;
class PacketDriver;
class RmtMeshArp;
class RootTimer;
class SorvikNmsTlsStreamServer;
class TimeOfDay;
class TransecCtrl;
struct BoardInfo;

class SorvikStackMgr : public Timer::Manager,
                       public Console::PasswordContext,
                       public RmtMeshArp::Owner {
public:
    // The options file that SaveOptions and "options flash" write, on the board's file
    // system.
    static const char kOptionsFile[];  // "/etc/corvane/sorvik/sorvik.opt"

    // The root timer runs on keeper (null: the process-wide event loop). With the telnet
    // console server up, its sessions' "started" and "closed" texts go to Log from now until
    // the manager is destroyed.
    explicit SorvikStackMgr(TimeKeeper* keeper = nullptr);
    // Shutdown, then the members.
    ~SorvikStackMgr() override;

    // Timer::Manager: ScheduleRootTimer.
    bool Reschedule() override;

    // Re-arms the root timer for NextTimeout (); nothing once the root timer is gone.
    virtual bool ScheduleRootTimer();
    // Once after construction: resets and loads the parameter tables from the options and
    // takes a copy of them as the running options, registers the stack's console commands,
    // reads the BSP version text, prepares the FPGAs, initialises the reload registry and
    // the credentials. False after one message.
    virtual bool Init(Options* options);
    // The recovery state's initialisation; the base has nothing to do (true).
    virtual bool InitRecovery(Options* options, bool load_fpga, SorvikNmsTlsStreamServer* server);
    // Stops the CPU monitor and takes it out of the management group, deletes the root
    // timer, the heartbeat writer and the time-of-day state; timers stay with the manager
    // but no longer fire.
    virtual void Shutdown();
    // Applies options: parameter tables, running and file options, Reload, SetupRoutes.
    virtual bool ChangeStack(Options* options, Options* file_options);
    // Registers the manager's management message handlers with the server (through the
    // program's services).
    virtual bool RegisterMncCallbacks(SorvikNmsTlsStreamServer* server);
    // The "Get Ethernet Stats" provider (information request 48) with the server; true for
    // a null server, false when the server refused it (a pair already taken).
    bool RegisterEthernetStatsProvider(SorvikNmsTlsStreamServer* server);
    virtual SorvikNmsTlsStreamServer* GetMncServer();
    // Stores the server (null clears it).
    virtual void SetMncServer(SorvikNmsTlsStreamServer* server);
    // TRANSEC of the stack in FIPS mode: the key-roll manager loads the ACC key checkpoint
    // (a missing one is no failure) and from then on keeps it up to date.
    virtual bool InitTransec(string& error);
    virtual bool PrepareScdUpstream();
    // -1 for the base; 2 TDMA remote, 32 SCPC remote.
    virtual int GetUpstreamType();
    virtual int GetSatelliteStatus();
    // Reloads the stack's components from the options. The LAN side must come up: a failed
    // sync of the operating system's LAN interface, probe of the LAN device or reload of its
    // packet driver fails the reload after its message; the NMS event sender's failure is
    // logged and the reload goes on.
    virtual bool Reload(Options* options);
    virtual bool SetupRoutes();
    // True; Init fails when it returns false.
    virtual bool PrepareFpgas();
    // Runs "/usr/sbin/load_fpgas_remote.sh" with its eleven words from the options (an
    // argument vector, no shell); false after "Failed to load FPGA's: %s\n".
    virtual bool LoadFpgas();
    // The line-card diagnostics of the stack; none in the base (null).
    virtual Diagnostic::Center* GetDiagnosticCenter();
    // Runs the stack; the base has nothing to start.
    virtual void Start();
    // The text as an NMS event (category 0, code 11).
    virtual void Log(const char* text);
    // A mesh debug request of the NMS (requester, peer VLAN and address, enable): the
    // result, with *status the answer's code; -2 when the stack does not offer it.
    virtual int HandleDeviceRequest(int32_t requester, uint16_t vlan_id, int32_t address,
                                    bool enable, uint32_t* status);
    virtual bool SpareCheck();
    // Wipes the running options and the options file and its backup.
    virtual void Zeroize();

    // flag true: the file options; false: the running options (the ones SaveOptions
    // writes and the password change edits). Null for a null manager.
    static Options* GetOptions(SorvikStackMgr* manager, bool flag);
    // Writes the running options to the options file; true when it was written.
    static bool SaveOptions(SorvikStackMgr* manager);
    // The options package of the datagram receiver: written to the options file (*written
    // says whether it was); the stack is not reloaded.
    void OnRxOptionsPackage(Options* options, bool* written);
    // "name:version" of every FPGA image of the version list, joined with ", ".
    string GetFpgaVersions() const;
    // The packet driver's statistics reset, then the statistics answer (type 114) of the
    // counters after it; null without a driver. The caller owns the answer.
    NmsInfoRequestRspMsg* ResetEthernetStats();
    // The LAN port's statistics as an information answer (type 114, status 0, the
    // packet driver's counters with the kernel's added); null without a driver.
    NmsInfoRequestRspMsg* BuildEthernetStats();

    // Reloads the whole stack from the options file with the selected beam's groups merged
    // in (reset kind 0). False when the file cannot be loaded (the stack is unchanged) or
    // ChangeStack fails ("failed to reload stack config!!\n").
    bool RestartWithBeam();

    // The three TRANSEC controllers (any may be null), handed over by main in FIPS mode;
    // they become the key-roll manager's.
    void SetTransecCtrls(TransecCtrl* tx, TransecCtrl* rx1, TransecCtrl* rx2);
    // The TRANSEC key-roll manager ("keyroll_mgr", set up by Init).
    SorvikKeyrollMgr& GetKeyrollMgr() { return m_keyroll; }
    // The statistics timer (in the "mnc" group), reloaded with [NMS].
    StatsTimer& GetStatsTimer() { return m_stats_timer; }
    // The mesh ARP table of a remote (may be null).
    void SetMeshArp(RmtMeshArp* arp) { m_mesh_arp = arp; }
    RmtMeshArp* GetMeshArp() const { return m_mesh_arp; }

    // The clock check of a received network time against the local time (seconds): the
    // time-of-day state applies [NET_TIME_SERVICE] and may set the clock. False without a
    // time-of-day state or when the time is refused.
    virtual bool CheckSystemTime(int64_t received, int64_t local);

    // The most recently received network time (0 until one arrives or after Shutdown).
    int64_t GetLastReceivedTime() const;
    // The time-of-day state (null after Shutdown).
    TimeOfDay* GetTimeOfDay() { return m_time_of_day; }
    HeartbeatTimer* GetHeartbeat() { return m_heartbeat; }
    SorvikUdpQueryResponder& GetUdpQueryResponder() { return m_udp_query_handler; }
    // The datagram package receiver (for "package_install.sh").
    DgramPackageReceiver& GetPackageReceiver() { return m_package_receiver; }
    Timer::Group& GetMncGroup() { return m_mnc; }
    const string& GetBspVersion() const { return m_bsp_version; }
    bool IsRootTimerArmed() const;

    // RmtMeshArp::Owner: told of each mesh ARP entry the table removes; nothing to do.
    void Hook23(uint16_t) override {}

    // Console::PasswordContext.
    Options* GetPasswordOptions() override;
    bool SavePasswordOptions() override;
    // UnixControl::Reload: root's password from SECURITY os_password.
    void ReloadOsPassword(Options* options) override;

    OptionsCommandControlObj& GetOptionsControl() { return m_options_control; }
    OptionsCommandControlObj& GetExtrasControl() { return m_extras_control; }

    // The LAN side, for the console commands and tests.
    Router::Core& GetRouter() { return m_router; }
    Router::Multicast& GetMulticast() { return m_multicast; }
    Router::Layer& GetLanRouterLayer() { return m_eth0_layer; }
    Router::Layer& GetInternalRouterLayer() { return m_int0_layer; }
    Router::EthernetNetwork& GetLanNetwork() { return m_eth0_network; }
    Router::EthernetNetwork& GetInternalNetwork() { return m_int0_network; }
    Column::Ethernet& GetEthernetColumn() { return m_eth0; }
    Column::Internal& GetInternalColumn() { return m_int0; }
    RIP::Layer& GetRip() { return m_rip; }
    DeviceShim& GetLanShim() { return m_lan_shim; }
    Config::VLANInterface& GetLanAddresses() { return m_vlan_interface; }
    Config::VLANList& GetVlanList() { return m_vlan_list; }
    PacketDriver* GetPacketDriver() { return m_packet_driver; }
    // The asynchronous console commands started on this manager's timers; they end with it.
    RunningCommands& GetRunningCommands() { return m_running_commands; }
    KTunIf* GetTunnel() { return m_tunnel; }
    bool HasOwnHost() const { return m_own_host; }
    // The two turnarounds of the own-host path (tunnel -> A -> column, column -> B -> tunnel).
    QenvorFilterTrampoline& GetTurnaroundA() { return m_turnaround_a; }
    QenvorFilterTrampoline& GetTurnaroundB() { return m_turnaround_b; }
    const uint8_t* GetLanMac() const { return m_lan_mac; }
    // The FPGA image list of the version listings: (name, version) pairs.
    std::vector<std::pair<string, string>>& GetFpgaImages() { return m_fpga_images; }
    // The program's start in jiffies, read once by "uptime" (0: not known).
    unsigned long long& ProgramStartJiffies() { return m_start_jiffies; }

    // The callback of "zeroize all": the manager's Zeroize.
    CallbackBuffer* GetZeroizeCallback();

    // The process-wide LAN device name that Reload writes ("" before).
    static const char* LanDeviceName();

protected:
    // Wires the LAN side (Init step 2).
    void WireLanSide();
    // Replace the packet driver and the tunnel interface (tests pass fakes or null); the
    // manager owns them.
    void SetPacketDriver(PacketDriver* driver);
    void SetTunnel(KTunIf* tunnel);
    void SetOwnHost(bool own_host) { m_own_host = own_host; }
    UnixControl& GetUnixControl() { return m_unix_control; }
    // The datagram package receiver from [PACKAGE_RXER], [NMS] download_monitor_credentials
    // and [FIPS] require_options_signature, listening for announcements that name filter
    // ("INET;<address>;9000"); its options packages go to OnRxOptionsPackage and its reset
    // to OSLevelReset. A failure is printed ("failed to initialize multicast package
    // receiver\n") and nothing more.
    void ReloadPackageReceiver(Options* options, const char* filter);
    // OSLevelReset of this manager (the receiver's and the recovery layer's reset).
    void OnPackageReset();
    // The FPGA load of LoadFpgas with upstream_kind as the last word ("corvane_tdma",
    // "corvane_scpc"); with print_line the command line is printed at level 0 first.
    bool RunFpgaLoad(const char* upstream_kind, bool print_line);
    // The commands of the base manager (their contexts are the manager and its layers);
    // withdrawn when the manager goes.
    Console::CommandList& StackCommands() { return m_stack_commands; }

private:
    class ConsoleStatusRelay;

    // "options flash" and "options reload".
    void FlashOptions(OptionsCommandControlObj* control, Console::Session* session);
    void ReloadOptions(OptionsCommandControlObj* control, Console::Session* session);
    void FlashExtras(OptionsCommandControlObj* control, Console::Session* session);
    void ReloadExtras(OptionsCommandControlObj* control, Console::Session* session);
    void RegisterCommands();
    void SetUpExtras();
    bool InitKeyrollMgr();
    bool ReadBspVersion();
    // The LAN device the reload runs on: its name, MAC, address and netmask; false after its
    // message when it cannot be probed.
    bool ProbeLanDevice(Group* eth0);
    bool ReloadLayers(Options* options, Group* eth0);
    // False only when [SAT0_1] asks for the tunnel and it cannot be set up.
    bool ReloadOwnHost(Options* options);
    void ReloadPackageReceiver(Options* options);
    void UnwireOwnHost();
    // The "Get Ethernet Stats" provider (information request 48): the statistics answer;
    // with the request's reset flag the counters are reset after they were read.
    void OnEthernetStatsRequest(MNCCallbackParams* params);

    Timer::Group m_mnc;
    Config::VLANList m_vlan_list;
    Config::VLANInterface m_vlan_interface;
    Config::RIPInterface m_rip_interface;
    Config::StaticMcastAddr m_static_mcast;
    Router::VLANTable m_route_tables;
    Router::Core m_router;
    Router::Multicast m_multicast;
    Router::EthernetNetwork m_int0_network;
    Router::Layer m_int0_layer;
    Router::EthernetNetwork m_eth0_network;
    Router::Layer m_eth0_layer;
    Column::Internal m_int0;
    Column::Ethernet m_eth0;
    RIP::Layer m_rip;
    DeviceShim m_lan_shim;
    Config::RouteList m_routes;
    QenvorFilterTrampoline m_turnaround_a;
    QenvorFilterTrampoline m_turnaround_b;
    std::vector<std::pair<string, string>> m_fpga_images;
    UnixControl m_unix_control;
    TransecCtrl* m_transec_tx = nullptr;   // not owned
    TransecCtrl* m_transec_rx1 = nullptr;  // not owned
    TransecCtrl* m_transec_rx2 = nullptr;  // not owned
    RmtMeshArp* m_mesh_arp = nullptr;      // not owned
    SorvikKeyrollMgr m_keyroll;
    StatsTimer m_stats_timer{this};
    string m_bsp_version;
    TimeOfDay* m_time_of_day;
    HeartbeatTimer* m_heartbeat;
    RootTimer* m_root_timer;
    OptionsCommandControlObj m_options_control;
    Options m_file_options;
    FileOptions m_running;
    OptionsCommandControlObj m_extras_control;
    CallbackRef<CallbackBuffer> m_zeroize_callback;
    SorvikNmsTlsStreamServer* m_mnc_server = nullptr;  // not owned
    // The provider registered with a management server (withdrawn at destruction while
    // that server is still the manager's).
    CallbackRef<MNCCallbackFunction> m_ethernet_stats_callback;
    SorvikNmsTlsStreamServer* m_ethernet_stats_server = nullptr;  // not owned
    uint8_t m_lan_mac[6] = {};
    IpAddr m_lan_address;
    IpAddr m_lan_netmask;
    IpAddr m_lan_gateway;
    SorvikUdpQueryResponder m_udp_query_handler;
    DgramPackageReceiver m_package_receiver;
    PacketDriver* m_packet_driver = nullptr;
    KTunIf* m_tunnel = nullptr;
    bool m_own_host = false;
    bool m_wired = false;
    unsigned long long m_start_jiffies = 0;
    BoardInfo* m_board_info = nullptr;
    // Ends the commands still running (their children killed and reaped) before the timers
    // and the sessions they use can go.
    RunningCommands m_running_commands;
    // The console server's status callback, one reference held while the manager lives
    // (null without a server).
    ConsoleStatusRelay* m_console_status = nullptr;
    // Last, so that its commands leave the tree before anything they reach into goes.
    Console::CommandList m_stack_commands;
};

// The manager of the Boot modem type: the base stack manager as it is.
class BootSorvikStackMgr : public SorvikStackMgr {
public:
    using SorvikStackMgr::SorvikStackMgr;
    bool Init(Options* options) override;
    bool Reload(Options* options) override;
    bool SetupRoutes() override;
};

// The process-wide current stack manager (null when there is none), read by the reset
// dispatcher and the console commands.
SorvikStackMgr* GetCurrentStackMgr();
void SetCurrentStackMgr(SorvikStackMgr* manager);

}  // namespace Corvane
