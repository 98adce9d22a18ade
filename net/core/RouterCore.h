// Router::Core: the front end of the unit's IPv4 route tables. It holds no table itself: the
// per-VLAN table set (Router::VLANTable) is given at construction and stays its owner's.
// Stack managers, RIP and the operator add and remove routes through it; every routed packet
// asks it which interface and next hop serve a destination (Lookup) and whether a source is
// reachable back over the receiving interface (VerifySource).
//
// A route's flags text says who made it: "S" static (configuration and console), "A"
// automatic (the unit's own address and connected subnet), "D" learned by RIP; routes flagged
// "M" are never advertised. Routes other than "A" and "S" are dynamic and age in their table.
// Two routes are the same route when VLAN, network, mask, gateway and interface agree.
//
// The core is also the Router::Interface::Handler of the interface RIP serves: a change of its
// up flag or metric is passed on to the handler set with SetHandler (the RIP layer).
//
// Process-wide table settings (the CORE option group): the kind of every table made from then
// on (a trie unless "type" says otherwise) and whether its change log starts on.
//
// Lookup and VerifySource take no lock, allocate nothing and copy no route. Event-loop thread
// only.
#pragma once

#include <cstdint>

#include "net/core/Route.h"
#include "net/core/RouterInterface.h"
#include "runtime/IpAddr.h"

namespace Corvane {

class Group;

namespace Router {

class Table;
class VLANTable;

// The flags texts of routes.
extern const char kRouteFlagsStatic[];       // "S"
extern const char kRouteFlagsAutomatic[];    // "A"
extern const char kRouteFlagsRip[];          // "D"
extern const char kRouteFlagsNoAdvertise[];  // "M"

// The CORE group: "type" "trie" (the default) or anything else for prefix lists; "log"
// "enable" turns the log of new tables on. Absent keys restore the defaults. A null group
// restores both.
void ApplyCoreOptions(const Corvane::Group* group);
// A new table of the current kind with the current log setting: the VLANTable factory.
Table* MakeTable();
bool NewTablesAreTries();
bool NewTablesLog();

class Core : public Interface::Handler {
public:
    explicit Core(VLANTable* tables);
    ~Core() override = default;

    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Passes the change to the handler, when one is set.
    void OnInterfaceChange(Interface* iface) override;
    // Calls callback (route, user data) for every route of the VLAN; nothing for a VLAN
    // without a table or above 4095.
    virtual void ForEachRoute(uint16_t vlan_id, RouteVisitor callback, void* user_data);
    // Once per prefix with its preferred route: the usable route of lowest cost (the earlier
    // on a tie), or the prefix's first route when none is usable.
    virtual void ForEachBestRoute(uint16_t vlan_id, RouteVisitor callback, void* user_data);

    void SetHandler(Interface::Handler* handler) { m_handler = handler; }
    Interface::Handler* GetHandler() const { return m_handler; }
    VLANTable* GetTables() const { return m_tables; }

    // Adds the route, or refreshes the same route: metric, TTL and flags are set on either;
    // the route is dynamic unless flags is "A" or "S". Only a new route is logged (reason
    // "RIP" for a dynamic route, else "Config"). False when the table refuses it.
    bool AddRoute(uint16_t vlan_id, IpAddr network, IpAddr netmask, IpAddr gateway,
                  Interface* iface, uint8_t metric, int32_t ttl, const char* flags);
    // Removes the same route, logged as a "Config" removal; nothing when there is none.
    void RemoveRoute(uint16_t vlan_id, IpAddr network, IpAddr netmask, IpAddr gateway,
                     Interface* iface);
    Route* FindRoute(uint16_t vlan_id, IpAddr network, IpAddr netmask, IpAddr gateway,
                     Interface* iface);
    // The interface of the chosen route, or null (next_hop untouched). With a route and a
    // next_hop, *next_hop is the destination itself for a gateway of 0.0.0.0, else the
    // gateway (first octet in the most significant byte).
    Interface* Lookup(uint16_t vlan_id, IpAddr destination, uint32_t* next_hop);
    // Whether some prefix holding the source has a usable route leaving by iface.
    bool VerifySource(uint16_t vlan_id, IpAddr source, const Interface* iface);
    // Removes (logged, reason "Config") every route of the VLAN that leaves by iface.
    void RemoveInterfaceRoutes(uint16_t vlan_id, Interface* iface);

private:
    VLANTable* m_tables;  // not owned
    Interface::Handler* m_handler = nullptr;
};

}  // namespace Router
}  // namespace Corvane
