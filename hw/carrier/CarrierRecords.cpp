/*
 * Turns a carrier's frequency and power into the synthesiser and power words of its board family.
 * The base setters store a value and then call a virtual compute method, so the subclass chosen by
 * the factories decides the arithmetic or the modem-control call behind each word. Power is
 * clamped to the record's limits before its words are computed, while the requested power is kept
 * unclamped to judge validity. Limits, carrier frequency and modulation must therefore be in place
 * before a power is set. Copying a record moves finished words across and asks the hardware layer
 * for nothing.
 */
#include "hw/carrier/CarrierRecords.h"

#include <cstring>

#include "hw/EventBlock.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/ExtIntf.h"
#include "runtime/Print.h"
#include "runtime/Saturate.h"

namespace Corvane {
namespace {

constexpr uint32_t kOstroDoubleBelow = 1155000000u;  // at or below: factor 2
constexpr uint32_t kOstroHighBandAbove = 1350000000u;
constexpr int32_t kOstroMaxAttenuation = 47;

}  // namespace

// ---- FrequencyInfo ----

void FrequencyInfo::ComputeSynthWords(int32_t, uint16_t*, uint32_t*) {}

double FrequencyInfo::ReferenceFrequency() const
{
    // Without a modem control this gives 0.0, which the compute methods take as the sign to leave
    // their words alone.
    return m_ext ? m_ext->GetTxRefFrequency() : 0.0;
}

void FrequencyInfo::SetFrequency(uint32_t f)
{
    // The frequency is stored even when no reference is available, so the words can lag behind it
    // until the next set.
    m_current = f;
    ComputeSynthWords(static_cast<int32_t>(f), &m_current_integer, &m_current_fraction);
}

void FrequencyInfo::SetNominalFrequency(uint32_t f)
{
    m_nominal = f;
    ComputeSynthWords(static_cast<int32_t>(f), &m_nominal_integer, &m_nominal_fraction);
}

void FrequencyInfo::SetAltFrequency(uint32_t f)
{
    m_alternate = f;
    ComputeSynthWords(static_cast<int32_t>(f), &m_alternate_integer, &m_alternate_fraction);
}

void FrequencyInfo::GetCurrentWords(uint16_t* integer, uint32_t* fraction) const
{
    if (integer)
        *integer = m_current_integer;
    if (fraction)
        *fraction = m_current_fraction;
}

void FrequencyInfo::CopyFrom(const FrequencyInfo& other)
{
    // The current words are not taken over: GetCurrentWords keeps answering with this record's own
    // until SetFrequency runs again.
    m_current = other.m_current;
    m_nominal = other.m_nominal;
    m_alternate = other.m_alternate;
    m_nominal_fraction = other.m_nominal_fraction;
    m_nominal_integer = other.m_nominal_integer;
    m_alternate_fraction = other.m_alternate_fraction;
    m_alternate_integer = other.m_alternate_integer;
    m_max_step = other.m_max_step;
    m_max_offset = other.m_max_offset;
}

void ZentaFreqInfo::ComputeSynthWords(int32_t f, uint16_t* integer, uint32_t* fraction)
{
    const double ref = ReferenceFrequency();
    if (!(ref > 0.0))
        return;  // no transmit control yet: the words stay as they are
    const double frequency = f;
    // With a reference of 30 MHz, 1,000,000,000 Hz gives 33 and a remainder of 10,000,000 Hz, and
    // the fraction becomes a third of 2^28, 89478485.
    const uint16_t ndiv = SaturatingCast<uint16_t>(frequency / ref);
    PrintLevel(4, "ndiv = %d freq = %d , ref_freq=%f\n", ndiv, f, ref);
    // The remainder is held in whole hertz before it is scaled, so a finer part of it never
    // reaches the fraction.
    const uint32_t remainder = SaturatingCast<uint32_t>(frequency - ndiv * ref);
    *integer = ndiv;
    *fraction = SaturatingCast<uint32_t>(remainder / ref * 268435456.0);
}

void OstroFreqInfo::ComputeSynthWords(int32_t f, uint16_t* integer, uint32_t* fraction)
{
    const double ref = ReferenceFrequency();
    // Written as a negated comparison so that a NaN reference is turned away along with zero and
    // negative ones.
    if (!(ref > 0.0))
        return;
    // The limit itself still doubles: at a 100 MHz reference, 1,155,000,000 Hz gives x = 23.1,
    // while 1,200,000,000 Hz gives 12. The signed 64-bit cast keeps a negative f from being
    // compared as a huge unsigned number.
    const double factor = f <= static_cast<int64_t>(kOstroDoubleBelow) ? 2.0 : 1.0;
    const double x = static_cast<double>(f) * factor / ref;
    const uint16_t ndiv = SaturatingCast<uint16_t>(x);
    const uint32_t frac = SaturatingCast<uint32_t>((x - ndiv) * 33554432.0);
    *integer = ndiv;
    *fraction = frac;
    PrintLevel(4, "freq[%d] ndiv[%d] frac_div[%d]\n", f, ndiv, static_cast<int>(frac));
}

// ---- PowerInfo ----

float PowerInfo::Clamp(float p) const
{
    // Both limits start at 0, so a power set before the limits arrive ends up as 0.
    if (p > m_max_power)
        return m_max_power;
    if (p < m_min_power)
        return m_min_power;
    return p;
}

void PowerInfo::ComputeWordsA(int32_t* first, int32_t* second)
{
    *first = 0;
    *second = 0;
}

void PowerInfo::ComputeWordsB(int32_t* first, int32_t* second)
{
    *first = 0;
    *second = 0;
}

void PowerInfo::SetPower(float p)
{
    // The clamped value must be stored first, because the overrides read it back through GetPower.
    // Validity and the requested power are not touched here.
    m_power = Clamp(p);
    ComputeWordsA(&m_words_a[0], &m_words_a[1]);
}

void PowerInfo::SetSecondPower(float p)
{
    m_second_power = Clamp(p);
    ComputeWordsB(&m_words_b[0], &m_words_b[1]);
}

void PowerInfo::SetNominalPower(float p)
{
    // Kept as given, even outside the limits; only the two working powers are clamped.
    m_nominal_power = p;
    SetPower(p);
    SetSecondPower(p);
}

void PowerInfo::SetRequestedPower(float p)
{
    m_requested_power = p;
    Revalidate();
}

void PowerInfo::Revalidate()
{
    // Both limits count as valid. Changing a limit does not rerun this test, so the flag describes
    // the limits of the last call.
    m_valid = m_requested_power <= m_max_power && m_requested_power >= m_min_power;
}

void PowerInfo::UpdatePowerCorrection(float x)
{
    // Corrections build on the clamped power, so an excess does not pile up. With a maximum of 3.0
    // and a power of 2.0, x = 15 requests 3.5: the record turns invalid, the power becomes 3.0,
    // and the next correction starts from 3.0.
    const float updated =
        static_cast<float>(static_cast<double>(m_power) + static_cast<double>(x) / 10);
    PrintLevel(
        5, "PowerInfo::UpdatePowerCorrection  current power %f power correction %f new power %f\n",
        m_power, x / 10, updated);
    SetRequestedPower(updated);
    SetPower(updated);
}

void PowerInfo::CopyFrom(const PowerInfo& other)
{
    ExtIntf* ext = m_ext;
    // Every field is a plain value; the family part is copied by the caller's class.
    frequency = other.frequency;
    threshold = other.threshold;
    required_cn = other.required_cn;
    required_cn0 = other.required_cn0;
    traffic_symbol_rate = other.traffic_symbol_rate;
    acquisition_symbol_rate = other.acquisition_symbol_rate;
    traffic_spread_factor = other.traffic_spread_factor;
    acquisition_spread_factor = other.acquisition_spread_factor;
    traffic_modulation = other.traffic_modulation;
    acquisition_modulation = other.acquisition_modulation;
    m_power = other.m_power;
    m_second_power = other.m_second_power;
    memcpy(m_words_a, other.m_words_a, sizeof m_words_a);
    memcpy(m_words_b, other.m_words_b, sizeof m_words_b);
    m_max_power = other.m_max_power;
    m_min_power = other.m_min_power;
    m_valid = other.m_valid;
    m_nominal_power = other.m_nominal_power;
    m_requested_power = other.m_requested_power;
    m_ext = ext;
    // This method is not virtual, so the Zenta fields are reached by casts; they are copied only
    // when both records are Zenta.
    auto* zenta = dynamic_cast<ZentaPowerInfo*>(this);
    auto* other_zenta = dynamic_cast<const ZentaPowerInfo*>(&other);
    if (zenta && other_zenta)
        zenta->SetMidPowerFields(*other_zenta);
}

void PowerInfo::GetWordsA(int32_t* first, int32_t* second) const
{
    if (first)
        *first = m_words_a[0];
    if (second)
        *second = m_words_a[1];
}

void PowerInfo::GetWordsB(int32_t* first, int32_t* second) const
{
    if (first)
        *first = m_words_b[0];
    if (second)
        *second = m_words_b[1];
}

void PellamPowerInfo::ComputeWordsA(int32_t* first, int32_t* second)
{
    // Without a modem control the words keep their previous values, at first 40 and 1.
    if (m_ext)
        m_ext->GetCalibrationPowerWords(static_cast<uint32_t>(frequency), GetPower(), first, second,
                                        traffic_modulation);
}

void PellamPowerInfo::ComputeWordsB(int32_t* first, int32_t* second)
{
    if (m_ext)
        m_ext->GetCalibrationPowerWords(static_cast<uint32_t>(frequency), GetSecondPower(), first,
                                        second, acquisition_modulation);
}

void ZentaPowerInfo::Words(float power, int32_t modulation, int32_t* first)
{
    if (!m_ext)
        return;
    const uint32_t f = static_cast<uint32_t>(frequency);
    // The cutoff is 0 until SetMidPower, so until then any non-zero frequency counts as above it.
    const bool band = f > m_cutoff && m_ext->HasTxBandpassFilter();
    const double below = static_cast<double>(m_mid_power) - power;
    // The lookup takes hundredths of a dB in whole-dB steps: a mid power of 7 and a power of 4
    // give 300. A power at or above the mid power gives 0.
    const int32_t attenuation = below > 0 ? SaturatingCast<int32_t>(below) : 0;
    m_ext->LookupPowerSetting(f, attenuation * 100, modulation, first, band);
}

void ZentaPowerInfo::ComputeWordsA(int32_t* first, int32_t*)
{
    Words(GetPower(), traffic_modulation, first);
}

void ZentaPowerInfo::ComputeWordsB(int32_t* first, int32_t*)
{
    Words(GetSecondPower(), acquisition_modulation, first);
}

void ZentaPowerInfo::SetMidPower(float mid, uint32_t cutoff)
{
    m_mid_power = mid;
    m_cutoff = cutoff;
    // The words depend on the mid power, so both sets are recomputed. The second power is replaced
    // by the first here.
    SetPower(GetPower());
    SetSecondPower(GetPower());
    Revalidate();
}

void ZentaPowerInfo::SetMidPowerFields(const ZentaPowerInfo& other)
{
    // No recompute is needed, since CopyFrom has already taken the words that belong to these
    // values.
    m_mid_power = other.m_mid_power;
    m_cutoff = other.m_cutoff;
}

void OstroPowerInfo::Words(float power, int32_t modulation, int32_t* first, int32_t* second)
{
    if (!m_ext)
        return;
    const uint32_t f = static_cast<uint32_t>(frequency);
    EventBlock block;
    block.Set(ComputeAttenEvent::kFrequencyDouble, static_cast<double>(f));
    block.Set(ComputeAttenEvent::kPower, static_cast<double>(power));
    block.Set(ComputeAttenEvent::kModCode, modulation);
    block.Set(ComputeAttenEvent::kBand, int32_t{f > kOstroHighBandAbove});
    // The block carries the inputs in and the answer out, so the fields above must be set before
    // the call and the results read after it.
    m_ext->HandleEvent(E_Event_ComputeAtten, block.Data());
    const int32_t attenuation = block.Get(ComputeAttenEvent::kFirst);
    *first = attenuation > kOstroMaxAttenuation ? kOstroMaxAttenuation : attenuation;
    *second = block.Get(ComputeAttenEvent::kHalfStep);
}

void OstroPowerInfo::ComputeWordsA(int32_t* first, int32_t* second)
{
    Words(GetPower(), traffic_modulation, first, second);
}

void OstroPowerInfo::ComputeWordsB(int32_t* first, int32_t* second)
{
    Words(GetSecondPower(), acquisition_modulation, first, second);
}

std::unique_ptr<FrequencyInfo> MakeFrequencyInfo(int family, ExtIntf* ext)
{
    switch (family) {
    case 1:
        return std::make_unique<ZentaFreqInfo>(ext);
    case 4:
        return std::make_unique<PellamFreqInfo>(ext);
    case 6:
        return std::make_unique<OstroFreqInfo>(ext);
    default:
        return nullptr;
    }
}

std::unique_ptr<PowerInfo> MakePowerInfo(int family, ExtIntf* ext)
{
    switch (family) {
    case 1:
        return std::make_unique<ZentaPowerInfo>(ext);
    case 4:
        return std::make_unique<PellamPowerInfo>(ext);
    case 6:
        return std::make_unique<OstroPowerInfo>(ext);
    default:
        return nullptr;
    }
}

// ---- CarrierInfo ----

void CarrierInfo::CopyFrom(const CarrierInfo& other)
{
    id = other.id;
    modulation = other.modulation;
    block_size_code = other.block_size_code;
    timeslot_count = other.timeslot_count;
    // Either side may lack a record when its family has none; that part is then left unchanged.
    if (frequency && other.frequency)
        frequency->CopyFrom(*other.frequency);
    if (power && other.power)
        power->CopyFrom(*other.power);
}

// ---- Zenta mid-carrier power ----

float ZentaAdjustMidPower(ExtIntf* ext, float mid, uint32_t centre, float range, bool band)
{
    // Works in hundredths of a dB, shifted up by 10 dB: a mid of -8 becomes 200. The shift stays
    // in the result. The modem control must not be null.
    int32_t a = SaturatingCast<int32_t>((static_cast<double>(mid) + 10) * 100);
    int hi = 0;
    int lo = 0;
    ext->GetBracketingValues(centre, band, &hi, &lo);
    if (a > hi) {
        a = hi;
    } else if (a < lo) {
        uint32_t words[2] = {0, 0};
        ext->GetMinPower(&words[0], &words[1]);
        double min_power = 0.0;
        memcpy(&min_power, words, sizeof min_power);  // the double in the answer's bytes 0-7
        const double t = min_power * 100;
        // Makes a - k the larger of a - 2000 and the minimum power, in hundredths. The 64-bit type
        // keeps the subtraction from overflowing.
        const int64_t k = (static_cast<int64_t>(a) - 2000) < t
                              ? a - static_cast<int64_t>(SaturatingCast<int32_t>(t))
                              : 2000;
        const double r100 = static_cast<double>(range) * 100;
        // Raises a to that floor plus the range, but no higher than lo. With a = 200, lo = 500 and
        // a minimum power of -20, the floor is -1800: a range of 22 gives 400, while a range of 25
        // would pass lo and gives 500.
        if (lo - r100 <= static_cast<double>(a - k))
            a = lo;
        else
            a = SaturatingCast<int32_t>(a + static_cast<double>(SaturatingCast<int32_t>(r100)) - k);
    }
    // The division is between integers, so the part below a whole dB is dropped: 1199 gives 11.0.
    return static_cast<float>(a / 100);
}

int32_t ZentaProgramMidPower(ExtIntf* ext, float p, uint32_t centre, bool band)
{
    const int32_t word = ext->InterpolateAtFrequency(
        centre, band, SaturatingCast<int32_t>(static_cast<double>(p) * 100));
    // The word is written to the device first, and only then is the burst control marked as
    // changed.
    ext->SetAlcdac(static_cast<uint32_t>(word));
    ext->MarkBurstCtrlChanged();
    return word;
}

}  // namespace Corvane
