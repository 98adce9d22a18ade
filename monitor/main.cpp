// sorvik_monitor: the watchdog that keeps sorvik alive. It refuses to run beside another
// instance, reads its command line, becomes a daemon in /var/run/corvane and supervises the
// program until it reboots the board.
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "console/BuildInfo.h"
#include "monitor/MonitorSettings.h"
#include "monitor/Watchdog.h"
#include "monitor/WatchdogHost.h"
#include "runtime/Print.h"
#include "runtime/ProcessFinder.h"
#include "runtime/SystemRoot.h"
#include "runtime/Version.h"

using namespace Corvane;

namespace {

// The same build information as sorvik's --version.
void PrintVersion()
{
    string version;
    for (int i = 0; i < GetVersionNumberCount(); ++i)
        version.AppendFormat(i == 0 ? "%d" : ".%d", GetVersionNumber(i));
    Print("Code Version: %s\n", version.Text());
    Print("Build Comment: %s\n", GetBuildComment());
    Print("Build Label: %s\n", GetBuildLabel());
    Print("~~~~~~~~\n%s\n~~~~~~~~\n", GetBuildInfo());
}

}  // namespace

int main(int argc, char** argv)
{
    MonitorSettings settings;
    if (FindOtherInstance("sorvik_monitor", SystemRoot()) != 0) {
        Print("Sorvik_monitor declining to start while another sorvik_monitor is running...\n");
        return 1;
    }
    switch (ReadMonitorCommandLine(argc, argv, settings)) {
    case MonitorAction::Version:
        PrintVersion();
        return 0;
    case MonitorAction::Usage:
        PrintMonitorUsage();
        return 1;
    case MonitorAction::Run:
        break;
    }

    if (daemon(1, 0) != 0)
        Print("daemon: %s\n", strerror(errno));
    if (chdir(SystemPath("/var/run/corvane").c_str()) != 0)
        Print("Failed to chdir to /var/run/corvane: %s\nPlease ensure that %s is correctly "
              "installed\n",
              strerror(errno), "XXUnnamedApplicationXX");

    SystemWatchdogHost host;
    Watchdog watchdog(settings, host);
    return watchdog.Run();
}
