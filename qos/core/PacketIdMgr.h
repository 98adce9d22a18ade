// Packet ids of cut packets. Every packet a distributor cuts into segments carries a 7-bit
// packet id in its segment headers, unique per destination among the packets whose
// segments are still in flight, so the receiving assembler can tell concurrent packets
// apart.
//
// `QoS::Distributor::PacketIdMgr` keeps one `DestPacketIdMgr` per destination (16-bit key),
// made on the first request for it and kept until the manager dies; the satellite column
// owns one manager and hands it to every distributor. Each `DestPacketIdMgr` lends the ids
// 1 to 127 to the choppers cutting a packet for its destination: in rising order from
// where the last search stopped, wrapping from 127 to 1, so an id is reused only after the
// whole cycle. A chopper gives its id back with Free when the packet's last segment has
// gone; Clear (console "reset") takes every id back at once.
//
// Console words (Command, the words after "pkt_id_mgr"): "status" lists destinations 0 to
// 127 that have an entry; "dest N" dumps destination N's table (N decimal below 65536);
// "dest N reset" clears it. Addresses print in full-width hexadecimal.
//
// Event-loop thread only; no locks.
#pragma once

#include <cstdint>

#include "runtime/DHashTable.h"

namespace Corvane {

class Writable;

namespace QoS {
namespace Distributor {

class Chopper;

class DestPacketIdMgr {
public:
    // Ids that may be lent: 1 to 127 (0 is never used).
    static constexpr int kIdCount = 128;

    // An entry for destination; with_table false makes a look-up key without a table.
    explicit DestPacketIdMgr(uint16_t destination, bool with_table = true);
    // Copies the table (the hash table keeps entries by value).
    DestPacketIdMgr(const DestPacketIdMgr& other);
    DestPacketIdMgr& operator=(const DestPacketIdMgr&) = delete;
    virtual ~DestPacketIdMgr();

    // The next free id (1 to 127), now lent to chopper; -1 when all are lent or the entry
    // has no table.
    int Allocate(Chopper* chopper);
    // Takes back an id from 1 to 127; other values, and an entry without table, nothing.
    void Free(int packet_id);
    // Every id taken back; the search starts again at 0.
    void Clear();
    // "\nPACKET_ID_MGR [<address>]: Destination [0x<dest>], m_next [0x<next>]", then
    // "\n0x<id>[PKT_ID]\t<chopper address>[REQUESTER]" for each id lent.
    void Dump(Writable* sink) const;

    uint16_t GetDestination() const { return m_destination; }
    uint32_t GetNextIndex() const { return m_next; }
    bool HasTable() const { return m_ids != nullptr; }
    // The chopper holding id, or null.
    Chopper* Holder(int packet_id) const;

    static unsigned Hash(const DestPacketIdMgr& entry) { return entry.m_destination; }
    bool operator==(const DestPacketIdMgr& other) const
    {
        return m_destination == other.m_destination;
    }

private:
    uint16_t m_destination;
    Chopper** m_ids;  // kIdCount slots, or null when the allocation failed
    uint32_t m_next;  // where the next search starts
};

class PacketIdMgr {
public:
    static constexpr int kBuckets = 257;

    PacketIdMgr();
    // Destroys every entry.
    virtual ~PacketIdMgr();
    PacketIdMgr(const PacketIdMgr&) = delete;
    PacketIdMgr& operator=(const PacketIdMgr&) = delete;

    // The entry of destination, or null.
    virtual DestPacketIdMgr* Find(uint16_t destination);
    // Find, else a new entry (without table when that allocation fails); null only when
    // memory for the entry itself fails.
    virtual DestPacketIdMgr* GetOrCreate(uint16_t destination);
    // "Valid PacketIDMgr [Dest, Mgr]: " and "[0x<dest>, <address>] " for every destination
    // 0 to 127 that has an entry.
    virtual void Status(Writable* sink);
    // The console words after "pkt_id_mgr" (see the header comment); anything else, or no
    // words: "Usage: status|dest #".
    virtual void Command(Writable* sink, int argc, const char* const* argv);

    int Count() const { return m_entries.Count(); }

private:
    DHashTable<DestPacketIdMgr, kBuckets, &DestPacketIdMgr::Hash> m_entries;
};

}  // namespace Distributor
}  // namespace QoS
}  // namespace Corvane
