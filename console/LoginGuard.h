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
// check's worth of that rate is kept for addresses without failures and for those that
// logged in (below), so that such a login does not queue behind the guessers. At most
// kChecksAtOnce checks are under way at a time (with the verifier, or waiting for it): where
// the hash is slower than the shared rate (a slow board, a loaded machine) the others wait in
// the guard's queue, in order of standing, not in the verifier's, behind guessers' passwords
// handed on before.
//
// Checks that cannot run yet wait in the guard's queue (Wait, through a Turn) and are let
// through in order of standing as the address's delay and the shared rate allow (Standing).
// First go addresses that logged in successfully within kTrustMs (the last kTrustedLogins
// of them are remembered, whatever the table of failures lets go), then the other addresses
// of their networks: an operator who has logged in before ranks before every address that
// has not, however many new addresses guessers use. Then fewest failures of the address (so
// an address loses its place at its first failure, on every connection it has), then fewest
// failures of its network by their order of magnitude (0, 1, 2-3, 4-7, ...), then fewest
// connections taken by the doors (Seen) since the address was first seen or last logged
// in. The network is the /24 of an IPv4 address, the /64 of an IPv6 one: guessers spread
// over the addresses of a network share its failures, so that new addresses of theirs do
// not tie with an operator's new address of a clean network; by the order of magnitude,
// networks of guessers do not keep displacing one another's new addresses at each guess.
// Addresses equal by all of these are told apart by nothing an attacker does not control
// (a guesser can always come later, or from one more new address): the doors draw among
// them at random (Draw; the random early drop of sshd's MaxStartups), and the queue takes
// them in the order they asked (a check waits behind at most the equal ones queued before
// it, which the doors bound), so that a new operator address keeps its share however many
// new addresses the guessers use.
// Among the waiting checks of one address, those of connections that have not failed yet
// go first, the one asked last first: such a check waits for at most the address's current
// delay (at most kLongestDelayMs), unless another connection of the address that has not
// failed either asks after it; it does not wait behind the queued guesses of the address's
// other connections.
// The doors order their waiting connections by the same standing (console/ConsoleServer.h,
// mgmt/NmsLoginGuard.h).
// At most kMaxAddresses addresses are kept; when the table is full the entry used least
// recently goes, and its failures and connections stay in one of kOverflowBuckets shared
// buckets (by a hash of the address): an address that comes back, and every other address of
// its bucket, starts from them. Times
// are on the event-loop clock. At most kMaxAddresses networks are kept as well; when full,
// the one whose last failure is oldest goes.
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
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/time.h>

#include "runtime/FileDescriptorHandler.h"
#include "runtime/RateLimitedLog.h"
#include "runtime/TimeKeeper.h"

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
    // A password's place in the guard's queue (Wait); withdrawn when destroyed.
    class Turn {
    public:
        Turn() = default;
        ~Turn() { Withdraw(); }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        bool Queued() const { return m_guard != nullptr; }
        // Leaves the queue; the ready function is never called after this.
        void Withdraw();

    private:
        friend class LoginGuard;
        LoginGuard* m_guard = nullptr;
        std::string m_address;
        uint64_t m_order = 0;
        bool m_fresh = false;  // its connection has not failed yet
        std::function<void()> m_ready;
    };

    // How an address stands: logged in recently (the address, else its network) first, then
    // fewer failures, then fewer failures of its network (by order of magnitude), then fewer
    // connections. Equal standings are drawn between at random.
    struct Standing {
        enum Trust { kUnknown = 0, kNetworkLoggedIn = 1, kLoggedIn = 2 };
        int trust = kUnknown;
        int failures = 0;
        int network_failures = 0;  // of every address of the address's network
        int connections = 0;       // taken by a door since the address was seen or last logged in
        // This one goes before other.
        bool Before(const Standing& other) const;
        // The same as Before (the doors' name for it).
        bool ClearlyBefore(const Standing& other) const { return Before(other); }
        // This one goes before other by its logins or its own failures.
        bool FewerFailures(const Standing& other) const;
    };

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
    // Checks under way at a time over all addresses: one hashing, one ready behind it.
    static constexpr int kChecksAtOnce = 2;
    static constexpr size_t kOverflowBuckets = 256;
    // Addresses that logged in, remembered for kTrustMs after their last login, and how many.
    static constexpr long kTrustMs = 7L * 24 * 60 * 60 * 1000;
    static constexpr size_t kTrustedLogins = 64;

    // verifier null: hashes are verified inline; keeper null: the process-wide event loop.
    explicit LoginGuard(PasswordVerifier* verifier = nullptr, TimeKeeper* keeper = nullptr);
    // Queued turns are let go (their ready functions never called).
    ~LoginGuard();
    LoginGuard(const LoginGuard&) = delete;
    LoginGuard& operator=(const LoginGuard&) = delete;

    // A door took a connection from address: counted, and the address is known from now on.
    void Seen(const char* address);
    Standing StandingOf(const char* address);
    // Asks for the check of a password from address: true when it may run now (it then
    // counts as under way, as after CheckAllowedIn). Else turn waits in the queue and ready
    // is called later, from the guard's timer, once the check may run (and counts as under
    // way); a turn already queued is withdrawn first. connection_failures: the failures of
    // the asking connection so far (0: it has not failed, see above).
    bool Wait(Turn& turn, const char* address, std::function<void()> ready,
              int connection_failures = 0);
    int QueuedCount() const { return static_cast<int>(m_queue.size()); }

    // Before a password from address is checked: 0 when the check may run now (it then counts
    // as under way until Failed, Succeeded or Abandoned), else the ms to wait before asking
    // again. A queued turn of better standing that could run goes first.
    long CheckAllowedIn(const char* address);
    // A check under way that will not be decided (its session went away).
    void Abandoned(const char* address);
    // Records a failure from address: the delay before that session's next prompt, and before
    // any further check from the address.
    long Failed(const char* address);
    // A success from address forgets its failures and connections (the spacing of its checks
    // stays), and the address and its network rank first for kTrustMs.
    void Succeeded(const char* address);
    // The delay the given count of failures of an address gives.
    static long DelayAfter(int failures);
    // Whether address (else its network) logged in within kTrustMs.
    int TrustOf(const char* address);
    // A number below n drawn at random (0 for n below 2): how the doors choose among equals.
    size_t Draw(size_t n);
    // Makes the draws repeatable (tests).
    void SeedDraws(uint32_t seed) { m_draws.seed(seed); }
    // The failures counted now for address (0 once its quiet period has passed).
    int FailuresOf(const char* address);
    // The failures counted now for the network of address (0 once its quiet period has
    // passed).
    int NetworkFailuresOf(const char* address);
    // The network an address text belongs to, as a key: "a.b.c.0/24" for IPv4 (also mapped
    // into IPv6), the first four groups and "::/64" for IPv6, the text itself otherwise.
    static std::string NetworkOf(const std::string& address);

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
        int connections;     // taken by a door since first seen or last logged in
    };
    class PumpTimer : public BaseTimer {
    public:
        PumpTimer(LoginGuard* guard, TimeKeeper* keeper)
            : BaseTimer("LoginGuardQueue", keeper), m_guard(guard)
        {}
        void OnExpiry(const timeval&) override { m_guard->Pump(); }

    private:
        LoginGuard* m_guard;
    };
    // The failures of addresses that left a full table, shared by a hash of the address.
    struct Overflow {
        int failures;
        int connections;
        timeval last;
    };
    // The failures of a network's addresses.
    struct Network {
        int failures;
        timeval last;  // the last failure
    };

    static size_t BucketOf(const std::string& key);
    // The address's entry, made when missing (dropping the least recently used from a full
    // table into its overflow bucket).
    Entry& EntryOf(const std::string& key);
    // The standing of the entry of the address key.
    Standing EntryStanding(const std::string& key, const Entry& entry);
    // Whether the login time of a remembered key is within kTrustMs (the key goes when not).
    bool LiveLogin(std::map<std::string, timeval>& logins, const std::string& key);
    static void RememberLogin(std::map<std::string, timeval>& logins, const std::string& key,
                              const timeval& now);
    // The network's entry, or end() (the entry dropped) once its quiet period has passed.
    std::map<std::string, Network>::iterator LiveNetwork(const std::string& network);
    // Takes one check from the shared rate: 0, or the ms until one is free. The last
    // check's credit goes only to a clean address (no failures counted, or logged in).
    long TakeShared(bool clean);
    // Whether a check from the entry may run now: 0, else the ms until it may (the address's
    // spacing or delay; kBusyRetryMs while another check from it is under way).
    static long OwnWait(const Entry& entry);
    // The check of the entry's address starts.
    void Grant(Entry& entry);
    // A check of the entry's address under way ends.
    void Release(Entry& entry);
    // The queued turn of best standing whose address may have a check now (null: none; among
    // equals the one asked first); *soonest becomes the least wait of those that may not.
    Turn* BestReady(long* soonest);
    // Lets the queued turns through as far as the rates allow, then arms the timer for the
    // next one.
    void Pump();
    void ArmPump(long ms);

    PasswordVerifier* m_verifier;
    TimeKeeper* m_keeper;
    std::map<std::string, Entry> m_addresses;
    std::vector<Overflow> m_overflow;
    std::map<std::string, Network> m_networks;
    // The last login of the addresses, and of the networks, that logged in (at most
    // kTrustedLogins of each; the oldest goes).
    std::map<std::string, timeval> m_logins;
    std::map<std::string, timeval> m_network_logins;
    std::minstd_rand m_draws;
    long m_shared_ms;       // the shared rate's credit, 1000 per check
    timeval m_shared_last;  // when the credit was last topped up
    RateLimitedLog m_refusals;
    std::vector<Turn*> m_queue;
    int m_under_way = 0;  // checks granted and not yet decided, over all addresses
    uint64_t m_next_order = 1;
    PumpTimer m_pump;
};

}  // namespace Console
}  // namespace Corvane
