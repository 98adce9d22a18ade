#include "messages/GeoPosition.h"

#include <cstring>

namespace Corvane {

namespace {

int32_t BitsOf(float value) {
    int32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

float FloatOf(int32_t bits) {
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

bool CodeFloat(CXDR* xdr, float* value) {
    int32_t bits = BitsOf(*value);
    if (!xdr->XdrLong(&bits)) return false;
    *value = FloatOf(bits);
    return true;
}

}  // namespace

void GeoPosition::Get(float* x, float* y, float* z) const {
    if (x) *x = m_x;
    if (y) *y = m_y;
    if (z) *z = m_z;
}

bool GeoPosition::XdrProc(CXDR* xdr) {
    return CodeFloat(xdr, &m_x) && CodeFloat(xdr, &m_y) && CodeFloat(xdr, &m_z);
}

bool GeoPosition::operator==(const GeoPosition& other) const {
    return BitsOf(m_x) == BitsOf(other.m_x) && BitsOf(m_y) == BitsOf(other.m_y) &&
           BitsOf(m_z) == BitsOf(other.m_z);
}

}  // namespace Corvane
