// The NMS-side query of the multicast blades and its answer, time-stamped and at version
// 0; coded alike by every element of the network, neither built nor handled by the unit.
// - NmsQueryMcastBladeReqMsg (type 502): header and timestamp only (8 bytes).
// - NmsQueryMcastBladeRspMsg (type 503): header, timestamp, entry count (s32), then per
//   entry its two u32 values. Decoding appends to the entries held (a count below 1 adds
//   none); entries decoded before a failure stay.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "messages/Message.h"

class NmsQueryMcastBladeReqMsg : public MessageTimeStamp {
public:
    enum : uint16_t { kType = 502, kVersion = 0 };

    NmsQueryMcastBladeReqMsg() : MessageTimeStamp(kType, kVersion) {}
    NmsQueryMcastBladeReqMsg(const void* body, uint32_t length) : NmsQueryMcastBladeReqMsg()
    {
        Decode(body, length);
    }
};

class NmsQueryMcastBladeRspMsg : public MessageTimeStamp {
public:
    enum : uint16_t { kType = 503, kVersion = 0 };
    using Entry = std::pair<uint32_t, uint32_t>;

    NmsQueryMcastBladeRspMsg() : MessageTimeStamp(kType, kVersion) {}
    NmsQueryMcastBladeRspMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    const std::vector<Entry>& GetEntries() const { return m_entries; }
    void AddEntry(uint32_t first, uint32_t second) { m_entries.emplace_back(first, second); }

    bool operator==(const NmsQueryMcastBladeRspMsg& other) const
    {
        return MessageTimeStamp::operator==(other) && m_entries == other.m_entries;
    }
    bool operator!=(const NmsQueryMcastBladeRspMsg& other) const { return !(*this == other); }

private:
    std::vector<Entry> m_entries;
};
