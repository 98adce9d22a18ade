#include "net/core/SlowTable.h"

#include <new>

#include "net/core/RouteList.h"

namespace Corvane {
namespace Router {

SlowTable::~SlowTable()
{
    while (Dlist<SlowList*>::Node* node = m_lists.First()) {
        delete node->Value();
        m_lists.Remove(node);
    }
}

Dlist<SlowList*>::Node* SlowTable::FindList(IpAddr network, IpAddr mask) const
{
    for (Dlist<SlowList*>::Node* node = m_lists.First(); node; node = m_lists.Next(node))
        if (node->Value()->HasPrefix(network, mask))
            return node;
    return nullptr;
}

bool SlowTable::HasRouteVia(IpAddr address, const Interface* iface)
{
    for (const SlowList* list : m_lists)
        if (list->Matches(address) && list->HasRouteVia(address, iface))
            return true;
    return false;
}

Route* SlowTable::Lookup(IpAddr address)
{
    Route* best = nullptr;
    uint32_t best_mask = 0;
    for (const SlowList* list : m_lists) {
        if (!list->Matches(address))
            continue;
        uint32_t mask = list->GetMask().Value();
        if (best && mask <= best_mask)
            continue;
        if (Route* route = list->Best(address)) {
            best = route;
            best_mask = mask;
        }
    }
    return best;
}

Route* SlowTable::Find(const Route& probe)
{
    Dlist<SlowList*>::Node* node = FindList(probe.GetNetwork(), probe.GetMask());
    return node ? node->Value()->Find(probe) : nullptr;
}

bool SlowTable::Add(Route* route)
{
    Dlist<SlowList*>::Node* node = FindList(route->GetNetwork(), route->GetMask());
    if (node)
        return node->Value()->Add(route);
    SlowList* list = new (std::nothrow) SlowList(route->GetNetwork(), route->GetMask());
    if (!list)
        return false;
    node = m_lists.AddTail(list);
    if (node && list->Add(route))
        return true;
    m_lists.Remove(node);
    delete list;
    return false;
}

void SlowTable::Remove(const Route& probe)
{
    Dlist<SlowList*>::Node* node = FindList(probe.GetNetwork(), probe.GetMask());
    if (!node)
        return;
    SlowList* list = node->Value();
    // The probe may be the stored route: it is not looked at after this.
    if (list->Remove(probe) && list->IsEmpty()) {
        m_lists.Remove(node);
        RetireList(list);
    }
}

void SlowTable::Walk(RouteVisitor visitor, void* user_data, bool best_only)
{
    BeginWalk();
    Dlist<SlowList*>::Node* node = m_lists.First();
    while (node) {
        Dlist<SlowList*>::Node* next = m_lists.Next(node);
        if (best_only)
            node->Value()->ForBest(visitor, user_data);
        else
            node->Value()->ForEach(visitor, user_data);
        node = next;
    }
    EndWalk();
}

void SlowTable::ForEach(RouteVisitor visitor, void* user_data)
{
    Walk(visitor, user_data, false);
}

void SlowTable::ForEachBest(RouteVisitor visitor, void* user_data)
{
    Walk(visitor, user_data, true);
}

const char* SlowTable::TableKind() const
{
    return "SlowTable";
}

}  // namespace Router
}  // namespace Corvane
