#include "messages/IpStatMsgs.h"

#include "messages/StatRecordLists.h"

IpStatDataMsg::IpStatDataMsg(uint16_t id)
    : Message(kType, kVersion), m_id(id), m_word(0), m_counters()
{}

IpStatDataMsg::IpStatDataMsg(const void* body, uint32_t length) : IpStatDataMsg()
{
    Decode(body, length);
}

bool IpStatDataMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && XdrBody(xdr);
}

bool IpStatDataMsg::XdrBody(CXDR* xdr)
{
    if (!xdr->XdrUShort(&m_id) || !xdr->XdrUInt(&m_word))
        return false;
    for (uint32_t& counter : m_counters) {
        if (!xdr->XdrUInt(&counter))
            return false;
    }
    return true;
}

bool IpStatDataMsg::operator==(const IpStatDataMsg& other) const
{
    if (!Message::operator==(other) || m_id != other.m_id || m_word != other.m_word)
        return false;
    for (int i = 0; i < kCounters; ++i) {
        if (m_counters[i] != other.m_counters[i])
            return false;
    }
    return true;
}

IpStatCollectMsg::IpStatCollectMsg(uint16_t type) : Message(type, kVersion) {}

IpStatCollectMsg::IpStatCollectMsg(const void* body, uint32_t length) : IpStatCollectMsg()
{
    Decode(body, length);
}

IpStatCollectMsg::IpStatCollectMsg(const IpStatCollectMsg& other) : IpStatCollectMsg()
{
    *this = other;
}

IpStatCollectMsg& IpStatCollectMsg::operator=(const IpStatCollectMsg& other)
{
    if (this == &other)
        return *this;
    m_header = other.m_header;
    StatCollectFields::operator=(other);
    StatRecordLists::CopyRecords(other.m_records, &m_records);
    return *this;
}

bool IpStatCollectMsg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr) || !CodeLeadingWords(xdr))
        return false;
    // The count comes before m_value, so the list is coded in two steps.
    uint32_t count = static_cast<uint32_t>(m_records.Count());
    if (!xdr->XdrUInt(&count) || !xdr->XdrInt(&m_value))
        return false;
    return StatRecordLists::CodeRecords(xdr, count, &m_records, nullptr);
}

bool IpStatCollectMsg::operator==(const IpStatCollectMsg& other) const
{
    return Message::operator==(other) && SameFields(other) &&
           StatRecordLists::SameRecords(m_records, other.m_records);
}
