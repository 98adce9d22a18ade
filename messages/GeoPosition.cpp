#include "messages/GeoPosition.h"

#include "messages/FloatBits.h"

namespace Corvane {

namespace {

bool CodeFloat(CXDR* xdr, float* value)
{
    int32_t bits = static_cast<int32_t>(FloatBits(*value));
    if (!xdr->XdrLong(&bits))
        return false;
    *value = FloatFromBits(static_cast<uint32_t>(bits));
    return true;
}

}  // namespace

void GeoPosition::Get(float* x, float* y, float* z) const
{
    if (x)
        *x = m_x;
    if (y)
        *y = m_y;
    if (z)
        *z = m_z;
}

bool GeoPosition::XdrProc(CXDR* xdr)
{
    return CodeFloat(xdr, &m_x) && CodeFloat(xdr, &m_y) && CodeFloat(xdr, &m_z);
}

bool GeoPosition::operator==(const GeoPosition& other) const
{
    return FloatBits(m_x) == FloatBits(other.m_x) && FloatBits(m_y) == FloatBits(other.m_y) &&
           FloatBits(m_z) == FloatBits(other.m_z);
}

}  // namespace Corvane
