// EventLoop: the poll-based reactor the whole program runs in. One process-wide loop
// (MainEventLoop) serves every socket, device, pipe, event-loop timer and activity, all on
// the main thread. Each pass of Run:
//   1. takes as time-out 0 while activities are queued, else the time until the earliest
//      BaseTimer (rounded up to the millisecond), else one second;
//   2. waits in poll over the read and write interest of the registered handlers (a
//      descriptor that hung up or failed counts as ready for what it is watched for);
//   3. calls, in descriptor order, each ready normal handler's read () and then write (),
//      stopping once more than the quota of 10,000 calls has been made or 50 ms of the tick
//      have gone (after one call at least); the next pass resumes at the descriptor where
//      this one stopped. Then every ready high-priority handler is served without a limit
//      (so a listening server registered so takes its backlog at every pass, however long
//      its connections' work takes);
//   4. fires every due BaseTimer;
//   5. runs each queued activity once.
// A handler call that adds or removes a handler of the map being served does not end the
// pass: the walk goes on from the next descriptor, so that every ready handler has its turn
// however many connections come and go below it. A handler added during the walk is served
// from the next pass on (the readiness polled for its descriptor's number was another's),
// and one whose read () changed the map has its write () at the next pass.
//
// A failed wait is logged; the loop goes on unless the error is fatal (a bad descriptor:
// a registered descriptor that is no longer open counts so), in which case it stops. Run
// returns at the end of the pass in which m_stop is found set; m_stop may be written from a
// signal handler.
//
// Only the plain single-threaded mode is built: Init (true) is refused with a log line.
// Any open descriptor can be registered, however high its number.
#pragma once

#include <poll.h>

#include <csignal>
#include <cstdint>
#include <map>
#include <vector>

#include "runtime/Activity.h"
#include "runtime/FileDescriptorHandler.h"
#include "runtime/TimeKeeper.h"

namespace Corvane {

class Writable;

// A set of descriptors of any number (the interest and the readiness of a pass).
class DescriptorSet {
public:
    void Set(int fd);
    void Clear(int fd);
    bool IsSet(int fd) const;
    void ClearAll();

private:
    std::vector<uint64_t> m_words;
};

class EventLoop : public TimeKeeper {
public:
    // Empty; joins the registry of live loops.
    EventLoop();
    // Clears every registered handler's m_event_loop, leaves the registry and frees the
    // activity queue (activities are unlinked, not deleted), the maps and the timer list.
    ~EventLoop() override;

    // Clears both interest sets and m_maxfdp1 (the handler maps are kept). Start-up calls
    // it with false before anything registers.
    virtual void Init(bool thread_aware);
    // True for the errors after which the wait cannot go on: EBADF.
    virtual bool IsFatalError(int err);

    // The main loop; returns at the end of the pass in which m_stop is set (at once when it
    // is set on entry; it is never cleared).
    void Run();

    // Registration under the handler's current descriptor. False, with a level-2 log line,
    // for a negative descriptor, a descriptor already in the same map, or no memory. Sets FD_CLOEXEC on the descriptor, restarts the handler's use
    // count and makes this loop the handler's loop.
    bool AddHandler(FileDescriptorHandler* handler);
    bool AddHandlerHighPriority(FileDescriptorHandler* handler);
    // Takes the handler out of whichever map holds it; false when none does.
    bool RemoveHandler(FileDescriptorHandler* handler);

    // Queues an activity (true and nothing else when it is already queued; false for null).
    bool AddActivity(ActivityHold* hold);
    // Takes a queued activity out; false when it is in no list.
    bool RemoveActivity(ActivityHold* hold);

    // The "eloop" listing: handlers, high-priority handlers, the fired-timer count, the
    // BaseTimers and the activities.
    void Show(Writable& sink);
    // Every handler's use count and the fired-timer count become 0.
    void ResetStats();

    int TimersExpired() const { return m_timers_expired; }
    int MaxFdPlus1() const { return m_maxfdp1; }
    int HandlerCount() const { return static_cast<int>(m_handlers.size()); }

    // Stop flag, set by the SIGTERM/SIGINT handler, the console and program control.
    volatile sig_atomic_t m_stop;

protected:
    friend class FileDescriptorHandler;
    typedef std::map<int, FileDescriptorHandler*> HandlerMap;

    // The wait of one pass: poll over fds (one entry a watched descriptor) for at most
    // timeout_ms. Tests override it.
    virtual int Wait(std::vector<pollfd>& fds, int timeout_ms);

    timeval ComputeTimeout();
    // The poll entries of every handler's descriptor with an interest, normal ones first.
    void BuildPollSet(std::vector<pollfd>& fds) const;
    // What the poll entries report as readable and writable; false when one names a
    // descriptor that is not open (the wait then fails as with EBADF).
    static bool ReadyFrom(const std::vector<pollfd>& fds, DescriptorSet& readable,
                          DescriptorSet& writable);
    // One dispatch pass over the normal handlers, bounded by m_quota, from m_resume_fd.
    void DispatchNormal(const DescriptorSet& readable, const DescriptorSet& writable);
    // Every ready high-priority handler, from the lowest descriptor, without a bound.
    void DispatchHighPriority(const DescriptorSet& readable, const DescriptorSet& writable);
    // Fires every timer due at one reading of the clock, earliest first.
    void FireTimers();

    bool Add(HandlerMap& map, bool& changed, FileDescriptorHandler* handler);
    // The descriptor under which the handler is registered in map, or -1.
    static int FindKey(const HandlerMap& map, const FileDescriptorHandler* handler);
    // Where the handler is registered (either map), or -1.
    int RegisteredKey(const FileDescriptorHandler* handler) const;
    void SetBits(int fd, uint8_t flags);
    void ClearBits(int fd);
    // Calls read and then write as the sets say; true when the map changed meanwhile.
    bool Serve(FileDescriptorHandler* handler, int fd, const DescriptorSet& readable,
               const DescriptorSet& writable, int& calls, bool& changed);

    DescriptorSet m_read_set;   // read interest
    DescriptorSet m_write_set;  // write interest
    int m_maxfdp1;
    bool m_normal_changed;
    bool m_priority_changed;
    int m_timers_expired;
    HandlerMap m_handlers;
    HandlerMap m_priority_handlers;
    int m_resume_fd;                // where the next normal pass starts; 0 = from the lowest
    bool m_walking = false;         // a normal pass is under way
    DescriptorSet m_added_in_walk;  // descriptors of handlers added during it
    int m_quota;                  // bound on the calls of one normal pass; 10000 before every pass
    ActivityQueue* m_activities;  // created on the first AddActivity
    std::vector<pollfd> m_poll;   // the entries of the pass, kept to reuse their storage
};

// The process-wide event loop. Constructed during static initialisation, destroyed at exit.
EventLoop* MainEventLoop();

}  // namespace Corvane
