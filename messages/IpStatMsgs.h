// IP traffic statistics, coded alike by every element of the network; the unit neither
// builds nor handles them and gives their fields no meaning.
// - IpStatDataMsg (type 401, version 0): m_id (u16 as a 4-byte word), m_word (u32) and 14
//   counters (u32, index 0 first): 68 bytes with the header.
// - IpStatCollectMsg (type 402, or a type its sender chooses; version 0): m_word1,
//   m_word2 (u32), m_short1, m_short2 (u16 as 4-byte words), the record count (u32),
//   m_value (s32, after the count), then the records' fields without their header
//   (XdrBody, 64 bytes each). Decoding appends to the records held; records decoded
//   before a failure stay.
#pragma once

#include <cstdint>

#include "messages/Message.h"
#include "messages/StatRecordLists.h"
#include "runtime/Dlist.h"

class IpStatDataMsg : public Message {
public:
    enum : uint16_t { kType = 401, kVersion = 0 };
    enum { kCounters = 14 };

    explicit IpStatDataMsg(uint16_t id = 0);
    IpStatDataMsg(const void* body, uint32_t length);

    // Header, then the fields.
    bool XdrProc(CXDR* xdr) override;
    // The fields without the header, as a collection carries them.
    virtual bool XdrBody(CXDR* xdr);

    bool operator==(const IpStatDataMsg& other) const;
    bool operator!=(const IpStatDataMsg& other) const { return !(*this == other); }

    uint16_t m_id;
    uint32_t m_word;
    uint32_t m_counters[kCounters];
};

class IpStatCollectMsg : public Message, public StatCollectFields {
public:
    enum : uint16_t { kType = 402, kVersion = 0 };

    explicit IpStatCollectMsg(uint16_t type = kType);
    IpStatCollectMsg(const void* body, uint32_t length);
    // Header and scalar fields; the records are replaced by copies of other's, in order.
    IpStatCollectMsg(const IpStatCollectMsg& other);
    IpStatCollectMsg& operator=(const IpStatCollectMsg& other);

    bool XdrProc(CXDR* xdr) override;

    bool operator==(const IpStatCollectMsg& other) const;
    bool operator!=(const IpStatCollectMsg& other) const { return !(*this == other); }

    Corvane::Dlist<IpStatDataMsg> m_records;
};
