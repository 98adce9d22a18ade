// Router::SlowTable: the list route table, a plain list of prefix lists in creation order,
// one per prefix (network and mask). Every question scans all prefixes; a prefix list is
// created by the first route of its prefix and destroyed with its last.
#pragma once

#include "net/core/RouteTable.h"
#include "runtime/Dlist.h"

namespace Corvane {
namespace Router {

class SlowTable : public Table {
public:
    SlowTable() = default;
    // Destroys the lists and their routes.
    ~SlowTable() override;

    // The first matching prefix with a usable route over the interface answers.
    bool HasRouteVia(IpAddr address, const Interface* iface) override;
    // Among the matching prefixes with a usable route, the one whose mask is the largest
    // number (the earlier prefix on equal masks) gives its best route. A network with bits
    // outside its mask never matches.
    Route* Lookup(IpAddr address) override;
    Route* Find(const Route& probe) override;
    bool Add(Route* route) override;
    void Remove(const Route& probe) override;
    void ForEach(RouteVisitor visitor, void* user_data) override;
    void ForEachBest(RouteVisitor visitor, void* user_data) override;
    const char* TableKind() const override;

private:
    Dlist<SlowList*>::Node* FindList(IpAddr network, IpAddr mask) const;
    void Walk(RouteVisitor visitor, void* user_data, bool best_only);

    Dlist<SlowList*> m_lists;  // owned
};

}  // namespace Router
}  // namespace Corvane
