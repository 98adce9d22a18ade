// Router::Group: a multicast group on a VLAN, the key of the IGMP layer's group records (the
// base of its group timers).
#pragma once

#include <cstdint>

#include "runtime/IpAddr.h"

namespace Corvane {
namespace Router {

class Group {
public:
    // The address as a 32-bit number whose most significant byte is the first octet.
    Group(int32_t vlan_id, uint32_t address) : m_vlan_id(vlan_id), m_group(address) {}
    virtual ~Group() = default;

    int32_t m_vlan_id;
    IpAddr m_group;
};

}  // namespace Router
}  // namespace Corvane
