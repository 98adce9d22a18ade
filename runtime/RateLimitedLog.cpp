#include "runtime/RateLimitedLog.h"

#include <cstdio>

#include "runtime/Print.h"

namespace Corvane {

RateLimitedLog::IntervalTimer::IntervalTimer(RateLimitedLog* log, TimeKeeper* keeper)
    : BaseTimer("RateLimitedLog", keeper), m_log(log)
{}

void RateLimitedLog::IntervalTimer::OnExpiry(const timeval&)
{
    m_log->EndInterval();
}

RateLimitedLog::RateLimitedLog(const char* what, int level, int burst, long interval_ms,
                               TimeKeeper* keeper)
    : m_what(what ? what : ""), m_level(level), m_burst(burst > 0 ? burst : 1),
      m_interval_ms(interval_ms > 0 ? interval_ms : kDefaultIntervalMs), m_printed(0),
      m_suppressed(0), m_timer(this, keeper)
{}

RateLimitedLog::~RateLimitedLog()
{
    if (m_timer.m_active)
        m_timer.Keeper()->RemoveTimer(&m_timer);
    if (m_suppressed)
        EndInterval();
}

bool RateLimitedLog::Print(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    bool printed = VPrint(fmt, args);
    va_end(args);
    return printed;
}

bool RateLimitedLog::VPrint(const char* fmt, va_list args)
{
    if (!m_timer.m_active) {
        m_printed = 0;
        m_timer.SetExpiryAfter(m_interval_ms);
        m_timer.Keeper()->AddTimer(&m_timer);
    }
    if (m_printed >= m_burst) {
        ++m_suppressed;
        return false;
    }
    ++m_printed;
    if (m_sink) {
        char text[512];
        vsnprintf(text, sizeof text, fmt, args);
        m_sink(m_sink_context, text);
        return true;
    }
    VPrintLevel(m_level, fmt, args);
    return true;
}

void RateLimitedLog::EndInterval()
{
    if (m_suppressed && m_sink) {
        char text[256];
        snprintf(text, sizeof text, "%s: %lu more lines in the last %ld s", m_what, m_suppressed,
                 (m_interval_ms + 999) / 1000);
        m_sink(m_sink_context, text);
    } else if (m_suppressed) {
        PrintLevel(m_level, "%s: %lu more lines in the last %ld s\n", m_what, m_suppressed,
                   (m_interval_ms + 999) / 1000);
    }
    m_suppressed = 0;
    m_printed = 0;
}

}  // namespace Corvane
