// Corvane::ArpUpdateMsg (type 1000, version 0): the satellite ARP entries of a network,
// broadcast by the hub. The remote decodes it in its acquired state when the network id
// (PeekNetworkId, read before decoding) is its own.
//
// Wire: header; network id (s32); entry count (u32); an opaque block of 16 x count bytes
// in which the entries lie packed at a stride of 14 bytes from the block's start (IPv4
// address 4, the three 16-bit words of the Ethernet address 2 each, word D 4, all
// big-endian); the last 2 x count bytes of the block carry nothing and are sent as zeros.
// A count above 93 (a block above 1488 bytes) fails the coding in both directions.
// Encoding writes the first count entries; decoding appends count entries to those held.
#pragma once

#include <cstdint>

#include "messages/Message.h"
#include "runtime/Dlist.h"

namespace Corvane {

struct SatArpEntry {
    uint32_t ip_address = 0;      // word A
    uint16_t mac[3] = {0, 0, 0};  // the Ethernet address, most significant first
    uint32_t word_d = 0;

    bool operator==(const SatArpEntry& other) const
    {
        return ip_address == other.ip_address && mac[0] == other.mac[0] && mac[1] == other.mac[1] &&
               mac[2] == other.mac[2] && word_d == other.word_d;
    }
    bool operator!=(const SatArpEntry& other) const { return !(*this == other); }
};

class ArpUpdateMsg : public Message {
public:
    enum : uint16_t { kType = 1000, kVersion = 0 };
    enum : uint32_t {
        kEntryStride = 14,
        kEntrySlot = 16,   // block bytes per counted entry
        kMaxBlock = 1488,  // at most 93 entries travel
        kMaxEntries = kMaxBlock / kEntrySlot,
        kMaxBuiltBytes = 1400,  // AddEntry keeps 16 x entries + 24 within this: 87 entries
    };

    ArpUpdateMsg();
    ArpUpdateMsg(const void* body, uint32_t length);
    ArpUpdateMsg(const ArpUpdateMsg&) = delete;
    ArpUpdateMsg& operator=(const ArpUpdateMsg&) = delete;

    bool XdrProc(CXDR* xdr) override;

    // The network id at bytes 4-7 of an encoded body, without decoding it; 0 for a body
    // shorter than 8 bytes.
    static int32_t PeekNetworkId(const void* body, uint32_t length);

    // Appends a copy of entry and counts it; false, changing nothing, when the message
    // already holds 87 entries or memory fails.
    bool AddEntry(const SatArpEntry& entry);

    int32_t GetNetworkId() const { return m_network_id; }
    void SetNetworkId(int32_t id) { m_network_id = id; }
    // The count that travels.
    uint32_t GetEntryCount() const { return m_entry_count; }
    const Dlist<SatArpEntry>& GetEntries() const { return m_entries; }

    bool operator==(const ArpUpdateMsg& other) const;
    bool operator!=(const ArpUpdateMsg& other) const { return !(*this == other); }

private:
    Dlist<SatArpEntry> m_entries;
    int32_t m_network_id;
    uint32_t m_entry_count;
};

}  // namespace Corvane
