// RemoteSorvikStackMgr: the remote's reloads, its LAN control and the out-of-band seam.
#include "control/RemoteSorvikStackMgr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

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
#include "hw/ExtIntf.h"
#include "hw/MdmCtrl.h"
#include "runtime/Print.h"
#include "switch/PortCtrl.h"
#include "switch/SwitchCtrl.h"

namespace Corvane {

namespace {

constexpr char kDefaultLanInterface[] = "ixp0";
constexpr uint32_t kMaskAdmin = Console::kLevelAdmin;

ExtIntf* ModemInterface()
{
    MdmCtrl* modem = MdmCtrl::Instance();
    return modem ? modem->GetExtIntf() : nullptr;
}

}  // namespace

RemoteSorvikStackMgr::RemoteSorvikStackMgr(bool per_vr, bool tdma_distributors,
                                           TimeKeeper* keeper)
    : SATSorvikStackMgr(per_vr, tdma_distributors, keeper),
      m_keeper(keeper),
      m_dfoe(false, GetDeviceDIDNumber()),
      m_external_device(&GetLanRouterLayer(), &GetInternalColumn().icmp),
      m_dfoe_rx_only("DFOE Rx-Only", GetDeviceDIDNumber())
{
    // The satellite interface comes up when the remote joins the network.
    GetSatelliteRouterLayer().SetUp(false);
    m_external_device.SetTimerManager(this);
    m_dfoe.SetTimerGroup(&GetSatelliteColumn());
}

RemoteSorvikStackMgr::~RemoteSorvikStackMgr()
{
    if (m_lock_source)
        m_lock_source->SetListener(nullptr);
    m_switch_control.reset();
    m_dfoe_rx_only.SetFilter(nullptr);
    m_mcast_fp.reset();
    if (m_oob) {
        for (DeviceShim* shim : {static_cast<DeviceShim*>(&GetTxShim()),
                                 static_cast<DeviceShim*>(&GetRx1Shim()),
                                 static_cast<DeviceShim*>(&GetRx2Shim()),
                                 static_cast<DeviceShim*>(&GetBtpRxShim())})
            if (shim->GetUpper() == m_oob.get())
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
    if (!oob.Init())
        return false;
    // Until the link part of the stack stands between them, the layer hands its traffic
    // straight to the satellite column.
    oob.SetUpper(GetRx1Shim().GetUpper());
    oob.SetLower(&GetTxShim());
    GetTxShim().SetUpper(&oob);
    GetRx1Shim().SetUpper(&oob);
    GetRx2Shim().SetUpper(&oob);
    GetBtpRxShim().SetUpper(&oob);
    oob.AddConsoleCommands();
    Console::AddCommand(kMaskAdmin, FakeAcqCommand, &oob, "fake_acq", "Fake ACQ control", true);
    Console::AddCommand(kMaskAdmin, RmtStatCommand, this, "rmtstat",
                        "Toggle printing Remote Status messages", true);
    Console::AddCommand(kMaskAdmin | Console::kFipsErrorStateBit, PhyCommand, this, "phy",
                        "read PHY status register", true);
    GetUdpQueryResponder().SetTimeMessagesAccepted(false);
    return true;
}

void RemoteSorvikStackMgr::Start()
{
    m_link_monitor.StartStatusThread();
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
    unsigned mesh = 0;
    GetOptionUInt(options->GetGroup("OPTIONS_FILE"), "is_mesh", &mesh, 0);
    m_mesh = mesh;

    if (!SATSorvikStackMgr::Reload(options))
        return false;

    ReplaceMulticastFP(options);
    ExtIntf* ext = ModemInterface();
    if (ext && ext != m_lock_source) {
        if (m_lock_source)
            m_lock_source->SetListener(nullptr);
        ext->SetListener(&m_lock_relay);
        m_lock_source = ext;
    }
    m_frame_length = ext ? ext->GetFrameLengthMs() : kDefaultFrameLengthMs;
    SetPullLimit(PullLimit(m_burst_payload));
    RebindDemandScheduler();
    m_reloaded = true;
    if (m_oob && !m_oob->Reload(options, InrouteReloadSize(m_burst_payload, burst.turbo))) {
        PrintLevel(0, "Unable to reload layers\n");
        return false;
    }
    ReloadLanControl(options);
    if (options->GetGroup("EXTERNAL_DEVICES") && !m_external_device.Reload(options)) {
        PrintLevel(0, "Unable to Reload External Device Options\n");
        return false;
    }
    return true;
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
    return true;
}

void RemoteSorvikStackMgr::ReplaceMulticastFP(Options* options)
{
    // The old device leaves the receive-only handler first; its own destructor takes it
    // off the options source it was registered with.
    m_dfoe_rx_only.SetFilter(nullptr);
    m_mcast_fp.reset();
    m_mcast_fp = std::make_unique<MulticastFP>(this, ModemInterface());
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

}  // namespace Corvane
