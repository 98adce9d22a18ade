// TctRcs: the timeslot composition table (TCT, table id 0xA2) of an inroute group: the
// common SI header (table id, network id, inroute group id, version; a new table has
// version 1) and the timeslot definitions keyed by their 8-bit id, in ascending id. An
// entry defines one kind of timeslot: symbol rate, duration, upstream mode, FEC block and
// rate, C/N threshold, burst offset, spreading, modulation, preamble, postamble and pilots.
//
// Entries are filed through FindMatchingEntry, which gives identical definitions one id:
// the id of an equal entry when there is one, else the next id (the number of entries so
// far). A table therefore holds at most 256 entries, ids 0 to 255.
//
// A plain value type: copies are deep and force the table id to 0xA2, == compares every
// field. The part that the message codec uses is defined here in the header, so the
// messages library codes TCTs without linking this one; value names, modcod indices and
// the dump live in TctRcs.cpp.
#pragma once

#include <cstdint>
#include <map>

#include "oob/SiTableHeader.h"

namespace Corvane {

class Writable;

class TctRcs : public SiTableHeader {
public:
    enum : uint8_t { kTableId = 0xA2 };
    enum : uint32_t { kMaxEntries = 256 };

    // Upstream mode types.
    enum : uint32_t { kTdma = 0, kAcq = 1, kScpc = 2, kSuperBurst = 3 };

    class Entry {
    public:
        // FEC 9, spread 32, modulation 9 ("Invalid" each), pilot block length 1, every
        // other field 0.
        Entry() = default;

        // The same definition: every field but the id equal.
        bool SameDefinition(const Entry& other) const
        {
            return symbol_rate == other.symbol_rate &&
                   timeslot_duration == other.timeslot_duration &&
                   upstream_mode_type == other.upstream_mode_type &&
                   block_size == other.block_size && fec == other.fec &&
                   threshold_c_n == other.threshold_c_n && burst_offset == other.burst_offset &&
                   spread == other.spread && modulation == other.modulation &&
                   preamble_length == other.preamble_length &&
                   postamble_length == other.postamble_length &&
                   pilot_period == other.pilot_period && pilot_block_len == other.pilot_block_len &&
                   pilot_sum == other.pilot_sum && pilot_polynomial == other.pilot_polynomial &&
                   pilot_init == other.pilot_init;
        }
        bool operator==(const Entry& other) const
        {
            return id == other.id && SameDefinition(other);
        }
        bool operator!=(const Entry& other) const { return !(*this == other); }

        // The MODCOD index of block size and FEC: block size 0, 1, 2 give 23, 31, 39 plus
        // FEC - 1 for FEC 1 to 8; anything else 51.
        int ModcodIndex() const;

        uint8_t id = 0;
        uint32_t symbol_rate = 0;
        uint32_t timeslot_duration = 0;
        uint32_t upstream_mode_type = 0;  // kTdma, kAcq, kScpc, kSuperBurst
        uint32_t block_size = 0;          // 0 "100", 1 "170", 2 "438", 3 "Reserved"
        uint32_t fec = 9;                 // 1 "1/3" ... 8 "7/8", 9 "Invalid"
        uint8_t threshold_c_n = 0;
        uint32_t burst_offset = 0;  // 24 bits kept by FindMatchingEntry
        uint32_t spread = 32;       // a power of two, 0 for none
        uint32_t modulation = 9;    // 0 "BPSK" ... 9 "Invalid"
        uint8_t preamble_length = 0;
        uint8_t postamble_length = 0;
        uint16_t pilot_period = 0;
        uint8_t pilot_block_len = 1;
        uint16_t pilot_sum = 0;
        uint16_t pilot_polynomial = 0;
        uint16_t pilot_init = 0;
    };

    using Entries = std::map<uint8_t, Entry>;

    // Table id 0xA2, version 1, no entries.
    TctRcs() : SiTableHeader(kTableId, 1) {}
    TctRcs(const TctRcs& other) : SiTableHeader(other), m_entries(other.m_entries)
    {
        m_table_id = kTableId;
    }
    TctRcs& operator=(const TctRcs& other)
    {
        SiTableHeader::operator=(other);
        m_entries = other.m_entries;
        m_table_id = kTableId;
        return *this;
    }

    // Frees every entry and zeroes the header fields (version included); the table id
    // stays.
    void Clear()
    {
        ClearHeader();
        m_entries.clear();
    }

    // The entry with that id, or null.
    const Entry* FindEntry(uint8_t id) const
    {
        Entries::const_iterator it = m_entries.find(id);
        return it == m_entries.end() ? nullptr : &it->second;
    }

    // The id of the entry with the same definition (burst offset cut to 24 bits); when
    // there is none, a copy is added under the next id (the number of entries so far) and
    // that id is returned. -1, with the table unchanged, when no id is left (256 entries).
    int FindMatchingEntry(const Entry& entry)
    {
        Entry copy = entry;
        copy.burst_offset &= 0xFFFFFF;
        for (const Entries::value_type& held : m_entries)
            if (held.second.SameDefinition(copy))
                return held.first;
        if (m_entries.size() >= kMaxEntries)
            return -1;
        copy.id = static_cast<uint8_t>(m_entries.size());
        m_entries[copy.id] = copy;
        return copy.id;
    }

    // The entries in ascending id.
    const Entries& GetEntries() const { return m_entries; }
    // The number of entries as the dump's 8-bit timeslot loop count.
    uint8_t GetTimeslotLoopCount() const { return static_cast<uint8_t>(m_entries.size()); }

    // The names the dump prints for the coded values; "" for a value not listed.
    static const char* UpstreamModeName(uint32_t mode);
    static const char* BlockSizeName(uint32_t block_size);
    static const char* FecName(uint32_t fec);
    static const char* SpreadName(uint32_t spread);
    static const char* ModulationName(uint32_t modulation);

    // The table's dump: "== TCT ==", the header, then every entry with its value names.
    void Dump(Writable& out) const;

    bool operator==(const TctRcs& other) const
    {
        return SameHeader(other) && m_entries == other.m_entries;
    }
    bool operator!=(const TctRcs& other) const { return !(*this == other); }

private:
    Entries m_entries;
};

}  // namespace Corvane
