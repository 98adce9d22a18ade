#include "console/LoginSession.h"

namespace Corvane {
namespace Console {

LoginSession::LoginSession(Server* server, LoginCheck check)
    : Session(server), m_login(this, check), m_shell(this), m_final(this)
{
    m_login.SetNext(&m_shell);
    m_login.SetFail(&m_login);
    m_shell.SetNext(&m_final);
    m_shell.SetFail(&m_final);
    m_final.SetNext(&m_final);
    m_final.SetFail(&m_final);
}

LoginSession::~LoginSession()
{
    // Leave no state that a late call could enter while the members go away.
    Session::SetState(nullptr);
}

void LoginSession::ResetStates()
{
    m_login.Reset();
    m_shell.Reset();
    m_final.Reset();
}

bool LoginSession::Start()
{
    ResetStates();
    SetState(&m_login);
    return true;
}

void LoginSession::Logout()
{
    SetState(&m_final);
}

void LoginSession::SetState(State* state)
{
    if (state == &m_final)
        SetBroadcast(false);
    else if (state == &m_shell)
        SetBroadcast(true);
    Session::SetState(state);
    // A dialogue left open by a logout or a new login is over.
    if (state == &m_final || state == &m_login)
        DropDialogues();
}

}  // namespace Console
}  // namespace Corvane
