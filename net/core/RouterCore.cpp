// Router::Core: routes added, refreshed, removed and looked up through the per-VLAN tables.
#include "net/core/RouterCore.h"

#include <cstring>
#include <vector>

#include "config/Options.h"
#include "net/core/FastTable.h"
#include "net/core/RouteLog.h"
#include "net/core/RouteTable.h"
#include "net/core/SlowTable.h"
#include "net/core/VLANTable.h"

namespace Corvane {
namespace Router {

const char kRouteFlagsStatic[] = "S";
const char kRouteFlagsAutomatic[] = "A";
const char kRouteFlagsRip[] = "D";
const char kRouteFlagsNoAdvertise[] = "M";

namespace {

bool g_tries = true;
bool g_log = false;

// A route that stands for the one asked about.
struct Probe : Route {
    // Fills in just the fields that identify a route; metric, age and flags play no part in the
    // match.
    Probe(uint16_t vlan_id, IpAddr network, IpAddr netmask, IpAddr gateway, Interface* iface)
        : Route(iface)
    {
        SetVlanId(vlan_id);
        SetNetwork(network);
        SetMask(netmask);
        SetGateway(gateway);
    }
};

bool IsDynamicFlags(const char* flags)
{
    // The whole text must match, so null, "D" and "M" all count as dynamic.
    return !flags ||
           (strcmp(flags, kRouteFlagsAutomatic) != 0 && strcmp(flags, kRouteFlagsStatic) != 0);
}

}  // namespace

void ApplyCoreOptions(const Group* group)
{
    const char* type = group ? group->GetValue("type") : nullptr;
    const char* log = group ? group->GetValue("log") : nullptr;
    // The comparison is case-sensitive: "Trie" selects prefix lists, just as any other text does.
    // Tables that already exist keep their kind.
    g_tries = !type || strcmp(type, "trie") == 0;
    g_log = log && strcmp(log, "enable") == 0;
}

Table* MakeTable()
{
    // The cast gives both branches of the conditional a common pointer type, Table*.
    Table* table = g_tries ? static_cast<Table*>(new FastTable()) : new SlowTable();
    // A table is constructed with its log enabled, so the setting has to be applied even when it
    // is off.
    table->SetLogEnabled(g_log);
    return table;
}

bool NewTablesAreTries()
{
    return g_tries;
}
bool NewTablesLog()
{
    return g_log;
}

Core::Core(VLANTable* tables) : m_tables(tables) {}

void Core::OnInterfaceChange(Interface* iface)
{
    if (m_handler)
        m_handler->OnInterfaceChange(iface);
}

void Core::ForEachRoute(uint16_t vlan_id, RouteVisitor callback, void* user_data)
{
    m_tables->ForEach(vlan_id, callback, user_data);
}

void Core::ForEachBestRoute(uint16_t vlan_id, RouteVisitor callback, void* user_data)
{
    m_tables->ForEachBest(vlan_id, callback, user_data);
}

bool Core::AddRoute(uint16_t vlan_id, IpAddr network, IpAddr netmask, IpAddr gateway,
                    Interface* iface, uint8_t metric, int32_t ttl, const char* flags)
{
    // Searching with a probe on the stack means that a refresh allocates no route.
    Probe probe(vlan_id, network, netmask, gateway, iface);
    Route* route = m_tables->Find(vlan_id, probe);
    bool added = false;
    if (!route) {
        route = new Route(iface);
        route->SetVlanId(vlan_id);
        route->SetNetwork(network);
        route->SetMask(netmask);
        route->SetGateway(gateway);
        route->SetMetric(metric);
        // The identifying fields are set before this call because the table files and compares the
        // route by them. A refused route still belongs to this method, hence the delete.
        if (!m_tables->Add(vlan_id, route)) {
            delete route;
            return false;
        }
        added = true;
    }
    // From here new and stored routes are treated alike: a repeated announcement restarts the age
    // at ttl, and its flags can turn a static route into an ageing one or back.
    route->SetMetric(metric);
    route->SetAge(ttl);
    route->SetSource(flags);
    route->SetAgeing(IsDynamicFlags(flags));
    if (added) {
        // Logging waits until now because the reason depends on the ageing flag set just above:
        // flags "D" log as "RIP", "S" as "Config".
        Table* table = m_tables->GetTable(vlan_id);
        if (table)
            table->LogEvent(route, true, route->IsAgeing() ? Log::kRip : Log::kConfig);
    }
    return true;
}

void Core::RemoveRoute(uint16_t vlan_id, IpAddr network, IpAddr netmask, IpAddr gateway,
                       Interface* iface)
{
    Table* table = m_tables->GetTable(vlan_id);
    if (!table)
        return;
    Probe probe(vlan_id, network, netmask, gateway, iface);
    Route* route = table->Find(probe);
    if (!route)
        return;  // nothing removed, nothing logged
    // The event is logged first, since the record is filled from the route and Remove destroys it.
    table->LogEvent(route, false, Log::kConfig);
    table->Remove(probe);
}

Route* Core::FindRoute(uint16_t vlan_id, IpAddr network, IpAddr netmask, IpAddr gateway,
                       Interface* iface)
{
    Probe probe(vlan_id, network, netmask, gateway, iface);
    return m_tables->Find(vlan_id, probe);
}

Interface* Core::Lookup(uint16_t vlan_id, IpAddr destination, uint32_t* next_hop)
{
    Route* route = m_tables->Lookup(vlan_id, destination);
    // No route leaves *next_hop unwritten, so callers must test the returned interface before
    // reading it.
    if (!route)
        return nullptr;
    if (next_hop) {
        IpAddr gateway = route->GetGateway();
        *next_hop = gateway == kIpAddrAny ? destination.Value() : gateway.Value();
    }
    return route->GetInterface();
}

bool Core::VerifySource(uint16_t vlan_id, IpAddr source, const Interface* iface)
{
    return m_tables->HasRouteVia(vlan_id, source, iface);
}

void Core::RemoveInterfaceRoutes(uint16_t vlan_id, Interface* iface)
{
    Table* table = m_tables->GetTable(vlan_id);
    if (!table)
        return;
    // The visitor is a plain function pointer, so the lambda can capture nothing and gets both
    // values through user_data. The struct lives on this stack frame, which is enough because the
    // walk ends before the method returns.
    struct Walk {
        Interface* iface;
        Table* table;
    } walk{iface, table};
    // The walk takes its next step before the callback, so the route may go at once.
    m_tables->ForEach(
        vlan_id,
        [](Route* route, void* user_data) {
            Walk* w = static_cast<Walk*>(user_data);
            // Interfaces are compared by object, not by name.
            if (route->GetInterface() != w->iface)
                return;
            w->table->LogEvent(route, false, Log::kConfig);
            Route probe(route->GetInterface());
            probe.SetNetwork(route->GetNetwork());
            probe.SetMask(route->GetMask());
            probe.SetGateway(route->GetGateway());
            w->table->Remove(probe);
        },
        &walk);
}

}  // namespace Router
}  // namespace Corvane
