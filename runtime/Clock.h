// The system clock as the program sees it: read (the time of day behind the millisecond
// tick), set and slew. Every change of the clock goes through here, so that under a system
// root (the simulated board) the program never changes the host's clock: there the default
// clock reads the host time and only records what it was asked to set or slew.
//
// Tests install a ManualClock, which gives them full control of the time of day and hence
// of GetTick (runtime/Tick.h).
#pragma once

#include <cstdint>
#include <sys/time.h>

namespace Corvane {

class Clock {
public:
    virtual ~Clock() = default;
    // As gettimeofday: fills now, returns 0 (or -1 with errno).
    virtual int Read(struct timeval* now) = 0;
    // As settimeofday: steps the clock, returns 0 or -1 with errno.
    virtual int Set(const struct timeval& when) = 0;
    // As adjtime: slews the clock by delta, returns 0 or -1 with errno.
    virtual int Slew(const struct timeval& delta) = 0;
};

// The host's clock: gettimeofday, settimeofday, adjtime.
class HostClock : public Clock {
public:
    int Read(struct timeval* now) override;
    int Set(const struct timeval& when) override;
    int Slew(const struct timeval& delta) override;
};

// Reads the host's clock and records, without acting on them, the sets and slews it is
// asked for. Under a system root each request is also appended to the board's call log
// ("/var/log/sim-calls.log" under the root) as "settimeofday <seconds>" or
// "adjtime <seconds>".
class RecordingClock : public HostClock {
public:
    int Set(const struct timeval& when) override;
    int Slew(const struct timeval& delta) override;

    unsigned SetCount() const { return m_set_count; }
    unsigned SlewCount() const { return m_slew_count; }
    const struct timeval& LastSet() const { return m_last_set; }
    const struct timeval& LastSlew() const { return m_last_slew; }

private:
    unsigned m_set_count = 0;
    unsigned m_slew_count = 0;
    struct timeval m_last_set = {0, 0};
    struct timeval m_last_slew = {0, 0};
};

// A clock that moves only when told to. Set steps it like settimeofday; Slew is applied at
// once (there is no gradual adjustment to wait for). Either can be made to fail.
class ManualClock : public Clock {
public:
    explicit ManualClock(int64_t ms = 0) : m_ms(ms) {}

    int Read(struct timeval* now) override;
    int Set(const struct timeval& when) override;
    int Slew(const struct timeval& delta) override;

    int64_t Milliseconds() const { return m_ms; }
    void SetMilliseconds(int64_t ms) { m_ms = ms; }
    void Advance(int64_t ms) { m_ms += ms; }
    // A non-zero errno makes Set and Slew fail with it (-1) and change nothing.
    void FailWith(int error) { m_error = error; }

    unsigned SetCount() const { return m_set_count; }
    unsigned SlewCount() const { return m_slew_count; }

private:
    int64_t m_ms;
    int m_error = 0;
    unsigned m_set_count = 0;
    unsigned m_slew_count = 0;
};

// The clock in force: the one installed with SetClock, else the default clock, which reads
// the host's time and sets or slews it as a HostClock does - or, when a system root is in
// force at the moment of the request, only records it as a RecordingClock does.
Clock& CurrentClock();
// Installs a clock (null restores the default) and returns the one installed before (null
// when it was the default). The caller keeps ownership.
Clock* SetClock(Clock* clock);

}  // namespace Corvane
