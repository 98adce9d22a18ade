// The exchange's state machine, driven by a scripted table of steps.
#include "link/DfoeStateMachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/test/DfoeFixtures.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

// Records every callback as "<state>.<kind>(<event>)".
class Recorder {
public:
    // Hooks a recorder to each kind of callback. Without activity the state gets no activity
    // callback, and then its period starts no timer. Just one state can be the stopping one; a
    // later call with stop_on_event set replaces it.
    void Bind(DFOE::State* state, bool activity, bool stop_on_event = false)
    {
        Add(state, "entry", &DFOE::State::SetEntry);
        Add(state, "exit", &DFOE::State::SetExit);
        Add(state, "event", &DFOE::State::SetEvent);
        if (activity)
            Add(state, "activity", &DFOE::State::SetActivity);
        stop_state = stop_on_event ? state : stop_state;
    }
    // Each call is followed by a space, so the expected strings end in one, and no calls give an
    // empty string. Taking also clears the list, which confines the next check to its own step.
    std::string Take()
    {
        std::string all;
        for (const std::string& c : calls)
            all += c + " ";
        calls.clear();
        return all;
    }
    std::vector<std::string> calls;
    DFOE::State* stop_state = nullptr;
    // Has to be set before an event reaches stop_state, because the callback calls Stop through
    // it.
    DFOE::StateMachine* machine = nullptr;

private:
    class Cb : public DFOE::StateCallback {
    public:
        Cb(Recorder* r, std::string what, DFOE::State* s)
            : m_r(r), m_what(std::move(what)), m_state(s)
        {}
        // The call is recorded before the machine is stopped, so it still shows up in the step's
        // text. Matching ".event" keeps the entry and exit callbacks of the same state from
        // stopping the machine.
        void Invoke(unsigned int event) override
        {
            m_r->calls.push_back(
                m_what + "(" +
                (event == DFOE::kNoEvent ? std::string("-") : std::to_string(event)) + ")");
            if (m_state == m_r->stop_state && m_what.find(".event") != std::string::npos)
                m_r->machine->Stop();
        }

    private:
        Recorder* m_r;
        std::string m_what;
        DFOE::State* m_state;
    };
    void Add(DFOE::State* state, const char* kind, void (DFOE::State::*set)(DFOE::StateCallback*))
    {
        // Adopt takes over the reference that new created, and cb drops it on return. From then on
        // the callback lives by the reference the state holds.
        CallbackRef<DFOE::StateCallback> cb = CallbackRef<DFOE::StateCallback>::Adopt(
            new Cb(this, std::string(state->GetName()) + "." + kind, state));
        (state->*set)(cb.Get());
    }
};

// Three states and five transitions: a goes to b on 1 and to itself on 3, b goes to a on 2 and to
// c on 4, c goes to a on 5. The callbacks hold a bare pointer to rec, which is destroyed before
// machine, so none may run while the machine is torn down.
class DfoeStateMachineTest : public testing::Test {
protected:
    void SetUp() override
    {
        machine.SetManager(&timers);
        rec.machine = &machine;
        // The first state added becomes the start state, so the order of these calls matters to
        // the script.
        a = machine.AddState("a");
        b = machine.AddState("b");
        c = machine.AddState("c");
        rec.Bind(a, true);
        rec.Bind(b, false);
        rec.Bind(c, true, true);  // c's event callback stops the machine
        a->SetActivityPeriod(100);
        b->SetActivityPeriod(100);  // no activity callback: never a timer
        c->SetActivityPeriod(100);
        machine.AddTransition("a", "b", 1);
        machine.AddTransition("b", "a", 2);
        machine.AddTransition("a", "a", 3);
        machine.AddTransition("b", "c", 4);
        machine.AddTransition("c", "a", 5);
    }
    void Advance(uint32_t ms)
    {
        for (uint32_t i = 0; i < ms; ++i) {
            tick.Advance(1);
            timers.FireExpired();
        }
    }
    // A paused machine still has a current state; "(none)" stands for a stopped one.
    std::string Current()
    {
        string name("");
        return machine.GetCurrentStateName(name) ? name.Text() : "(none)";
    }

    FakeTick tick{0};
    DfoeTimers timers;
    DFOE::StateMachine machine{"test"};
    Recorder rec;
    DFOE::State* a = nullptr;
    DFOE::State* b = nullptr;
    DFOE::State* c = nullptr;
};

TEST_F(DfoeStateMachineTest, ScriptedRun)
{
    enum Op { kStart, kPause, kStop, kEvent, kTick };
    // The steps build on one another, so moving or removing one changes what the later ones
    // expect. arg is an event for start and event, milliseconds for tick, and unused for pause and
    // stop.
    struct Step {
        Op op;
        unsigned int arg;
        const char* calls;    // callbacks in order
        const char* current;  // current state afterwards
        bool a_timer;         // a's activity timer active afterwards
    } steps[] = {
        {kEvent, 1, "", "(none)", false},                            // stopped: dropped
        {kStart, DFOE::kNoEvent, "a.entry(-) ", "a", true},          // first state added starts
        {kStart, 7, "", "a", true},                                  // running: refused
        {kTick, 100, "a.activity(-) ", "a", true},                   // one tick per period
        {kEvent, 9, "a.event(9) ", "a", true},                       // no transition
        {kEvent, 3, "a.event(3) a.exit(3) a.entry(3) ", "a", true},  // self-transition
        {kPause, 0, "", "a", false},
        {kEvent, 1, "", "a", false},  // paused: dropped
        {kTick, 300, "", "a", false},
        {kStart, 6, "a.event(6) ", "a", true},  // resumed: event, not entry
        {kEvent, 1, "a.event(1) a.exit(1) b.entry(1) ", "b", false},
        {kTick, 300, "", "b", false},  // b has no activity
        {kEvent, 4, "b.event(4) b.exit(4) c.entry(4) ", "c", false},
        {kEvent, 5, "c.event(5) ", "(none)", false},  // stopped inside: no move
        {kStart, 2, "a.entry(2) ", "a", true},
        {kStop, 0, "", "(none)", false},  // no exit callback
    };
    int i = 0;
    for (const Step& s : steps) {
        switch (s.op) {
        case kStart:
            machine.Start(s.arg);
            // The result is not checked; a refused start shows as a step without callbacks.
            break;
        case kPause:
            machine.Pause();
            break;
        case kStop:
            machine.Stop();
            break;
        case kEvent:
            machine.OnEvent(s.arg);
            break;
        case kTick:
            // With a period of 100, a 100 ms step gives exactly one activity call; the 300 ms
            // steps give none, in one case because a is paused, in the other because b has no
            // activity.
            Advance(s.arg);
            break;
        }
        EXPECT_EQ(s.calls, rec.Take()) << "step " << i;
        EXPECT_EQ(s.current, Current()) << "step " << i;
        EXPECT_EQ(s.a_timer, a->IsActive()) << "step " << i;
        // Checked after every step, since b has a period set and could get a timer by mistake.
        EXPECT_FALSE(b->IsActive()) << "step " << i;
        ++i;
    }
}

TEST_F(DfoeStateMachineTest, TablesAndConsole)
{
    // The pair of state a and event 1 already leads to b. The new target is refused, not swapped
    // in, as the lookup below confirms.
    EXPECT_FALSE(machine.AddTransition("a", "c", 1)) << "the first definition stays";
    EXPECT_EQ(b, machine.GetTransition(a, 1));
    EXPECT_EQ(nullptr, machine.AddState("a"));
    EXPECT_TRUE(machine.SetStartState("b"));

    TextSink out;
    // Command takes writable char pointers, so the words are arrays and not literals. argv[0] is
    // then pointed at one word after another.
    char status[] = "status";
    char* argv[] = {status};
    machine.Command(&out, 1, argv);
    EXPECT_EQ("start_state = \"b\"\nstate machine is stopped\n", out.Take());
    machine.Command(&out, 0, nullptr);
    EXPECT_EQ("Usage: start|pause|stop|restart|dump|event <event_number>\n", out.Take());
    char start[] = "start";
    argv[0] = start;
    machine.Command(&out, 1, argv);
    argv[0] = status;
    machine.Command(&out, 1, argv);
    EXPECT_EQ("start_state = \"b\"\ncurrent_state = \"b\"\nstate machine is running\n", out.Take());
    char stop[] = "stop";
    // Stops the machine first, because b is its current state and is removed next.
    argv[0] = stop;
    machine.Command(&out, 1, argv);

    // Removing a state also removes the transitions into and out of it and, as b was the start
    // state, leaves none set. Only a to a on 3 and c to a on 5 remain.
    EXPECT_TRUE(machine.RemoveState("b"));
    EXPECT_FALSE(machine.RemoveState("b"));
    EXPECT_EQ(nullptr, machine.GetTransition(a, 1));
    EXPECT_EQ(a, machine.GetTransition(a, 3));
    EXPECT_EQ(a, machine.GetTransition(c, 5));
    char dump[] = "dump";
    argv[0] = dump;
    machine.Command(&out, 1, argv);
    // Transitions are listed in the table's order (by source state, then event).
    const std::string text = out.Take();
    // Position 0 pins the start of the dump, so nothing may be printed before it; the transition
    // rows are then looked for separately.
    EXPECT_EQ(0u,
              text.find("start_state = not set\nstate machine is stopped\nStates:\n"
                        "   a                   \n   c                   \nTransition table:\n"));
    EXPECT_NE(std::string::npos, text.find("   a                      3   a                   \n"));
    EXPECT_NE(std::string::npos, text.find("   c                      5   a                   \n"));
    EXPECT_EQ(std::string::npos, text.find("   b"));

    LogCapture log;
    // With the start state gone the machine does not fall back to a, although a was added first.
    EXPECT_FALSE(machine.Start(DFOE::kNoEvent));
    EXPECT_TRUE(log.Has("2:DFOE:FSM -- Failed to start, start state not set!\n")) << log.Text();
}

}  // namespace
