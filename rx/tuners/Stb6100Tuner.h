// The STB6100 tuner of Pellam boards (device 44 DEV_RX1_STB6100), reached through the
// register files of its driver under "/proc/st/stb6100/" (one file per register, the low
// byte written, a 40 microsecond pause before every access).
//   20 E_Event_ProgramTuner: the tuning request (hw/EventLayouts.h TuningRequest); word 4
//      answers 1 when the synthesizer locked. A mode text other than "dvbs2" or "scpc" is
//      refused (0) after the offset is computed.
//   249 E_Event_GetPgmOffset: bytes 0-7 answer the carrier frequency minus the local
//      oscillator programmed last (a double, Hz).
// Tuning blocks the caller for two 5 ms settle waits (through hw/Wait.h).
#pragma once

#include <cstdint>
#include <memory>

#include "hw/ProcEntry.h"
#include "rx/tuners/TunerBlock.h"

namespace Corvane {

// The register values for one tuning (tuning frequency e, carrier i, symbol rate, baseband
// gain, roll-off).
struct Stb6100Setting {
    uint32_t band;
    bool low;        // e up to 1,075 MHz: VCO divider 4
    bool half;       // low or above 1,325 MHz: reference doubled
    uint32_t ni;     // integer part, 8 bits
    uint32_t nf;     // 9-bit fraction
    double lo_hz;    // the local oscillator these give
    uint32_t k, g, f, dlb;
};
Stb6100Setting ComputeStb6100(uint32_t tune_hz, uint32_t symbol_rate, uint32_t baseband_gain,
                              float roll_off);
// The band code of a tuning frequency (2 outside every range).
uint32_t Stb6100Band(uint32_t tune_hz);

class PellamStb6100Config : public ProcIntf {
public:
    static constexpr int kRegisters = 12;

    const char* GetPath() const override { return "/proc/st/stb6100/"; }

    virtual void ProgramAll(uint32_t vco, uint32_t ni, uint32_t nf, uint32_t k, uint32_t g,
                            uint32_t f, uint32_t dlb, uint32_t fcck, uint32_t lpen);
    virtual void SetLpen(uint32_t value);
    virtual void SetVco(uint32_t value);
    virtual void ProgramPll(uint32_t vco, uint32_t ni, uint32_t nf, uint32_t k, uint32_t g,
                            uint32_t f, uint32_t fcck);
    // Logs the twelve registers at level 0.
    virtual void DumpRegisters();
    virtual uint32_t GetLock();

    // Any register by its index (LOCK 0 ... TEST3 11).
    bool Write(int index, uint32_t value);
    bool Read(int index, uint32_t* value) const;
};

class Stb6100Ctrl : public TunerCtrl<Stb6100Ctrl> {
public:
    using TableCtrl::TableCtrl;
    // Also records the device as the listener of events 20 and 249.
    bool Init() override;
    ~Stb6100Ctrl() override;
    void Fill(EventTable<Stb6100Ctrl>& table);
    bool HandleEvent(int event, void* data) override;

    double GetNcoOffset() const { return m_nco_offset; }

private:
    PellamStb6100Config* Config() const { return static_cast<PellamStb6100Config*>(GetConfig()); }
    void ProgramTuner(void* data);
    void OnGetPgmOffset(void* data);

    double m_nco_offset = 0;
    bool m_registered = false;
};

class Stb6100Device : public TunerDevice {
public:
    using TunerDevice::TunerDevice;

protected:
    std::unique_ptr<Interface> MakeControl() override;
    std::unique_ptr<ProcIntf> MakeConfig() override;
};

}  // namespace Corvane
