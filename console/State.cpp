#include "console/State.h"

#include "console/Session.h"

namespace Corvane {
namespace Console {

State::State(Session* session) : m_session(session), m_next(nullptr), m_fail(nullptr) {}

State::~State() = default;

State* State::GetNext() const
{
    return m_next;
}

void State::SetNext(State* state)
{
    m_next = state;
}

State* State::GetFail() const
{
    return m_fail;
}

void State::SetFail(State* state)
{
    m_fail = state;
}

bool State::Enter()
{
    return true;
}

void State::Leave(State*) {}

void State::Reset() {}

int State::HandleInput(const char*, int len)
{
    if (len <= 0)
        return 0;
    if (m_session)
        m_session->SetState(m_next);
    return 1;
}

}  // namespace Console
}  // namespace Corvane
