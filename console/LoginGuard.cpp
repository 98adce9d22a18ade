/*
 * Decides when a password check from an address may run and what a refusal costs, and computes
 * password hashes on a worker thread. Wait either grants a check at once or queues the caller's
 * turn, and Pump later grants queued turns by standing, within a limit per address, a limit on
 * checks under way and a shared rate. A granted check keeps its address busy until Failed,
 * Succeeded or Abandoned reports its end and wakes the queue. ThreadPasswordVerifier takes jobs in
 * Submit, hashes them in Work and returns the answers through a pipe to read, which calls the
 * callbacks on the event loop. The guard's tables have no lock, so its calls belong on one thread.
 */
#include "console/LoginGuard.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include "crypto/core/PasswordHash.h"
#include "runtime/EventLoop.h"
#include "runtime/TimeKeeper.h"

namespace Corvane {
namespace Console {

namespace {

// 0 for none, else 1 + the highest bit set: 1, 2-3, 4-7, ...
int Magnitude(int count)
{
    int magnitude = 0;
    // For 5 the loop sees 5, 2 and 1 and gives 3; zero and negative counts give 0.
    for (; count > 0; count >>= 1)
        ++magnitude;
    return magnitude;
}

// Signed: the result is negative when "to" lies before "from", which OwnWait and FailuresOf use to
// tell whether a time has come. A gap of 1.5 s gives 1 * 1000 + 500000 / 1000 = 1500.
long MsBetween(const timeval& from, const timeval& to)
{
    timeval d = TimevalSubtract(to, from);
    return static_cast<long>(d.tv_sec) * 1000 + d.tv_usec / 1000;
}

}  // namespace

// Opens nothing yet: the pipe and the thread are made by the first Submit.
ThreadPasswordVerifier::ThreadPasswordVerifier(EventLoop* loop)
    : FileDescriptorHandler(string("PasswordVerifier", false), READ, loop), m_wake_write(-1),
      m_registered(false), m_next_ticket(1), m_stopping(false)
{}

ThreadPasswordVerifier::~ThreadPasswordVerifier()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex so that the worker cannot miss it between testing its condition and
        // going to sleep. Callbacks still pending are dropped without being called.
        m_stopping = true;
        for (Job& job : m_jobs)
            OPENSSL_cleanse(job.password, sizeof job.password);
        m_jobs.clear();
    }
    m_ready.notify_all();
    // Waits for a hash already being computed. The write end is closed only after that, because
    // the worker writes to it when the hash is done.
    if (m_thread.joinable())
        m_thread.join();
    if (m_wake_write >= 0)
        close(m_wake_write);
    // The base leaves the loop and closes the read end.
}

bool ThreadPasswordVerifier::Open()
{
    if (m_registered)
        return true;
    int fds[2];
    // Neither end may block: read empties the pipe until nothing is left, and the worker writes
    // while it holds the mutex.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    m_fd = fds[0];
    m_wake_write = fds[1];
    EventLoop* loop = m_event_loop ? m_event_loop : MainEventLoop();
    // The handler is in the loop before the thread starts, so the first answer already finds
    // someone to wake. On failure everything is put back, and the next Submit tries again.
    if (!loop->AddHandler(this)) {
        close(fds[0]);
        close(fds[1]);
        m_fd = -1;
        m_wake_write = -1;
        return false;
    }
    m_registered = true;
    m_thread = std::thread(&ThreadPasswordVerifier::Work, this);
    return true;
}

uint64_t ThreadPasswordVerifier::Submit(const char* password, const std::string& hash, Done done)
{
    // Tickets start at 1, which leaves 0 free to tell the caller that no job was taken and that it
    // has to verify the password itself.
    if (!Open())
        return 0;
    uint64_t ticket = m_next_ticket++;
    Job job;
    job.ticket = ticket;
    // A password longer than the job's buffer is cut to kPasswordSize - 1 characters, and null
    // becomes an empty one.
    size_t n = password ? strnlen(password, kPasswordSize - 1) : 0;
    memcpy(job.password, password ? password : "", n);
    job.password[n] = '\0';
    job.hash = hash;
    // Stored before the worker can see the job. The worker does not touch m_pending, which is why
    // it is used outside the mutex.
    m_pending[ticket] = std::move(done);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(job);
    }
    // The queue holds its own copy by now; this wipes the local one.
    OPENSSL_cleanse(job.password, sizeof job.password);
    m_ready.notify_one();
    return ticket;
}

void ThreadPasswordVerifier::Cancel(uint64_t ticket)
{
    // Without its callback the ticket is dead wherever the job stands. A job still queued is wiped
    // and removed below; one the worker has already taken runs to its end, and read drops the
    // answer.
    m_pending.erase(ticket);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_jobs.begin(); it != m_jobs.end(); ++it) {
        if (it->ticket != ticket)
            continue;
        OPENSSL_cleanse(it->password, sizeof it->password);
        m_jobs.erase(it);
        break;
    }
}

void ThreadPasswordVerifier::Work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_ready.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        // Stopping comes before any job that is still waiting.
        if (m_stopping)
            return;
        Job job = m_jobs.front();
        // The worker goes on with its own copy, so the queue's copy is wiped before its memory is
        // given back.
        OPENSSL_cleanse(m_jobs.front().password, sizeof job.password);
        m_jobs.pop_front();
        // Hashing is the slow part. With the mutex free, Submit and Cancel do not hold up the
        // event loop meanwhile.
        lock.unlock();
        bool match = VerifyPasswordHash(job.password, job.hash.c_str());
        OPENSSL_cleanse(job.password, sizeof job.password);
        lock.lock();
        m_answers.emplace_back(job.ticket, match);
        // One byte per answer; a full pipe already wakes the loop.
        char byte = 1;
        ssize_t ignored = ::write(m_wake_write, &byte, 1);
        (void)ignored;
    }
}

void ThreadPasswordVerifier::read()
{
    char drain[64];
    // The pipe is emptied before the answers are taken. The other way round, the byte of an answer
    // that arrived in between would be swallowed, and the answer would lie there until the next
    // one came.
    while (::read(m_fd, drain, sizeof drain) > 0) {
    }
    std::vector<std::pair<uint64_t, bool>> answers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        answers.swap(m_answers);
    }
    for (const auto& answer : answers) {
        auto it = m_pending.find(answer.first);
        if (it == m_pending.end())
            continue;  // cancelled: its session is gone
        // The callback is moved out and its entry erased before the call, because it may submit or
        // cancel jobs and so change m_pending. The mutex is free by then as well.
        Done done = std::move(it->second);
        m_pending.erase(it);
        done(answer.second);
    }
}

const std::string& DummyPasswordHash(const char* model)
{
    // The weak form only where the model is weak, the strong one otherwise.
    bool strong = !(model && strncmp(model, "$cvn2$", 6) == 0);
    // One slot for each form, 0 weak and 1 strong. A hash is made when its form is first asked
    // for, and later calls return the same text; a null model gives the strong form.
    static std::once_flag once[2];
    static std::string hash[2];
    std::call_once(once[strong], [strong] {
        hash[strong] = MakePasswordHash("no such user on this console", strong).Text();
    });
    return hash[strong];
}

// The shared credit is counted in thousandths of a check and starts full, so a burst of
// kCheckBurst checks can run right after the start.
LoginGuard::LoginGuard(PasswordVerifier* verifier, TimeKeeper* keeper)
    : m_verifier(verifier), m_keeper(keeper), m_overflow(kOverflowBuckets, Overflow{0, 0, {0, 0}}),
      m_shared_ms(kCheckBurst * 1000L), m_shared_last(EventLoopTime()),
      m_refusals("Console login refusals", kRefusalLevel, kRefusalBurst, kRefusalIntervalMs,
                 keeper),
      m_pump(this, keeper)
{
    m_draws.seed(std::random_device()());
}

LoginGuard::~LoginGuard()
{
    // The turns belong to their waiters and may outlive the guard. Once unhooked, a later Withdraw
    // finds no guard and returns.
    for (Turn* turn : m_queue) {
        turn->m_guard = nullptr;
        turn->m_ready = nullptr;
    }
    m_queue.clear();
    if (m_pump.m_active)
        m_pump.Keeper()->RemoveTimer(&m_pump);
}

void LoginGuard::Turn::Withdraw()
{
    // A turn without a guard is in no queue, so withdrawing twice does no harm.
    if (!m_guard)
        return;
    std::vector<Turn*>& queue = m_guard->m_queue;
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (*it == this) {
            queue.erase(it);
            break;
        }
    }
    // The pump timer has nothing left to do once the last turn is gone.
    if (queue.empty() && m_guard->m_pump.m_active)
        m_guard->m_pump.Keeper()->RemoveTimer(&m_guard->m_pump);
    m_guard = nullptr;
    m_ready = nullptr;
}

bool LoginGuard::Standing::FewerFailures(const Standing& other) const
{
    if (trust != other.trust)
        return trust > other.trust;
    return failures < other.failures;
}

// Compares trust, then the address's failures, then the magnitude of its network's failures, then
// its connections. Networks with 4 and 7 failures both have magnitude 3, so connections decide
// between them; 7 and 8 give 3 and 4 and differ. When neither side is before the other they are
// equal, and callers then go by the order of asking.
bool LoginGuard::Standing::Before(const Standing& other) const
{
    if (trust != other.trust)
        return trust > other.trust;
    if (failures != other.failures)
        return failures < other.failures;
    const int magnitude = Magnitude(network_failures);
    const int other_magnitude = Magnitude(other.network_failures);
    if (magnitude != other_magnitude)
        return magnitude < other_magnitude;
    return connections < other.connections;
}

std::string LoginGuard::NetworkOf(const std::string& address)
{
    char text[40];
    in_addr v4;
    in6_addr v6;
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(&v4);
        snprintf(text, sizeof text, "%u.%u.%u.0/24", b[0], b[1], b[2]);
        return text;
    }
    // Text that is no address becomes its own network, the empty string included.
    if (inet_pton(AF_INET6, address.c_str(), &v6) != 1)
        return address;
    const unsigned char* b = v6.s6_addr;
    // An IPv4 peer seen through an IPv6 socket has its address in the last four bytes. It gets the
    // same text as plain IPv4 and so shares one count with it.
    if (IN6_IS_ADDR_V4MAPPED(&v6))
        snprintf(text, sizeof text, "%u.%u.%u.0/24", b[12], b[13], b[14]);
    else
        snprintf(text, sizeof text, "%x:%x:%x:%x::/64", b[0] << 8 | b[1], b[2] << 8 | b[3],
                 b[4] << 8 | b[5], b[6] << 8 | b[7]);
    return text;
}

std::map<std::string, LoginGuard::Network>::iterator
LoginGuard::LiveNetwork(const std::string& network)
{
    auto it = m_networks.find(network);
    // A network quiet for kQuietResetMs is forgotten on the next look, so there is no timer for
    // it. Callers read the end iterator as no failures.
    if (it != m_networks.end() && MsBetween(it->second.last, EventLoopTime()) >= kQuietResetMs) {
        m_networks.erase(it);
        return m_networks.end();
    }
    return it;
}

int LoginGuard::NetworkFailuresOf(const char* address)
{
    auto it = LiveNetwork(NetworkOf(address ? address : ""));
    return it == m_networks.end() ? 0 : it->second.failures;
}

bool LoginGuard::LiveLogin(std::map<std::string, timeval>& logins, const std::string& key)
{
    auto it = logins.find(key);
    if (it == logins.end())
        return false;
    // A login counts for less than kTrustMs; the first look after that removes it.
    if (MsBetween(it->second, EventLoopTime()) < kTrustMs)
        return true;
    logins.erase(it);
    return false;
}

void LoginGuard::RememberLogin(std::map<std::string, timeval>& logins, const std::string& key,
                               const timeval& now)
{
    // Only a new key in a full table pushes out the oldest login. A key already there just gets a
    // new time.
    if (logins.find(key) == logins.end() && logins.size() >= kTrustedLogins) {
        auto oldest = logins.begin();
        for (auto it = logins.begin(); it != logins.end(); ++it)
            if (TimevalBefore(it->second, oldest->second))
                oldest = it;
        logins.erase(oldest);
    }
    logins[key] = now;
}

int LoginGuard::TrustOf(const char* address)
{
    const std::string key = address ? address : "";
    // The address's own login ranks above one from elsewhere in its network, so it is looked up
    // first.
    if (LiveLogin(m_logins, key))
        return Standing::kLoggedIn;
    return LiveLogin(m_network_logins, NetworkOf(key)) ? Standing::kNetworkLoggedIn
                                                        : Standing::kUnknown;
}

size_t LoginGuard::Draw(size_t n)
{
    if (n < 2)
        return 0;
    return std::uniform_int_distribution<size_t>(0, n - 1)(m_draws);
}

LoginGuard::Standing LoginGuard::EntryStanding(const std::string& key, const Entry& entry)
{
    // TrustOf and NetworkFailuresOf may drop old records, but from other tables than m_addresses,
    // so the entry passed in stays valid.
    Standing standing;
    standing.trust = TrustOf(key.c_str());
    standing.failures = entry.failures;
    standing.network_failures = NetworkFailuresOf(key.c_str());
    standing.connections = entry.connections;
    return standing;
}

size_t LoginGuard::BucketOf(const std::string& key)
{
    // Several addresses can fall into one bucket and then share its counts.
    return std::hash<std::string>()(key) % kOverflowBuckets;
}

long LoginGuard::TakeShared(bool clean)
{
    timeval now = EventLoopTime();
    long elapsed = MsBetween(m_shared_last, now);
    if (elapsed > 0) {
        m_shared_ms += elapsed * kChecksPerSecond;
        if (m_shared_ms > kCheckBurst * 1000L)
            m_shared_ms = kCheckBurst * 1000L;
        // Moves only when at least a millisecond has passed; calls that follow each other faster
        // would otherwise keep discarding the fraction and earn no credit.
        m_shared_last = now;
    }
    // One check's credit is kept for addresses without failures.
    const long needed = clean ? 1000 : 2000;
    if (m_shared_ms >= needed) {
        m_shared_ms -= 1000;
        return 0;
    }
    // The time until the missing credit has grown back, rounded up so that a retry is not too
    // early. At 4 checks a second, a credit of 399 with 1000 needed lacks 601 and gives (601 + 3)
    // / 4 = 151 ms.
    return (needed - m_shared_ms + kChecksPerSecond - 1) / kChecksPerSecond;
}

long LoginGuard::DelayAfter(int failures)
{
    long delay = kFirstDelayMs;
    // The delay doubles with each failure after the first, so three failures give four times
    // kFirstDelayMs. The loop ends at the cap, so a large count cannot overflow it.
    for (int i = 1; i < failures && delay < kLongestDelayMs; ++i)
        delay *= 2;
    return delay < kLongestDelayMs ? delay : kLongestDelayMs;
}

int LoginGuard::FailuresOf(const char* address)
{
    std::string key = address ? address : "";
    auto it = m_addresses.find(key);
    if (it == m_addresses.end()) {
        // An address without an entry answers for its bucket, unless the bucket has been quiet
        // long enough or the address itself logged in recently.
        const Overflow& shared = m_overflow[BucketOf(key)];
        if (MsBetween(shared.last, EventLoopTime()) >= kQuietResetMs || LiveLogin(m_logins, key))
            return 0;
        return shared.failures;
    }
    Entry& entry = it->second;
    const timeval now = EventLoopTime();
    // Failures are kept while a check runs or a delay is still owed, even when the last failure is
    // long past.
    if (entry.checking == 0 && MsBetween(entry.last, now) >= kQuietResetMs &&
        MsBetween(entry.next_check, now) >= 0) {
        // Quiet long enough: the failures go; the entry too unless it is in use (it keeps
        // its connections).
        if (MsBetween(entry.used, now) >= kQuietResetMs) {
            m_addresses.erase(it);
            // With the entry gone, the second call takes the bucket branch above. It uses the
            // local copy of the key, since the map's own key was erased.
            return FailuresOf(key.c_str());
        }
        entry.failures = 0;
    }
    return entry.failures;
}

// Finds or makes the entry of an address and marks it as used. A new address can push another
// entry out of a full table, so a reference got earlier for a different address may be dead after
// this call.
LoginGuard::Entry& LoginGuard::EntryOf(const std::string& key)
{
    FailuresOf(key.c_str());  // forgets an entry whose quiet period has passed
    timeval now = EventLoopTime();
    auto found = m_addresses.find(key);
    if (found != m_addresses.end()) {
        found->second.used = now;
        return found->second;
    }
    if (m_addresses.size() >= kMaxAddresses) {
        // The least recently used entry goes, and one with a check under way is passed over as
        // long as there is another.
        auto stalest = m_addresses.end();
        for (auto it = m_addresses.begin(); it != m_addresses.end(); ++it)
            if (it->second.checking == 0 && (stalest == m_addresses.end() ||
                                             TimevalBefore(it->second.used, stalest->second.used)))
                stalest = it;
        if (stalest == m_addresses.end())
            stalest = m_addresses.begin();
        Overflow& shared = m_overflow[BucketOf(stalest->first)];
        // A bucket that has gone quiet restarts from the evicted entry. Otherwise the higher count
        // wins: a bucket with 2 failures that takes in an entry with 5 holds 5, not 7.
        if (MsBetween(shared.last, now) >= kQuietResetMs)
            shared = Overflow{0, 0, stalest->second.last};
        if (stalest->second.failures > shared.failures)
            shared.failures = stalest->second.failures;
        if (stalest->second.connections > shared.connections)
            shared.connections = stalest->second.connections;
        if (TimevalBefore(shared.last, stalest->second.last))
            shared.last = stalest->second.last;
        m_addresses.erase(stalest);
    }
    // An address the table had to let go starts from its bucket's failures and connections,
    // unless it logged in recently.
    Entry entry{0, now, now, 0, now, 0};
    const Overflow& shared = m_overflow[BucketOf(key)];
    if (MsBetween(shared.last, now) < kQuietResetMs && !LiveLogin(m_logins, key)) {
        entry.connections = shared.connections;
        if (shared.failures > 0) {
            entry.failures = shared.failures;
            entry.last = shared.last;
            // Rebuilt from the time of the last failure, so being pushed out of the table does not
            // shorten the delay.
            entry.next_check = TimevalAddMs(shared.last, DelayAfter(shared.failures));
        }
    }
    return m_addresses[key] = entry;
}

void LoginGuard::Seen(const char* address)
{
    ++EntryOf(address ? address : "").connections;
}

LoginGuard::Standing LoginGuard::StandingOf(const char* address)
{
    std::string key = address ? address : "";
    // Comes before the lookup because it may erase the entry. No entry is created here, so asking
    // for a standing does not push out another address.
    int failures = FailuresOf(key.c_str());
    auto it = m_addresses.find(key);
    if (it != m_addresses.end())
        return EntryStanding(key, it->second);
    Standing standing;
    standing.trust = TrustOf(key.c_str());
    standing.failures = failures;
    standing.network_failures = NetworkFailuresOf(key.c_str());
    const Overflow& shared = m_overflow[BucketOf(key)];
    if (MsBetween(shared.last, EventLoopTime()) < kQuietResetMs &&
        standing.trust != Standing::kLoggedIn)
        standing.connections = shared.connections;
    return standing;
}

long LoginGuard::OwnWait(const Entry& entry)
{
    // The end of a running check cannot be foreseen, so a fixed retry time stands in for it.
    if (entry.checking > 0)
        return kBusyRetryMs;
    long wait = MsBetween(EventLoopTime(), entry.next_check);
    return wait > 0 ? wait : 0;
}

void LoginGuard::Release(Entry& entry)
{
    // An entry that was dropped and made anew has no check to give back; the tests keep both
    // counters from going below zero.
    if (entry.checking == 0)
        return;
    --entry.checking;
    if (m_under_way > 0)
        --m_under_way;
}

// Takes no shared credit itself; TakeShared has to succeed first. Failed later replaces next_check
// with the delay for the refusal.
void LoginGuard::Grant(Entry& entry)
{
    ++entry.checking;
    ++m_under_way;
    // One check a second from an address at most, whatever the verdicts.
    entry.next_check = TimevalAddMs(EventLoopTime(), kFirstDelayMs);
}

// Picks the turn to run next without granting it, or null when every queued address has to wait.
// It only ever lowers *soonest, so the caller must set a starting value.
LoginGuard::Turn* LoginGuard::BestReady(long* soonest)
{
    // Each address's own choice first: a connection that has not failed, the one asked last;
    // else the one asked first (the queue is in the order asked).
    std::map<std::string, Turn*> own;
    for (Turn* turn : m_queue) {
        const Entry& entry = EntryOf(turn->m_address);
        long wait = OwnWait(entry);
        if (wait > 0) {
            // A busy address is let through when its check ends (Failed, Succeeded,
            // Abandoned pump the queue).
            if (entry.checking == 0 && wait < *soonest)
                *soonest = wait;
            continue;
        }
        Turn*& chosen = own[turn->m_address];
        // One turn stands for each address, so opening many connections does not give an address
        // more chances. If the first of three turns has failed before and the other two are fresh,
        // the third is taken; if none is fresh, the first is.
        if (!chosen || turn->m_fresh)
            chosen = turn;
    }
    // Then the best standing, among equals the one asked first.
    Turn* best = nullptr;
    Standing best_standing;
    for (const auto& each : own) {
        const Standing standing = EntryStanding(each.first, EntryOf(each.first));
        if (!best || standing.Before(best_standing) ||
            (!best_standing.Before(standing) && each.second->m_order < best->m_order)) {
            best = each.second;
            best_standing = standing;
        }
    }
    return best;
}

void LoginGuard::Pump()
{
    // The longest the pump sleeps when no turn offers an earlier time.
    long soonest = kQuietResetMs;
    // Past kChecksAtOnce the end of a check pumps the queue again.
    while (!m_queue.empty() && m_under_way < kChecksAtOnce) {
        Turn* best = BestReady(&soonest);
        if (!best)
            break;
        Entry& entry = EntryOf(best->m_address);
        // Credit is taken only for the best turn. If it falls short, the loop ends and no lower
        // turn is let past.
        long wait = TakeShared(entry.failures == 0 || TrustOf(best->m_address.c_str()));
        if (wait > 0) {
            if (wait < soonest)
                soonest = wait;
            break;
        }
        Grant(entry);
        // Withdraw clears m_ready, so the callback is moved out first. The turn has left the queue
        // before the call and is not touched afterwards, because the callback may queue it again
        // or destroy its owner.
        std::function<void()> ready = std::move(best->m_ready);
        best->Withdraw();
        // It may change the queue: the next round looks at it afresh.
        ready();
    }
    if (!m_queue.empty())
        ArmPump(soonest);
}

void LoginGuard::ArmPump(long ms)
{
    if (m_pump.m_active) {
        // A timer due no later than the wanted time stays as it is, so a later request cannot push
        // back an earlier one.
        if (!TimevalBefore(EventLoopTimeAfter(ms), m_pump.m_expiry))
            return;
        m_pump.Keeper()->RemoveTimer(&m_pump);
    }
    m_pump.SetExpiryAfter(ms);
    m_pump.Keeper()->AddTimer(&m_pump);
}

// Returning 0 does more than allow the check: it has been paid for and counted, and must be ended
// through Failed, Succeeded or Abandoned. Any other result is a wait in milliseconds and grants
// nothing. The shared credit is tried last, so that a check held back for another reason does not
// use it up.
long LoginGuard::CheckAllowedIn(const char* address)
{
    std::string key = address ? address : "";
    Entry& entry = EntryOf(key);
    long wait = OwnWait(entry);
    if (wait > 0)
        return wait;
    if (m_under_way >= kChecksAtOnce)
        return kBusyRetryMs;
    const Standing own = EntryStanding(key, entry);
    long soonest = kQuietResetMs;
    if (Turn* queued = BestReady(&soonest)) {
        const Entry& other = EntryOf(queued->m_address);
        if (!own.Before(EntryStanding(queued->m_address, other)))
            return kBusyRetryMs;  // a queued one of as good standing goes first
    }
    Entry& mine = EntryOf(key);  // BestReady may have let other entries go
    wait = TakeShared(mine.failures == 0 || TrustOf(key.c_str()));
    if (wait > 0)
        return wait;
    Grant(mine);
    return 0;
}

bool LoginGuard::Wait(Turn& turn, const char* address, std::function<void()> ready,
                      int connection_failures)
{
    // A turn that is still queued would otherwise be in the queue twice and compete with itself.
    // The queue keeps a pointer, so a turn must stay where it is until it is granted or withdrawn.
    turn.Withdraw();
    if (CheckAllowedIn(address) == 0)
        return true;
    turn.m_guard = this;
    turn.m_address = address ? address : "";
    turn.m_order = m_next_order++;
    turn.m_fresh = connection_failures == 0;
    turn.m_ready = std::move(ready);
    m_queue.push_back(&turn);
    // The pump finds the wait itself (it may be for a turn queued earlier).
    ArmPump(0);
    return false;
}

void LoginGuard::Abandoned(const char* address)
{
    auto it = m_addresses.find(address ? address : "");
    // Counts neither as a failure nor as a success. The next_check set by Grant stays, so dropping
    // a check and asking again does not get around the pause.
    if (it != m_addresses.end())
        Release(it->second);
    if (!m_queue.empty())
        ArmPump(0);
}

long LoginGuard::Failed(const char* address)
{
    Entry& entry = EntryOf(address ? address : "");
    // The check ends before the failure is counted, so the address is held back by its delay and
    // no longer as busy.
    Release(entry);
    ++entry.failures;
    entry.last = EventLoopTime();
    const std::string network = NetworkOf(address ? address : "");
    auto it = LiveNetwork(network);  // a network quiet long enough starts again
    if (it == m_networks.end()) {
        // At the limit, the network whose last failure is oldest makes room.
        if (m_networks.size() >= kMaxAddresses) {
            auto stalest = m_networks.begin();
            for (auto each = m_networks.begin(); each != m_networks.end(); ++each)
                if (TimevalBefore(each->second.last, stalest->second.last))
                    stalest = each;
            m_networks.erase(stalest);
        }
        // Starts at 0, because the increment below counts this failure.
        it = m_networks.emplace(network, Network{0, entry.last}).first;
    }
    ++it->second.failures;
    it->second.last = entry.last;
    long delay = DelayAfter(entry.failures);
    entry.next_check = TimevalAddMs(entry.last, delay);
    if (!m_queue.empty())
        ArmPump(0);
    // The caller waits this long before it asks again, the same time for which next_check holds
    // back the address's other connections.
    return delay;
}

void LoginGuard::Succeeded(const char* address)
{
    auto it = m_addresses.find(address ? address : "");
    if (it == m_addresses.end())
        return;
    Release(it->second);
    // Only the address starts afresh. Its network's failures stay until they have been quiet long
    // enough, but the login remembered below raises the whole network's standing.
    it->second.failures = 0;
    it->second.connections = 0;
    const timeval now = EventLoopTime();
    RememberLogin(m_logins, it->first, now);
    RememberLogin(m_network_logins, NetworkOf(it->first), now);
    if (!m_queue.empty())
        ArmPump(0);
}

}  // namespace Console
}  // namespace Corvane
