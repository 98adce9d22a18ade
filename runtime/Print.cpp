#include "runtime/Print.h"

#include <cstdio>

namespace Corvane {

int StderrPrintHook(const char* fmt, va_list args)
{
    int n = vfprintf(stderr, fmt, args);
    fflush(stderr);
    return n;
}

int StderrPrintLevelHook(int /*level*/, const char* fmt, va_list args)
{
    return StderrPrintHook(fmt, args);
}

// Constant-initialised, so they hold before any static constructor runs.
static PrintHook s_print_hook = StderrPrintHook;
static PrintLevelHook s_print_level_hook = StderrPrintLevelHook;
static PrintHook s_event_hook = StderrPrintHook;
static PrintLevelHook s_event_level_hook = StderrPrintLevelHook;
static PrintLevelHook s_spare_level_hook = StderrPrintLevelHook;

int VPrint(const char* fmt, va_list args)
{
    return s_print_hook(fmt, args);
}

int VPrintLevel(int level, const char* fmt, va_list args)
{
    return s_print_level_hook(level, fmt, args);
}

int Print(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = s_print_hook(fmt, args);
    va_end(args);
    return n;
}

int PrintLevel(int level, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = s_print_level_hook(level, fmt, args);
    va_end(args);
    return n;
}

int EventPrint(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = s_event_hook(fmt, args);
    va_end(args);
    return n;
}

int EventPrintLevel(int level, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = s_event_level_hook(level, fmt, args);
    va_end(args);
    return n;
}

template <typename Hook>
static Hook Swap(Hook& slot, Hook hook, Hook initial)
{
    Hook old = slot;
    slot = hook ? hook : initial;
    return old;
}

PrintHook GetPrintHook()
{
    return s_print_hook;
}
PrintHook SetPrintHook(PrintHook hook)
{
    return Swap(s_print_hook, hook, &StderrPrintHook);
}
PrintLevelHook GetPrintLevelHook()
{
    return s_print_level_hook;
}
PrintLevelHook SetPrintLevelHook(PrintLevelHook hook)
{
    return Swap(s_print_level_hook, hook, &StderrPrintLevelHook);
}

PrintHook GetEventPrintHook()
{
    return s_event_hook;
}
PrintHook SetEventPrintHook(PrintHook hook)
{
    return Swap(s_event_hook, hook, &StderrPrintHook);
}
PrintLevelHook GetEventPrintLevelHook()
{
    return s_event_level_hook;
}
PrintLevelHook SetEventPrintLevelHook(PrintLevelHook hook)
{
    return Swap(s_event_level_hook, hook, &StderrPrintLevelHook);
}

PrintLevelHook GetSparePrintLevelHook()
{
    return s_spare_level_hook;
}
PrintLevelHook SetSparePrintLevelHook(PrintLevelHook hook)
{
    return Swap(s_spare_level_hook, hook, &StderrPrintLevelHook);
}

}  // namespace Corvane
