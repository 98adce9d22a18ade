// Console::Server: the console side of a console server (telnet or internal; the transports
// derive from it together with their stream server). A server belongs to a manager and owns
// the list of its sessions; as a Writable it passes broadcast output on to every session
// whose broadcast flag is set, newest first. The session list is guarded by the
// "console-server" lock, taken after the manager's lock when output comes through the
// manager.
#pragma once

#include "runtime/Dlist.h"
#include "runtime/Semaphore.h"
#include "runtime/String.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace Console {

class Manager;
class Session;

class Server : public Writable {
public:
    enum Kind { kKindNone = 0, kKindSerial = 1, kKindTelnet = 2, kKindInternal = 3 };

    // Joins the parent's list (the global manager unless another one, or null, is given).
    // Broadcast is set, the kind is 0 until a derived class sets it.
    Server();
    explicit Server(Manager* parent);
    // Leaves the parent's list; sessions still listed are only unlinked.
    ~Server() override;

    // Session::BroadcastWrite on every broadcast session, newest first, under the lock;
    // returns len.
    int write(const char* data, int len) override;

    // Its own name when set; else the parent's name; without a parent by kind: "serial",
    // "telnet", "internal", else "server".
    virtual const char* GetName() const;
    // Stores a copy of name (null clears it).
    virtual void SetName(const char* name);
    virtual Manager* GetParent() const;
    // Leaves the old manager's list and joins the new one's.
    virtual void SetParent(Manager* manager);
    virtual int GetKind() const;
    virtual void SetKind(int kind);
    virtual bool GetBroadcast() const;
    virtual void SetBroadcast(bool flag);
    // Puts the session at the front of the list, under the lock.
    virtual void AddSession(Session* session);
    // Takes the session out of the list, under the lock.
    virtual void RemoveSession(Session* session);
    // Calls fn (session, user) for every session, newest first, under the lock.
    virtual void ForEachSession(void (*fn)(Session* session, void* user), void* user);

    int SessionCount() const { return m_sessions.Count(); }

private:
    friend class Manager;

    string m_name;
    Manager* m_parent;
    int m_kind;
    bool m_broadcast;
    Kernel::Semaphore m_lock;
    Dlist<Session*> m_sessions;
    Dlist<Server*>::Node m_node;  // this server in its manager's list
};

}  // namespace Console
}  // namespace Corvane
