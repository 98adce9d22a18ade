// RmtMeshArp: the remote mesh ARP table. In a mesh network a remote sends packets for
// another remote straight over the satellite, on the inroute the other remote receives; the
// table maps a VLAN and a next-hop address to the peer's HDLC address and inroute (id and
// index), each entry with a time to live counted in ageing ticks.
//
// There is one table in the process (Instance), made by main on remote terminals with the
// stack manager as its owner; the owner is told of every entry the table removes. The
// ageing timer ("mesh-arp") needs a manager before it is started by Reload.
//
// Each ageing tick lowers every entry's TTL by one and removes the entries whose TTL was
// already 0, so an entry lives for TTL + 1 ticks after its TTL was set. Lookups compare the
// VLAN id and the address exactly; the first matching entry in insertion order wins.
//
// Main event-loop thread only.
#pragma once

#include <cstdint>

#include "runtime/Dlist.h"
#include "runtime/IpAddr.h"
#include "runtime/Timer.h"

namespace Corvane {

class RmtMeshArp : public Timer::Periodic {
public:
    static constexpr uint32_t kDefaultPeriod = 30;  // seconds

    // Told of each entry the table removes (the stack manager's removal hook).
    class Owner {
    public:
        virtual ~Owner() = default;
        virtual void Hook23(uint16_t hdlc_address) = 0;
    };

    struct RmtMeshArpEntry {
        uint16_t m_hdlc_address;   // link-layer address of the peer remote
        uint16_t m_vlan_id;        // VLAN of the next hop
        uint16_t m_inroute_id;     // inroute on which the peer receives
        uint16_t m_inroute_index;  // index of that inroute
        IpAddr m_ip_address;       // next-hop address
        int32_t m_ttl;             // ageing ticks left
    };

    // What a caller hands to Resolve: it fills VLAN id and address and presets the rest.
    struct Request {
        uint16_t m_hdlc_address;
        uint16_t m_vlan_id;
        uint16_t m_inroute_id;
        uint16_t m_inroute_index;
        IpAddr m_ip_address;
    };

    // An empty table with period 30 s, its timer stopped. The first table made becomes the
    // process's instance until it is destroyed.
    explicit RmtMeshArp(Owner* owner);
    ~RmtMeshArp() override;

    // The process's table, or null when there is none.
    static RmtMeshArp* Instance();

    // The ageing tick.
    void OnTimeout(uint32_t now) override;

    // Removes every entry, telling the owner of each.
    void Flush();
    // Flushes; a period other than 0 becomes the new one; stops the timer when it runs and,
    // with start set, starts it with the period in milliseconds. Always true.
    bool Reload(uint32_t period_s, bool start);
    uint32_t GetPeriod() const { return m_period; }

    // Appends an entry. False when a node cannot be allocated.
    bool Add(const RmtMeshArpEntry& entry);
    int Count() const { return m_entries.Count(); }

    // The HDLC address of the first entry with that VLAN id and address, or 0.
    uint16_t FindHdlc(uint16_t vlan_id, IpAddr address) const;
    // FindHdlc under the name the satellite-side multiplexers use.
    uint16_t Lookup(uint16_t vlan_id, IpAddr address) const { return FindHdlc(vlan_id, address); }
    // Copies HDLC address, inroute id and inroute index of the first entry matching the
    // request's VLAN id and address into the request; unchanged without one.
    void Resolve(Request* request) const;

private:
    const RmtMeshArpEntry* Find(uint16_t vlan_id, IpAddr address) const;
    void RemoveEntry(Dlist<RmtMeshArpEntry>::Node* node);

    Dlist<RmtMeshArpEntry> m_entries;
    Owner* m_owner;  // not owned
    uint32_t m_period;
};

}  // namespace Corvane
