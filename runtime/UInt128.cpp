#include "runtime/UInt128.h"

namespace Corvane {

UInt128::UInt128() : m_w0(0), m_w1(0), m_w2(0), m_w3(0) {}

UInt128::UInt128(const uint32_t words[4])
    : m_w0(words[0]), m_w1(words[1]), m_w2(words[2]), m_w3(words[3])
{}

UInt128::UInt128(const UInt128& other)
    : m_w0(other.m_w0), m_w1(other.m_w1), m_w2(other.m_w2), m_w3(other.m_w3)
{}

UInt128& UInt128::operator=(const UInt128& other)
{
    m_w0 = other.m_w0;
    m_w1 = other.m_w1;
    m_w2 = other.m_w2;
    m_w3 = other.m_w3;
    return *this;
}

UInt128::~UInt128() = default;

const UInt128& UInt128::Zero()
{
    static const UInt128 zero;
    return zero;
}

const UInt128& UInt128::AllOnes()
{
    static const uint32_t ones[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    static const UInt128 all_ones(ones);
    return all_ones;
}

void UInt128::AssignWords(const uint32_t words[4])
{
    m_w0 = words[0];
    m_w1 = words[1];
    m_w2 = words[2];
    m_w3 = words[3];
}

void UInt128::AssignUInt32(uint32_t v)
{
    m_w0 = 0;
    m_w1 = v;
    m_w2 = 0;
    m_w3 = 0;
}

uint32_t UInt128::Word(int i) const
{
    switch (i) {
    case 0:
        return m_w0;
    case 1:
        return m_w1;
    case 2:
        return m_w2;
    case 3:
        return m_w3;
    default:
        return 0;
    }
}

void UInt128::SetHalves(uint64_t high, uint64_t low)
{
    m_w0 = static_cast<uint32_t>(low >> 32);
    m_w1 = static_cast<uint32_t>(low);
    m_w2 = static_cast<uint32_t>(high >> 32);
    m_w3 = static_cast<uint32_t>(high);
}

bool UInt128::operator<(const UInt128& other) const
{
    if (High() != other.High())
        return High() < other.High();
    return Low() < other.Low();
}

bool UInt128::operator==(const UInt128& other) const
{
    return m_w0 == other.m_w0 && m_w1 == other.m_w1 && m_w2 == other.m_w2 && m_w3 == other.m_w3;
}

UInt128 UInt128::Add32(uint32_t v) const
{
    uint64_t low = Low() + v;
    uint64_t high = High() + (low < v ? 1 : 0);
    UInt128 result;
    result.SetHalves(high, low);
    return result;
}

UInt128 UInt128::Sub32(uint32_t v) const
{
    uint64_t low = Low() - v;
    uint64_t high = High() - (Low() < v ? 1 : 0);
    UInt128 result;
    result.SetHalves(high, low);
    return result;
}

UInt128 UInt128::And(const UInt128& other) const
{
    const uint32_t words[4] = {m_w0 & other.m_w0, m_w1 & other.m_w1, m_w2 & other.m_w2,
                               m_w3 & other.m_w3};
    return UInt128(words);
}

UInt128 UInt128::Or(const UInt128& other) const
{
    const uint32_t words[4] = {m_w0 | other.m_w0, m_w1 | other.m_w1, m_w2 | other.m_w2,
                               m_w3 | other.m_w3};
    return UInt128(words);
}

UInt128 UInt128::Not() const
{
    const uint32_t words[4] = {~m_w0, ~m_w1, ~m_w2, ~m_w3};
    return UInt128(words);
}

string UInt128::HexText(const UInt128& value)
{
    return string::Format("0X%x%x%x%x", value.m_w0, value.m_w1, value.m_w2, value.m_w3);
}

string UInt128::ToString(const UInt128& value) const
{
    return HexText(value);
}

string UInt128::ToHexString(const UInt128& value) const
{
    return HexText(value);
}

}  // namespace Corvane
