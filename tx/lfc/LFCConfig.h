// The register files of the local frequency control (device 21): the FPGA's fast
// frequency-locked-loop counters, which count the transmit reference clock and the board's
// free-running oscillator (FRO) over one gate.
//
// StartFllMeasurement writes 1 to "fast-fll/fast-fll-measure-en" (true when it opened).
// ReadRefCount and ReadFroCount set the count to 0 first and answer whether the counter
// holds a valid count; a file that cannot be read counts as not valid:
// - Zenta ("/proc/fpga/pcibrd/"): "fast-fll/fast-fll-ref-count" and "fast-fll-fro-count",
//   valid with bit 31, the count in bits 0-29;
// - Pellam ("/proc/fpga/pci/brd-ctrl/"): "fast-fll/fast-fll-{ref,fro}-msw", valid with bit
//   15, then "-lsw"; count = (msw bits 0-13) << 16 | lsw bits 0-15;
// - Ostro ("/proc/fpga/pci/brd-ctrl/"): "fast-fll/fast-fll-ref-msw-valid" (nonzero), then
//   "-ref-msw" and "-ref-lsw", count = msw << 16 | lsw bits 0-15; the oscillator from
//   "fast-fll/fast-fll-fro-msw-valid", "-fro-msw-meas-cnt", "-fro-lsw" with a 10 MHz
//   reference (SetRefFrequency), else "50m-fro/msw-valid", "msw-meas-cnt", "lsw".
//
// Main thread only.
#pragma once

#include <cstdint>

#include "hw/ProcEntry.h"

namespace Corvane {

class LFCConfig : public ProcIntf {
public:
    const char* GetPath() const override { return m_path; }
    virtual bool StartFllMeasurement();
    virtual bool ReadRefCount(uint32_t* count) = 0;
    virtual void SetRefFrequency(uint32_t) {}
    virtual bool ReadFroCount(uint32_t* count) = 0;

protected:
    explicit LFCConfig(const char* path) : m_path(path) {}
    // The register of that name in the directory; false when it cannot be read.
    bool Read(const char* name, uint32_t* value) const;

private:
    const char* m_path;
};

class ZentaLFCConfig : public LFCConfig {
public:
    ZentaLFCConfig() : LFCConfig("/proc/fpga/pcibrd/") {}
    bool ReadRefCount(uint32_t* count) override;
    bool ReadFroCount(uint32_t* count) override;

private:
    bool ReadCount(const char* name, uint32_t* count) const;
};

class PellamLFCConfig : public LFCConfig {
public:
    PellamLFCConfig() : LFCConfig("/proc/fpga/pci/brd-ctrl/") {}
    bool ReadRefCount(uint32_t* count) override;
    bool ReadFroCount(uint32_t* count) override;

private:
    bool ReadCount(const char* msw, const char* lsw, uint32_t* count) const;
};

class OstroLFCConfig : public LFCConfig {
public:
    static constexpr uint32_t kTenMhz = 10000000;

    OstroLFCConfig() : LFCConfig("/proc/fpga/pci/brd-ctrl/") {}
    bool ReadRefCount(uint32_t* count) override;
    void SetRefFrequency(uint32_t hz) override { m_ref_frequency = hz; }
    bool ReadFroCount(uint32_t* count) override;
    uint32_t GetRefFrequency() const { return m_ref_frequency; }

private:
    bool ReadCount(const char* valid, const char* msw, const char* lsw, uint32_t* count) const;

    uint32_t m_ref_frequency = 0;  // 0: not set yet
};

}  // namespace Corvane
