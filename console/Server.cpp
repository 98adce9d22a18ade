/*
 * Ties a console server upwards to its manager and downwards to its sessions, and fans written
 * output out to those sessions. SetParent does all joining and leaving of the manager's list, for
 * constructor and destructor too. The code here that walks or changes the session list holds
 * m_lock throughout.
 */
#include "console/Server.h"

#include "console/Manager.h"
#include "console/Session.h"

namespace Corvane {
namespace Console {

Server::Server() : Server(GetManager()) {}

Server::Server(Manager* parent)
    : m_parent(nullptr), m_kind(kKindNone), m_broadcast(true), m_lock("console-server"),
      m_node(this)
{
    // m_parent must already be null here, because SetParent first leaves whatever manager it finds
    // there.
    SetParent(parent);
}

Server::~Server()
{
    SetParent(nullptr);
    m_lock.Lock();
    while (!m_sessions.IsEmpty()) {
        // The session is read from the node before the node is unlinked. Clearing its m_server
        // keeps the session's own destructor from calling RemoveSession on a destroyed server.
        Session* session = m_sessions.First()->Value();
        m_sessions.Remove(m_sessions.First());
        session->m_server = nullptr;
    }
    m_lock.Unlock();
}

int Server::write(const char* data, int len)
{
    m_lock.Lock();
    for (Session* session : m_sessions)
        if (session->GetBroadcast())
            session->BroadcastWrite(data, len);
    m_lock.Unlock();
    return len;
}

const char* Server::GetName() const
{
    if (!m_name.IsNull())
        return m_name.Text();
    if (m_parent)
        return m_parent->GetName();
    switch (m_kind) {
    case kKindSerial:
        return "serial";
    case kKindTelnet:
        return "telnet";
    case kKindInternal:
        return "internal";
    default:
        return "server";
    }
}

void Server::SetName(const char* name)
{
    m_name = name ? string(name) : string();
}

Manager* Server::GetParent() const
{
    return m_parent;
}

void Server::SetParent(Manager* manager)
{
    if (m_parent)
        m_parent->RemoveServer(this);
    m_parent = manager;
    if (m_parent)
        m_parent->AddServer(this);
}

int Server::GetKind() const
{
    return m_kind;
}

void Server::SetKind(int kind)
{
    m_kind = kind;
}

bool Server::GetBroadcast() const
{
    return m_broadcast;
}

void Server::SetBroadcast(bool flag)
{
    m_broadcast = flag;
}

void Server::AddSession(Session* session)
{
    if (!session)
        return;
    m_lock.Lock();
    m_sessions.LinkHead(&session->m_node);
    m_lock.Unlock();
}

void Server::RemoveSession(Session* session)
{
    if (!session)
        return;
    m_lock.Lock();
    // A session that is in no list, or in another server's, is left alone.
    if (session->m_node.List() == &m_sessions)
        m_sessions.Remove(&session->m_node);
    m_lock.Unlock();
}

void Server::ForEachSession(void (*fn)(Session* session, void* user), void* user)
{
    if (!fn)
        return;
    m_lock.Lock();
    for (Session* session : m_sessions)
        fn(session, user);
    m_lock.Unlock();
}

}  // namespace Console
}  // namespace Corvane
