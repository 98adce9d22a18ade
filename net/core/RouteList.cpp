/*
 * Keeps the routes of one prefix in a list, new ones at the tail, and answers each query by
 * scanning from the head, so insertion order settles ties. Adding, finding and removing share one
 * test of sameness, Route::IsSameRoute, which keeps duplicates out and lets a removal stop at its
 * first match. Ownership passes in only when Add returns true.
 */
#include "net/core/RouteList.h"

namespace Corvane {
namespace Router {

SlowList::~SlowList()
{
    while (Dlist<Route*>::Node* node = m_routes.First()) {
        delete node->Value();
        m_routes.Remove(node);
    }
}

bool SlowList::HasRouteVia(IpAddr, const Interface* iface) const
{
    for (const Route* route : m_routes)
        if (route->GetInterface() == iface && route->IsUsable())
            return true;
    return false;
}

Route* SlowList::Best(IpAddr) const
{
    Route* best = nullptr;
    // The strict less-than keeps the earlier of equals: costs 5, 3, 3 give the second route.
    for (Route* route : m_routes)
        if (route->IsUsable() && (!best || route->GetCost() < best->GetCost()))
            best = route;
    return best;
}

Route* SlowList::Find(const Route& probe) const
{
    for (Route* route : m_routes)
        if (route->IsSameRoute(probe))
            return route;
    return nullptr;
}

bool SlowList::Add(Route* route)
{
    if (Find(*route))
        return false;
    // On a null from AddTail the caller still owns the route.
    return m_routes.AddTail(route) != nullptr;
}

bool SlowList::Remove(const Route& probe)
{
    for (Dlist<Route*>::Node* node = m_routes.First(); node; node = m_routes.Next(node)) {
        Route* route = node->Value();
        if (route->IsSameRoute(probe)) {
            m_routes.Remove(node);
            delete route;  // may be the probe itself: not looked at again
            return true;
        }
    }
    return false;
}

void SlowList::ForEach(RouteVisitor visitor, void* user_data)
{
    Dlist<Route*>::Node* node = m_routes.First();
    while (node) {
        Dlist<Route*>::Node* next = m_routes.Next(node);
        visitor(node->Value(), user_data);
        node = next;
    }
}

void SlowList::ForBest(RouteVisitor visitor, void* user_data)
{
    if (m_routes.IsEmpty())
        return;
    Route* best = Best(IpAddr());
    visitor(best ? best : m_routes.First()->Value(), user_data);
}

}  // namespace Router
}  // namespace Corvane
