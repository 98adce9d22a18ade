// Over-the-air traffic statistics, coded alike by every element of the network; the unit
// neither builds nor handles them and gives their fields no meaning. Every message is
// built at version 0; a sender that wants the optional fields sets the version.
// - OTACastStatDataMsg (type 403): m_id (u16 as a 4-byte word), m_word (u32), m_count
//   (u32, at version 2 only), 28 counters (u32, at version 3 only): 12 bytes with the
//   header at versions 0, 1 and 4 on, 16 at version 2, 124 at version 3.
// - OTAStatDataMsg (type 404): m_id, m_word, 6 counters (u32), m_signed_value (s32, from
//   version 2 on): 36 bytes at versions 0 and 1, 40 from version 2 on.
// - OTAStatCollectMsg (type 405, or a type its sender chooses): m_word1, m_word2 (u32),
//   m_short1, m_short2 (u16 as 4-byte words), m_value (s32), then three lists, each a
//   count (u32) and its records without their header: m_cast_records1, m_cast_records2
//   (OTACastStatDataMsg) and m_ota_records (OTAStatDataMsg). Every record takes the
//   collection's version before it is coded, so the collection decides which optional
//   fields its records carry. Decoding appends to the records held; records decoded before
//   a failure stay.
#pragma once

#include <cstdint>

#include "messages/Message.h"
#include "messages/StatRecordLists.h"
#include "runtime/Dlist.h"

class OTACastStatDataMsg : public Message {
public:
    enum : uint16_t { kType = 403, kVersion = 0 };
    enum { kCounters = 28 };

    OTACastStatDataMsg();
    OTACastStatDataMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;
    virtual bool XdrBody(CXDR* xdr);

    bool operator==(const OTACastStatDataMsg& other) const;
    bool operator!=(const OTACastStatDataMsg& other) const { return !(*this == other); }

    uint16_t m_id;
    uint32_t m_word;
    uint32_t m_count;
    uint32_t m_counters[kCounters];
};

class OTAStatDataMsg : public Message {
public:
    enum : uint16_t { kType = 404, kVersion = 0 };
    enum { kCounters = 6 };

    OTAStatDataMsg();
    OTAStatDataMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;
    virtual bool XdrBody(CXDR* xdr);

    bool operator==(const OTAStatDataMsg& other) const;
    bool operator!=(const OTAStatDataMsg& other) const { return !(*this == other); }

    uint16_t m_id;
    uint32_t m_word;
    uint32_t m_counters[kCounters];
    int32_t m_signed_value;
};

class OTAStatCollectMsg : public Message, public StatCollectFields {
public:
    enum : uint16_t { kType = 405, kVersion = 0 };

    explicit OTAStatCollectMsg(uint16_t type = kType);
    OTAStatCollectMsg(const void* body, uint32_t length);
    // Header and scalar fields; the lists are replaced by copies of other's, in order.
    OTAStatCollectMsg(const OTAStatCollectMsg& other);
    OTAStatCollectMsg& operator=(const OTAStatCollectMsg& other);

    bool XdrProc(CXDR* xdr) override;

    bool operator==(const OTAStatCollectMsg& other) const;
    bool operator!=(const OTAStatCollectMsg& other) const { return !(*this == other); }

    Corvane::Dlist<OTACastStatDataMsg> m_cast_records1;
    Corvane::Dlist<OTACastStatDataMsg> m_cast_records2;
    Corvane::Dlist<OTAStatDataMsg> m_ota_records;
};
