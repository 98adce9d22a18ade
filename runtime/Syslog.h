// The syslog writer. OpenSyslog wraps the two print hooks in place at that moment, so that
// every unlevelled Print also goes to syslog (facility daemon, priority error) and every
// PrintLevel of level 0 also goes to syslog as a notice; output of other levels never
// reaches syslog. The wrapped hooks still receive every message unchanged. CloseSyslog puts
// the wrapped hooks back. Start-up opens syslog, closes it while the console installs its
// own hooks and opens it again, so the syslog hooks always wrap the hooks in place.
//
// The system calls go through a SyslogBackend so that tests can capture what would reach
// syslog; the default back end calls openlog, vsyslog and closelog.
#pragma once

#include <cstdarg>

namespace Corvane {

class SyslogBackend {
public:
    virtual ~SyslogBackend() = default;
    // As openlog (ident, option, facility). The text stays valid until the next Open.
    virtual void Open(const char* ident, int option, int facility) = 0;
    // As vsyslog (priority, fmt, args).
    virtual void Write(int priority, const char* fmt, va_list args) = 0;
    // As closelog ().
    virtual void Close() = 0;
};

// The back end in force, never null.
SyslogBackend& CurrentSyslogBackend();
// Installs a back end (null restores the system one) and returns the one replaced.
SyslogBackend* SetSyslogBackend(SyslogBackend* backend);

// syslog through the back end in force.
void SyslogPrintf(int priority, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Opens syslog under the name (closing it first when it is open), keeps the name and wraps
// the current print hooks. Also arranges for CloseSyslog to run at process exit.
void OpenSyslog(const char* name);
// Restores the wrapped hooks and closes syslog; nothing when it is not open.
void CloseSyslog();
bool IsSyslogOpen();

}  // namespace Corvane
