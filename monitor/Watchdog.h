// The supervision of sorvik. Each pass checks that the program runs as a daemon and that its
// heartbeat file was rewritten within the heartbeat timeout. A failed check is a strike: the
// LEDs show an error and the program is started again through the service script (killed
// first when its heartbeat went stale). Strikes switch the restarts to the backup options
// file once; when the program keeps failing on the backup, the board is rebooted. A good
// check takes one strike away. The same check decides whether sshd may run: only while the
// program runs, its heartbeat is fresh and the file's first byte is '1'.
//
// A heartbeat file missing while the program runs is logged and counts as stale only when it
// is still missing at the next pass: the program removes it on its way out and creates it at
// its first reload. A reboot command that fails is logged, supervision goes on, and the next
// failing pass tries the reboot again.
#pragma once

#include "monitor/MonitorSettings.h"
#include "monitor/WatchdogHost.h"

namespace Corvane {

class Watchdog {
public:
    // The options state starts at 1 when the options file is missing.
    Watchdog(const MonitorSettings& settings, WatchdogHost& host);

    // Sleeps and runs passes until a reboot command succeeds; returns the exit status, 0.
    int Run();
    // One pass after the sleep; false once a reboot command has succeeded.
    bool Pass();

    // 0 while restarts use the options file, 1 once they use the backup.
    int OptionsState() const { return m_options_state; }
    int CurrentStrikes() const { return m_current_strikes; }
    int TotalStrikes() const { return m_total_strikes; }

    // The options files on the board, as the restart command names them.
    static const char kOptionsFile[];
    static const char kBackupOptionsFile[];

private:
    // The failure paths; both return false once the board is being rebooted.
    bool OnProgramMissing();
    bool OnHeartbeatStale();
    // The heartbeat check of a running program: null when sshd may run, else the reason.
    // *stop is set when the reboot command succeeded.
    const char* CheckHeartbeat(bool* stop);
    const char* CheckHeartbeatByte();
    void ApplySshdPolicy(const char* refusal);

    void ShowLedError();
    void Restart();
    bool Reboot();
    // Writes the command to standard error, then runs it.
    int RunEchoed(const string& command);

    const MonitorSettings m_settings;
    WatchdogHost& m_host;
    int m_options_state;
    int m_current_strikes;
    int m_total_strikes;
    int m_program_pid;
    int m_sshd_pid;
    bool m_heartbeat_missing;  // the last pass found the program but no heartbeat file
};

}  // namespace Corvane
