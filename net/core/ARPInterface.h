// ARP::Interface: how other components reach the LAN's address resolver (the ARP layer's
// cache) without depending on the layer itself.
//
// Lookup gives the 6-byte hardware address of a resolved entry for (VLAN id, address) and
// returns true; otherwise it returns false and leaves mac untouched — and for an address the
// cache did not know it creates an unresolved entry and has an ARP request sent.
// Add stores or refreshes a resolved entry with a fresh lifetime.
#pragma once

#include <cstdint>

#include "runtime/IpAddr.h"

namespace Corvane {
namespace ARP {

constexpr unsigned kMacLength = 6;

class Interface {
public:
    virtual ~Interface() = default;

    virtual bool Lookup(uint16_t vlan_id, IpAddr address, uint8_t mac[kMacLength]) = 0;
    virtual void Add(uint16_t vlan_id, IpAddr address, const uint8_t mac[kMacLength]) = 0;
};

}  // namespace ARP
}  // namespace Corvane
