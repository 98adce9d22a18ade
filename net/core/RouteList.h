// Router::SlowList: the routes of one prefix (network and mask), in insertion order, owned:
// destroying the list destroys its routes. Every operation is a linear scan. The list table
// keeps one per prefix; the trie's are of the subclass Router::FastList.
//
// The best route of a list is its usable route of least cost, the earlier inserted on equal
// cost. The walks take the next route before calling back, so the callback may remove (and
// destroy) the route it was given.
#pragma once

#include <cstdint>

#include "net/core/Route.h"
#include "runtime/Dlist.h"
#include "runtime/IpAddr.h"

namespace Corvane {
namespace Router {

class SlowList {
public:
    SlowList(IpAddr network, IpAddr mask) : m_network(network), m_mask(mask) {}
    // Destroys the routes.
    virtual ~SlowList();

    SlowList(const SlowList&) = delete;
    SlowList& operator=(const SlowList&) = delete;

    // Whether a usable route leads over that very interface object.
    virtual bool HasRouteVia(IpAddr address, const Interface* iface) const;
    // The best route, or null when none is usable. The address is not examined.
    virtual Route* Best(IpAddr address) const;
    // The first stored route that is the same route as the probe, or null.
    virtual Route* Find(const Route& probe) const;
    // Appends the route and takes it; false (nothing stored) when the same route is stored.
    virtual bool Add(Route* route);
    // Destroys the stored route that is the same route as the probe (which may be that
    // route itself); false when there is none.
    virtual bool Remove(const Route& probe);
    virtual void ForEach(RouteVisitor visitor, void* user_data);
    // Calls back once with the best route, or with the first route when none is usable;
    // not at all for an empty list.
    virtual void ForBest(RouteVisitor visitor, void* user_data);

    IpAddr GetNetwork() const { return m_network; }
    IpAddr GetMask() const { return m_mask; }
    // The address AND the mask equals the network.
    bool Matches(IpAddr address) const
    {
        return (address.Value() & m_mask.Value()) == m_network.Value();
    }
    bool HasPrefix(IpAddr network, IpAddr mask) const
    {
        return m_network == network && m_mask == mask;
    }
    int Count() const { return m_routes.Count(); }
    bool IsEmpty() const { return m_routes.IsEmpty(); }

private:
    Dlist<Route*> m_routes;  // owned
    IpAddr m_network;
    IpAddr m_mask;
};

// A prefix list of the trie.
class FastList : public SlowList {
public:
    using SlowList::SlowList;
};

}  // namespace Router
}  // namespace Corvane
