// The board calibration of board type 4: two stepped attenuators (0 to 63 steps of 0.5 dB,
// atten1 and atten2). The file gives the output power at a mid-band attenuator setting
// across frequency (the power sweep), the I/Q DC offsets per frequency, five bands of
// phase/gain words, the modulator error and the reference-clock DAC word.
//
// Load() reads "/tmp/calibration.xml" first (a commissioning override) only when it is a
// regular file of the program's own user that no one else may write; any other file there
// counts as absent. Then the installed file.
//
// Units: frequency keys in 10 kHz, power_delta in hundredths of dBm. Lookups on an empty set
// leave their outputs as they were. The mid-band settings are 0 until a file gives them.
#pragma once

#include <map>

#include "hw/BCalibration.h"

namespace Corvane {

struct IQOffsetFrequencyRecord {
    int frequency = 100000;  // 10 kHz units
    int16_t q_offset = 0;
    int16_t i_offset = 0;
};

struct PowerFrequencyRecord {
    int frequency = 10000;   // 10 kHz units
    int power_delta = -400;  // hundredths of dBm
};

class PellamBoardCalibration : public BCalibration {
public:
    static constexpr int kBands = 5;
    static constexpr const char* kOverridePath = "/tmp/calibration.xml";
    static constexpr const char* kPath = "/opt/corvane/sorvik/calibration/calibration.xml";

    PellamBoardCalibration();

    bool Load() override;
    bool LoadAlternate() override;
    bool Load(const TreeOptions* tree) override;
    void SetMaxPower(double dbm) override { m_max_power = dbm; }
    void SetCalAlgo(bool on) override { m_algorithm2 = on; }
    uint16_t GetRefClockDac() override { return m_ncr_pwm_dac; }
    using BCalibration::ComputeCarrierSuppression;
    void ComputeCarrierSuppression(unsigned freq_hz, short* q, short* i) override;
    using BCalibration::ComputeAtten;
    void ComputeAtten(unsigned freq_hz, double dbm, int* atten1, int* atten2,
                      int mod_code) override;
    void ComputePhaseGainImbalance(unsigned freq_hz, int* phase, int* gain) override;
    float GetModError(int mod_code) override;
    std::string Print() override;

    void ResetPhaseGainImbalance();
    void LoadModError(const TreeOptions* board_info);

private:
    void LoadPhaseGain(const TreeOptions* board_info);
    bool LoadSweep(const TreeOptions* sweep);

    int16_t m_phase[kBands];
    int16_t m_gain[kBands];
    std::map<int, IQOffsetFrequencyRecord> m_offsets;
    std::map<int, PowerFrequencyRecord> m_sweep;
    uint16_t m_ncr_pwm_dac = 0x8000;
    int m_mid_atten1 = 0;
    int m_mid_atten2 = 0;
    float m_mod_error = 0;
    double m_max_power = 7.0;
    bool m_algorithm2 = false;
};

}  // namespace Corvane
