// Test doubles for program control: an event loop whose waits never block and move a fake
// time forward (both the event loop's clock and the time of day behind the millisecond
// tick), a top-level timer manager driven by a RootTimer in that loop, a capture of the
// log hooks, and a scoped system root.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <poll.h>

#include "control/RootTimer.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "runtime/EventReport.h"
#include "runtime/Print.h"
#include "runtime/Tick.h"
#include "runtime/Timer.h"

namespace Corvane {

// The fake time: the event loop's clock and the clock of the tick move together.
class FakeTime {
public:
    explicit FakeTime(int64_t time_of_day_ms = 1700000000000LL) : m_clock(time_of_day_ms)
    {
        s_now = {5000, 0};
        m_previous_loop_clock = SetEventLoopClock(Now);
        m_previous_clock = SetClock(&m_clock);
        InitTick(0);
    }
    ~FakeTime()
    {
        SetClock(m_previous_clock);
        SetEventLoopClock(m_previous_loop_clock);
    }
    FakeTime(const FakeTime&) = delete;
    FakeTime& operator=(const FakeTime&) = delete;

    void Advance(long ms)
    {
        s_now = TimevalAddMs(s_now, ms);
        m_clock.Advance(ms);
    }
    ManualClock& Clock() { return m_clock; }
    // Milliseconds on the event loop's clock since the start.
    static long Elapsed() { return (s_now.tv_sec - 5000) * 1000 + s_now.tv_usec / 1000; }

private:
    static timeval Now() { return s_now; }

    static inline timeval s_now = {5000, 0};
    ManualClock m_clock;
    EventLoopClockFn m_previous_loop_clock;
    Corvane::Clock* m_previous_clock;
};

// A wait polls the descriptors; when none is ready the fake time moves on by the time-out.
class TestLoop : public EventLoop {
public:
    explicit TestLoop(FakeTime* time) : m_time(time) {}

    // Runs exactly one pass of the loop.
    void RunOnePass()
    {
        m_stop = 0;
        m_stop_in_wait = true;
        Run();
        m_stop = 0;
    }

protected:
    int Wait(std::vector<pollfd>& fds, int timeout_ms) override
    {
        if (m_stop_in_wait) {
            m_stop = 1;  // Run ends after this pass
            m_stop_in_wait = false;
        }
        // Ready descriptors end the wait at once; otherwise the time-out passes.
        int ready = poll(fds.data(), fds.size(), 0);
        if (ready != 0)
            return ready;
        m_time->Advance(timeout_ms);
        return poll(fds.data(), fds.size(), 0);
    }

private:
    FakeTime* m_time;
    bool m_stop_in_wait = false;
};

// A top-level manager driven from the loop through its RootTimer, as a stack manager is.
class RootManager : public Timer::Manager {
public:
    explicit RootManager(TimeKeeper* keeper) : Manager("root", 0), root(this, keeper) {}
    bool Reschedule() override
    {
        ++reschedules;
        return root.Reschedule(NextTimeout());
    }

    RootTimer root;
    int reschedules = 0;
};

// Collects Print and PrintLevel output (with the level in front as "<n>") while alive.
class PrintCapture {
public:
    PrintCapture()
    {
        s_text.clear();
        m_print = SetPrintHook(OnPrint);
        m_level = SetPrintLevelHook(OnPrintLevel);
        m_event = SetEventPrintLevelHook(OnEvent);
        m_report = SetReportEventSink(OnReport);
    }
    ~PrintCapture()
    {
        SetPrintHook(m_print);
        SetPrintLevelHook(m_level);
        SetEventPrintLevelHook(m_event);
        SetReportEventSink(m_report);
    }
    PrintCapture(const PrintCapture&) = delete;
    PrintCapture& operator=(const PrintCapture&) = delete;

    // The output so far, emptied.
    std::string Take()
    {
        std::string text;
        text.swap(s_text);
        return text;
    }

private:
    static void Append(const char* prefix, const char* fmt, va_list args)
    {
        char buffer[1024];
        vsnprintf(buffer, sizeof buffer, fmt, args);
        s_text += prefix;
        s_text += buffer;
    }
    static int OnPrint(const char* fmt, va_list args)
    {
        Append("", fmt, args);
        return 0;
    }
    static int OnPrintLevel(int level, const char* fmt, va_list args)
    {
        std::string prefix = "<" + std::to_string(level) + ">";
        Append(prefix.c_str(), fmt, args);
        return 0;
    }
    static int OnEvent(int level, const char* fmt, va_list args)
    {
        std::string prefix = "event<" + std::to_string(level) + ">";
        Append(prefix.c_str(), fmt, args);
        s_text += "\n";
        return 0;
    }

    static void OnReport(int level, int code, const char* fmt, va_list args)
    {
        std::string prefix = "report<" + std::to_string(level) + "," + std::to_string(code) + ">";
        Append(prefix.c_str(), fmt, args);
        s_text += "\n";
    }

    static inline std::string s_text;
    PrintHook m_print;
    PrintLevelHook m_level;
    PrintLevelHook m_event;
    ReportEventSink m_report;
};

// SORVIK_SYSROOT set to a directory while alive.
class SystemRootScope {
public:
    explicit SystemRootScope(const std::string& root)
    {
        const char* old = getenv("SORVIK_SYSROOT");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("SORVIK_SYSROOT", root.c_str(), 1);
    }
    ~SystemRootScope()
    {
        if (m_had)
            setenv("SORVIK_SYSROOT", m_old.c_str(), 1);
        else
            unsetenv("SORVIK_SYSROOT");
    }
    SystemRootScope(const SystemRootScope&) = delete;
    SystemRootScope& operator=(const SystemRootScope&) = delete;

private:
    bool m_had;
    std::string m_old;
};

}  // namespace Corvane
