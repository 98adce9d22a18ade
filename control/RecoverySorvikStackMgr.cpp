#include "control/RecoverySorvikStackMgr.h"

#include "config/BoardIdentity.h"
#include "config/Options.h"
#include "config/PVDID.h"
#include "console/BuiltinCommands.h"
#include "console/Command.h"
#include "console/Session.h"
#include "control/ControlServices.h"
#include "control/Heartbeat.h"
#include "control/StackCommands.h"
#include "hw/BoardCtrl.h"
#include "hw/ExtIntf.h"
#include "hw/MdmCtrl.h"
#include "hw/fpga/RxFPGADriver.h"
#include "messages/MssgBuf.h"
#include "oob/layer/ACMRemote.h"
#include "oob/tables/InrouteCoding.h"
#include "runtime/EventLoop.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

constexpr uint32_t kShimHeadroom = 64;
constexpr uint32_t kShimQueueLimit = 128;
// The receive buffers' alignment and header length.
constexpr uint32_t kRxAlignment = 16;
constexpr uint32_t kRxHeaderLength = 6;
// The VLAN layer's parameter "mode": a 2-byte VLAN id in front of the IPv4 packet.
constexpr long kVlanModeTwoByteId = 1;
constexpr uint32_t kLinkPrefixBytes = 4;
const char kRecoveryLayerName[] = "RecoveryLayer";
const char kPackageFilterFormat[] = "INET;%s;9000";

int FpgaCommand(void* context, Console::Session* session, int argc, char** argv)
{
    FPGADriver::ConsoleCommand(static_cast<FPGADriver*>(context), *session, argc, argv);
    return 0;
}

int Dvbs2Command(void* context, Console::Session* session, int argc, char** argv)
{
    static_cast<ACMRemote*>(context)->Dvbs2Command(session, argc, argv);
    return 0;
}

}  // namespace

// ---- RecoverySorvikStackMgr --------------------------------------------------------------

bool RecoverySorvikStackMgr::InitRecovery(Options* options, bool, SorvikNmsTlsStreamServer*)
{
    using namespace Console;
    // "tlev" changes the process's trace level: administrators, as everywhere else.
    StackCommands().Add(kMaskAdmin, TraceLevelCommand, nullptr, "tlev", "Trace control", false);
    StackCommands().Add(kMaskAnyLevelAlways, EventLoopCommand, MainEventLoop(), "eloop",
                        "Display Event loop status", false);
    StackCommands().Add(kMaskAdmin, PackageReceiverCommand, this, "dgm_pkg_rx",
                        "Datagram Package Download Receiver control", false);
    StackCommands().Add(kMaskAnyLevelAlways, DidCommand, nullptr, "DID",
                        "Show modem identification number", false);
    StackCommands().Add(kSerialNumberMask, SerialNumberCommand, nullptr, "sn", kSerialNumberHelp,
                        false);
    StackCommands().Add(kMaskAnyLevelAlways, LanInfoCommand, options, "laninfo", kLanInfoHelp,
                        false);
    if (HeartbeatTimer* heartbeat = GetHeartbeat()) {
        heartbeat->Enable();
        heartbeat->Reload(nullptr);
    }
    return true;
}

bool RecoverySorvikStackMgr::InitMncServer()
{
    if (!Services().InitStackCredentials(this)) {
        Print("Failed to init CA handler\n");
        return false;
    }
    return true;
}

// ---- SatRecoverySorvikStackMgr::RecoveryLayer -----------------------------------------------

SatRecoverySorvikStackMgr::RecoveryLayer::RecoveryLayer() : Protocol(string(kRecoveryLayerName)) {}

bool SatRecoverySorvikStackMgr::RecoveryLayer::PushUp(MssgBuf* buf)
{
    if (buf->m_length <= kLinkPrefixBytes) {
        PrintLevel(0, "RecoveryLayer::PushUp: Dropping packet too small\n");
        MssgBuf::Release(buf, kRecoveryLayerName);
        return true;
    }
    buf->m_offset += kLinkPrefixBytes;
    buf->m_length -= kLinkPrefixBytes;
    if (!m_upper || !m_upper->PushUp(buf))
        MssgBuf::Release(buf, kRecoveryLayerName);
    return true;
}

// ---- SatRecoverySorvikStackMgr ------------------------------------------------------------

SatRecoverySorvikStackMgr::SatRecoverySorvikStackMgr(TimeKeeper* keeper)
    : RecoverySorvikStackMgr(keeper), m_vlan(&m_recovery_interface),
      m_rx_shim("sat0-rx1", kShimHeadroom, kShimQueueLimit)
{}

SatRecoverySorvikStackMgr::~SatRecoverySorvikStackMgr()
{
    delete m_acm;
    m_acm = nullptr;
    if (m_rx_driver) {
        m_rx_shim.Devices::Interface::SetDriver(nullptr);
        m_rx_shim.SetDriver(static_cast<Devices::RxControl*>(nullptr));
        delete m_rx_driver;
        m_rx_driver = nullptr;
    }
    m_oob.Deactivate();
    m_oob.SetManager(nullptr);
    m_recovery.SetUpper(nullptr);
}

RxFPGADriver* SatRecoverySorvikStackMgr::MakeRxDriver()
{
    return new RxFPGADriver();
}

bool SatRecoverySorvikStackMgr::InitRecovery(Options* options, bool load_fpga,
                                             SorvikNmsTlsStreamServer* server)
{
    RecoverySorvikStackMgr::InitRecovery(options, load_fpga, server);
    if (!InitStack(options, load_fpga))
        PrintLevel(0, "SatRecoverySorvikStackMgr::faied to InitStack()\n");
    if (!InitMncServer())
        PrintLevel(0, "SatRecoverySorvikStackMgr::InitMncServer failed\n");
    return true;
}

bool SatRecoverySorvikStackMgr::InitStack(Options* options, bool load_fpga)
{
    using namespace Console;
    if (!LoadBoardIdentity()) {
        Print("Failed to get board-info\n");
        return false;
    }
    SetDeviceDID(PVDID(GetSerialNumber(), GetModelNumber()));
    Options* running = GetOptions(this, false);
    if (options != running)
        running->Assign(*options);
    if (load_fpga && !PrepareFpgas()) {
        PrintLevel(0, "LoadFPGAImage fail, return\n");
        return false;
    }

    if (!m_rx_driver) {
        m_rx_driver = MakeRxDriver();
        m_rx_driver->SetInterface(&m_rx_shim);
        m_rx_shim.Devices::Interface::SetDriver(m_rx_driver);
        m_rx_shim.SetDriver(static_cast<Devices::RxControl*>(m_rx_driver));
        m_rx_driver->SetRxAlignment(kRxAlignment, kRxHeaderLength);
        StackCommands().Add(kMaskAdmin, FpgaCommand, static_cast<FPGADriver*>(m_rx_driver), "fpga",
                            "FPGA Rx1 Driver", true);
    }

    // DVB-S2: the ACM reporting keeps the receiver's SNR averages (there is no transmit path
    // for its reports).
    m_acm_ext = MdmCtrl::InstanceExtIntf();
    if (m_acm_ext && m_acm_ext->GetProductMode() == kProductModeDvbs2 && !m_acm) {
        m_acm = new ACMRemote(nullptr);
        m_acm->Reload(this, running, &m_acm_ext);
        StackCommands().Add(kMaskAdmin, Dvbs2Command, m_acm, "dvbs2",
                            "dvbs2 stats, params and debug", false);
    }

    StackCommands().Add(kMaskAnyLevel, OOB::RecoveryOOB::RemoteStateHandler, &m_oob, "remotestate",
                        "Displays the current remote state", false);
    StackCommands().Add(kMaskAnyLevel, OOB::RecoveryOOB::OobHandler, &m_oob, "oob", "OOB control",
                        false);
    StackCommands().Add(kMaskAnyLevel, KtunCommand, this, "ktun", "Kernel Tunnel Command", false);

    WireReceivePath();
    m_oob.Start(this);
    m_oob.SetStackMgr(this);
    m_oob.SetResetCallback(MakeCallback(this, &SatRecoverySorvikStackMgr::OnPackageReset));
    return true;
}

void SatRecoverySorvikStackMgr::WireReceivePath()
{
    m_rx_shim.SetUpper(&m_oob);
    m_oob.SetControlHandler(&m_link_multicast);
    m_link_multicast.SetUpper(&m_vlan);
    m_vlan.GetParams().SetValue("mode", ParamValue::Integer(kVlanModeTwoByteId));
    m_vlan.SetUpper(&m_recovery);
    m_recovery.SetUpper(GetTunnel());
}

int SatRecoverySorvikStackMgr::KtunCommand(void* context, Console::Session* session, int argc,
                                           char** argv)
{
    auto* manager = static_cast<SatRecoverySorvikStackMgr*>(context);
    if (KTunIf* tunnel = manager->GetTunnel())
        tunnel->Command(session, argc - 1, argv + 1);
    return 0;
}

bool SatRecoverySorvikStackMgr::ChangeStack(Options* options, Options* file_options)
{
    Options* running = GetOptions(this, false);
    if (options != running)
        running->Assign(*options);
    Options* file = GetOptions(this, true);
    if (file_options != file)
        file->Assign(*file_options);

    if (!GetUnixControl().SyncEth0(options)) {
        PrintLevel(0, "Unable to sync to o/s\n");
        return false;
    }

    SetOwnHost(false);
    m_package_filter = string();
    if (Group* own_host = options->GetGroup("SAT0_1")) {
        KTunIf* tunnel = GetTunnel();
        if (!tunnel || !tunnel->Reload(own_host))
            PrintLevel(0, "Unable to setup ktup\n");
        SetOwnHost(true);
        const char* address = GetOptionString(own_host, "address", "");
        m_package_filter.AppendFormat(kPackageFilterFormat, address ? address : "");
    }
    GetUnixControl().SyncDefaultRoute(options);

    // The datagram package receiver listens for announcements naming the own host's
    // satellite address. Without [SAT0_1] there is no such address: the receiver is left
    // without one (its reload below fails and says so) and the stack stays up for the
    // console and the management server.
    if (m_package_filter.Length() &&
        !GetPackageReceiver().SetFilterAddress(m_package_filter.Text(),
                                               static_cast<int32_t>(GetDeviceDIDNumber()))) {
        PrintLevel(0, "Fail to set multicast package receiver target to satellite address\n");
        return false;
    }
    ReloadPackageReceiver(options, m_package_filter.Text());

    if (!m_rx_driver || !m_rx_driver->Configure(options->GetGroup("RX1"))) {
        PrintLevel(0, "Unable to reload layers (rx1)\n");
        return false;
    }

    m_block_size = kDefaultBlockSize;
    if (ExtIntf* ext = MdmCtrl::InstanceExtIntf()) {
        m_block_size = ext->GetFrameLengthMs();
        ext->SetListener(&m_oob);
    }
    unsigned long code = 0;
    GetOptionULong(options->GetGroup("MODEM_PARAMETERS"), "tx_fecrate", &code, 0);
    uint32_t usable = 0;
    GetInrouteBurstPayload(options, static_cast<uint32_t>(code), &usable, nullptr, nullptr,
                           nullptr);
    m_oob.SetPayloadSize(usable);
    m_oob.SetBlockSize(m_block_size);
    return true;
}

bool RemoteRecoverySorvikStackMgr::PrepareFpgas()
{
    return LoadFpgas();
}

}  // namespace Corvane
