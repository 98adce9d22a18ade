// The records of one inroute carrier of the carrier group (hw/carrier/CarrierGroup.h):
// - FrequencyInfo: the nominal, current (corrected) and alternate transmit frequencies
//   and the synthesiser words of each; the LFO limits of the carrier (maximum step and
//   maximum offset).
// - PowerInfo: the power limits, the powers in use (power for word set A, second power
//   for word set B, nominal, requested), the carrier's required C/N0 and the hardware
//   power words.
// - CarrierInfo: the carrier (FCT frame) id, modulation, block size and timeslot count,
//   owning one record of each kind.
// One subclass pair per board family turns a frequency into synthesiser words and a power
// into hardware power words through the modem-control interface: 1 Zenta, 4 Pellam,
// 6 Ostro (MakeFrequencyInfo, MakePowerInfo; null for any other family).
//
// Also here: ZentaAdjustMidPower and ZentaProgramMidPower, the Zenta mid-carrier power.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

namespace Corvane {

class ExtIntf;

class FrequencyInfo {
public:
    explicit FrequencyInfo(ExtIntf* ext) : m_ext(ext) {}
    virtual ~FrequencyInfo() = default;

    // The synthesiser words of f; the base class computes none.
    virtual void ComputeSynthWords(int32_t f, uint16_t* integer, uint32_t* fraction);

    // Each stores its frequency and computes its word pair.
    void SetFrequency(uint32_t f);
    void SetNominalFrequency(uint32_t f);
    void SetAltFrequency(uint32_t f);
    void GetCurrentWords(uint16_t* integer, uint32_t* fraction) const;
    // The three frequencies and the nominal and alternate words.
    void CopyFrom(const FrequencyInfo& other);

    uint32_t GetFrequency() const { return m_current; }
    uint32_t GetNominalFrequency() const { return m_nominal; }
    uint32_t GetAltFrequency() const { return m_alternate; }
    int32_t GetMaxStep() const { return m_max_step; }
    int32_t GetMaxOffset() const { return m_max_offset; }
    void SetLimits(int32_t max_step, int32_t max_offset)
    {
        m_max_step = max_step;
        m_max_offset = max_offset;
    }

protected:
    ExtIntf* m_ext;
    // The transmit synthesiser's reference frequency in Hz.
    double ReferenceFrequency() const;

private:
    int32_t m_max_step = 0;
    int32_t m_max_offset = 0;
    uint32_t m_current = 0;
    uint32_t m_nominal = 0;
    uint32_t m_alternate = 0;
    uint32_t m_nominal_fraction = 0;
    uint16_t m_nominal_integer = 0;
    uint32_t m_alternate_fraction = 0;
    uint16_t m_alternate_integer = 0;
    uint32_t m_current_fraction = 0;
    uint16_t m_current_integer = 0;
};

// Zenta and Pellam: integer = f / ref, fraction = remainder / ref x 2^28. A reference of 0
// (no transmit control yet) leaves both words 0.
class ZentaFreqInfo : public FrequencyInfo {
public:
    using FrequencyInfo::FrequencyInfo;
    void ComputeSynthWords(int32_t f, uint16_t* integer, uint32_t* fraction) override;
};
class PellamFreqInfo : public ZentaFreqInfo {
public:
    using ZentaFreqInfo::ZentaFreqInfo;
};
// Ostro: x = f x m / ref (m = 2 up to 1,155,000,000 Hz, else 1); integer = x, fraction =
// (x - integer) x 2^25.
class OstroFreqInfo : public FrequencyInfo {
public:
    using FrequencyInfo::FrequencyInfo;
    void ComputeSynthWords(int32_t f, uint16_t* integer, uint32_t* fraction) override;
};

class PowerInfo {
public:
    explicit PowerInfo(ExtIntf* ext) : m_ext(ext) {}
    virtual ~PowerInfo() = default;

    // Word sets A (power, traffic modulation) and B (second power, acquisition modulation);
    // the base class sets both words to 0.
    virtual void ComputeWordsA(int32_t* first, int32_t* second);
    virtual void ComputeWordsB(int32_t* first, int32_t* second);

    // power = clamp(p), words A.
    void SetPower(float p);
    // second power = clamp(p), words B.
    void SetSecondPower(float p);
    // nominal = p; power and second power = clamp(p) with their words.
    void SetNominalPower(float p);
    // requested = p; valid when p lies within the limits.
    void SetRequestedPower(float p);
    void Revalidate();
    // requested = power + x / 10 (x in tenths of dB), valid as above, power = clamp of it.
    void UpdatePowerCorrection(float x);
    void SetMaxPower(float p) { m_max_power = p; }
    void SetMinPower(float p) { m_min_power = p; }
    // Every field but the modem control.
    void CopyFrom(const PowerInfo& other);

    float GetPower() const { return m_power; }
    float GetSecondPower() const { return m_second_power; }
    float GetNominalPower() const { return m_nominal_power; }
    float GetRequestedPower() const { return m_requested_power; }
    float GetMaxPower() const { return m_max_power; }
    float GetMinPower() const { return m_min_power; }
    bool IsValid() const { return m_valid; }
    void GetWordsA(int32_t* first, int32_t* second) const;
    void GetWordsB(int32_t* first, int32_t* second) const;

    // The carrier's description from the TCT.
    int32_t frequency = 0;
    float threshold = -40.0f;
    float required_cn = -40.0f;
    float required_cn0 = -40.0f;
    int32_t traffic_symbol_rate = 0;
    int32_t acquisition_symbol_rate = 0;
    uint16_t traffic_spread_factor = 0;
    uint16_t acquisition_spread_factor = 0;
    int32_t traffic_modulation = 0;
    int32_t acquisition_modulation = 0;

protected:
    float Clamp(float p) const;
    ExtIntf* m_ext;

private:
    float m_power = -40.0f;
    float m_second_power = -40.0f;
    int32_t m_words_a[2] = {40, 1};
    int32_t m_words_b[2] = {40, 1};
    float m_max_power = 0.0f;
    float m_min_power = 0.0f;
    bool m_valid = true;
    float m_nominal_power = -40.0f;
    float m_requested_power = -40.0f;
};

// Pellam: the calibration's two attenuator words.
class PellamPowerInfo : public PowerInfo {
public:
    using PowerInfo::PowerInfo;
    void ComputeWordsA(int32_t* first, int32_t* second) override;
    void ComputeWordsB(int32_t* first, int32_t* second) override;
};

// Zenta: the calibration's power setting for the attenuation below the mid power, in the
// band of the frequency; the second word is left as it is.
class ZentaPowerInfo : public PowerInfo {
public:
    using PowerInfo::PowerInfo;
    void ComputeWordsA(int32_t* first, int32_t* second) override;
    void ComputeWordsB(int32_t* first, int32_t* second) override;
    // Stores both, then SetPower (power), SetSecondPower (power), Revalidate.
    void SetMidPower(float mid, uint32_t cutoff);
    float GetMidPower() const { return m_mid_power; }
    // The mid power and cutoff of another record (CopyFrom).
    void SetMidPowerFields(const ZentaPowerInfo& other);

private:
    void Words(float power, int32_t modulation, int32_t* first);
    uint32_t m_cutoff = 0;
    float m_mid_power = 0.0f;
};

// Ostro: the calibration's attenuation word (at most 47) and its half-step byte.
class OstroPowerInfo : public PowerInfo {
public:
    using PowerInfo::PowerInfo;
    void ComputeWordsA(int32_t* first, int32_t* second) override;
    void ComputeWordsB(int32_t* first, int32_t* second) override;

private:
    void Words(float power, int32_t modulation, int32_t* first, int32_t* second);
};

// The records of a board family; null for a family without them.
std::unique_ptr<FrequencyInfo> MakeFrequencyInfo(int family, ExtIntf* ext);
std::unique_ptr<PowerInfo> MakePowerInfo(int family, ExtIntf* ext);

class CarrierInfo {
public:
    CarrierInfo(ExtIntf* ext, int family)
        : frequency(MakeFrequencyInfo(family, ext)), power(MakePowerInfo(family, ext))
    {}
    virtual ~CarrierInfo() = default;

    void SetFrequency(uint32_t f)
    {
        if (frequency)
            frequency->SetFrequency(f);
    }
    void SetAltFrequency(uint32_t f)
    {
        if (frequency)
            frequency->SetAltFrequency(f);
    }
    void ApplyPowerCorrection(float tenths)
    {
        if (power)
            power->UpdatePowerCorrection(tenths);
    }
    // Id, modulation, block size and TC, and the contents of both records (when both
    // sides have them); not the timing word.
    void CopyFrom(const CarrierInfo& other);
    bool HasRecords() const { return frequency && power; }

    uint32_t id = 0;
    int32_t timing = 0;
    int32_t modulation = 0;
    int32_t block_size_code = 0;
    uint32_t timeslot_count = 0;
    std::unique_ptr<FrequencyInfo> frequency;
    std::unique_ptr<PowerInfo> power;
};

// The Zenta mid-carrier power in whole dB for a mid power, centre frequency, range and band.
float ZentaAdjustMidPower(ExtIntf* ext, float mid, uint32_t centre, float range, bool band);
// Programs the mid-carrier power p: its calibration word goes to the transmit power device;
// returns the word.
int32_t ZentaProgramMidPower(ExtIntf* ext, float p, uint32_t centre, bool band);

}  // namespace Corvane
