// Console::Internal: the conversation side of an internal console session (a UNIX stream
// socket). A LoginSession like the telnet console, without any telnet protocol: every
// received byte goes straight to the line editor.
//
// A program on the other end of the socket cannot see a prompt change reliably, so when
// the login leads straight into the shell the session first writes kLoginMarker, once per
// session, to tell that program that the login succeeded.
#pragma once

#include "console/LoginSession.h"

namespace Corvane {
namespace Console {

class Internal : public LoginSession {
public:
    // 26 letters and digits, written once when the login succeeds.
    static const char kLoginMarker[];

    // Name "internal". A null check is DefaultLoginCheck.
    Internal(Server* server, LoginCheck check);

    // Writes the marker when the shell is entered straight from the login, then
    // LoginSession::SetState.
    void SetState(State* state) override;

private:
    bool m_marker_sent;
};

}  // namespace Console
}  // namespace Corvane
