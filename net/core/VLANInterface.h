// VLAN::Interface: the per-VLAN address table that a stack column hands to its layers (own
// address, netmask and gateway for each VLAN id 0-4095). The configuration readers fill it
// in (Config::VLANInterface); DHCP, ARP and the VLAN layer only read or set entries through
// this face.
//
// An implementation answers 0.0.0.0 for a VLAN id it holds nothing for; a setter returns
// false for a VLAN id outside 0-4095 and changes nothing then.
#pragma once

#include <cstdint>

#include "runtime/IpAddr.h"

namespace Corvane {
namespace VLAN {

constexpr uint16_t kMaxVlanId = 4095;

class Interface {
public:
    virtual ~Interface() = default;

    virtual IpAddr GetAddress(uint16_t vlan_id) = 0;
    virtual bool SetAddress(uint16_t vlan_id, IpAddr address) = 0;
    virtual IpAddr GetNetmask(uint16_t vlan_id) = 0;
    virtual bool SetNetmask(uint16_t vlan_id, IpAddr netmask) = 0;
    virtual IpAddr GetGateway(uint16_t vlan_id) = 0;
    virtual bool SetGateway(uint16_t vlan_id, IpAddr gateway) = 0;
};

}  // namespace VLAN
}  // namespace Corvane
