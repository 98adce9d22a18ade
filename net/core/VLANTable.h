// Router::VLANTable: the route tables of the VLANs, one slot per VLAN id 0 to 4095, through
// which the router core reaches every route. A VLAN's table is made by the owner's factory
// when the VLAN gets its first route and stays until the VLANTable goes, also when its last
// route has gone.
//
// The VLANTable is the timer group ("router") of the tables' ageing timers: each new table
// is named "vlan<id>", joins the group and ticks every 1000 ms. The owner makes the group a
// child of its own timer manager so that the timers fire.
//
// VLAN ids are 16-bit; an id above 4095 has no table: questions about it answer false or
// null and Add refuses it.
#pragma once

#include <cstdint>

#include "net/core/Route.h"
#include "runtime/Timer.h"

namespace Corvane {
namespace Router {

class Table;

class VLANTable : public Timer::Group {
public:
    static constexpr int kSlots = 4096;
    static constexpr uint32_t kAgeingPeriodMs = 1000;
    // Makes a new, empty route table (or null).
    using TableFactory = Table* (*)();

    explicit VLANTable(TableFactory factory);
    // Destroys every table (with its routes and log), then the timer group.
    ~VLANTable() override;

    Table* GetTable(uint16_t vlan_id) const;

    // The timer manager's own Remove (timer) and ForEach (timers) stay in reach.
    using Timer::Manager::ForEach;
    using Timer::Manager::Remove;

    virtual bool HasRouteVia(uint16_t vlan_id, IpAddr address, const Interface* iface);
    virtual Route* Lookup(uint16_t vlan_id, IpAddr address);
    virtual Route* Find(uint16_t vlan_id, const Route& probe);
    // Into the VLAN's table, made first when the VLAN has none. False for an id above 4095,
    // when the factory gives no table, or when the table refuses the route (which then
    // stays the caller's).
    virtual bool Add(uint16_t vlan_id, Route* route);
    virtual void Remove(uint16_t vlan_id, const Route& probe);
    virtual void ForEach(uint16_t vlan_id, RouteVisitor visitor, void* user_data);
    virtual void ForEachBest(uint16_t vlan_id, RouteVisitor visitor, void* user_data);

private:
    TableFactory m_factory;
    Table* m_tables[kSlots] = {};  // owned
};

}  // namespace Router
}  // namespace Corvane
