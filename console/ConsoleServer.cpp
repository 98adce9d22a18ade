#include "console/ConsoleServer.h"

#include <cstring>
#include <new>
#include <sys/socket.h>

#include "runtime/SocketAddr.h"

#include "config/GlobalParams.h"
#include "console/ConsoleSession.h"
#include "console/Login.h"
#include "console/Manager.h"
#include "crypto/core/FipsMode.h"
#include "runtime/EventLoop.h"
#include "runtime/Print.h"

namespace Corvane {

ConsoleServer::ConsoleServer(EventLoop* loop)
    : Console::Server(Console::GetManager()), StreamServer(loop), m_max_waiting(kDefaultMaxWaiting),
      m_login_timeout_ms(kDefaultLoginTimeoutMs), m_refusing(false), m_verifier(loop),
      m_guard(&m_verifier, loop)
{
    m_backlog = kBacklog;
}

void ConsoleServer::SetLoginLimits(int max_waiting, long login_timeout_ms)
{
    m_max_waiting = max_waiting > 0 ? max_waiting : kDefaultMaxWaiting;
    m_login_timeout_ms = login_timeout_ms > 0 ? login_timeout_ms : kDefaultLoginTimeoutMs;
}

int ConsoleServer::WaitingCount() const
{
    int count = 0;
    for (StreamClient* client : m_clients)
        count += static_cast<ConsoleSession*>(client)->WaitingForLogin();
    return count;
}

bool ConsoleServer::Admit(int fd)
{
    sockaddr_storage peer;
    socklen_t length = sizeof peer;
    string address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0)
        address = ConsoleSession::PeerAddressText(SocketAddr(reinterpret_cast<sockaddr*>(&peer)));

    int waiting = 0, from_address = 0;
    ConsoleSession* oldest_silent = nullptr;
    ConsoleSession* oldest_silent_of_address = nullptr;
    for (StreamClient* client : m_clients) {
        ConsoleSession* session = static_cast<ConsoleSession*>(client);
        if (!session->WaitingForLogin())
            continue;
        ++waiting;
        bool same = address.Length() > 0 &&
                    strcmp(session->Conversation()->GetPeerAddress(), address.Text()) == 0;
        from_address += same;
        if (session->Silent()) {
            if (!oldest_silent)
                oldest_silent = session;
            if (same && !oldest_silent_of_address)
                oldest_silent_of_address = session;
        }
    }
    ConsoleSession* make_room = nullptr;
    if (from_address >= kMaxWaitingPerAddress)
        make_room = oldest_silent_of_address;
    else if (waiting >= m_max_waiting)
        make_room = oldest_silent;
    else {
        m_refusing = false;
        return true;
    }
    if (make_room) {
        make_room->CloseWaiting();
        m_refusing = false;
        return true;
    }
    if (!m_refusing)
        PrintLevel(4, "Console: sessions waiting to log in hold every slot, new connections "
                      "refused\n");
    m_refusing = true;
    ssize_t sent = send(fd, kRefusal, strlen(kRefusal), MSG_DONTWAIT | MSG_NOSIGNAL);
    (void)sent;
    return false;
}

ConsoleServer::~ConsoleServer()
{
    // No more broadcast output, then the sessions go while both halves of the server exist
    // (each session leaves this server's list as it is deleted).
    SetParent(nullptr);
    while (!m_clients.IsEmpty())
        m_clients.First()->Value()->close();
}

void ConsoleServer::SetSuffix(const char* text)
{
    m_suffix = string(text ? text : "");
}

TelnetConsoleServer::TelnetConsoleServer(EventLoop* loop) : ConsoleServer(loop)
{
    FileDescriptorHandler::m_name = string("TelnetConsoleServer", false);
    SetKind(kKindTelnet);
}

string TelnetConsoleServer::ListenText(uint16_t port)
{
    ParamSet* security = GetGlobalParams().FindSet("SECURITY");
    bool localhost_only =
        security && security->GetInteger("sorvik_console_from_localhost_only") != 0;
    if (IsFipsMode() || localhost_only)
        return string::Format("INET;127.0.0.1;%u", static_cast<unsigned>(port));
    return string::Format("INET6;::;%u", static_cast<unsigned>(port));
}

bool TelnetConsoleServer::Init(uint16_t port)
{
    return StreamServer::init(ListenText(port).Text());
}

StreamClient* TelnetConsoleServer::new_client(int fd)
{
    TelnetConsoleSession* session =
        new (std::nothrow) TelnetConsoleSession(fd, this, m_event_loop, Console::TelnetLoginCheck);
    if (!session)
        return nullptr;
    session->SetSuffix(GetSuffix().Text());
    session->GetLogin().SetGuard(&GetLoginGuard());
    session->SetLoginTimeout(GetLoginTimeoutMs());
    session->m_status_callback = m_status_callback;
    return session;
}

InternalConsoleServer::InternalConsoleServer(EventLoop* loop) : ConsoleServer(loop)
{
    SetKind(kKindInternal);
}

bool InternalConsoleServer::init(const char* path)
{
    return StreamServer::init(string::Format("UNIX;%s", path ? path : "").Text());
}

StreamClient* InternalConsoleServer::new_client(int fd)
{
    InternalConsoleSession* session = new (std::nothrow)
        InternalConsoleSession(fd, this, m_event_loop, Console::TelnetLoginCheck);
    if (!session)
        return nullptr;
    session->SetSuffix(GetSuffix().Text());
    session->GetLogin().SetGuard(&GetLoginGuard());
    session->SetLoginTimeout(GetLoginTimeoutMs());
    return session;
}

}  // namespace Corvane
