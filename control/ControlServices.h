// ControlServices: what program control asks of the subsystems below it while it starts,
// enters its error and recovery states and shuts down - the random generator and the FIPS
// state, the self-tests, the LEDs, the modem control, the TRANSEC controllers, the mesh ARP
// table, the management servers and the stack managers of the remote modes. main and the
// error and recovery entries call these operations and nothing else of those subsystems, so
// that each subsystem plugs its own operations in here and tests can drive every start-up
// path with a fake.
//
// The base class is the unit without those subsystems, apart from the event and NRD
// report senders and the management TLS server, which are the real ones (the server is
// made, reloaded - listening -, attached and deleted for real) and the TRANSEC controllers
// of the board. Where start-up would end the process on a failure (random generator,
// modem-control Init) it succeeds and yields no object; elsewhere it answers as a missing
// subsystem does (no modem control, no remote stack manager, no credentials), which leads
// start-up into the recovery or error state. The random generator, the FIPS flags and the
// error text are the crypto subsystem's own (crypto/Rng.h, crypto/FipsMode.h).
//
// The objects are opaque here: callers keep the pointers they are given (null included) and
// hand them back; nothing here dereferences one it did not make. Everything runs on the
// event-loop thread.
#pragma once

#include <cstdint>

#include "console/Command.h"
#include "runtime/String.h"

namespace Corvane {

class MdmCtrl;                   // the modem control of the board family
class MultiSendMessage;          // a datagram report sender
class TransecCtrl;               // one TRANSEC controller of the FPGA ciphers
class RmtMeshArp;                // the mesh ARP table of a remote
class SorvikNmsTlsStreamServer;  // the management TLS stream server
class Group;
class Options;
class PacketDriver;
class SorvikStackMgr;
class UnixControl;
class Writable;

// The modem-control families that the operating-mode selection creates.
enum class ModemFamily { Zenta, Pellam, Ostro };
// The stack managers of the remote modes.
enum class RemoteStackKind { TdmaRemote, ScpcRemote, RemoteRecovery };
// The three TRANSEC controllers.
enum class TransecChannel { Tx, Rx1, Rx2 };

// The board's status LED and the two states start-up gives it.
constexpr int kStatusLed = 2;
enum LedState { kLedNormal = 1, kLedFailure = 2 };

// What reloading the modem control answers.
enum ModemReloadResult {
    kModemReloadFailed = 0,
    kModemReloaded = 1,
    kModemMobileConfigFailed = 2,  // the mobility configuration was refused
};

class ControlServices {
public:
    virtual ~ControlServices();

    // Random generator: makes the process-wide generator (crypto/Rng.h); false with an
    // error text.
    virtual bool EnterFipsRngMode(string& error);
    // The function the generator calls when its continuous test fails (kept, never called).
    virtual void SetRngFailureCallback(void (*callback)());
    // The algorithm known-answer tests, reporting to out. Base: true.
    virtual bool RunFipsSelfTests(Writable* out);

    // FIPS mode: on exactly when [FIPS] on reads 1.
    virtual void LoadFipsModeOption(Options* options);
    // Sets the FIPS error state and appends the reason to the error text.
    virtual void EnterFipsErrorState(const char* reason);
    // The reasons given so far, one after the other.
    virtual string GetFipsErrorText();

    // True when the key-roll checkpoint file exists and is not empty (on the board's file
    // system).
    virtual bool KeyrollCheckpointExists(const char* path);

    // The start-up self-checks of the installed files, tracing when trace is set; false
    // with an error text. Base: true.
    virtual bool RunStartupVerifier(bool trace, string& error);

    // LEDs: creates the board's LED object once (hw/Leds.h, made by the registered maker);
    // sets an LED.
    virtual void CreateLedObject();
    virtual void LedSetState(int led, int state);

    // Modem control: the family's factory (hw/burst/ModemFactories.h); the one modem
    // control of the process.
    virtual MdmCtrl* CreateModemControl(ModemFamily family, Options* options);
    // MdmCtrl::Init.
    virtual bool InitModemControl(MdmCtrl* modem);
    // A ModemReloadResult (MdmCtrl::Reload); any other value is a failure too.
    virtual int ReloadModemControl(MdmCtrl* modem, Options* options);
    // Hands the manager to the devices (ExtIntf::SetManager); stores it as the stack
    // manager of the modem control (MdmCtrl::SetStackMgr).
    virtual void SetModemManager(MdmCtrl* modem, SorvikStackMgr* manager);
    virtual void SetModemStackMgr(MdmCtrl* modem, SorvikStackMgr* manager);
    virtual void ModemRxOn(MdmCtrl* modem);
    virtual void ModemTxOn(MdmCtrl* modem);
    virtual void ModemTxOff(MdmCtrl* modem);
    // Drops main's reference.
    virtual void ReleaseModemControl(MdmCtrl* modem);

    // The stack manager of a remote mode, or null (an allocation failure). Base: null.
    virtual SorvikStackMgr* CreateRemoteStackMgr(RemoteStackKind kind);

    // The process's mesh ARP table, with the manager as its owner (removal hook) and as the
    // manager of its ageing timer; null without a manager. DeleteMeshArp deletes it.
    virtual RmtMeshArp* CreateMeshArp(SorvikStackMgr* manager);
    virtual void DeleteMeshArp(RmtMeshArp* arp);

    // TRANSEC: false when the controller cannot be created, else *out is the controller:
    // the board's controllers over the modem control's crypt events (hw/TransecCtrlHw.h),
    // null without a modem control. Init and the firmware known-answer test (error text
    // out) are the controller's (true for null); Delete deletes it.
    virtual bool CreateTransecCtrl(TransecChannel channel, MdmCtrl* modem, TransecCtrl** out);
    virtual bool InitTransecCtrl(TransecCtrl* control);
    virtual bool RunFirmwareKat(TransecCtrl* control, string& error);
    virtual void DeleteTransecCtrl(TransecCtrl* control);

    // The process-wide NRD report sender towards address and port ("INET;%s;%d"); false
    // on failure (mgmt/report/NrdReport.h).
    virtual bool InitNrdReport(const char* address, int port);
    // Points the event print hooks at the NMS event-report sender and makes ReportEvent
    // print on the consoles and send the event (mgmt/ConsoleEventSink.h).
    virtual void HookEventPrint();
    // Empties and closes the NMS event-report socket, then the NRD socket.
    virtual void CloseReportSockets();

    // Runs the process-wide event loop until its stop flag is set (the start-up's, the
    // error state's and the recovery state's run).
    virtual void RunMainLoop();

    // The management TLS server on port for the manager: false when it cannot be created,
    // else *out is the server. A null server (from a test's services) is accepted by the
    // operations below.
    virtual bool CreateTlsMncServer(int port, SorvikStackMgr* manager,
                                    SorvikNmsTlsStreamServer** out);
    // Both false on failure; the base reloads the server (it starts listening) and
    // registers the stack manager's information providers ("Get Ethernet Stats", and on a
    // satellite-side manager its message-113 key-2 handler).
    virtual bool ReloadTlsMncServer(SorvikNmsTlsStreamServer* server, Options* options);
    virtual bool RegisterMncCallbacks(SorvikNmsTlsStreamServer* server, SorvikStackMgr* manager);
    // Hands the manager to the server and registers the server's "tls_mnc" command.
    virtual void AttachTlsMncServer(SorvikNmsTlsStreamServer* server, SorvikStackMgr* manager);
    virtual void DeleteTlsMncServer(SorvikNmsTlsStreamServer* server);
    // The LAN tray status sender the server owns, for the "systray" command. Base: none.
    virtual MultiSendMessage* GetTraySender(SorvikNmsTlsStreamServer* server);
    // Gives the process-wide CA handler the server.
    virtual void SetCaHandlerServer(SorvikNmsTlsStreamServer* server);

    // The stack manager's credentials: the CA handler's local credentials, the stored
    // certificates, the TLS context and the key-roll manager; false after one message.
    // Base: none of them is built yet, so there is nothing to fail (true).
    virtual bool InitStackCredentials(SorvikStackMgr* manager);

    // The LAN device of a stack reload, each false on failure: the operating system's LAN
    // interface set from the options (UnixControl::SyncEth0), the hardware address and the
    // IPv4 address and netmask of the device named (ProbeHardware, GetInterfaceAddress),
    // and the LAN packet driver configured on it (PacketDriver::Configure). Base: the
    // board's own interface.
    virtual bool SyncLanInterface(UnixControl* control, Options* options);
    virtual bool ProbeLanHardware(const char* name, uint8_t mac[6]);
    virtual bool ProbeLanAddress(const char* name, uint32_t* address, uint32_t* netmask);
    virtual bool ConfigureLanDriver(PacketDriver* driver, const Group* port, const uint8_t* mac);

    // The console handler of "status": the program's name and version, the FIPS mode and,
    // in the error state, "Error Status mode: %s" with the error text (no line end).
    static int ShowFipsStatus(void* context, Console::Session* session, int argc, char** argv);
};

// The services in force: the installed ones, else a process-wide base object.
ControlServices& Services();
// Installs services (null restores the base object) and returns the ones installed before
// (null when it was the base object). The caller keeps ownership.
ControlServices* SetServices(ControlServices* services);

}  // namespace Corvane
