// Value intervals: the sets of field values that classification rules name and that the rule
// set tree branches on. A set is a sorted list of disjoint closed intervals over a field's
// value space; every interval type shares the interface IntervalIntf, so rules and tree
// nodes treat every field alike and only the field processors and the rule parser know the
// concrete type.
//
// - Interval32 (Interval<uint32_t, UInt32>): 32-bit values (ports, protocol, DSCP, TOS,
//   precedence, VLAN id, the flag fields, IPv4 addresses). Its space is [lowest, highest]
//   of the value operations object it points to.
// - MaskedInterval: a 32-bit interval tested on the value ANDed with a mask, for bit
//   patterns that are not a prefix; its sense says whether a value matches inside (1) or
//   outside (0) the bounds.
// - Interval128 (Interval<UInt128, UInt128>): IPv6 addresses over the whole 128-bit space.
//
// Value operations objects (UInt32, BoolUtilOp, IPv4UtilOp, IPv6UtilOp) give an interval the
// bounds of its space and the text of its values; intervals point to them, never own them.
//
// An IPv6 address is held as the UInt128 whose high half is address bytes 0-7 and whose low
// half is bytes 8-15, each half big-endian, so that address order and prefixes are value
// order and value ranges. Ipv6BytesToValue and Ipv6ValueToBytes are the one mapping.
//
// Invariants kept by the producers (the rule parser, NewInterval, Complement): low <= high
// and both bounds inside the space. ExtendUp/Down, EndBefore and StartAfter do no range
// checks. Operations taking "other" require an interval of the same concrete value type
// (IsAdjacent excepted, which compares the size tags first).
//
// Main thread only; the shared instances are made on first use and live for the whole run.
#pragma once

#include <cstdint>

#include "runtime/String.h"
#include "runtime/UInt128.h"

namespace Corvane {

// The kind of value a field holds; selects the parser and the full-space interval.
enum ValueKind { kValueUnsigned = 0, kValueIPv4 = 1, kValueIPv6 = 2 };

// Landmarks for NewInterval.
enum IntervalBound { kBoundSpaceMin = 0, kBoundLow = 1, kBoundHigh = 2, kBoundSpaceMax = 3 };

// Value operations of 32-bit intervals: the space [lowest, highest] and value texts.
class UInt32 {
public:
    UInt32(uint32_t lowest, uint32_t highest) : m_lowest(lowest), m_highest(highest) {}
    virtual ~UInt32();
    uint32_t Lowest() const { return m_lowest; }
    uint32_t Highest() const { return m_highest; }
    // "%u".
    virtual string ToString(uint32_t value) const;
    // "0X%X".
    virtual string ToHexString(uint32_t value) const;

private:
    uint32_t m_lowest;
    uint32_t m_highest;
};

// "false" for 0, "true" otherwise.
class BoolUtilOp : public UInt32 {
public:
    BoolUtilOp() : UInt32(0, 1) {}
    string ToString(uint32_t value) const override;
};

// The dotted form, most significant byte first.
class IPv4UtilOp : public UInt32 {
public:
    IPv4UtilOp(uint32_t lowest, uint32_t highest) : UInt32(lowest, highest) {}
    string ToString(uint32_t value) const override;
};

// Prints a 128-bit value as the socket-address text of that IPv6 address with port 0
// ("INET6;2001:db8::1;0"). Its own UInt128 value is zero and plays no part.
class IPv6UtilOp : public UInt128 {
public:
    using UInt128::ToString;
    string ToString(const UInt128& value) const override;
};

// The one mapping between the 16 bytes of an IPv6 address and its UInt128 value.
UInt128 Ipv6BytesToValue(const uint8_t bytes[16]);
void Ipv6ValueToBytes(const UInt128& value, uint8_t bytes[16]);

class IntervalIntf {
public:
    virtual ~IntervalIntf();

    // A new plain interval of the same value type and value operations between two
    // landmarks, the smaller one low (any other landmark number is the space minimum).
    virtual IntervalIntf* NewInterval(int a, int b) const = 0;
    // Same bounds and value operations (a masked interval keeps mask and sense).
    virtual IntervalIntf* Clone() const = 0;
    // The parts of the space outside [low, high] written into out1 and out2 (their value
    // operations untouched); returns how many (0 to 2), the lower part first.
    virtual int Complement(IntervalIntf* out1, IntervalIntf* out2) const = 0;
    virtual void SetAll() = 0;
    // 4 for the 32-bit types, 20 for the 128-bit type.
    virtual int ValueSize() const = 0;
    virtual bool IsSingle() const = 0;
    virtual bool IsValid() const = 0;
    // Whether every value of other lies inside this interval. A masked interval, on either
    // side, covers nothing: its values are not a range of its bounds.
    virtual bool Covers(const IntervalIntf* other) const = 0;
    // Same bounds (mask and sense not compared).
    virtual bool Equals(const IntervalIntf* other) const = 0;
    virtual bool EndsBelow(const IntervalIntf* other) const = 0;
    virtual bool StartsBelow(const IntervalIntf* other) const = 0;
    virtual bool IsBefore(const IntervalIntf* other) const = 0;
    // This high (this_high) or low bound against other's high (other_high) or low bound:
    // -1 below, 0 equal, 1 above.
    virtual int CompareBound(const IntervalIntf* other, bool this_high, bool other_high) const = 0;
    // Same size tag and one starts right after the other ends (the largest value of the
    // type has no successor).
    virtual bool IsAdjacent(const IntervalIntf* other) const = 0;
    // When adjacent, this interval grows over other; false and no change otherwise.
    virtual bool MergeAdjacent(const IntervalIntf* other) = 0;
    virtual bool CanExtendUp() const = 0;
    virtual bool CanExtendDown() const = 0;
    virtual void ExtendUp() = 0;
    virtual void ExtendDown() = 0;
    // Takes other's bounds (value operations, mask and sense stay).
    virtual void Assign(const IntervalIntf* other) = 0;
    virtual void TakeLow(const IntervalIntf* other) = 0;
    virtual void TakeHigh(const IntervalIntf* other) = 0;
    // high = other.low - 1; low = other.high + 1.
    virtual void EndBefore(const IntervalIntf* other) = 0;
    virtual void StartAfter(const IntervalIntf* other) = 0;
    virtual void ExtendToTop() = 0;
    virtual bool IsDisjoint(const IntervalIntf* other) const = 0;
    virtual bool IsMasked() const = 0;
    // A single value, "[%s, %s]", "all space", "< %s" (the first value above) or "> %s"
    // (the last value below); a masked interval adds " & " and the mask in hexadecimal.
    virtual string ToString() const = 0;
};

template <typename T, typename Util>
class Interval : public IntervalIntf {
public:
    Interval(const T& low, const T& high, const Util* util) : m_low(low), m_high(high), m_util(util)
    {}

    IntervalIntf* NewInterval(int a, int b) const override;
    IntervalIntf* Clone() const override;
    int Complement(IntervalIntf* out1, IntervalIntf* out2) const override;
    void SetAll() override;
    int ValueSize() const override;
    bool IsSingle() const override { return m_low == m_high; }
    bool IsValid() const override { return !(m_high < m_low); }
    bool Covers(const IntervalIntf* other) const override;
    bool Equals(const IntervalIntf* other) const override;
    bool EndsBelow(const IntervalIntf* other) const override { return m_high < Of(other).m_high; }
    bool StartsBelow(const IntervalIntf* other) const override { return m_low < Of(other).m_low; }
    bool IsBefore(const IntervalIntf* other) const override { return m_high < Of(other).m_low; }
    int CompareBound(const IntervalIntf* other, bool this_high, bool other_high) const override;
    bool IsAdjacent(const IntervalIntf* other) const override;
    bool MergeAdjacent(const IntervalIntf* other) override;
    bool CanExtendUp() const override { return m_high < SpaceMax(); }
    bool CanExtendDown() const override { return SpaceMin() < m_low; }
    void ExtendUp() override;
    void ExtendDown() override;
    void Assign(const IntervalIntf* other) override;
    void TakeLow(const IntervalIntf* other) override { m_low = Of(other).m_low; }
    void TakeHigh(const IntervalIntf* other) override { m_high = Of(other).m_high; }
    void EndBefore(const IntervalIntf* other) override;
    void StartAfter(const IntervalIntf* other) override;
    void ExtendToTop() override { m_high = SpaceMax(); }
    bool IsDisjoint(const IntervalIntf* other) const override;
    bool IsMasked() const override { return false; }
    string ToString() const override;

    // low <= *value <= high.
    virtual bool Contains(const T* value) const;

    const T& Low() const { return m_low; }
    const T& High() const { return m_high; }
    const Util* Ops() const { return m_util; }
    T SpaceMin() const;
    T SpaceMax() const;

protected:
    static const Interval& Of(const IntervalIntf* other)
    {
        return *static_cast<const Interval*>(other);
    }
    string ValueText(const T& value) const;

    T m_low;
    T m_high;
    const Util* m_util;
};

using Interval32 = Interval<uint32_t, UInt32>;
using Interval128 = Interval<UInt128, UInt128>;

// What differs between the two value types (Interval.cpp).
template <>
uint32_t Interval32::SpaceMin() const;
template <>
uint32_t Interval32::SpaceMax() const;
template <>
UInt128 Interval128::SpaceMin() const;
template <>
UInt128 Interval128::SpaceMax() const;
template <>
int Interval32::ValueSize() const;
template <>
int Interval128::ValueSize() const;
template <>
string Interval32::ValueText(const uint32_t& value) const;
template <>
string Interval128::ValueText(const UInt128& value) const;
extern template class Interval<uint32_t, UInt32>;
extern template class Interval<UInt128, UInt128>;

class MaskedInterval : public Interval32 {
public:
    MaskedInterval(uint32_t low, uint32_t high, const UInt32* util, uint32_t mask, bool sense)
        : Interval32(low, high, util), m_mask(mask), m_sense(sense)
    {}
    IntervalIntf* Clone() const override;
    bool IsMasked() const override { return m_mask != 0xFFFFFFFFu; }
    string ToString() const override;
    // ((value AND mask) inside [low, high]) == sense.
    bool Contains(const uint32_t* value) const override;

    uint32_t Mask() const { return m_mask; }
    bool Sense() const { return m_sense; }

private:
    uint32_t m_mask;
    bool m_sense;
};

// The shared value operations: unsigned [0, 4294967295], flags [0, 1], IPv4 [0,
// 4294967295] and IPv6.
const UInt32& UnsignedValueOps();
const BoolUtilOp& FlagValueOps();
const IPv4UtilOp& IPv4ValueOps();
const IPv6UtilOp& IPv6ValueOps();
// The full-space interval of a value kind (0 unsigned, 1 IPv4, 2 IPv6); kinds above 2 give
// the unsigned one.
const IntervalIntf& FullSpaceInterval(int kind);

}  // namespace Corvane
