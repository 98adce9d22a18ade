// Router::Interface: a named interface between which the router forwards, with a metric, an
// up flag and a forced flag, kept in one process-wide registry where other components find
// it by name. A route table reads the interface of each route to decide whether the route is
// usable (up, or forced) and what it costs (route metric + interface metric).
//
// Every interface joins the registry at its end when it is constructed and leaves it when it
// is destroyed; the registry is a circular list through the interfaces themselves, anchored
// in a static interface with an empty name that is never found nor visited.
//
// One handler may be told when the metric or the up flag changes; it is called synchronously
// from SetMetric and SetUp, and only when the value really changed.
//
// Main event-loop thread only; nothing is locked.
#pragma once

#include <cstdint>

#include "runtime/String.h"

namespace Corvane {
namespace Router {

class Interface {
public:
    // Told of the interfaces whose metric or up flag has just changed.
    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void OnInterfaceChange(Interface* iface) = 0;
    };

    // Called by ForEach for every registered interface.
    using Visitor = void (*)(Interface* iface, void* user_data);

    // Copies the name, stores the metric, clears up, forced and handler, and appends the
    // interface to the registry.
    Interface(const char* name, uint8_t metric);
    // Leaves the registry.
    virtual ~Interface();

    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;

    // Keeps a copy of the new name (a null name reads as "").
    void SetName(const char* name);
    const char* GetName() const { return m_name.Text(); }

    // Store the value and tell the handler, when there is one and the value differs; an
    // equal value changes nothing and tells nobody.
    void SetMetric(uint8_t metric);
    void SetUp(bool up);
    // Stores the flag; the handler is not told.
    void SetForced(bool forced) { m_forced = forced; }

    uint8_t GetMetric() const { return m_metric; }
    bool IsUp() const { return m_up; }
    bool IsForced() const { return m_forced; }

    void SetHandler(Handler* handler) { m_handler = handler; }
    Handler* GetHandler() const { return m_handler; }

    // The first interface in registry order whose whole name equals name without regard to
    // case, or null (also for a null name).
    static Interface* Find(const char* name);
    // Calls visitor (interface, user_data) for every registered interface in registry
    // order. The visitor may destroy the interface it is given.
    static void ForEach(Visitor visitor, void* user_data);

private:
    struct AnchorTag {};
    // The registry's anchor: empty name, metric 1, linked to itself.
    explicit Interface(AnchorTag);
    static Interface& Anchor();
    void Notify();

    string m_name;
    uint8_t m_metric;
    bool m_up;
    bool m_forced;
    Handler* m_handler;
    Interface* m_prev;  // registry links
    Interface* m_next;
};

}  // namespace Router
}  // namespace Corvane
