// InrouteEntry and InrouteEntryList: the inroute records that the hub's network
// information broadcast carries. The list is a Dlist of records with one extra 32-bit
// word, its key.
//
// An entry holds twelve 32-bit words: the inroute index, four values, a 64-bit value and
// a signed value are coded; four further words stay local (zero after decoding). What the
// values mean beyond the inroute index is the hub's and the control plane's.
//
// List wire: the key (4 bytes), the entry count (4 bytes; decoding refuses more than 32),
// then per entry the index and the four values (4 bytes each), the 64-bit value (8 bytes)
// and the signed value (4 bytes). Decoding appends an entry per item; entries decoded
// before a failure stay.
#pragma once

#include <cstdint>

#include "messages/CXDR.h"
#include "runtime/Dlist.h"

struct InrouteEntry {
    uint32_t inroute_index = 0;
    uint32_t values[4] = {0, 0, 0, 0};
    int64_t wide_value = 0;
    int32_t signed_value = 0;
    uint32_t local[4] = {0, 0, 0, 0};  // not coded

    bool XdrProc(CXDR* xdr);

    // The coded fields.
    bool operator==(const InrouteEntry& other) const;
    bool operator!=(const InrouteEntry& other) const { return !(*this == other); }
};

class InrouteEntryList : public Corvane::Dlist<InrouteEntry> {
public:
    enum : uint32_t { kMaxEntries = 32, kMaxInrouteIndex = 31 };

    explicit InrouteEntryList(uint32_t key = 0) : m_key(key) {}

    uint32_t GetKey() const { return m_key; }
    void SetKey(uint32_t key) { m_key = key; }

    // The key, the count and every entry in list order; see above.
    bool XdrProc(CXDR* xdr);

    // Replaces the entry with the same inroute index, or appends the entry. False for an
    // index above 31 or when memory fails.
    bool Upsert(const InrouteEntry& entry);

    // Same key, same entries in the same order.
    bool operator==(const InrouteEntryList& other) const;
    bool operator!=(const InrouteEntryList& other) const { return !(*this == other); }

private:
    uint32_t m_key;
};
