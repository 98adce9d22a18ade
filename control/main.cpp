// sorvik: the program's entry. It reads the command line, prepares the process (signals,
// syslog, single instance, clock, random generator, working directory, event loop, buffer
// pool), loads and merges the options, reads the board identity, starts the telnet console,
// builds the stack manager of the operating mode with its modem control, TRANSEC and
// management servers, detaches and runs the event loop; then it shuts down in a fixed
// order. Once the options and the board are known, a failed start leads into the recovery
// or error state (control/ErrorState.h), and the program ends with status 1 when that
// state returns.
//
// Exit status: 0 after --version, after the usage text and after a normal shutdown; 1 in
// every other case.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <openssl/crypto.h>
#include <sched.h>
#include <unistd.h>

#include "config/BoardIdentity.h"
#include "config/BoardInfo.h"
#include "config/FileOptions.h"
#include "config/GlobalParams.h"
#include "config/Options.h"
#include "config/PVDID.h"
#include "console/BuiltinCommands.h"
#include "console/Manager.h"
#include "control/ControlServices.h"
#include "control/CreateStack.h"
#include "control/ErrorState.h"
#include "control/MainCommands.h"
#include "control/Restart.h"
#include "control/SorvikStackMgr.h"
#include "control/Startup.h"
#include "control/TelnetConsole.h"
#include "control/TimeOfDay.h"
#include "crypto/FipsMode.h"
#include "pki/CertifiedMessageProvider.h"
#include "crypto/PasswordHash.h"
#include "crypto/SecureStorage.h"
#include "messages/CertifiedMessage.h"
#include "messages/MssgBuf.h"
#include "messages/compress/CompressedMessages.h"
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

using namespace Corvane;

namespace {

const char kFipsNotSupported[] =
    "Trying to enter FIPS mode but this model or mode does nos support FIPS";
const uint32_t kInvalidConfigRunMs = 10800000;

// The management TLS server, process-wide once it is up (may stay null).
SorvikNmsTlsStreamServer* s_tls_server = nullptr;
// The key-roll checkpoint's storage: main keeps it for its zeroize entry (it has no cipher
// of its own; the key-roll manager reads and writes the checkpoint through its own).
SecureStorage* s_checkpoint_storage = nullptr;

// Standard error as a sink (the known-answer tests report there).
class StandardError : public Writable {
public:
    int write(const char* data, int len) override
    {
        return static_cast<int>(fwrite(data, 1, static_cast<size_t>(len), stderr));
    }
};

// SIGTERM and SIGINT: "receive signal %d\n" on standard output; the first stops the event
// loop at the end of its pass, the second aborts. Only async-signal-safe calls.
void OnStopSignal(int signal)
{
    char text[32] = "receive signal ";
    size_t n = strlen(text);
    char digits[12];
    int d = 0;
    unsigned value = static_cast<unsigned>(signal);
    do {
        digits[d++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value && d < 11);
    while (d > 0)
        text[n++] = digits[--d];
    text[n++] = '\n';
    ssize_t ignored = write(STDOUT_FILENO, text, n);
    (void)ignored;
    if (StopSignalled())
        abort();
    SetStopSignalled();
    MainEventLoop()->m_stop = 1;
}

// A write to a closed socket then fails with EPIPE instead of ending the process; a handler
// rather than SIG_IGN, so that programs the console starts get the default back.
void OnBrokenPipe(int)
{
}

void InstallSignalHandlers()
{
    MainEventLoop();  // made before any signal can reach it
    struct sigaction action;
    memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    // The two stop signals never interrupt each other's handler, so the second one always
    // finds the first recorded.
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGINT);
    action.sa_handler = OnStopSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnBrokenPipe;
    sigaction(SIGPIPE, &action, nullptr);
}

void SwitchToRealtime()
{
    struct sched_param param;
    memset(&param, 0, sizeof param);
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (sched_setscheduler(0, SCHED_FIFO, &param) != 0)
        perror("sched_setscheduler");
}

// Every end with status 1 once the console may exist: the console server goes first.
int Failed()
{
    DeleteTelnetConsoleServer();
    return 1;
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

void OnInvalidConfigTimeout(unsigned int, void* user_data)
{
    Print("Sorvik: Resetting modem because of invalid modem type for hardware\n");
    OSLevelReset(static_cast<SorvikStackMgr*>(user_data), false);
}

// The run of an unsupported operating mode is limited to three hours.
void StartInvalidConfigTimer(SorvikStackMgr* manager)
{
    Print("sorvik Warning: Allowing three hour run with invalid config!\n");
    CallbackRef<Timer::TimerCallback> callback = CallbackRef<Timer::TimerCallback>::Adopt(
        new GlobalCallback2<unsigned int, void*>(OnInvalidConfigTimeout));
    StartFireAndForgetTimer(manager, "InvalidOperatingModeTimer", kInvalidConfigRunMs,
                            callback.Get(), manager);
}

// The firmware known-answer tests of the controllers made; a failing set runs once more a
// second later. True when all pass.
bool RunFirmwareKats(TransecCtrl* const* controls, int count)
{
    string errors[3];
    bool failed[3] = {false, false, false};
    bool any = false;
    for (int i = 0; i < count; ++i) {
        failed[i] = !Services().RunFirmwareKat(controls[i], errors[i]);
        any = any || failed[i];
    }
    if (any) {
        sleep(1);
        any = false;
        for (int i = 0; i < count; ++i) {
            errors[i] = string();
            failed[i] = !Services().RunFirmwareKat(controls[i], errors[i]);
            any = any || failed[i];
        }
    }
    for (int i = 0; i < count; ++i)
        if (failed[i])
            PrintLevel(0, "%s\n", errors[i].Text());
    if (any) {
        PrintLevel(0, "Firmware KAT failed\n");
        return false;
    }
    PrintLevel(0, "Firmware KAT passed\n");
    return true;
}

class Program {
public:
    explicit Program(CommandLine& line) : m_line(line) {}
    int Run();

private:
    int StartStack();
    int ReloadFailed(bool initialised);
    bool CreateTransecCtrls();
    void SaveTime();
    int Shutdown();

    CommandLine& m_line;
    string m_recovery_reason{"Start sorvik in recovery stack"};
    FileOptions m_file_options;
    Options m_merged;
    Options m_tls_options;
    SorvikStackMgr* m_manager = nullptr;
    MdmCtrl* m_modem = nullptr;
    RmtMeshArp* m_mesh_arp = nullptr;
    TransecCtrl* m_transec[3] = {nullptr, nullptr, nullptr};  // tx, rx1, rx2
    int m_transec_count = 0;
    const char* m_label = "???";
    int m_type_code = 0;
    char m_console_name[64];
};

int Program::Run()
{
    OpenSyslog("sorvik");
    if (FindOtherInstance("sorvik", SystemRoot()) != 0) {
        PrintLevel(0, "Sorvik declining to start while another sorvik is running...\n");
        return 1;
    }
    fflush(stderr);
    InitTick(0);
    TimeOfDay::RestoreSystemClock();

    string error;
    if (!Services().EnterFipsRngMode(error)) {
        Print("failed to initialize RNG: %s", error.Text());
        return 1;
    }
    Services().SetRngFailureCallback(OnRngContinuousTestFailed);

    PrepareRunDirectory();
    MainEventLoop()->Init(false);
    GetGlobalParams().ResetAll();
    GetGlobalStats().ResetAll();
    MssgBuf::grow(MssgBuf::kInitialBlock);
    fflush(stderr);

    if (!getenv("CORVANE_ROOT"))
        setenv("CORVANE_ROOT", kDefaultDataRoot, 1);

    // The options file, on the board's file system.
    std::string options_file = SystemPath(m_line.options_path);
    int open_error = 0;
    if (!IsReadableRegularFile(options_file.c_str(), &open_error)) {
        Print("Cannot access config file %s: %s.\n", m_line.options_path,
              open_error == EINVAL ? "Not a regular file" : strerror(open_error));
        return 1;
    }
    RemoveWriterTemporaries(options_file.c_str());
    if (!m_file_options.Load(options_file.c_str(), true)) {
        const char* load_error = m_file_options.GetError();
        Print("Failed to load config file %s!:%s\n", m_line.options_path,
              load_error ? load_error : "");
        return 1;
    }
    m_merged.Assign(m_file_options);
    m_merged.ApplyIndexedGroups(SelectBeam(&m_file_options));
    GetProcessOptions()->Assign(m_merged);
    // The console's login and listen address read the SECURITY parameters: they follow the
    // options from here on, also in the error and recovery states.
    GetGlobalParams().Load(&m_merged);

    Services().LoadFipsModeOption(&m_merged);
    InstallCertifiedMessageCrypto();
    if (!IsFipsMode())
        RemoveTree(string(SystemPath(kKeyrollCheckpoint).c_str()));
    if (!s_checkpoint_storage)
        s_checkpoint_storage = new SecureStorage(nullptr, kKeyrollCheckpoint, false);
    if (Services().KeyrollCheckpointExists(kKeyrollCheckpoint)) {
        int enc_flag = 0;
        if (IsFipsMode()) {
            GetOptionInt(m_merged.GetGroup("TRANSEC"), "enc_flag", &enc_flag, 0);
            Print("InTransecMode = %s\n", enc_flag > 0 ? "Yes" : "No");
        }
        if (!IsFipsMode() || enc_flag <= 0) {
            EnterErrorState("Remote can only be in TRANSEC and FIPS mode", &m_merged,
                            !m_line.foreground);
            return Failed();
        }
    } else {
        Print("ACC key file was not found but hub/remote can be running in NON-FIPS or "
              "NON-TRANSEC mode\n");
    }

    ApplyExtrasFlags(&m_merged, &m_line.recovery, &m_recovery_reason);

    if (!LoadBoardIdentity()) {
        Print("Failed to get board-info\n");
        return 1;
    }
    SetDeviceDID(PVDID(GetSerialNumber(), GetModelNumber()));
    GetBoardInfo(&m_merged);

    if (IsFipsMode() && !IsFipsCapable()) {
        fprintf(stderr, "%s\n", kFipsNotSupported);
        EnterErrorState(kFipsNotSupported, &m_merged, !m_line.foreground);
        return Failed();
    }
    if (IsFipsCapable()) {
        Print("Running start-up self-tests...\n");
        if (!Services().RunStartupVerifier(m_line.foreground, error)) {
            fprintf(stderr, "Fail to complete startup self test: %s\n", error.Text());
            EnterErrorState("Fail to complete Startup Self Tests", &m_merged, !m_line.foreground);
            return Failed();
        }
    }

    if (m_line.recovery) {
        EnterRecoveryMode(m_recovery_reason.Text(), &m_merged, &m_modem, false, true, 0);
        return Failed();
    }

    if (!InitTelnetConsole(&m_merged, "Sorvik")) {
        PrintLevel(0, "InitTelnetConsole call failed");
        return Failed();
    }
    return StartStack();
}

int Program::StartStack()
{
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
        delete m_manager;
        m_manager = nullptr;
        PrintLevel(0, "fail to creat modem\n");
        recovery_reason = "failed to create modem\n";
        break;
    default:
        break;
    }
    if (recovery_reason) {
        EnterRecoveryMode(recovery_reason, &m_merged, &m_modem, false, true, 0);
        return Failed();
    }

    SetCurrentStackMgr(m_manager);
    Services().CreateLedObject();
    bool known = m_type_code == 1 || m_type_code == 2 || m_type_code == 4 || m_type_code == 8 ||
                 m_type_code == 16;
    Services().LedSetState(2, known ? 1 : 2);
    if (m_modem)
        Services().SetModemManager(m_modem, m_manager);
    if (m_type_code == 2)
        m_mesh_arp = Services().CreateMeshArp(m_manager);
    if (m_mesh_arp)
        m_manager->SetMeshArp(m_mesh_arp);

    // Without a manager there is nothing to initialise; the stack change then fails.
    bool initialised = !m_manager || m_manager->Init(&m_merged);
    if (!initialised)
        PrintLevel(0, "failed to initialize stack config\n");

    if (m_modem) {
        if (!Services().InitModemControl(m_modem)) {
            PrintLevel(0, "failed to initialize modem control\n");
            Services().LedSetState(2, 2);
            return Failed();
        }
        int reloaded = Services().ReloadModemControl(m_modem, &m_merged);
        if (reloaded != 1) {
            if (reloaded == 0) {
                Print("failed to reload modem control\n");
                Services().LedSetState(2, 2);
            } else if (reloaded == 2) {
                Print("MOBILE_CFG_FAILURE - failed to reload modem control\n");
            }
            return ReloadFailed(initialised);
        }
    }
    if (initialised) {
        if (!m_manager || !m_manager->ChangeStack(&m_merged, &m_file_options)) {
            PrintLevel(0, "failed to reload stack config\n");
            return ReloadFailed(initialised);
        }
        if (m_modem) {
            Services().ModemRxOn(m_modem);
            if (m_type_code != 2)
                Services().ModemTxOn(m_modem);
        }
    } else {
        return ReloadFailed(initialised);
    }

    if (IsFipsCapable()) {
        if (!CreateTransecCtrls())
            return Failed();
        if (!RunFirmwareKats(m_transec, m_transec_count)) {
            EnterErrorState("Firmware Known Answer Test failed!", &m_merged, !m_line.foreground);
            return Failed();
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
    if (IsFipsCapable()) {
        StandardError out;
        if (!Services().RunFipsSelfTests(&out)) {
            fprintf(stderr, "Fail to complete Known Answer Tests\n");
            EnterErrorState("Fail to complete Known Answer Tests", &m_merged, !m_line.foreground);
            return Failed();
        }
        Print("KAT succeeded\n");
    }
    Print("Reinitializing RNG... ");
    string rng_error;
    if (!Services().EnterFipsRngMode(rng_error)) {
        Print("failed to initialize RNG: %s", rng_error.Text());
        return Failed();
    }
    Print("OK\n");

    Group* nms = m_merged.GetGroup("NMS");
    const char* nrd_address = GetOptionString(nms, "NRD_server_ip", "255.255.255.255");
    int nrd_port = 2859;
    GetOptionInt(nms, "NRD_remote_status_port_number", &nrd_port, 2859);
    if (!Services().InitNrdReport(nrd_address, nrd_port)) {
        PrintLevel(0, "failed to initialize NRD_report\n");
        Services().LedSetState(2, 2);
        return Failed();
    }

    m_tls_options.Assign(m_merged);
    if (!InitTlsMncServer(&m_tls_options, m_manager, &s_tls_server)) {
        PrintLevel(0, "Init_tls_mnc_server failed\n");
        return Failed();
    }

    snprintf(m_console_name, sizeof m_console_name, "%s:%u", m_label,
             static_cast<unsigned>(GetSerialNumber()));
    Console::GetManager()->SetName(m_console_name);
    CloseSyslog();
    RegisterResourceCommands(GetResourceCommandsFlag(), true);
    KeepStandardErrorInForeground();
    RegisterMainCommands(&m_file_options, Services().GetTraySender(s_tls_server));
    if (!IsFipsMode()) {
        RunScriptWhenPresent("/usr/sbin/EnableShell.sh");
    } else {
        RegisterCspCommand();
        RunScriptWhenPresent("/usr/sbin/DisableShell.sh");
        PrintLevel(0, "FIPS mode initialization completed with no errors\n");
    }
    RunBoardCommand(SystemPath("/sbin/init") + " q");

    if (!IsModemTypeAllowed(GetModelNumber(), m_type_code) &&
        m_merged.GetValue("cause_problems", "allow_invalid_config"))
        StartInvalidConfigTimer(m_manager);

    OpenSyslog("sorvik");
    Services().HookEventPrint();
    Group* services = m_merged.GetGroup("SERVICES");
    bool sshd = false;
    bool inet = false;
    GetOptionBool(services, "sshd", &sshd, false);
    GetOptionBool(services, "inet", &inet, false);
    if (sshd)
        StartService("sshd");
    if (inet)
        StartService("inet");

    if (m_line.realtime)
        SwitchToRealtime();
    if (!m_line.foreground && daemon(1, 0) != 0)
        Print("daemon: %s\n", strerror(errno));

    m_manager->Start();
    if (IsScdUpstreamMode())
        m_manager->PrepareScdUpstream();

    RunEventLoop();
    return Shutdown();
}

int Program::ReloadFailed(bool initialised)
{
    Services().DeleteMeshArp(m_mesh_arp);
    m_mesh_arp = nullptr;
    if (m_manager) {
        m_manager->Shutdown();
        SetCurrentStackMgr(nullptr);
        delete m_manager;
        m_manager = nullptr;
    }
    EnterRecoveryMode("can't reload stack\n", &m_merged, &m_modem, initialised, false, 0);
    return Failed();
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
    int count = demod2 ? 3 : 2;
    for (int i = 0; i < count; ++i) {
        if (!Services().CreateTransecCtrl(wanted[i].channel, m_modem, &m_transec[i])) {
            PrintLevel(1, "%s", wanted[i].failure);
            return false;
        }
        m_transec_count = i + 1;
    }
    for (int i = 0; i < m_transec_count; ++i)
        Services().InitTransecCtrl(m_transec[i]);
    return true;
}

void Program::SaveTime()
{
    struct timeval now;
    if (CurrentClock().Read(&now) != 0) {
        PrintLevel(0, "Failed to dump last received timestamp before quit\n");
        return;
    }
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
    for (int i = 2; i >= 0; --i) {
        Services().DeleteTransecCtrl(m_transec[i]);
        m_transec[i] = nullptr;
    }
    if (m_modem) {
        Services().ReleaseModemControl(m_modem);
        m_modem = nullptr;
    }
    if (s_tls_server) {
        Services().DeleteTlsMncServer(s_tls_server);
        s_tls_server = nullptr;
        m_manager->SetMncServer(nullptr);
    }
    Services().CloseReportSockets();
    Services().DeleteMeshArp(m_mesh_arp);
    m_mesh_arp = nullptr;
    m_manager->Shutdown();
    if (IsFipsErrorState()) {
        PrintLevel(0, "Entering ErrorState\n");
        EnterErrorState("", &m_merged, false);
    }
    PrintLevel(0, "Exiting main\n");
    DeleteTelnetConsoleServer();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Print("Starting Sorvik...\n");
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS |
                            OPENSSL_INIT_ADD_ALL_DIGESTS,
                        nullptr);
    InstallSignalHandlers();
    InstallPasswordVerifier();
    BindCompressedMessages();
    BindCertifiedMessages();

    CommandLine line;
    switch (ReadCommandLine(argc, argv, line)) {
    case CommandLineAction::Version:
        PrintVersion();
        return 0;
    case CommandLineAction::Usage:
        Print("%s\n", kUsageText);
        return 0;
    case CommandLineAction::Start:
        break;
    }
    if (!line.options_path[0])
        strncpy(line.options_path, kDefaultOptionsPath, sizeof line.options_path - 1);
    SetForeground(line.foreground);
    Program program(line);
    return program.Run();
}
