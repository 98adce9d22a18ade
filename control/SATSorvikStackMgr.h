// SATSorvikStackMgr: the stack manager of every operating mode that talks over the
// satellite. Above the FPGA drivers and shims of its base it adds the satellite side of the
// router: the "sat0" satellite column and the "int1" internal column, a router interface and
// a router network on each, RIP on the satellite interface, the DNS and DHCP servers of the
// LAN VLANs (UDP ports 53, 67 and 68 of the "int0" column), the satellite-side routes and
// the console commands of the satellite layers.
//
//   LAN -> eth0 column -> router -> "sat0" router layer -> sat0 column -> sat0-tx shim
//   sat0-rx1 shim -> sat0 column -> router -> ...
//
// Reload reads the "SAT0" groups (addresses, RIP, static multicast groups), [SAT0] forced
// and [POWER_MANAGEMENT] enable; with the own host configured it moves the own-host path
// from "int0" under "int1". SetupRoutes adds per LAN VLAN the unit's satellite address via
// "int1" and the satellite subnet via "sat0", then the tunnel's host route via "int1".
//
// Never made on its own: the remote stack managers derive from it (constructor flags: the
// TDMA remote true, true; the SCPC remote true, false). Event-loop thread only.
#pragma once

#include <cstdint>

#include "console/Command.h"
#include "control/FPGASorvikStackMgr.h"
#include "control/SatelliteColumn.h"
#include "messages/MnC_Handler_API.h"
#include "net/DNSMux.h"
#include "net/DhcpConsole.h"
#include "net/Dhcpmux.h"
#include "runtime/String.h"

namespace Corvane {

class SorvikNmsTlsStreamServer;
struct MNCCallbackParams;

class SATSorvikStackMgr : public FPGASorvikStackMgr, public DhcpConsoleHost {
public:
    SATSorvikStackMgr(bool per_vr, bool tdma_distributors, TimeKeeper* keeper = nullptr);
    // The RIP timer stops, then the members go in reverse order.
    ~SATSorvikStackMgr() override;

    bool Init(Options* options) override;
    bool Reload(Options* options) override;
    bool SetupRoutes() override;
    // The state of the "sat0" column's link layer (LLState::Id: 2 established and 4
    // pass-through are in the network).
    int GetSatelliteStatus() override;
    // Message type 113 under key 2 with a handler that does nothing; true. The registration
    // is taken out of the server again when the manager goes while the server is still its
    // management server (GetMncServer).
    virtual bool RegisterSatMncCallbacks(SorvikNmsTlsStreamServer* server);

    // The DHCP multiplexer ("dhcp" finds it here) and the power-management layer.
    Dhcpmux* GetBlockA() { return &m_dhcp; }
    PowerMgmt* GetBlockB() { return &m_sat0.m_power_mgmt; }

    // DhcpConsoleHost.
    Dhcpmux* GetDhcpmux() override { return &m_dhcp; }
    Options* GetCurrentOptions() override { return GetOptions(this, false); }

    // The power-management layer's power-save notification: sets the "sat0" interface's
    // forced flag while [SAT0] forced is not given.
    void OnPowerSave(bool on);
    // The message-113 handler, which does nothing.
    void OnSatMncMessage(MNCCallbackParams* params);

    Column::Satellite& GetSatelliteColumn() { return m_sat0; }
    Column::Internal& GetInternal1Column() { return m_int1; }
    Router::Layer& GetSatelliteRouterLayer() { return m_sat0_layer; }
    Router::Layer& GetInternal1RouterLayer() { return m_int1_layer; }
    Config::VLANInterface& GetSatelliteAddresses() { return m_sat_interface; }
    DNSMux& GetDnsMux() { return m_dns; }
    bool IsDvbs2() const { return m_dvbs2; }
    int GetForcedSetting() const { return m_forced; }

    // "qos" (context: the satellite column).
    static int QosCommand(void* context, Console::Session* session, int argc, char** argv);

private:
    void WireSatelliteSide();
    void RegisterSatelliteCommands();
    void MoveOwnHostToInt1();

    int m_forced = -1;
    bool m_dvbs2 = false;
    Config::VLANInterface m_sat_interface;
    Config::RIPInterface m_sat_rip;
    Config::StaticMcastAddr m_sat_mcast;
    Router::EthernetNetwork m_int1_network;
    Router::Layer m_int1_layer;
    Router::SatelliteNetwork m_sat0_network;
    Router::Layer m_sat0_layer;
    Column::Internal m_int1;
    Column::Satellite m_sat0;
    RIP::Layer m_sat_rip_layer;
    Dhcpmux m_dhcp;
    DNSMux m_dns;
    bool m_per_vr;
    string m_package_filter;
    bool m_wired_satellite = false;
    // Last, so that its commands leave the tree before the layers they reach into go.
    Console::CommandList m_satellite_commands;
    // The message-113 registration and the server that holds it.
    CallbackRef<MNCCallbackFunction> m_sat_mnc_callback;
    SorvikNmsTlsStreamServer* m_sat_mnc_server = nullptr;
};

}  // namespace Corvane
