// Router::Route: one IP route of a route table: a prefix (network and mask), a gateway, the
// router interface it leads over, a metric of its own and, for routes a routing protocol
// learnt, an age that counts down once per ageing tick of the table that holds it.
//
// Two routes are the same route when network, mask and gateway are equal and both lead over
// the same interface object; metric, age, VLAN id and source play no part. A route is usable
// while its interface is up or forced and its age is 0 or more. Its cost is the interface's
// metric plus its own, saturating at 255.
//
// Router::RouteIdx is a prefix as a key: how a trie remembers a prefix until it can prune
// the prefix's node.
#pragma once

#include <cstdint>

#include "runtime/IpAddr.h"
#include "runtime/String.h"

namespace Corvane {
namespace Router {

class Interface;
class Route;

// The callback of the table walks: (route, user data). It may remove the route it is given.
using RouteVisitor = void (*)(Route* route, void* user_data);

class Route {
public:
    // VLAN 1, addresses 0.0.0.0, age 0, metric 1, not ageing, no source. A route stored in a
    // table has an interface; a probe may have none.
    explicit Route(Interface* iface = nullptr) : m_interface(iface) {}
    virtual ~Route() = default;

    Route(const Route&) = delete;
    Route& operator=(const Route&) = delete;

    void SetInterface(Interface* iface) { m_interface = iface; }
    Interface* GetInterface() const { return m_interface; }
    // Who installed the route; a copy is kept. Null until set.
    void SetSource(const char* source) { m_source = source ? string(source) : string(); }
    const char* GetSource() const { return m_source.IsNull() ? nullptr : m_source.Text(); }
    void SetVlanId(int32_t vlan_id) { m_vlan_id = vlan_id; }
    int32_t GetVlanId() const { return m_vlan_id; }
    void SetNetwork(IpAddr network) { m_network = network; }
    IpAddr GetNetwork() const { return m_network; }
    void SetMask(IpAddr mask) { m_mask = mask; }
    IpAddr GetMask() const { return m_mask; }
    void SetGateway(IpAddr gateway) { m_gateway = gateway; }
    IpAddr GetGateway() const { return m_gateway; }
    // The remaining life in ageing ticks; negative once it has run out.
    void SetAge(int32_t age) { m_age = age; }
    int32_t GetAge() const { return m_age; }
    void SetMetric(uint8_t metric) { m_metric = metric; }
    uint8_t GetMetric() const { return m_metric; }
    // An ageing route counts down and finally expires.
    void SetAgeing(bool ageing) { m_ageing = ageing; }
    bool IsAgeing() const { return m_ageing; }

    bool IsSameRoute(const Route& other) const;
    bool IsUsable() const;
    // Interface metric + route metric, 255 at most (the route metric alone without an
    // interface).
    unsigned GetCost() const;

private:
    Interface* m_interface;  // not owned
    string m_source;
    int32_t m_vlan_id = 1;
    IpAddr m_network;
    IpAddr m_mask;
    IpAddr m_gateway;
    int32_t m_age = 0;
    uint8_t m_metric = 1;
    bool m_ageing = false;
};

class RouteIdx {
public:
    RouteIdx(uint32_t network = 0, uint32_t mask = 0) : m_network(network), m_mask(mask) {}
    virtual ~RouteIdx() = default;

    uint32_t m_network;
    uint32_t m_mask;
};

}  // namespace Router
}  // namespace Corvane
