// Console::LoginGuard: what slows down password guessing on a console server, and the worker
// that takes the password hash off the event loop's thread.
//
// A LoginGuard keeps, per source address, the failed logins of the last quiet period: the
// first failure makes the session wait kFirstDelayMs before its next prompt, each further
// one twice as long up to kLongestDelayMs. A success from the address, or kQuietResetMs
// without a failure from it, starts again at kFirstDelayMs. A connection is closed at its
// kFailuresPerConnection-th failure. The delay belongs to the address, not to the connection:
// no password from the address is checked before its delay is over, nor while another check
// from it is under way, nor within kFirstDelayMs of its last check, so that reconnecting gains
// nothing. Over all addresses together at most kChecksPerSecond checks run a second (after a
// burst of kCheckBurst), so that guessing from many addresses gains nothing either; the last
// check's worth of that rate is kept for addresses without failures, so that a login from a
// clean address does not queue behind the guessers. At most
// kMaxAddresses addresses are kept; when the table is full the entry used least recently goes,
// and its failures stay in one of kOverflowBuckets shared buckets (by a hash of the address):
// an address that comes back, and every other address of its bucket, starts from them. Times
// are on the event-loop clock.
//
// The guard serves every login door of the program (the console servers, the management
// server): one policy, one implementation.
//
// Refused logins are logged through RefusalLog, at level kRefusalLevel (shown at the default
// level), a burst per interval and then a count: a flood of guesses cannot flood the log.
//
// PasswordVerifier is the seam through which Login hands the hash to another thread. Submit
// copies the password and the stored hash text; the answer comes later, on the loop's
// thread, through the done function, unless Cancel took the ticket back first (a session
// that went away meanwhile). The answer is VerifyPasswordHash's.
//
// ThreadPasswordVerifier is the one the console servers use: a single worker thread, and a
// pipe that wakes the loop when an answer is ready. Passwords are wiped from its queue as
// soon as they are hashed or cancelled.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/time.h>

#include "runtime/FileDescriptorHandler.h"
#include "runtime/RateLimitedLog.h"

namespace Corvane {

class EventLoop;
class TimeKeeper;

namespace Console {

class PasswordVerifier {
public:
    typedef std::function<void(bool match)> Done;
    virtual ~PasswordVerifier() = default;
    // A ticket (never 0), or 0 when the job could not be queued (the caller then verifies
    // inline).
    virtual uint64_t Submit(const char* password, const std::string& hash, Done done) = 0;
    // The done function of the ticket is never called after this.
    virtual void Cancel(uint64_t ticket) = 0;
};

class ThreadPasswordVerifier : public PasswordVerifier, public FileDescriptorHandler {
public:
    static constexpr int kPasswordSize = 128;

    // The answers are read on loop (null: the process-wide one). The thread starts with the
    // first job.
    explicit ThreadPasswordVerifier(EventLoop* loop = nullptr);
    // Stops and joins the thread; queued passwords are wiped, pending answers dropped.
    ~ThreadPasswordVerifier() override;

    uint64_t Submit(const char* password, const std::string& hash, Done done) override;
    void Cancel(uint64_t ticket) override;

    // The wake-up pipe is readable: every finished answer to its done function.
    void read() override;
    void write() override {}

    int PendingCount() const { return static_cast<int>(m_pending.size()); }

private:
    struct Job {
        uint64_t ticket;
        char password[kPasswordSize];
        std::string hash;
    };

    bool Open();
    void Work();

    int m_wake_write;  // the pipe's write end (m_fd is the read end)
    bool m_registered;
    uint64_t m_next_ticket;
    std::map<uint64_t, Done> m_pending;  // loop thread only

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Job> m_jobs;                            // under m_mutex
    std::vector<std::pair<uint64_t, bool>> m_answers;  // under m_mutex
    bool m_stopping;                                   // under m_mutex
    std::thread m_thread;
};

// A hash of a word nobody types, made once in the form of model (a stored hash; null or
// empty: the strong form): what a name without a stored hash is verified against, so that
// refusing an unknown name costs as much as refusing a known one.
const std::string& DummyPasswordHash(const char* model);

class LoginGuard {
public:
    static constexpr int kFailuresPerConnection = 3;
    static constexpr long kFirstDelayMs = 1000;
    static constexpr long kLongestDelayMs = 8000;
    static constexpr long kQuietResetMs = 15 * 60 * 1000;
    static constexpr size_t kMaxAddresses = 4096;
    static constexpr int kRefusalLevel = 3;
    static constexpr int kRefusalBurst = 10;
    static constexpr long kRefusalIntervalMs = 10000;
    // How soon a check waiting behind another one from its address asks again.
    static constexpr long kBusyRetryMs = 200;
    // Password checks over all addresses: the sustained rate and the burst.
    static constexpr int kChecksPerSecond = 8;
    static constexpr int kCheckBurst = 8;
    static constexpr size_t kOverflowBuckets = 256;

    // verifier null: hashes are verified inline; keeper null: the process-wide event loop.
    explicit LoginGuard(PasswordVerifier* verifier = nullptr, TimeKeeper* keeper = nullptr);

    // Before a password from address is checked: 0 when the check may run now (it then counts
    // as under way until Failed, Succeeded or Abandoned), else the ms to wait before asking
    // again.
    long CheckAllowedIn(const char* address);
    // A check under way that will not be decided (its session went away).
    void Abandoned(const char* address);
    // Records a failure from address: the delay before that session's next prompt, and before
    // any further check from the address.
    long Failed(const char* address);
    // A success from address forgets its failures (the spacing of its checks stays).
    void Succeeded(const char* address);
    // The failures counted now for address (0 once its quiet period has passed).
    int FailuresOf(const char* address);

    PasswordVerifier* Verifier() const { return m_verifier; }
    TimeKeeper* Keeper() const { return m_keeper; }
    RateLimitedLog& RefusalLog() { return m_refusals; }

private:
    struct Entry {
        int failures;
        timeval last;        // the last failure
        timeval next_check;  // no check from the address before this
        int checking;        // checks under way
        timeval used;        // the last time the entry was asked about
    };
    // The failures of addresses that left a full table, shared by a hash of the address.
    struct Overflow {
        int failures;
        timeval last;
    };

    static long DelayAfter(int failures);
    static size_t BucketOf(const std::string& key);
    // The address's entry, made when missing (dropping the least recently used from a full
    // table into its overflow bucket).
    Entry& EntryOf(const std::string& key);
    // Takes one check from the shared rate: 0, or the ms until one is free. The last
    // check's credit goes only to a clean address (no failures counted).
    long TakeShared(bool clean);

    PasswordVerifier* m_verifier;
    TimeKeeper* m_keeper;
    std::map<std::string, Entry> m_addresses;
    std::vector<Overflow> m_overflow;
    long m_shared_ms;       // the shared rate's credit, 1000 per check
    timeval m_shared_last;  // when the credit was last topped up
    RateLimitedLog m_refusals;
};

}  // namespace Console
}  // namespace Corvane
