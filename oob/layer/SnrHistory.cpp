/*
 * Turns raw SNR samples into averages in hundredths of a dB, and those averages into a slope. The
 * caller drives each stage itself: AddSample feeds the sample ring, ComputeAverage reduces it to
 * one entry in the average ring, and ShiftAverages and UpdateSlope read that second ring. The last
 * two therefore see a new value only when they run after ComputeAverage. The rings belong to each
 * object, but the moving average continues from one value shared by all histories.
 */
#include "oob/layer/SnrHistory.h"

#include <cmath>
#include <cstring>

#include "runtime/Saturate.h"
#include "rx/rolloff/RollOff.h"

namespace Corvane {

namespace {

constexpr int kRollOffDefaultCode = 2;

// The moving average's previous value and whether it was ever computed (process-wide).
double s_previous_b = 0;
// Clear and Reload leave both values alone, so a cleared history continues from the previous
// average.
bool s_first_computation = true;

}  // namespace

// Thresholds must ascend up to the closing zero row, because the search stops at the first match.
// Above 16.99 dB no row matches and the value stays uncorrected.
const SnrHistory::Correction SnrHistory::kMovingAverageCorrections[] = {
    {-2.76f, -0.24f}, {-2.27f, -0.23f}, {-1.78f, -0.22f}, {-1.26f, -0.24f}, {-0.78f, -0.22f},
    {-0.27f, -0.23f}, {0.22f, -0.22f},  {0.72f, -0.22f},  {1.21f, -0.21f},  {1.71f, -0.21f},
    {2.21f, -0.21f},  {2.71f, -0.21f},  {3.22f, -0.22f},  {3.71f, -0.21f},  {4.20f, -0.20f},
    {4.71f, -0.21f},  {5.21f, -0.21f},  {5.70f, -0.20f},  {6.21f, -0.21f},  {6.71f, -0.21f},
    {7.20f, -0.20f},  {7.69f, -0.19f},  {8.20f, -0.20f},  {8.69f, -0.19f},  {9.18f, -0.18f},
    {9.69f, -0.19f},  {10.16f, -0.16f}, {10.67f, -0.17f}, {11.16f, -0.16f}, {11.66f, -0.16f},
    {12.15f, -0.15f}, {12.64f, -0.14f}, {13.13f, -0.13f}, {13.62f, -0.12f}, {14.10f, -0.10f},
    {14.59f, -0.09f}, {15.06f, -0.06f}, {15.56f, -0.06f}, {16.04f, -0.04f}, {16.51f, -0.01f},
    {16.99f, 0.01f},  {0.0f, 0.0f},
};
const int SnrHistory::kMovingAverageCorrectionCount =
    sizeof kMovingAverageCorrections / sizeof kMovingAverageCorrections[0];

void SnrHistory::ResetProcessState()
{
    s_previous_b = 0;
    s_first_computation = true;
}

float SnrHistory::DecibelsOfHundredths(double value)
{
    // The logarithm of 0 or less does not exist (and -inf has no integer): the smallest
    // reading counts, -20 dB.
    if (!(value >= 1.0))
        value = 1.0;
    return 10.0f * log10f(static_cast<float>(value / 100.0));
}

void SnrHistory::Reload(const Config& config)
{
    m_config = config;
    Clear();
}

void SnrHistory::Clear()
{
    memset(m_samples, 0, sizeof m_samples);
    memset(m_averages, 0, sizeof m_averages);
    m_sample_index = 9;
    m_average_index = 9;
    m_slope = 0;
    m_previous = 0;
    m_current = 0;
    m_samples_ready = false;
    m_averages_ready = false;
}

void SnrHistory::AddSample(int32_t sample)
{
    m_sample_index = static_cast<int16_t>((m_sample_index + 1) % kSize);
    m_samples[m_sample_index] = sample;
    // The flag stays set as the ring wraps, until Clear.
    if (m_sample_index == 3)
        m_samples_ready = true;
}

int32_t SnrHistory::NewestSamples(int back) const
{
    // Adding kSize keeps the operand from going negative: index 1 with back 3 gives slot 8.
    return m_samples[(m_sample_index - back + kSize) % kSize];
}

int32_t SnrHistory::FourSampleAverage() const
{
    bool logarithmic = m_config.did_family == 1 && m_config.algorithm != 1;
    int64_t sum = 0;
    for (int back = 0; back < 4; ++back) {
        int32_t s = NewestSamples(back);
        // Converting before summing averages decibels: 100, 100, 1000, 1000 become 0, 0, 1000,
        // 1000 and give 500.
        if (logarithmic)
            s = SaturatingCast<int32_t>(static_cast<double>(DecibelsOfHundredths(s)) * 100.0);
        sum += s;
    }
    return static_cast<int32_t>(sum / 4);
}

int32_t SnrHistory::MovingAverage()
{
    double a = m_config.alpha / 100.0;
    double b;
    if (s_first_computation) {
        // With alpha 10, samples 200 and 305 give 210.5, cut to 210.
        b = std::trunc((1 - a) * m_samples[2] + a * m_samples[3]);
        s_first_computation = false;
    } else {
        b = std::trunc((1 - a) * s_previous_b + a * NewestSamples(0));
    }
    float c = DecibelsOfHundredths(b);
    for (int row = 0; row < kMovingAverageCorrectionCount; ++row) {
        // For b = 210, c is about 3.222, so the 3.71 row applies and the result is 301.
        if (kMovingAverageCorrections[row].threshold >= c) {
            c += kMovingAverageCorrections[row].correction;
            break;
        }
    }
    // The uncorrected linear value is kept, so table corrections never accumulate.
    s_previous_b = b;
    return SaturatingCast<int32_t>(static_cast<double>(c) * 100.0);
}

int32_t SnrHistory::RollOffCorrection() const
{
    double adjust;
    if (m_config.adjust_configured) {
        adjust = m_config.roll_off_adjust;
    } else {
        int code = RollOffCode(m_config.roll_off);
        double factor = RollOffFactor(code < 0 ? kRollOffDefaultCode : code);
        adjust = 10.0 * log10(1.2 / (1.0 + factor));
    }
    // Adding 0.5 before floor rounds negatives to nearest too: a factor of 0.35 gives -51.
    return SaturatingCast<int32_t>(std::floor(adjust * 100.0 + 0.5));
}

void SnrHistory::AppendAverage(int32_t average)
{
    m_average_index = static_cast<int16_t>((m_average_index + 1) % kSize);
    m_averages[m_average_index] = average;
    if (m_average_index == 2)
        m_averages_ready = true;
}

void SnrHistory::ComputeAverage()
{
    if (!m_samples_ready)
        return;
    int32_t average = m_config.moving_average ? MovingAverage() : FourSampleAverage();
    AppendAverage(SaturatingCast<int32_t>(static_cast<int64_t>(average) + RollOffCorrection()));
}

void SnrHistory::ShiftAverages()
{
    // Must come first, or the old current average is lost.
    m_previous = m_current;
    m_current = NewestAverage();
}

void SnrHistory::UpdateSlope()
{
    if (!m_averages_ready)
        return;
    int64_t a0 = m_averages[m_average_index];
    int64_t a1 = m_averages[(m_average_index + kSize - 1) % kSize];
    int64_t a2 = m_averages[(m_average_index + kSize - 2) % kSize];
    // The weights sum to zero, so steady averages give 0; 1100, 1000, 900 from oldest to newest
    // give -400.
    m_slope = static_cast<int32_t>((2 * a0 + a1 - 3 * a2) * 8 / 10);
}

}  // namespace Corvane
