// InitReload: the base of components that are initialised from the options in the order of
// their dependencies and reloaded with every new set of options (the mobility components
// are its users).
//
// Each object registers itself when it is constructed, under its name and a list of the
// names it depends on ("MobilityManager,MapClient": names separated by ',', taken exactly,
// case-sensitive; null for none). The stack manager calls InitAll once per stack
// initialisation, which orders the registry so that every object follows each object it
// names and then initialises them in that order, and ReloadAll on every reload.
//
// The registry is one process-wide singly linked list; a new object goes to its head. It
// does not own the objects; an object leaves it when it is destroyed. Registration may
// happen during static initialisation. Everything runs on the event-loop thread.
//
// Every message goes through PrintLevel at level 0.
#pragma once

namespace Corvane {

class Options;
namespace Timer {
class Manager;
}

class InitReload {
public:
    // Both texts are kept, not copied: the caller keeps them alive (normally literals).
    InitReload(const char* name, const char* dependencies);
    virtual ~InitReload();

    InitReload(const InitReload&) = delete;
    InitReload& operator=(const InitReload&) = delete;

    // manager: the stack manager that InitAll was given, under which the components hang
    // their timers.
    virtual bool Init(Timer::Manager* manager);
    virtual bool Reload(Options* options);
    virtual bool ReloadConsolidated(bool flag);

    const char* GetName() const { return m_name; }
    const char* GetDependencies() const { return m_dependencies; }

    // Orders the registry by dependencies and calls Init on every object in that order;
    // the first false prints "Failed to initialize %s" and stops there. When some objects
    // can never be resolved (a missing name, an object naming itself, a cycle) the FATAL
    // report lists the resolved and the unresolved objects, the registry keeps only the
    // resolved ones, nothing is initialised and the result is false. An empty registry
    // gives true.
    static bool InitAll(Timer::Manager* manager);
    // Reload (options) on every object in registry order, then ReloadConsolidated (flag)
    // on every object; the first false prints "Failed to Reload %s" or "Failed to Reload
    // Consolidated%s" and gives false.
    static bool ReloadAll(Options* options, bool flag);

    // The registered objects in registry order (for inspection); each object's next.
    static InitReload* First();
    InitReload* Next() const { return m_next; }

private:
    // True when every name of the dependency list names an object of the resolved list.
    bool DependenciesMet(InitReload* const* resolved, unsigned count) const;

    InitReload* m_next;
    const char* m_name;
    const char* m_dependencies;
};

}  // namespace Corvane
