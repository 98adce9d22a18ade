#include "control/ErrorState.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "config/BoardIdentity.h"
#include "config/GlobalParams.h"
#include "config/Options.h"
#include "console/BuiltinCommands.h"
#include "console/Command.h"
#include "console/Manager.h"
#include "control/ControlServices.h"
#include "control/CreateStack.h"
#include "control/ErrorSorvikStackMgr.h"
#include "control/Restart.h"
#include "control/SorvikStackMgr.h"
#include "control/Startup.h"
#include "control/TelnetConsole.h"
#include "crypto/core/FipsMode.h"
#include "runtime/EventLoop.h"
#include "runtime/FileUtil.h"
#include "runtime/Print.h"
#include "runtime/Syslog.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

const char kKeyrollCheckpoint[] = "/etc/corvane/certs/keyroll_checkpoint";

namespace {

volatile sig_atomic_t s_stop_signalled = 0;

void Detach()
{
    if (daemon(1, 0) != 0)
        Print("daemon: %s\n", strerror(errno));
}

void DeleteManager(SorvikStackMgr* manager)
{
    if (GetCurrentStackMgr() == manager)
        SetCurrentStackMgr(nullptr);
    delete manager;
}

void DropTlsServer(SorvikNmsTlsStreamServer* server, SorvikStackMgr* manager)
{
    Services().DeleteTlsMncServer(server);
    manager->SetMncServer(nullptr);
}

}  // namespace

bool StopSignalled()
{
    return s_stop_signalled != 0;
}

void SetStopSignalled()
{
    s_stop_signalled = 1;
}

void RunEventLoop()
{
    EventLoop* loop = MainEventLoop();
    if (!StopSignalled())
        loop->m_stop = 0;
    InstallAssertionHook();
    Services().RunMainLoop();
}

void EnterErrorState(const char* reason, Options* options, bool daemonise)
{
    if (!reason)
        reason = "";
    RemoveTree(string(SystemPath(kKeyrollCheckpoint).c_str()));
    PrintLevel(0, "Reason to enter Error State:   %s\n", reason);
    Services().EnterFipsErrorState(reason);

    if (LoadBoardIdentity()) {
        Services().CreateLedObject();
        Services().LedSetState(kStatusLed, kLedFailure);
    } else {
        PrintLevel(0, "Error Stack: Failed to get board-info\n");
    }

    bool started_console = false;
    if (!GetTelnetConsoleServer()) {
        if (!InitTelnetConsole(options, "ErrorStateStack"))
            return;
        RegisterResourceCommands(GetResourceCommandsFlag(), true);
        KeepStandardErrorInForeground();
        started_console = true;
    }

    ErrorSorvikStackMgr* manager = new ErrorSorvikStackMgr();
    if (manager->Init()) {
        Console::GetManager()->SetName("ErrorStack");
        if (daemonise)
            Detach();
        RunEventLoop();
        if (started_console)
            DeleteTelnetConsoleServer();
    } else {
        Print("Fail to initialize ErrorStateStack\n");
    }
    delete manager;
}

void EnterRecoveryMode(const char* reason, Options* options, MdmCtrl** modem, bool initialised,
                       bool load_fpga, int error_count)
{
    if (!reason)
        reason = "";
    PrintLevel(0, "Recovery Mode Enterred\n");
    PrintLevel(0, "\tmodem_ctrl: %p initialized: %d loadfpga: %d post_error_count: %d\n",
               static_cast<void*>(*modem), initialised, load_fpga, error_count);

    if (IsFipsMode()) {
        EnterErrorState(reason, options, !IsForeground());
        return;
    }
    int enc_flag = 0;
    GetOptionInt(options->GetGroup("TRANSEC"), "enc_flag", &enc_flag, 0);
    Print("InTransecMode = %s\n", enc_flag > 0 ? "Yes" : "No");
    if (enc_flag > 0) {
        EnterErrorState(reason, options, !IsForeground());
        return;
    }

    if (!LoadBoardIdentity()) {
        PrintLevel(0, "Recovery Stack: Failed to get board-info\n");
        return;
    }
    Services().CreateLedObject();
    Services().LedSetState(kStatusLed, kLedFailure);
    // Back to the defaults, then the options again: the console's login and listen address
    // follow the configured SECURITY settings, never the built-in ones.
    GetGlobalParams().ResetAll();
    GetGlobalParams().Load(options);

    bool started_console = false;
    if (!GetTelnetConsoleServer()) {
        if (!InitTelnetConsole(options, "Recovery Stack"))
            return;
        started_console = true;
        OpenSyslog("Recovery Sorvik");
    }
    Console::ClearCommands();
    Console::InstallPrintHooks();
    KeepStandardErrorInForeground();

    SorvikStackMgr* manager = nullptr;
    const char* label = "???";
    int code = 0;
    CreateStack(options, &manager, modem, &label, &code, true);
    if (!manager || (!*modem && (code == kTypeRemote || code == kTypePointToPoint))) {
        PrintLevel(0, "Recovery stack: create recovery stack failed\n");
        delete manager;
        SetCurrentStackMgr(nullptr);
        if (started_console)
            DeleteTelnetConsoleServer();
        EnterErrorState("Recovery stack: create recovery stack failed", options, !IsForeground());
        return;
    }

    SetCurrentStackMgr(manager);
    if (*modem)
        Services().SetModemStackMgr(*modem, manager);

    Options server_options(*options);
    SorvikNmsTlsStreamServer* server = nullptr;
    if (!InitTlsMncServer(&server_options, manager, &server))
        return;
    Services().SetCaHandlerServer(server);

    bool ok = manager->InitRecovery(options, load_fpga, server);
    if (!ok)
        PrintLevel(0, "Fail to initialize RecoveryStack\n");

    if ((code == kTypeRemote || code == kTypePointToPoint) && *modem) {
        if (!initialised && !Services().InitModemControl(*modem)) {
            Print("Recovery Stack: failed to initialize modem control\n");
            Services().LedSetState(kStatusLed, kLedFailure);
            return;
        }
        if (!initialised) {
            int reloaded = Services().ReloadModemControl(*modem, options);
            if (reloaded == kModemMobileConfigFailed) {
                Print("Recovery Stack: MOBILE_CFG_FAILURE - failed to reload modem control\n");
            } else if (reloaded != kModemReloaded) {
                Print("Recovry Stack: failed to reload modem control\n");
                Services().LedSetState(kStatusLed, kLedFailure);
                return;
            }
        }
        Services().ModemRxOn(*modem);
        Services().ModemTxOff(*modem);
    }

    if (ok && !manager->ChangeStack(options, options)) {
        PrintLevel(0, "Recovery Stack: failed to reload stack config\n");
        ok = false;
    }

    if (ok) {
        Console::GetManager()->SetName("RecoveryStack");
        if (!IsForeground())
            Detach();
        RunEventLoop();
        if (started_console)
            DeleteTelnetConsoleServer();
        DropTlsServer(server, manager);
        DeleteManager(manager);
        return;
    }
    DropTlsServer(server, manager);
    DeleteManager(manager);
    if (started_console)
        DeleteTelnetConsoleServer();
    EnterErrorState("Recovery Stack: failed to init or reload stack config", options,
                    !IsForeground());
}

void EnterErrorStateByCommand(const char* reason)
{
    Services().EnterFipsErrorState(reason ? reason : "");
    MainEventLoop()->m_stop = 1;
}

void ResetModem(int kind)
{
    SorvikStackMgr* manager = GetCurrentStackMgr();
    if (!manager)
        return;
    if (kind == 0)
        manager->RestartWithBeam();
    else if (kind == 1)
        ServiceLevelReset(manager);
    else
        OSLevelReset(manager, false);
}

}  // namespace Corvane
