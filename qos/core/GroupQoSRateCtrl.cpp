/*
 * Computes the per-tick byte credit of a rate and handles the rare sums when a loop's key moves.
 * Refill writes the credit and carry that NextCredit only previews, so both must use the same test
 * and the same arithmetic.
 */
#include "qos/core/GroupQoSRateCtrl.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "qos/core/QoSRandom.h"

namespace Corvane {
namespace GroupQoS {

namespace {

constexpr double kKeySpace = 4294967296.0;  // 2^32

}  // namespace

RateCtrl::RateCtrl()
    : m_rate(0), m_slice(0), m_slice_fraction(0.0), m_credit(0), m_carry(0.0), m_text()
{}

RateCtrl::~RateCtrl() = default;

void RateCtrl::CopyFrom(const RateCtrl* other)
{
    if (!other)
        return;
    m_rate = other->m_rate;
    m_slice = other->m_slice;
    m_slice_fraction = other->m_slice_fraction;
    m_credit = other->m_credit;
    m_carry = other->m_carry;
}

void RateCtrl::Refill()
{
    if (!IsLimited()) {
        m_credit = kUnlimitedCredit;
        return;
    }
    // A debt is carried into the new tick; a positive credit left over is dropped.
    int32_t base = SaturatingAdd(m_slice, m_credit < 0 ? m_credit : 0);
    double acc = m_carry + m_slice_fraction;
    // With slice 100, fraction 0.4 and carry 0.8 the sum is 1.2: the credit becomes 101 and 0.2 is
    // carried on. After a debt of 30 it would be 71.
    if (acc > 1.0) {
        m_credit = SaturatingAdd(base, 1);
        m_carry = acc - 1.0;
    } else {
        m_credit = base;
        m_carry = acc;
    }
}

int32_t RateCtrl::NextCredit() const
{
    if (!IsLimited())
        return kUnlimitedCredit;
    int32_t base = SaturatingAdd(m_slice, m_credit < 0 ? m_credit : 0);
    return m_carry + m_slice_fraction > 1.0 ? SaturatingAdd(base, 1) : base;
}

void RateCtrl::RandomizePhase()
{
    if (m_slice_fraction > 0.0)
        m_carry = static_cast<double>(QoS::Random()) / 2147483647.0;
}

const char* RateCtrl::ToText()
{
    if (m_credit == kUnlimitedCredit)
        snprintf(m_text, sizeof m_text, "Unlimited");
    else
        snprintf(m_text, sizeof m_text, "%d", m_credit);
    return m_text;
}

LoopCtrl::LoopCtrl() : m_key(0), m_key_fraction(0.0), m_demand(0), m_queued(false) {}

LoopCtrl::~LoopCtrl() = default;

void LoopCtrl::Reset()
{
    m_key = 0;
    m_key_fraction = 0.0;
    m_demand = 0;
    m_queued = false;
}

void LoopCtrl::AdvanceKeyByOther(double sum)
{
    // A NaN stored as the fraction would turn every later sum into NaN, and the key would stop
    // moving.
    if (!std::isfinite(sum))
        return;
    if (sum < 0.0) {
        // The negative part is paid off by later charges: fraction 0.25 and amount -3 leave -2.75,
        // and a following 5 gives 2.25, so the key rises by 2.
        m_key_fraction = sum;
        return;
    }
    // The key wraps modulo 2^32 anyway: reducing first keeps the conversion in range.
    if (sum >= kKeySpace)
        sum = std::fmod(sum, kKeySpace);
    uint32_t whole = static_cast<uint32_t>(sum);
    m_key += whole;
    m_key_fraction = sum - whole;
}

}  // namespace GroupQoS
}  // namespace Corvane
