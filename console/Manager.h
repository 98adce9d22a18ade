// Console::Manager: the process-wide parent of every console server, and the Writable that
// fans console output out. Writing to it writes to every server whose broadcast flag is set
// (newest first), and each server writes to every session whose broadcast flag is set, so
// one write reaches every logged-in console. Console::Print is the printf-style way in; the
// program's log hooks use it once InstallPrintHooks has run.
//
// The server list is guarded by the "console-manager" lock, held while the manager writes to
// its servers and while servers join or leave; each server guards its sessions the same way,
// always taken in that order. Output from another thread therefore reaches the consoles
// safely. A console write that itself prints to the consoles (on the same thread, from
// inside the fan-out) is dropped instead of locking the manager a second time.
#pragma once

#include <cstdarg>

#include "runtime/Dlist.h"
#include "runtime/Semaphore.h"
#include "runtime/String.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace Console {

class Server;

class Manager : public Writable {
public:
    Manager();
    // Servers still listed are only unlinked.
    ~Manager() override;

    // Writes to every broadcast server, newest first, under the lock; returns len.
    int write(const char* data, int len) override;

    // The name, "console" when none is set.
    virtual const char* GetName() const;
    // Stores a copy of name (null clears it).
    virtual void SetName(const char* name);
    // Puts the server at the front of the list, under the lock (a server listed elsewhere
    // leaves that list first).
    virtual void AddServer(Server* server);
    // Takes the server out of the list, under the lock.
    virtual void RemoveServer(Server* server);
    // Calls fn (server, user) for every server, newest first, under the lock.
    virtual void ForEachServer(void (*fn)(Server* server, void* user), void* user);

    int ServerCount() const { return m_servers.Count(); }

private:
    string m_name;
    Kernel::Semaphore m_lock;
    Dlist<Server*> m_servers;
};

// The global manager ("console"), constructed on first use.
Manager* GetManager();

// Formats and writes the text to the global manager; nothing is added (no prefix, time
// stamp or line end). Returns the text's length.
int Print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int VPrint(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

// Routes the process-wide print hooks to the consoles: the plain hook to VPrint, the
// levelled hook to VPrint when the level is at most the global trace level (GLOBAL
// debug_level), else nowhere.
void InstallPrintHooks();
// The levelled hook that InstallPrintHooks installs.
int LevelledPrintHook(int level, const char* fmt, va_list args);

}  // namespace Console
}  // namespace Corvane
