// The board calibration object: the factory calibration data of the transmit path (power
// per frequency, attenuator and ALC settings, I/Q offsets, phase and gain words, the
// reference-clock DAC word), one class per board family: board type 1 Zenta, 4 Pellam,
// 6 Ostro. The families live with the transmit chain (tx/), which registers a maker per
// board type at start-up (RegisterCalibrationMaker); the modem-control interface owns the
// object: each ExtIntf::Reload deletes the old one, makes a new one and calls Load(). Board
// types without a maker have no calibration: the reload skips the load, and the queries of
// the calibration events write nothing.
//
// The operations are the calibration's, in their order; the base answers 0 or does nothing
// where a family does not override. The Zenta family operations are base no-ops too, so the
// modem-control interface can reach them through the base on board type 1.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Corvane {

class TreeOptions;

class BCalibration {
public:
    virtual ~BCalibration() = default;

    // Loads the family's installed file.
    virtual bool Load() = 0;
    virtual bool LoadAlternate() { return false; }
    virtual bool Load(const TreeOptions* tree) = 0;
    // Only Pellam keeps it.
    virtual void SetMaxPower(double dbm) { (void)dbm; }
    virtual void SetCalAlgo(bool on) { (void)on; }
    virtual uint16_t GetRefClockDac() { return m_ref_clock_dac; }
    // The banded form (board type 1) and the plain form (board types 4 and 6).
    virtual void ComputeCarrierSuppression(unsigned freq_hz, int* q, int* i, bool high_band)
    {
        (void)freq_hz, (void)q, (void)i, (void)high_band;
    }
    virtual void ComputeCarrierSuppression(unsigned freq_hz, short* q, short* i)
    {
        (void)freq_hz, (void)q, (void)i;
    }
    // The two-attenuator form (board type 4) and the step form (board type 6).
    virtual void ComputeAtten(unsigned freq_hz, double dbm, int* atten1, int* atten2, int mod_code)
    {
        (void)freq_hz, (void)dbm, (void)atten1, (void)atten2, (void)mod_code;
    }
    virtual void ComputeAtten(double freq_hz, double dbm, int* atten, bool* half_step, int mod_code,
                              int band)
    {
        (void)freq_hz, (void)dbm, (void)atten, (void)half_step, (void)mod_code, (void)band;
    }
    virtual void ComputeAlcAtten(unsigned freq_hz, double dbm, int* alc_dac, int* atten,
                                 bool hold_alc, bool high_band)
    {
        (void)freq_hz, (void)dbm, (void)alc_dac, (void)atten, (void)hold_alc, (void)high_band;
    }
    virtual void ComputePhaseGainImbalance(unsigned freq_hz, int* phase, int* gain)
    {
        (void)freq_hz, (void)phase, (void)gain;
    }
    virtual float GetModError(int mod_code) { return (void)mod_code, 0.0f; }
    virtual int FindAlcDac(unsigned freq_hz, bool high_band)
    {
        return (void)freq_hz, (void)high_band, 0;
    }
    virtual std::string Print() = 0;
    virtual void SetInitAtten(int db) { (void)db; }
    virtual int GetFreqBandCrossover() { return 0; }

    // Zenta family operations.
    virtual void ComputeAtten(unsigned freq_hz, double dbm, int* alc_dac, int* atten, bool hold_alc,
                              bool high_band, int mod_code)
    {
        (void)freq_hz, (void)dbm, (void)alc_dac, (void)atten, (void)hold_alc, (void)high_band,
            (void)mod_code;
    }
    virtual int GetMinPowerAtFrequency(unsigned freq_hz, bool high_band, int unused)
    {
        return (void)freq_hz, (void)high_band, (void)unused, 0;
    }
    virtual int InterpolateAtFrequency(unsigned freq_hz, int power, bool high_band)
    {
        return (void)freq_hz, (void)power, (void)high_band, 0;
    }
    virtual int LookupPowerSetting(unsigned freq_hz, bool high_band, int atten, int mod_code)
    {
        return (void)freq_hz, (void)high_band, (void)atten, (void)mod_code, 0;
    }
    virtual float InterpolateFloatAtFrequency(unsigned freq_hz, bool high_band)
    {
        return (void)freq_hz, (void)high_band, 0.0f;
    }
    virtual void GetBracketingValues(unsigned freq_hz, bool high_band, int* max, int* min)
    {
        (void)freq_hz, (void)high_band, (void)max, (void)min;
    }

protected:
    uint16_t m_ref_clock_dac = 0;
};

using CalibrationMaker = std::function<std::unique_ptr<BCalibration>()>;

// Installs the maker of a board type's calibration (an empty maker removes it).
void RegisterCalibrationMaker(int board_type, CalibrationMaker maker);
// A new calibration for the board type, or null when it has none.
std::unique_ptr<BCalibration> MakeCalibration(int board_type);

}  // namespace Corvane
