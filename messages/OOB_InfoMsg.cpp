#include "messages/OOB_InfoMsg.h"

OOB_InfoMsg::OOB_InfoMsg()
    : Message(kType, kVersion), m_network_id(0), m_word_b(0), m_reference_inroute(0),
      m_half_word_c(0)
{}

OOB_InfoMsg::OOB_InfoMsg(const void* body, uint32_t length) : OOB_InfoMsg()
{
    Decode(body, length);
}

bool OOB_InfoMsg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr) || !xdr->XdrInt(&m_network_id) || !xdr->XdrUInt(&m_word_b) ||
        !xdr->XdrInt(&m_reference_inroute) || !xdr->XdrShort(&m_half_word_c))
        return false;
    // The list appends what it decodes; a decoded message holds only the entries it carried.
    if (xdr->IsDecoding())
        m_inroutes.Clear();
    return m_inroutes.XdrProc(xdr) && m_positions.XdrProc(xdr);
}

bool OOB_InfoMsg::operator==(const OOB_InfoMsg& other) const
{
    return Message::operator==(other) && m_network_id == other.m_network_id &&
           m_word_b == other.m_word_b && m_reference_inroute == other.m_reference_inroute &&
           m_half_word_c == other.m_half_word_c && m_inroutes == other.m_inroutes &&
           m_positions == other.m_positions;
}

namespace Corvane {

OOB_GeoLocationMsg::OOB_GeoLocationMsg() : Message(kType, kVersion) {}

OOB_GeoLocationMsg::OOB_GeoLocationMsg(const GeoPositionPair& positions)
    : Message(kType, kVersion), m_positions(positions)
{}

OOB_GeoLocationMsg::OOB_GeoLocationMsg(const void* body, uint32_t length) : OOB_GeoLocationMsg()
{
    Decode(body, length);
}

bool OOB_GeoLocationMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && m_positions.XdrProc(xdr);
}

}  // namespace Corvane
