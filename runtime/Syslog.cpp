#include "runtime/Syslog.h"

#include <cstdlib>
#include <syslog.h>

#include "runtime/Print.h"
#include "runtime/String.h"

namespace Corvane {

namespace {

class SystemSyslog : public SyslogBackend {
public:
    void Open(const char* ident, int option, int facility) override
    {
        openlog(ident, option, facility);
    }
    void Write(int priority, const char* fmt, va_list args) override
    {
        vsyslog(priority, fmt, args);
    }
    void Close() override { closelog(); }
};

SystemSyslog s_system_syslog;
SyslogBackend* s_backend = nullptr;

bool s_open = false;
PrintHook s_saved_print = nullptr;
PrintLevelHook s_saved_print_level = nullptr;

// syslog keeps the ident pointer, so the text lives until the next OpenSyslog or exit.
string& KeptName()
{
    static string name;
    return name;
}

int SyslogPrintHook(const char* fmt, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    CurrentSyslogBackend().Write(LOG_DAEMON | LOG_ERR, fmt, copy);
    va_end(copy);
    return s_saved_print ? s_saved_print(fmt, args) : 0;
}

int SyslogPrintLevelHook(int level, const char* fmt, va_list args)
{
    if (level == 0) {
        va_list copy;
        va_copy(copy, args);
        CurrentSyslogBackend().Write(LOG_DAEMON | LOG_NOTICE, fmt, copy);
        va_end(copy);
    }
    return s_saved_print_level ? s_saved_print_level(level, fmt, args) : 0;
}

}  // namespace

SyslogBackend& CurrentSyslogBackend()
{
    return s_backend ? *s_backend : s_system_syslog;
}

SyslogBackend* SetSyslogBackend(SyslogBackend* backend)
{
    SyslogBackend* old = s_backend ? s_backend : &s_system_syslog;
    s_backend = backend;
    return old;
}

void SyslogPrintf(int priority, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    CurrentSyslogBackend().Write(priority, fmt, args);
    va_end(args);
}

void OpenSyslog(const char* name)
{
    static bool s_exit_registered = false;
    if (s_open)
        CloseSyslog();

    string& kept = KeptName();  // constructed before the exit handler is registered
    if (!s_exit_registered) {
        s_exit_registered = true;
        atexit(CloseSyslog);
    }
    kept = string(name);
    CurrentSyslogBackend().Open(kept.Text(), 0, LOG_DAEMON);

    s_saved_print = SetPrintHook(SyslogPrintHook);
    s_saved_print_level = SetPrintLevelHook(SyslogPrintLevelHook);
    s_open = true;
}

void CloseSyslog()
{
    if (!s_open)
        return;
    s_open = false;
    CurrentSyslogBackend().Close();
    SetPrintHook(s_saved_print);
    SetPrintLevelHook(s_saved_print_level);
    s_saved_print = nullptr;
    s_saved_print_level = nullptr;
}

bool IsSyslogOpen()
{
    return s_open;
}

}  // namespace Corvane
