// ARP::Layer ("arp"): the LAN column's address resolver, between the precedence layer above
// and the MAC layer below, per VLAN.
//
// Down: every packet gets its destination MAC from its next hop: 255.255.255.255 the
// broadcast address, 224.0.0.0/4 01:00:5e and the low 23 bits, unicast through the cache.
// An unresolved next hop (with query on) waits in the pending queue, the next hop written in
// the 4 bytes in front of the data, while a request is out; with query 0 it goes to the
// broadcast address. At most 512 packets wait; beyond that, or without 4 bytes of headroom,
// a packet is dropped. The VLAN of a packet is the VLAN id of its link prefix.
//
// Up (ethertype 0x0806): replies addressed to the unit's own address of the VLAN are
// learnt; requests are learnt whatever their target, and those for the own address are
// answered in place (on VLAN 1 only while reply is not 0). A packet is read only when it
// holds the 8 fixed bytes and the four addresses, with hardware type 1, protocol 0x0800 and
// lengths 6 and 4: anything else goes back (false) like a packet of another type.
//
// ARP::Cache: 64 buckets by the sum of the address bytes, each most recently used first.
// An entry is resolved while its TTL is 4 or more (60 after a reply); a new entry waits
// with TTL 3 and sends a request. Once a second every TTL drops: at 5 a used entry is
// refreshed, at 3 one used again since is asked once more, at 0 the entry and its pending
// packets go. The lock "ARP" guards the table's own steps; calls out to the manager are
// made outside it.
//
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <list>

#include "config/ParamSet.h"
#include "messages/MssgBuf.h"
#include "net/core/ARPInterface.h"
#include "net/core/Protocol.h"
#include "runtime/IpAddr.h"
#include "runtime/Semaphore.h"
#include "runtime/Timer.h"

namespace Corvane {

class Group;
class Writable;

namespace VLAN {
class Interface;
}

namespace ARP {

// What the cache asks of its owner.
class Manager {
public:
    virtual ~Manager() = default;
    virtual void SendRequest(uint16_t vlan_id, IpAddr address) = 0;
    virtual void DropPending(uint16_t vlan_id, IpAddr address) = 0;
    virtual void ResolvePending(uint16_t vlan_id, IpAddr address, const uint8_t* mac) = 0;
};

class Table {
public:
    virtual ~Table() = default;
    virtual bool Lookup(uint16_t vlan_id, IpAddr address, uint8_t mac[kMacLength]) = 0;
    virtual void Update(uint16_t vlan_id, IpAddr address, const uint8_t mac[kMacLength]) = 0;
    virtual void Tick() = 0;
    virtual void List(Writable* out) = 0;
};

class Cache : public Table {
public:
    static constexpr unsigned kBuckets = 64;
    static constexpr uint16_t kWaitTtl = 3;
    static constexpr uint16_t kResolvedTtl = 60;
    static constexpr uint16_t kResolvedMin = 4;
    static constexpr uint16_t kRefreshTtl = 5;

    struct Entry {
        uint16_t ttl;
        uint16_t vlan_id;
        IpAddr address;
        uint8_t mac[kMacLength];
        bool used;
    };

    explicit Cache(Manager* manager);

    // Creates a waiting entry (and sends a request) for an address it does not know.
    bool Lookup(uint16_t vlan_id, IpAddr address, uint8_t mac[kMacLength]) override;
    void Update(uint16_t vlan_id, IpAddr address, const uint8_t mac[kMacLength]) override;
    void Tick() override;
    // "%4u %-14s %-15s [%3u] (%c)\r\n" per entry, bucket by bucket.
    void List(Writable* out) override;

    // The entry or null (for tests and the console).
    const Entry* Find(uint16_t vlan_id, IpAddr address) const;
    static unsigned BucketOf(IpAddr address);

private:
    std::list<Entry>::iterator Locate(std::list<Entry>& bucket, uint16_t vlan_id, IpAddr address);

    Manager* m_manager;
    Kernel::Semaphore m_lock;
    std::list<Entry> m_buckets[kBuckets];
};

class Layer : public ::Protocol, public Interface, public Manager, public Timer::Periodic {
public:
    enum Counter { kQueries, kReplies, kRxNorm, kRxVlan, kTxNorm, kTxVlan, kCounterCount };
    static constexpr uint32_t kMaxPending = 512;
    static constexpr uint32_t kTickMs = 1000;
    static constexpr uint16_t kEthertypeArp = 0x0806;

    explicit Layer(VLAN::Interface* vlans);
    // Releases every pending buffer.
    ~Layer() override;

    bool PushUp(MssgBuf* buf) override;
    bool PushDown(MssgBuf* buf) override;
    // Creates the cache on first use, loads the parameters, keeps the MAC address (copied)
    // and (re)starts the 1000 ms timer; the timer's answer.
    virtual bool Reload(const Group* group, const uint8_t* own_mac);

    bool Lookup(uint16_t vlan_id, IpAddr address, uint8_t mac[kMacLength]) override;
    void Add(uint16_t vlan_id, IpAddr address, const uint8_t mac[kMacLength]) override;

    void SendRequest(uint16_t vlan_id, IpAddr address) override;
    void DropPending(uint16_t vlan_id, IpAddr address) override;
    void ResolvePending(uint16_t vlan_id, IpAddr address, const uint8_t* mac) override;
    void OnTimeout(uint32_t now) override;

    // argv[0] is the command's name: "table", "stats ...", "params ..."; else
    // "USAGE: %s {help|stats|params|table}\r\n".
    void Command(Writable* out, int argc, const char* const* argv);

    uint32_t PendingCount() const { return m_pending.Count(); }
    Cache* GetCache() { return m_cache; }
    ParamSet& GetParams() { return m_params; }
    ParamSet& GetCounters() { return m_counters; }
    long Count(Counter counter) const { return m_counters.GetWord(counter); }

private:
    bool SendDownOrDrop(MssgBuf* buf);
    bool IsOwnTarget(uint16_t vlan_id, const uint8_t* target_ip);

    ParamSet m_params;
    ParamSet m_counters;
    Cache* m_cache = nullptr;
    VLAN::Interface* m_vlans;
    uint8_t m_own_mac[kMacLength] = {};
    MssgQueue m_pending;
    ParamValue m_param_values[2];
    ParamValue m_counter_values[kCounterCount];
};

}  // namespace ARP
}  // namespace Corvane
