#include "messages/InrouteEntry.h"

bool InrouteEntry::XdrProc(CXDR* xdr)
{
    if (xdr->IsDecoding()) {
        for (uint32_t& word : local)
            word = 0;
    }
    return xdr->XdrUInt(&inroute_index) && xdr->XdrUInt(&values[0]) && xdr->XdrUInt(&values[1]) &&
           xdr->XdrUInt(&values[2]) && xdr->XdrUInt(&values[3]) && xdr->XdrHyper(&wide_value) &&
           xdr->XdrInt(&signed_value);
}

bool InrouteEntry::operator==(const InrouteEntry& other) const
{
    return inroute_index == other.inroute_index && values[0] == other.values[0] &&
           values[1] == other.values[1] && values[2] == other.values[2] &&
           values[3] == other.values[3] && wide_value == other.wide_value &&
           signed_value == other.signed_value;
}

bool InrouteEntryList::XdrProc(CXDR* xdr)
{
    if (!xdr->XdrUInt(&m_key))
        return false;
    uint32_t count = static_cast<uint32_t>(Count());
    if (!xdr->XdrUInt(&count))
        return false;
    if (!xdr->IsDecoding()) {
        for (Node* node = First(); node; node = Next(node)) {
            if (!node->Value().XdrProc(xdr))
                return false;
        }
        return true;
    }
    if (count > kMaxEntries)
        return false;
    for (uint32_t n = 0; n < count; ++n) {
        InrouteEntry entry;
        if (!entry.XdrProc(xdr))
            return false;
        if (!AddTail(entry))
            return false;
    }
    return true;
}

bool InrouteEntryList::Upsert(const InrouteEntry& entry)
{
    if (entry.inroute_index > kMaxInrouteIndex)
        return false;
    for (Node* node = First(); node; node = Next(node)) {
        InrouteEntry& held = node->Value();
        if (held.inroute_index == entry.inroute_index) {
            held = entry;
            return true;
        }
    }
    return AddTail(entry) != nullptr;
}

bool InrouteEntryList::operator==(const InrouteEntryList& other) const
{
    if (m_key != other.m_key || Count() != other.Count())
        return false;
    for (Node *a = First(), *b = other.First(); a; a = Next(a), b = other.Next(b)) {
        if (a->Value() != b->Value())
            return false;
    }
    return true;
}
