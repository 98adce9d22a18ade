// Router::Table: the route table of one VLAN, as the router core sees it. Two kinds derive
// from it, interchangeable behind this interface: Router::FastTable (a binary trie over the
// destination address) and Router::SlowTable (a list of prefix lists).
//
// A table answers which route carries a packet to an address (Lookup: the best route of
// the most specific matching prefix that has a usable route), whether an address is
// reachable back over an interface (HasRouteVia), whether a route is stored (Find), and
// walks its routes (ForEach, ForEachBest). The table owns the routes it accepted.
//
// Walks take their next step before calling back, so the callback may remove the route it
// was given. A prefix list emptied during a walk is destroyed only when the walk is over
// (the walk may be inside that very list); the trie also prunes its nodes only then.
//
// Each table is a periodic timer: every tick ages the routes with the ageing flag (the
// age drops by 1; below -60 the route is logged as a "Timeout" deletion and removed). A
// route set to age A is usable for A + 1 ticks and gone A + 61 ticks after it was set.
//
// It also keeps a log of route changes (Router::Log::History), written while the log is
// enabled. Main event-loop thread only.
#pragma once

#include <cstdint>

#include "net/core/Route.h"
#include "net/core/RouteLog.h"
#include "runtime/Dlist.h"
#include "runtime/Timer.h"

namespace Corvane {

class Writable;

namespace Router {

class SlowList;

class Table : public Timer::Periodic {
public:
    // Timer name "table", log enabled.
    Table();
    // Destroys the log; the timer leaves its manager.
    ~Table() override;

    // The ageing tick.
    void OnTimeout(uint32_t now) override;

    // Whether a prefix that matches the address has a usable route over that interface.
    virtual bool HasRouteVia(IpAddr address, const Interface* iface) = 0;
    virtual Route* Lookup(IpAddr address) = 0;
    // The stored route that is the same route as the probe, or null.
    virtual Route* Find(const Route& probe) = 0;
    // True when stored (the table then owns the route); false leaves the route with the
    // caller: the same route is stored already, or (trie only) the trie has no place for
    // the prefix.
    virtual bool Add(Route* route) = 0;
    // Destroys the stored route that is the same route as the probe (which may be the
    // stored route itself); nothing when there is none.
    virtual void Remove(const Route& probe) = 0;
    // Every route, prefix list by prefix list.
    virtual void ForEach(RouteVisitor visitor, void* user_data) = 0;
    // The best route of every prefix list (its first route when none is usable).
    virtual void ForEachBest(RouteVisitor visitor, void* user_data) = 0;
    // "FastTable" or "SlowTable".
    virtual const char* TableKind() const = 0;

    virtual void SetLogEnabled(bool enabled);
    virtual bool IsLogEnabled() const;
    virtual void ClearLog();
    // Records the event (added set: an addition) when the log is enabled. The record names
    // the route's interface ("NULL" for an interface without a name, "X" without one).
    virtual void LogEvent(const Route* route, bool added, uint8_t reason);
    // With a sink, prints every record and the record count; gives the history either way.
    virtual Log::History* PrintLog(Writable* out);

protected:
    // Walk bookkeeping. Walks nest; when the outermost ends, the prefix lists retired
    // during it are destroyed and OnWalkDone runs.
    void BeginWalk() { ++m_walk_depth; }
    void EndWalk();
    bool IsWalking() const { return m_walk_depth > 0; }
    // Destroys an emptied prefix list, or keeps it until the walk is over.
    void RetireList(SlowList* list);
    virtual void OnWalkDone() {}

    Log::History m_log;

private:
    static void AgeOne(Route* route, void* table);

    bool m_log_enabled = true;
    int m_walk_depth = 0;
    Dlist<SlowList*> m_retired;  // owned
};

}  // namespace Router
}  // namespace Corvane
