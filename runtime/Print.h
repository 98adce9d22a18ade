// The process-wide log calls. Print (unlevelled) and PrintLevel (level 0, most important,
// to 5) format nothing themselves: they pass the caller's format and arguments, unchanged,
// to a replaceable hook. At start both hooks write to standard error; the parameter tables,
// the console and the syslog writer replace them as the program comes up. EventPrint and
// EventPrintLevel are a second pair of the same shape for texts meant for the management
// system's event stream.
//
// The hooks are plain function pointers holding their initial values before any code runs,
// so log calls made during static initialisation work and switching the destination of all
// output costs a pointer write. They belong to the main thread.
#pragma once

#include <cstdarg>

namespace Corvane {

using PrintHook = int (*)(const char* fmt, va_list args);
using PrintLevelHook = int (*)(int level, const char* fmt, va_list args);

// The initial hooks: vfprintf to standard error, then fflush. The levelled one ignores the
// level.
int StderrPrintHook(const char* fmt, va_list args);
int StderrPrintLevelHook(int level, const char* fmt, va_list args);

int Print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int PrintLevel(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int VPrint(const char* fmt, va_list args);
int VPrintLevel(int level, const char* fmt, va_list args);

int EventPrint(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int EventPrintLevel(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Hook access. Each setter installs the given hook (null restores the initial one) and
// returns the hook that was in place.
PrintHook GetPrintHook();
PrintHook SetPrintHook(PrintHook hook);
PrintLevelHook GetPrintLevelHook();
PrintLevelHook SetPrintLevelHook(PrintLevelHook hook);

PrintHook GetEventPrintHook();
PrintHook SetEventPrintHook(PrintHook hook);
PrintLevelHook GetEventPrintLevelHook();
PrintLevelHook SetEventPrintLevelHook(PrintLevelHook hook);

// The spare levelled hook: nothing calls it; the parameter tables set it together with the
// levelled print hook.
PrintLevelHook GetSparePrintLevelHook();
PrintLevelHook SetSparePrintLevelHook(PrintLevelHook hook);

}  // namespace Corvane
