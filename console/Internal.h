// Console::Internal: the conversation side of an internal console session (a UNIX stream
// socket). The same login, shell and final states as the telnet console, chained the same
// way, without any telnet protocol: every received byte goes straight to the line editor.
//
// A program on the other end of the socket cannot see a prompt change reliably, so when
// the login leads straight into the shell the session first writes kLoginMarker, once per
// session, to tell that program that the login succeeded.
//
// The session receives broadcast output only while it is logged in.
#pragma once

#include "console/Login.h"
#include "console/Session.h"
#include "console/Shell.h"
#include "console/State.h"

namespace Corvane {
namespace Console {

class Internal : public Session {
public:
    // 26 letters and digits, written once when the login succeeds.
    static const char kLoginMarker[];

    // Name "internal". A null check is DefaultLoginCheck.
    Internal(Server* server, LoginCheck check);
    ~Internal() override;

    // Resets the three states and makes the login current ("Username: ").
    bool Start() override;
    // The final state becomes current.
    void Logout() override;
    // Broadcast on when the shell is entered (writing the marker when it comes straight
    // from the login), off when the final state is; then Session::SetState.
    void SetState(State* state) override;

    Login& GetLogin() { return m_login; }
    Shell& GetShell() { return m_shell; }
    State& GetFinal() { return m_final; }

private:
    Login m_login;
    Shell m_shell;
    State m_final;
    bool m_marker_sent;
};

}  // namespace Console
}  // namespace Corvane
