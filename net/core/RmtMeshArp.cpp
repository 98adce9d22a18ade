// The remote mesh ARP table: lookups, flushing and ageing.
#include "net/core/RmtMeshArp.h"

#include <limits>

namespace Corvane {

namespace {

RmtMeshArp* s_instance = nullptr;

}  // namespace

RmtMeshArp::RmtMeshArp(Owner* owner)
    : Periodic("mesh-arp"), m_owner(owner), m_period(kDefaultPeriod)
{
    if (!s_instance)
        s_instance = this;
}

RmtMeshArp::~RmtMeshArp()
{
    if (s_instance == this)
        s_instance = nullptr;
}

RmtMeshArp* RmtMeshArp::Instance()
{
    return s_instance;
}

void RmtMeshArp::RemoveEntry(Dlist<RmtMeshArpEntry>::Node* node)
{
    const uint16_t hdlc = node->Value().m_hdlc_address;
    m_entries.Remove(node);
    if (m_owner)
        m_owner->Hook23(hdlc);
}

void RmtMeshArp::OnTimeout(uint32_t)
{
    for (auto* node = m_entries.First(); node;) {
        auto* next = m_entries.Next(node);
        // A TTL below 0 cannot count down to 0; it is taken as spent.
        if (node->Value().m_ttl > 0)
            --node->Value().m_ttl;
        else
            RemoveEntry(node);
        node = next;
    }
}

void RmtMeshArp::Flush()
{
    while (auto* node = m_entries.First())
        RemoveEntry(node);
}

bool RmtMeshArp::Reload(uint32_t period_s, bool start)
{
    Flush();
    if (period_s != 0)
        m_period = period_s;
    if (IsActive())
        Deactivate();
    if (start) {
        const uint32_t max_s = std::numeric_limits<uint32_t>::max() / 1000u;
        Start(m_period > max_s ? std::numeric_limits<uint32_t>::max() : m_period * 1000u);
    }
    return true;
}

bool RmtMeshArp::Add(const RmtMeshArpEntry& entry)
{
    return m_entries.AddTail(entry) != nullptr;
}

const RmtMeshArp::RmtMeshArpEntry* RmtMeshArp::Find(uint16_t vlan_id, IpAddr address) const
{
    for (const RmtMeshArpEntry& entry : m_entries)
        if (entry.m_vlan_id == vlan_id && entry.m_ip_address == address)
            return &entry;
    return nullptr;
}

uint16_t RmtMeshArp::FindHdlc(uint16_t vlan_id, IpAddr address) const
{
    const RmtMeshArpEntry* entry = Find(vlan_id, address);
    return entry ? entry->m_hdlc_address : 0;
}

void RmtMeshArp::Resolve(Request* request) const
{
    if (!request)
        return;
    const RmtMeshArpEntry* entry = Find(request->m_vlan_id, request->m_ip_address);
    if (!entry)
        return;
    request->m_hdlc_address = entry->m_hdlc_address;
    request->m_inroute_id = entry->m_inroute_id;
    request->m_inroute_index = entry->m_inroute_index;
}

}  // namespace Corvane
