#include "qos/classifier/Interval.h"

#include <netinet/in.h>

#include <cstring>

#include "runtime/AddressText.h"
#include "runtime/SocketAddr.h"

namespace Corvane {

namespace {

// The arithmetic that differs between the two value types.
uint32_t Successor(uint32_t v)
{
    return v + 1;
}
uint32_t Predecessor(uint32_t v)
{
    return v - 1;
}
bool IsTypeMax(uint32_t v)
{
    return v == 0xFFFFFFFFu;
}
UInt128 Successor(const UInt128& v)
{
    return v.Add32(1);
}
UInt128 Predecessor(const UInt128& v)
{
    return v.Sub32(1);
}
bool IsTypeMax(const UInt128& v)
{
    return v == UInt128::AllOnes();
}

template <typename T>
bool AtMost(const T& a, const T& b)
{
    return !(b < a);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Value operations

UInt32::~UInt32() = default;

string UInt32::ToString(uint32_t value) const
{
    return string::Format("%u", value);
}

string UInt32::ToHexString(uint32_t value) const
{
    return string::Format("0X%X", value);
}

string BoolUtilOp::ToString(uint32_t value) const
{
    return string(value ? "true" : "false");
}

string IPv4UtilOp::ToString(uint32_t value) const
{
    return IpAddrToString(value);
}

UInt128 Ipv6BytesToValue(const uint8_t bytes[16])
{
    // Storage order: the low half (bytes 8-15) first, each half's high word first.
    uint32_t words[4];
    const int first_byte[4] = {8, 12, 0, 4};
    for (int w = 0; w < 4; ++w) {
        const uint8_t* b = bytes + first_byte[w];
        words[w] = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    }
    return UInt128(words);
}

void Ipv6ValueToBytes(const UInt128& value, uint8_t bytes[16])
{
    const int first_byte[4] = {8, 12, 0, 4};
    for (int w = 0; w < 4; ++w) {
        uint32_t word = value.Word(w);
        uint8_t* b = bytes + first_byte[w];
        b[0] = static_cast<uint8_t>(word >> 24);
        b[1] = static_cast<uint8_t>(word >> 16);
        b[2] = static_cast<uint8_t>(word >> 8);
        b[3] = static_cast<uint8_t>(word);
    }
}

string IPv6UtilOp::ToString(const UInt128& value) const
{
    sockaddr_in6 address;
    memset(&address, 0, sizeof address);
    address.sin6_family = AF_INET6;
    Ipv6ValueToBytes(value, address.sin6_addr.s6_addr);
    return SocketAddr::ToString(reinterpret_cast<const sockaddr*>(&address), 0);
}

// ---------------------------------------------------------------------------------------
// Interval

IntervalIntf::~IntervalIntf() = default;

template <>
uint32_t Interval32::SpaceMin() const
{
    return m_util->Lowest();
}
template <>
uint32_t Interval32::SpaceMax() const
{
    return m_util->Highest();
}
template <>
UInt128 Interval128::SpaceMin() const
{
    return UInt128::Zero();
}
template <>
UInt128 Interval128::SpaceMax() const
{
    return UInt128::AllOnes();
}
template <>
int Interval32::ValueSize() const
{
    return 4;
}
template <>
int Interval128::ValueSize() const
{
    return 20;
}
template <>
string Interval32::ValueText(const uint32_t& value) const
{
    return m_util->ToString(value);
}
template <>
string Interval128::ValueText(const UInt128& value) const
{
    return m_util->ToString(value);
}

template <typename T, typename Util>
IntervalIntf* Interval<T, Util>::NewInterval(int a, int b) const
{
    auto landmark = [this](int which) -> T {
        switch (which) {
        case kBoundLow:
            return m_low;
        case kBoundHigh:
            return m_high;
        case kBoundSpaceMax:
            return SpaceMax();
        default:
            return SpaceMin();
        }
    };
    T first = landmark(a);
    T second = landmark(b);
    if (second < first)
        return new Interval(second, first, m_util);
    return new Interval(first, second, m_util);
}

template <typename T, typename Util>
IntervalIntf* Interval<T, Util>::Clone() const
{
    return new Interval(m_low, m_high, m_util);
}

template <typename T, typename Util>
int Interval<T, Util>::Complement(IntervalIntf* out1, IntervalIntf* out2) const
{
    Interval& first = *static_cast<Interval*>(out1);
    const bool at_min = m_low == SpaceMin();
    const bool at_max = m_high == SpaceMax();
    if (at_min && at_max)
        return 0;
    if (at_min) {
        first.m_low = Successor(m_high);
        first.m_high = SpaceMax();
        return 1;
    }
    first.m_low = SpaceMin();
    first.m_high = Predecessor(m_low);
    if (at_max)
        return 1;
    Interval& second = *static_cast<Interval*>(out2);
    second.m_low = Successor(m_high);
    second.m_high = SpaceMax();
    return 2;
}

template <typename T, typename Util>
void Interval<T, Util>::SetAll()
{
    m_low = SpaceMin();
    m_high = SpaceMax();
}

template <typename T, typename Util>
bool Interval<T, Util>::Covers(const IntervalIntf* other) const
{
    if (IsMasked() || other->IsMasked())
        return false;
    const Interval& o = Of(other);
    return AtMost(m_low, o.m_low) && AtMost(o.m_high, m_high);
}

template <typename T, typename Util>
bool Interval<T, Util>::Equals(const IntervalIntf* other) const
{
    const Interval& o = Of(other);
    return m_low == o.m_low && m_high == o.m_high;
}

template <typename T, typename Util>
int Interval<T, Util>::CompareBound(const IntervalIntf* other, bool this_high,
                                    bool other_high) const
{
    const T& mine = this_high ? m_high : m_low;
    const T& theirs = other_high ? Of(other).m_high : Of(other).m_low;
    if (mine < theirs)
        return -1;
    return theirs < mine ? 1 : 0;
}

template <typename T, typename Util>
bool Interval<T, Util>::IsAdjacent(const IntervalIntf* other) const
{
    if (ValueSize() != other->ValueSize())
        return false;
    const Interval& o = Of(other);
    if (!IsTypeMax(m_high) && Successor(m_high) == o.m_low)
        return true;
    return !IsTypeMax(o.m_high) && Successor(o.m_high) == m_low;
}

template <typename T, typename Util>
bool Interval<T, Util>::MergeAdjacent(const IntervalIntf* other)
{
    if (!IsAdjacent(other))
        return false;
    const Interval& o = Of(other);
    if (m_high < o.m_high)
        m_high = o.m_high;
    else
        m_low = o.m_low;
    return true;
}

template <typename T, typename Util>
void Interval<T, Util>::ExtendUp()
{
    m_high = Successor(m_high);
}

template <typename T, typename Util>
void Interval<T, Util>::ExtendDown()
{
    m_low = Predecessor(m_low);
}

template <typename T, typename Util>
void Interval<T, Util>::Assign(const IntervalIntf* other)
{
    m_low = Of(other).m_low;
    m_high = Of(other).m_high;
}

template <typename T, typename Util>
void Interval<T, Util>::EndBefore(const IntervalIntf* other)
{
    m_high = Predecessor(Of(other).m_low);
}

template <typename T, typename Util>
void Interval<T, Util>::StartAfter(const IntervalIntf* other)
{
    m_low = Successor(Of(other).m_high);
}

template <typename T, typename Util>
bool Interval<T, Util>::IsDisjoint(const IntervalIntf* other) const
{
    const Interval& o = Of(other);
    return m_high < o.m_low || o.m_high < m_low;
}

template <typename T, typename Util>
string Interval<T, Util>::ToString() const
{
    const bool at_min = m_low == SpaceMin();
    const bool at_max = m_high == SpaceMax();
    if (IsSingle())
        return string::Format("%s", ValueText(m_low).Text());
    if (SpaceMin() < m_low && m_high < SpaceMax())
        return string::Format("[%s, %s]", ValueText(m_low).Text(), ValueText(m_high).Text());
    if (at_min && at_max)
        return string("all space");
    if (at_min)
        return string::Format("< %s", ValueText(Successor(m_high)).Text());
    return string::Format("> %s", ValueText(Predecessor(m_low)).Text());
}

template <typename T, typename Util>
bool Interval<T, Util>::Contains(const T* value) const
{
    return AtMost(m_low, *value) && AtMost(*value, m_high);
}

template class Interval<uint32_t, UInt32>;
template class Interval<UInt128, UInt128>;

// ---------------------------------------------------------------------------------------
// MaskedInterval

IntervalIntf* MaskedInterval::Clone() const
{
    return new MaskedInterval(m_low, m_high, m_util, m_mask, m_sense);
}

string MaskedInterval::ToString() const
{
    string text = Interval32::ToString();
    if (!IsMasked())
        return text;
    return string::Format("%s & %s", text.Text(), m_util->ToHexString(m_mask).Text());
}

bool MaskedInterval::Contains(const uint32_t* value) const
{
    const uint32_t masked = *value & m_mask;
    return (m_low <= masked && masked <= m_high) == m_sense;
}

// ---------------------------------------------------------------------------------------
// Shared instances

const UInt32& UnsignedValueOps()
{
    static const UInt32 ops(0, 0xFFFFFFFFu);
    return ops;
}

const BoolUtilOp& FlagValueOps()
{
    static const BoolUtilOp ops;
    return ops;
}

const IPv4UtilOp& IPv4ValueOps()
{
    static const IPv4UtilOp ops(0, 0xFFFFFFFFu);
    return ops;
}

const IPv6UtilOp& IPv6ValueOps()
{
    static const IPv6UtilOp ops;
    return ops;
}

const IntervalIntf& FullSpaceInterval(int kind)
{
    static const Interval32 unsigned_space(0, 0xFFFFFFFFu, &UnsignedValueOps());
    static const Interval32 ipv4_space(0, 0xFFFFFFFFu, &IPv4ValueOps());
    static const Interval128 ipv6_space(UInt128::Zero(), UInt128::AllOnes(), &IPv6ValueOps());
    if (kind == kValueIPv4)
        return ipv4_space;
    if (kind == kValueIPv6)
        return ipv6_space;
    return unsigned_space;
}

}  // namespace Corvane
