// UInt128: the unsigned 128-bit integer in which the packet classifier keeps its interval
// bounds over wide packet fields (IPv6 addresses).
//
// The value is held as four 32-bit words in storage order w0, w1, w2, w3: two 64-bit halves,
// the low half first, each half with its high word first, so that
//     value = w2 * 2^96 + w3 * 2^64 + w0 * 2^32 + w1.
// Order and arithmetic follow the value (the high half above the low half), never the
// storage order. Arithmetic is modulo 2^128.
//
// The class doubles as the classifier's text operations object: the virtual ToString (value)
// prints a given value, and a subclass may print values in another form. ToHexString (value)
// keeps the hexadecimal text of the base.
#pragma once

#include <cstdint>

#include "runtime/String.h"

namespace Corvane {

class UInt128 {
public:
    // Zero.
    UInt128();
    // Four words in storage order (w0, w1, w2, w3).
    explicit UInt128(const uint32_t words[4]);
    UInt128(const UInt128& other);
    UInt128& operator=(const UInt128& other);
    virtual ~UInt128();

    // The process-wide constants 0 and 2^128 - 1 (usable during static initialisation).
    static const UInt128& Zero();
    static const UInt128& AllOnes();

    // Takes four words in storage order.
    void AssignWords(const uint32_t words[4]);
    // The value v: w1 = v, the other words 0.
    void AssignUInt32(uint32_t v);
    // Word i (0 to 3) in storage order.
    uint32_t Word(int i) const;

    bool operator<(const UInt128& other) const;
    bool operator==(const UInt128& other) const;

    // The value plus (minus) v, modulo 2^128, with the carry (borrow) taken between halves.
    UInt128 Add32(uint32_t v) const;
    UInt128 Sub32(uint32_t v) const;
    UInt128 And(const UInt128& other) const;
    UInt128 Or(const UInt128& other) const;
    UInt128 Not() const;

    // "0X" and the four words in storage order, each in lower-case hexadecimal without
    // leading zeros: the value 1 prints as "0X0100".
    string ToString() const { return ToString(*this); }
    string ToHexString() const { return ToHexString(*this); }

    // The text of a given value: the form above here; subclasses may print another.
    virtual string ToString(const UInt128& value) const;
    // Always the hexadecimal form above.
    virtual string ToHexString(const UInt128& value) const;

private:
    uint64_t Low() const { return (uint64_t(m_w0) << 32) | m_w1; }
    uint64_t High() const { return (uint64_t(m_w2) << 32) | m_w3; }
    void SetHalves(uint64_t high, uint64_t low);
    static string HexText(const UInt128& value);

    uint32_t m_w0;
    uint32_t m_w1;
    uint32_t m_w2;
    uint32_t m_w3;
};

}  // namespace Corvane
