#include "console/LoginGuard.h"

#include <gtest/gtest.h>

#include <cstdarg>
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

TEST_F(LoginGuardTest, AFullTableDropsTheOldestAddress)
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
    EXPECT_EQ(0, guard.FailuresOf("first"));
    EXPECT_EQ(1, guard.FailuresOf("1"));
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

    // Logged once at level 4 with the address; the typed password never.
    ASSERT_EQ(1u, s_log.size());
    EXPECT_EQ(4, s_log[0].first);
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
    EXPECT_EQ(0, m_keeper.TimerCount());

    // The next connection from there starts with the address's longer delay.
    auto next = Guarded(guard);
    next->Feed("user\rx\r");
    Advance(7999);
    EXPECT_EQ(std::string::npos, next->Take().find("Username: "));
    Advance(1);
    EXPECT_NE(std::string::npos, next->Take().find("Username: "));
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
    verifier.jobs.erase(verifier.jobs.begin());
    verifier.AnswerOldest();
    EXPECT_EQ(1, m_keeper.TimerCount());
    waiting.reset();
    EXPECT_EQ(0, m_keeper.TimerCount());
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
    verifier.jobs.erase(verifier.jobs.begin());
    verifier.AnswerOldest();
    EXPECT_EQ(1, m_keeper.TimerCount());
    waiting->Logout();
    EXPECT_EQ(0, m_keeper.TimerCount());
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
