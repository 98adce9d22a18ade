// The shell-command runner of the console. Console commands such as "ping", "traceroute" and
// "ifconfig" run an operating-system program and show its output in the session while the
// console stays responsive: a CommandHandler starts the program as a child process whose
// standard output and standard error go into a pipe, and its CmdStatusCollector, a handler
// on the process-wide event loop, prints whatever arrives to the session, at most 120 bytes
// at a time.
//
// When the pipe closes, the child is reaped without blocking the loop: at once when it has
// already ended, else by a short re-check timer, since a child may close its output and run
// on. Its end is then reported ("Shell Failed: killed by signal %d\n", "Shell command exited
// with code %d\n"; nothing for exit code 0) and the handler deletes itself. A child that is
// still running 300,000 ms after its start is killed with SIGKILL, without a message, and
// the handler goes away as soon as the child is reaped.
//
// The output goes through a trace set holding the session, so a session that closes while
// its program runs simply stops receiving text. Everything runs on the event-loop thread;
// the timers run on the timer manager given at creation.
//
// A handler belongs from its creation to its deletion to the RunningCommands of the owner
// that made it (the one that also owns the timer manager); when the owner goes, every
// handler still running ends with it (see RunningCommands).
#pragma once

#include <cstddef>
#include <sys/types.h>
#include <vector>

#include "runtime/FileDescriptorHandler.h"
#include "runtime/MemberSet.h"
#include "runtime/String.h"
#include "runtime/Timer.h"

namespace Corvane {

class CommandHandler;

// The commands an owner has running. The owner keeps this set beside (after) the timer
// manager its handlers use; when the set goes, or at EndAll, every handler still in it ends
// at once: its child is killed (SIGKILL) and reaped, its timers stop, its pipe leaves the
// loop and closes, and nothing more reaches its output.
class RunningCommands {
public:
    RunningCommands() = default;
    RunningCommands(const RunningCommands&) = delete;
    RunningCommands& operator=(const RunningCommands&) = delete;
    ~RunningCommands();

    void EndAll();
    size_t Count() const { return m_handlers.size(); }

private:
    friend class CommandHandler;
    std::vector<CommandHandler*> m_handlers;
};

// Reads the child's pipe on the process-wide event loop and prints what arrives to its
// owner's output; tells the owner when the pipe closes.
class CmdStatusCollector : public FileDescriptorHandler {
public:
    // Read interest, no descriptor yet; owner may be null (a stand-alone collector).
    explicit CmdStatusCollector(CommandHandler* owner);

    // One read of at most 120 bytes: the text (up to its first NUL) goes to the owner's
    // output; end of file or an error takes the collector off the loop and finishes the
    // owner.
    void read() override;
    void write() override;

    // Takes the collector off its loop when it is registered.
    void Leave();

    CommandHandler* m_owner;
};

class CommandHandler : public Timer::Oneshot {
public:
    // The longest the child may run.
    static constexpr uint32_t kRunLimitMs = 300000;
    // At most this many argument pointers reach the program.
    static constexpr int kMaxArgs = 30;
    // Bytes taken from the pipe per read.
    static constexpr int kReadSize = 120;

    // A new handler whose output set holds the writable (level 0), whose timers run on
    // the manager and which belongs to running until it is deleted.
    static CommandHandler* Create(Writable* output, Timer::Manager* manager,
                                  RunningCommands& running);

    // Starts path as a child (execv: no search path, no shell) with the first kMaxArgs
    // entries of argv (argv[0] is the program's path by convention). False with the error
    // text "Shell Failed: failed to create pipe: %s\n" or "Shell Failed: failed to create
    // fork: %s\n" when no child could be started; the handler then stays with the caller,
    // which deletes it. On success the handler owns itself and deletes itself when done
    // (or when its RunningCommands ends it).
    bool Start(const char* path, int argc, const char* const* argv, string& error);

    // The run limit expired: SIGKILL to the child, the pipe is closed, nothing is printed;
    // the handler deletes itself once the child is reaped.
    void OnTimeout(uint32_t now) override;

    // The pipe has closed: the collector leaves the loop, the pipe is closed, and the child
    // is reaped and reported (now, or when the re-check timer finds it ended).
    void Finish();

    // Leaves the loop, closes the pipe, stops the timers and leaves its RunningCommands; the
    // child is not touched.
    ~CommandHandler() override;

    // The owner goes: SIGKILL to a child still running, which is then reaped (waiting for
    // it), and the handler deletes itself without a message.
    void End();

    pid_t GetChild() const { return m_child; }
    // True once the pipe has closed and the handler waits for its child to end.
    bool IsReaping() const { return m_reap_timer.IsActive(); }
    MemberSet& Output() { return m_output; }
    CmdStatusCollector& Collector() { return m_collector; }

private:
    // The run-limit timer's own start, used by Start.
    using Timer::Oneshot::Start;

    // Re-checks a child whose pipe has closed but which had not ended yet.
    class ReapTimer : public Timer::Oneshot {
    public:
        explicit ReapTimer(CommandHandler* owner) : Oneshot("CommandHandler reap"), m_owner(owner)
        {}
        void OnTimeout(uint32_t now) override;

    private:
        CommandHandler* m_owner;
    };

    CommandHandler(Writable* output, Timer::Manager* manager, RunningCommands& running);

    void ClosePipe();
    // waitpid without blocking; true (and m_child 0) once the child is reaped, the status
    // in *status.
    bool TryReap(int* status);
    // Reports the status on the output set and deletes the handler.
    void Report(int status);
    // Tries to reap; reports (when report is set) and deletes on success, else re-arms the
    // re-check timer.
    void ReapOrWait();

    RunningCommands& m_running;
    CmdStatusCollector m_collector;
    MemberSet m_output;
    pid_t m_child;
    ReapTimer m_reap_timer;
    uint32_t m_reap_delay;  // next re-check interval, growing to a second
    bool m_killed;          // the run limit expired: nothing more is printed
};

}  // namespace Corvane
