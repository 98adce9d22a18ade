#include "console/Internal.h"

#include <cstring>

namespace Corvane {
namespace Console {

const char Internal::kLoginMarker[] = "SVK7LOGIN0ACCEPTED4CONSOLE";

static_assert(sizeof Internal::kLoginMarker - 1 == 26, "the login marker has 26 characters");

Internal::Internal(Server* server, LoginCheck check)
    : LoginSession(server, check), m_marker_sent(false)
{
    SetName("internal");
}

void Internal::SetState(State* state)
{
    if (state == &GetShell() && GetState() == &GetLogin() && !m_marker_sent) {
        m_marker_sent = true;
        write(kLoginMarker, static_cast<int>(strlen(kLoginMarker)));
    }
    LoginSession::SetState(state);
}

}  // namespace Console
}  // namespace Corvane
