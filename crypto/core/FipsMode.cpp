/*
 * Keeps two process-wide flags and one growing text behind plain functions; both ways into the
 * error state end in EnterFipsErrorState, which latches the flag before it looks at the reason.
 */
#include "crypto/core/FipsMode.h"

#include <cstdarg>

#include "config/Options.h"

namespace Corvane {

namespace {

bool s_fips_mode = false;
bool s_fips_error_state = false;

// Built on the first call, so a reason given while another source file's globals are still being
// constructed already finds a usable string.
string& ErrorText()
{
    static string text;
    return text;
}

}  // namespace

bool IsFipsMode()
{
    return s_fips_mode;
}

void SetFipsMode(bool on)
{
    s_fips_mode = on;
}

void LoadFipsModeOption(Options* options)
{
    int on = 0;
    bool present = GetOptionInt(options ? options->GetGroup("FIPS") : nullptr, "on", &on, 0);
    s_fips_mode = present && on == 1;
}

bool IsFipsErrorState()
{
    return s_fips_error_state;
}

void EnterFipsErrorState(const char* reason)
{
    s_fips_error_state = true;
    if (reason)
        ErrorText().Append(reason);
}

void EnterFipsErrorStatef(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    string reason = string::VFormat(fmt, args);
    va_end(args);
    EnterFipsErrorState(reason.Text());
}

void GetFipsErrorText(string& out)
{
    out = ErrorText();
}

string GetFipsErrorText()
{
    return ErrorText();
}

void SetFipsErrorState(bool on)
{
    s_fips_error_state = on;
    if (!on)
        ErrorText().Clear();
}

}  // namespace Corvane
