// The FPGA's fast frequency-locked-loop counters of the Zenta board, "/proc/fpga/pcibrd/
// fast-fll/": the transmit reference clock and the free-running oscillator counted over one
// gate. Until a measurement is started the counts read without their valid flag (bit 31);
// writing 1 to "fast-fll-measure-en" starts one, and the counts it latched (the board's
// figures, bits 0 to 29 of "fast-fll-ref-count" and "fast-fll-fro-count") then read with
// bit 31 set, as a locked board's do once the gate has passed. The board's files hold the
// counts of a finished gate.
#pragma once

#include <string>

#include "hw/ValueFile.h"

namespace Corvane {

class FastFllModel : public ChipModel {
public:
    static constexpr const char* kDirectory = "/proc/fpga/pcibrd/fast-fll/";
    static constexpr uint32_t kValid = 0x80000000u;

    const char* Directory() const override { return kDirectory; }
    void AfterWrite(SimulatedValueFiles& files, const std::string& path,
                    const std::string& text) override;
    void BeforeRead(SimulatedValueFiles& files, const std::string& path) override;

private:
    // Sets or clears the valid flag of both counts.
    static void MarkCounts(SimulatedValueFiles& files, bool valid);

    bool m_started = false;
};

}  // namespace Corvane
