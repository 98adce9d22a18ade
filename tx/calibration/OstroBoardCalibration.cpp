#include "tx/calibration/OstroBoardCalibration.h"

#include <cmath>
#include <iterator>

#include "hw/ArgHelpers.h"
#include "runtime/Print.h"
#include "tx/calibration/CalibrationData.h"

namespace Corvane {
namespace {

constexpr const char* kSourceName = "ostro_board_cal";
constexpr const char* kBitNames[OstroFrequencyRecord::kBits] = {
    "atten1-1dB", "atten1-2dB", "atten1-4dB", "atten1-8dB", "atten1-16dB", "atten1-32dB"};
constexpr int kMaxSteps = 47;
constexpr double kHalfStep = 0.5;

double ModulationOffset(int mod_code)
{
    switch (static_cast<unsigned>(mod_code)) {
    case 0:
    case 1:
        return -1.25;
    case 2:
        return 1.07;
    case 6:
        return -3.75;
    default:
        return 0;
    }
}

double InterpolateDouble(double x1, double x2, double x, double y1, double y2)
{
    if (x1 == x2)
        return y1;
    double slope = (y2 - y1) / (x2 - x1);
    return slope * x + (y1 - slope * x1);
}

bool LoadFrequencyRecord(const TreeOptions* node, OstroFrequencyRecord& r)
{
    const TreeOptions* f = node->FindChildConst("frequency");
    if (!f) {
        PrintLevel(0, "Failed to load frequency\n");
        return false;
    }
    r.frequency = ReadReal(f);
    const TreeOptions* band = node->FindChildConst("frequency_band");
    if (!band) {
        PrintLevel(0, "Failed to load frequency band\n");
        return false;
    }
    r.band = static_cast<int>(ReadDecimal(band));
    const TreeOptions* initial = node->FindChildConst("initial_atten");
    if (!initial) {
        PrintLevel(0, "Failed to load initial attenuation\n");
        return false;
    }
    r.initial_atten = static_cast<int>(ReadDecimal(initial));
    const TreeOptions* power = node->FindChildConst("power_in_dbm_at_tx");
    if (!power) {
        PrintLevel(0, "Failed to load power in db at tx\n");
        return false;
    }
    r.power_at_tx = ReadReal(power);
    for (int bit = 0; bit < OstroFrequencyRecord::kBits; ++bit) {
        const TreeOptions* value = node->FindChildConst(kBitNames[bit]);
        if (!value) {
            PrintLevel(0, "%s:%d - load failed no <%s>\n", kSourceName, __LINE__, kBitNames[bit]);
            return false;
        }
        r.bit_atten[bit] = static_cast<float>(ReadReal(value));
    }
    return true;
}

bool LoadCsisRecord(const TreeOptions* node, OstroCsisRecord& r)
{
    const TreeOptions* f = node->FindChildConst("frequency");
    if (!f) {
        PrintLevel(0, "Failed to load frequency\n");
        return false;
    }
    r.frequency = static_cast<int>(static_cast<uint32_t>(ReadDecimal(f)) * 100u);
    const TreeOptions* iq = node->FindChildConst("iq_offset");
    if (!iq) {
        PrintLevel(0, "Failed to load iq dc offset\n");
        return false;
    }
    uint32_t word = static_cast<uint32_t>(ReadHexOrDecimal(iq));
    r.q_offset = static_cast<int16_t>(SignExtend((word >> 16) & 0x3FF, 10));
    r.i_offset = static_cast<int16_t>(SignExtend(word & 0x3FF, 10));
    const TreeOptions* pg = node->FindChildConst("amp_phase_correction");
    if (!pg) {
        PrintLevel(0, "Failed to amplitude/phase correction\n");
        return false;
    }
    uint32_t correction = static_cast<uint32_t>(ReadHexOrDecimal(pg));
    r.phase = static_cast<int16_t>(correction & 0xFFFF);
    r.gain = static_cast<int16_t>(correction >> 16);
    return true;
}

}  // namespace

bool OstroBoardCalibration::Load()
{
    TreeOptions tree;
    string error;
    if (!ParseCalibrationFile(kPath, tree, error, false))
        return false;
    return Load(&tree);
}

bool OstroBoardCalibration::LoadFile(const char* board_path)
{
    TreeOptions tree;
    string error;
    if (!ParseCalibrationFile(board_path, tree, error, false))
        return false;
    if (!Load(&tree)) {
        PrintLevel(0, "Board Calibration not loaded\n");
        return false;
    }
    return true;
}

bool OstroBoardCalibration::Load(const TreeOptions* tree)
{
    const TreeOptions* version = tree ? tree->FindChildConst("calibration_version") : nullptr;
    if (!version) {
        PrintLevel(0, "Loading at version failed\n");
        return false;
    }
    m_version = static_cast<uint16_t>(ReadCInteger(version));
    m_ncr_pwm_dac = 0x8000;
    if (const TreeOptions* info = tree->FindChildConst("board_info")) {
        const TreeOptions* model = info->FindChildConst("model_number");
        if (!model) {
            PrintLevel(0, "Loading at model number failed\n");
            return false;
        }
        m_model = static_cast<uint16_t>(ReadCInteger(model));
        const TreeOptions* serial = info->FindChildConst("serial_number");
        if (!serial) {
            PrintLevel(0, "Loading at serial number failed\n");
            return false;
        }
        m_serial = static_cast<uint32_t>(ReadCInteger(serial));
        const TreeOptions* dac = info->FindChildConst("ncr_pwm_dac");
        if (!dac) {
            PrintLevel(0, "Loading at m_ncr_pwm_dac failed\n");
            return false;
        }
        m_ncr_pwm_dac = static_cast<uint16_t>(ReadCInteger(dac));
    }
    const TreeOptions* atten = tree->FindChildConst("attenuation_settings");
    if (!atten) {
        PrintLevel(0, "Loading at attenuation settings failed\n");
        return false;
    }
    for (int n = 0;; ++n) {
        const TreeOptions* node = atten->GetChildNConst("frequency_settings", n);
        if (!node)
            break;
        OstroFrequencyRecord record;
        if (!LoadFrequencyRecord(node, record)) {
            PrintLevel(0, "Loading OstroFrequencyRecord failed\n");
            return false;
        }
        m_atten[record.band][record.frequency] = record;  // a later record replaces
    }
    const TreeOptions* csis = tree->FindChildConst("csis_setting");
    if (!csis) {
        PrintLevel(0, "Loading at attenuation settings failed\n");
        return false;
    }
    for (int n = 0;; ++n) {
        const TreeOptions* node = csis->GetChildNConst("frequency_settings", n);
        if (!node)
            break;
        OstroCsisRecord record;
        if (!LoadCsisRecord(node, record)) {
            PrintLevel(0, "Loading OstroCsisRecord failed\n");
            return false;
        }
        m_csis.emplace(record.frequency, record);
    }
    PrintLevel(0, "%s Cal file loaded\n", __PRETTY_FUNCTION__);
    return true;
}

void OstroBoardCalibration::ComputeCarrierSuppression(unsigned freq_hz, short* q, short* i)
{
    int key = static_cast<int>(freq_hz / 10000);
    auto b = ClampedBracket(m_csis, key);
    if (!b)
        return;
    *q = static_cast<short>(
        InterpolateLinear(b.lo->frequency, b.lo->q_offset, b.hi->frequency, b.hi->q_offset, key));
    *i = static_cast<short>(
        InterpolateLinear(b.lo->frequency, b.lo->i_offset, b.hi->frequency, b.hi->i_offset, key));
}

void OstroBoardCalibration::ComputePhaseGainImbalance(unsigned freq_hz, int* phase, int* gain)
{
    int key = static_cast<int>(freq_hz / 10000);
    auto b = ClampedBracket(m_csis, key);
    if (!b)
        return;
    *phase = InterpolateLinear(b.lo->frequency, b.lo->phase, b.hi->frequency, b.hi->phase, key);
    *gain = InterpolateLinear(b.lo->frequency, b.lo->gain, b.hi->frequency, b.hi->gain, key);
}

bool OstroBoardCalibration::RecordAt(int band, double mhz, OstroFrequencyRecord* out)
{
    const std::map<double, OstroFrequencyRecord>& records = m_atten[band];
    if (records.empty())
        return false;
    const OstroFrequencyRecord* lower;
    const OstroFrequencyRecord* upper;
    auto exact = records.find(mhz);
    auto above = records.upper_bound(mhz);
    if (exact != records.end()) {
        lower = upper = &exact->second;
    } else if (above == records.begin()) {
        lower = upper = &above->second;
    } else if (above == records.end()) {
        lower = upper = &records.rbegin()->second;
    } else {
        lower = &std::prev(above)->second;
        upper = &above->second;
    }
    if (mhz == lower->frequency) {
        *out = *lower;
        return true;
    }
    OstroFrequencyRecord r;
    r.frequency = mhz;
    r.band = 0;
    r.initial_atten = lower->initial_atten;
    r.power_at_tx = InterpolateDouble(lower->frequency, upper->frequency, mhz, lower->power_at_tx,
                                      upper->power_at_tx);
    for (int bit = 0; bit < OstroFrequencyRecord::kBits; ++bit)
        r.bit_atten[bit] = InterpolateDouble(lower->frequency, upper->frequency, mhz,
                                             lower->bit_atten[bit], upper->bit_atten[bit]);
    *out = r;
    return true;
}

void OstroBoardCalibration::SelectAtten(const OstroFrequencyRecord& record, double target,
                                        int* steps, bool* half)
{
    double d = record.power_at_tx - target;
    *steps = 0;
    *half = false;
    if (!(d > 0))
        return;
    double best = d;
    for (int n = 1; n <= kMaxSteps; ++n) {
        double a = 0;
        int left = n;
        for (int bit = OstroFrequencyRecord::kBits - 1; bit >= 0; --bit) {
            if (left >= (1 << bit)) {
                a += record.bit_atten[bit];
                left -= 1 << bit;
            }
        }
        double e1 = std::fabs(d - a);
        double e2 = std::fabs(d - (a + kHalfStep));
        bool h = e2 < e1;
        double e = h ? e2 : e1;
        if (e <= best) {
            best = e;
            *steps = n;
            *half = h;
        }
    }
}

void OstroBoardCalibration::ComputeAtten(double freq_hz, double dbm, int* atten, bool* half_step,
                                         int mod_code, int band)
{
    OstroFrequencyRecord record;
    if (!RecordAt(band, freq_hz / 1000000, &record))
        return;
    SelectAtten(record, dbm + ModulationOffset(mod_code), atten, half_step);
}

}  // namespace Corvane
