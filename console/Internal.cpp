#include "console/Internal.h"

#include <cstring>

namespace Corvane {
namespace Console {

const char Internal::kLoginMarker[] = "SVK7LOGIN0ACCEPTED4CONSOLE";

static_assert(sizeof Internal::kLoginMarker - 1 == 26, "the login marker has 26 characters");

Internal::Internal(Server* server, LoginCheck check)
    : Session(server), m_login(this, check), m_shell(this), m_final(this), m_marker_sent(false)
{
    SetName("internal");
    m_login.SetNext(&m_shell);
    m_login.SetFail(&m_login);
    m_shell.SetNext(&m_final);
    m_shell.SetFail(&m_final);
    m_final.SetNext(&m_final);
    m_final.SetFail(&m_final);
}

Internal::~Internal()
{
    Session::SetState(nullptr);
}

bool Internal::Start()
{
    m_login.Reset();
    m_shell.Reset();
    m_final.Reset();
    SetState(&m_login);
    return true;
}

void Internal::Logout()
{
    SetState(&m_final);
}

void Internal::SetState(State* state)
{
    if (state == &m_final) {
        SetBroadcast(false);
    } else if (state == &m_shell) {
        if (GetState() == &m_login && !m_marker_sent) {
            m_marker_sent = true;
            write(kLoginMarker, static_cast<int>(strlen(kLoginMarker)));
        }
        SetBroadcast(true);
    }
    Session::SetState(state);
}

}  // namespace Console
}  // namespace Corvane
