/*
 * Converts a requested frequency and output power into an ALC DAC word and an attenuator code,
 * using measured records read from an XML tree. Loading sorts the records into two maps keyed by
 * frequency; a query interpolates between the two records around its frequency. Power and
 * attenuation lookups carry the line on past the outermost records, while the I/Q offsets stop at
 * the end record. ComputeAlcAtten() without hold_alc stores its DAC word in m_last_alc_dac; hold
 * calls, there and in ComputeAtten(), reuse that word and move the attenuator alone, so until one
 * is stored they work from the initial word.
 */
#include "tx/calibration/ZentaBoardCalibration.h"

#include <regex.h>

#include <algorithm>
#include <string>

#include "config/BoardIdentity.h"
#include "runtime/Print.h"
#include "runtime/Saturate.h"
#include "tx/calibration/CalibrationData.h"

namespace Corvane {
namespace {

constexpr const char* kSourceName = "zenta_board_cal";
constexpr int kBandCentreMhz[ZentaBoardCalibration::kBands] = {1000, 1100, 1200, 1300, 1400, 1500,
                                                               1600, 1700, 1800, 1900, 2000};
// Child names for the first six entries of kCode, in the same order. The seventh, code 63, is read
// from "atten_all" in LoadRecord().
constexpr const char* kAttenNames[ZentaFrequencyRecord::kCodes - 1] = {
    "atten1", "atten2", "atten3", "atten4", "atten5", "atten6"};
// Code 63 is 31 half-dB steps above code 32, so 15.5 dB more in hundredths.
constexpr int kAttenAllAboveCode32 = 1550;
constexpr int kPartNumberAdjust = 100;

void LoadFailed(int line)
{
    PrintLevel(0, "%s:%d - load failed\n", kSourceName, line);
}

// The file's power and attenuation values: single precision times 100, truncated.
int Hundredths(const TreeOptions* node)
{
    // The float arithmetic affects the result: "0.29" gives 29 here, while the same product in
    // double precision falls just short of 29 and truncates to 28.
    float value = static_cast<float>(ReadReal(node));
    return SaturatingCast<int>(value * 100.0f);
}

// Keeps the low 32 bits instead of clamping, so 0xFFFFFFFF becomes -1.
int ToInt(int64_t value)
{
    return static_cast<int>(static_cast<uint32_t>(value));
}

}  // namespace

// Before C++17 a static constexpr array needs this definition once its address is used, as the
// lookups below do through a pointer.
constexpr int ZentaFrequencyRecord::kCode[];

ZentaBoardCalibration::ZentaBoardCalibration()
{
    m_ref_clock_dac = 0x8000;
    std::fill(m_phase, m_phase + kBands, int16_t{0});
    std::fill(m_gain, m_gain + kBands, int16_t{0x4000});
    // Attenuation the power split starts from, 15 dB on family 1. Loading does not touch it;
    // SetInitAtten() replaces it.
    m_init_atten = GetPlatformFamily() == 1 ? 1500 : 0;
}

void ZentaBoardCalibration::SetInitAtten(int db)
{
    // The product is formed in 64 bits, so a large db cannot overflow before it is narrowed.
    m_init_atten = ClampInt(int64_t{db} * 100);
}

bool ZentaBoardCalibration::Load()
{
    TreeOptions tree;
    string error;
    if (!ParseCalibrationFile(kPath, tree, error, false))
        return false;
    if (!Load(&tree))
        return false;
    PrintLevel(0, "Loaded board Calibration\n");
    return true;
}

// The reference clock word is the gate: without it, or with a null tree, the load fails before the
// crossover, the phase/gain table or the records change. LoadPhaseGainImbalance() returns true on
// every path, so after the gate the frequency records decide the result.
bool ZentaBoardCalibration::Load(const TreeOptions* tree)
{
    // Reset first, so a load that fails at the gate leaves the default and not the word of an
    // earlier load.
    m_ref_clock_dac = 0x8000;
    const TreeOptions* board_info = tree ? tree->FindChildConst("board_info") : nullptr;
    const TreeOptions* dac =
        board_info ? board_info->FindChildConst("reference_clock_dac") : nullptr;
    if (!dac) {
        LoadFailed(__LINE__);
        return false;
    }
    m_ref_clock_dac = static_cast<uint16_t>(ReadCInteger(dac));
    m_crossover = ToInt(ReadCInteger(board_info->FindChildConst("freq_band_crossover")));
    LoadPhaseGainImbalance(board_info);
    return LoadFrequencySettings(tree);
}

bool ZentaBoardCalibration::LoadPhaseGainImbalance(const TreeOptions* board_info)
{
    // Bands the tree does not mention must fall back to the defaults and not keep values from an
    // earlier load.
    std::fill(m_phase, m_phase + kBands, int16_t{0});
    std::fill(m_gain, m_gain + kBands, int16_t{0x4000});
    for (int band = 0; band < kBands; ++band) {
        // The file counts bands from 1, the arrays from 0.
        std::string name = "phase_amp_comp_band" + std::to_string(band + 1);
        const TreeOptions* node = board_info ? board_info->FindChildConst(name.c_str()) : nullptr;
        if (!node)
            continue;
        // Gain is the high half and phase the low half, both signed: 0x4000FFF0 gives gain 0x4000
        // and phase -16.
        uint32_t word = static_cast<uint32_t>(ReadHex(node));
        m_phase[band] = static_cast<int16_t>(word & 0xFFFF);
        m_gain[band] = static_cast<int16_t>(word >> 16);
    }
    return true;
}

// Frequency and iq_offset are required, and so are both values of each power setting that is
// present. The attenuation block is optional. A failure can leave the record partly filled, so the
// caller discards it.
bool ZentaBoardCalibration::LoadRecord(const TreeOptions* node, ZentaFrequencyRecord& record)
{
    const TreeOptions* frequency = node->FindChildConst("frequency");
    if (!frequency) {
        LoadFailed(__LINE__);
        return false;
    }
    // Times 10 turns the file's MHz into the key unit: 1000 becomes 10000, which is also
    // 1000000000 Hz / 100000. The multiplication is unsigned, so a huge value wraps instead of
    // overflowing a signed int.
    record.frequency = static_cast<unsigned>(ToInt(ReadDecimal(frequency)) * 10u);
    const TreeOptions* iq = node->FindChildConst("iq_offset");
    if (!iq) {
        PrintLevel(0, "\nchild not true %s:%d - load failed\n", kSourceName, __LINE__);
        PrintLevel(0, "\n%s:%d - load failed\n", kSourceName, __LINE__);
        return false;
    }
    uint32_t offsets = static_cast<uint32_t>(ReadHexOrDecimal(iq));
    record.q_offset = static_cast<int16_t>(offsets >> 16);
    record.i_offset = static_cast<int16_t>(offsets & 0xFFFF);
    for (int n = 0;; ++n) {
        const TreeOptions* setting = node->GetChildNConst("power_settings", n);
        if (!setting)
            break;
        const TreeOptions* power = setting->FindChildConst("power");
        const TreeOptions* alc = setting->FindChildConst("alcdac");
        if (!power || !alc) {
            LoadFailed(__LINE__);
            return false;
        }
        int p = Hundredths(power);
        int a = ToInt(ReadHexOrDecimal(alc));
        // The same pairs are kept under both keys so that either direction can be searched in
        // order. emplace() keeps the first pair of a repeated key, in each map on its own.
        record.power_to_alc.emplace(p, a);
        record.alc_to_power.emplace(a, p);
    }
    // Without this block the record keeps the nominal table of its initialisers, 0.5 dB per code
    // step.
    const TreeOptions* atten = node->FindChildConst("attenuation_settings");
    if (atten) {
        for (int k = 0; k < ZentaFrequencyRecord::kCodes - 1; ++k) {
            const TreeOptions* value = atten->FindChildConst(kAttenNames[k]);
            if (value)
                record.atten[k] = Hundredths(value);
            else
                PrintLevel(3, "%s not found\n", kAttenNames[k]);
        }
        const TreeOptions* all = atten->FindChildConst("atten_all");
        // Runs after the loop because the fallback builds on atten[5], measured or nominal: 1600 +
        // 1550 = 3150.
        record.atten[6] =
            all ? Hundredths(all) : ClampInt(int64_t{record.atten[5]} + kAttenAllAboveCode32);
    }
    return true;
}

// Stops at the first bad record and returns false, but records stored before it stay in the sets.
// A tree with no frequency_settings succeeds and adds nothing. Within a band the first record of a
// frequency wins.
bool ZentaBoardCalibration::LoadFrequencySettings(const TreeOptions* root)
{
    for (int n = 0;; ++n) {
        const TreeOptions* node = root->GetChildNConst("frequency_settings", n);
        if (!node)
            return true;
        const TreeOptions* band = node->FindChildConst("frequency_band");
        // A record without a frequency_band goes to the low band.
        bool high = band && ReadCInteger(band) != 0;
        ZentaFrequencyRecord record;
        if (!LoadRecord(node, record))
            return false;
        (high ? m_high : m_low).emplace(record.frequency, std::move(record));
    }
}

bool ZentaBoardCalibration::TableAt(unsigned freq_hz, bool high_band,
                                    int v[ZentaFrequencyRecord::kCodes])
{
    auto b = ExtrapolatedBracket(SetOf(high_band), freq_hz / 100000);
    if (!b)
        return false;
    int x = static_cast<int>(freq_hz / 100000);
    for (int k = 0; k < ZentaFrequencyRecord::kCodes; ++k)
        v[k] =
            InterpolateLinear(b.lo->frequency, b.lo->atten[k], b.hi->frequency, b.hi->atten[k], x);
    return true;
}

// Inverts the attenuation table: finds the code whose attenuation is closest to the wanted one.
// The search takes the first entry not below it, so it relies on attenuations that rise with the
// code.
int ZentaBoardCalibration::LookupAttenCode(unsigned freq_hz, bool high_band, int wanted)
{
    int v[ZentaFrequencyRecord::kCodes];
    if (!TableAt(freq_hz, high_band, v))
        return 0;
    const int* code = ZentaFrequencyRecord::kCode;
    int k = 0;
    while (k < ZentaFrequencyRecord::kCodes && wanted > v[k])
        ++k;
    // Below the first entry the choice is between no attenuation and code 1, split at half of
    // v[0]: with 50, a wanted 24 gives 0 and 25 gives 1. Negative values give 0 as well.
    if (k == 0)
        return wanted < v[0] / 2 ? 0 : 1;
    // No code lies between 1 and 2, so the midpoint decides and a tie takes 2: with 50 and 100, a
    // wanted 75 gives 2.
    if (k == 1)
        return wanted < (int64_t{v[0]} + v[1]) / 2 ? 1 : 2;
    if (k == ZentaFrequencyRecord::kCodes)
        return 63;
    // Codes are scaled by 16 to keep a fraction through the integer division, and adding 8 rounds
    // to nearest. Wanted 325 between 200 (code 4) and 400 (code 8) gives 104, then 112 / 16 = 7.
    int r = InterpolateLinear(v[k], 16 * code[k], v[k - 1], 16 * code[k - 1], wanted);
    return static_cast<int>((int64_t{r} + 8) / 16);
}

// The forward direction of LookupAttenCode(): the attenuation a code really produces at this
// frequency. Codes between table entries are interpolated; with the nominal table code 6 gives
// 300, halfway between 200 and 400.
int ZentaBoardCalibration::AttenForCode(unsigned freq_hz, bool high_band, int wanted_code)
{
    int v[ZentaFrequencyRecord::kCodes];
    if (wanted_code == 0 || !TableAt(freq_hz, high_band, v))
        return 0;
    const int* code = ZentaFrequencyRecord::kCode;
    int k = 0;
    while (k < ZentaFrequencyRecord::kCodes && wanted_code > code[k])
        ++k;
    // Codes 1 and 2 are table entries themselves, and k - 1 would be out of range for k == 0.
    if (k <= 1)
        return v[k];
    if (k == ZentaFrequencyRecord::kCodes)
        return v[6];
    return InterpolateLinear(code[k], v[k], code[k - 1], v[k - 1], wanted_code);
}

// Shifts a value by 1 dB, up or down, for modulation codes 0 and 8 on boards whose part number has
// a middle group of 039, extra leading zeros allowed. Otherwise, or if the pattern does not
// compile, the value comes back unchanged.
int ZentaBoardCalibration::AdjustForPartNumber(int mod_code, bool up, int value)
{
    regex_t expression;
    int failed = regcomp(&expression, "[^-]+-0*039-[^-]+", REG_EXTENDED | REG_NOSUB);
    if (failed) {
        char text[128];
        regerror(failed, &expression, text, sizeof text);
        PrintLevel(4, "Regex compilation error: %s\n", text);
        return value;
    }
    bool matches = regexec(&expression, GetAssemblyPartNumber(), 0, nullptr, 0) == 0;
    // Released here, ahead of both returns below, since a successful regcomp() owns memory.
    regfree(&expression);
    if (!matches || (mod_code != 0 && mod_code != 8))
        return value;
    return ClampInt(up ? int64_t{value} + kPartNumberAdjust : int64_t{value} - kPartNumberAdjust);
}

// Interpolates in two directions, from power to DAC word or back. Each record's list is bracketed
// by itself, because the records need not share measuring points. Both bracket points are then
// moved along frequency, and the query is placed on the line between the moved points.
int ZentaBoardCalibration::Bilinear(unsigned freq_hz, bool high_band, bool by_power, int query)
{
    auto b = ExtrapolatedBracket(SetOf(high_band), freq_hz / 100000);
    if (!b)
        return 0;
    const std::map<int, int>& lo_map = by_power ? b.lo->power_to_alc : b.lo->alc_to_power;
    const std::map<int, int>& hi_map = by_power ? b.hi->power_to_alc : b.hi->alc_to_power;
    auto lo = ExtrapolatedEntries(lo_map, query);
    auto hi = ExtrapolatedEntries(hi_map, query);
    if (!lo.found || !hi.found)
        return 0;
    // Signed 64-bit, because t is negative below the first record, where the line is extended
    // downwards.
    int64_t t = static_cast<int64_t>(freq_hz / 100000) - b.lo->frequency;
    int64_t dx = static_cast<int64_t>(b.hi->frequency) - b.lo->frequency;
    auto along = [&](int64_t from, int64_t to) {
        return dx == 0 ? from : from + t * (to - from) / dx;
    };
    // Halfway between records with points (1000, 400), (2000, 800) and (1200, 500), (2200, 900),
    // the moved points are (1100, 450) and (2100, 850); a query of 1500 gives 450 + 400 * 400 /
    // 1000 = 610.
    int64_t a1 = along(lo.k1, hi.k1), b1 = along(lo.v1, hi.v1);
    int64_t a2 = along(lo.k2, hi.k2), b2 = along(lo.v2, hi.v2);
    // Equal keys, as with single-entry lists, would divide by zero; the first value is the answer
    // then.
    int64_t result = a2 == a1 ? b1 : b1 + (query - a1) * (b2 - b1) / (a2 - a1);
    return static_cast<int>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, result)));
}

int ZentaBoardCalibration::InterpolateAtFrequency(unsigned freq_hz, int power, bool high_band)
{
    return Bilinear(freq_hz, high_band, true, power);
}

int ZentaBoardCalibration::PowerForAlcDac(unsigned freq_hz, int alc_dac, bool high_band)
{
    return Bilinear(freq_hz, high_band, false, alc_dac);
}

// The power range the ALC can cover at a frequency, from the last and first keys of the ordered
// power lists. On false the outputs are untouched, so callers set them beforehand.
bool ZentaBoardCalibration::BracketingValues(unsigned freq_hz, bool high_band, int* max, int* min)
{
    auto b = ExtrapolatedBracket(SetOf(high_band), freq_hz / 100000);
    if (!b || b.lo->power_to_alc.empty() || b.hi->power_to_alc.empty())
        return false;
    int x = static_cast<int>(freq_hz / 100000);
    *max = InterpolateLinear(b.lo->frequency, b.lo->power_to_alc.rbegin()->first, b.hi->frequency,
                             b.hi->power_to_alc.rbegin()->first, x);
    *min = InterpolateLinear(b.lo->frequency, b.lo->power_to_alc.begin()->first, b.hi->frequency,
                             b.hi->power_to_alc.begin()->first, x);
    return true;
}

void ZentaBoardCalibration::GetBracketingValues(unsigned freq_hz, bool high_band, int* max,
                                                int* min)
{
    int hi = 0, lo = 0;
    if (!BracketingValues(freq_hz, high_band, &hi, &lo))
        return;
    *max = hi;
    *min = lo;
}

int ZentaBoardCalibration::GetMinPowerAtFrequency(unsigned freq_hz, bool high_band, int)
{
    int max = 0, min = 0;
    BracketingValues(freq_hz, high_band, &max, &min);
    return min;
}

// The DAC word belonging to the lowest calibrated power, interpolated over frequency.
int ZentaBoardCalibration::FindAlcDac(unsigned freq_hz, bool high_band)
{
    auto b = ExtrapolatedBracket(SetOf(high_band), freq_hz / 100000);
    if (!b || b.lo->power_to_alc.empty() || b.hi->power_to_alc.empty())
        return 0;
    return InterpolateLinear(b.lo->frequency, b.lo->power_to_alc.begin()->second, b.hi->frequency,
                             b.hi->power_to_alc.begin()->second,
                             static_cast<int>(freq_hz / 100000));
}

// Attenuation of code 63 in dB, so 3150 gives 31.5.
float ZentaBoardCalibration::InterpolateFloatAtFrequency(unsigned freq_hz, bool high_band)
{
    int v[ZentaFrequencyRecord::kCodes];
    if (!TableAt(freq_hz, high_band, v))
        return 0.0f;
    return static_cast<float>(v[6] / 100.0);
}

int ZentaBoardCalibration::LookupPowerSetting(unsigned freq_hz, bool high_band, int atten,
                                              int mod_code)
{
    return LookupAttenCode(freq_hz, high_band, AdjustForPartNumber(mod_code, true, atten));
}

// Splits the target g into ALC power minus attenuation. The ALC is asked for g + h, so that
// attenuation h leaves g; if that is outside the ALC range, the ALC stays at the limit and the
// attenuator takes up the rest. It reads m_last_alc_dac but does not update it.
void ZentaBoardCalibration::ComputeAtten(unsigned freq_hz, double dbm, int* alc_dac, int* atten,
                                         bool hold_alc, bool high_band, int mod_code)
{
    if (SetOf(high_band).empty())
        return;
    int g = AdjustForPartNumber(mod_code, false, SaturatingCast<int>(dbm * 100));
    int h = m_init_atten;
    int l = ClampInt(int64_t{g} + h);
    if (hold_alc) {
        // With the DAC word fixed, the attenuator removes what the ALC gives beyond the target. It
        // cannot add power, so a shortfall gives code 0.
        int p = AdjustForPartNumber(mod_code, false,
                                    PowerForAlcDac(freq_hz, m_last_alc_dac, high_band));
        *atten = p < g ? 0 : LookupAttenCode(freq_hz, high_band, ClampInt(int64_t{p} - g));
        *alc_dac = m_last_alc_dac;
        return;
    }
    int max = 0, min = 0;
    BracketingValues(freq_hz, high_band, &max, &min);
    int attenuation = h, alc_power = l;
    if (l > max) {
        // With h 1500, g 0 and max 1200, the ALC gives 1200 and the attenuation drops from 1500 to
        // 1200.
        attenuation = ClampInt(int64_t{max} - g);
        alc_power = max;
    } else if (l < min) {
        // Equals min - g: with h 1500, g -1500 and min 500, l is 0 and the attenuation grows to
        // 2000.
        attenuation = ClampInt(int64_t{h} + min - l);
        alc_power = min;
    }
    *atten = LookupAttenCode(freq_hz, high_band, attenuation);
    *alc_dac = InterpolateAtFrequency(freq_hz, alc_power, high_band);
}

// Makes the same split as ComputeAtten(), without the part number shift, and then lets the ALC
// correct the error left by the attenuator's coarse steps.
void ZentaBoardCalibration::ComputeAlcAtten(unsigned freq_hz, double dbm, int* alc_dac, int* atten,
                                            bool hold_alc, bool high_band)
{
    if (SetOf(high_band).empty())
        return;
    int target = SaturatingCast<int>(dbm * 100);
    int h = m_init_atten;
    if (hold_alc) {
        int p = PowerForAlcDac(freq_hz, m_last_alc_dac, high_band);
        *atten =
            p < target ? 0 : LookupAttenCode(freq_hz, high_band, ClampInt(int64_t{p} - target));
        *alc_dac = m_last_alc_dac;
        return;
    }
    int max = 0, min = 0;
    BracketingValues(freq_hz, high_band, &max, &min);
    int l = ClampInt(int64_t{target} + h);
    int attenuation = h, alc_power = l;
    if (l > max) {
        // A target above max would need negative attenuation; zero is the least there is.
        attenuation = std::max(0, ClampInt(int64_t{max} - target));
        alc_power = max;
    } else if (l < min) {
        attenuation = ClampInt(int64_t{min} - target);
        alc_power = min;
    }
    int code = attenuation == 0 ? 0 : LookupAttenCode(freq_hz, high_band, attenuation);
    *atten = code;
    // The code rarely gives exactly the wanted attenuation. If 1510 is wanted and code 30 gives
    // 1500, the ALC power goes down by 10 so that the output still meets the target.
    alc_power = ClampInt(int64_t{alc_power} + AttenForCode(freq_hz, high_band, code) - attenuation);
    // A code that attenuates more than wanted raises the ALC power, which must not pass the
    // calibrated maximum.
    alc_power = std::min(alc_power, max);
    *alc_dac = InterpolateAtFrequency(freq_hz, alc_power, high_band);
    // Later hold calls start from this word.
    m_last_alc_dac = *alc_dac;
}

void ZentaBoardCalibration::ComputeCarrierSuppression(unsigned freq_hz, int* q, int* i,
                                                      bool high_band)
{
    unsigned key = freq_hz / 100000;
    // Clamped, so a frequency outside the records gets the offsets of the nearest end record.
    auto b = ClampedBracket(SetOf(high_band), key);
    if (!b)
        return;
    int x = static_cast<int>(key);
    *q = InterpolateLinear(b.lo->frequency, b.lo->q_offset, b.hi->frequency, b.hi->q_offset, x);
    *i = InterpolateLinear(b.lo->frequency, b.lo->i_offset, b.hi->frequency, b.hi->i_offset, x);
}

// Picks the band with the nearest centre and does not interpolate. Frequencies at or beyond the
// outer centres take the outer bands.
void ZentaBoardCalibration::ComputePhaseGainImbalance(unsigned freq_hz, int* phase, int* gain)
{
    int mhz = static_cast<int>(freq_hz / 1000000);
    int band = 0;
    if (mhz >= kBandCentreMhz[kBands - 1]) {
        band = kBands - 1;
    } else if (mhz > kBandCentreMhz[0]) {
        int i = 0;
        // Ends without a bounds check because mhz is below the last centre here.
        while (mhz >= kBandCentreMhz[i + 1])
            ++i;
        // A tie goes to the higher band: 1050 MHz takes the 1100 band, 1049 MHz the 1000 band.
        band = mhz - kBandCentreMhz[i] >= kBandCentreMhz[i + 1] - mhz ? i + 1 : i;
    }
    *phase = m_phase[band];
    *gain = m_gain[band];
    PrintLevel(0, "Band = %d phase =0x%08X gain = 0x%08X\n", band, static_cast<unsigned>(*phase),
               static_cast<unsigned>(*gain));
}

std::string ZentaBoardCalibration::Print()
{
    string text("[CALIBRATION_DATA]\n");
    text.AppendFormat("\tref_clock_dac = 0x%x\n", m_ref_clock_dac);
    // High-band records come first, each set in rising frequency and each power list in rising
    // power.
    for (const Set* set : {&m_high, &m_low}) {
        for (const auto& entry : *set) {
            const ZentaFrequencyRecord& r = entry.second;
            text.Append("[FREQUENCY_SETTINGS]\n");
            text.AppendFormat("\tfrequency = %d\n\tq_offset = %d\n\ti_offset = %d\n",
                              static_cast<int>(r.frequency), r.q_offset, r.i_offset);
            for (const auto& power : r.power_to_alc)
                text.AppendFormat("\t[POWER_SETTINGS]\n\t\tpower = %d\n\t\talcdac = %d\n",
                                  power.first, power.second);
        }
    }
    return text.Text();
}

}  // namespace Corvane
