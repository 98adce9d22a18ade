#include "tx/calibration/PellamBoardCalibration.h"

#include <algorithm>
#include <string>

#include "hw/ArgHelpers.h"
#include "runtime/Print.h"
#include "runtime/Saturate.h"
#include "tx/calibration/CalibrationData.h"

namespace Corvane {
namespace {

constexpr const char* kSourceName = "pellam_board_cal";
constexpr int kBandCentreMhz[PellamBoardCalibration::kBands] = {1050, 1200, 1350, 1500, 1650};
constexpr int kMaxSteps = 63;

// q in bits 16..25, i in bits 0..9, each 10-bit two's complement.
void SplitIqOffset(int64_t value, int16_t* q, int16_t* i)
{
    uint32_t word = static_cast<uint32_t>(value);
    *q = static_cast<int16_t>(SignExtend((word >> 16) & 0x3FF, 10));
    *i = static_cast<int16_t>(SignExtend(word & 0x3FF, 10));
}

// The modulation's power offset (single-precision constants).
double ModulationOffset(int mod_code)
{
    switch (static_cast<unsigned>(mod_code)) {
    case 0:
    case 1:
        return -1.25f;
    case 2:
        return 1.07f;
    case 6:
        return -3.75f;
    default:
        return 0;
    }
}

int Div(double value, int by)
{
    return SaturatingCast<int>(value) / by;
}

}  // namespace

PellamBoardCalibration::PellamBoardCalibration()
{
    ResetPhaseGainImbalance();
}

void PellamBoardCalibration::ResetPhaseGainImbalance()
{
    std::fill(m_phase, m_phase + kBands, int16_t{0});
    std::fill(m_gain, m_gain + kBands, int16_t{0x4000});
}

bool PellamBoardCalibration::Load()
{
    m_mod_error = 0;
    TreeOptions tree;
    string error;
    if (!ParseOwnCalibrationFile(kOverridePath, tree, error)) {
        tree = TreeOptions();
        if (!ParseCalibrationFile(kPath, tree, error, false))
            return false;
    }
    if (!Load(&tree))
        return false;
    PrintLevel(0, "Loaded board Calibration\n");
    return true;
}

bool PellamBoardCalibration::LoadAlternate()
{
    TreeOptions tree;
    string error;
    if (!ParseXmlFile(&tree, "pellam_calibration.xml", error)) {
        PrintLevel(0, "Failed to load calibration file: %s\n", error.Text());
        return false;
    }
    if (!Load(&tree)) {
        PrintLevel(0, "Board Calibration not loaded\n");
        return false;
    }
    return true;
}

void PellamBoardCalibration::LoadModError(const TreeOptions* board_info)
{
    const TreeOptions* node = board_info ? board_info->FindChildConst("mod_error") : nullptr;
    if (!node) {
        PrintLevel(0, "\n WARNING: mod_error entry is not available\n");
        return;
    }
    m_mod_error = static_cast<float>(ReadReal(node));
    PrintLevel(0, "\n mod_error : %lf\n", static_cast<double>(m_mod_error));
}

void PellamBoardCalibration::LoadPhaseGain(const TreeOptions* board_info)
{
    for (int band = 0; band < kBands; ++band) {
        std::string name = "amp_phase_correction_band" + std::to_string(band + 1);
        const TreeOptions* node = board_info->FindChildConst(name.c_str());
        if (!node) {
            PrintLevel(0, "%s:%d - Warning: Missing Phase Gain Imbalance entries\n", kSourceName,
                       __LINE__);
            return;
        }
        uint32_t word = static_cast<uint32_t>(ReadHex(node));
        m_phase[band] = static_cast<int16_t>(word & 0xFFFF);
        m_gain[band] = static_cast<int16_t>(word >> 16);
    }
}

bool PellamBoardCalibration::LoadSweep(const TreeOptions* sweep)
{
    const TreeOptions* mid = sweep->FindChildConst("midband_attenuation_settings");
    if (mid) {
        const TreeOptions* a1 = mid->FindChildConst("atten1");
        if (!a1) {
            PrintLevel(0, "Loading atten1 failed\n");
            return false;
        }
        m_mid_atten1 = static_cast<int>(ReadDecimal(a1));
        const TreeOptions* a2 = mid->FindChildConst("atten2");
        if (!a2) {
            PrintLevel(0, "Loading atten2 failed\n");
            return false;
        }
        m_mid_atten2 = static_cast<int>(ReadDecimal(a2));
    }
    for (int n = 0;; ++n) {
        const TreeOptions* node = sweep->GetChildNConst("frequency_settings", n);
        if (!node)
            return true;
        const TreeOptions* frequency = node->FindChildConst("frequency");
        const TreeOptions* delta = frequency ? node->FindChildConst("power_delta") : nullptr;
        if (!delta) {
            PrintLevel(0, "Loading PowerFrequencyRecord failed\n");
            return false;
        }
        PowerFrequencyRecord record;
        record.frequency = SaturatingCast<int>(ReadReal(frequency) * 100);
        record.power_delta = SaturatingCast<int>(static_cast<float>(ReadReal(delta)) * 100.0f);
        m_sweep.emplace(record.frequency, record);
    }
}

bool PellamBoardCalibration::Load(const TreeOptions* tree)
{
    m_max_power = 7.0;
    m_algorithm2 = false;
    m_ncr_pwm_dac = 0x8000;
    if (!tree)
        return false;
    const TreeOptions* board_info = tree->FindChildConst("board_info");
    if (board_info) {
        const TreeOptions* dac = board_info->FindChildConst("ncr_pwm_dac");
        if (!dac) {
            PrintLevel(0, "Loading at m_ncr_pwm_dac failed\n");
            return false;
        }
        m_ncr_pwm_dac = static_cast<uint16_t>(ReadCInteger(dac));
    }
    LoadModError(board_info);
    if (board_info)
        LoadPhaseGain(board_info);
    for (int n = 0;; ++n) {
        const TreeOptions* node = tree->GetChildNConst("frequency_settings", n);
        if (!node)
            break;
        const TreeOptions* frequency = node->FindChildConst("frequency");
        const TreeOptions* iq = frequency ? node->FindChildConst("iq_offset") : nullptr;
        if (!iq) {
            PrintLevel(0, "Loading IQOffsetFrequencyRecord failed\n");
            return false;
        }
        IQOffsetFrequencyRecord record;
        record.frequency = static_cast<int>(static_cast<uint32_t>(ReadDecimal(frequency)) * 100u);
        SplitIqOffset(ReadHexOrDecimal(iq), &record.q_offset, &record.i_offset);
        m_offsets.emplace(record.frequency, record);
    }
    const TreeOptions* sweep = tree->FindChildConst("power_sweep");
    return !sweep || LoadSweep(sweep);
}

void PellamBoardCalibration::ComputeCarrierSuppression(unsigned freq_hz, short* q, short* i)
{
    int key = static_cast<int>(freq_hz / 10000);
    auto b = ClampedBracket(m_offsets, key);
    if (!b)
        return;
    *q = static_cast<short>(
        InterpolateLinear(b.lo->frequency, b.lo->q_offset, b.hi->frequency, b.hi->q_offset, key));
    *i = static_cast<short>(
        InterpolateLinear(b.lo->frequency, b.lo->i_offset, b.hi->frequency, b.hi->i_offset, key));
}

void PellamBoardCalibration::ComputePhaseGainImbalance(unsigned freq_hz, int* phase, int* gain)
{
    int mhz = static_cast<int>(freq_hz / 1000000);
    int band = 0;
    if (mhz >= kBandCentreMhz[kBands - 1]) {
        band = kBands - 1;
    } else if (mhz > kBandCentreMhz[0]) {
        int i = 0;
        while (mhz >= kBandCentreMhz[i + 1])
            ++i;
        band = mhz - kBandCentreMhz[i] >= kBandCentreMhz[i + 1] - mhz ? i + 1 : i;
    }
    *phase = m_phase[band];
    *gain = m_gain[band];
    PrintLevel(0, "Band = %d phase =0x%08X gain = 0x%08X\n", band, static_cast<unsigned>(*phase),
               static_cast<unsigned>(*gain));
}

float PellamBoardCalibration::GetModError(int mod_code)
{
    if (mod_code == 0)
        return 3.0f - m_mod_error;
    if (mod_code == 2)
        return static_cast<float>(2.3 - m_mod_error);
    return -m_mod_error;
}

void PellamBoardCalibration::ComputeAtten(unsigned freq_hz, double dbm, int* atten1, int* atten2,
                                          int mod_code)
{
    int key = static_cast<int>(freq_hz / 10000);
    auto b = ClampedBracket(m_sweep, key);
    if (!b)
        return;
    double offset = ModulationOffset(mod_code);
    int target = SaturatingCast<int>((dbm + offset) * 100);
    double ref = (m_max_power + offset) * 100;
    int pd = InterpolateLinear(b.lo->frequency, b.lo->power_delta, b.hi->frequency,
                               b.hi->power_delta, key);
    int a1 = *atten1, a2 = *atten2;
    if (!m_algorithm2) {
        int64_t n = (static_cast<int64_t>(pd) - target) / 50;
        int64_t mid1 = m_mid_atten1, mid2 = m_mid_atten2;
        if (n < 0 && mid2 >= 1 && mid2 + n >= 0) {
            a2 = ClampInt(mid2 + n);
            a1 = m_mid_atten1;
        } else if (n < 0) {
            a2 = 0;
            a1 = ClampInt(std::max<int64_t>(0, mid1 + mid2 + n));
        } else if (mid1 + n > kMaxSteps) {
            a1 = kMaxSteps;
            a2 = ClampInt(std::min<int64_t>(kMaxSteps, mid2 + mid1 + n - kMaxSteps));
        } else {
            a1 = ClampInt(mid1 + n);
            a2 = m_mid_atten2;
        }
    } else {
        int A = ClampInt(std::max<int64_t>(0, int64_t{m_mid_atten1} * 50 +
                                                  SaturatingCast<int>(pd - m_max_power * 100)));
        int B = std::max(0, SaturatingCast<int>(3150.0 - A));
        int steps = A / 50, extra = 0;
        if (steps > kMaxSteps) {
            extra = steps - kMaxSteps;
            steps = kMaxSteps;
        }
        double X = target, Y = ref - 1000, Z = Y - B;
        if (X >= Y) {
            PrintLevel(4, "Case 1 \n");
            a1 = steps;
            a2 = ClampInt(int64_t{extra} + Div(ref - X, 50));
        } else if (X > Z) {
            PrintLevel(4, "Case 2 \n");
            a2 = 20;
            a1 = ClampInt(int64_t{m_mid_atten1} +
                          Div((static_cast<double>(pd) - target) * 2 - 2000, 100));
        } else {
            PrintLevel(4, "Case 3 \n");
            a1 = kMaxSteps;
            a2 = ClampInt(int64_t{extra} + Div((ref - B) - X, 50));
        }
        a2 = std::max(0, std::min(kMaxSteps, a2));
    }
    *atten1 = a1;
    *atten2 = a2;
    PrintLevel(4, "atten2 : %d \n", a2);
    PrintLevel(4, "atten1 : %d \n", a1);
}

std::string PellamBoardCalibration::Print()
{
    string text("[CALIBRATION_DATA]\n");
    text.AppendFormat("\tncr_pwm_dac = 0x%x\n", m_ncr_pwm_dac);
    for (const auto& entry : m_offsets) {
        const IQOffsetFrequencyRecord& r = entry.second;
        text.AppendFormat(
            "\t[FREQUENCY_SETTINGS]\n\t\tfrequency = %d\n\t\tq_offset = %d\n\t\ti_offset = %d\n",
            r.frequency, r.q_offset, r.i_offset);
    }
    text.AppendFormat("\t\t\t atten1 = %d\n\t\t\t atten2 = %d\n", m_mid_atten1, m_mid_atten2);
    for (const auto& entry : m_sweep)
        text.AppendFormat(
            "\t\t\t[FREQUENCY_SETTINGS]\n\t\t\t\tfrequency = %ld\n\t\t\t\tpower_delta = %d\n",
            static_cast<long>(entry.second.frequency), entry.second.power_delta);
    return text.Text();
}

}  // namespace Corvane
