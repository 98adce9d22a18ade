#include "control/Restart.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "config/FileOptions.h"
#include "config/Options.h"
#include "control/Diagnostic.h"
#include "control/SorvikStackMgr.h"
#include "mgmt/packages/FlashHold.h"
#include "runtime/Callback.h"
#include "runtime/EventLoop.h"
#include "runtime/EventReport.h"
#include "runtime/Print.h"
#include "runtime/ProcessUtil.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

namespace {

const char kOptionsFile[] = "/etc/corvane/sorvik/sorvik.opt";
const char kDefaultRoot[] = "/etc/corvane/sorvik";
const char kServiceScript[] = "/sbin/service";
const char kRebootProgram[] = "/sbin/reboot";
const char kTimerName[] = "ServiceRestartFireTimer";

// The program waits for the service script to stop it, doing nothing more; the stop signal
// (SIGTERM, SIGINT) ends the wait, and the event loop, stopped by it, ends its pass and the
// program shuts down. The stop signals are blocked but in sigsuspend, so that one arriving
// just before the wait cannot be missed.
void ParkUntilStopped()
{
    sigset_t stops, old;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigprocmask(SIG_BLOCK, &stops, &old);
    sigset_t waiting = old;
    sigdelset(&waiting, SIGTERM);
    sigdelset(&waiting, SIGINT);
    while (!MainEventLoop()->m_stop)
        sigsuspend(&waiting);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

RestartParkFn s_park = ParkUntilStopped;

// The management event of a restart step: level 0, event code 11, the unit's own.
void ReportRestartEvent(const char* text)
{
    ReportEvent(0, 11, "%s", text);
}

const char* ErrorText(int error)
{
    const char* text = error ? strerror(error) : nullptr;
    return text ? text : "NULL";
}

void StartRestartTimer(Timer::Manager* manager, void (*function)(unsigned int, void*))
{
    CallbackRef<Timer::TimerCallback> callback = CallbackRef<Timer::TimerCallback>::Adopt(
        new GlobalCallback2<unsigned int, void*>(function));
    StartFireAndForgetTimer(manager, kTimerName, kRestartDelayMs, callback.Get(), nullptr);
}

// Forks a child in a session of its own that executes the board program path (through the
// system root) with argv; close_descriptors: it first closes everything from 3 up. Returns
// the child's pid, or -1 after the fork failure message.
pid_t StartChild(const char* caller, const char* path, const char* const argv[],
                 bool close_descriptors)
{
    std::string program = SystemPath(path);
    pid_t pid = fork();
    if (pid < 0) {
        PrintLevel(0, "%s - Failed to fork: %s\n", caller, ErrorText(errno));
        return -1;
    }
    if (pid == 0) {
        if (close_descriptors)
            CloseDescriptorsFrom3();
        setsid();
        execv(program.c_str(), const_cast<char* const*>(argv));
        _exit(127);
    }
    return pid;
}

// A restart that waits for the end of the installations, for its manager. It forgets
// itself when it runs; WithdrawDeferredRestarts takes back those of a manager that goes.
class DeferredRestart : public CallbackBuffer {
public:
    DeferredRestart(Timer::Manager* manager, void (*restart)(Timer::Manager*))
        : m_manager(manager), m_restart(restart)
    {}
    void Invoke() override;
    Timer::Manager* Manager() const { return m_manager; }

private:
    Timer::Manager* m_manager;
    void (*m_restart)(Timer::Manager*);
};

std::vector<Callback>& Deferred()
{
    static std::vector<Callback> deferred;
    return deferred;
}

void Forget(CallbackBuffer* restart)
{
    std::vector<Callback>& deferred = Deferred();
    for (auto it = deferred.begin(); it != deferred.end(); ++it)
        if (it->Get() == restart) {
            deferred.erase(it);
            return;
        }
}

void DeferredRestart::Invoke()
{
    Forget(this);
    m_restart(m_manager);
}

// While a package is being installed: queues the restart for the end of the installation
// and prints the waiting line; false (nothing queued) when no installation runs.
bool WaitForFlash(Timer::Manager* manager, void (*restart)(Timer::Manager*), const char* caller)
{
    if (!FlashHold::InProgress())
        return false;
    Callback deferred = Callback::Adopt(new DeferredRestart(manager, restart));
    if (!FlashHold::DeferUntilEnd(deferred))
        return false;
    Deferred().push_back(deferred);
    Print("%s: waiting for flash operation to finish\n", caller);
    return true;
}

void RebootAfterFlash(Timer::Manager* manager)
{
    OSLevelReset(manager, false);
}

}  // namespace

void WithdrawDeferredRestarts(Timer::Manager* manager)
{
    std::vector<Callback>& deferred = Deferred();
    for (auto it = deferred.begin(); it != deferred.end();) {
        if (static_cast<DeferredRestart*>(it->Get())->Manager() == manager) {
            FlashHold::Withdraw(*it);
            it = deferred.erase(it);
        } else {
            ++it;
        }
    }
}

int SelectRestartBeam(Options* file_options)
{
    const char* root = getenv("CORVANE_ROOT");
    string state_path = string::Format("%s/beam_state.opt", root && root[0] ? root : kDefaultRoot);
    std::string host_path = SystemPath(state_path.Text());
    Group* beams = file_options->GetGroup("BEAMS");

    if (access(host_path.c_str(), F_OK) == 0) {
        FileOptions state;
        if (!state.Load(host_path.c_str(), true)) {
            const char* error = state.GetError();
            Print("Failed to load beam state %s!:%s\nusing beam 0\n", state_path.Text(),
                  error ? error : "");
        } else {
            int beam = 0;
            if (GetOptionInt(state.GetGroup("SELECTED"), "beam", &beam, 0) && beams &&
                beams->GetValue(string::Format("beam_%d", beam).Text()))
                return beam;
        }
    }
    int beam = 0;
    GetOptionInt(beams, "maxbeam", &beam, 0);
    return beam;
}

bool LoadRestartOptions(FileOptions* file_options, Options* merged)
{
    if (!file_options->Load(SystemPath(kOptionsFile).c_str(), true)) {
        const char* error = file_options->GetError();
        Print("Failed to load options file %s!:%s\n", kOptionsFile, error ? error : "");
        return false;
    }
    *merged = *file_options;
    merged->ApplyIndexedGroups(SelectRestartBeam(file_options));
    return true;
}

// A line card tells the NMS before it goes.
static void WarnDiagnosticCenter(Timer::Manager* manager)
{
    SorvikStackMgr* stack = dynamic_cast<SorvikStackMgr*>(manager);
    Diagnostic::Center* center = stack ? stack->GetDiagnosticCenter() : nullptr;
    if (center)
        center->SendResetMessage();
}

void ServiceLevelReset(Timer::Manager* manager)
{
    if (WaitForFlash(manager, ServiceLevelReset, "ServiceLevelReset"))
        return;
    ReportRestartEvent("Scheduling Service Restart");
    WarnDiagnosticCenter(manager);
    StartRestartTimer(manager, CbRestartService);
}

void OSLevelReset(Timer::Manager* manager, bool skip_flash_check)
{
    if (!skip_flash_check && WaitForFlash(manager, RebootAfterFlash, "OSLevelReset"))
        return;
    ReportRestartEvent("Scheduling O/S Reboot");
    WarnDiagnosticCenter(manager);
    StartRestartTimer(manager, CbRestartOS);
}

void CbRestartService(unsigned int, void*)
{
    ReportRestartEvent("Restarting service");
    const char* const argv[] = {kServiceScript, "corvane_sorvik", "restart", nullptr};
    if (StartChild("CbRestartService", kServiceScript, argv, true) < 0)
        return;
    // The service script stops this process; until then the program does nothing more.
    s_park();
}

void CbRestartOS(unsigned int, void*)
{
    ReportRestartEvent("Rebooting O/S ");
    const char* const argv[] = {kRebootProgram, nullptr};
    pid_t child = StartChild("CbRestartOS", kRebootProgram, argv, false);
    if (child < 0)
        return;
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

RestartParkFn SetRestartParkFunction(RestartParkFn park)
{
    RestartParkFn old = s_park;
    s_park = park ? park : ParkUntilStopped;
    return old;
}

}  // namespace Corvane
