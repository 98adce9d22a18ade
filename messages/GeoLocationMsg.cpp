#include "messages/GeoLocationMsg.h"

#include "messages/FloatBits.h"

using Corvane::FloatBits;
using Corvane::FloatFromBits;

GeoLocationMsg::GeoLocationMsg() : Message(kType, kVersion), m_latitude(0), m_longitude(0) {}

GeoLocationMsg::GeoLocationMsg(float latitude, float longitude)
    : Message(kType, kVersion), m_latitude(FloatBits(latitude)), m_longitude(FloatBits(longitude))
{}

GeoLocationMsg::GeoLocationMsg(const void* body, uint32_t length) : GeoLocationMsg()
{
    Decode(body, length);
}

bool GeoLocationMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrUInt(&m_latitude) && xdr->XdrUInt(&m_longitude);
}

float GeoLocationMsg::GetLatitude() const
{
    return FloatFromBits(m_latitude);
}
float GeoLocationMsg::GetLongitude() const
{
    return FloatFromBits(m_longitude);
}

void GeoLocationMsg::SetPosition(float latitude, float longitude)
{
    m_latitude = FloatBits(latitude);
    m_longitude = FloatBits(longitude);
}
