#include "messages/HubBroadcastMsgs.h"

#include <new>

PanicMsg::PanicMsg(const void* body, uint32_t length) : PanicMsg()
{
    Decode(body, length);
}

bool PanicMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrUInt(&m_target);
}

ResetMsg::ResetMsg(const void* body, uint32_t length) : ResetMsg()
{
    Decode(body, length);
}

bool ResetMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_target);
}

PowerMgmtMsg::PowerMgmtMsg(const void* body, uint32_t length) : PowerMgmtMsg()
{
    Decode(body, length);
}

bool PowerMgmtMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrUInt(&m_target) && xdr->XdrEnum(&m_request);
}

PowerOffsetSyncMsg::PowerOffsetSyncMsg(uint32_t target, int32_t network_id, EntryList* entries)
    : Message(kType, kVersion), m_target(target), m_network_id(network_id), m_entries(entries)
{}

PowerOffsetSyncMsg::PowerOffsetSyncMsg(const void* body, uint32_t length) : PowerOffsetSyncMsg()
{
    Decode(body, length);
}

PowerOffsetSyncMsg::~PowerOffsetSyncMsg()
{
    DeleteList(m_entries);
}

void PowerOffsetSyncMsg::DeleteList(EntryList* entries)
{
    if (!entries)
        return;
    while (EntryList::Node* node = entries->First()) {
        delete node->Value();
        entries->Remove(node);
    }
    delete entries;
}

bool PowerOffsetSyncMsg::AddEntry(const PowerOffsetEntry& entry)
{
    if (!m_entries) {
        m_entries = new (std::nothrow) EntryList;
        if (!m_entries)
            return false;
    }
    PowerOffsetEntry* copy = new (std::nothrow) PowerOffsetEntry(entry);
    if (copy && m_entries->AddTail(copy))
        return true;
    delete copy;
    return false;
}

bool PowerOffsetSyncMsg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr) || !xdr->XdrUInt(&m_target) || !xdr->XdrInt(&m_network_id))
        return false;

    if (!xdr->IsDecoding()) {
        int32_t count = m_entries ? m_entries->Count() : 0;
        if (!xdr->XdrInt(&count))
            return false;
        if (!m_entries)
            return true;
        for (PowerOffsetEntry* entry : *m_entries) {
            if (!xdr->XdrInt(&entry->value_a) || !xdr->XdrShort(&entry->value_b))
                return false;
        }
        return true;
    }

    DeleteList(m_entries);
    m_entries = new (std::nothrow) EntryList;
    int32_t count = 0;
    bool ok = m_entries && xdr->XdrInt(&count);
    // Each entry is read before it is made, so the loop ends at the bytes there are.
    for (int32_t i = 0; ok && i < count; ++i) {
        PowerOffsetEntry entry;
        ok = xdr->XdrInt(&entry.value_a) && xdr->XdrShort(&entry.value_b) && AddEntry(entry);
    }
    if (ok)
        return true;
    DeleteList(m_entries);
    m_entries = nullptr;
    return false;
}

bool PowerOffsetSyncMsg::operator==(const PowerOffsetSyncMsg& other) const
{
    if (!Message::operator==(other) || m_target != other.m_target ||
        m_network_id != other.m_network_id)
        return false;
    int count = m_entries ? m_entries->Count() : 0;
    int other_count = other.m_entries ? other.m_entries->Count() : 0;
    if (count != other_count)
        return false;
    if (count == 0)
        return true;
    const EntryList::Node* b = other.m_entries->First();
    for (const EntryList::Node* a = m_entries->First(); a; a = m_entries->Next(a)) {
        if (*a->Value() != *b->Value())
            return false;
        b = other.m_entries->Next(b);
    }
    return true;
}

RxODUMsg::RxODUMsg(const void* body, uint32_t length) : RxODUMsg()
{
    Decode(body, length);
}

bool RxODUMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrUInt(&m_target) && xdr->XdrEnum(&m_item) &&
           xdr->XdrBool(&m_on);
}
