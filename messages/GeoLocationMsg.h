// GeoLocationMsg (type 67, version 0): the manual position of a mobile remote, sent by the
// NMS and answered with GeoLocationRspMsg (68, result flag). Latitude and longitude are
// single-precision degrees; each travels as the 4-byte bit pattern of its float in a
// plain 32-bit word. A receiver acts on it only when Decode reported that the whole body
// decoded.
#pragma once

#include <cstdint>

#include "messages/MessageShapes.h"

class GeoLocationMsg : public Message {
public:
    enum { kType = 67, kVersion = 0 };

    // Both words 0.
    GeoLocationMsg();
    GeoLocationMsg(float latitude, float longitude);
    GeoLocationMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    float GetLatitude() const;
    float GetLongitude() const;
    uint32_t GetLatitudeBits() const { return m_latitude; }
    uint32_t GetLongitudeBits() const { return m_longitude; }
    void SetPosition(float latitude, float longitude);

    // Compares the bit patterns, so a NaN position equals itself.
    bool operator==(const GeoLocationMsg& other) const
    {
        return Message::operator==(other) && m_latitude == other.m_latitude &&
               m_longitude == other.m_longitude;
    }

private:
    uint32_t m_latitude;
    uint32_t m_longitude;
};

class GeoLocationRspMsg : public ResultMsg<68> {
public:
    using ResultMsg::ResultMsg;
};
