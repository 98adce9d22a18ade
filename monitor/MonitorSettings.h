// The watchdog's settings: built-in defaults, overridden by its command line. Default paths
// of the board's file system (the heartbeat file, the scripts and commands) go through the
// system root; texts given on the command line are used as they stand.
#pragma once

#include "runtime/String.h"

namespace Corvane {

struct MonitorSettings {
    // The defaults, with the system root in force at construction.
    MonitorSettings();

    string m_program_name;    // -n: the process looked for, killed and started
    int m_sleep_interval;     // -s: seconds between passes
    int m_heartbeat_timeout;  // -h: seconds after which the heartbeat is stale
    string m_heartbeat_file;  // -t
    string m_service_script;  // -S
    string m_service_name;    // -N: the program's service
    string m_led_script;      // -L
    string m_kill_command;    // -K
    int m_strike_threshold;   // -X: never below 0
    string m_reboot_command;  // -D: run as it stands
    string m_sshd_process;    // the process name of sshd
    string m_sshd_service;    // the service name of sshd
};

// What the command line asks for.
enum class MonitorAction { Run, Version, Usage };

// Reads the options "n:s:h:t:S:N:L:K:X:D:v" into settings, in order, a later one replacing
// an earlier one. Numbers are decimal with an optional sign; a text without digits gives 0.
// -v gives Version at once (later options are not looked at); an unknown option or a
// missing value gives Usage.
MonitorAction ReadMonitorCommandLine(int argc, char* const* argv, MonitorSettings& settings);

// The usage text, to standard error.
void PrintMonitorUsage();

}  // namespace Corvane
