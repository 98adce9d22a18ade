// The exchange's state machine and its states.
#include "link/DfoeStateMachine.h"

#include <cstdlib>
#include <vector>

#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace DFOE {

namespace {
const char kUsage[] = "Usage: start|pause|stop|restart|dump|event <event_number>";
}

// --- State ---------------------------------------------------------------------------------

State::State(const char* name, StateMachine* machine)
    : Timer::Periodic(name), m_trace(&machine->Trace())
{
    SetManager(machine);
}

State::~State()
{
    Deactivate();
}

void State::Entry(unsigned int event)
{
    TracePrintf(m_trace, 8, "DFOE:FSM -- \"%s\" Entry, event=%u\n", GetName(), event);
    m_entry.Invoke(event);
    StartActivityTimer();
}

void State::Exit(unsigned int event)
{
    TracePrintf(m_trace, 8, "DFOE:FSM -- \"%s\" Exit, event=%u\n", GetName(), event);
    StopActivityTimer();
    m_exit.Invoke(event);
}

void State::OnEvent(unsigned int event)
{
    TracePrintf(m_trace, 8, "DFOE:FSM -- \"%s\" OnEvent, event=%u\n", GetName(), event);
    m_event.Invoke(event);
}

void State::StartActivityTimer()
{
    if (m_activity.IsEmpty() || IsActive())
        return;
    // A period the owner never set (or not above 0) cannot be started.
    if (m_period > 0)
        Start(static_cast<uint32_t>(m_period));
    TracePrintf(m_trace, 8, "DFOE:FSM -- \"%s\", Start activity timer\n", GetName());
}

void State::StopActivityTimer()
{
    if (m_activity.IsEmpty())
        return;
    TracePrintf(m_trace, 8, "DFOE:FSM -- \"%s\", Stop activity timer\n", GetName());
    Deactivate();
}

void State::OnTimeout(uint32_t)
{
    TracePrintf(m_trace, 8, "DFOE:FSM -- \"%s\" Activity\n", GetName());
    m_activity.Invoke(kNoEvent);
}

// --- StateMachine --------------------------------------------------------------------------

StateMachine::StateMachine(const char* name) : Timer::Group(name, 0) {}

StateMachine::~StateMachine()
{
    Clear();
}

State* StateMachine::AddState(const char* name)
{
    const string key(name);
    if (m_states.count(key))
        return nullptr;
    State* state = new State(name, this);
    m_states[key] = state;
    if (!m_start)
        m_start = state;
    return state;
}

State* StateMachine::FindOrAddState(const char* name)
{
    State* state = GetState(name);
    return state ? state : AddState(name);
}

bool StateMachine::SetStartState(const char* name)
{
    m_start = FindOrAddState(name);
    return m_start != nullptr;
}

bool StateMachine::AddTransition(const char* from, const char* to, unsigned int event)
{
    State* source = FindOrAddState(from);
    State* target = FindOrAddState(to);
    const TransitionKey key(source, event);
    if (m_transitions.count(key))
        return false;
    m_transitions[key] = target;
    return true;
}

State* StateMachine::GetState(const char* name) const
{
    auto it = m_states.find(string(name));
    return it == m_states.end() ? nullptr : it->second;
}

State* StateMachine::GetTransition(State* state, unsigned int event) const
{
    auto it = m_transitions.find(TransitionKey(state, event));
    return it == m_transitions.end() ? nullptr : it->second;
}

bool StateMachine::RemoveState(const char* name)
{
    auto it = m_states.find(string(name));
    if (it == m_states.end())
        return false;
    State* state = it->second;
    m_states.erase(it);
    for (auto t = m_transitions.begin(); t != m_transitions.end();) {
        if (t->first.first == state || t->second == state)
            t = m_transitions.erase(t);
        else
            ++t;
    }
    if (m_start == state)
        m_start = nullptr;
    if (m_current == state) {
        m_current = nullptr;
        m_running = 0;
    }
    delete state;
    return true;
}

void StateMachine::Clear()
{
    m_transitions.clear();
    for (auto& entry : m_states)
        delete entry.second;
    m_states.clear();
    m_running = 0;
    m_current = nullptr;
    m_start = nullptr;
}

bool StateMachine::Start(unsigned int event)
{
    if (m_running)
        return false;
    if (m_current) {
        TracePrintf(&m_trace, 7, "DFOE:FSM -- Resumed from pause, current_state \"%s\"\n",
                    m_current->GetName());
        m_running = 1;
        m_current->OnEvent(event);
    } else {
        if (!m_start) {
            PrintLevel(2, "DFOE:FSM -- Failed to start, start state not set!\n");
            return false;
        }
        m_running = 1;
        m_current = m_start;
        TracePrintf(&m_trace, 7, "DFOE:FSM -- Started, start state \"%s\"\n", m_current->GetName());
        // Entry starts the activity timer itself.
        m_current->Entry(event);
    }
    if (m_current)
        m_current->StartActivityTimer();
    return true;
}

bool StateMachine::Pause()
{
    if (!m_current || !m_running)
        return false;
    m_running = 0;
    m_current->StopActivityTimer();
    TracePrintf(&m_trace, 7, "DFOE:FSM -- Paused, current state \"%s\"\n", m_current->GetName());
    return true;
}

bool StateMachine::Stop()
{
    if (!m_current)
        return false;
    m_current->StopActivityTimer();
    TracePrintf(&m_trace, 7, "DFOE:FSM -- Stopped, current state \"%s\"\n", m_current->GetName());
    m_current = nullptr;
    m_running = 0;
    return true;
}

bool StateMachine::Restart(unsigned int event)
{
    if (m_current)
        Stop();
    return Start(event);
}

void StateMachine::OnEvent(unsigned int event)
{
    if (!m_current || !m_running)
        return;
    m_current->OnEvent(event);
    // The event callback may have stopped, paused or restarted the machine.
    if (!m_running || !m_current)
        return;
    State* target = GetTransition(m_current, event);
    if (!target)
        return;
    State* old = m_current;
    TracePrintf(&m_trace, 6, "DFOE:FSM -- State transition, \"%s\"-->\"%s\"\n", old->GetName(),
                target->GetName());
    old->Exit(event);
    m_current = target;
    target->Entry(event);
}

bool StateMachine::GetCurrentStateName(string& out) const
{
    if (!m_current)
        return false;
    out = string(m_current->GetName());
    return true;
}

void StateMachine::PrintStatus(Writable* out) const
{
    if (!out)
        return;
    if (m_start)
        out->Printf("start_state = \"%s\"\n", m_start->GetName());
    else
        out->Printf("start_state = not set\n");
    if (m_current) {
        out->Printf("current_state = \"%s\"\n", m_current->GetName());
        out->Printf(m_running ? "state machine is running\n" : "state machine is paused\n");
    } else {
        out->Printf("state machine is stopped\n");
    }
}

void StateMachine::Dump(Writable* out) const
{
    if (!out)
        return;
    PrintStatus(out);
    out->Printf("States:\n");
    for (const auto& entry : m_states)
        out->Printf("   %-20s\n", entry.second->GetName());
    out->Printf("Transition table:\n");
    for (const auto& t : m_transitions)
        out->Printf("   %-20s   %u   %-20s\n", t.first.first->GetName(), t.first.second,
                    t.second->GetName());
}

void StateMachine::Command(Writable* out, int argc, char** argv)
{
    const char* word = argc >= 1 ? argv[0] : "";
    if (std::strcmp(word, "dump") == 0) {
        Dump(out);
    } else if (std::strcmp(word, "status") == 0) {
        PrintStatus(out);
    } else if (std::strcmp(word, "start") == 0) {
        Start(kNoEvent);
    } else if (std::strcmp(word, "stop") == 0) {
        Stop();
    } else if (std::strcmp(word, "pause") == 0) {
        Pause();
    } else if (std::strcmp(word, "restart") == 0) {
        Restart(kNoEvent);
    } else if (std::strcmp(word, "event") == 0 && argc >= 2) {
        const unsigned int event = static_cast<unsigned int>(std::strtoul(argv[1], nullptr, 10));
        if (m_running && m_current)
            OnEvent(event);
    } else if (out) {
        out->Printf("%s\n", kUsage);
    }
}

}  // namespace DFOE
}  // namespace Corvane
