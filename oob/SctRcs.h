// SctRcs: the superframe composition table (SCT, table id 0xA0) of an inroute group, as the
// hub broadcasts it: the common SI header (table id, network id, inroute group id, version),
// the superframe's network clock reference (NCR), the BTP sequence number from which this SI
// version applies, the superframe's centre frequency and inroute duration, and the frame
// loop: the ids of the superframe's frames in order, each at most once.
//
// The NCR field is 42 bits: a 33-bit base in 90 kHz units (bits 9-41) and a 9-bit extension
// in 27 MHz units (bits 0-8). The table keeps both raw words as last given to SetNcr (the
// high word cut to its low 10 bits) and the clock reference in 27 MHz ticks,
// base x 300 + extension.
//
// A plain value type: copies are deep, == compares every field. The part that the message
// codec uses is defined here in the header, so the messages library codes SCTs without
// linking this one; the dump lives in SctRcs.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "oob/SiTableHeader.h"

namespace Corvane {

class Writable;

class SctRcs : public SiTableHeader {
public:
    enum : uint8_t { kTableId = 0xA0 };

    // Table id 0xA0, everything else 0 or empty.
    SctRcs() : SiTableHeader(kTableId) { Clear(); }

    // Empties the frame loop and zeroes every other field; the table id stays.
    void Clear()
    {
        ClearHeader();
        m_ncr_high = 0;
        m_ncr_low = 0;
        m_ncr_ticks = 0;
        m_sequence_number = 0;
        m_centre_frequency = 0;
        m_inroute_duration = 0;
        m_frame_ids.clear();
    }

    // Stores high & 0x3FF and low as the raw NCR and computes the ticks.
    void SetNcr(uint32_t high, uint32_t low)
    {
        m_ncr_high = high & 0x3FF;
        m_ncr_low = low;
        uint64_t base = (static_cast<uint64_t>(m_ncr_high) << 23) | (low >> 9);
        m_ncr_ticks = base * 300 + (low & 0x1FF);
    }
    uint32_t GetNcrHigh() const { return m_ncr_high; }
    uint32_t GetNcrLow() const { return m_ncr_low; }
    // The NCR in 27 MHz ticks.
    uint64_t GetNcrTicks() const { return m_ncr_ticks; }

    uint16_t GetSequenceNumber() const { return m_sequence_number; }
    void SetSequenceNumber(uint16_t sequence) { m_sequence_number = sequence; }
    uint32_t GetCentreFrequency() const { return m_centre_frequency; }
    void SetCentreFrequency(uint32_t frequency) { m_centre_frequency = frequency; }
    uint32_t GetInrouteDuration() const { return m_inroute_duration; }
    void SetInrouteDuration(uint32_t duration) { m_inroute_duration = duration; }

    // Appends the frame id unless the loop already holds it.
    void AddId(uint16_t id)
    {
        for (uint16_t held : m_frame_ids)
            if (held == id)
                return;
        m_frame_ids.push_back(id);
    }
    // The frame loop in insertion order.
    const std::vector<uint16_t>& GetFrameIds() const { return m_frame_ids; }
    // Room for n ids, so that a decoder grows the loop once.
    void ReserveIds(uint32_t n) { m_frame_ids.reserve(n); }

    // The table's dump: "== SCT ==", the fields, then "\t[id]" per frame id.
    void Dump(Writable& out) const;

    bool operator==(const SctRcs& other) const
    {
        return SameHeader(other) && m_ncr_high == other.m_ncr_high &&
               m_ncr_low == other.m_ncr_low && m_sequence_number == other.m_sequence_number &&
               m_centre_frequency == other.m_centre_frequency &&
               m_inroute_duration == other.m_inroute_duration && m_frame_ids == other.m_frame_ids;
    }
    bool operator!=(const SctRcs& other) const { return !(*this == other); }

private:
    uint32_t m_ncr_high;   // bits 32-41 of the NCR field
    uint32_t m_ncr_low;    // bits 0-31
    uint64_t m_ncr_ticks;  // follows from the two raw words
    uint16_t m_sequence_number;
    uint32_t m_centre_frequency;
    uint32_t m_inroute_duration;
    std::vector<uint16_t> m_frame_ids;
};

}  // namespace Corvane
