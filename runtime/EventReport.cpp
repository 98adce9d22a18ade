#include "runtime/EventReport.h"

#include <cstdio>

#include "runtime/Print.h"

namespace Corvane {

namespace {

ReportEventSink s_sink = PrintReportedEvent;

}  // namespace

size_t FormatEventText(char* buffer, size_t size, const char* fmt, va_list args)
{
    int n = vsnprintf(buffer, size, fmt, args);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

void PrintReportedEvent(int, int, const char* fmt, va_list args)
{
    char text[kConsoleEventTextSize];
    FormatEventText(text, sizeof text, fmt, args);
    Print("%s\r\n", text);
}

void VReportEvent(int level, int event_code, const char* fmt, va_list args)
{
    s_sink(level, event_code, fmt, args);
}

void ReportEvent(int level, int event_code, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    s_sink(level, event_code, fmt, args);
    va_end(args);
}

ReportEventSink SetReportEventSink(ReportEventSink sink)
{
    ReportEventSink old = s_sink;
    s_sink = sink ? sink : PrintReportedEvent;
    return old;
}

ReportEventSink GetReportEventSink()
{
    return s_sink;
}

}  // namespace Corvane
