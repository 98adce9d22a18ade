// The board calibration of board type 6. The transmit attenuator is the ADRF6755's 6-bit
// one, programmed in whole steps, with an extra half-dB step elsewhere in the path. The
// factory file gives per band and frequency the output power with no attenuation and the
// measured attenuation of each attenuator bit, and per frequency the carrier-suppression
// and phase/gain words. ComputeAtten picks the step count (0 to 47) and half-step flag
// whose attenuation comes closest to what the wanted power needs.
//
// Lookups on a band (or set) without records leave their outputs as they were.
#pragma once

#include <map>

#include "hw/BCalibration.h"

namespace Corvane {

struct OstroFrequencyRecord {
    static constexpr int kBits = 6;  // attenuator bits 1, 2, 4, 8, 16, 32 dB
    double frequency = 0;            // MHz
    int band = 0;
    int initial_atten = 0;
    double power_at_tx = 0;  // dBm, no attenuation
    double bit_atten[kBits] = {1.0, 2.0, 4.0, 8.0, 16.0, 32.0};
};

struct OstroCsisRecord {
    int frequency = 100000;  // 10 kHz units
    int16_t i_offset = 0;
    int16_t q_offset = 0;
    int16_t phase = 0;
    int16_t gain = 0;
};

class OstroBoardCalibration : public BCalibration {
public:
    static constexpr const char* kPath = "/sysopt/factory/calibration.xml";

    bool Load() override;
    bool Load(const TreeOptions* tree) override;
    uint16_t GetRefClockDac() override { return m_ncr_pwm_dac; }
    using BCalibration::ComputeCarrierSuppression;
    void ComputeCarrierSuppression(unsigned freq_hz, short* q, short* i) override;
    using BCalibration::ComputeAtten;
    void ComputeAtten(double freq_hz, double dbm, int* atten, bool* half_step, int mod_code,
                      int band) override;
    void ComputePhaseGainImbalance(unsigned freq_hz, int* phase, int* gain) override;
    std::string Print() override { return std::string(); }
    // Parses and loads another file (nothing calls it in the program).
    bool LoadFile(const char* board_path);

    // The record used at a frequency (MHz) of a band; false for a band without records.
    bool RecordAt(int band, double mhz, OstroFrequencyRecord* out);
    // The step count and half-step flag for an attenuation of d dB on the record.
    static void SelectAtten(const OstroFrequencyRecord& record, double target, int* steps,
                            bool* half);

private:
    std::map<int, std::map<double, OstroFrequencyRecord>> m_atten;
    std::map<int, OstroCsisRecord> m_csis;
    uint16_t m_ncr_pwm_dac = 0x8000;
    uint16_t m_version = 0;
    uint32_t m_serial = 0;
    uint16_t m_model = 0;
};

}  // namespace Corvane
