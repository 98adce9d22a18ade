// TimeOfDay: the stack manager's time-of-day state. A board without a battery-backed clock
// starts at some arbitrary time; the most recent trustworthy time (from the hub or a signed
// query) is kept in the state file "/etc/corvane/sorvik/sorvik_state.xml" and restored at
// the next start, and a received network time is applied to the system clock, stepwise or
// gradually as [NET_TIME_SERVICE] option says (0 disable, 1 immediately, 2 gradually).
//
// The state file, three lines (the print form of an option tree "time-of-day" with the one
// child "utc_time"):
//
//   <time-of-day>
//   \t<utc_time>2014-04-24 19:09:47</utc_time>
//   </time-of-day>
//
// The time is UTC and is read back as UTC (timegm), whatever the local time zone. Any
// well-formed XML with that child reads. The file is written to a temporary name in the
// same directory (mode 0744), flushed and renamed over the old one, so a crash leaves the
// old time or the new one, never a cut file. The system clock is read and set only through
// the clock interface (runtime/Clock.h, runtime/Tick.h); board paths go through the system
// root.
//
// Everything runs on the event-loop thread; the asynchronous writer is a handler of the
// loop.
#pragma once

#include <cstdint>

#include "runtime/FileDescriptorHandler.h"
#include "runtime/String.h"

namespace Corvane {

class EventLoop;
class HeartbeatTimer;
class Options;

namespace Timer {
class Manager;
}

class TimeOfDay {
public:
    // The state file, on the board's file system.
    static const char kStateFile[];  // "/etc/corvane/sorvik/sorvik_state.xml"
    // Times accepted for saving and applying: 0 to kMaxTime seconds.
    static constexpr int64_t kMaxTime = 2147483646;

    // The asynchronous one-shot writer of the state file, a descriptor handler ("SorvikStatusIO")
    // that writes as the loop finds the file writable. It writes to the temporary name; once
    // every byte is written it flushes the file and renames it into place, then calls the
    // completion callback (on every outcome).
    class StatusFileIO : public FileDescriptorHandler {
    public:
        using Completion = void (*)(StatusFileIO* writer, void* arg);

        // path is the final name (a host path, already through the system root).
        StatusFileIO(const char* path, const string& text, Completion done, void* arg,
                     EventLoop* loop = nullptr);
        // Leaves the loop, closes the file and removes a temporary file left behind.
        ~StatusFileIO() override;

        // Opens the temporary file (write only, created, truncated, non-blocking, mode 0744)
        // and adds the handler to the loop, interested in writing. False with the status
        // text set on a failure.
        bool Init();
        void read() override;
        void write() override;

        bool IsDone() const { return m_done; }
        const string& GetStatus() const { return m_status; }

    private:
        bool Finish();

        bool m_done;
        Completion m_done_callback;
        void* m_arg;
        string m_text;
        string m_path;
        string m_temp_path;
        int m_written;
        string m_status;
        int m_length;
    };

    // heartbeat: the writer that a clock step refreshes at once (may be null); manager: whose
    // root timer is re-armed after a step (may be null); loop: for the asynchronous writer
    // (null: the process-wide event loop).
    explicit TimeOfDay(HeartbeatTimer* heartbeat = nullptr, Timer::Manager* manager = nullptr,
                       EventLoop* loop = nullptr);
    // Deletes a pending writer (its file is not renamed into place).
    ~TimeOfDay();

    TimeOfDay(const TimeOfDay&) = delete;
    TimeOfDay& operator=(const TimeOfDay&) = delete;

    // [NET_TIME_SERVICE] option (unsigned, default 1) and net_time_force_heartbeat (integer,
    // default 1; the forced heartbeat is on when it is above 0).
    void Reload(Options* options);

    // The saved time in seconds: the state file's utc_time read as "%Y-%m-%d %H:%M:%S" UTC;
    // 0 when the file is missing, malformed or lacks the child.
    static int64_t ReadTimeOfDay();
    // The file text for a time (its low 32 bits are the seconds); empty when the time cannot
    // be broken down.
    static string BuildTimeOfDayXml(int64_t time);
    // Synchronous save (main's shutdown): the text to a temporary file, flushed and renamed
    // over the state file. Prints "Time saved\n" and returns true when all of it was
    // written.
    static bool SaveTimeOfDay(int64_t seconds);
    // Start-up: when the saved time is above 0 and not 2147483647 and the clock (0 when it
    // cannot be read) is earlier, sets the clock to it and prints "initialize system clock
    // to %s" (ctime form), or at level 0 "Failed to set time to %s". True when the clock was
    // set.
    static bool RestoreSystemClock();

    // Starts an asynchronous save. False for a time outside 0 to kMaxTime or when the writer
    // cannot start ("m_status_file_writer.Init() failed\n" at level 0); true, doing nothing,
    // while a write is pending.
    bool SaveTimeOfDayAsync(int64_t time);
    // Applies a network time received (seconds) against the local time (seconds); see the
    // .cpp for the steps. False when the time is out of range, the clock refuses it or the
    // save cannot start.
    bool CheckSystemTime(int64_t received, int64_t local);

    // The most recently received network time (0 until one arrives).
    int64_t GetLastReceivedTime() const { return m_last_received; }
    unsigned GetOption() const { return m_option; }
    // The console's choice: 0 disable, 1 immediately, 2 gradually.
    void SetOption(unsigned option) { m_option = option; }
    bool GetForceHeartbeat() const { return m_force_heartbeat; }
    bool IsWritePending() const { return m_pending != nullptr; }

    // The process-wide last saved time: -1 until the first save starts.
    static int64_t GetLastSavedTime();
    static void SetLastSavedTime(int64_t time);

private:
    static void OnTimeOfDayWritten(StatusFileIO* writer, void* arg);

    HeartbeatTimer* m_heartbeat;  // not owned
    Timer::Manager* m_manager;    // not owned
    EventLoop* m_loop;
    StatusFileIO* m_pending;
    int64_t m_previous_saved;  // the last saved time before the pending write started
    int64_t m_last_received;
    unsigned m_option;
    bool m_force_heartbeat;
};

}  // namespace Corvane
