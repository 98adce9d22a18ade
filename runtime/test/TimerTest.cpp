/*
 * Drives the timer managers by hand: a FakeTick sets the time, Start arms probe timers, and
 * FireExpired runs one pass whose firings the probes record. The tests pin down the firing order,
 * what counts as due in a pass, the grid of periodic timers, how groups arm themselves in their
 * parent, and who owns callbacks and timers on destruction. Tests on TimerContainers repeat for
 * each container mode, because the mode must not change what is observed. Two of them compare the
 * manager with a simple model kept in 64-bit time, which does not wrap. Tests that start a
 * Periodic with an exact schedule pin the random source first.
 */
#include "runtime/Timer.h"

#include "sorvik/BuildVersion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "runtime/Version.h"
#include "runtime/test/FakeTick.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

// A top-level manager that counts the changes of its earliest timer reported to it.
class TestManager : public Timer::Manager {
public:
    // The mode picks the container that holds the timers. A null name is allowed and reads back as
    // "NULL".
    explicit TestManager(int mode, const char* name = "test") : Manager(name, mode) {}
    // Called when the earliest expiry may have changed; a real loop would shorten or lengthen its
    // wait here. The count lets tests prove that changes to later timers cause no call.
    bool Reschedule() override
    {
        ++reschedules;
        return true;
    }
    int reschedules = 0;
};

// A one-shot timer that logs its name at each expiry and may run a test action.
class Probe : public Timer::Oneshot {
public:
    // log may be null for tests that only look at fired or at the manager; it is not owned and
    // must outlive the timer's firings.
    Probe(const char* name, std::vector<std::string>* log) : Oneshot(name), m_log(log) {}
    // The tick and the count are stored before the action runs, so an action can test self.fired
    // and find 1 during the first expiry.
    void OnTimeout(uint32_t now) override
    {
        last_now = now;
        ++fired;
        if (m_log)
            m_log->push_back(GetName());
        if (action)
            action(*this);
    }
    std::function<void(Probe&)> action;
    uint32_t last_now = 0;
    int fired = 0;

private:
    std::vector<std::string>* m_log;
};

class PeriodicProbe : public Timer::Periodic {
public:
    explicit PeriodicProbe(const char* name = "periodic") : Periodic(name) {}
    // Records the pass's tick first, so that an action sees its own firing in fired_at. The action
    // comes last and no member is read after it, which matters to the test whose action deletes
    // the timer.
    void OnTimeout(uint32_t now) override
    {
        fired_at.push_back(now);
        if (action)
            action(*this);
    }
    std::function<void(PeriodicProbe&)> action;
    std::vector<uint32_t> fired_at;
};

// Random phase of Periodic::Start pinned for exact grids.
int ZeroRandom()
{
    // The lowest draw takes nothing off the first period, so a timer started at 1000 with period
    // 100 first expires at 1100.
    return 0;
}
int HalfRandom()
{
    // Half of 2147483647, rounded down. Scaled to 100 it gives 49, not 50, because the fraction is
    // dropped.
    return 1073741823;
}
int MaxRandom()
{
    // The highest draw, which RandomBelow(n) turns into n itself.
    return 2147483647;
}

// Installs a random source for the enclosing scope and restores the former one on exit, also when
// an ASSERT leaves the test early. It has to be alive when Start draws the phase.
class PinnedRandom {
public:
    explicit PinnedRandom(RandomSource source) : m_old(SetRandomSource(source)) {}
    ~PinnedRandom() { SetRandomSource(m_old); }

private:
    RandomSource m_old;
};

}  // namespace

// The parameter is the container mode handed to the manager under test.
class TimerContainers : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Modes, TimerContainers, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Gives each mode a readable suffix in the test names instead of its
                             // index.
                             return std::string(info.param == 0   ? "Head"
                                                : info.param == 1 ? "Tail"
                                                                  : "Tree");
                         });

TEST_P(TimerContainers, FireByRemainingTimeAndEqualTimesInStartOrder)
{
    FakeTick tick(5000);
    TestManager manager(GetParam());
    std::vector<std::string> log;
    struct Start {
        const char* name;
        uint32_t at;
        uint32_t ms;
    };
    // Equal expiries: a, d, h (at 5010); c, g (5020); b, e (5030); f after them.
    const Start starts[] = {
        {"a", 0, 10}, {"b", 0, 30}, {"c", 0, 20}, {"d", 0, 10},
        {"e", 0, 30}, {"f", 5, 40}, {"g", 5, 15}, {"h", 5, 5},
    };
    // Declared after manager, so the timers are destroyed first and leave a manager that still
    // exists.
    std::vector<std::unique_ptr<Probe>> probes;
    uint32_t elapsed = 0;
    for (const Start& s : starts) {
        // The difference is unsigned, so the rows of starts must be in ascending order of at.
        tick.Advance(s.at - elapsed);
        elapsed = s.at;
        probes.emplace_back(new Probe(s.name, &log));
        probes.back()->SetManager(&manager);
        ASSERT_TRUE(probes.back()->Start(s.ms));
    }
    // The tick is 5005 and the earliest expiry 5010. Note that h, started last, ties with a and d
    // and still has to fire behind them.
    EXPECT_EQ(manager.NextTimeout(), 5);

    tick.Advance(100);
    manager.FireExpired();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "d", "h", "c", "g", "b", "e", "f"}));
    EXPECT_EQ(manager.NextTimeout(), -1);
    for (auto& probe : probes)
        EXPECT_FALSE(probe->IsActive());
}

// Starts, restarts and stops at random, one millisecond at a time, across the tick's wrap;
// every firing must follow (expiry, order of activation), whatever the container.
TEST_P(TimerContainers, RandomScheduleFiresInModelOrder)
{
    // The tick reaches 0 on step 1501 of 3000, so about half the schedule runs on each side of the
    // wrap.
    FakeTick tick(0xFFFFFFFFu - 1500);
    TestManager manager(GetParam());
    std::vector<std::string> log;
    const int kTimers = 48;
    std::vector<std::unique_ptr<Probe>> probes;
    // The model: expiry in 64-bit time, and seq, the number of the latest activation, which breaks
    // ties.
    std::vector<uint64_t> expiry(kTimers), seq(kTimers);
    std::vector<bool> active(kTimers, false);
    for (int i = 0; i < kTimers; ++i) {
        probes.emplace_back(new Probe(std::to_string(i).c_str(), &log));
        probes.back()->SetManager(&manager);
    }

    uint32_t rng = 12345;
    auto next = [&rng](uint32_t n) {
        // A generator with a fixed seed, so a failing step number can be reproduced. The low bits
        // are shifted out because they repeat with a short period in a generator modulo 2^32.
        rng = rng * 1103515245u + 12345u;
        return (rng >> 8) % n;
    };
    uint64_t now = 0, order = 0;
    for (int step = 0; step < 3000; ++step) {
        for (int op = next(4); op > 0; --op) {
            int i = static_cast<int>(next(kTimers));
            // A running timer is stopped one time in three and otherwise restarted; an idle one is
            // started.
            if (active[i] && next(3) == 0) {
                probes[i]->Deactivate();
                active[i] = false;
            } else {
                uint32_t ms = next(40);
                probes[i]->Start(ms);
                active[i] = true;
                expiry[i] = now + ms;
                // A restart takes a new number too, so a restarted timer queues behind others that
                // share its expiry.
                seq[i] = order++;
            }
        }
        tick.Advance(1);
        ++now;
        std::vector<int> due;
        // A start for 0 ms has an expiry of now - 1 by this point, so it sorts ahead of a timer
        // started for 1 ms in the same step.
        for (int i = 0; i < kTimers; ++i)
            if (active[i] && expiry[i] <= now)
                due.push_back(i);
        std::sort(due.begin(), due.end(), [&](int a, int b) {
            return expiry[a] != expiry[b] ? expiry[a] < expiry[b] : seq[a] < seq[b];
        });
        std::vector<std::string> expected;
        for (int i : due) {
            expected.push_back(std::to_string(i));
            active[i] = false;
        }
        log.clear();
        manager.FireExpired();
        // Compares order as well as membership; the loop after it also catches a timer that fired
        // but kept its active flag, or lost it without firing.
        ASSERT_EQ(log, expected) << "step " << step;
        for (int i = 0; i < kTimers; ++i)
            ASSERT_EQ(probes[i]->IsActive(), active[i]) << "timer " << i;
    }
}

TEST_P(TimerContainers, TimerAcrossTheTickWrapFiresOnTime)
{
    FakeTick tick(0xFFFFFFFFu - 99);  // 100 ms before the wrap
    TestManager manager(GetParam());
    Probe probe("wrap", nullptr);
    probe.SetManager(&manager);
    // The expiry is 2^32 - 100 + 500, which wraps to 400. A plain comparison of 400 with the
    // current tick would call the timer long overdue; the remaining time has to come from the
    // wrapped difference.
    ASSERT_TRUE(probe.Start(500));
    EXPECT_EQ(manager.NextTimeout(), 500);

    tick.Advance(150);  // past the wrap
    EXPECT_EQ(GetTick(), 50u);
    EXPECT_EQ(manager.NextTimeout(), 350);
    // One millisecond short of the expiry, at tick 399, nothing may fire.
    tick.Advance(349);
    manager.FireExpired();
    EXPECT_EQ(probe.fired, 0);
    EXPECT_EQ(manager.NextTimeout(), 1);

    tick.Advance(1);
    manager.FireExpired();
    EXPECT_EQ(probe.fired, 1);
    EXPECT_EQ(probe.last_now, 400u);
}

TEST_P(TimerContainers, DestroyedManagerDetachesItsTimers)
{
    FakeTick tick(100);
    LogCapture capture;
    // Declared outside the block so that the timers outlive their manager.
    Probe a("a", nullptr), b("b", nullptr), c("c", nullptr);
    {
        TestManager manager(GetParam());
        for (Probe* p : {&a, &b, &c}) {
            p->SetManager(&manager);
            p->Start(10);
        }
    }
    for (Probe* p : {&a, &b, &c}) {
        EXPECT_EQ(p->GetManager(), nullptr);
        // Losing the manager clears the pointer but leaves the active flag set. Deactivate then
        // has no manager to take the timer out of, so it logs and the flag stays as it was.
        EXPECT_TRUE(p->IsActive());
    }
    b.Deactivate();
    EXPECT_EQ(capture.Text(), "0:Timer(b)::Deactivate(...) Manager not set!\n");
    EXPECT_TRUE(b.IsActive());
}

TEST(Timer, ReschedulesOnlyWhenTheEarliestTimerChanges)
{
    FakeTick tick(0);
    TestManager manager(0);
    Probe late("late", nullptr), early("early", nullptr), middle("middle", nullptr);
    for (Probe* p : {&late, &early, &middle})
        p->SetManager(&manager);

    // The tick stands at 0 throughout, so each duration is also the expiry. The first timer in an
    // empty manager counts as a change of the earliest.
    late.Start(300);
    EXPECT_EQ(manager.reschedules, 1);
    middle.Start(200);
    EXPECT_EQ(manager.reschedules, 2);
    late.Start(400);  // restarting a later timer leaves the earliest alone
    EXPECT_EQ(manager.reschedules, 2);
    early.Start(100);
    EXPECT_EQ(manager.reschedules, 3);
    middle.Deactivate();
    EXPECT_EQ(manager.reschedules, 3);
    // Stopping the earliest timer hands its place to late, now at 400, so the manager has to be
    // told.
    early.Deactivate();
    EXPECT_EQ(manager.reschedules, 4);
    EXPECT_EQ(manager.NextTimeout(), 400);
}

TEST(Timer, TimersStartedInAHandlerWaitForTheNextPass)
{
    FakeTick tick(0);
    TestManager manager(2);
    std::vector<std::string> log;
    Probe again("again", &log), other("other", &log), late("late", &log);
    again.SetManager(&manager);
    other.SetManager(&manager);
    late.SetManager(&manager);
    // again restarts itself in passes one and two and stops at its third firing. In pass two it
    // comes ahead of other, as it was started first and both are due at the same tick.
    again.action = [&](Probe& self) {
        if (self.fired < 3)
            self.Start(0);  // due at once, yet only in the next pass
        if (self.fired == 1) {
            other.Start(0);
            late.Start(50);
        }
    };
    again.Start(10);
    // Drops the call caused by Start, leaving only those of the pass.
    manager.reschedules = 0;

    tick.Advance(10);
    manager.FireExpired();
    EXPECT_EQ(log, (std::vector<std::string>{"again"}));
    EXPECT_EQ(manager.reschedules, 1);  // once, at the end of the pass
    EXPECT_EQ(manager.NextTimeout(), 0);
    manager.FireExpired();
    EXPECT_EQ(log, (std::vector<std::string>{"again", "again", "other"}));
    manager.FireExpired();
    EXPECT_EQ(log, (std::vector<std::string>{"again", "again", "other", "again"}));
    EXPECT_EQ(manager.NextTimeout(), 50);
}

TEST(Timer, NextTimeoutOfEmptyDueAndFarManagers)
{
    FakeTick tick(0);
    TestManager manager(1);
    EXPECT_EQ(manager.NextTimeout(), -1);
    Probe probe("p", nullptr);
    probe.SetManager(&manager);
    probe.Start(20);
    tick.Advance(25);
    // Five milliseconds overdue still gives 0, not -5: a negative result is kept for a manager
    // with no timers, where a loop may wait without limit.
    EXPECT_EQ(manager.NextTimeout(), 0);
    probe.Start(0xFFFFFFFFu);
    // 4294967295 ms does not fit an int, so the result stops at INT_MAX instead of turning
    // negative and reading as "no timers".
    EXPECT_EQ(manager.NextTimeout(), INT_MAX);
}

TEST(Timer, ActivateWithoutManagerChangesNothing)
{
    FakeTick tick(0);
    LogCapture capture;
    Probe probe("lonely", nullptr);
    // Start reports the refusal and leaves the timer inactive, so the later Deactivate has nothing
    // to undo.
    EXPECT_FALSE(probe.Start(10));
    EXPECT_FALSE(probe.IsActive());
    EXPECT_EQ(capture.Text(), "0:Timer(lonely)::Activate(...) Manager not set!\n");
    capture.lines.clear();
    probe.Deactivate();  // not flagged active: silent
    EXPECT_EQ(capture.Text(), "");
}

TEST(Timer, DestroyedAndMovedTimersLeaveTheirManager)
{
    FakeTick tick(0);
    TestManager first(0), second(2);
    Probe keep("keep", nullptr);
    keep.SetManager(&first);
    keep.Start(30);
    {
        // Runs out while still active. Its destructor has to take it out of first, or first would
        // go on reporting 10 ms for a timer that no longer exists.
        Probe gone("gone", nullptr);
        gone.SetManager(&first);
        gone.Start(10);
    }
    EXPECT_EQ(first.NextTimeout(), 30);

    tick.Advance(5);
    // Moving an active timer keeps its expiry at 30 rather than starting the 30 ms again: at tick
    // 5, 25 ms remain in the new manager.
    keep.SetManager(&second);
    EXPECT_EQ(first.NextTimeout(), -1);
    EXPECT_EQ(second.NextTimeout(), 25);
    EXPECT_TRUE(keep.IsActive());
    tick.Advance(25);
    first.FireExpired();
    EXPECT_EQ(keep.fired, 0);
    second.FireExpired();
    EXPECT_EQ(keep.fired, 1);
}

TEST(Timer, HandlerMayDeleteAnotherTimer)
{
    FakeTick tick(0);
    TestManager manager(0);
    std::vector<std::string> log;
    Probe first("first", &log);
    Probe* victim = new Probe("victim", &log);
    first.SetManager(&manager);
    victim->SetManager(&manager);
    // Both timers expire at 5 and first was started first, so victim is deleted while it is still
    // waiting in the same pass. The pass must drop it and not reach for the freed object.
    first.action = [&](Probe&) { delete victim; };
    first.Start(5);
    victim->Start(5);
    tick.Advance(5);
    manager.FireExpired();
    EXPECT_EQ(log, std::vector<std::string>{"first"});
    EXPECT_EQ(manager.NextTimeout(), -1);
}

// Periodic timers

TEST(PeriodicTimer, LateFiringFiresOnceAndKeepsItsGrid)
{
    PinnedRandom phase(ZeroRandom);
    FakeTick tick(1000);
    TestManager manager(0);
    PeriodicProbe periodic;
    periodic.SetManager(&manager);
    ASSERT_TRUE(periodic.Start(100));  // grid 1000, 1100, 1200...
    EXPECT_EQ(manager.NextTimeout(), 100);

    tick.Advance(250);  // the loop was busy for 2.5 periods
    // The two grid points missed at 1100 and 1200 give one firing, stamped with the real tick
    // 1250. The next expiry is the grid point 1300, 50 ms away, and not 1250 + 100.
    manager.FireExpired();
    EXPECT_EQ(periodic.fired_at, std::vector<uint32_t>{1250});
    EXPECT_EQ(manager.NextTimeout(), 50);

    tick.Advance(50);
    manager.FireExpired();
    EXPECT_EQ(periodic.fired_at, (std::vector<uint32_t>{1250, 1300}));
    EXPECT_EQ(manager.NextTimeout(), 100);
}

// The loop that drives a manager: every FireExpired must return to it. A handler slower than
// its period, or one that restarts timers for 0 ms, must not keep the pass going; each pass
// fires exactly the timers due when it began, all with that tick, and a periodic timer that
// fell behind fires once per pass on its own grid. Random periods and handler times, across
// the tick's wrap.
TEST_P(TimerContainers, EachPassFiresOnlyWhatWasDueWhenItBegan)
{
    PinnedRandom phase(ZeroRandom);
    FakeTick tick(0xFFFFFFFFu - 700);
    TestManager manager(GetParam());
    const int kTimers = 12;
    uint32_t rng = 777;
    auto next = [&rng](uint32_t n) {
        rng = rng * 1103515245u + 12345u;
        return (rng >> 8) % n;
    };

    struct Model {
        uint64_t start, period, handler_ms;
    };
    std::vector<Model> model(kTimers);
    std::vector<std::unique_ptr<PeriodicProbe>> timers;
    std::vector<int> fired;  // this pass
    uint64_t now = 0;        // model time; the tick is its low 32 bits plus the offset
    uint32_t pass_tick = 0;
    int runaway = 0;
    for (int i = 0; i < kTimers; ++i) {
        // Periods run from 1 to 20 ms. About a third of the handlers take 5 to 44 ms, often longer
        // than their own period, the others 0 or 1 ms. A braced list is evaluated left to right,
        // so the draws come in a fixed order.
        model[i] = {now, 1 + next(20), next(3) == 0 ? 5 + next(40) : next(2)};
        timers.emplace_back(new PeriodicProbe(std::to_string(i).c_str()));
        timers.back()->SetManager(&manager);
        timers.back()->action = [&, i](PeriodicProbe& self) {
            // Earlier handlers in the pass have moved the tick on, yet each timer must be given
            // the tick at which the pass began.
            EXPECT_EQ(self.fired_at.back(), pass_tick);
            fired.push_back(i);
            // The tick and the model's time have to move together, or the due list of the next
            // step would be wrong.
            tick.Advance(static_cast<uint32_t>(model[i].handler_ms));
            now += model[i].handler_ms;
            // More than 120 firings in one pass means that it feeds itself. Stopping the timers
            // lets FireExpired return, so the test fails on the comparison below instead of
            // hanging.
            if (++runaway > 10 * kTimers)  // a pass that never ends: stop everything
                for (auto& t : timers)
                    t->Deactivate();
        };
        ASSERT_TRUE(timers.back()->Start(static_cast<uint32_t>(model[i].period)));
    }

    for (int step = 0; step < 400; ++step) {
        uint64_t idle = next(4);  // the loop polls for a while
        tick.Advance(static_cast<uint32_t>(idle));
        now += idle;
        std::vector<int> due;
        // start is the last grid point reached, so the next expiry is one period after it.
        for (int i = 0; i < kTimers; ++i)
            if (model[i].start + model[i].period <= now)
                due.push_back(i);
        fired.clear();
        runaway = 0;
        pass_tick = GetTick();
        // Kept because the handlers advance now during the pass, while the grid must be judged by
        // the time at its start.
        uint64_t pass_now = now;
        manager.FireExpired();
        // Sorted by index to match due, since order is not the subject here. A timer that fired
        // twice leaves a duplicate and fails the comparison.
        std::sort(fired.begin(), fired.end());
        ASSERT_EQ(fired, due) << "step " << step;
        for (int i : due) {
            Model& m = model[i];
            // Steps to the last grid point not after the pass: with start 0, period 7 and pass_now
            // 17 it becomes 0 + 7 * 2 = 14, so the next expiry is 21.
            m.start += m.period * ((pass_now - m.start) / m.period);
            ASSERT_TRUE(timers[i]->IsActive());
        }
    }
    for (auto& t : timers)
        EXPECT_GT(t->fired_at.size(), 2u);
}

TEST(PeriodicTimer, StartDrawsThePhaseWithinOnePeriod)
{
    struct Case {
        RandomSource source;
        int first_expiry;
    };
    // The draw, 0 to the period inclusive, is taken off the first wait: 100 - 0 = 100, 100 - 49 =
    // 51, and 100 - 100 = 0, which is due at once.
    const Case cases[] = {{ZeroRandom, 100}, {HalfRandom, 51}, {MaxRandom, 0}};
    for (const Case& c : cases) {
        PinnedRandom phase(c.source);
        FakeTick tick(7);
        TestManager manager(1);
        PeriodicProbe periodic;
        periodic.SetManager(&manager);
        ASSERT_TRUE(periodic.Start(100));
        EXPECT_EQ(manager.NextTimeout(), c.first_expiry);
    }
}

TEST(PeriodicTimer, ZeroPeriodIsRefused)
{
    PinnedRandom phase(ZeroRandom);
    FakeTick tick(0);
    TestManager manager(2);
    PeriodicProbe periodic;
    periodic.SetManager(&manager);
    EXPECT_FALSE(periodic.Start(0));
    EXPECT_FALSE(periodic.IsActive());

    periodic.Start(40);
    // The refusal comes before anything is changed, so the expiry at 40 stands.
    EXPECT_FALSE(periodic.Start(0));  // a running timer keeps its period
    EXPECT_TRUE(periodic.IsActive());
    EXPECT_EQ(manager.NextTimeout(), 40);

    // A zero-length run reached through Activate fires once and is not re-armed.
    periodic.Activate(GetTick(), 0);
    manager.FireExpired();
    EXPECT_EQ(periodic.fired_at.size(), 1u);
    EXPECT_FALSE(periodic.IsActive());
}

TEST(PeriodicTimer, HandlerMayStopRestartOrDeleteIt)
{
    PinnedRandom phase(ZeroRandom);
    FakeTick tick(0);
    TestManager manager(0);

    PeriodicProbe stopped("stopped");
    stopped.SetManager(&manager);
    // Stopping from inside the handler must win over the re-arming that follows a periodic firing.
    stopped.action = [](PeriodicProbe& self) { self.Deactivate(); };
    stopped.Start(10);

    PeriodicProbe faster("faster");
    faster.SetManager(&manager);
    faster.action = [](PeriodicProbe& self) {
        // Only the first firing restarts it. With the phase pinned to 0 the new grid begins at the
        // current tick, 10, and the next expiry is 13.
        if (self.fired_at.size() == 1)
            self.Start(3);
    };
    faster.Start(10);

    PeriodicProbe* doomed = new PeriodicProbe("doomed");
    doomed->SetManager(&manager);
    // The manager must not touch the timer again once its handler returns, not even to re-arm it.
    doomed->action = [](PeriodicProbe& self) { delete &self; };
    doomed->Start(10);

    tick.Advance(10);
    manager.FireExpired();
    EXPECT_FALSE(stopped.IsActive());
    EXPECT_EQ(manager.NextTimeout(), 3);
    tick.Advance(20);
    manager.FireExpired();
    EXPECT_EQ(stopped.fired_at.size(), 1u);
    // At tick 30 the points 13 to 28 have all passed, giving a single firing; the next point, 31,
    // is 1 ms away.
    EXPECT_EQ(faster.fired_at, (std::vector<uint32_t>{10, 30}));
    EXPECT_EQ(manager.NextTimeout(), 1);  // on its new grid 10, 13, ... 28, 31
    EXPECT_EQ(faster.GetManager(), &manager);
}

// Groups

TEST(TimerGroup, ArmedForItsEarliestChildOnly)
{
    FakeTick tick(0);
    TestManager top(0);
    // A group is a manager to its children and a timer to its parent, so it occupies one entry in
    // top, at the expiry of its earliest child. With no active child it is inactive.
    Timer::Group group("column", 2);
    group.SetManager(&top);
    EXPECT_FALSE(group.IsActive());

    Probe slow("slow", nullptr), fast("fast", nullptr);
    slow.SetManager(&group);
    fast.SetManager(&group);
    slow.Start(100);
    EXPECT_TRUE(group.IsActive());
    EXPECT_EQ(top.NextTimeout(), 100);
    fast.Start(40);
    EXPECT_EQ(top.NextTimeout(), 40);

    // The group has to move back to the later child's expiry; staying at 40 would wake the parent
    // for nothing.
    fast.Deactivate();
    EXPECT_EQ(top.NextTimeout(), 100);
    slow.Deactivate();
    EXPECT_FALSE(group.IsActive());
    EXPECT_EQ(top.NextTimeout(), -1);
}

TEST(TimerGroup, NestedGroupsFireTheirChildren)
{
    FakeTick tick(0);
    TestManager top(1);
    // a and c sit two levels down. Their expiries travel through inner and outer to reach top, and
    // a firing takes the opposite way.
    Timer::Group outer("outer", 0), inner("inner", 1);
    outer.SetManager(&top);
    inner.SetManager(&outer);
    std::vector<std::string> log;
    Probe a("a", &log), b("b", &log), c("c", &log);
    a.SetManager(&inner);
    b.SetManager(&outer);
    c.SetManager(&inner);
    a.Start(10);
    b.Start(20);
    c.Start(30);
    top.reschedules = 0;

    tick.Advance(25);
    top.FireExpired();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    // Re-arming both groups during the pass must not reach the top manager as separate calls.
    EXPECT_EQ(top.reschedules, 1);
    // c expires at 30 and the tick is 25; both groups stay armed for it.
    EXPECT_EQ(top.NextTimeout(), 5);
    EXPECT_TRUE(inner.IsActive());
    tick.Advance(5);
    top.FireExpired();
    EXPECT_EQ(log.back(), "c");
    EXPECT_FALSE(outer.IsActive());
}

TEST(TimerGroup, AttachedAfterItsChildrenStartedIsArmed)
{
    FakeTick tick(0);
    LogCapture capture;
    TestManager top(0);
    Timer::Group group("late", 0);
    Probe child("child", nullptr);
    child.SetManager(&group);
    // Starting works although group has no manager yet; the child waits in the group, which cannot
    // arm itself.
    child.Start(60);
    EXPECT_TRUE(child.IsActive());
    tick.Advance(10);
    // Attaching arms the group for the child it already holds. The 10 ms spent unattached count:
    // 60 - 10 = 50.
    group.SetManager(&top);
    EXPECT_TRUE(group.IsActive());
    EXPECT_EQ(top.NextTimeout(), 50);
    tick.Advance(50);
    top.FireExpired();
    EXPECT_EQ(child.fired, 1);
}

TEST(TimerGroup, DestroyedGroupDetachesChildrenAndLeavesItsParent)
{
    FakeTick tick(0);
    TestManager top(0);
    // Outlives the group, so its manager pointer must be cleared when the group goes.
    Probe child("child", nullptr);
    {
        Timer::Group group("short-lived", 1);
        group.SetManager(&top);
        child.SetManager(&group);
        child.Start(10);
        EXPECT_EQ(top.NextTimeout(), 10);
    }
    EXPECT_EQ(top.NextTimeout(), -1);
    EXPECT_EQ(child.GetManager(), nullptr);
}

TEST(TimerGroup, SharesItsNameBetweenItsParts)
{
    Timer::Group group("g", 0);
    Timer::Manager& manager = group;
    EXPECT_STREQ(manager.GetName(), "g");
    // Set through the manager side and read back through the timer side, which proves that both
    // share one name.
    manager.SetName("renamed");
    EXPECT_STREQ(group.Timer::Base::GetName(), "renamed");
    EXPECT_STREQ(group.TypeName(), "Group");
    TestManager unnamed(0, nullptr);
    EXPECT_STREQ(unnamed.GetName(), "NULL");
}

// Listing

TEST(TimerList, IndentsNestedGroupsAndTagsContainers)
{
    FakeTick tick(0);
    TestManager top(0);
    // Mode 7 matches no known container. The group still keeps and lists its child, but its tag
    // prints as (null).
    Timer::Group g1("g1", 1), g2("g2", 2), odd("odd", 7);
    Probe a("a", nullptr), b("b", nullptr), c("c", nullptr), d("d", nullptr);
    g1.SetManager(&top);
    g2.SetManager(&g1);
    odd.SetManager(&top);
    a.SetManager(&top);
    b.SetManager(&g1);
    c.SetManager(&g2);
    d.SetManager(&odd);
    a.Start(100);
    b.Start(50);
    c.Start(30);
    d.Start(200);
    tick.Advance(10);

    TextSink sink;
    top.PrintList(&sink);
    // Entries come in order of remaining time, at tick 10, with three spaces per level. A group
    // shows the time of its earliest descendant: c, started for 30, gives 20 for itself, g2 and
    // g1.
    EXPECT_EQ(sink.text, "g1(20) (tail)  \r\n"
                         "   g2(20) (tree)  \r\n"
                         "      c(20)   \r\n"
                         "   b(40)   \r\n"
                         "a(90)   \r\n"
                         "odd(190) (null)  \r\n"
                         "   d(190)   \r\n");

    TextSink session;
    char name[] = "timer", list[] = "list", other[] = "dump";
    char* with_list[] = {name, list};
    char* with_other[] = {name, other};
    top.ListCommand(&session, 2, with_list);
    EXPECT_EQ(session.text, sink.text);
    session.text.clear();
    top.ListCommand(&session, 2, with_other);
    // The array does hold "list", but a count of 1 says there is no argument, so the usage text is
    // printed.
    top.ListCommand(&session, 1, with_list);
    EXPECT_EQ(session.text, "USAGE: timer\r\n\tlist\r\n"
                            "USAGE: timer\r\n\tlist\r\n");
}

// Callback timers

namespace {

// Receives the callbacks as a plain object with a member function, storing the tick and the user
// pointer of each call in order.
struct Calls {
    std::vector<std::pair<unsigned, void*>> seen;
    void OnTimer(unsigned now, void* user) { seen.emplace_back(now, user); }
};

// Tells when the last reference to it is dropped.
class CountedCallback : public Timer::TimerCallback {
public:
    // Neither pointer is owned. The flag is written in the destructor, so it has to outlive the
    // last reference to the callback.
    CountedCallback(Calls* calls, bool* deleted) : m_calls(calls), m_deleted(deleted) {}
    ~CountedCallback() override { *m_deleted = true; }
    void Invoke(unsigned int now, void* user) override { m_calls->OnTimer(now, user); }

private:
    Calls* m_calls;
    bool* m_deleted;
};

}  // namespace

TEST(CallbackTimers, DeliverTickAndUserData)
{
    PinnedRandom phase(ZeroRandom);
    FakeTick tick(0);
    TestManager manager(0);
    Calls calls;
    int user = 0;

    Timer::CallbackTimer once("once");
    once.SetManager(&manager);
    // The two timers carry different pointers, which tells their entries in seen apart.
    once.m_user_data = &user;
    once.m_callback = MakeCallback(&calls, &Calls::OnTimer);
    once.Start(5);

    Timer::CallbackPeriodicTimer every("every");
    every.SetManager(&manager);
    every.m_user_data = &calls;
    every.m_callback = MakeCallback(&calls, &Calls::OnTimer);
    every.Start(4);

    Timer::CallbackTimer silent("silent");  // no callback: nothing to call
    silent.SetManager(&manager);
    silent.Start(1);

    for (int i = 0; i < 8; ++i) {
        tick.Advance(1);
        manager.FireExpired();
    }
    using Seen = std::vector<std::pair<unsigned, void*>>;
    // With its phase at 0, every fires at 4 and 8 and once at 5. silent expired at 1 and left no
    // entry.
    EXPECT_EQ(calls.seen, (Seen{{4, &calls}, {5, &user}, {8, &calls}}));
}

TEST(CallbackTimers, FireAndForgetRunsOnceAndDeletesItself)
{
    FakeTick tick(0);
    TestManager manager(2);
    Calls calls;
    bool deleted = false;
    // Starts with one reference, held by the test; the timer takes another. Each side drops its
    // own.
    CountedCallback* callback = new CountedCallback(&calls, &deleted);
    int user = 0;

    Timer::FireAndForgetTimer* timer =
        StartFireAndForgetTimer(&manager, "forget", 20, callback, &user);
    ASSERT_NE(timer, nullptr);
    // Has to be read before the timer fires, because the pointer is dead afterwards.
    EXPECT_STREQ(timer->GetName(), "forget");
    callback->Release();  // the timer holds the last reference
    EXPECT_FALSE(deleted);

    tick.Advance(20);
    manager.FireExpired();
    EXPECT_EQ(calls.seen, (std::vector<std::pair<unsigned, void*>>{{20, &user}}));
    EXPECT_TRUE(deleted);
    EXPECT_EQ(manager.NextTimeout(), -1);

    bool unused_deleted = false;
    LogCapture capture;
    CountedCallback* unused = new CountedCallback(&calls, &unused_deleted);
    // Without a manager the timer cannot start, so it is disposed of and null comes back, leaving
    // the caller nothing to free but its own reference.
    EXPECT_EQ(StartFireAndForgetTimer(nullptr, "nowhere", 5, unused, nullptr), nullptr);
    EXPECT_FALSE(unused_deleted);  // the failed timer dropped only its own reference
    unused->Release();
    EXPECT_TRUE(unused_deleted);
}

TEST(CallbackTimers, FireAndForgetThatNeverFiredGoesWithItsManager)
{
    FakeTick tick(0);
    Calls calls;
    bool deleted = false;
    // Declared before the timer named other, which is destroyed first at the end of the test and
    // then drops its callback, setting this flag.
    bool other_deleted = false;
    CountedCallback* callback = new CountedCallback(&calls, &deleted);
    CountedCallback* other_callback = new CountedCallback(&calls, &other_deleted);
    Timer::CallbackTimer other("kept");
    // Adopt takes over the reference the callback was created with, so the test makes no Release
    // for it.
    other.m_callback = CallbackRef<Timer::TimerCallback>::Adopt(other_callback);
    {
        TestManager manager(2);
        ASSERT_NE(StartFireAndForgetTimer(&manager, "forget", 20, callback, nullptr), nullptr);
        callback->Release();
        other.SetManager(&manager);
        other.Start(30);
    }
    // The fire-and-forget timer and its callback are freed; a timer someone owns is only
    // detached.
    EXPECT_TRUE(deleted);
    // The owned timer still exists and still holds its callback, although its manager is gone.
    EXPECT_FALSE(other_deleted);
    EXPECT_EQ(other.GetManager(), nullptr);
    EXPECT_TRUE(calls.seen.empty());
}

TEST(RandomBelow, ScalesTheSourceToZeroThroughN)
{
    struct Case {
        RandomSource source;
        unsigned n;
        unsigned expected;
    };
    // The result is n * draw / 2147483647, rounded down, and n itself can come out. With n at
    // 0xFFFFFFFF the product needs 64 bits; 32-bit arithmetic would lose its upper part.
    const Case cases[] = {
        {ZeroRandom, 100, 0},  {HalfRandom, 100, 49},
        {MaxRandom, 100, 100}, {MaxRandom, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {HalfRandom, 0, 0},
    };
    for (const Case& c : cases) {
        PinnedRandom pin(c.source);
        EXPECT_EQ(RandomBelow(c.n), c.expected);
    }
}

TEST(Version, FourNumbers)
{
    EXPECT_EQ(GetVersionNumberCount(), 4);
    const int expected[] = {
        -1, SORVIK_VERSION_MAJOR, SORVIK_VERSION_MINOR, SORVIK_VERSION_PATCH, SORVIK_VERSION_TWEAK,
        -1};
    // Runs one index past each end, where -1 is expected; expected is therefore shifted by one,
    // with index 0 standing for -1.
    for (int i = -1; i <= 4; ++i)
        EXPECT_EQ(GetVersionNumber(i), expected[i + 1]) << i;
}
