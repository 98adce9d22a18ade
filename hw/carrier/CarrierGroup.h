// CarrierGroup: the inroute carriers of a TDMA remote, one object per process (Instance
// makes it on first use). For each carrier of the hub's superframe (SCT, FCT, TCT) it keeps
// a CarrierInfo (hw/carrier/CarrierRecords.h) and decides:
// - the transmit frequency: nominal frequency + the hub's UCP frequency offset + the local
//   frequency offset (LFO) that follows the 10 MHz reference's FLL, slewed by the carrier's
//   maximum step and, with the continuous algorithm, by the LFO correction limit;
// - the transmit power: the reference carrier's power (configured) or the nominal carrier's
//   power (the carrier the hub's UCP corrections name), moved by the difference of the
//   carriers' required C/N0 plus a compensation of alpha x |difference| up to alpha x limit
//   (the parameters "ucp_power_compensation_alpha" and "ucp_power_compensation_limit");
//   every power lies within the group's max and min power; a requested power below the min
//   power raises event 11 once per txpower_event_interval ("CARRIER_TIMER").
// The transmitter is held muted from a reload with the LFO algorithm enabled until the first
// FLL update (event 109 through the modem-control interface).
//
// The group is the modem-control interface's carrier-group link (hw/ExtIntfLinks.h): Reload
// installs it there. Its console commands ("inroute", "tx/lfo", "tx/refpower") are
// registered once per process by the first Init and always serve the one group.
//
// Records without power or frequency information (a board family other than 1, 4, 6) are
// read as a power of 0 and changed by nothing. Main event-loop thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "config/ParamSet.h"
#include "hw/ExtIntfLinks.h"
#include "hw/carrier/CarrierRecords.h"
#include "runtime/Callback.h"
#include "runtime/Timer.h"

namespace Corvane {

class ExtIntf;
class FctRcs;
class MdmCtrl;
class Options;
class SctRcs;
class TctRcs;
class Writable;

// The beam map's gain lookup of a mobile remote (the mobility hooks install it): false when
// it has none; the gain is third + first / 1000 dB.
using MapGainLookup = bool (*)(int32_t* first, int32_t* second, float* third);
void SetMapGainLookup(MapGainLookup lookup);
MapGainLookup GetMapGainLookup();

class CarrierGroup : public CarrierGroupLink {
public:
    // The group, made on first use.
    static CarrierGroup* Instance();
    // The group when it exists, else null.
    static CarrierGroup* Existing();
    // Deletes the group (tests; the program keeps it for the whole run).
    static void DestroyInstance();

    ~CarrierGroup() override;

    // Registers the console commands (once per process), then Reload.
    bool Init(Options* options);
    bool Reload(Options* options);
    void ReloadUcpCompensation(Options* options);
    bool AddCarriers(const SctRcs* sct, const FctRcs* fct, const TctRcs* tct);
    uint8_t TakeFrequencyChangedFlag();
    void SetPayloadCallback(CallbackBuffer1<uint32_t>* callback) { m_payload_callback = callback; }
    void SetFrameCallback(CallbackBuffer1<uint32_t>* callback) { m_frame_callback = callback; }
    int32_t GetPowerSetting() const { return m_power_setting; }
    int32_t GetLfoApplied() const { return m_lfo_applied; }
    bool ApplyCarrierCorrection(uint32_t id, float power_tenths, int32_t frequency_offset,
                                int32_t timing);
    bool GetBurstCalibrationParams(uint32_t frequency, bool flag, int16_t* i, int16_t* q,
                                   int16_t* phase, int16_t* gain);
    bool IsCarrierPowerValid(uint32_t id) const;
    bool GetCarrierSynthWords(uint32_t id, uint16_t* integer, uint32_t* fraction) const;
    bool GetCarrierFrequency(uint32_t id, int32_t* frequency) const;
    bool GetCarrierPowerWords(uint32_t id, int32_t* first, int32_t* second) const;
    bool GetWorkingCarrierTiming(int32_t* timing) const;
    bool GetPowerHeadroom(uint8_t* headroom) const;
    bool GetCarrierPowerHeadroom(uint32_t id, uint8_t* headroom) const;
    // The nominal record's power (float dBm) as a 32-bit word; 0.0 without power records.
    bool GetCurrentPower(uint32_t* word) const;
    void SetAcquisitionMode(bool on);

    // ---- The modem-control interface's link ----
    void SetFllOffset(int32_t ppb) override;
    bool IsTxMutedForFll() override { return m_muted_for_fll; }
    bool SetReferenceCarrierPower(float power) override;
    void SetUcpFrequencyOffset(int32_t offset) override;
    uint32_t ApplyUcpCorrection(float power_tenths, int32_t frequency_offset, int32_t timing_offset,
                                uint32_t nominal_carrier_id) override;
    uint32_t ApplyCarrierCorrection(uint32_t id, float power_tenths, int32_t frequency_offset,
                                    uint32_t timing) override;
    uint8_t GetPowerHeadroom() override;
    int32_t GetAppliedLfo() override { return m_lfo_applied; }
    uint16_t GetLfoAlgorithm() override { return m_lfo_algorithm; }

    // ---- Console bodies (out receives the text) ----
    void PrintInroute(Writable& out, int argc, char** argv);
    void PrintLfo(Writable& out);
    void ReferencePowerCommand(Writable& out, int argc, char** argv);

    // ---- State, for the burst controller and the tests ----
    size_t GetCarrierCount() const { return m_carriers.size(); }
    const CarrierInfo* FindCarrier(uint32_t id) const;
    const CarrierInfo* GetNominalRecord() const { return m_nominal.get(); }
    const CarrierInfo* GetReferenceRecord() const { return m_reference.get(); }
    const CarrierInfo* GetWorkingRecord() const { return m_working.get(); }
    uint32_t GetNominalCarrierId() const { return m_nominal_id; }
    float GetMaxPower() const { return m_max_power; }
    float GetMinPower() const { return m_min_power; }
    float GetReferencePower() const { return m_reference_power; }
    int32_t GetFllOduPart() const { return m_fll_odu; }
    int32_t GetFllValue() const { return m_fll_value; }
    int32_t GetLfoLimit() const { return m_lfo_limit; }
    uint32_t GetCentreFrequency() const { return m_centre_frequency; }
    int32_t GetSuperframeCentre() const { return m_superframe_centre; }
    double GetAlpha() const;
    double GetLimit() const;
    bool IsCarrierTimerRunning() const { return m_timer.IsActive(); }
    Timer::Base& GetCarrierTimer() { return m_timer; }

private:
    CarrierGroup();
    ExtIntf* Ext() const;
    std::unique_ptr<CarrierInfo> MakeRecord() const;
    void ClearCarriers();
    CarrierInfo* Find(uint32_t id) const;
    void UpdateCarrierFrequencies();
    void ProgramMidCarrierPower(bool force);
    void SpreadMidPower();
    bool UpdateNominalCarrier(uint32_t id);
    float CalculateNominalCarrierPower(float new_cn0, float old_cn0);
    float GetUCPPowerCorrection(float delta) const;
    void CheckMinimumPower();
    void OnCarrierTimer(unsigned int now, void* data);
    // Adds the map gain of a mobile remote to a power (logs when there is none).
    float WithMapGain(float power);
    void ReportMinimumPower(float power);

    uint32_t m_owner_bit = 0;
    ParamValue m_param_values[2];
    ParamSet m_params;
    MdmCtrl* m_modem = nullptr;
    std::map<uint32_t, std::unique_ptr<CarrierInfo>> m_carriers;
    bool m_acquisition_mode = true;
    bool m_nominal_valid = false;
    bool m_lfo_enabled = false;
    int32_t m_lfo_limit = 0;
    uint32_t m_fll_updates = 0;
    int32_t m_lfo_applied = 0;
    uint32_t m_centre_frequency = 0;
    uint32_t m_nominal_id = 0;
    std::unique_ptr<CarrierInfo> m_nominal;
    std::unique_ptr<CarrierInfo> m_reference;
    std::unique_ptr<CarrierInfo> m_working;
    int32_t m_ucp_frequency_offset = 0;
    float m_power_floor = -35.0f;
    float m_power_cap = 7.0f;
    float m_ucp_power_offset = 0.0f;
    float m_max_power = 0.0f;
    float m_min_power = 0.0f;
    float m_reference_power = 0.0f;
    uint32_t m_band_select_cutoff = 0;
    bool m_mobile = false;
    bool m_map_gain_failing = false;  // the last map gain lookup failed (and was told)
    float m_map_gain = 0.0f;
    float m_initial_power_offset = 0.0f;
    int32_t m_power_setting = 0;
    int32_t m_ucp_timing_offset = 0;
    int32_t m_superframe_centre = 0;
    uint32_t m_last_fll_update = 0;
    int32_t m_fll_odu = 0;
    int32_t m_fll_value = 0;
    int32_t m_applied_fll = 0;
    int32_t m_previous_fll = 0;
    int32_t m_applied_odu = 0;
    uint16_t m_lfo_algorithm = 0;
    bool m_muted_for_fll = false;
    double m_up_translation = 0.0;
    uint32_t m_acquisition_end = 0;
    bool m_odu_10mhz = true;
    int32_t m_spectral_sign = 1;
    bool m_frequency_changed = false;
    bool m_carriers_added = false;
    uint32_t m_event_interval = 0;
    float m_lowest_reported = 0.0f;
    float m_reported = 0.0f;
    CallbackRef<CallbackBuffer1<uint32_t>> m_payload_callback;
    CallbackRef<CallbackBuffer1<uint32_t>> m_frame_callback;
    Timer::CallbackTimer m_timer;
    bool m_nominal_established = false;
    float m_nominal_cn0 = 0.0f;
    float m_nominal_power = 0.0f;
    bool m_carriers_changed = false;
    bool m_compensation_changed = false;
    bool m_mid_power_programmed = false;
    float m_mid_carrier_power = 0.0f;
    int m_family = 0;
};

}  // namespace Corvane
