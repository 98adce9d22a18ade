#include "messages/GeoLocationMsg.h"

#include <cstring>

namespace {

uint32_t BitsOf(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

float FloatOf(uint32_t bits) {
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

GeoLocationMsg::GeoLocationMsg() : Message(kType, kVersion), m_latitude(0), m_longitude(0) {}

GeoLocationMsg::GeoLocationMsg(float latitude, float longitude)
    : Message(kType, kVersion), m_latitude(BitsOf(latitude)), m_longitude(BitsOf(longitude)) {}

GeoLocationMsg::GeoLocationMsg(const void* body, uint32_t length) : GeoLocationMsg() {
    Decode(body, length);
}

bool GeoLocationMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrUInt(&m_latitude) && xdr->XdrUInt(&m_longitude);
}

float GeoLocationMsg::GetLatitude() const { return FloatOf(m_latitude); }
float GeoLocationMsg::GetLongitude() const { return FloatOf(m_longitude); }

void GeoLocationMsg::SetPosition(float latitude, float longitude) {
    m_latitude = BitsOf(latitude);
    m_longitude = BitsOf(longitude);
}
