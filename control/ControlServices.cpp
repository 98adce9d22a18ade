/*
 * Carries out program control's start-up, reload and shutdown requests by passing them to the
 * subsystems, mostly one call per operation. Many operations test for null, because callers hand
 * back whatever pointer a create operation gave them, but null means success in some and failure
 * in others. Services() chooses the object that answers: the one installed through SetServices,
 * else a static base object. Apart from that installed pointer this code keeps no state; the CA
 * handler, the report senders and the event loop are process-wide objects reached through their
 * own accessors.
 */
#include "control/ControlServices.h"

#include <new>
#include <sys/stat.h>

#include "config/BoardIdentity.h"
#include "config/Options.h"
#include "control/RecoverySorvikStackMgr.h"
#include "control/SATSorvikStackMgr.h"
#include "control/ScpcRemoteSorvikStackMgr.h"
#include "control/TdmaRemoteSorvikStackMgr.h"
#include "control/SorvikStackMgr.h"
#include "mgmt/SorvikNmsTlsStreamServer.h"
#include "control/ProgramMncAccess.h"
#include "control/ProgramTraySender.h"
#include "control/StartupVerifier.h"
#include "hw/ExtIntf.h"
#include "hw/Leds.h"
#include "hw/MdmCtrl.h"
#include "hw/TransecCtrlHw.h"
#include "hw/burst/ModemFactories.h"
#include "hw/fpga/PacketDriver.h"
#include "crypto/SelfTests.h"
#include "crypto/core/FipsMode.h"
#include "crypto/FipsStatus.h"
#include "crypto/core/Rng.h"
#include "mgmt/ConsoleEventSink.h"
#include "mgmt/TlsCommon.h"
#include "net/core/RmtMeshArp.h"
#include "pki/CaHandler.h"
#include "pki/CredentialSets.h"
#include "pki/console/X509Command.h"
#include "mgmt/report/NmsReport.h"
#include "mgmt/report/NrdReport.h"
#include "qos/NrdReportHook.h"
#include "runtime/EventLoop.h"
#include "runtime/Print.h"
#include "runtime/SystemRoot.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

// Not owned. The installed object must stay alive until SetServices replaces it, since Services()
// hands it out by reference.
ControlServices* s_installed = nullptr;

}  // namespace

ControlServices::~ControlServices() = default;

bool ControlServices::EnterFipsRngMode(string& error)
{
    // The leading :: selects the free function of the same name. Unqualified, the name would find
    // this method and call itself without end; the same holds for the other forwarding methods
    // here.
    return ::Corvane::EnterFipsRngMode(error);
}

void ControlServices::SetRngFailureCallback(void (*callback)())
{
    ::Corvane::SetRngFailureCallback(callback);
}

bool ControlServices::RunFipsSelfTests(Writable* out)
{
    return ::Corvane::RunFipsSelfTests(out);
}

void ControlServices::LoadFipsModeOption(Options* options)
{
    ::Corvane::LoadFipsModeOption(options);
}

void ControlServices::EnterFipsErrorState(const char* reason)
{
    ::Corvane::EnterFipsErrorState(reason);
}

string ControlServices::GetFipsErrorText()
{
    return ::Corvane::GetFipsErrorText();
}

bool ControlServices::KeyrollCheckpointExists(const char* path)
{
    struct stat info;
    // An empty file counts as no checkpoint, and so do a directory and a path that stat cannot
    // reach. A symbolic link to a non-empty regular file counts as one, because stat follows
    // links.
    return stat(SystemPath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

bool ControlServices::RunStartupVerifier(bool trace, string& error)
{
    TraceWritable trace_writer;
    TraceWritableNull silent;
    StartupVerifier verifier;
    // The checks run either way; trace only decides where their output goes. The cast gives both
    // branches the common type Writable*, which two different writer classes would not otherwise
    // have.
    bool ok = verifier.Run(trace ? static_cast<Writable*>(&trace_writer) : &silent);
    // The text is fetched after a successful run as well, so the caller's earlier content of error
    // is replaced in both cases.
    error = verifier.GetError();
    return ok;
}

void ControlServices::CreateLedObject()
{
    Corvane::CreateLedObject();
}

void ControlServices::LedSetState(int led, int state)
{
    Corvane::LedSetState(led, state);
}

MdmCtrl* ControlServices::CreateModemControl(ModemFamily family, Options* options)
{
    switch (family) {
    case ModemFamily::Zenta:
        return CreateZentaMdmCtrl(options);
    case ModemFamily::Pellam:
        return CreatePellamMdmCtrl(options);
    case ModemFamily::Ostro:
        return CreateOstroMdmCtrl(options);
    }
    // Reached only with a value outside the enumeration. Leaving out a default case lets the
    // compiler warn when a new family is not handled above.
    return nullptr;
}

bool ControlServices::InitModemControl(MdmCtrl* modem)
{
    // A null modem is a failure here, whereas InitTransecCtrl and RunFirmwareKat accept a null
    // controller.
    return modem && modem->Init();
}

int ControlServices::ReloadModemControl(MdmCtrl* modem, Options* options)
{
    return modem ? modem->Reload(options) : kModemReloadFailed;
}

void ControlServices::RunMainLoop()
{
    MainEventLoop()->Run();
}

// Unlike SetModemStackMgr, this also gives the manager to the modem's ExtIntf when there is one.
// The two setters are therefore not interchangeable.
void ControlServices::SetModemManager(MdmCtrl* modem, SorvikStackMgr* manager)
{
    if (!modem)
        return;
    modem->SetStackMgr(manager);
    if (ExtIntf* ext = modem->GetExtIntf())
        ext->SetManager(manager);
}

void ControlServices::SetModemStackMgr(MdmCtrl* modem, SorvikStackMgr* manager)
{
    if (modem)
        modem->SetStackMgr(manager);
}

void ControlServices::ModemRxOn(MdmCtrl* modem)
{
    // The pointer is null when either the modem or its ExtIntf is absent; the request is then
    // dropped and the caller is not told. ModemTxOn and ModemTxOff work the same way.
    if (ExtIntf* ext = modem ? modem->GetExtIntf() : nullptr)
        ext->RxOn();
}

void ControlServices::ModemTxOn(MdmCtrl* modem)
{
    if (ExtIntf* ext = modem ? modem->GetExtIntf() : nullptr)
        ext->TxOn();
}

void ControlServices::ModemTxOff(MdmCtrl* modem)
{
    if (ExtIntf* ext = modem ? modem->GetExtIntf() : nullptr)
        ext->TxOff();
}

void ControlServices::ReleaseModemControl(MdmCtrl* modem)
{
    // Release rather than delete, since this gives up one reference. The caller should not use its
    // pointer afterwards.
    if (modem)
        modem->Release();
}

SorvikStackMgr* ControlServices::CreateRemoteStackMgr(RemoteStackKind kind)
{
    switch (kind) {
    case RemoteStackKind::TdmaRemote:
        // The nothrow form turns a failed allocation into null, which callers must check, instead
        // of an exception.
        return new (std::nothrow) TdmaRemoteSorvikStackMgr();
    case RemoteStackKind::ScpcRemote:
        return new (std::nothrow) ScpcRemoteSorvikStackMgr();
    case RemoteStackKind::RemoteRecovery:
        return new (std::nothrow) RemoteRecoverySorvikStackMgr();
    }
    return nullptr;
}

RmtMeshArp* ControlServices::CreateMeshArp(SorvikStackMgr* manager)
{
    // The table takes the manager both in its constructor and through SetManager, so none is made
    // without one.
    if (!manager)
        return nullptr;
    RmtMeshArp* arp = new (std::nothrow) RmtMeshArp(manager);
    if (arp)
        arp->SetManager(manager);
    return arp;
}

void ControlServices::DeleteMeshArp(RmtMeshArp* arp)
{
    delete arp;
}

bool ControlServices::CreateTransecCtrl(TransecChannel channel, MdmCtrl* modem, TransecCtrl** out)
{
    switch (channel) {
    case TransecChannel::Tx:
        *out = CreateTransecCtrlTx(modem);
        break;
    case TransecChannel::Rx1:
        *out = CreateTransecCtrlRx(modem);
        break;
    case TransecChannel::Rx2:
        *out = CreateTransecCtrlRx2(modem);
        break;
    }
    // No controller (no modem control to reach the cipher blocks) is a failure: its
    // known-answer test could not run.
    return *out != nullptr;
}

bool ControlServices::InitTransecCtrl(TransecCtrl* control)
{
    // Null passes because CreateTransecCtrl has already reported the missing controller as a
    // failure.
    return !control || control->Init();
}

bool ControlServices::RunFirmwareKat(TransecCtrl* control, string& error)
{
    // With a null controller error is left untouched.
    return !control || control->RunFirmwareKat(error);
}

void ControlServices::DeleteTransecCtrl(TransecCtrl* control)
{
    delete control;
}

bool ControlServices::InitNrdReport(const char* address, int port)
{
    // The quality-of-service reporters send their last-resort reports through it.
    QoS::SetNrdReportSender(&NrdReport::Send);
    // The sender installed above stays in place even when this fails.
    return GetNrdReport().init(address, port);
}

void ControlServices::HookEventPrint()
{
    InstallNmsEventHooks();
    InstallConsoleEventSink();
}

void ControlServices::CloseReportSockets()
{
    GetNmsReport().ClearClients();
    GetNmsReport().CloseSocket();
    GetNrdReport().ClearClients();
    GetNrdReport().CloseSocket();
}

MultiSendMessage* ControlServices::GetTraySender(SorvikNmsTlsStreamServer* server)
{
    // Only a ProgramTraySender holds the datagram sender wanted here. A tray sender of another
    // type gives null, just as a missing server or a missing tray sender does.
    ProgramTraySender* tray =
        server ? dynamic_cast<ProgramTraySender*>(server->GetTraySender()) : nullptr;
    return tray ? &tray->Sender() : nullptr;
}

bool ControlServices::CreateTlsMncServer(int port, SorvikStackMgr* manager,
                                         SorvikNmsTlsStreamServer** out)
{
    // The access hooks and the tray sender maker are installed before the server is constructed,
    // so they are in place for anything it does from its constructor on. They stay installed if
    // the allocation fails.
    InstallProgramMncAccess();
    SetMncTraySenderMaker(&MakeProgramTraySender);
    *out = new (std::nothrow) SorvikNmsTlsStreamServer(port, manager, manager);
    return *out != nullptr;
}

bool ControlServices::ReloadTlsMncServer(SorvikNmsTlsStreamServer* server, Options* options)
{
    return !server || server->Reload(options);
}

bool ControlServices::RegisterMncCallbacks(SorvikNmsTlsStreamServer* server,
                                           SorvikStackMgr* manager)
{
    // With no manager there is nothing to register, which counts as success.
    if (!manager)
        return true;
    // A refusal ends the registration, so the satellite provider is not tried after it.
    if (!manager->RegisterEthernetStatsProvider(server))
        return false;
    // The satellite-side managers add their own provider (message 113, key 2).
    auto* satellite = dynamic_cast<SATSorvikStackMgr*>(manager);
    // A manager that is not satellite-side casts to null and succeeds with the Ethernet provider
    // alone.
    return !satellite || satellite->RegisterSatMncCallbacks(server);
}

void ControlServices::AttachTlsMncServer(SorvikNmsTlsStreamServer* server, SorvikStackMgr* manager)
{
    if (!server)
        return;
    // The qualified name picks the SetManager of the Timer::Group base.
    server->Timer::Group::SetManager(manager);
    server->RegisterConsoleCommand();
}

// The CA handler's stream is cleared only if it is this server, so another server set in the
// meantime stays connected. The comparison has to come before the delete, while the pointer is
// still valid.
void ControlServices::DeleteTlsMncServer(SorvikNmsTlsStreamServer* server)
{
    // The CA handler's deferred answers never reach a deleted server.
    if (server && GetCaHandler().GetStream() == server)
        GetCaHandler().SetStream(nullptr);
    delete server;
}

void ControlServices::SetCaHandlerServer(SorvikNmsTlsStreamServer* server)
{
    GetCaHandler().SetStream(server);
}

bool ControlServices::SyncLanInterface(UnixControl* control, Options* options)
{
    // The control must not be null; unlike the modem and server operations, this one does not test
    // it.
    return control->SyncEth0(options);
}

bool ControlServices::ProbeLanHardware(const char* name, uint8_t mac[6])
{
    return ProbeHardware(name, mac);
}

bool ControlServices::ProbeLanAddress(const char* name, uint32_t* address, uint32_t* netmask)
{
    return GetInterfaceAddress(name, address, netmask);
}

bool ControlServices::ConfigureLanDriver(PacketDriver* driver, const Group* port,
                                         const uint8_t* mac)
{
    return driver->Configure(port, mac);
}

// The order matters: the directory is set first because the local credentials and the three
// certificates are loaded from it, and the TLS context comes last, built from the key and
// certificate stores there. The manager argument is not used.
bool ControlServices::InitStackCredentials(SorvikStackMgr*)
{
    CaHandler& handler = GetCaHandler();
    handler.SetDirectory(CaCertDirectory().c_str());
    // On failure nothing further is loaded and the X509 command is not registered.
    if (!handler.InitLocalCredentials(nullptr, nullptr)) {
        Print("Failed to init CA handler\n");
        return false;
    }
    const char* directory = handler.GetDirectory().Text();
    // The outcome of these three loads is not examined; start-up goes on to the TLS context either
    // way.
    GetHostCert().LoadFromDisk(directory);
    GetCustomerCert().LoadFromDisk(directory);
    GetCorporateCert().LoadFromDisk(directory);
    // The CA handler lives as long as the process: the command may stay.
    RegisterX509Command(&handler);

    string key = string::Format("%s/%s", directory, kLocalKeyStore);
    string cert = string::Format("%s/%s", directory, kLocalCertStore);
    string error;
    // A failure here returns false but undoes nothing: the loaded certificates and the registered
    // command remain.
    if (!TlsCommon::CreateContext(key.Text(), cert.Text(), error)) {
        Print("Fail to init SSL ctx: %s\n", error.Text());
        return false;
    }
    return true;
}

int ControlServices::ShowFipsStatus(void* context, Console::Session* session, int argc, char** argv)
{
    return ::Corvane::ShowFipsStatus(context, session, argc, argv);
}

ControlServices& Services()
{
    // Built on the first call, even if an installed object answers that call.
    static ControlServices base;
    return s_installed ? *s_installed : base;
}

ControlServices* SetServices(ControlServices* services)
{
    // The old pointer is returned so that a caller can put it back. With the base in force,
    // SetServices(&fake) returns null, and passing that null later restores the base and returns
    // &fake.
    ControlServices* old = s_installed;
    s_installed = services;
    return old;
}

}  // namespace Corvane
