// Helpers for the record lists of the statistics collections (IpStatCollectMsg,
// OTAStatCollectMsg): a list holds its records by value and codes each one with its
// XdrBody, without the record's header.
#pragma once

#include <cstdint>

#include "messages/CXDR.h"
#include "runtime/Dlist.h"

namespace StatRecordLists {

// The records after their count, which the caller has coded. Encode: every record in list
// order. Decode: count records appended one by one, each made with its default
// constructor; the first failure fails, keeping those appended before. With a version,
// each record takes it before it is coded, so it decides the record's optional fields.
template <typename T>
bool CodeRecords(CXDR* xdr, uint32_t count, Corvane::Dlist<T>* records, const uint16_t* version) {
    if (!xdr->IsDecoding()) {
        for (T& record : *records) {
            if (version) record.SetVersion(*version);
            if (!record.XdrBody(xdr)) return false;
        }
        return true;
    }
    // Each record is read before it is stored, so the loop ends where the bytes do.
    for (uint32_t n = 0; n < count; ++n) {
        T record;
        if (version) record.SetVersion(*version);
        if (!record.XdrBody(xdr) || !records->AddTail(record)) return false;
    }
    return true;
}

// The count (u32), then the records.
template <typename T>
bool CodeList(CXDR* xdr, Corvane::Dlist<T>* records, const uint16_t* version) {
    uint32_t count = static_cast<uint32_t>(records->Count());
    return xdr->XdrUInt(&count) && CodeRecords(xdr, count, records, version);
}

// Replaces to's records with copies of from's, in order (as far as memory allows).
template <typename T>
void CopyRecords(const Corvane::Dlist<T>& from, Corvane::Dlist<T>* to) {
    to->Clear();
    for (const T& record : from) {
        if (!to->AddTail(record)) break;
    }
}

template <typename T>
bool SameRecords(const Corvane::Dlist<T>& a, const Corvane::Dlist<T>& b) {
    if (a.Count() != b.Count()) return false;
    auto y = b.begin();
    for (const T& x : a) {
        if (!(x == *y)) return false;
        ++y;
    }
    return true;
}

}  // namespace StatRecordLists
