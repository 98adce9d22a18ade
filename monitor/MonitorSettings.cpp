#include "monitor/MonitorSettings.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

#include "runtime/Print.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

namespace {

string BoardPath(const char* path)
{
    return string(SystemPath(path).c_str());
}

// strtol's decimal reading, held to the range of int.
int ReadNumber(const char* text)
{
    long value = strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

MonitorSettings::MonitorSettings()
    : m_program_name("sorvik"), m_sleep_interval(60), m_heartbeat_timeout(120),
      m_heartbeat_file(BoardPath("/var/run/corvane/sorvik.heartbeat")),
      m_service_script(BoardPath("/sbin/service")), m_service_name("corvane_sorvik"),
      m_led_script(BoardPath("/usr/sbin/led_ctl.sh")),
      m_kill_command(BoardPath("/usr/bin/killall")), m_strike_threshold(2),
      m_reboot_command(BoardPath("/sbin/shutdown -r now")), m_sshd_process("sshd"),
      m_sshd_service("sshd")
{}

MonitorAction ReadMonitorCommandLine(int argc, char* const* argv, MonitorSettings& settings)
{
    optind = 0;  // a fresh scan on every call
    opterr = 0;  // the usage text says what is accepted
    int option;
    while ((option = getopt(argc, argv, "n:s:h:t:S:N:L:K:X:D:v")) != -1) {
        switch (option) {
        case 'n':
            settings.m_program_name = string(optarg);
            break;
        case 's':
            settings.m_sleep_interval = ReadNumber(optarg);
            break;
        case 'h':
            settings.m_heartbeat_timeout = ReadNumber(optarg);
            break;
        case 't':
            settings.m_heartbeat_file = string(optarg);
            break;
        case 'S':
            settings.m_service_script = string(optarg);
            break;
        case 'N':
            settings.m_service_name = string(optarg);
            break;
        case 'L':
            settings.m_led_script = string(optarg);
            break;
        case 'K':
            settings.m_kill_command = string(optarg);
            break;
        case 'X': {
            int threshold = ReadNumber(optarg);
            settings.m_strike_threshold = threshold < 0 ? 0 : threshold;
            break;
        }
        case 'D':
            settings.m_reboot_command = string(optarg);
            break;
        case 'v':
            return MonitorAction::Version;
        default:
            return MonitorAction::Usage;
        }
    }
    return MonitorAction::Run;
}

void PrintMonitorUsage()
{
    Print("usage: sorvik_monitor [options]\n"
          "\t-n name     program to supervise (sorvik)\n"
          "\t-s seconds  sleep interval between checks (60)\n"
          "\t-h seconds  heartbeat timeout (120)\n"
          "\t-t path     heartbeat file (/var/run/corvane/sorvik.heartbeat)\n"
          "\t-S path     service script (/sbin/service)\n"
          "\t-N name     service name of the program (corvane_sorvik)\n"
          "\t-L path     LED control script (/usr/sbin/led_ctl.sh)\n"
          "\t-K path     kill command (/usr/bin/killall)\n"
          "\t-X count    strike threshold (2)\n"
          "\t-D command  reboot command (/sbin/shutdown -r now)\n"
          "\t-v          print the version and exit\n");
}

}  // namespace Corvane
