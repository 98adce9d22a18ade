#include "messages/OTAStatMsgs.h"

#include "messages/StatRecordLists.h"

namespace {

template <int N>
bool CodeCounters(CXDR* xdr, uint32_t (&counters)[N])
{
    for (uint32_t& counter : counters) {
        if (!xdr->XdrUInt(&counter))
            return false;
    }
    return true;
}

template <int N>
bool SameCounters(const uint32_t (&a)[N], const uint32_t (&b)[N])
{
    for (int i = 0; i < N; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

}  // namespace

OTACastStatDataMsg::OTACastStatDataMsg()
    : Message(kType, kVersion), m_id(0), m_word(0), m_count(0), m_counters()
{}

OTACastStatDataMsg::OTACastStatDataMsg(const void* body, uint32_t length) : OTACastStatDataMsg()
{
    Decode(body, length);
}

bool OTACastStatDataMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && XdrBody(xdr);
}

bool OTACastStatDataMsg::XdrBody(CXDR* xdr)
{
    if (!xdr->XdrUShort(&m_id) || !xdr->XdrUInt(&m_word))
        return false;
    if (GetVersion() == 2)
        return xdr->XdrUInt(&m_count);
    if (GetVersion() == 3)
        return CodeCounters(xdr, m_counters);
    return true;
}

bool OTACastStatDataMsg::operator==(const OTACastStatDataMsg& other) const
{
    return Message::operator==(other) && m_id == other.m_id && m_word == other.m_word &&
           m_count == other.m_count && SameCounters(m_counters, other.m_counters);
}

OTAStatDataMsg::OTAStatDataMsg()
    : Message(kType, kVersion), m_id(0), m_word(0), m_counters(), m_signed_value(0)
{}

OTAStatDataMsg::OTAStatDataMsg(const void* body, uint32_t length) : OTAStatDataMsg()
{
    Decode(body, length);
}

bool OTAStatDataMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && XdrBody(xdr);
}

bool OTAStatDataMsg::XdrBody(CXDR* xdr)
{
    if (!xdr->XdrUShort(&m_id) || !xdr->XdrUInt(&m_word) || !CodeCounters(xdr, m_counters))
        return false;
    return GetVersion() < 2 || xdr->XdrInt(&m_signed_value);
}

bool OTAStatDataMsg::operator==(const OTAStatDataMsg& other) const
{
    return Message::operator==(other) && m_id == other.m_id && m_word == other.m_word &&
           SameCounters(m_counters, other.m_counters) && m_signed_value == other.m_signed_value;
}

OTAStatCollectMsg::OTAStatCollectMsg(uint16_t type) : Message(type, kVersion) {}

OTAStatCollectMsg::OTAStatCollectMsg(const void* body, uint32_t length) : OTAStatCollectMsg()
{
    Decode(body, length);
}

OTAStatCollectMsg::OTAStatCollectMsg(const OTAStatCollectMsg& other) : OTAStatCollectMsg()
{
    *this = other;
}

OTAStatCollectMsg& OTAStatCollectMsg::operator=(const OTAStatCollectMsg& other)
{
    if (this == &other)
        return *this;
    m_header = other.m_header;
    StatCollectFields::operator=(other);
    StatRecordLists::CopyRecords(other.m_cast_records1, &m_cast_records1);
    StatRecordLists::CopyRecords(other.m_cast_records2, &m_cast_records2);
    StatRecordLists::CopyRecords(other.m_ota_records, &m_ota_records);
    return *this;
}

bool OTAStatCollectMsg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr) || !CodeLeadingWords(xdr) || !xdr->XdrInt(&m_value))
        return false;
    uint16_t version = GetVersion();
    return StatRecordLists::CodeList(xdr, &m_cast_records1, &version) &&
           StatRecordLists::CodeList(xdr, &m_cast_records2, &version) &&
           StatRecordLists::CodeList(xdr, &m_ota_records, &version);
}

bool OTAStatCollectMsg::operator==(const OTAStatCollectMsg& other) const
{
    return Message::operator==(other) && SameFields(other) &&
           StatRecordLists::SameRecords(m_cast_records1, other.m_cast_records1) &&
           StatRecordLists::SameRecords(m_cast_records2, other.m_cast_records2) &&
           StatRecordLists::SameRecords(m_ota_records, other.m_ota_records);
}
