// What the NAT layer reads of its configuration, without depending on the readers:
// - NAT::Interface, the per-VLAN NAT settings (on or off, the idle and close lifetimes of a
//   translation session in milliseconds), for VLAN ids 0-4095;
// - NAT::Rule, one port-forwarding rule, and NAT::Rules, the ordered list of them.
// Config::NATInterface and Config::RuleList (net/ConfigReaders.h) implement the two.
//
// For a VLAN id or a position above 4095 setters return false and getters false, 0 or null.
#pragma once

#include <cstdint>

#include "runtime/IpAddr.h"

namespace Corvane {
namespace NAT {

class Interface {
public:
    virtual ~Interface() = default;

    virtual bool IsEnabled(uint16_t vlan_id) = 0;
    virtual bool SetEnabled(uint16_t vlan_id, bool enabled) = 0;
    virtual uint32_t GetCloseTimeout(uint16_t vlan_id) = 0;
    virtual bool SetCloseTimeout(uint16_t vlan_id, uint32_t ms) = 0;
    virtual uint32_t GetIdleTimeout(uint16_t vlan_id) = 0;
    virtual bool SetIdleTimeout(uint16_t vlan_id, uint32_t ms) = 0;
};

// One port-forwarding rule: traffic of the VLAN to a destination port from first to last
// (and of the protocol, 0 meaning any) goes to the inside host.
class Rule {
public:
    uint16_t GetVlanId() const { return m_vlan_id; }
    void SetVlanId(uint16_t vlan_id) { m_vlan_id = vlan_id; }
    uint16_t GetProtocol() const { return m_protocol; }
    void SetProtocol(uint16_t protocol) { m_protocol = protocol; }
    uint16_t GetFirstPort() const { return m_first_port; }
    void SetFirstPort(uint16_t port) { m_first_port = port; }
    uint16_t GetLastPort() const { return m_last_port; }
    void SetLastPort(uint16_t port) { m_last_port = port; }
    const IpAddr& GetDestination() const { return m_destination; }
    void SetDestination(IpAddr destination) { m_destination = destination; }

private:
    uint16_t m_vlan_id = 1;
    uint16_t m_protocol = 0;
    uint16_t m_first_port = 0;
    uint16_t m_last_port = 0;
    IpAddr m_destination;
};

class Rules {
public:
    virtual ~Rules() = default;

    // Rules at positions 0 to Count () - 1 are the valid ones.
    virtual uint16_t Count() = 0;
    // The stored rule (null above 4095).
    virtual const Rule* GetRule(uint16_t position) = 0;
    // Stores a copy.
    virtual bool SetRule(uint16_t position, const Rule& rule) = 0;
};

}  // namespace NAT
}  // namespace Corvane
