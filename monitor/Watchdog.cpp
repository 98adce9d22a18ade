#include "monitor/Watchdog.h"

#include <cstring>
#include <syslog.h>

#include "runtime/Print.h"
#include "runtime/Syslog.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

const char Watchdog::kOptionsFile[] = "/etc/corvane/sorvik/sorvik.opt";
const char Watchdog::kBackupOptionsFile[] = "/etc/corvane/sorvik/sorvik.opt.bak";

namespace {

const char kNotRunning[] = "sorvik not running";
const char kErrorState[] = "sorvik in error state";

// A status of system () that says the command could not run, was ended by a signal or
// exited with a non-zero code.
bool CommandFailed(int status)
{
    return status == -1 || (status & 0x7f) != 0 || (status & 0xff00) != 0;
}

}  // namespace

Watchdog::Watchdog(const MonitorSettings& settings, WatchdogHost& host)
    : m_settings(settings), m_host(host),
      m_options_state(host.FileExists(SystemPath(kOptionsFile).c_str()) ? 0 : 1),
      m_current_strikes(0), m_total_strikes(0), m_program_pid(0), m_sshd_pid(0),
      m_heartbeat_missing(false)
{}

int Watchdog::Run()
{
    for (;;) {
        m_host.Sleep(m_settings.m_sleep_interval);
        if (!Pass())
            return 0;
    }
}

bool Watchdog::Pass()
{
    const char* name = m_settings.m_program_name.Text();
    if (!m_host.IsDaemon(name, m_program_pid))
        m_program_pid = m_host.FindDaemon(name);

    const char* refusal;
    if (m_program_pid == 0) {
        if (!OnProgramMissing())
            return false;
        refusal = kNotRunning;
    } else {
        bool stop = false;
        refusal = CheckHeartbeat(&stop);
        if (stop)
            return false;
    }
    ApplySshdPolicy(refusal);
    return true;
}

bool Watchdog::OnProgramMissing()
{
    m_heartbeat_missing = false;  // a program started from here has not made its file yet
    ++m_total_strikes;
    ++m_current_strikes;
    ShowLedError();
    SyslogPrintf(LOG_DAEMON | LOG_WARNING,
                 "Sorvik Monitor: sorvik not detected, current strikes: %d, total strikes: %d \n",
                 m_current_strikes, m_total_strikes);
    if (m_current_strikes == m_settings.m_strike_threshold && m_options_state == 0) {
        m_options_state = 1;
        m_current_strikes = 1;
        Restart();
    } else if (m_options_state == 1 && m_current_strikes >= 2) {
        return !Reboot();
    } else {
        Restart();
    }
    return true;
}

bool Watchdog::OnHeartbeatStale()
{
    m_heartbeat_missing = false;
    ++m_current_strikes;
    SyslogPrintf(LOG_DAEMON | LOG_ERR,
                 "Sorvik Monitor: sorvik heartbeat failure strike %d, restarting\n",
                 m_current_strikes);
    ShowLedError();
    m_host.RunCommand(string::Format("%s -9 %s", m_settings.m_kill_command.Text(),
                                     m_settings.m_program_name.Text())
                          .Text());
    m_host.Sleep(1);
    if (m_options_state == 0) {
        m_options_state = 1;
        m_current_strikes = 1;
        Restart();
        return true;
    }
    return !Reboot();
}

const char* Watchdog::CheckHeartbeat(bool* stop)
{
    const char* path = m_settings.m_heartbeat_file.Text();
    time_t now = m_host.Now();
    time_t mtime = 0;
    int error = 0;
    if (!m_host.ModificationTime(path, &mtime, &error)) {
        SyslogPrintf(LOG_USER | LOG_WARNING, "Sorvik Monitor: failed to stat file %s: %s\n", path,
                     strerror(error));
        if (!m_heartbeat_missing) {
            m_heartbeat_missing = true;
            return kErrorState;  // as for a file that cannot be read; no strike yet
        }
        *stop = !OnHeartbeatStale();
        return kNotRunning;
    }
    m_heartbeat_missing = false;

    if (now - mtime >= m_settings.m_heartbeat_timeout) {
        *stop = !OnHeartbeatStale();
        return kNotRunning;
    }
    if (m_current_strikes > 0)
        --m_current_strikes;
    return CheckHeartbeatByte();
}

const char* Watchdog::CheckHeartbeatByte()
{
    const char* path = m_settings.m_heartbeat_file.Text();
    char byte = 0;
    int error = 0;
    switch (m_host.ReadFirstByte(path, &byte, &error)) {
    case WatchdogHost::ByteResult::OpenFailed:
        SyslogPrintf(LOG_DAEMON | LOG_ERR, "Sorvik Monitor: failed to open %s\n", path);
        return kErrorState;
    case WatchdogHost::ByteResult::ReadFailed:
        SyslogPrintf(LOG_DAEMON | LOG_ERR, "Sorvik Monitor: failed to read hb file: %s\n",
                     error ? strerror(error) : "end of file");
        return kErrorState;
    case WatchdogHost::ByteResult::Read:
        break;
    }
    return byte == '1' ? nullptr : kErrorState;
}

void Watchdog::ApplySshdPolicy(const char* refusal)
{
    const char* sshd = m_settings.m_sshd_process.Text();
    if (!m_host.IsDaemon(sshd, m_sshd_pid))
        m_sshd_pid = m_host.FindDaemon(sshd);

    const char* script = m_settings.m_service_script.Text();
    const char* service = m_settings.m_sshd_service.Text();
    if (m_sshd_pid != 0 && refusal) {
        SyslogPrintf(LOG_DAEMON | LOG_WARNING,
                     "Sorvik Monitor: sshd should not be running (%s), killing\n", refusal);
        RunEchoed(string::Format("%s %s stop\n", script, service));
        m_host.RunCommand(
            string::Format("%s -9 %s", m_settings.m_kill_command.Text(), sshd).Text());
    } else if (m_sshd_pid == 0 && !refusal) {
        SyslogPrintf(LOG_DAEMON | LOG_WARNING, "Sorvik Monitor: sshd not detected, starting\n");
        RunEchoed(string::Format("%s %s start\n", script, service));
    }
}

void Watchdog::ShowLedError()
{
    m_host.RunCommand(string::Format("%s all error", m_settings.m_led_script.Text()).Text());
}

void Watchdog::Restart()
{
    const char* name = m_settings.m_program_name.Text();
    string options;
    if (strncmp(name, "sorvik", 6) == 0)
        options = string::Format("%s %s", "-cfg",
                                 m_options_state == 0 ? kOptionsFile : kBackupOptionsFile);
    const char* script = m_settings.m_service_script.Text();
    const char* service = m_settings.m_service_name.Text();
    SyslogPrintf(LOG_DAEMON | LOG_WARNING, "Sorvik Monitor: sorvik is started as :%s %s %s %s\n",
                 script, service, name, options.Text());
    int status =
        RunEchoed(string::Format("%s %s start %s %s\n", script, service, name, options.Text()));
    if (CommandFailed(status))
        SyslogPrintf(LOG_DAEMON | LOG_WARNING,
                     "Sorvik Monitor: sorvik failed to start, status: %d\n", status);
}

bool Watchdog::Reboot()
{
    SyslogPrintf(LOG_DAEMON | LOG_ERR,
                 "Sorvik Monitor: Maximum consecutive failure threshold exceeded. Reboot system\n");
    int status = m_host.RunCommand(m_settings.m_reboot_command.Text());
    if (!CommandFailed(status))
        return true;
    SyslogPrintf(LOG_DAEMON | LOG_ERR, "Sorvik Monitor: reboot command failed, status: %d\n",
                 status);
    return false;
}

int Watchdog::RunEchoed(const string& command)
{
    Print("%s", command.Text());
    return m_host.RunCommand(command.Text());
}

}  // namespace Corvane
