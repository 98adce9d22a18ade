#include "net/ConfigReaders.h"

#include <cstring>

#include "config/Options.h"
#include "runtime/Dlist.h"
#include "runtime/String.h"

namespace Corvane {
namespace Config {

namespace {

const IpAddr kNoAddress;

// A value that must be there and read whole: false when it is absent or malformed.
bool RequiredAddress(const Group* group, const char* key, IpAddr* out)
{
    return ParseAddress(out, group->GetValue(key));
}

bool RequiredUnsigned(const Group* group, const char* key, uint32_t* out)
{
    return ParseUnsigned(out, group->GetValue(key));
}

}  // namespace

// ---- NATInterface ----

bool NATInterface::IsEnabled(uint16_t vlan_id)
{
    return m_table.Read(vlan_id, &Entry::enabled);
}

bool NATInterface::SetEnabled(uint16_t vlan_id, bool enabled)
{
    return m_table.Write(vlan_id, &Entry::enabled, enabled);
}

uint32_t NATInterface::GetCloseTimeout(uint16_t vlan_id)
{
    return m_table.Read(vlan_id, &Entry::close_timeout);
}

bool NATInterface::SetCloseTimeout(uint16_t vlan_id, uint32_t ms)
{
    return m_table.Write(vlan_id, &Entry::close_timeout, ms);
}

uint32_t NATInterface::GetIdleTimeout(uint16_t vlan_id)
{
    return m_table.Read(vlan_id, &Entry::idle_timeout);
}

bool NATInterface::SetIdleTimeout(uint16_t vlan_id, uint32_t ms)
{
    return m_table.Write(vlan_id, &Entry::idle_timeout, ms);
}

bool NATInterface::ParseEntry(uint16_t vlan_id, const Group* group)
{
    bool result = true;

    const char* enabled_text = group->GetValue("nat_enabled");
    if (!enabled_text) {
        SetEnabled(vlan_id, false);
    } else {
        bool enabled = false;
        result = ParseBool(&enabled, enabled_text);
        if (result)
            SetEnabled(vlan_id, enabled);
    }

    struct Timeout {
        const char* key;
        uint32_t fallback;
        bool (NATInterface::*set)(uint16_t, uint32_t);
    };
    const Timeout timeouts[] = {
        {"nat_idle_timeout", kDefaultIdleTimeoutMs, &NATInterface::SetIdleTimeout},
        {"nat_close_timeout", kDefaultCloseTimeoutMs, &NATInterface::SetCloseTimeout},
    };
    for (const Timeout& timeout : timeouts) {
        const char* text = group->GetValue(timeout.key);
        if (!text) {
            (this->*timeout.set)(vlan_id, timeout.fallback);
            continue;
        }
        uint32_t ms = 0;
        result = ParseUnsigned(&ms, text);
        if (result)
            (this->*timeout.set)(vlan_id, ms);
    }
    return result;
}

// ---- VLANInterface ----

IpAddr VLANInterface::GetAddress(uint16_t vlan_id)
{
    return m_table.Read(vlan_id, &Entry::address);
}

bool VLANInterface::SetAddress(uint16_t vlan_id, IpAddr address)
{
    return m_table.Write(vlan_id, &Entry::address, address);
}

IpAddr VLANInterface::GetNetmask(uint16_t vlan_id)
{
    return m_table.Read(vlan_id, &Entry::netmask);
}

bool VLANInterface::SetNetmask(uint16_t vlan_id, IpAddr netmask)
{
    return m_table.Write(vlan_id, &Entry::netmask, netmask);
}

IpAddr VLANInterface::GetGateway(uint16_t vlan_id)
{
    return m_table.Read(vlan_id, &Entry::gateway);
}

bool VLANInterface::SetGateway(uint16_t vlan_id, IpAddr gateway)
{
    return m_table.Write(vlan_id, &Entry::gateway, gateway);
}

bool VLANInterface::ParseEntry(uint16_t vlan_id, const Group* group)
{
    struct Field {
        const char* key;
        bool (VLANInterface::*set)(uint16_t, IpAddr);
    };
    const Field fields[] = {
        {"address", &VLANInterface::SetAddress},
        {"netmask", &VLANInterface::SetNetmask},
        {"gateway", &VLANInterface::SetGateway},
    };
    bool result = true;
    for (const Field& field : fields) {
        const char* text = group->GetValue(field.key);
        if (!text)
            continue;
        IpAddr value;
        result = ParseAddress(&value, text);
        if (result)
            (this->*field.set)(vlan_id, value);
    }
    return result;
}

// ---- RIPInterface ----

bool RIPInterface::IsEnabled(uint16_t vlan_id)
{
    Entry* entry = m_table.Get(vlan_id);
    return entry && entry->rip_enabled && !entry->nat_enabled;
}

bool RIPInterface::SetEnabled(uint16_t vlan_id, bool enabled)
{
    return m_table.Write(vlan_id, &Entry::rip_enabled, enabled);
}

bool RIPInterface::ParseEntry(uint16_t vlan_id, const Group* group)
{
    const char* rip_text = group->GetValue("rip_enabled");
    if (!rip_text)
        return true;
    bool rip = false;
    if (!ParseBool(&rip, rip_text))
        return false;
    Entry* entry = m_table.Get(vlan_id);
    if (!entry)
        return false;
    entry->rip_enabled = rip;

    const char* nat_text = group->GetValue("nat_enabled");
    if (!nat_text)
        return true;
    bool nat = false;
    if (!ParseBool(&nat, nat_text))
        return false;
    entry->nat_enabled = nat;
    return true;
}

// ---- VLANList ----

VLANList::VLANList()
{
    m_table.Get(0)->vlan_id = 1;
}

void VLANList::Clear()
{
    m_count = 1;
}

uint16_t VLANList::Count()
{
    return m_count;
}

uint16_t VLANList::GetVlan(uint16_t position)
{
    return m_table.Read(position, &Entry::vlan_id);
}

bool VLANList::SetVlan(uint16_t position, uint16_t vlan_id)
{
    return m_table.Write(position, &Entry::vlan_id, vlan_id);
}

bool VLANList::AddVlan(uint16_t vlan_id)
{
    for (uint16_t position = 0; position < m_count; ++position) {
        if (GetVlan(position) == vlan_id)
            return true;
    }
    if (!SetVlan(m_count, vlan_id))
        return false;
    ++m_count;
    return true;
}

bool VLANList::ParseEntry(uint16_t index, const Group*)
{
    if (m_count >= kTableSize)
        return false;
    if (index == 1)
        return true;
    return AddVlan(index);
}

// ---- StaticMcastAddr ----

void StaticMcastAddr::Clear()
{
    m_count = 0;
}

uint16_t StaticMcastAddr::Count()
{
    return m_count;
}

uint16_t StaticMcastAddr::GetIndex(uint16_t position)
{
    return m_table.Read(position, &Entry::index);
}

bool StaticMcastAddr::SetIndex(uint16_t position, uint16_t index)
{
    return m_table.Write(position, &Entry::index, index);
}

IpAddr StaticMcastAddr::GetAddress(uint16_t position)
{
    return m_table.Read(position, &Entry::address);
}

bool StaticMcastAddr::SetAddress(uint16_t position, IpAddr address)
{
    return m_table.Write(position, &Entry::address, address);
}

bool StaticMcastAddr::ParseEntry(uint16_t index, const Group* group)
{
    Dlist<Key*> keys;
    group->GetKeys(keys);
    for (Key* key : keys) {
        if (!StrPrefixNoCase("group", key->GetName()))
            continue;
        if (m_count >= kTableSize)
            return false;
        if (!SetIndex(m_count, index))
            return false;
        const char* text = key->GetValue();
        IpAddr address;
        if (!ParseAddress(&address, text ? text : ""))
            return false;
        SetAddress(m_count, address);
        ++m_count;
    }
    return true;
}

// ---- RouteList ----

void RouteList::Clear()
{
    m_count = 0;
}

uint16_t RouteList::Count()
{
    return m_count;
}

uint16_t RouteList::GetIndex(uint16_t position)
{
    return m_table.Read(position, &Entry::index);
}

bool RouteList::SetIndex(uint16_t position, uint16_t index)
{
    return m_table.Write(position, &Entry::index, index);
}

const char* RouteList::GetInterface(uint16_t position)
{
    Entry* entry = m_table.Get(position);
    return entry ? entry->interface : nullptr;
}

bool RouteList::SetInterface(uint16_t position, const char* name)
{
    Entry* entry = m_table.Get(position);
    if (!entry || !name)
        return false;
    strncpy(entry->interface, name, kInterfaceLength);
    entry->interface[kInterfaceLength] = '\0';
    return true;
}

const IpAddr& RouteList::GetNetwork(uint16_t position)
{
    Entry* entry = m_table.Get(position);
    return entry ? entry->network : kNoAddress;
}

bool RouteList::SetNetwork(uint16_t position, IpAddr network)
{
    return m_table.Write(position, &Entry::network, network);
}

const IpAddr& RouteList::GetNetmask(uint16_t position)
{
    Entry* entry = m_table.Get(position);
    return entry ? entry->netmask : kNoAddress;
}

bool RouteList::SetNetmask(uint16_t position, IpAddr netmask)
{
    return m_table.Write(position, &Entry::netmask, netmask);
}

const IpAddr& RouteList::GetGateway(uint16_t position)
{
    Entry* entry = m_table.Get(position);
    return entry ? entry->gateway : kNoAddress;
}

bool RouteList::SetGateway(uint16_t position, IpAddr gateway)
{
    return m_table.Write(position, &Entry::gateway, gateway);
}

uint8_t RouteList::GetMetric(uint16_t position)
{
    return m_table.Read(position, &Entry::metric);
}

bool RouteList::SetMetric(uint16_t position, uint8_t metric)
{
    return m_table.Write(position, &Entry::metric, metric);
}

bool RouteList::ParseEntry(uint16_t index, const Group* group)
{
    const uint16_t at = m_count;
    if (at >= kTableSize)
        return false;
    SetIndex(at, index);
    const char* interface = group->GetValue("interface");
    if (!interface)
        return false;
    SetInterface(at, interface);

    struct Field {
        const char* key;
        bool (RouteList::*set)(uint16_t, IpAddr);
    };
    const Field fields[] = {
        {"network", &RouteList::SetNetwork},
        {"netmask", &RouteList::SetNetmask},
        {"gateway", &RouteList::SetGateway},
    };
    for (const Field& field : fields) {
        IpAddr value;
        if (!RequiredAddress(group, field.key, &value))
            return false;
        (this->*field.set)(at, value);
    }

    uint32_t metric = 0;
    if (!RequiredUnsigned(group, "metric", &metric) || metric > UINT8_MAX)
        return false;
    SetMetric(at, static_cast<uint8_t>(metric));
    ++m_count;
    return true;
}

// ---- RuleList ----

uint16_t RuleList::Count()
{
    return m_count;
}

const NAT::Rule* RuleList::GetRule(uint16_t position)
{
    return m_table.Get(position);
}

bool RuleList::SetRule(uint16_t position, const NAT::Rule& rule)
{
    NAT::Rule* stored = m_table.Get(position);
    if (!stored)
        return false;
    *stored = rule;
    return true;
}

void RuleList::Clear()
{
    m_count = 0;
}

bool RuleList::ParseEntry(uint16_t index, const Group* group)
{
    if (m_count >= kTableSize)
        return false;
    NAT::Rule rule;
    rule.SetVlanId(index);

    uint32_t protocol = 0;
    if (!RequiredUnsigned(group, "protocol", &protocol) || protocol > UINT16_MAX)
        return false;
    rule.SetProtocol(static_cast<uint16_t>(protocol));

    IpAddr destination;
    if (!RequiredAddress(group, "address", &destination))
        return false;
    rule.SetDestination(destination);

    uint32_t first = 0;
    uint32_t last = 0;
    if (!ParseRange(&first, &last, group->GetValue("port_range")))
        return false;
    if (last > UINT16_MAX || last < first)
        return false;
    rule.SetFirstPort(static_cast<uint16_t>(first));
    rule.SetLastPort(static_cast<uint16_t>(last));

    if (!SetRule(m_count, rule))
        return false;
    ++m_count;
    return true;
}

}  // namespace Config
}  // namespace Corvane
