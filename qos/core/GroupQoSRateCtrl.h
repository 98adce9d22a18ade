// Rate and loop control of the GroupQoS scheduler.
//
// `GroupQoS::RateCtrl` turns a rate in bits per second into a byte credit per tick. The
// owner computes the slice (whole bytes per tick) and its fraction from the rate and the
// unit's bits per second (GroupQoS::Unit::SetUnitBps); each `Refill` then gives the slice,
// and the fractions, carried from tick to tick, add one byte whenever they pass 1.0, so
// the long-run average is exact. A debt (negative credit) is carried into the next tick,
// a credit left over is dropped. A rate of -1 (all bits set) is unlimited: its credit is
// always 2147483647. Bytes taken lower the credit (`Take`); arithmetic on the credit
// saturates at the 32-bit limits instead of wrapping.
//
// `GroupQoS::LoopCtrl` is one loop of a unit (CIR, RT or MIR): its rate control, its
// running key (the virtual time that orders it in a requester table; wraps modulo 2^32),
// the fraction of the key not yet added, its demand in bytes and whether it is queued in
// the requester table of its kind.
//
// Event-loop thread only; no locks.
#pragma once

#include <cstdint>

namespace Corvane {
namespace GroupQoS {

// The credit of an unlimited rate control, and the "no limit" of every byte count.
constexpr int32_t kUnlimitedCredit = 2147483647;
// The rate that means unlimited.
constexpr int64_t kUnlimitedRate = -1;

class RateCtrl final {
public:
    // Every number 0: a limited rate control with no credit.
    RateCtrl();
    virtual ~RateCtrl();

    // Rate, slice, slice fraction, credit and carry of other; nothing for null.
    virtual void CopyFrom(const RateCtrl* other);
    // Once per tick: the new credit (see the header comment).
    virtual void Refill();
    // The credit the next Refill would give, without changing anything.
    virtual int32_t NextCredit() const;
    // After a new slice: with a fraction above 0, the carry becomes a random draw of
    // [0, 1] (QoS::Random () / 2147483647), so that rate controls with the same fraction
    // do not all gain their extra byte in the same ticks.
    virtual void RandomizePhase();
    // "Unlimited" when the credit is 2147483647, else the credit in decimal. The text lives
    // in this rate control and stays valid until the next call.
    virtual const char* ToText();

    bool IsLimited() const { return m_rate != kUnlimitedRate; }
    int64_t GetRate() const { return m_rate; }
    void SetRate(int64_t rate) { m_rate = rate; }
    int32_t GetSlice() const { return m_slice; }
    void SetSlice(int32_t slice) { m_slice = slice; }
    double GetSliceFraction() const { return m_slice_fraction; }
    void SetSliceFraction(double fraction) { m_slice_fraction = fraction; }
    int32_t GetCredit() const { return m_credit; }
    void SetCredit(int32_t credit) { m_credit = credit; }
    double GetCarry() const { return m_carry; }
    void SetCarry(double carry) { m_carry = carry; }

    // A limited rate control's credit drops by bytes (saturating); an unlimited one is
    // not touched.
    void Take(int32_t bytes);

private:
    int64_t m_rate;           // bits per second; -1 unlimited
    int32_t m_slice;          // whole bytes per tick
    double m_slice_fraction;  // 0 <= fraction < 1, bytes per tick
    int32_t m_credit;         // bytes left in this tick; negative is a debt
    double m_carry;           // fractional bytes not yet granted
    char m_text[16];          // ToText's buffer
};

class LoopCtrl final {
public:
    // Every number 0 (the rate control's too), not queued.
    LoopCtrl();
    virtual ~LoopCtrl();

    // Key, key fraction, demand and queued flag to 0; the rate control is kept.
    virtual void Reset();
    // Adds amount to the key: the whole part (the sum with the fraction, reduced modulo
    // 2^32) goes to the key, which wraps, the rest stays as the fraction. A negative sum
    // adds nothing and stays as the fraction; a sum that is no finite number changes
    // nothing.
    virtual void AdvanceKey(double amount)
    {
        // Inline for a sum in [0, 2^32) (every charge); the rest, NaN included, out of line.
        const double sum = m_key_fraction + amount;
        if (sum >= 0.0 && sum < 4294967296.0) {
            const uint32_t whole = static_cast<uint32_t>(sum);
            m_key += whole;
            m_key_fraction = sum - whole;
            return;
        }
        AdvanceKeyByOther(sum);
    }

    RateCtrl& Rate() { return m_rate; }
    const RateCtrl& Rate() const { return m_rate; }
    uint32_t GetKey() const { return m_key; }
    void SetKey(uint32_t key) { m_key = key; }
    double GetKeyFraction() const { return m_key_fraction; }
    int32_t GetDemand() const { return m_demand; }
    void SetDemand(int32_t demand) { m_demand = demand; }
    bool IsQueued() const { return m_queued; }
    void SetQueued(bool queued) { m_queued = queued; }

private:
    // AdvanceKey for a sum that is negative, 2^32 or more, or no finite number.
    void AdvanceKeyByOther(double sum);

    RateCtrl m_rate;
    uint32_t m_key;
    double m_key_fraction;
    int32_t m_demand;
    bool m_queued;
};

// a + b and a - b held within the 32-bit range (inline: every pull charges bytes).
inline int32_t SaturatingAdd(int32_t a, int32_t b)
{
    const int64_t sum = static_cast<int64_t>(a) + b;
    return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum);
}
inline int32_t SaturatingSub(int32_t a, int32_t b)
{
    const int64_t difference = static_cast<int64_t>(a) - b;
    return difference > INT32_MAX   ? INT32_MAX
           : difference < INT32_MIN ? INT32_MIN
                                    : static_cast<int32_t>(difference);
}

inline void RateCtrl::Take(int32_t bytes)
{
    if (IsLimited())
        m_credit = SaturatingSub(m_credit, bytes);
}

}  // namespace GroupQoS
}  // namespace Corvane
