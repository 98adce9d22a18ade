#include "console/LoginGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/test/TelnetTestSession.h"
#include "runtime/EventLoop.h"
#include "runtime/Print.h"
#include "runtime/TimeKeeper.h"

using namespace Corvane;
using namespace Corvane::Console;

namespace {

timeval s_now = {1000, 0};
timeval FakeClock()
{
    return s_now;
}

std::vector<std::pair<int, std::string>> s_log;
int CaptureLevel(int level, const char* fmt, va_list args)
{
    char text[512];
    vsnprintf(text, sizeof text, fmt, args);
    s_log.emplace_back(level, text);
    return 0;
}

// A verifier that keeps its jobs until the test answers them.
class HeldVerifier : public PasswordVerifier {
public:
    struct Job {
        uint64_t ticket;
        std::string password;
        std::string hash;
        Done done;
    };
    uint64_t Submit(const char* password, const std::string& hash, Done done) override
    {
        jobs.push_back(Job{next, password, hash, std::move(done)});
        return next++;
    }
    void Cancel(uint64_t ticket) override { cancelled.push_back(ticket); }
    // Answers the oldest job with the real verdict.
    void AnswerOldest()
    {
        Job job = std::move(jobs.front());
        jobs.erase(jobs.begin());
        job.done(VerifyPasswordHash(job.password.c_str(), job.hash.c_str()));
    }
    std::vector<Job> jobs;
    std::vector<uint64_t> cancelled;
    uint64_t next = 1;
};

class LoginGuardTest : public ConsolePasswords {
protected:
    void SetUp() override
    {
        ConsolePasswords::SetUp();
        s_now = timeval{1000, 0};
        m_old_clock = SetEventLoopClock(FakeClock);
        m_old_hook = SetPrintLevelHook(CaptureLevel);
        s_log.clear();
    }
    void TearDown() override
    {
        SetPrintLevelHook(m_old_hook);
        SetEventLoopClock(m_old_clock);
        ConsolePasswords::TearDown();
    }
    // Moves the clock on and fires what is due.
    void Advance(long ms)
    {
        s_now = TimevalAddMs(s_now, ms);
        while (BaseTimer* timer = m_keeper.FirstTimer()) {
            if (TimevalBefore(s_now, timer->m_expiry))
                break;
            m_keeper.RemoveTimer(timer);
            timer->OnExpiry(s_now);
        }
    }
    std::unique_ptr<StringTelnet> Guarded(LoginGuard& guard)
    {
        auto session = std::make_unique<StringTelnet>();
        session->GetLogin().SetGuard(&guard);
        session->Start();
        session->Take();
        return session;
    }

    // A session from address that types admin and the password at once.
    static std::unique_ptr<StringTelnet> Typing(LoginGuard& guard, const std::string& address,
                                                const std::string& password)
    {
        auto session = std::make_unique<StringTelnet>();
        session->peer = address;
        session->GetLogin().SetGuard(&guard);
        session->Start();
        session->Feed("admin\r" + password + "\r");
        return session;
    }

    TimeKeeper m_keeper;
    EventLoopClockFn m_old_clock = nullptr;
    PrintLevelHook m_old_hook = nullptr;
};

TEST_F(LoginGuardTest, DelayDoublesPerAddressAndStartsAgainAfterSuccessOrQuiet)
{
    struct Step {
        const char* what;  // "fail", "ok" or "quiet"
        const char* address;
        long ms;  // the delay a failure gives, or the time a quiet step waits
    } steps[] = {
        {"fail", "a", 1000}, {"fail", "a", 2000},
        {"fail", "b", 1000}, {"fail", "a", 4000},
        {"fail", "a", 8000}, {"fail", "a", 8000},
        {"ok", "a", 0},      {"fail", "a", 1000},
        {"fail", "b", 2000}, {"quiet", "", LoginGuard::kQuietResetMs - 1},
        {"fail", "b", 4000}, {"quiet", "", LoginGuard::kQuietResetMs},
        {"fail", "b", 1000}, {"fail", "a", 1000},
    };
    LoginGuard guard(nullptr, &m_keeper);
    int i = 0;
    for (const Step& step : steps) {
        std::string what = step.what;
        if (what == "fail")
            EXPECT_EQ(step.ms, guard.Failed(step.address)) << "step " << i;
        else if (what == "ok")
            guard.Succeeded(step.address);
        else
            Advance(step.ms);
        ++i;
    }
}

// A full table lets its least recently used address go, but not its penalty: the failures
// stay in the address's overflow bucket, and the address starts from them when it comes back.
TEST_F(LoginGuardTest, AFullTableDropsTheStalestAddressButKeepsItsPenalty)
{
    LoginGuard guard(nullptr, &m_keeper);
    guard.Failed("first");
    guard.Failed("first");
    for (size_t i = 1; i < LoginGuard::kMaxAddresses; ++i) {
        Advance(1);
        guard.Failed(std::to_string(i).c_str());
    }
    EXPECT_EQ(2, guard.FailuresOf("first"));
    Advance(1);
    guard.Failed("one more");
    EXPECT_EQ(2, guard.FailuresOf("first")) << "the penalty outlives the entry";
    EXPECT_EQ(1, guard.FailuresOf("1"));
    // Its next check waits for the delay of its third failure, counted from its last one.
    EXPECT_EQ(4000, guard.Failed("first"));
    Advance(LoginGuard::kQuietResetMs);
    EXPECT_EQ(0, guard.FailuresOf("first"));
}

// Checks over all addresses: a burst, then kChecksPerSecond a second however many addresses
// ask, and never more than one a second from any address.
TEST_F(LoginGuardTest, ChecksAreBoundedOverAllAddressesAndPerAddress)
{
    for (int addresses : {1, 64, 1100}) {
        SCOPED_TRACE(addresses);
        s_now = TimevalAddMs(s_now, 60000);
        LoginGuard guard(nullptr, &m_keeper);
        std::map<std::string, std::vector<long>> checks;  // ms of each check, per address
        std::vector<long> all;
        const long kRunMs = 10000;
        for (long ms = 0; ms < kRunMs; ms += 10) {
            for (int i = 0; i < addresses; ++i) {
                std::string address =
                    "198.51." + std::to_string(i / 250) + "." + std::to_string(i % 250);
                if (guard.CheckAllowedIn(address.c_str()) != 0)
                    continue;
                checks[address].push_back(ms);
                all.push_back(ms);
                guard.Failed(address.c_str());
            }
            Advance(10);
        }
        long most = LoginGuard::kCheckBurst + LoginGuard::kChecksPerSecond * kRunMs / 1000;
        EXPECT_LE(static_cast<long>(all.size()), most);
        EXPECT_GE(static_cast<long>(all.size()), std::min<long>(addresses, most) / 2);
        for (const auto& each : checks)
            for (size_t k = 1; k < each.second.size(); ++k)
                EXPECT_GE(each.second[k] - each.second[k - 1], 1000) << each.first;
    }
}

// Guessers whose addresses have failed keep the shared rate busy; the last check's credit
// is kept for a clean address, which so gets its check at once; the total stays bounded.
TEST_F(LoginGuardTest, ACleanAddressIsCheckedAtOnceWhileGuessersHoldTheSharedRate)
{
    LoginGuard guard(nullptr, &m_keeper);
    long checks = 0, clean_checks = 0;
    const long kRunMs = 40000;
    for (long ms = 0; ms < kRunMs; ms += 10) {
        for (int i = 0; i < 200; ++i) {
            std::string address = "198.51." + std::to_string(i / 100) + "." + std::to_string(i);
            if (guard.CheckAllowedIn(address.c_str()) != 0)
                continue;
            ++checks;
            guard.Failed(address.c_str());
        }
        if (ms >= 30000 && ms % 1000 == 0) {  // every guesser has failed by now
            std::string clean = "203.0.113." + std::to_string(ms / 1000);
            long wait = guard.CheckAllowedIn(clean.c_str());
            EXPECT_EQ(0, wait) << ms;
            if (wait == 0) {
                ++checks;
                ++clean_checks;
                guard.Succeeded(clean.c_str());
            }
        }
        Advance(10);
    }
    EXPECT_EQ(10, clean_checks);
    EXPECT_LE(checks, LoginGuard::kCheckBurst + LoginGuard::kChecksPerSecond * kRunMs / 1000);
    EXPECT_GE(checks, LoginGuard::kChecksPerSecond * kRunMs / 1000 - 10);
}

// Passwords waiting for the shared rate are checked by the standing of their address, not in
// the order they came: fewest failures first (an address loses its place at its first
// failure), then fewest connections taken by the doors, then the address seen last. An
// operator from a new address overtakes clean addresses that have knocked before, and those
// overtake the ones that have failed; the total stays the shared rate.
TEST_F(LoginGuardTest, WaitingPasswordsAreCheckedByTheStandingOfTheirAddress)
{
    LoginGuard guard(nullptr, &m_keeper);
    // Guessers take the burst and fail.
    for (int i = 0; i < LoginGuard::kCheckBurst; ++i) {
        std::string address = "198.51.100." + std::to_string(i);
        guard.Seen(address.c_str());
        ASSERT_EQ(0, guard.CheckAllowedIn(address.c_str()));
        guard.Failed(address.c_str());
    }
    Advance(LoginGuard::kFirstDelayMs);
    // Others take the credit that came back meanwhile.
    for (int i = 0; i < LoginGuard::kCheckBurst; ++i) {
        std::string address = "198.51.101." + std::to_string(i);
        ASSERT_EQ(0, guard.CheckAllowedIn(address.c_str()));
        guard.Failed(address.c_str());
    }
    // In the queue, oldest first: the failed guessers again, clean addresses that connected
    // twice, then an operator's first connection from an address of its own.
    std::vector<std::unique_ptr<StringTelnet>> sessions;
    auto queue = [&](const std::string& address, const std::string& password) {
        sessions.push_back(Typing(guard, address, password));
    };
    for (int i = 0; i < LoginGuard::kCheckBurst; ++i)
        queue("198.51.100." + std::to_string(i), "guess");
    for (int i = 0; i < 4; ++i) {
        std::string address = "203.0.113." + std::to_string(i);
        guard.Seen(address.c_str());
        guard.Seen(address.c_str());
        queue(address, "guess");
    }
    guard.Seen("192.0.2.50");
    queue("192.0.2.50", kAdminPassword);
    EXPECT_EQ(LoginGuard::kCheckBurst + 5, guard.QueuedCount()) << "no credit left";

    // Each further check as the shared rate gives one: who is answered, in order.
    auto answered = [&](StringTelnet* s) {
        return s->GetUserLevel() == kLevelAdmin ||
               s->GetLogin().GetPhase() == Login::kPhaseWaiting || s->logouts > 0;
    };
    std::vector<int> order;
    const int kOperator = LoginGuard::kCheckBurst + 4;
    long operator_ms = -1;
    for (int step = 0; step < 400 && order.size() < sessions.size(); ++step) {
        for (size_t i = 0; i < sessions.size(); ++i)
            if (answered(sessions[i].get()) &&
                std::find(order.begin(), order.end(), static_cast<int>(i)) == order.end())
                order.push_back(static_cast<int>(i));
        if (operator_ms < 0 && answered(sessions[kOperator].get()))
            operator_ms = step * 10;
        Advance(10);
    }
    ASSERT_EQ(sessions.size(), order.size());
    // A clean address needs one check's credit, not the two a guesser does.
    EXPECT_LE(operator_ms, 1000 / LoginGuard::kChecksPerSecond + 10);
    EXPECT_EQ(kOperator, order[0]) << "the new address goes first";
    for (size_t k = 1; k <= 4; ++k)
        EXPECT_GE(order[k], LoginGuard::kCheckBurst) << "then the clean ones, at " << k;
    EXPECT_EQ(kLevelAdmin, sessions[kOperator]->GetUserLevel());
}

// Guessers spread over the addresses of a network share its failures: a new address of theirs
// waits behind a new address of a clean network, though seen after it, until the network has
// been quiet for the quiet period.
TEST_F(LoginGuardTest, NewAddressesOfANetworkWithFailuresWaitBehindACleanNetwork)
{
    LoginGuard guard(nullptr, &m_keeper);
    for (int i = 0; i < LoginGuard::kCheckBurst; ++i) {
        std::string address = "198.51.100." + std::to_string(10 + i);
        guard.Seen(address.c_str());
        ASSERT_EQ(0, guard.CheckAllowedIn(address.c_str()));
        guard.Failed(address.c_str());
    }
    guard.Seen("192.0.2.9");
    guard.Seen("198.51.100.2");
    EXPECT_EQ(0, guard.FailuresOf("198.51.100.2"));
    EXPECT_EQ(LoginGuard::kCheckBurst, guard.NetworkFailuresOf("198.51.100.2"));
    EXPECT_EQ(0, guard.NetworkFailuresOf("198.51.101.2"));
    EXPECT_TRUE(guard.StandingOf("192.0.2.9").ClearlyBefore(guard.StandingOf("198.51.100.2")));

    // Both wait for the shared rate (the burst is spent); the clean network's goes first.
    std::vector<std::string> order;
    LoginGuard::Turn guesser, clean;
    EXPECT_FALSE(guard.Wait(guesser, "198.51.100.2", [&] { order.push_back("guesser"); }));
    EXPECT_FALSE(guard.Wait(clean, "192.0.2.9", [&] { order.push_back("clean"); }));
    for (int step = 0; step < 100 && order.size() < 2; ++step)
        Advance(10);
    EXPECT_EQ((std::vector<std::string>{"clean", "guesser"}), order);

    // Networks rank by the order of magnitude of their failures: one mistyped login does not
    // put a network with the guessers', nor do guessers' networks displace one another's new
    // addresses at each guess.
    auto fail = [&](const char* address, int times) {
        for (int i = 0; i < times; ++i)
            guard.Failed(address);
    };
    fail("192.0.2.200", 1);
    fail("203.0.113.200", 5);
    fail("203.0.114.200", 7);
    guard.Seen("203.0.113.2");
    guard.Seen("203.0.114.2");
    EXPECT_TRUE(guard.StandingOf("192.0.2.9").ClearlyBefore(guard.StandingOf("198.51.100.2")));
    EXPECT_FALSE(guard.StandingOf("203.0.113.2").ClearlyBefore(guard.StandingOf("203.0.114.2")));
    EXPECT_FALSE(guard.StandingOf("203.0.114.2").ClearlyBefore(guard.StandingOf("203.0.113.2")));

    Advance(LoginGuard::kQuietResetMs);
    EXPECT_EQ(0, guard.NetworkFailuresOf("198.51.100.2"));
    EXPECT_FALSE(guard.StandingOf("192.0.2.9").Before(guard.StandingOf("198.51.100.2")))
        << "equals once quiet";
    EXPECT_FALSE(guard.StandingOf("198.51.100.2").Before(guard.StandingOf("192.0.2.9")));
}

// The standing in a table: a recent login of the address, then of its network, ranks before
// everything else; then the address's failures, its network's (by order of magnitude), its
// connections. Nothing else tells two addresses apart: not which was seen first.
TEST_F(LoginGuardTest, StandingRanksLoginsThenFailuresThenTheNetworkThenConnections)
{
    LoginGuard guard(nullptr, &m_keeper);
    auto login = [&](const char* address) {
        guard.Seen(address);
        guard.Succeeded(address);
    };
    auto fail = [&](const char* address, int times) {
        for (int i = 0; i < times; ++i)
            guard.Failed(address);
    };
    login("192.0.2.10");            // the operator, IPv4
    login("2001:db8:5:6::10");      // and IPv6
    fail("192.0.2.10", 2);          // who mistyped since
    fail("198.51.100.1", 1);        // one failure in a guessers' network
    fail("203.0.113.1", 6);         // a network of many
    guard.Seen("198.51.100.7");
    guard.Seen("192.0.2.99");
    for (int i = 0; i < 3; ++i)
        guard.Seen("203.0.114.9");  // knocked three times
    guard.Seen("203.0.115.9");
    guard.Seen("203.0.116.9");
    guard.Seen("2001:db8:9::1");
    const struct {
        const char* first;
        const char* second;
        int order;  // 1: first before second, 0: equals
    } cases[] = {
        {"192.0.2.10", "203.0.115.9", 1},         // logged in, failures and all, before new
        {"192.0.2.10", "192.0.2.99", 1},          // the address before its network
        {"192.0.2.99", "203.0.115.9", 1},         // its network before an unknown one
        {"2001:db8:5:6::10", "2001:db8:5:6::99", 1},
        {"2001:db8:5:6::99", "2001:db8:5:7::1", 1},  // a /64 is one network
        {"::ffff:192.0.2.55", "203.0.115.9", 1},  // a mapped address of the network
        {"203.0.115.9", "198.51.100.1", 1},       // no failures before one
        {"203.0.115.9", "198.51.100.7", 1},       // a clean network before one with a failure
        {"198.51.100.7", "203.0.113.7", 1},       // one failure before six
        {"203.0.115.9", "203.0.114.9", 1},        // fewer connections
        {"203.0.115.9", "203.0.116.9", 0},        // seen first and seen later: equals
        {"2001:db8:9::1", "203.0.116.9", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        const LoginGuard::Standing a = guard.StandingOf(c.first);
        const LoginGuard::Standing b = guard.StandingOf(c.second);
        EXPECT_EQ(c.order == 1, a.Before(b));
        EXPECT_FALSE(b.Before(a));
    }
    // A login is remembered for kTrustMs after the last one.
    Advance(LoginGuard::kTrustMs - 1);
    EXPECT_EQ(LoginGuard::Standing::kLoggedIn, guard.TrustOf("192.0.2.10"));
    Advance(1);
    EXPECT_EQ(LoginGuard::Standing::kUnknown, guard.TrustOf("192.0.2.10"));
    EXPECT_EQ(LoginGuard::Standing::kUnknown, guard.TrustOf("192.0.2.99"));
}

// The last kTrustedLogins addresses that logged in are remembered, however many other
// addresses the table of failures has seen since; the oldest login goes first.
TEST_F(LoginGuardTest, TheLastLoginsAreRememberedPastAFullTable)
{
    LoginGuard guard(nullptr, &m_keeper);
    for (size_t i = 0; i <= LoginGuard::kTrustedLogins; ++i) {
        const std::string address = "10." + std::to_string(i) + ".0.1";
        guard.Seen(address.c_str());
        guard.Succeeded(address.c_str());
        Advance(1);
    }
    for (size_t i = 0; i < LoginGuard::kMaxAddresses + 10; ++i)
        guard.Seen(("172.16." + std::to_string(i / 250) + "." + std::to_string(i % 250)).c_str());
    EXPECT_EQ(LoginGuard::Standing::kUnknown, guard.TrustOf("10.0.0.1")) << "the oldest went";
    EXPECT_EQ(LoginGuard::Standing::kUnknown, guard.TrustOf("10.0.0.2"));
    EXPECT_EQ(LoginGuard::Standing::kLoggedIn, guard.TrustOf("10.1.0.1"));
    EXPECT_EQ(LoginGuard::Standing::kNetworkLoggedIn, guard.TrustOf("10.1.0.2"));
    const std::string last = "10." + std::to_string(LoginGuard::kTrustedLogins) + ".0.1";
    EXPECT_EQ(LoginGuard::Standing::kLoggedIn, guard.TrustOf(last.c_str()));
}

// Guessers from new addresses of new networks fill the queue. An address that logged in
// before is checked first, the clean reserve of the shared rate its own; a new address, of
// equal standing with theirs, waits behind the equals queued before it only, not behind
// those that come after it (with "seen last first" each later guesser went before it).
TEST_F(LoginGuardTest, ALoggedInAddressGoesFirstAndANewOneWaitsOnlyForEqualsBeforeIt)
{
    for (const char* who : {"operator", "newcomer"}) {
        SCOPED_TRACE(who);
        LoginGuard guard(nullptr, &m_keeper);
        guard.Seen("192.0.2.10");
        ASSERT_EQ(0, guard.CheckAllowedIn("192.0.2.10"));
        guard.Succeeded("192.0.2.10");
        // The burst goes to guessers that fail; then the shared rate is spent.
        int n = 0;
        auto fresh = [&] { return "10." + std::to_string(++n) + ".0.1"; };
        for (int i = 0; i < LoginGuard::kCheckBurst - 1; ++i) {
            const std::string address = fresh();
            ASSERT_EQ(0, guard.CheckAllowedIn(address.c_str()));
            guard.Failed(address.c_str());
        }
        Advance(LoginGuard::kFirstDelayMs);
        std::vector<std::string> order;
        std::vector<std::unique_ptr<LoginGuard::Turn>> turns;
        // Each check granted is decided after the step that granted it (the guessers fail,
        // the operator and the newcomer log in), so that the checks under way stay bounded.
        std::vector<std::pair<std::string, std::string>> granted;
        auto decide = [&] {
            for (const auto& [address, name] : granted) {
                if (name == who)
                    guard.Succeeded(address.c_str());
                else
                    guard.Failed(address.c_str());
            }
            granted.clear();
        };
        auto queue = [&](const std::string& address, const std::string& name) {
            guard.Seen(address.c_str());
            turns.push_back(std::make_unique<LoginGuard::Turn>());
            if (guard.Wait(*turns.back(), address.c_str(), [&order, &granted, address, name] {
                    order.push_back(name);
                    granted.emplace_back(address, name);
                })) {
                order.push_back(name);
                granted.emplace_back(address, name);
            }
            decide();
        };
        for (int i = 0; i < 12; ++i)
            queue(fresh(), "before");
        const long already = static_cast<long>(order.size());  // checked at once, by the credit
        queue(std::string(who) == "operator" ? "192.0.2.10" : "198.18.0.77", who);
        for (int i = 0; i < 12; ++i)
            queue(fresh(), "after");
        for (int step = 0; step < 10000 && order.size() < turns.size(); ++step) {
            Advance(1);
            decide();
        }
        const auto at = std::find(order.begin(), order.end(), who);
        ASSERT_NE(order.end(), at);
        const long position = at - order.begin();
        const long befores = std::count(order.begin(), at, std::string("before"));
        const long afters = std::count(order.begin(), at, std::string("after"));
        if (std::string(who) == "operator") {
            EXPECT_EQ(already, position) << "next, before every guesser waiting";
        } else {
            EXPECT_EQ(0, afters) << "none that came after it";
            EXPECT_LE(befores, 12);
        }
        Advance(LoginGuard::kQuietResetMs);
    }
}

// Guessers on the operator's own address: a connection that has not failed yet is checked
// once the address's current delay is over, before the queued guesses of the connections
// that have failed; of two such, the one asked last first.
TEST_F(LoginGuardTest, AConnectionThatHasNotFailedWaitsOnlyForItsAddressesDelay)
{
    LoginGuard guard(nullptr, &m_keeper);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(0, guard.CheckAllowedIn("127.0.0.1"));
        guard.Failed("127.0.0.1");
        Advance(LoginGuard::DelayAfter(i + 1));
    }
    ASSERT_EQ(0, guard.CheckAllowedIn("127.0.0.1"));
    const long delay = guard.Failed("127.0.0.1");
    EXPECT_EQ(LoginGuard::kLongestDelayMs, delay);
    std::vector<std::string> order;
    LoginGuard::Turn guesses[3], fresh_guesser, operator_turn;
    for (int i = 0; i < 3; ++i)
        guard.Wait(guesses[i], "127.0.0.1", [&order] { order.push_back("guess"); }, 1 + i % 2);
    guard.Wait(fresh_guesser, "127.0.0.1", [&order] { order.push_back("fresh"); }, 0);
    Advance(100);
    guard.Wait(operator_turn, "127.0.0.1", [&order] { order.push_back("operator"); }, 0);
    long waited = 0;
    for (; waited < 3 * LoginGuard::kLongestDelayMs && order.empty(); waited += 10)
        Advance(10);
    ASSERT_EQ(std::vector<std::string>{"operator"}, order);
    EXPECT_LE(waited, delay);
    // The next check (after the operator's verdict) goes to the other fresh connection.
    guard.Failed("127.0.0.1");
    for (int step = 0; step < 1000 && order.size() < 2; ++step)
        Advance(10);
    EXPECT_EQ((std::vector<std::string>{"operator", "fresh"}), order);
}

// An address that leaves a full table keeps its connections as well as its failures.
TEST_F(LoginGuardTest, AnAddressThatLeftTheTableComesBackWithItsConnections)
{
    LoginGuard guard(nullptr, &m_keeper);
    for (int i = 0; i < 5; ++i)
        guard.Seen("knocker");
    for (size_t i = 0; i < LoginGuard::kMaxAddresses; ++i) {
        Advance(1);
        guard.Seen(std::to_string(i).c_str());
    }
    EXPECT_GE(guard.StandingOf("knocker").connections, 5) << "from its bucket";
    guard.Seen("knocker");
    EXPECT_GE(guard.StandingOf("knocker").connections, 6);
    EXPECT_TRUE(guard.StandingOf("new one").Before(guard.StandingOf("knocker")));
}

TEST(LoginGuardNetworkTest, TheNetworkOfAnAddress)
{
    const std::pair<const char*, const char*> cases[] = {
        {"192.0.2.7", "192.0.2.0/24"},
        {"192.0.2.255", "192.0.2.0/24"},
        {"::ffff:192.0.2.7", "192.0.2.0/24"},
        {"2001:db8:1:2:3::4", "2001:db8:1:2::/64"},
        {"fe80::1", "fe80:0:0:0::/64"},
        {"not an address", "not an address"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, LoginGuard::NetworkOf(c.first)) << c.first;
}

// A success forgets the failures but keeps the spacing of the address's checks.
TEST_F(LoginGuardTest, ASuccessStillWaitsASecondForTheNextCheck)
{
    LoginGuard guard(nullptr, &m_keeper);
    EXPECT_EQ(0, guard.CheckAllowedIn("a"));
    guard.Succeeded("a");
    EXPECT_EQ(1000, guard.CheckAllowedIn("a"));
    Advance(1000);
    EXPECT_EQ(0, guard.CheckAllowedIn("a"));
    EXPECT_EQ(0, guard.FailuresOf("a"));
}

// The dummy a name without a stored hash is verified against takes the form of the model, so
// that its refusal costs what a known name's does; no password matches it.
TEST(DummyPasswordHashTest, TakesTheModelsFormAndMatchesNothing)
{
    const std::string strong = MakePasswordHash("x", true).Text();
    const std::string weak = MakePasswordHash("x", false).Text();
    EXPECT_EQ(strong.substr(0, 6), DummyPasswordHash(strong.c_str()).substr(0, 6));
    EXPECT_EQ(weak.substr(0, 6), DummyPasswordHash(weak.c_str()).substr(0, 6));
    EXPECT_EQ(strong.substr(0, 6), DummyPasswordHash(nullptr).substr(0, 6));
    for (const char* guess : {"", "x", "admin", "no such user on this consol"})
        EXPECT_FALSE(VerifyPasswordHash(guess, DummyPasswordHash(nullptr).c_str()));
}

TEST_F(LoginGuardTest, RefusalWaitsBeforeTheNextPromptAndTypedAheadInputWaitsToo)
{
    LoginGuard guard(nullptr, &m_keeper);
    auto session = Guarded(guard);
    // A wrong password, then the right login typed at once behind it.
    session->Feed("admin\rwrong pw\radmin\r" + std::string(kAdminPassword) + "\r");
    EXPECT_EQ("admin\r\nPassword: ********\r\n\nAccess Denied\n", session->Take());
    Advance(999);
    EXPECT_EQ("", session->Take()) << "no prompt before the delay is over";
    Advance(1);
    EXPECT_EQ("Username: admin\r\nPassword: ******\r\n\n\r\n[session] admin@telnet\r\n> ",
              session->Take());
    EXPECT_EQ(kLevelAdmin, session->GetUserLevel());

    // Logged once at the default level with the address; the typed password never.
    ASSERT_EQ(1u, s_log.size());
    EXPECT_EQ(LoginGuard::kRefusalLevel, s_log[0].first);
    EXPECT_NE(std::string::npos, s_log[0].second.find("192.0.2.7"));
    EXPECT_EQ(std::string::npos, s_log[0].second.find("wrong"));
    // The success forgot the address's failures.
    EXPECT_EQ(0, guard.FailuresOf("192.0.2.7"));
}

TEST_F(LoginGuardTest, ThirdRefusalOnAConnectionClosesIt)
{
    LoginGuard guard(nullptr, &m_keeper);
    auto session = Guarded(guard);
    const long delays[] = {1000, 2000};
    for (long delay : delays) {
        session->Feed("nobody\rx\r");
        EXPECT_EQ(0, session->logouts);
        Advance(delay - 1);
        EXPECT_EQ(std::string::npos, session->Take().find("Username: "));
        Advance(1);
        EXPECT_NE(std::string::npos, session->Take().find("Username: "));
    }
    session->Feed("user\rx\r");
    EXPECT_EQ(1, session->logouts);
    EXPECT_EQ(&session->GetFinal(), session->GetState());
    EXPECT_EQ(3u, s_log.size());
    EXPECT_EQ(1, m_keeper.TimerCount()) << "only the refusal log's interval runs";

    // The next connection from there: its password waits out the address's delay (4 s after
    // the third failure) before it is checked, and its refusal gives the next, longer one.
    auto next = Guarded(guard);
    next->Feed("user\rx\r");
    EXPECT_EQ(Login::kPhaseQueued, next->GetLogin().GetPhase());
    Advance(3999);
    EXPECT_EQ(3u, s_log.size()) << "checked before the address's delay was over";
    Advance(1);
    EXPECT_EQ(4u, s_log.size());
    Advance(7999);
    EXPECT_EQ(std::string::npos, next->Take().find("Username: "));
    Advance(1);
    EXPECT_NE(std::string::npos, next->Take().find("Username: "));
}

// One guess per connection, many connections at once from one address: one check per delay,
// the delays growing, while another address is checked at once; a right password that waited
// its turn still opens the shell.
TEST_F(LoginGuardTest, ReconnectingGainsNothing)
{
    LoginGuard guard(nullptr, &m_keeper);
    std::vector<std::unique_ptr<StringTelnet>> guesses;
    for (int i = 0; i < 20; ++i) {
        guesses.push_back(Guarded(guard));
        guesses.back()->Feed("admin\rguess-" + std::to_string(i) + "\r");
    }
    auto other = std::make_unique<StringTelnet>();
    other->peer = "198.51.100.9";
    other->GetLogin().SetGuard(&guard);
    other->Start();
    other->Feed("admin\r" + std::string(kAdminPassword) + "\r");
    EXPECT_EQ(kLevelAdmin, other->GetUserLevel()) << "another address waits for nobody";

    // The answers over 16 s: at 0, 1, 3, 7 and 15 s.
    std::vector<long> answered;
    size_t seen = 0;
    for (long ms = 0; ms <= 16000; ms += 100) {
        for (; seen < s_log.size(); ++seen)
            answered.push_back(ms);
        Advance(100);
    }
    EXPECT_EQ((std::vector<long>{0, 1000, 3000, 7000, 15000}), answered);
    EXPECT_EQ(5, guard.FailuresOf("192.0.2.7"));

    // The right password from the guessing address waits for its turn too.
    auto admin = Guarded(guard);
    admin->Feed("admin\r" + std::string(kAdminPassword) + "\r");
    EXPECT_EQ(kLevelNone, admin->GetUserLevel());
    guesses.clear();  // their pending checks are abandoned: they hold nobody up
    Advance(8000);
    EXPECT_EQ(kLevelAdmin, admin->GetUserLevel());
    EXPECT_EQ(0, guard.FailuresOf("192.0.2.7"));
}

// A flood of refusals from many addresses: a burst of lines, then one count line.
TEST_F(LoginGuardTest, RefusalsAreLoggedABurstPerInterval)
{
    LoginGuard guard(nullptr, &m_keeper);
    for (int i = 0; i < 50; ++i) {
        Advance(1000 / LoginGuard::kChecksPerSecond);  // within the shared rate of checks
        Typing(guard, "203.0.113." + std::to_string(i), "pw-secret");
    }
    ASSERT_EQ(static_cast<size_t>(LoginGuard::kRefusalBurst), s_log.size());
    Advance(LoginGuard::kRefusalIntervalMs);
    ASSERT_EQ(static_cast<size_t>(LoginGuard::kRefusalBurst) + 1, s_log.size());
    EXPECT_NE(std::string::npos, s_log.back().second.find("40 more lines")) << s_log.back().second;
    for (const auto& line : s_log) {
        EXPECT_EQ(LoginGuard::kRefusalLevel, line.first);
        EXPECT_EQ(std::string::npos, line.second.find("secret"));
    }
}

TEST_F(LoginGuardTest, VerifierAnswersLaterWithTheSameTexts)
{
    HeldVerifier verifier;
    LoginGuard guard(&verifier, &m_keeper);
    auto session = Guarded(guard);
    session->Feed("nobody\rpw\r");
    ASSERT_EQ(1u, verifier.jobs.size());
    // An unknown name is hashed too, against a dummy of the administrator hash's form.
    std::string dummy = verifier.jobs[0].hash;
    EXPECT_EQ(0u, dummy.rfind("$cvn2$", 0)) << dummy;
    EXPECT_NE(Security()->GetValue("admin_password")->GetText(), dummy);
    EXPECT_NE(Security()->GetValue("password")->GetText(), dummy);
    EXPECT_EQ(Login::kPhaseChecking, session->GetLogin().GetPhase());
    session->Feed("user\r");
    EXPECT_EQ("nobody\r\nPassword: **\r\n", session->Take()) << "input waits for the answer";
    verifier.AnswerOldest();
    EXPECT_EQ("\nAccess Denied\n", session->Take());
    Advance(1000);
    session->Feed(std::string(kUserPassword) + "\r");
    EXPECT_EQ("Username: user\r\nPassword: *******\r\n", session->Take());
    ASSERT_EQ(1u, verifier.jobs.size());
    EXPECT_NE("", verifier.jobs[0].hash);
    verifier.AnswerOldest();
    EXPECT_EQ("\n\r\n[session] user@telnet\r\n> ", session->Take());
    EXPECT_EQ(kLevelUser, session->GetUserLevel());
}

// Where the hash is slower than the shared rate, checks do not pile up in the verifier: at
// most kChecksAtOnce are under way, the others wait in the guard's queue, and the end of one
// lets the best standing through, an operator's new address before the guessers that were
// waiting longer (with credit of the shared rate to spare). A session gone with its check
// under way gives its place back.
TEST_F(LoginGuardTest, ChecksUnderWayAreBoundedAndTheRestWaitByStanding)
{
    HeldVerifier verifier;
    LoginGuard guard(&verifier, &m_keeper);
    std::vector<std::unique_ptr<StringTelnet>> sessions;
    auto feed = [&](const std::string& address, const std::string& password) {
        sessions.push_back(Typing(guard, address, password));
        return sessions.back().get();
    };
    for (int i = 0; i < 4; ++i) {
        std::string address = "198.51.100." + std::to_string(i);
        guard.Failed(address.c_str());
    }
    Advance(LoginGuard::kLongestDelayMs);
    for (int i = 0; i < 4; ++i)
        feed("198.51.100." + std::to_string(i), "guess");
    EXPECT_EQ(static_cast<size_t>(LoginGuard::kChecksAtOnce), verifier.jobs.size());
    EXPECT_EQ(4 - LoginGuard::kChecksAtOnce, guard.QueuedCount());
    StringTelnet* op = feed("192.0.2.50", kAdminPassword);
    EXPECT_EQ(static_cast<size_t>(LoginGuard::kChecksAtOnce), verifier.jobs.size());

    verifier.AnswerOldest();
    Advance(0);
    ASSERT_EQ(static_cast<size_t>(LoginGuard::kChecksAtOnce), verifier.jobs.size());
    EXPECT_EQ(kAdminPassword, verifier.jobs.back().password) << "the operator goes next";
    verifier.AnswerOldest();
    verifier.AnswerOldest();
    EXPECT_EQ(kLevelAdmin, op->GetUserLevel());

    // The last two guessers are under way; one of them goes while its check is: its place
    // is free for the next.
    Advance(0);
    ASSERT_EQ(2u, verifier.jobs.size());
    EXPECT_EQ(0, guard.QueuedCount());
    StringTelnet* other = feed("192.0.2.51", kAdminPassword);
    EXPECT_EQ(1, guard.QueuedCount());
    sessions[3].reset();
    ASSERT_EQ(1u, verifier.cancelled.size());
    verifier.jobs.erase(
        std::find_if(verifier.jobs.begin(), verifier.jobs.end(),
                     [&](const auto& j) { return j.ticket == verifier.cancelled[0]; }));
    Advance(0);
    ASSERT_EQ(2u, verifier.jobs.size());
    verifier.AnswerOldest();
    verifier.AnswerOldest();
    EXPECT_EQ(kLevelAdmin, other->GetUserLevel());
}

TEST_F(LoginGuardTest, SessionGoneBeforeTheAnswerCancelsIt)
{
    HeldVerifier verifier;
    LoginGuard guard(&verifier, &m_keeper);
    auto session = Guarded(guard);
    session->Feed("admin\rpw\r");
    ASSERT_EQ(1u, verifier.jobs.size());
    uint64_t ticket = verifier.jobs[0].ticket;
    session.reset();
    ASSERT_EQ(1u, verifier.cancelled.size());
    EXPECT_EQ(ticket, verifier.cancelled[0]);

    // A session gone during its delay leaves no timer behind.
    auto waiting = Guarded(guard);
    waiting->Feed("admin\rpw\r");
    Advance(LoginGuard::kFirstDelayMs);  // the address's checks are a second apart
    verifier.jobs.erase(verifier.jobs.begin());
    verifier.AnswerOldest();
    EXPECT_EQ(2, m_keeper.TimerCount()) << "the delay and the refusal log's interval";
    waiting.reset();
    EXPECT_EQ(1, m_keeper.TimerCount()) << "the delay is gone";
}

TEST_F(LoginGuardTest, LogoutWhileDecidingDropsTheCheckAndTheDelay)
{
    HeldVerifier verifier;
    LoginGuard guard(&verifier, &m_keeper);
    auto checking = Guarded(guard);
    checking->Feed("admin\r" + std::string(kAdminPassword) + "\r");
    ASSERT_EQ(1u, verifier.jobs.size());
    checking->Logout();  // the login time-out, say
    ASSERT_EQ(1u, verifier.cancelled.size());
    EXPECT_EQ(verifier.jobs[0].ticket, verifier.cancelled[0]);

    auto waiting = Guarded(guard);
    waiting->Feed("admin\rwrong\r");
    Advance(LoginGuard::kFirstDelayMs);  // the address's checks are a second apart
    verifier.jobs.erase(verifier.jobs.begin());
    verifier.AnswerOldest();
    EXPECT_EQ(2, m_keeper.TimerCount()) << "the delay and the refusal log's interval";
    waiting->Logout();
    EXPECT_EQ(1, m_keeper.TimerCount()) << "the delay is gone";
    EXPECT_EQ(&waiting->GetFinal(), waiting->GetState());
}

// The worker thread and its pipe on a real loop: answers arrive on the loop's thread, a
// cancelled one never.
class StopTimer : public BaseTimer {
public:
    explicit StopTimer(EventLoop* loop) : BaseTimer("test stop", loop), m_loop(loop) {}
    void OnExpiry(const timeval&) override { m_loop->m_stop = 1; }
    EventLoop* m_loop;
};

TEST(ThreadPasswordVerifierTest, AnswersOnTheLoopAndDropsCancelledJobs)
{
    EventLoop loop;
    loop.Init(false);
    std::string stored = MakePasswordHash("right", true).Text();
    std::vector<std::string> answers;
    {
        ThreadPasswordVerifier verifier(&loop);
        std::thread::id loop_thread = std::this_thread::get_id();
        auto record = [&](const char* what) {
            return [&, what](bool match) {
                EXPECT_EQ(loop_thread, std::this_thread::get_id());
                answers.push_back(std::string(what) + (match ? " yes" : " no"));
                if (answers.size() == 3)
                    loop.m_stop = 1;
            };
        };
        EXPECT_NE(0u, verifier.Submit("right", stored, record("right")));
        uint64_t dropped = verifier.Submit("right", stored, record("cancelled"));
        verifier.Cancel(dropped);
        EXPECT_NE(0u, verifier.Submit("wrong", stored, record("wrong")));
        EXPECT_NE(0u, verifier.Submit("right", "", record("dummy")));  // no hash, no match
        StopTimer guard_timer(&loop);
        guard_timer.SetExpiryAfter(10000);
        loop.AddTimer(&guard_timer);
        loop.Run();
        if (guard_timer.m_active)
            loop.RemoveTimer(&guard_timer);
        EXPECT_EQ(0, verifier.PendingCount());
    }
    EXPECT_EQ((std::vector<std::string>{"right yes", "wrong no", "dummy no"}), answers);
}

}  // namespace
