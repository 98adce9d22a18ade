// The STV6111 tuner of Ostro boards (device 46 DEV_RX1_STV6111; 62 on a second receiver,
// never built), reached through the register and bit-field files of its driver under
// "/proc/stv6111/rx1/" ("rx2/" for a second-receiver id).
//   367 the tuning request (hw/EventLayouts.h TuningRequest); word 2 becomes the tuning
//       frequency in kHz, word 4 answers 1 once programmed, 0 for a frequency outside
//       950-2,150 MHz or a symbol rate outside 1-45 Msym/s (logged).
//   366 bytes 0-7: the carrier frequency minus the local oscillator programmed last,
//       truncated toward zero to whole Hz (a double).
//   419 writes 175 to RSTV6111_CTRL3; 418 word 0 answers its low five bits.
// After programming, the driver is made to read CTRL1 back ("cat" of that file, under the
// system root), which blocks the caller while the shell runs.
#pragma once

#include <cstdint>
#include <memory>

#include "hw/ProcEntry.h"
#include "rx/tuners/TunerBlock.h"

namespace Corvane {

// The synthesizer setting for tuning frequency e and symbol rate sr; ok false outside the
// tuner's frequency or symbol-rate range.
struct Stv6111Setting {
    bool frequency_ok;
    bool symbol_rate_ok;
    uint32_t divider;  // 4 up to 1,300 MHz, else 2
    uint32_t filter;   // low-pass code, low byte
    uint32_t tune_khz;
    float vco_khz;
    uint32_t icp;      // charge pump; all bits set below 2.6 GHz
    uint32_t n;        // integer part of VCO / 13.5 MHz
    uint32_t f;        // 18-bit fraction
    double lo_hz;
};
Stv6111Setting ComputeStv6111(uint32_t tune_hz, uint32_t symbol_rate, float roll_off);

class OstroStv6111Config : public ProcIntf {
public:
    // The 16 registers, then the 52 bit fields.
    static constexpr int kEntries = 68;

    explicit OstroStv6111Config(int device_id);
    const char* GetPath() const override { return m_path; }

    virtual void InitRegisters();
    virtual void ProgramPll(uint32_t n, uint32_t f, uint32_t icp, uint32_t filter,
                            uint32_t lo_divider);
    // Logs every entry written so far with its last value.
    virtual void DumpRegisters();
    void WriteCtrl3();
    uint32_t ReadCtrl3();

    // Any entry by its index in the table, or by its name.
    bool Write(int index, uint32_t value);
    bool Read(int index, uint32_t* value) const;
    bool Write(const char* name, uint32_t value);
    static int IndexOf(const char* name);
    static const char* NameOf(int index);

private:
    const char* m_path;
};

class Stv6111Ctrl : public TunerCtrl<Stv6111Ctrl> {
public:
    using TableCtrl::TableCtrl;
    void Fill(EventTable<Stv6111Ctrl>& table);
    bool HandleEvent(int event, void* data) override;

private:
    OstroStv6111Config* Config() const { return static_cast<OstroStv6111Config*>(GetConfig()); }
    void ProgramTuner(void* data);
    void OnGetOffset(void* data);
    void OnSetCtrl3(void* data);
    void OnGetCtrl3(void* data);

    double m_nco_offset = 0;
};

class Stv6111Device : public TunerDevice {
public:
    using TunerDevice::TunerDevice;
    bool Start() override { return GetControl() != nullptr; }
    void DumpRegisters() override;

protected:
    std::unique_ptr<Interface> MakeControl() override;
    std::unique_ptr<ProcIntf> MakeConfig() override;
};

}  // namespace Corvane
