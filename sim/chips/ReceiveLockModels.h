// Two small models of the receive path of the simulated board, driven by the scenario
// file of the STV0900 model ("/var/sim/rx.opt", group [RX]).
//
// Stb6100Model: the STB6100 tuner behind "/proc/st/stb6100/". RSTB6100_LOCK reads 1 once a
// PLL programming ends (RSTB6100_FCCK written with the run value 13) while the scenario's
// carrier is on; any other register write of a new programming clears it.
//
// NcrLockModel: the FPGA's network clock reference detector, "ncr-lock" of the receiver's
// DVB-S2 tree ("/proc/fpga/dvbs2/rx1/"): it reads 1 while the STV0900 model is locked and
// the scenario's ncr is set (the default), else 0.
#pragma once

#include <string>

#include "hw/ValueFile.h"

namespace Corvane {

class Stv0900Model;

class Stb6100Model : public ChipModel {
public:
    static constexpr const char* kDirectory = "/proc/st/stb6100/";
    static constexpr unsigned kRunFcck = 13;

    const char* Directory() const override { return kDirectory; }
    void AfterWrite(SimulatedValueFiles& files, const std::string& path,
                    const std::string& text) override;
};

class NcrLockModel : public ChipModel {
public:
    // The demodulator whose lock the reference follows (not owned).
    explicit NcrLockModel(const Stv0900Model& demodulator,
                          std::string directory = "/proc/fpga/dvbs2/rx1/");

    const char* Directory() const override { return m_directory.c_str(); }
    void BeforeRead(SimulatedValueFiles& files, const std::string& path) override;

private:
    const Stv0900Model& m_demodulator;
    std::string m_directory;
};

}  // namespace Corvane
