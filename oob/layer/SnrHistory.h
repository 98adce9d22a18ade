// SnrHistory: one SNR history of the remote's ACM reporting (values in hundredths of a dB):
// a ring of the ten newest raw samples and a ring of the ten newest averages, with the fade
// slope and the previous and current averages that the fade evaluation compares.
//
// - AddSample stores a sample in the next slot (the index starts at 9, so the first sample
//   lands in slot 0); four samples make the history ready to average.
// - ComputeAverage appends one average (nothing before four samples):
//   four-sample algorithm: the mean of the four newest samples (toward zero), each taken as
//     10 log10(s / 100) x 100 first on DID family 1 with an algorithm other than 1;
//   moving average (DID family 1 with ma_sample_average): b = (1 - alpha) x p + alpha x the
//     newest sample, p the process-wide previous b (the first computation of the process
//     uses samples 2 and 3 of the ring); 10 log10(b / 100) dB corrected by the first row of
//     kMovingAverageCorrections whose threshold is at least that value;
//   both then add the roll-off correction: the configured adjustment, else
//     10 log10(1.2 / (1 + roll-off factor)), rounded to hundredths.
//   A value whose logarithm does not exist (0 or less) counts as 1: -20 dB.
//   Three averages make the slope computable: (2 a0 + a1 - 3 a2) x 8 / 10.
//
// Portable; event-loop thread only (the moving-average state is process-wide).
#pragma once

#include <cstdint>

namespace Corvane {

class SnrHistory {
public:
    static constexpr int kSize = 10;

    // One row of the moving-average correction table, in dB.
    struct Correction {
        float threshold;
        float correction;
    };
    static const Correction kMovingAverageCorrections[];
    static const int kMovingAverageCorrectionCount;

    struct Config {
        int did_family = 0;
        int algorithm = 1;
        float roll_off = 0.20f;
        float roll_off_adjust = 0.0f;
        bool adjust_configured = false;
        bool moving_average = false;
        int alpha = 10;  // percent
    };

    SnrHistory() { Clear(); }

    // Takes the configuration and clears the history.
    void Reload(const Config& config);
    // Samples, averages, slope, previous and current averages and the ready flags; both
    // indices back to 9.
    void Clear();
    void AddSample(int32_t sample);
    void ComputeAverage();
    // previous = current, current = the newest average.
    void ShiftAverages();
    // The slope from the three newest averages, once they exist.
    void UpdateSlope();

    int32_t NewestAverage() const { return m_averages[m_average_index]; }
    int32_t Sample(int slot) const { return m_samples[slot]; }
    int32_t Average(int slot) const { return m_averages[slot]; }
    int SampleIndex() const { return m_sample_index; }
    int AverageIndex() const { return m_average_index; }
    int32_t Slope() const { return m_slope; }
    int32_t Previous() const { return m_previous; }
    int32_t Current() const { return m_current; }
    bool SamplesReady() const { return m_samples_ready; }
    bool AveragesReady() const { return m_averages_ready; }
    bool IsMovingAverage() const { return m_config.moving_average; }

    // 10 log10(value / 100) in dB as a float; a value of 0 or less counts as 1.
    static float DecibelsOfHundredths(double value);
    // Tests: the process-wide moving-average state back to its start.
    static void ResetProcessState();

private:
    int32_t NewestSamples(int back) const;
    int32_t FourSampleAverage() const;
    int32_t MovingAverage();
    int32_t RollOffCorrection() const;
    void AppendAverage(int32_t average);

    Config m_config;
    int32_t m_samples[kSize];
    int32_t m_averages[kSize];
    int16_t m_sample_index = 9;
    int16_t m_average_index = 9;
    int32_t m_slope = 0;
    int32_t m_previous = 0;
    int32_t m_current = 0;
    bool m_samples_ready = false;
    bool m_averages_ready = false;
};

}  // namespace Corvane
