/*
 * Runs the process from start to exit as two tables of steps, carried out in order until one
 * returns false. The first table loads options and board identity, runs the start-up tests and
 * opens the telnet console; the second builds the stack, modem control and management server and
 * ends in the event loop. The steps pass their results on through members: m_merged holds the
 * effective options, and m_manager, m_modem and m_type_code describe the stack that was made.
 * Shutdown is reached only when the loop has returned; a step that fails earlier ends the run
 * through an error state, recovery mode or a plain return.
 */
#include "control/Program.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <unistd.h>

#include "config/BoardIdentity.h"
#include "config/BoardInfo.h"
#include "config/GlobalParams.h"
#include "config/PVDID.h"
#include "console/BuiltinCommands.h"
#include "console/Manager.h"
#include "control/ControlServices.h"
#include "control/CreateStack.h"
#include "control/ErrorState.h"
#include "control/MainCommands.h"
#include "control/Restart.h"
#include "control/SorvikStackMgr.h"
#include "control/TelnetConsole.h"
#include "control/TimeOfDay.h"
#include "crypto/core/FipsMode.h"
#include "crypto/SecureStorage.h"
#include "mgmt/packages/install/DownloadManager.h"
#include "mgmt/report/NrdReport.h"
#include "messages/MssgBuf.h"
#include "pki/CertifiedMessageProvider.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "runtime/FileUtil.h"
#include "runtime/Print.h"
#include "runtime/ProcessFinder.h"
#include "runtime/ProcessUtil.h"
#include "runtime/Syslog.h"
#include "runtime/SystemRoot.h"
#include "runtime/Tick.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

// The run of an operating mode the board does not support is limited to three hours.
constexpr unsigned kInvalidConfigRunMs = 10800000;

const char kFipsNotSupported[] =
    "Trying to enter FIPS mode but this model or mode does nos support FIPS";

// The management TLS server, process-wide once it is up (may stay null).
SorvikNmsTlsStreamServer* s_tls_server = nullptr;
// The key-roll checkpoint's storage: kept for the zeroize entry (it has no cipher of its
// own; the key-roll manager reads and writes the checkpoint through its own).
SecureStorage* s_checkpoint_storage = nullptr;

// Standard error as a sink (the known-answer tests report there).
class StandardError : public Writable {
public:
    // With an item size of 1, fwrite's count is a byte count, so a failed or partial write shows
    // as a result below len.
    int write(const char* data, int len) override
    {
        return static_cast<int>(fwrite(data, 1, static_cast<size_t>(len), stderr));
    }
};

// A SCHED_FIFO process at top priority keeps its processor until it blocks or yields, so long
// loops starve ordinary processes. When the system refuses the change, the reason is printed and
// the run goes on under the old scheduling.
void SwitchToRealtime()
{
    struct sched_param param;
    memset(&param, 0, sizeof param);
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (sched_setscheduler(0, SCHED_FIFO, &param) != 0)
        perror("sched_setscheduler");
}

// Runs a board script or command through the shell; a failure is printed and ignored.
void RunBoardCommand(const std::string& command)
{
    string output;
    if (!RunShellCommand(command.c_str(), output))
        Print("%s", output.Text());
}

void RunScriptWhenPresent(const char* path)
{
    std::string script = SystemPath(path);
    if (access(script.c_str(), F_OK) == 0)
        RunBoardCommand(script);
}

// Timer callback started by LimitInvalidConfigRun. user_data is the stack manager passed there, so
// that manager must still exist when the timer fires.
void OnInvalidConfigTimeout(unsigned int, void* user_data)
{
    Print("Sorvik: Resetting modem because of invalid modem type for hardware\n");
    OSLevelReset(static_cast<SorvikStackMgr*>(user_data), false);
}

// The type codes that name an operating mode (the status LED shows normal for them).
bool IsKnownTypeCode(int code)
{
    switch (code) {
    case kTypeHub:
    case kTypeRemote:
    case kTypePointToPoint:
    case kTypeBoot:
    case kTypeLoopback:
        return true;
    default:
        return false;
    }
}

}  // namespace

int Program::Run()
{
    // LoadOptions fills m_merged, which the steps after it read. ReadExtrasFlags must come before
    // StartRecoveryWhenAsked, because it is handed the recovery flag that step tests.
    static const Step kStartUp[] = {
        &Program::CheckSingleInstance, &Program::PrepareProcess,
        &Program::LoadOptions,         &Program::CheckKeyrollCheckpoint,
        &Program::ReadExtrasFlags,     &Program::ReadBoardIdentity,
        &Program::RunStartupSelfTests, &Program::StartRecoveryWhenAsked,
        &Program::StartTelnetConsole,
    };
    // CreateOperatingStack supplies the manager, modem and type code for all the rest.
    // ApplyStackOptions lets nobody past without a manager, so the steps after it use m_manager
    // untested. RunLoop must stay last, since it returns only when the event loop ends.
    static const Step kStack[] = {
        &Program::CreateOperatingStack, &Program::AttachModemAndManager,
        &Program::InitModemControl,     &Program::ApplyStackOptions,
        &Program::SwitchModemOn,        &Program::StartTransec,
        &Program::RunKnownAnswerTests,  &Program::ReseedRandomGenerator,
        &Program::StartNrdReport,       &Program::StartManagementServer,
        &Program::FinishConsole,        &Program::LimitInvalidConfigRun,
        &Program::StartSystemServices,  &Program::Detach,
        &Program::StartManager,         &Program::RunLoop,
    };
    if (!RunSteps(kStartUp, sizeof kStartUp / sizeof kStartUp[0]) ||
        !RunSteps(kStack, sizeof kStack / sizeof kStack[0]))
        return m_status;
    return Shutdown();
}

// Steps after the first failure do not run, and nothing here undoes the earlier ones, so a failing
// step must do its own clean-up before it returns false.
bool Program::RunSteps(const Step* steps, int count)
{
    for (int i = 0; i < count; ++i)
        if (!(this->*steps[i])())
            return false;
    return true;
}

// Returns false so that a step can end with "return Fail()". It removes the telnet console and
// sets exit status 1; a step that returns plain false does neither.
bool Program::Fail()
{
    DeleteTelnetConsoleServer();
    m_status = 1;
    return false;
}

// ---- start-up

bool Program::CheckSingleInstance()
{
    OpenSyslog("sorvik");
    // Tested before PrepareProcess, so a second instance leaves before it prepares the run
    // directory or removes stale downloads.
    if (FindOtherInstance("sorvik", SystemRoot()) != 0) {
        PrintLevel(0, "Sorvik declining to start while another sorvik is running...\n");
        return false;
    }
    fflush(stderr);
    return true;
}

bool Program::PrepareProcess()
{
    InitTick(0);
    TimeOfDay::RestoreSystemClock();
    string error;
    if (!Services().EnterFipsRngMode(error)) {
        Print("failed to initialize RNG: %s", error.Text());
        return false;
    }
    Services().SetRngFailureCallback(OnRngContinuousTestFailed);
    PrepareRunDirectory();
    RemoveStaleDownloads();
    MainEventLoop()->Init(false);
    GetGlobalParams().ResetAll();
    GetGlobalStats().ResetAll();
    MssgBuf::grow(MssgBuf::kInitialBlock);
    fflush(stderr);
    // A value already in the environment wins; the default is set only when the variable is
    // missing.
    if (!getenv("CORVANE_ROOT"))
        setenv("CORVANE_ROOT", kDefaultDataRoot, 1);
    return true;
}

// The options file, on the board's file system, merged with the selected beam's groups.
bool Program::LoadOptions()
{
    std::string options_file = SystemPath(m_line.options_path);
    int open_error = 0;
    // EINVAL stands here for a path that is not a regular file, so it gets its own text; strerror
    // would print a misleading "Invalid argument".
    if (!IsReadableRegularFile(options_file.c_str(), &open_error)) {
        Print("Cannot access config file %s: %s.\n", m_line.options_path,
              open_error == EINVAL ? "Not a regular file" : strerror(open_error));
        return false;
    }
    RemoveWriterTemporaries(options_file.c_str());
    if (!m_file_options.Load(options_file.c_str(), true)) {
        const char* load_error = m_file_options.GetError();
        Print("Failed to load config file %s!:%s\n", m_line.options_path,
              load_error ? load_error : "");
        return false;
    }
    // m_file_options stays as loaded, because ChangeStack and the "laninfo" command are given the
    // file's own options. The selected beam's groups go only into m_merged, and they must be
    // applied before the process options and global parameters are filled from it.
    m_merged.Assign(m_file_options);
    m_merged.ApplyIndexedGroups(SelectBeam(&m_file_options));
    GetProcessOptions()->Assign(m_merged);
    // The console's login and listen address read the SECURITY parameters: they follow the
    // options from here on, also in the error and recovery states.
    GetGlobalParams().Load(&m_merged);
    Services().LoadFipsModeOption(&m_merged);
    InstallCertifiedMessageCrypto();
    return true;
}

// A key-roll checkpoint is kept only in FIPS mode, and then requires TRANSEC.
bool Program::CheckKeyrollCheckpoint()
{
    // Removal comes before the existence check below, so outside FIPS mode the start goes on only
    // when no checkpoint is found afterwards; one that is still there leads to the error state.
    if (!IsFipsMode())
        RemoveTree(string(SystemPath(kKeyrollCheckpoint).c_str()));
    if (!s_checkpoint_storage)
        s_checkpoint_storage = new SecureStorage(nullptr, kKeyrollCheckpoint, false);
    if (!Services().KeyrollCheckpointExists(kKeyrollCheckpoint)) {
        Print("ACC key file was not found but hub/remote can be running in NON-FIPS or "
              "NON-TRANSEC mode\n");
        return true;
    }
    int enc_flag = 0;
    // enc_flag stays 0 outside FIPS mode or when the TRANSEC group does not set it. With a
    // checkpoint present, FIPS mode with enc_flag 1 goes on, while FIPS mode with enc_flag 0 ends
    // in the error state.
    if (IsFipsMode()) {
        GetOptionInt(m_merged.GetGroup("TRANSEC"), "enc_flag", &enc_flag, 0);
        Print("InTransecMode = %s\n", enc_flag > 0 ? "Yes" : "No");
    }
    if (IsFipsMode() && enc_flag > 0)
        return true;
    EnterErrorState("Remote can only be in TRANSEC and FIPS mode", &m_merged, !m_line.foreground);
    return Fail();
}

bool Program::ReadExtrasFlags()
{
    // The recovery flag from the command line is passed by address, so the extras flags can change
    // it; StartRecoveryWhenAsked acts on the result.
    ApplyExtrasFlags(&m_merged, &m_line.recovery, &m_recovery_reason);
    return true;
}

bool Program::ReadBoardIdentity()
{
    if (!LoadBoardIdentity()) {
        Print("Failed to get board-info\n");
        return false;
    }
    SetDeviceDID(PVDID(GetSerialNumber(), GetModelNumber()));
    GetBoardInfo(&m_merged);
    return true;
}

bool Program::RunStartupSelfTests()
{
    // Three cases: FIPS mode on a board that is not capable is an error, a board that is not
    // capable and not in FIPS mode skips the tests, and a capable board runs them even with FIPS
    // mode off.
    if (IsFipsMode() && !IsFipsCapable()) {
        fprintf(stderr, "%s\n", kFipsNotSupported);
        EnterErrorState(kFipsNotSupported, &m_merged, !m_line.foreground);
        return Fail();
    }
    if (!IsFipsCapable())
        return true;
    Print("Running start-up self-tests...\n");
    string error;
    if (!Services().RunStartupVerifier(m_line.foreground, error)) {
        fprintf(stderr, "Fail to complete startup self test: %s\n", error.Text());
        EnterErrorState("Fail to complete Startup Self Tests", &m_merged, !m_line.foreground);
        return Fail();
    }
    return true;
}

bool Program::StartRecoveryWhenAsked()
{
    if (!m_line.recovery)
        return true;
    // Recovery takes the place of the normal run: when it returns, Fail ends the start with status
    // 1 and no stack step is reached.
    EnterRecoveryMode(m_recovery_reason.Text(), &m_merged, &m_modem, false, true, 0);
    return Fail();
}

bool Program::StartTelnetConsole()
{
    if (!InitTelnetConsole(&m_merged, "Sorvik")) {
        PrintLevel(0, "InitTelnetConsole call failed");
        return Fail();
    }
    return true;
}

// ---- the stack

bool Program::CreateOperatingStack()
{
    // Each failure case sets a reason and breaks to the shared recovery call at the end; success
    // leaves through the default case, so the reason is not null when recovery is entered.
    const char* recovery_reason = nullptr;
    switch (CreateStack(&m_merged, &m_manager, &m_modem, &m_label, &m_type_code, false)) {
    case kStackNotAllowed:
        PrintLevel(0, "sorvik Warning: Unknown Modem Type.\n");
        recovery_reason = "fail to create modem";
        break;
    case kStackInvalidType:
        PrintLevel(0, "Invaild Modem Type\n");
        recovery_reason = "Invalid Modem Type";
        break;
    case kStackNoManager:
        PrintLevel(0, "Fail to create satck\n");
        recovery_reason = "fail to create stack\n";
        break;
    case kStackNoModemControl:
        // In this case the manager is deleted here and its pointer cleared before recovery starts,
        // since EnterRecoveryMode is handed only the modem.
        delete m_manager;
        m_manager = nullptr;
        PrintLevel(0, "fail to creat modem\n");
        recovery_reason = "failed to create modem\n";
        break;
    default:
        return true;
    }
    EnterRecoveryMode(recovery_reason, &m_merged, &m_modem, false, true, 0);
    return Fail();
}

bool Program::AttachModemAndManager()
{
    SetCurrentStackMgr(m_manager);
    Services().CreateLedObject();
    Services().LedSetState(kStatusLed, IsKnownTypeCode(m_type_code) ? kLedNormal : kLedFailure);
    if (m_modem)
        Services().SetModemManager(m_modem, m_manager);
    // Only a remote gets a mesh ARP object. It is handed to the manager before Init, so Init
    // already runs with it in place.
    if (m_type_code == kTypeRemote)
        m_mesh_arp = Services().CreateMeshArp(m_manager);
    if (m_mesh_arp)
        m_manager->SetMeshArp(m_mesh_arp);
    // Without a manager there is nothing to initialise; the stack change then fails.
    m_initialised = !m_manager || m_manager->Init(&m_merged);
    // A failed Init does not stop this step. InitModemControl still runs, then ApplyStackOptions
    // sees m_initialised and takes the ReloadFailed path, which also passes the flag to recovery
    // mode.
    if (!m_initialised)
        PrintLevel(0, "failed to initialize stack config\n");
    return true;
}

bool Program::InitModemControl()
{
    if (!m_modem)
        return true;
    // A failed init ends the run through Fail without recovery, whereas a failed reload below
    // tears the stack down and enters recovery mode.
    if (!Services().InitModemControl(m_modem)) {
        PrintLevel(0, "failed to initialize modem control\n");
        Services().LedSetState(kStatusLed, kLedFailure);
        return Fail();
    }
    int reloaded = Services().ReloadModemControl(m_modem, &m_merged);
    if (reloaded == kModemReloaded)
        return true;
    // Every result other than kModemReloaded ends in ReloadFailed, but only kModemReloadFailed
    // turns the status LED to failure; a mobile configuration failure just prints its own message.
    if (reloaded == kModemReloadFailed) {
        Print("failed to reload modem control\n");
        Services().LedSetState(kStatusLed, kLedFailure);
    } else if (reloaded == kModemMobileConfigFailed) {
        Print("MOBILE_CFG_FAILURE - failed to reload modem control\n");
    }
    return ReloadFailed();
}

bool Program::ApplyStackOptions()
{
    if (!m_initialised)
        return ReloadFailed();
    // A missing manager counts as a failed change, which spares the later steps a null test.
    if (!m_manager || !m_manager->ChangeStack(&m_merged, &m_file_options)) {
        PrintLevel(0, "failed to reload stack config\n");
        return ReloadFailed();
    }
    return true;
}

// A remote's transmitter stays off until the hub lets it in; every other mode transmits
// from the start.
bool Program::SwitchModemOn()
{
    if (!m_modem)
        return true;
    Services().ModemRxOn(m_modem);
    if (m_type_code != kTypeRemote)
        Services().ModemTxOn(m_modem);
    return true;
}

bool Program::StartTransec()
{
    // Capability and mode are separate here: a capable board creates and tests the controllers
    // even with FIPS mode off, but the manager receives them only in FIPS mode.
    // RunStartupSelfTests has already stopped a board in FIPS mode that is not capable, so the
    // controllers exist when they are handed over.
    if (IsFipsCapable()) {
        if (!CreateTransecCtrls())
            return Fail();
        if (!RunFirmwareKats()) {
            EnterErrorState("Firmware Known Answer Test failed!", &m_merged, !m_line.foreground);
            return Fail();
        }
    }
    if (IsFipsMode()) {
        m_manager->SetTransecCtrls(m_transec[0], m_transec[1], m_transec[2]);
        string error;
        if (m_manager->InitTransec(error))
            PrintLevel(0, "stack mgr transec inited\n");
        else
            PrintLevel(0, "stack mgr failed to init transec: %s\n", error.Text());
    }
    return true;
}

bool Program::RunKnownAnswerTests()
{
    if (!IsFipsCapable())
        return true;
    StandardError out;
    if (!Services().RunFipsSelfTests(&out)) {
        fprintf(stderr, "Fail to complete Known Answer Tests\n");
        EnterErrorState("Fail to complete Known Answer Tests", &m_merged, !m_line.foreground);
        return Fail();
    }
    Print("KAT succeeded\n");
    return true;
}

// Enters the RNG mode a second time, after the known-answer tests; the first time was in
// PrepareProcess. The telnet console is up by now, so a failure goes through Fail, which removes
// it.
bool Program::ReseedRandomGenerator()
{
    Print("Reinitializing RNG... ");
    string error;
    if (!Services().EnterFipsRngMode(error)) {
        Print("failed to initialize RNG: %s", error.Text());
        return Fail();
    }
    Print("OK\n");
    return true;
}

bool Program::StartNrdReport()
{
    Group* nms = m_merged.GetGroup("NMS");
    const char* address = GetOptionString(nms, "NRD_server_ip", NrdReport::kDefaultAddress);
    int port = NrdReport::kDefaultPort;
    GetOptionInt(nms, "NRD_remote_status_port_number", &port, NrdReport::kDefaultPort);
    if (Services().InitNrdReport(address, port))
        return true;
    PrintLevel(0, "failed to initialize NRD_report\n");
    Services().LedSetState(kStatusLed, kLedFailure);
    return Fail();
}

bool Program::StartManagementServer()
{
    // The server is given the address of this set. It is a member and not a local, so it outlives
    // the step.
    m_tls_options.Assign(m_merged);
    if (InitTlsMncServer(&m_tls_options, m_manager, &s_tls_server)) {
        Services().SetCaHandlerServer(s_tls_server);
        return true;
    }
    PrintLevel(0, "Init_tls_mnc_server failed\n");
    return Fail();
}

// The console's name, its commands, and the shell access of the mode.
bool Program::FinishConsole()
{
    // Label "hub" with serial number 1234 gives "hub:1234"; a longer name is cut to the size of
    // the buffer.
    snprintf(m_console_name, sizeof m_console_name, "%s:%u", m_label,
             static_cast<unsigned>(GetSerialNumber()));
    Console::GetManager()->SetName(m_console_name);
    CloseSyslog();
    RegisterResourceCommands(GetResourceCommandsFlag(), true);
    KeepStandardErrorInForeground();
    m_server_commands.Keep(
        RegisterMainCommands(&m_file_options, Services().GetTraySender(s_tls_server)));
    if (!IsFipsMode()) {
        RunScriptWhenPresent("/usr/sbin/EnableShell.sh");
    } else {
        RegisterCspCommand();
        RunScriptWhenPresent("/usr/sbin/DisableShell.sh");
        PrintLevel(0, "FIPS mode initialization completed with no errors\n");
    }
    // The argument q makes init read its inittab again, so entries changed before this call take
    // effect without a reboot.
    RunBoardCommand(SystemPath("/sbin/init") + " q");
    return true;
}

bool Program::LimitInvalidConfigRun()
{
    // Both conditions must hold before a timer is started: the model does not allow the type code,
    // and the options carry allow_invalid_config. Otherwise the run has no time limit.
    if (IsModemTypeAllowed(GetModelNumber(), m_type_code) ||
        !m_merged.GetValue("cause_problems", "allow_invalid_config"))
        return true;
    Print("sorvik Warning: Allowing three hour run with invalid config!\n");
    CallbackRef<Timer::TimerCallback> callback = CallbackRef<Timer::TimerCallback>::Adopt(
        new GlobalCallback2<unsigned int, void*>(OnInvalidConfigTimeout));
    // 3 x 60 x 60 x 1000 gives the 10800000 ms. The last argument has to be the stack manager,
    // because OnInvalidConfigTimeout casts its user_data back to that type.
    StartFireAndForgetTimer(m_manager, "InvalidOperatingModeTimer", kInvalidConfigRunMs,
                            callback.Get(), m_manager);
    return true;
}

bool Program::StartSystemServices()
{
    // Opens the log again, which FinishConsole closed.
    OpenSyslog("sorvik");
    Services().HookEventPrint();
    Group* services = m_merged.GetGroup("SERVICES");
    // A service whose option is missing is not started, since both flags default to false.
    bool sshd = false;
    bool inet = false;
    GetOptionBool(services, "sshd", &sshd, false);
    GetOptionBool(services, "inet", &inet, false);
    if (sshd)
        StartService("sshd");
    if (inet)
        StartService("inet");
    return true;
}

bool Program::Detach()
{
    // The scheduling is set first because a forked child inherits it, so the detached process
    // keeps it. daemon(1, 0) keeps the working directory but points standard input, output and
    // error at /dev/null. If it fails, the process carries on attached.
    if (m_line.realtime)
        SwitchToRealtime();
    if (!m_line.foreground && daemon(1, 0) != 0)
        Print("daemon: %s\n", strerror(errno));
    return true;
}

bool Program::StartManager()
{
    m_manager->Start();
    if (IsScdUpstreamMode())
        m_manager->PrepareScdUpstream();
    return true;
}

bool Program::RunLoop()
{
    // Blocks for the working life of the process. Returning true afterwards lets Run go on to
    // Shutdown.
    RunEventLoop();
    return true;
}

// Shared exit for a failed modem reload, stack initialisation or stack change. The manager drops
// its mesh ARP pointer before its own Shutdown, and the current-manager pointer is cleared before
// the delete, so neither is left pointing at a freed object when recovery mode starts.
bool Program::ReloadFailed()
{
    Services().DeleteMeshArp(m_mesh_arp);
    m_mesh_arp = nullptr;
    if (m_manager) {
        m_manager->SetMeshArp(nullptr);
        m_manager->Shutdown();
        SetCurrentStackMgr(nullptr);
        delete m_manager;
        m_manager = nullptr;
    }
    EnterRecoveryMode("can't reload stack\n", &m_merged, &m_modem, m_initialised, false, 0);
    return Fail();
}

bool Program::CreateTransecCtrls()
{
    struct Wanted {
        TransecChannel channel;
        const char* failure;
    } wanted[] = {{TransecChannel::Tx, "failed to create transec_ctrl_tx\n"},
                  {TransecChannel::Rx1, "failed to create transec_ctrl_rx1\n"},
                  {TransecChannel::Rx2, "failed to create transec_ctrl_rx2\n"}};
    bool demod2 = false;
    GetOptionBool(m_merged.GetGroup("MODEM_PARAMETERS"), "is_demod2_active", &demod2, false);
    // Tx and Rx1 are always wanted and Rx2 only with the second demodulator active:
    // is_demod2_active off gives 2 controllers, on gives 3. m_transec_count follows the number
    // really made, which bounds the loops over them.
    int count = demod2 ? 3 : 2;
    for (int i = 0; i < count; ++i) {
        if (!Services().CreateTransecCtrl(wanted[i].channel, m_modem, &m_transec[i])) {
            PrintLevel(1, "%s", wanted[i].failure);
            return false;
        }
        m_transec_count = i + 1;
    }
    // A loop of its own, so no controller is initialised until all the wanted ones exist.
    for (int i = 0; i < m_transec_count; ++i)
        Services().InitTransecCtrl(m_transec[i]);
    return true;
}

// The firmware known-answer tests of the controllers made; a failing set runs once more a
// second later. True when all pass.
bool Program::RunFirmwareKats()
{
    string errors[3];
    bool failed[3] = {false, false, false};
    bool any = false;
    // Goes through all controllers even after a failure, so each one's error text is collected.
    for (int i = 0; i < m_transec_count; ++i) {
        failed[i] = !Services().RunFirmwareKat(m_transec[i], errors[i]);
        any = any || failed[i];
    }
    if (any) {
        sleep(1);
        any = false;
        // The second round repeats every controller, not just the failed ones, and its results
        // replace the first. If Tx passed and Rx1 failed, both run again, and a Tx that fails now
        // fails the set. The error texts are emptied first so that none from the first round is
        // printed.
        for (int i = 0; i < m_transec_count; ++i) {
            errors[i] = string();
            failed[i] = !Services().RunFirmwareKat(m_transec[i], errors[i]);
            any = any || failed[i];
        }
    }
    for (int i = 0; i < m_transec_count; ++i)
        if (failed[i])
            PrintLevel(0, "%s\n", errors[i].Text());
    if (any) {
        PrintLevel(0, "Firmware KAT failed\n");
        return false;
    }
    PrintLevel(0, "Firmware KAT passed\n");
    return true;
}

// The time kept for the next start: the network time when the manager has received one
// later than the clock, else the clock.
void Program::SaveTime()
{
    struct timeval now;
    if (CurrentClock().Read(&now) != 0) {
        PrintLevel(0, "Failed to dump last received timestamp before quit\n");
        return;
    }
    // With the clock at 1000 and a received time of 1500, 1500 is saved; with a received time of
    // 0, it is 1000. Taking the later one keeps a clock that lags behind the network from setting
    // the saved time back.
    long seconds = std::max<long>(now.tv_sec, static_cast<long>(m_manager->GetLastReceivedTime()));
    PrintLevel(0, "Save timestamp %ld\n", seconds);
    if (!TimeOfDay::SaveTimeOfDay(seconds))
        PrintLevel(0, "Failed to dump last received timestamp before quit\n");
}

int Program::Shutdown()
{
    if (m_manager)
        SaveTime();
    Print("Shut down\n");
    // Runs from Rx2 down to Tx, the reverse of the order of creation, and clears each pointer.
    // This comes before the modem is released, because the controllers were created on that modem.
    for (int i = 2; i >= 0; --i) {
        Services().DeleteTransecCtrl(m_transec[i]);
        m_transec[i] = nullptr;
    }
    if (m_modem) {
        Services().ReleaseModemControl(m_modem);
        m_modem = nullptr;
    }
    // The order matters: the kept "systray" command uses a sender that came from this server, so
    // it is withdrawn before the server is deleted. Afterwards the manager's pointer to the server
    // is cleared, ahead of the manager's own Shutdown.
    if (s_tls_server) {
        m_server_commands.WithdrawAll();
        Services().DeleteTlsMncServer(s_tls_server);
        s_tls_server = nullptr;
        m_manager->SetMncServer(nullptr);
    }
    Services().CloseReportSockets();
    Services().DeleteMeshArp(m_mesh_arp);
    m_mesh_arp = nullptr;
    m_manager->SetMeshArp(nullptr);
    m_manager->Shutdown();
    // Reached when the process is in the FIPS error state as the loop ends. The telnet console is
    // removed only after EnterErrorState returns, so it is still there during that state.
    if (IsFipsErrorState()) {
        PrintLevel(0, "Entering ErrorState\n");
        EnterErrorState("", &m_merged, false);
    }
    PrintLevel(0, "Exiting main\n");
    DeleteTelnetConsoleServer();
    return 0;
}

}  // namespace Corvane
