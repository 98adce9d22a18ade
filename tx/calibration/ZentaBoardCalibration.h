// The board calibration of board type 1. The transmit path has an ALC driven by a DAC word
// and a stepped attenuator driven by a 6-bit code. Per calibrated frequency the file gives
// the output power at several ALC DAC words, the measured attenuation of the attenuator
// codes and the I/Q DC offsets; per board the reference-clock DAC word, the band crossover
// and an eleven-band phase/gain table. Records are kept in a high-band and a low-band set;
// the caller says which band it means.
//
// Units: frequency keys in 100 kHz, powers in hundredths of dBm, attenuations in hundredths
// of dB. Lookups on an empty set answer 0 and leave their outputs as they were; a set (or a
// power list) of one record gives that record's values. Before a load the phase/gain table
// holds its defaults (phase 0, gain 0x4000).
#pragma once

#include <map>

#include "hw/BCalibration.h"

namespace Corvane {

struct ZentaFrequencyRecord {
    static constexpr int kCodes = 7;
    static constexpr int kCode[kCodes] = {1, 2, 4, 8, 16, 32, 63};

    unsigned frequency = 0;  // 100 kHz units
    int16_t q_offset = 0;
    int16_t i_offset = 0;
    std::map<int, int> power_to_alc;  // by power (hundredths of dBm)
    std::map<int, int> alc_to_power;  // by ALC DAC word
    int atten[kCodes] = {50, 100, 200, 400, 800, 1600, 3150};
};

class ZentaBoardCalibration : public BCalibration {
public:
    static constexpr int kBands = 11;
    static constexpr const char* kPath = "/opt/corvane/sorvik/calibration/calibration.xml";

    ZentaBoardCalibration();

    bool Load() override;
    bool Load(const TreeOptions* tree) override;
    void ComputeCarrierSuppression(unsigned freq_hz, int* q, int* i, bool high_band) override;
    using BCalibration::ComputeCarrierSuppression;
    void ComputeAlcAtten(unsigned freq_hz, double dbm, int* alc_dac, int* atten, bool hold_alc,
                         bool high_band) override;
    void ComputePhaseGainImbalance(unsigned freq_hz, int* phase, int* gain) override;
    int FindAlcDac(unsigned freq_hz, bool high_band) override;
    std::string Print() override;
    void SetInitAtten(int db) override;
    int GetFreqBandCrossover() override { return m_crossover; }

    using BCalibration::ComputeAtten;
    void ComputeAtten(unsigned freq_hz, double dbm, int* alc_dac, int* atten, bool hold_alc,
                      bool high_band, int mod_code) override;
    int GetMinPowerAtFrequency(unsigned freq_hz, bool high_band, int unused) override;
    int InterpolateAtFrequency(unsigned freq_hz, int power, bool high_band) override;
    int LookupPowerSetting(unsigned freq_hz, bool high_band, int atten, int mod_code) override;
    float InterpolateFloatAtFrequency(unsigned freq_hz, bool high_band) override;
    void GetBracketingValues(unsigned freq_hz, bool high_band, int* max, int* min) override;

    bool LoadFrequencySettings(const TreeOptions* root);
    bool LoadPhaseGainImbalance(const TreeOptions* board_info);

    // The steps behind the lookups (public for the tests).
    int LookupAttenCode(unsigned freq_hz, bool high_band, int wanted);
    int AttenForCode(unsigned freq_hz, bool high_band, int code);
    int PowerForAlcDac(unsigned freq_hz, int alc_dac, bool high_band);
    static int AdjustForPartNumber(int mod_code, bool up, int value);

    int GetLastAlcDac() const { return m_last_alc_dac; }

private:
    using Set = std::map<unsigned, ZentaFrequencyRecord>;
    const Set& SetOf(bool high_band) const { return high_band ? m_high : m_low; }
    // The seven attenuations at the frequency; false on an empty set.
    bool TableAt(unsigned freq_hz, bool high_band, int v[ZentaFrequencyRecord::kCodes]);
    bool BracketingValues(unsigned freq_hz, bool high_band, int* max, int* min);
    int Bilinear(unsigned freq_hz, bool high_band, bool by_power, int query);
    bool LoadRecord(const TreeOptions* node, ZentaFrequencyRecord& record);

    Set m_high;
    Set m_low;
    int16_t m_phase[kBands];
    int16_t m_gain[kBands];
    int m_last_alc_dac = 0xA000;
    int m_crossover = 0;
    int m_init_atten = 0;
};

}  // namespace Corvane
