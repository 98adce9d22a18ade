// The table-driven state machine both sides of the features and options exchange run:
// named states with four optional callbacks each (entry, activity, event, exit), a
// transition table keyed by (state, event number), and a periodic activity timer per
// state. Nothing here knows the exchange's messages: the owner supplies states, events and
// callbacks.
//
// The machine is a timer group (its states' timers fire through it); the owner attaches it
// to its own timer manager. It is stopped (no current state), running (a current state and
// the running flag) or paused (a current state, flag clear):
// - Start: stopped -> running through the start state's entry; paused -> running through
//   the kept state's event callback (no entry). Either way the current state's activity
//   timer starts.
// - Pause keeps the current state, runs no exit; Stop forgets it, runs no exit.
// - OnEvent: only while running. The current state's event callback runs first; then, when
//   the machine still runs and the table holds (current, event), exit of the old state,
//   entry of the new one (a self-transition too, which restarts the activity timer with a
//   new random phase).
//
// Event 0xFFFFFFFF stands for no event: the console's start and every activity tick pass
// it. The first state added is the start state unless SetStartState names another.
//
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <utility>

#include "runtime/Callback.h"
#include "runtime/MemberSet.h"
#include "runtime/String.h"
#include "runtime/Timer.h"

namespace Corvane {
namespace DFOE {

constexpr uint32_t kNoEvent = 0xFFFFFFFFu;

class StateMachine;

using StateCallback = CallbackBuffer1<unsigned int>;

class State : public Timer::Periodic {
public:
    State(const char* name, StateMachine* machine);
    ~State() override;

    // The name is the timer's (GetName).
    void SetActivityPeriod(int32_t ms) { m_period = ms; }
    int32_t GetActivityPeriod() const { return m_period; }

    // Each stores its own reference; a null callback clears it.
    void SetEntry(StateCallback* callback) { m_entry = callback; }
    void SetActivity(StateCallback* callback) { m_activity = callback; }
    void SetEvent(StateCallback* callback) { m_event = callback; }
    void SetExit(StateCallback* callback) { m_exit = callback; }
    bool HasActivity() const { return !m_activity.IsEmpty(); }

    // Trace, entry callback, activity timer started.
    void Entry(unsigned int event);
    // Trace, activity timer stopped, exit callback.
    void Exit(unsigned int event);
    // Trace, event callback.
    void OnEvent(unsigned int event);
    // Only with an activity callback and an inactive timer.
    void StartActivityTimer();
    // Only with an activity callback.
    void StopActivityTimer();

    // The activity tick: the activity callback with kNoEvent.
    void OnTimeout(uint32_t now) override;

private:
    CallbackRef<StateCallback> m_entry;
    CallbackRef<StateCallback> m_activity;
    CallbackRef<StateCallback> m_event;
    CallbackRef<StateCallback> m_exit;
    int32_t m_period = -1;
    MemberSet* m_trace;
};

class StateMachine : public Timer::Group {
public:
    explicit StateMachine(const char* name);
    ~StateMachine() override;

    // Null when a state of that name exists; the first state added becomes the start state.
    State* AddState(const char* name);
    State* FindOrAddState(const char* name);
    bool SetStartState(const char* name);
    // False when (from, event) has a transition already (the first stays).
    bool AddTransition(const char* from, const char* to, unsigned int event);
    State* GetState(const char* name) const;
    State* GetTransition(State* state, unsigned int event) const;
    // Removes the state and every transition from or to it.
    bool RemoveState(const char* name);
    // Deletes every transition and state; stopped, no start state.
    void Clear();

    bool Start(unsigned int event);
    bool Pause();
    bool Stop();
    bool Restart(unsigned int event);
    void OnEvent(unsigned int event);
    bool IsRunning() const { return m_running != 0; }
    // False, out untouched, without a current state.
    bool GetCurrentStateName(string& out) const;
    State* GetCurrentState() const { return m_current; }

    void PrintStatus(Writable* out) const;
    void Dump(Writable* out) const;
    // "dump", "status", "start", "stop", "pause", "restart", "event <n>".
    void Command(Writable* out, int argc, char** argv);

    MemberSet& Trace() { return m_trace; }

private:
    struct NameLess {
        bool operator()(const string& a, const string& b) const
        {
            return std::strcmp(a.Text(), b.Text()) < 0;
        }
    };
    using TransitionKey = std::pair<State*, unsigned int>;

    MemberSet m_trace;
    State* m_start = nullptr;
    State* m_current = nullptr;
    uint8_t m_running = 0;
    std::map<TransitionKey, State*> m_transitions;
    std::map<string, State*, NameLess> m_states;
};

}  // namespace DFOE
}  // namespace Corvane
