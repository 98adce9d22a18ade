// A PLL behind two register files of one directory: "reset" (written by the program) and
// "lock" (read by it). Writing a non-zero reset holds the PLL in reset (lock reads 0); the
// write of 0 that ends a reset pulse lets it lock (lock reads 1), as the chip does once its
// reference is present. The scenario can take the reference away (SetReferencePresent):
// then the PLL never locks.
#pragma once

#include <string>

#include "hw/ValueFile.h"

namespace Corvane {

class PllLockModel : public ChipModel {
public:
    explicit PllLockModel(std::string directory = "/proc/fpga/pll/tx/");

    const char* Directory() const override { return m_directory.c_str(); }
    void AfterWrite(SimulatedValueFiles& files, const std::string& path,
                    const std::string& text) override;

    void SetReferencePresent(bool present) { m_reference = present; }

private:
    std::string m_directory;
    bool m_reference = true;
    bool m_in_reset = false;
};

}  // namespace Corvane
