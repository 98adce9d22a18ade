// RateLimitedLog: log lines that outside input causes (a malformed datagram, a refused login),
// kept from flooding the log. In each interval the first `burst` lines are printed as they
// come; the rest are only counted, and when the interval ends one line says how many were
// left out ("<what>: N more lines in the last S s"). A flood therefore costs a few lines per
// interval, whatever its rate.
//
// The interval starts with its first line and is timed on the event-loop clock. The count line
// comes from a timer on the keeper (null: the process-wide event loop), which the destructor
// withdraws; a count still held then is printed at once.
//
// With a sink set, the lines (and the count line) go to the sink, formatted, instead of
// PrintLevel.
#pragma once

#include <cstdarg>

#include "runtime/TimeKeeper.h"

namespace Corvane {

class RateLimitedLog {
public:
    static constexpr int kDefaultBurst = 5;
    static constexpr long kDefaultIntervalMs = 10000;

    // what names the source in the count line and is not copied: it must outlive the log.
    RateLimitedLog(const char* what, int level, int burst = kDefaultBurst,
                   long interval_ms = kDefaultIntervalMs, TimeKeeper* keeper = nullptr);
    ~RateLimitedLog();

    RateLimitedLog(const RateLimitedLog&) = delete;
    RateLimitedLog& operator=(const RateLimitedLog&) = delete;

    // Where the lines go instead of PrintLevel (null: PrintLevel again).
    typedef void (*Sink)(void* context, const char* text);
    void SetSink(Sink sink, void* context)
    {
        m_sink = sink;
        m_sink_context = context;
    }

    // PrintLevel at the log's level, unless this interval's burst is spent. True when printed.
    bool Print(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    bool VPrint(const char* fmt, va_list args);

    // Lines counted and not printed in the current interval.
    unsigned long Suppressed() const { return m_suppressed; }

private:
    class IntervalTimer : public BaseTimer {
    public:
        IntervalTimer(RateLimitedLog* log, TimeKeeper* keeper);
        void OnExpiry(const timeval& now) override;

    private:
        RateLimitedLog* m_log;
    };

    void EndInterval();

    const char* m_what;
    int m_level;
    int m_burst;
    long m_interval_ms;
    int m_printed;  // lines printed in the current interval
    unsigned long m_suppressed;
    IntervalTimer m_timer;  // active while an interval runs
    Sink m_sink = nullptr;
    void* m_sink_context = nullptr;
};

}  // namespace Corvane
