// The MAX2112 tuner (device 33 DEV_RX1_SYNTH; its chip only on Zenta boards), reached
// through the sysfs attributes of its I2C client ("/sys/bus/i2c/devices/0-0060/" for the
// first receiver, "0-0061/" for the second).
//   20 E_Event_ProgramTuner: word 0 the local oscillator wanted, word 2 the low-pass
//      bandwidth wanted (Hz); word 4 answers the frequency programmed.
// The device is made on every board: on Ostro it has only its control and answers Reload,
// Start and every event with true without doing anything; on Pellam its Create fails and
// an event finds no configuration (false).
#pragma once

#include <cstdint>
#include <memory>

#include "hw/ProcEntry.h"
#include "rx/tuners/TunerBlock.h"

namespace Corvane {

// The synthesizer words for a frequency f and a bandwidth b with reference fref.
struct Max2112Setting {
    uint32_t n;           // integer divider
    uint32_t f;           // 20-bit fraction
    uint32_t programmed;  // n * fref + f * fref / 2^20, Hz
    uint32_t pll_config;  // 192 up to 1,125 MHz, else 64
    uint32_t lpf;         // 12 up to 4 MHz, then one step per 290 kHz
};
Max2112Setting ComputeMax2112(uint32_t frequency_hz, uint32_t bandwidth_hz, uint32_t fref_hz);

class ZentaMax2112Config : public ProcIntf {
public:
    static constexpr uint32_t kReferenceHz = 20000000;

    explicit ZentaMax2112Config(int device_id);
    const char* GetPath() const override { return m_path; }

    // Writes pll_config, ndivider, baseband_gain, baseband_lpf_3db, nsynthesizer_mode,
    // cdrd, vco_control, test_modes, ndivider_frac_ratio in this order.
    virtual void Program(uint32_t pll_config, uint32_t n_divider, uint32_t baseband_gain,
                         uint32_t lpf, uint32_t synth_mode, uint32_t cdrd, uint32_t vco_control,
                         uint32_t test_modes, uint32_t frac_ratio);
    virtual void EnableChargePump();
    virtual uint32_t GetReferenceFreq() const { return kReferenceHz; }
    // "shutdown" 63, then "baseband_gain" read back and written with bit 4 set.
    virtual void PowerUp();

    // Any attribute by its index in the table (kAttributes of them).
    static constexpr int kAttributes = 15;
    bool Write(int index, uint32_t value);
    bool Read(int index, uint32_t* value) const;

private:
    const char* m_path;
};

class Max2112Ctrl : public TunerCtrl<Max2112Ctrl> {
public:
    using TableCtrl::TableCtrl;
    void Fill(EventTable<Max2112Ctrl>& table);
    bool HandleEvent(int event, void* data) override;

private:
    ZentaMax2112Config* Config() const { return static_cast<ZentaMax2112Config*>(GetConfig()); }
    void ProgramTuner(void* data);
};

class Max2112Device : public TunerDevice {
public:
    using TunerDevice::TunerDevice;
    bool Reload() override;
    bool Start() override;
    bool HandleEvent(int event, void* data) override;

protected:
    std::unique_ptr<Interface> MakeControl() override;
    std::unique_ptr<ProcIntf> MakeConfig() override;

private:
    bool IsOstro() const { return GetBoardType() == 6; }
};

}  // namespace Corvane
