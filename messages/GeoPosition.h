// GeoPosition: an earth-centred position in km (three 32-bit floats x, y, z), and
// GeoPositionPair, the satellite and hub positions that the hub's network-information
// and geo-location broadcasts carry. The remote's transmit timing takes the distances
// between the positions.
//
// On the wire a position is x, y and z, each float's four bytes as one 4-byte word (bit
// pattern, big-endian): 1.0 travels as 3F 80 00 00. Positions compare by bit pattern, so
// a decoded position equals the one that was coded, NaNs included.
#pragma once

#include <cstdint>

#include "messages/CXDR.h"

namespace Corvane {

class GeoPosition {
public:
    GeoPosition() : m_x(0), m_y(0), m_z(0) {}
    GeoPosition(float x, float y, float z) : m_x(x), m_y(y), m_z(z) {}

    void Set(float x, float y, float z)
    {
        m_x = x;
        m_y = y;
        m_z = z;
    }
    void Get(float* x, float* y, float* z) const;
    float X() const { return m_x; }
    float Y() const { return m_y; }
    float Z() const { return m_z; }
    void CopyTo(GeoPosition* out) const { *out = *this; }
    void Clear() { Set(0, 0, 0); }

    bool XdrProc(CXDR* xdr);

    bool operator==(const GeoPosition& other) const;
    bool operator!=(const GeoPosition& other) const { return !(*this == other); }

private:
    float m_x;
    float m_y;
    float m_z;
};

class GeoPositionPair {
public:
    GeoPositionPair() {}
    GeoPositionPair(const GeoPosition& satellite, const GeoPosition& hub)
        : m_satellite(satellite), m_hub(hub)
    {}

    void Set(const GeoPosition& satellite, const GeoPosition& hub)
    {
        m_satellite = satellite;
        m_hub = hub;
    }
    const GeoPosition& GetSatellite() const { return m_satellite; }
    const GeoPosition& GetHub() const { return m_hub; }
    void CopyTo(GeoPositionPair* out) const { *out = *this; }
    void Clear()
    {
        m_satellite.Clear();
        m_hub.Clear();
    }

    // The satellite position, then the hub position.
    bool XdrProc(CXDR* xdr) { return m_satellite.XdrProc(xdr) && m_hub.XdrProc(xdr); }

    bool operator==(const GeoPositionPair& other) const
    {
        return m_satellite == other.m_satellite && m_hub == other.m_hub;
    }
    bool operator!=(const GeoPositionPair& other) const { return !(*this == other); }

private:
    GeoPosition m_satellite;
    GeoPosition m_hub;
};

}  // namespace Corvane
