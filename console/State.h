// Console::State: one state of a session's small state machine (login, shell, prompts,
// interactive dialogues, the final state). A state knows its session, the state that
// follows it and the state to go to when it fails or is cancelled. A state is entered each
// time Session::SetState makes it current; the session hands it the typed bytes (already
// turned from escape sequences into editing keys) through HandleInput.
//
// Derived states call the base Enter first and stop when it answers false. A state may make
// another state current from inside Enter or HandleInput, and a state made on demand may be
// deleted there (Session::PopInteractive): code that changes the state touches nothing of
// its own afterwards.
#pragma once

namespace Corvane {
namespace Console {

class Session;

class State {
public:
    // Next and fail states start null.
    explicit State(Session* session);
    virtual ~State();

    State(const State&) = delete;
    State& operator=(const State&) = delete;

    virtual State* GetNext() const;
    virtual void SetNext(State* state);
    virtual State* GetFail() const;
    virtual void SetFail(State* state);
    // Called when the state becomes current; the base answers true.
    virtual bool Enter();
    // Called when the session leaves the state for next; the base does nothing.
    virtual void Leave(State* next);
    // Back to the state's initial condition; the base does nothing.
    virtual void Reset();
    // One key; returns the bytes consumed. The base makes the next state current and
    // consumes 1 when len is not 0.
    virtual int HandleInput(const char* data, int len);

    Session* GetSession() const { return m_session; }

protected:
    Session* m_session;
    State* m_next;
    State* m_fail;
};

}  // namespace Console
}  // namespace Corvane
