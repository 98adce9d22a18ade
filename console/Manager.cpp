/*
 * Fans console text out to the listed servers, and feeds that path from the printf-style calls and
 * the process-wide print hooks. VPrint formats the text once, then the manager writes it under the
 * list lock to the servers that broadcast. The same lock covers joining and leaving, so the list
 * cannot change in the middle of a write.
 */
#include "console/Manager.h"

#include "config/GlobalParams.h"
#include "console/Server.h"
#include "runtime/Print.h"

namespace Corvane {
namespace Console {

namespace {

// Set while this thread writes through a manager: a print from inside the fan-out (a
// transport that logs while sending) would otherwise wait for a lock its own thread holds.
thread_local bool t_in_fanout = false;

}  // namespace

Manager::Manager() : m_lock("console-manager") {}

Manager::~Manager()
{
    m_lock.Lock();
    // The server is taken from its node before the node is unlinked. Its parent pointer is cleared
    // so that a server outliving the manager does not point to it.
    while (!m_servers.IsEmpty()) {
        Server* server = m_servers.First()->Value();
        m_servers.Remove(m_servers.First());
        server->m_parent = nullptr;
    }
    m_lock.Unlock();
}

int Manager::write(const char* data, int len)
{
    if (t_in_fanout)
        return len;
    t_in_fanout = true;
    m_lock.Lock();
    for (Server* server : m_servers)
        if (server->GetBroadcast())
            server->write(data, len);
    m_lock.Unlock();
    t_in_fanout = false;
    return len;
}

const char* Manager::GetName() const
{
    return m_name.IsNull() ? "console" : m_name.Text();
}

void Manager::SetName(const char* name)
{
    m_name = name ? string(name) : string();
}

void Manager::AddServer(Server* server)
{
    if (!server)
        return;
    m_lock.Lock();
    m_servers.LinkHead(&server->m_node);
    m_lock.Unlock();
}

void Manager::RemoveServer(Server* server)
{
    if (!server)
        return;
    m_lock.Lock();
    // A server that was already removed, or sits in another list, is left alone.
    if (server->m_node.List() == &m_servers)
        m_servers.Remove(&server->m_node);
    m_lock.Unlock();
}

void Manager::ForEachServer(void (*fn)(Server* server, void* user), void* user)
{
    if (!fn)
        return;
    // fn runs with the lock held, so it must not print to the consoles or add or remove servers.
    m_lock.Lock();
    for (Server* server : m_servers)
        fn(server, user);
    m_lock.Unlock();
}

Manager* GetManager()
{
    static Manager manager;
    return &manager;
}

int Print(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = VPrint(fmt, args);
    va_end(args);
    return n;
}

int VPrint(const char* fmt, va_list args)
{
    string text = string::VFormat(fmt, args);
    int len = text.Length();
    if (len > 0)
        GetManager()->write(text.Text(), len);
    return len;
}

int LevelledPrintHook(int level, const char* fmt, va_list args)
{
    // Tested before any formatting: level 4 at trace level 3 returns 0 here.
    if (level > GetGlobalTraceLevel())
        return 0;
    return VPrint(fmt, args);
}

void InstallPrintHooks()
{
    SetPrintHook(VPrint);
    SetPrintLevelHook(LevelledPrintHook);
}

}  // namespace Console
}  // namespace Corvane
