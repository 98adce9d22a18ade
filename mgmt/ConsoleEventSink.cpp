/*
 * Hands each event out twice from one argument list, first as a console line and then as an NMS
 * event; a null format does neither.
 */
#include "mgmt/ConsoleEventSink.h"

#include "config/BoardIdentity.h"
#include "config/PVDID.h"
#include "console/Manager.h"
#include "mgmt/report/NmsReport.h"
#include "runtime/EventReport.h"

namespace Corvane {

void ConsoleReportEvent(int level, int event_code, const char* fmt, va_list args)
{
    if (!fmt)
        return;
    va_list again;
    // Formatting uses args up, so the copy for SendEventV is taken first.
    va_copy(again, args);
    char text[kConsoleEventTextSize];
    FormatEventText(text, sizeof text, fmt, args);
    Console::Print("%s\r\n", text);
    const uint32_t device_id = PVDID(GetSerialNumber(), GetModelNumber()).getDID();
    GetNmsReport().SendEventV(event_code, level, device_id, fmt, again);
    va_end(again);
}

void InstallConsoleEventSink()
{
    SetReportEventSink(ConsoleReportEvent);
}

}  // namespace Corvane
