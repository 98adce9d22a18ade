// RemoteSorvikStackMgr: the control side of the remote stack - the out-of-band layer's
// callbacks (HDLC address, network state, start of transmission), the encryption session's
// wiring and TRANSEC state, the statistics reporters, the ACM layer, the TRANSEC layer, the
// data-rate listener of the modem control and zeroize.
#include "control/RemoteSorvikStackMgr.h"

#include <cstdlib>

#include "console/Command.h"
#include "console/Session.h"
#include "crypto/RmtLockCommand.h"
#include "crypto/linkenc/EncLayerConsole.h"
#include "hw/ExtIntf.h"
#include "hw/MdmCtrl.h"
#include "hw/MobileHooks.h"
#include "hw/fpga/TxFPGADriver.h"
#include "link/FeaturesController.h"
#include "pki/CaHandler.h"
#include "pki/CredentialSets.h"
#include "runtime/Callback.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

constexpr int kProductModeDvbs2 = 2;
constexpr uint16_t kStackStartAddressMask = 0x7FFF;

void ExitProcess(int status)
{
    std::exit(status);
}

RemoteSorvikStackMgr::ExitFunction g_exit = ExitProcess;

int Dvbs2Command(void* context, Console::Session* session, int argc, char** argv)
{
    if (context && session)
        static_cast<ACMRemote*>(context)->Dvbs2Command(session, argc, argv);
    return 0;
}

int TransecLayerCommand(void* context, Console::Session* session, int argc, char** argv)
{
    if (Console::RefuseWriteBelowAdmin(session, argc, argv))
        return 0;
    if (context && session)
        static_cast<TransecLayer*>(context)->Command(session, argc - 1, argv + 1);
    return 0;
}

// The collector's timer callback: a fresh status report of the remote stack as an NRD
// datagram.
void SendRemoteStatus(SorvikStackMgr* manager, uint32_t tick)
{
    auto* remote = dynamic_cast<RemoteSorvikStackMgr*>(manager);
    if (!remote) {
        Print("Invalid Stack Manager Reference in Collect Stats\n");
        return;
    }
    remote->GetStatsCollector().SendUdpReport(manager, tick);
}

}  // namespace

void RemoteSorvikStackMgr::SetExitFunction(ExitFunction exit)
{
    g_exit = exit ? exit : ExitProcess;
}

// ---- Construction ----

void RemoteSorvikStackMgr::InitControlMembers()
{
    m_stats_collector.SetManager(&GetSatelliteColumn());
}

void RemoteSorvikStackMgr::ReleaseCaCallbacks()
{
    // The process's handler outlives the stack: withdraw what is still ours.
    CaHandler& ca = GetCaHandler();
    if (m_host_cert_callback && ca.m_host_cert_callback.Get() == m_host_cert_callback.Get())
        ca.m_host_cert_callback = nullptr;
    if (m_crl_callback && ca.m_crl_callback.Get() == m_crl_callback.Get())
        ca.m_crl_callback = nullptr;
    m_host_cert_callback = nullptr;
    m_crl_callback = nullptr;
}

void RemoteSorvikStackMgr::ReleaseModemListeners()
{
    if (m_lock_source)
        m_lock_source->SetListener(nullptr);
    m_lock_source = nullptr;
    if (m_data_rate_source)
        m_data_rate_source->SetDataRateCallback(nullptr);
    m_data_rate_source = nullptr;
}

// ---- Init steps ----

void RemoteSorvikStackMgr::InstallOobCallbacks(OOB::Remote& oob)
{
    oob.SetAddressCallback(MakeCallback(this, &RemoteSorvikStackMgr::SetHDLCAddress).Get());
    oob.SetNetworkListener(MakeCallback(this, &RemoteSorvikStackMgr::OnNetworkStateChange).Get());
    oob.SetTxStartCallback(MakeCallback(this, &RemoteSorvikStackMgr::OnTxStart).Get());
}

void RemoteSorvikStackMgr::InstallEncryptionHooks()
{
    V3EncryptionSessionController& session = GetSessionController();
    session.SetKeyConsumer(V3EncryptionSessionController::LINKENC_TX_UNICAST, &GetEncLayer());
    for (int index : {V3EncryptionSessionController::TRANSEC_MASTER_TX_NETKEY,
                      V3EncryptionSessionController::TRANSEC_MASTER_RX_NETKEY,
                      V3EncryptionSessionController::TRANSEC_MASTER_ACC_NETKEY})
        session.SetKeyConsumer(index, &GetKeyrollMgr());
    session.set_host_cert(&GetHostCert());
    session.SetCertChecker(&GetCustomerCert());
    session.on_crl(&GetCaHandler().GetCrlStore());
    // A host certificate or revocation list that changes later reaches the session at
    // once: the peer must hear the new certificate's identifier, and a revoked peer is
    // dropped without waiting for the periodic re-check.
    CaHandler& ca = GetCaHandler();
    m_host_cert_callback = MakeCallback(&session, &V3EncryptionSessionController::set_host_cert);
    m_crl_callback = MakeCallback(&session, &V3EncryptionSessionController::on_crl);
    ca.m_host_cert_callback = m_host_cert_callback;
    ca.m_crl_callback = m_crl_callback;
    session.SetTransecListener(
        MakeCallback(this, &RemoteSorvikStackMgr::OnTransecStateChange).Get());
    GetEncLayer().SetTxKeyMissingCallback(
        MakeCallback(&session, &V3EncryptionSessionController::need_open_channel));
    GetEncLayer().SetRxKeyMissingCallback(
        MakeCallback(&session, &V3EncryptionSessionController::notify_decrypt_keynotfound));
    GetSatelliteColumn().m_ipv4.SetBadPacketHook(
        MakeCallback(&session, &V3EncryptionSessionController::notify_garbage_packet).Get());
}

void RemoteSorvikStackMgr::AddOpportunisticRequesters()
{
    OpportunisticSending::Manager& manager = GetOobc();
    manager.AddRequester(&m_sl_stats);
    manager.AddRequester(&m_stats_collector);
    manager.AddRequester(&m_acm);
}

void RemoteSorvikStackMgr::InstallReporting()
{
    m_stats_collector.SetCallback(CallbackRef<StatsTimer::Callback>::Adopt(
        new GlobalCallback2<SorvikStackMgr*, uint32_t>(SendRemoteStatus)));
    // The modem control's lock notifications reach the out-of-band layer through the lock
    // relay, which stands for the layer's listener part.
    ExtIntf* ext = MdmCtrl::InstanceExtIntf();
    InstallLockRelay(ext);
    if (m_data_rate_source && m_data_rate_source != ext)
        m_data_rate_source->SetDataRateCallback(nullptr);
    if (ext)
        ext->SetDataRateCallback(MakeCallback(this, &RemoteSorvikStackMgr::OnDataRateChange).Get());
    m_data_rate_source = ext;
}

void RemoteSorvikStackMgr::InstallLockRelay(ExtIntf* ext)
{
    if (!ext || ext == m_lock_source)
        return;
    if (m_lock_source)
        m_lock_source->SetListener(nullptr);
    ext->SetListener(&m_lock_relay);
    m_lock_source = ext;
}

void RemoteSorvikStackMgr::InitAcm()
{
    m_acm_ext = MdmCtrl::InstanceExtIntf();
    if (!m_acm_ext || m_acm_ext->GetProductMode() != kProductModeDvbs2)
        return;
    m_acm.Reload(this, SorvikStackMgr::GetOptions(this, false), &m_acm_ext);
    m_acm.SetLower(&GetOobc());
    // Byte 11 of the ACM status: the antenna client's state, read at each message.
    m_acm.SetAntennaStateSource([]() -> uint8_t {
        const auto& state = GetMobilityControlHooks().antenna_state;
        return state ? state() : 0;
    });
    m_commands.Add(Console::kLevelAdmin, Dvbs2Command, &m_acm, "dvbs2",
                   "dvbs2 stats, params and debug", true);
}

void RemoteSorvikStackMgr::RegisterControlCommands(OOB::Remote& oob)
{
    m_commands.Add(Console::kLevelAdmin, RmtLockCommand, oob.GetRemoteLock(), "rmtlock",
                   kRmtLockCommandHelp, false);
    m_commands.Add(Console::kLevelAdmin, EncLayerCommand, &GetEncLayer(), "enc",
                   "Remote encryption control", true);
    m_commands.Add(Console::kLevelAdmin, V3EncryptionSessionController::Command,
                   &GetSessionController(), "encs", "Remote encryption-session control", true);
}

void RemoteSorvikStackMgr::InitSessionTimers()
{
    m_session.SetTimerGroup(&GetSatelliteColumn());
    m_mesh_debug.SetManager(&GetSatelliteColumn());
}

void RemoteSorvikStackMgr::RegisterTransecCommand()
{
    m_commands.Add(Console::kMaskAnyLevel, TransecLayerCommand, &m_transec_layer, "transec_layer",
                   "transec layer command", false);
}

// ---- Reload steps ----

bool RemoteSorvikStackMgr::ReloadSlStats(Options* options)
{
    return m_sl_stats.Reload(options->GetGroup("NMS"));
}

bool RemoteSorvikStackMgr::ReloadStatsCollector(Options* options)
{
    return m_stats_collector.Reload(options->GetGroup("NMS"));
}

void RemoteSorvikStackMgr::ReloadTransecLayer(Options* options)
{
    m_transec_layer.Reload(options->GetGroup("TRANSEC"));
    if (m_oob)
        m_oob->SetTransecLayer(IsFirmwareTransecOn() ? &m_transec_layer : nullptr);
}

// ---- Run time ----

void RemoteSorvikStackMgr::SetHDLCAddress(uint16_t address)
{
    GetSatelliteColumn().m_ll.GetStateMgr().SetHDLCAddress(address);
    m_sl_stats.SetHDLCAddress(address);
    m_stats_collector.SetHDLCAddress(address);
    GetOobc().SetHdlcAddress(address);
    GetSessionController().SetHdlcAddress(address);
    m_dfoe.SetHDLCAddress(address);
    m_acm.SetHdlcAddress(address);
    m_mesh_layer.SetHDLCAddress(address);
    m_satmac.SetOwnId(address);
    ExtIntf* ext = MdmCtrl::InstanceExtIntf();
    if (!ext)
        return;
    if (ext->GetProductMode() != kProductModeDvbs2)
        ext->SetHdlcAddress(address);
    ext->OnStackStart(address & kStackStartAddressMask);
    ext->SetKeepAliveHdlc(address);
    ext->SetTermFilter(address);
}

void RemoteSorvikStackMgr::OnNetworkStateChange(bool in_network)
{
    m_acm.SetReportingEnabled(in_network);
    if (FeaturesController* controller = m_dfoe.GetController()) {
        if (in_network)
            controller->OnRemoteAcquired();
        else
            controller->OnRemoteOutOfNetwork();
    }
    if (!in_network)
        GetSessionController().OnNetworkLost();
}

void RemoteSorvikStackMgr::OnTxStart(bool)
{
    // Enables transmission whatever the flag.
    if (TxFPGADriver* driver = GetTxDriver())
        driver->RaiseTxControl();
}

void RemoteSorvikStackMgr::OnTransecStateChange(bool up)
{
    if (m_oob)
        m_oob->SetTransecState(up);
    m_acm.SetTransecState(up);
    m_stats_collector.SetTransecUp(up);
}

void RemoteSorvikStackMgr::OnDataRateChange(uint32_t rate)
{
    GetSatelliteColumn().SetDataRate(rate);
}

ACMRemote* RemoteSorvikStackMgr::GetReloadedBlock()
{
    return IsReloaded() ? &m_acm : nullptr;
}

void RemoteSorvikStackMgr::Zeroize()
{
    SorvikStackMgr::Zeroize();
    g_exit(1);
}

void RemoteSorvikStackMgr::RunZeroize()
{
    // Virtual: the derived manager's Zeroize runs.
    Zeroize();
}

}  // namespace Corvane
