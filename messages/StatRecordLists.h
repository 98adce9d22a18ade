// Helpers for the record lists of the statistics collections (IpStatCollectMsg,
// OTAStatCollectMsg): a list holds its records by value and codes each one with its
// XdrBody, without the record's header.
#pragma once

#include <cstdint>

#include "messages/CXDR.h"
#include "runtime/Dlist.h"

// The scalar fields that lead both statistics collections. The collections code them in
// the same order up to the record counts, which each places differently.
struct StatCollectFields {
    uint32_t m_word1 = 0;
    int32_t m_value = 0;
    uint32_t m_word2 = 0;
    uint16_t m_short1 = 0;
    uint16_t m_short2 = 0;

    // m_word1, m_word2 (u32), m_short1, m_short2 (u16 as 4-byte words).
    bool CodeLeadingWords(CXDR* xdr)
    {
        return xdr->XdrUInt(&m_word1) && xdr->XdrUInt(&m_word2) && xdr->XdrUShort(&m_short1) &&
               xdr->XdrUShort(&m_short2);
    }
    bool SameFields(const StatCollectFields& other) const
    {
        return m_word1 == other.m_word1 && m_value == other.m_value && m_word2 == other.m_word2 &&
               m_short1 == other.m_short1 && m_short2 == other.m_short2;
    }
};

namespace StatRecordLists {

// The records after their count, which the caller has coded. Encode: every record in list
// order. Decode: count records appended one by one, each made with its default
// constructor; the first failure fails, keeping those appended before. With a version,
// each record takes it before it is coded, so it decides the record's optional fields.
template <typename T>
bool CodeRecords(CXDR* xdr, uint32_t count, Corvane::Dlist<T>* records, const uint16_t* version)
{
    if (!xdr->IsDecoding()) {
        for (T& record : *records) {
            if (version)
                record.SetVersion(*version);
            if (!record.XdrBody(xdr))
                return false;
        }
        return true;
    }
    // Each record is read before it is stored, so the loop ends where the bytes do.
    for (uint32_t n = 0; n < count; ++n) {
        T record;
        if (version)
            record.SetVersion(*version);
        if (!record.XdrBody(xdr) || !records->AddTail(record))
            return false;
    }
    return true;
}

// The count (u32), then the records.
template <typename T>
bool CodeList(CXDR* xdr, Corvane::Dlist<T>* records, const uint16_t* version)
{
    uint32_t count = static_cast<uint32_t>(records->Count());
    return xdr->XdrUInt(&count) && CodeRecords(xdr, count, records, version);
}

// Replaces to's records with copies of from's, in order (as far as memory allows).
template <typename T>
void CopyRecords(const Corvane::Dlist<T>& from, Corvane::Dlist<T>* to)
{
    to->Clear();
    for (const T& record : from) {
        if (!to->AddTail(record))
            break;
    }
}

template <typename T>
bool SameRecords(const Corvane::Dlist<T>& a, const Corvane::Dlist<T>& b)
{
    if (a.Count() != b.Count())
        return false;
    auto y = b.begin();
    for (const T& x : a) {
        if (!(x == *y))
            return false;
        ++y;
    }
    return true;
}

}  // namespace StatRecordLists
