// The program's ReportEvent sink (runtime/EventReport.h). Each event:
//   1. is formatted into 256 bytes (at most 255 characters) and printed as plain text,
//      followed by "\r\n", on the consoles that take broadcast output;
//   2. is sent by the process-wide NMS event sender with the level unchanged, the event
//      code and the terminal's device identifier (its serial and model numbers), the text
//      formatted again from the same arguments, so the event may carry up to 1024
//      characters where the console line stops at 255.
#pragma once

#include <cstdarg>

namespace Corvane {

void ConsoleReportEvent(int level, int event_code, const char* fmt, va_list args)
    __attribute__((format(printf, 3, 0)));

// Makes ConsoleReportEvent the ReportEvent sink.
void InstallConsoleEventSink();

}  // namespace Corvane
