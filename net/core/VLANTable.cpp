#include "net/core/VLANTable.h"

#include <cstdio>

#include "net/core/RouteTable.h"

namespace Corvane {
namespace Router {

VLANTable::VLANTable(TableFactory factory) : Group("router", 1), m_factory(factory) {}

VLANTable::~VLANTable()
{
    for (Table*& table : m_tables) {
        delete table;
        table = nullptr;
    }
}

Table* VLANTable::GetTable(uint16_t vlan_id) const
{
    return vlan_id < kSlots ? m_tables[vlan_id] : nullptr;
}

bool VLANTable::HasRouteVia(uint16_t vlan_id, IpAddr address, const Interface* iface)
{
    Table* table = GetTable(vlan_id);
    return table && table->HasRouteVia(address, iface);
}

Route* VLANTable::Lookup(uint16_t vlan_id, IpAddr address)
{
    Table* table = GetTable(vlan_id);
    return table ? table->Lookup(address) : nullptr;
}

Route* VLANTable::Find(uint16_t vlan_id, const Route& probe)
{
    Table* table = GetTable(vlan_id);
    return table ? table->Find(probe) : nullptr;
}

bool VLANTable::Add(uint16_t vlan_id, Route* route)
{
    if (vlan_id >= kSlots)
        return false;
    Table*& table = m_tables[vlan_id];
    if (!table) {
        table = m_factory ? m_factory() : nullptr;
        if (!table)
            return false;
        char name[16];
        snprintf(name, sizeof name, "vlan%u", static_cast<unsigned>(vlan_id));
        table->SetName(name);
        table->SetManager(this);
        table->Start(kAgeingPeriodMs);
    }
    return table->Add(route);
}

void VLANTable::Remove(uint16_t vlan_id, const Route& probe)
{
    if (Table* table = GetTable(vlan_id))
        table->Remove(probe);
}

void VLANTable::ForEach(uint16_t vlan_id, RouteVisitor visitor, void* user_data)
{
    if (Table* table = GetTable(vlan_id))
        table->ForEach(visitor, user_data);
}

void VLANTable::ForEachBest(uint16_t vlan_id, RouteVisitor visitor, void* user_data)
{
    if (Table* table = GetTable(vlan_id))
        table->ForEachBest(visitor, user_data);
}

}  // namespace Router
}  // namespace Corvane
