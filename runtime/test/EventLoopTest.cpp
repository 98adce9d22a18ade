#include "runtime/EventLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "runtime/test/FakeTick.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

// The event-loop clock under the tests' control.
timeval g_now = {1000, 0};
timeval FakeNow()
{
    return g_now;
}

void Advance(long ms)
{
    g_now = TimevalAddMs(g_now, ms);
}

long Ms(const timeval& t)
{
    return t.tv_sec * 1000 + t.tv_usec / 1000;
}

// The loop with its inner passes reachable, and a wait that never blocks: it records the
// time-out, moves the fake clock on by it and polls the descriptors.
class TestLoop : public EventLoop {
public:
    using EventLoop::ComputeTimeout;
    using EventLoop::DispatchNormal;
    using EventLoop::FireTimers;
    using EventLoop::m_normal_changed;
    using EventLoop::m_quota;
    using EventLoop::m_read_set;
    using EventLoop::m_resume_fd;
    using EventLoop::m_write_set;

    std::vector<long> timeouts;
    std::function<int()> fail;  // when set and returning non-zero: the wait fails with it

    int Wait(std::vector<pollfd>& fds, int timeout_ms) override
    {
        timeouts.push_back(timeout_ms);
        if (fail) {
            if (int err = fail()) {
                errno = err;
                return -1;
            }
        }
        g_now = TimevalAddMs(g_now, timeout_ms);
        return poll(fds.data(), fds.size(), 0);
    }

    // Polls the loop's own interest as a pass would.
    int Poll(DescriptorSet& readable, DescriptorSet& writable)
    {
        std::vector<pollfd> fds;
        BuildPollSet(fds);
        int ready = poll(fds.data(), fds.size(), 0);
        ReadyFrom(fds, readable, writable);
        return ready;
    }
};

// The read end of a pipe with one byte waiting; every call is logged by name.
class PipeHandler : public FileDescriptorHandler {
public:
    PipeHandler(const char* name, std::vector<std::string>* calls, EventLoop* loop,
                uint8_t flags = READ)
        : FileDescriptorHandler(name, flags, loop), m_calls(calls)
    {
        int fds[2];
        EXPECT_EQ(0, pipe(fds));
        m_fd = fds[0];
        m_peer = fds[1];
        EXPECT_EQ(1, ::write(m_peer, "x", 1));
    }
    ~PipeHandler() override { close(m_peer); }

    void read() override
    {
        m_calls->push_back(std::string(m_name.Text()) + ".read");
        if (on_read) {
            std::function<void()> fn = on_read;  // the handler may delete itself
            fn();
        }
    }
    void write() override { m_calls->push_back(std::string(m_name.Text()) + ".write"); }

    std::function<void()> on_read;
    int m_peer;

private:
    std::vector<std::string>* m_calls;
};

class LoopTimer : public BaseTimer {
public:
    LoopTimer(const char* name, std::vector<std::string>* fired, TimeKeeper* keeper)
        : BaseTimer(name, keeper), m_fired(fired)
    {}
    void OnExpiry(const timeval& now) override
    {
        m_fired->push_back(m_name);
        fired_at = now;
        if (on_expiry)
            on_expiry();
    }
    std::function<void()> on_expiry;
    timeval fired_at = {0, 0};

private:
    std::vector<std::string>* m_fired;
};

class Activity {
public:
    Activity(const char* name, int unfinished_runs)
        : hold(MakeCallback(this, &Activity::Step), name), m_left(unfinished_runs)
    {}
    bool Step()
    {
        ++runs;
        bool done = m_left-- <= 0;
        if (on_run) {
            std::function<void()> fn = on_run;  // the activity may be deleted by it
            fn();
        }
        return done;
    }
    ActivityHold hold;
    int runs = 0;
    std::function<void()> on_run;

private:
    int m_left;
};

class EventLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_now = {1000, 0};
        m_clock = SetEventLoopClock(FakeNow);
    }
    void TearDown() override { SetEventLoopClock(m_clock); }

    // Adds n readable pipe handlers named h0, h1, ...
    void AddPipes(int n)
    {
        for (int i = 0; i < n; ++i) {
            pipes.emplace_back(new PipeHandler(("h" + std::to_string(i)).c_str(), &calls, &loop));
            ASSERT_TRUE(loop.AddHandler(pipes.back().get()));
        }
    }
    // One dispatch pass over whatever is ready now.
    void Pass()
    {
        DescriptorSet readable, writable;
        loop.Poll(readable, writable);
        loop.DispatchNormal(readable, writable);
    }

    EventLoopClockFn m_clock;
    // The tick stands still unless a test moves it, so that a pass's time budget never cuts
    // a pass short on a slow or loaded machine.
    FakeTick m_tick{5000};
    std::vector<std::string> calls;
    std::vector<std::string> fired;
    TestLoop loop;
    std::vector<std::unique_ptr<PipeHandler>> pipes;
    LogCapture m_log;  // last: it captures from after the members are made to before they go
};

TEST_F(EventLoopTest, QuotaServesOneHandlerPastTheBoundAndResumesThere)
{
    AddPipes(5);
    loop.m_normal_changed = false;
    loop.m_quota = 2;
    Pass();
    EXPECT_EQ(calls, (std::vector<std::string>{"h0.read", "h1.read", "h2.read"}));
    EXPECT_EQ(loop.m_resume_fd, pipes[3]->m_fd);

    calls.clear();
    Pass();
    EXPECT_EQ(calls, (std::vector<std::string>{"h3.read", "h4.read"}));
    EXPECT_EQ(loop.m_resume_fd, 0);
}

TEST_F(EventLoopTest, APassServesHandlersForAtMostItsBudgetAndResumesThere)
{
    FakeTick& tick = m_tick;
    AddPipes(4);
    loop.m_normal_changed = false;
    pipes[1]->on_read = [&] { tick.Advance(50); };
    Pass();
    EXPECT_EQ(calls, (std::vector<std::string>{"h0.read", "h1.read"}));
    EXPECT_EQ(loop.m_resume_fd, pipes[2]->m_fd);
    calls.clear();
    pipes[1]->on_read = [&] { tick.Advance(49); };
    Pass();
    EXPECT_EQ(calls, (std::vector<std::string>{"h2.read", "h3.read"}));
    calls.clear();
    Pass();
    EXPECT_EQ(calls.size(), 4u) << "49 ms is within the budget";
}

TEST_F(EventLoopTest, AWalkGoesOnPastChangesToTheMap)
{
    AddPipes(4);

    // An add outside dispatch changes nothing for the walk.
    PipeHandler late("late", &calls, &loop);
    ASSERT_TRUE(loop.AddHandler(&late));
    Pass();
    EXPECT_EQ(calls.size(), 5u);

    // A handler that deletes itself and another: the walk goes on after it.
    calls.clear();
    pipes[1]->on_read = [this] {
        pipes[2].reset();
        pipes[1].reset();
    };
    Pass();
    EXPECT_EQ(calls, (std::vector<std::string>{"h0.read", "h1.read", "h3.read", "late.read"}));
    EXPECT_EQ(loop.m_resume_fd, 0);

    // A handler added during the walk above the one adding it is served from the next pass
    // on, as is a handler put back at a descriptor number freed in the walk (the readiness
    // polled for it was the old one's).
    calls.clear();
    PipeHandler added("added", &calls, &loop);
    std::unique_ptr<PipeHandler> reused;
    pipes[0]->on_read = [&] {
        pipes[0]->on_read = nullptr;
        loop.AddHandler(&added);
        const int freed = pipes[3]->m_fd;
        pipes[3].reset();
        reused.reset(new PipeHandler("reused", &calls, &loop));
        ASSERT_EQ(freed, dup2(reused->m_fd, freed));
        close(reused->m_fd);
        reused->m_fd = freed;
        loop.AddHandler(reused.get());
    };
    Pass();
    EXPECT_EQ(calls, (std::vector<std::string>{"h0.read", "late.read"}));
    calls.clear();
    Pass();
    EXPECT_EQ(calls.size(), 4u);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "reused.read"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "added.read"), 1);
    loop.RemoveHandler(&added);
    loop.RemoveHandler(reused.get());
}

TEST_F(EventLoopTest, AHandlerThatKeepsChangingTheMapLeavesTheOthersTheirTurn)
{
    // h0 (the lowest descriptor, as a busy listener) adds or removes a handler at every call:
    // each pass ends after it changes the map, and the others still come in turn.
    AddPipes(4);
    PipeHandler extra("extra", &calls, &loop, 0);
    bool added = false;
    pipes[0]->on_read = [&] {
        added = added ? !loop.RemoveHandler(&extra) : loop.AddHandler(&extra);
    };
    loop.m_normal_changed = false;
    for (int pass = 0; pass < 8; ++pass)
        Pass();
    for (const char* name : {"h1.read", "h2.read", "h3.read"})
        EXPECT_GE(std::count(calls.begin(), calls.end(), name), 2) << name;
    EXPECT_GE(std::count(calls.begin(), calls.end(), "h0.read"), 2);
    if (added)
        loop.RemoveHandler(&extra);
}

TEST_F(EventLoopTest, RunWalksEveryReadyHandlerAfterChangesBetweenPasses)
{
    // An activity adds and removes a handler after every walk (as a timer that unparks
    // connections does): the next walk has the map its poll saw, and serves every ready one,
    // the lowest (readable and writable) with its read and its write.
    PipeHandler both("both", &calls, &loop,
                     FileDescriptorHandler::READ | FileDescriptorHandler::WRITE);
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    ASSERT_EQ(1, ::write(pair[1], "x", 1));
    ASSERT_EQ(both.m_fd, dup2(pair[0], both.m_fd));
    close(pair[0]);
    ASSERT_TRUE(loop.AddHandler(&both));
    AddPipes(3);
    PipeHandler extra("extra", &calls, &loop, 0);
    Activity churn("churn", 1000);
    churn.on_run = [&] {
        loop.AddHandler(&extra);
        loop.RemoveHandler(&extra);
    };
    loop.AddActivity(&churn.hold);
    int passes = 0;
    loop.fail = [&] {
        if (++passes == 4)
            loop.m_stop = 1;
        return 0;
    };
    loop.Run();
    EXPECT_EQ(calls.size(), 20u);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "both.write"), 4);
    loop.RemoveActivity(&churn.hold);
    loop.RemoveHandler(&both);
    close(pair[1]);
}

TEST_F(EventLoopTest, ReadableAndWritableGetsReadThenWrite)
{
    PipeHandler both("both", &calls, &loop,
                     FileDescriptorHandler::READ | FileDescriptorHandler::WRITE);
    // A descriptor that is both readable and writable: a socket pair.
    int sv[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
    close(both.m_fd);
    both.m_fd = sv[0];
    ASSERT_EQ(1, ::write(sv[1], "x", 1));
    ASSERT_TRUE(loop.AddHandler(&both));
    loop.m_normal_changed = false;  // else the pass would end after the first call
    Pass();
    EXPECT_EQ(calls, (std::vector<std::string>{"both.read", "both.write"}));
    EXPECT_EQ(both.m_use_count, 2);
    close(sv[1]);
}

TEST_F(EventLoopTest, RegistrationRefusals)
{
    PipeHandler handler("pipe", &calls, &loop);
    int fd = handler.m_fd;
    handler.m_fd = -1;
    EXPECT_FALSE(loop.AddHandler(&handler));
    EXPECT_EQ(m_log.lines,
              (std::vector<std::string>{
                  "2:In EventLoop::AddHandler, File Descriptor is bad(-1), name: pipe.\n"}));
    EXPECT_EQ(loop.MaxFdPlus1(), 0);
    handler.m_fd = fd;

    ASSERT_TRUE(loop.AddHandler(&handler));
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    m_log.lines.clear();
    EXPECT_FALSE(loop.AddHandler(&handler));
    EXPECT_EQ(m_log.lines,
              (std::vector<std::string>{
                  "2:In EventLoop::AddHandler, Handler already present, name: pipe.\n"}));
}

// Descriptors far above 1023 (a console with a thousand idle peers) are watched and served.
TEST_F(EventLoopTest, HighDescriptorsAreServed)
{
    const int kHigh = 3000;
    rlimit limit;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
    rlimit saved = limit;
    if (limit.rlim_cur <= static_cast<rlim_t>(kHigh)) {
        if (limit.rlim_max <= static_cast<rlim_t>(kHigh))
            GTEST_SKIP() << "descriptor limit " << limit.rlim_max;
        limit.rlim_cur = kHigh + 1;
        ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &limit));
    }
    PipeHandler low("low", &calls, &loop);
    PipeHandler high("high", &calls, &loop);
    ASSERT_EQ(kHigh, dup2(high.m_fd, kHigh));
    close(high.m_fd);
    high.m_fd = kHigh;
    ASSERT_TRUE(loop.AddHandler(&low));
    ASSERT_TRUE(loop.AddHandler(&high));
    EXPECT_EQ(loop.MaxFdPlus1(), kHigh + 1);
    loop.m_normal_changed = false;
    Pass();
    EXPECT_EQ(calls, (std::vector<std::string>{"low.read", "high.read"}));
    ASSERT_TRUE(loop.RemoveHandler(&high));
    EXPECT_EQ(loop.MaxFdPlus1(), low.m_fd + 1);
    close(high.m_fd);
    high.m_fd = -1;
    setrlimit(RLIMIT_NOFILE, &saved);
}

TEST_F(EventLoopTest, RemovingHandlers)
{
    AddPipes(3);
    EXPECT_EQ(loop.MaxFdPlus1(), pipes[2]->m_fd + 1);

    // The same descriptor may be a high-priority handler too; removal takes the right one.
    PipeHandler priority("prio", &calls, &loop);
    int prio_fd = priority.m_fd;
    priority.m_fd = pipes[2]->m_fd;
    EXPECT_TRUE(loop.AddHandlerHighPriority(&priority));
    EXPECT_TRUE(loop.RemoveHandler(pipes[2].get()));
    EXPECT_EQ(loop.HandlerCount(), 2);
    EXPECT_TRUE(loop.RemoveHandler(&priority));
    priority.m_fd = prio_fd;
    EXPECT_EQ(loop.MaxFdPlus1(), pipes[1]->m_fd + 1);
    EXPECT_FALSE(loop.RemoveHandler(&priority));

    // A handler that closed its descriptor without leaving is still found and removed.
    close(pipes[0]->m_fd);
    pipes[0]->m_fd = -1;
    EXPECT_TRUE(loop.RemoveHandler(pipes[0].get()));
    EXPECT_EQ(loop.HandlerCount(), 1);
}

TEST_F(EventLoopTest, SetFlagsUpdatesOnlyARegisteredHandlersBits)
{
    // Descriptor 0 too: `sorvik debug` serves its console on standard input.
    const int saved_stdin = dup(0);
    ASSERT_GE(saved_stdin, 0);
    for (bool on_stdin : {false, true}) {
        SCOPED_TRACE(on_stdin ? "descriptor 0" : "a pipe");
        PipeHandler handler("pipe", &calls, &loop);
        if (on_stdin) {
            ASSERT_EQ(dup2(handler.m_fd, 0), 0);
            close(handler.m_fd);
            handler.m_fd = 0;
        }
        EXPECT_FALSE(handler.SetFlags(FileDescriptorHandler::READ));
        EXPECT_TRUE(handler.SetFlags(FileDescriptorHandler::WRITE));
        EXPECT_FALSE(loop.m_write_set.IsSet(handler.m_fd));

        ASSERT_TRUE(loop.AddHandler(&handler));
        EXPECT_TRUE(loop.m_write_set.IsSet(handler.m_fd));
        EXPECT_FALSE(loop.m_read_set.IsSet(handler.m_fd));
        EXPECT_TRUE(handler.SetFlags(FileDescriptorHandler::READ | FileDescriptorHandler::EXCEP));
        EXPECT_FALSE(loop.m_write_set.IsSet(handler.m_fd));
        EXPECT_TRUE(loop.m_read_set.IsSet(handler.m_fd));

        // Removed, its descriptor leaves the sets and stays out of them.
        int fd = handler.m_fd;
        ASSERT_TRUE(loop.RemoveHandler(&handler));
        EXPECT_TRUE(handler.SetFlags(FileDescriptorHandler::WRITE));
        EXPECT_FALSE(loop.m_read_set.IsSet(fd));
        EXPECT_FALSE(loop.m_write_set.IsSet(fd));
    }
    ASSERT_EQ(dup2(saved_stdin, 0), 0);
    close(saved_stdin);
}

TEST_F(EventLoopTest, HandlersAndLoopMayDieInEitherOrder)
{
    auto first = std::make_unique<PipeHandler>("first", &calls, &loop);
    ASSERT_TRUE(loop.AddHandler(first.get()));
    first.reset();  // leaves the loop before its descriptor closes
    EXPECT_EQ(loop.HandlerCount(), 0);

    auto other = std::make_unique<TestLoop>();
    PipeHandler survivor("survivor", &calls, other.get());
    ASSERT_TRUE(other->AddHandler(&survivor));
    LoopTimer timer("t", &fired, other.get());
    timer.SetExpiryAfter(10);
    ASSERT_TRUE(other->AddTimer(&timer));
    other.reset();
    EXPECT_EQ(survivor.m_event_loop, nullptr);
    EXPECT_FALSE(timer.m_active);
}

TEST_F(EventLoopTest, TimersFireInExpiryOrderNewestFirstAmongEquals)
{
    LoopTimer a("a", &fired, &loop), b("b", &fired, &loop), c("c", &fired, &loop),
        late("late", &fired, &loop);
    a.SetExpiryAfter(100);
    b.SetExpiryAfter(100);
    c.SetExpiryAfter(50);
    late.SetExpiryAfter(101);
    for (LoopTimer* t : {&a, &b, &c, &late})
        ASSERT_TRUE(loop.AddTimer(t));
    EXPECT_FALSE(loop.AddTimer(&a));  // already active

    Advance(100);
    loop.FireTimers();
    EXPECT_EQ(fired, (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(loop.TimersExpired(), 3);
    EXPECT_FALSE(a.m_active);
    EXPECT_TRUE(late.m_active);
    EXPECT_EQ(Ms(a.fired_at), Ms(g_now));
}

TEST_F(EventLoopTest, TimerHandlersMayRemoveAndRearmTimers)
{
    LoopTimer a("a", &fired, &loop), b("b", &fired, &loop), c("c", &fired, &loop);
    a.SetExpiryAfter(10);
    b.SetExpiryAfter(20);
    c.SetExpiryAfter(30);
    a.on_expiry = [&] {
        EXPECT_TRUE(loop.RemoveTimer(&b));  // the next one due: skipped
        a.SetExpiryAfter(0);
        loop.AddTimer(&a);  // lands before the cursor: waits for the next walk
    };
    for (LoopTimer* t : {&a, &b, &c})
        loop.AddTimer(t);
    Advance(30);
    loop.FireTimers();
    EXPECT_EQ(fired, (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(a.m_active);
    EXPECT_FALSE(loop.RemoveTimer(&b));
    EXPECT_EQ(Ms(loop.ComputeTimeout()), 0);
}

TEST_F(EventLoopTest, TimerOwnersUseTheLoopClock)
{
    SetEventLoopClock(nullptr);
    timespec mono;
    clock_gettime(CLOCK_MONOTONIC, &mono);
    timeval now = EventLoopTime();
    EXPECT_LE(mono.tv_sec, now.tv_sec);
    EXPECT_LE(now.tv_sec - mono.tv_sec, 1);
    SetEventLoopClock(FakeNow);

    LoopTimer t("t", &fired, nullptr);
    EXPECT_EQ(t.Keeper(), MainEventLoop());
    t.SetExpiryAfter(1500);
    EXPECT_EQ(t.m_expiry.tv_sec, 1001);
    EXPECT_EQ(t.m_expiry.tv_usec, 500000);
    t.SetExpiryAfter(-5);
    EXPECT_EQ(Ms(t.m_expiry), Ms(g_now));
}

TEST_F(EventLoopTest, TimeoutOfAPass)
{
    LoopTimer t("t", &fired, &loop);
    Activity work("work", 0);
    struct Case {
        const char* what;
        std::function<void()> setup;
        long expected_ms;
    } cases[] = {
        {"nothing", [] {}, 1000},
        {"timer",
         [&] {
             t.SetExpiryAfter(250);
             loop.AddTimer(&t);
         },
         250},
        {"overdue timer", [&] { Advance(400); }, 0},
        {"activity",
         [&] {
             loop.RemoveTimer(&t);
             loop.AddActivity(&work.hold);
         },
         0},
    };
    for (const Case& c : cases) {
        c.setup();
        EXPECT_EQ(Ms(loop.ComputeTimeout()), c.expected_ms) << c.what;
    }
}

TEST_F(EventLoopTest, RunDispatchesThenFiresTimersThenRunsActivities)
{
    AddPipes(1);
    std::vector<std::string> order;
    LoopTimer due("due", &fired, &loop);
    due.SetExpiryAfter(5);
    loop.AddTimer(&due);
    due.on_expiry = [&] { order.push_back("timer"); };
    // The handler's read takes long enough for the timer to come due: same pass, after it.
    pipes[0]->on_read = [&] {
        order.push_back("read");
        Advance(10);
        loop.RemoveHandler(pipes[0].get());
    };
    Activity work("work", 2);
    work.on_run = [&] {
        order.push_back("activity");
        if (work.runs == 3)
            loop.m_stop = 1;
    };
    loop.AddActivity(&work.hold);

    loop.Run();
    EXPECT_EQ(order,
              (std::vector<std::string>{"read", "timer", "activity", "activity", "activity"}));
    // The activity kept the waits at 0 while it was pending.
    EXPECT_EQ(loop.timeouts, (std::vector<long>{0, 0, 0}));
    EXPECT_EQ(work.runs, 3);
    EXPECT_FALSE(work.hold.IsQueued());

    // m_stop stays set: Run returns at once.
    loop.Run();
    EXPECT_EQ(loop.timeouts.size(), 3u);
}

TEST_F(EventLoopTest, RunWaitsOneSecondWhenIdle)
{
    int passes = 0;
    loop.fail = [&] {
        if (++passes == 3)
            loop.m_stop = 1;
        return 0;
    };
    loop.Run();
    EXPECT_EQ(loop.timeouts, (std::vector<long>{1000, 1000, 1000}));
}

TEST_F(EventLoopTest, WaitErrors)
{
    // An interrupted wait is logged and the loop goes on to its timers and next pass.
    LoopTimer t("t", &fired, &loop);
    t.SetExpiryAfter(0);
    loop.AddTimer(&t);
    int passes = 0;
    loop.fail = [&] {
        ++passes;
        if (passes == 2)
            loop.m_stop = 1;
        return passes == 1 ? EINTR : 0;
    };
    loop.Run();
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(fired, (std::vector<std::string>{"t"}));
    EXPECT_EQ(m_log.lines,
              (std::vector<std::string>{"5:In EventLoop: m_maxfdp1 = 0.\n",
                                        "0:433: main loop error Interrupted system call (4)\n"}));

    // The stop signal's interruption is no error: the loop ends after that pass, unreported.
    m_log.lines.clear();
    fired.clear();
    TestLoop stopped;
    LoopTimer due("due", &fired, &stopped);
    due.SetExpiryAfter(0);
    stopped.AddTimer(&due);
    stopped.fail = [&] {
        stopped.m_stop = 1;  // what the signal's handler does
        return EINTR;
    };
    stopped.Run();
    EXPECT_EQ(stopped.timeouts.size(), 1u);
    EXPECT_EQ(fired, (std::vector<std::string>{"due"}));
    EXPECT_EQ(m_log.lines, (std::vector<std::string>{"5:In EventLoop: m_maxfdp1 = 0.\n"}));

    // A bad descriptor stops it.
    m_log.lines.clear();
    TestLoop bad;
    bad.fail = [] { return EBADF; };
    bad.Run();
    EXPECT_TRUE(bad.m_stop);
    EXPECT_EQ(bad.timeouts.size(), 1u);
    EXPECT_EQ(m_log.lines.back(), "0:433: main loop error Bad file descriptor (9)\n");

    // So does a registered descriptor that was closed behind the loop's back.
    m_log.lines.clear();
    TestLoop stale;
    PipeHandler gone("gone", &calls, &stale);
    ASSERT_TRUE(stale.AddHandler(&gone));
    close(gone.m_fd);
    stale.Run();
    EXPECT_TRUE(stale.m_stop);
    EXPECT_EQ(m_log.lines.back(), "0:433: main loop error Bad file descriptor (9)\n");
    gone.m_fd = -1;
}

TEST_F(EventLoopTest, Activities)
{
    Activity a("a", 0), b("b", 0);
    Activity* doomed = new Activity("doomed", 5);
    std::vector<std::string> order;
    a.on_run = [&] {
        order.push_back("a");
        loop.AddActivity(&b.hold);  // joins the next run
    };
    b.on_run = [&] { order.push_back("b"); };
    doomed->on_run = [&] {
        order.push_back("doomed");
        delete doomed;  // an activity may die inside its own callback
    };
    EXPECT_FALSE(loop.AddActivity(nullptr));
    EXPECT_FALSE(loop.RemoveActivity(&a.hold));
    ASSERT_TRUE(loop.AddActivity(&a.hold));
    EXPECT_TRUE(loop.AddActivity(&a.hold));  // already queued: nothing changes
    ASSERT_TRUE(loop.AddActivity(&doomed->hold));

    int passes = 0;
    loop.fail = [&] {
        if (++passes == 3)
            loop.m_stop = 1;
        return 0;
    };
    loop.Run();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "doomed", "b"}));
    EXPECT_EQ(a.runs, 1);

    Activity c("c", 9);
    loop.AddActivity(&c.hold);
    EXPECT_TRUE(loop.RemoveActivity(&c.hold));
    EXPECT_FALSE(loop.RemoveActivity(&c.hold));
}

TEST_F(EventLoopTest, ShowListsHandlersTimersAndActivities)
{
    PipeHandler h("pipe", &calls, &loop,
                  FileDescriptorHandler::READ | FileDescriptorHandler::EXCEP);
    ASSERT_TRUE(loop.AddHandler(&h));
    LoopTimer t("RootTimer", &fired, &loop);
    t.SetExpiryAfter(100);
    loop.AddTimer(&t);
    Activity work("XdrMsgHandlerActivity - nms", 1);
    loop.AddActivity(&work.hold);
    Pass();
    Advance(100);
    loop.FireTimers();
    loop.AddTimer(&t);

    char expected[1024];
    snprintf(expected, sizeof expected,
             "%p fd:%i \"pipe\" Use Count: 1 READ  EXCEP \n"
             "1 timers expired\n"
             "BaseTimers:\n"
             "RootTimer(%p)\n"
             "Current activities: 0\n"
             "New activities: 1\n"
             " %lx - XdrMsgHandlerActivity - nms\n",
             static_cast<void*>(&h), h.m_fd, static_cast<void*>(&t),
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&work.hold)));
    TextSink sink;
    loop.Show(sink);
    EXPECT_EQ(sink.text, expected);

    loop.ResetStats();
    EXPECT_EQ(h.m_use_count, 0);
    EXPECT_EQ(loop.TimersExpired(), 0);
}

}  // namespace
