// Console::LoginSession: a session whose conversation is three states - the login, the
// shell and the final state - chained so that a successful login leads to the shell, a
// failed one back to the login, and the shell's end (logout) to the final state, which
// keeps the session there. The telnet and the internal consoles are such sessions.
//
// The session receives broadcast output only while it is logged in: entering the shell
// sets its broadcast flag, entering the final state clears it.
#pragma once

#include "console/Login.h"
#include "console/Session.h"
#include "console/Shell.h"
#include "console/State.h"

namespace Corvane {
namespace Console {

class LoginSession : public Session {
public:
    // The states are chained as described above. A null check is DefaultLoginCheck.
    LoginSession(Server* server, LoginCheck check);
    ~LoginSession() override;

    // Resets the three states and makes the login current ("Username: ").
    bool Start() override;
    // The final state becomes current.
    void Logout() override;
    // Broadcast on when the shell is entered, off when the final state is; then
    // Session::SetState. Entering the final state or the login drops open dialogues.
    void SetState(State* state) override;

    Login& GetLogin() { return m_login; }
    Shell& GetShell() { return m_shell; }
    State& GetFinal() { return m_final; }

protected:
    // Resets the three states; the current state stays as it is.
    void ResetStates();

private:
    Login m_login;
    Shell m_shell;
    State m_final;
};

}  // namespace Console
}  // namespace Corvane
