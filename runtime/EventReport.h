// ReportEvent: the program-wide call by which any component reports an event for the
// operator and the management system. The caller gives a level (passed on unchanged), an
// event code and a printf-style text.
//
// The call goes to one installed sink. Until the program installs its own (the management
// subsystem's, which prints the text on the consoles and sends it as an NMS event), the
// default sink formats the text into kConsoleTextSize bytes (at most 255 characters) and
// prints it, followed by "\r\n", through the ordinary print hook (runtime/Print.h). Tests
// of any library install a sink of their own to see the events.
//
// The sink is a plain function pointer, constant-initialised, so calls made during static
// initialisation reach the default sink. It belongs to the main thread.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace Corvane {

using ReportEventSink = void (*)(int level, int event_code, const char* fmt, va_list args);

// The console form of an event text: this many bytes with the terminating NUL.
constexpr size_t kConsoleEventTextSize = 256;

void ReportEvent(int level, int event_code, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
void VReportEvent(int level, int event_code, const char* fmt, va_list args)
    __attribute__((format(printf, 3, 0)));

// Installs the sink (null restores the default) and returns the one in place before.
ReportEventSink SetReportEventSink(ReportEventSink sink);
ReportEventSink GetReportEventSink();

// The default sink: the text, cut to 255 characters, and "\r\n" through Print.
void PrintReportedEvent(int level, int event_code, const char* fmt, va_list args)
    __attribute__((format(printf, 3, 0)));

// Formats into buffer (size bytes, at least 1): always terminated, cut to size - 1
// characters; an encoding error gives the empty text. Returns the length written.
size_t FormatEventText(char* buffer, size_t size, const char* fmt, va_list args)
    __attribute__((format(printf, 3, 0)));

}  // namespace Corvane
