/*
 * Reads, sets and slews the time through a replaceable Clock. CurrentClock returns the one
 * installed with SetClock, or else a built-in default that reads host time and, while
 * HasSystemRoot() is true, records sets and slews instead of applying them. ManualClock runs on
 * its own millisecond counter, which moves only when told to.
 */
#include "runtime/Clock.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "runtime/SystemRoot.h"

namespace Corvane {

int HostClock::Read(struct timeval* now)
{
    return gettimeofday(now, nullptr);
}

int HostClock::Set(const struct timeval& when)
{
    return settimeofday(&when, nullptr);
}

int HostClock::Slew(const struct timeval& delta)
{
    return adjtime(&delta, nullptr);
}

// One line in the simulated board's call log, as the board's stand-in scripts write.
static void LogBoardCall(const char* call, long long seconds)
{
    if (!HasSystemRoot())
        return;
    // Failure to open the log is ignored, so the recorded call still succeeds.
    FILE* log = fopen(SystemPath("/var/log/sim-calls.log").c_str(), "a");
    if (!log)
        return;
    fprintf(log, "%s %lld\n", call, seconds);
    fclose(log);
}

int RecordingClock::Set(const struct timeval& when)
{
    ++m_set_count;
    m_last_set = when;
    LogBoardCall("settimeofday", static_cast<long long>(when.tv_sec));
    return 0;
}

int RecordingClock::Slew(const struct timeval& delta)
{
    ++m_slew_count;
    m_last_slew = delta;
    LogBoardCall("adjtime", static_cast<long long>(delta.tv_sec));
    return 0;
}

static int64_t ToMilliseconds(const struct timeval& tv)
{
    // Truncates to whole milliseconds. A negative delta of -1 s and 500000 us gives -1000 + 500 =
    // -500.
    return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

int ManualClock::Read(struct timeval* now)
{
    int64_t sec = m_ms / 1000;
    int64_t ms = m_ms % 1000;
    // For m_ms = -1, division gives 0 s and -1 ms, corrected here to -1 s and 999000 us.
    if (ms < 0) {  // keep microseconds within 0..999999 before the epoch
        ms += 1000;
        --sec;
    }
    now->tv_sec = static_cast<time_t>(sec);
    now->tv_usec = static_cast<suseconds_t>(ms * 1000);
    return 0;
}

int ManualClock::Set(const struct timeval& when)
{
    // A nonzero m_error makes the call fail with that errno, leaving time and count unchanged.
    if (m_error) {
        errno = m_error;
        return -1;
    }
    ++m_set_count;
    m_ms = ToMilliseconds(when);
    return 0;
}

int ManualClock::Slew(const struct timeval& delta)
{
    if (m_error) {
        errno = m_error;
        return -1;
    }
    ++m_slew_count;
    // The whole delta applies at once, whereas adjtime adjusts the host clock gradually.
    m_ms += ToMilliseconds(delta);
    return 0;
}

namespace {

class DefaultClock : public Clock {
public:
    int Read(struct timeval* now) override { return m_host.Read(now); }
    int Set(const struct timeval& when) override
    {
        return HasSystemRoot() ? m_recording.Set(when) : m_host.Set(when);
    }
    int Slew(const struct timeval& delta) override
    {
        return HasSystemRoot() ? m_recording.Slew(delta) : m_host.Slew(delta);
    }

private:
    HostClock m_host;
    RecordingClock m_recording;
};

std::atomic<Clock*> s_clock{nullptr};

}  // namespace

Clock& CurrentClock()
{
    Clock* clock = s_clock.load(std::memory_order_acquire);
    if (clock)
        return *clock;
    static DefaultClock s_default;  // usable from other static constructors
    return s_default;
}

// Returns the previously installed clock, or null if the default was in use; passing null restores
// the default. The clock is not owned and must outlive its use.
Clock* SetClock(Clock* clock)
{
    return s_clock.exchange(clock, std::memory_order_acq_rel);
}

}  // namespace Corvane
