// DVBS2_HLCTunnelStatsMsg (type 1300, version 0): DVB-S2 tunnel statistics, coded alike by
// every element of the network; the unit neither builds nor handles it and gives its
// fields no meaning.
//
// Wire: header; m_word1 (u32); m_value (s32); m_word2 (u32); m_short (u16 as a 4-byte
// word); m_word3, m_word4, m_word5 (u32); 28 fixed entries of ten u32 each; the keyed
// entry count (u32) and that many keyed entries of seven u32 each, the first word being
// the entry's key. 1156 bytes without keyed entries. Decoding replaces the keyed entries;
// those decoded before a failure stay.
#pragma once

#include <cstdint>
#include <vector>

#include "messages/Message.h"

class DVBS2_HLCTunnelStatsMsg : public Message {
public:
    enum : uint16_t { kType = 1300, kVersion = 0 };
    enum { kFixedEntries = 28, kFixedWords = 10, kKeyedWords = 7 };

    struct FixedEntry {
        uint32_t words[kFixedWords] = {};
    };
    struct KeyedEntry {
        uint32_t words[kKeyedWords] = {};  // words[0] is the key
        uint32_t Key() const { return words[0]; }
    };

    DVBS2_HLCTunnelStatsMsg();
    DVBS2_HLCTunnelStatsMsg(const void* body, uint32_t length);
    DVBS2_HLCTunnelStatsMsg(const DVBS2_HLCTunnelStatsMsg& other) = default;
    DVBS2_HLCTunnelStatsMsg& operator=(const DVBS2_HLCTunnelStatsMsg& other) = default;

    bool XdrProc(CXDR* xdr) override;

    // The first keyed entry whose key is key, or null.
    KeyedEntry* FindEntry(uint32_t key);
    // Appends a copy of entry.
    void AddEntry(const KeyedEntry& entry);
    const std::vector<KeyedEntry>& GetKeyedEntries() const { return m_keyed_entries; }

    bool operator==(const DVBS2_HLCTunnelStatsMsg& other) const;
    bool operator!=(const DVBS2_HLCTunnelStatsMsg& other) const { return !(*this == other); }

    uint32_t m_word1;
    int32_t m_value;
    uint32_t m_word2;
    uint16_t m_short;
    uint32_t m_word3;
    uint32_t m_word4;
    uint32_t m_word5;
    FixedEntry m_fixed_entries[kFixedEntries];

private:
    std::vector<KeyedEntry> m_keyed_entries;
};
